#include "resourcebundles.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace. Referencing the bundles
// here also keeps their objects, and with them their static registration, in
// the link of a static library.
static void initResourceBundles()
{
    Q_INIT_RESOURCE(design);
    Q_INIT_RESOURCE(fonts);
}

namespace {
const bool registeredAtStartup = (initResourceBundles(), true);
}  // namespace

void registerResourceBundles()
{
    initResourceBundles();
}
