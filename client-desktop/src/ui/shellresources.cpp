#include "shellresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace; referencing the bundle
// keeps it in the link of a static library.
static void initShellResources()
{
    Q_INIT_RESOURCE(shellqml);
}

void registerShellResources()
{
    initShellResources();
}
