#include "qmlresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace; referencing the bundle
// keeps it in the link of a static library.
static void initQmlImportResources()
{
    Q_INIT_RESOURCE(qmlimports);
}

void registerQmlResources()
{
    initQmlImportResources();
}
