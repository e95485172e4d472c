#include <gmock/gmock.h>

#include "application.h"
#include "resourcebundles.h"
#include "support/guisanitizeroptions.h"

#include "core/utils/threadsanitizeroptions.h"

// The main thread of the desktop tests plays the GUI thread; the application
// object is the program's own, with its resource bundles registered.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    registerResourceBundles();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
