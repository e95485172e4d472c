#include <gmock/gmock.h>

#ifdef ZORVEK_GUI_TEST_MAIN
#include "support/guisanitizeroptions.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#if defined(__SANITIZE_THREAD__)
// Qt comes uninstrumented: the accesses its own code makes through
// intercepted calls (memmove, free, pthread) would be reported without the
// locks it holds around them.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

// The main thread of every test executable plays the GUI thread.
int main(int argc, char** argv)
{
    TestApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
