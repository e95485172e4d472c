#include "qmlresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace; referencing the bundle
// keeps it in the link of a static library. The "_units" start registers the
// files' units compiled at build time, then the bundle itself.
static void initQmlImportResources()
{
    Q_INIT_RESOURCE(qmlimports_units);
}

void registerQmlResources()
{
    initQmlImportResources();
}
