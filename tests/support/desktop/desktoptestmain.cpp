#include <gmock/gmock.h>

#include "application.h"
#include "resourcebundles.h"
#include "support/guisanitizeroptions.h"

// Qt itself is not built with ThreadSanitizer: its locks are invisible to it,
// so accesses made inside Qt's own code (event posting, thread data) and the
// hand-over of a queued call to the receiver's thread would be reported as
// races. Our own locking stays checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt5Core.so.5\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "race:QMetaCallEvent::placeMetaCall\n"
           "race:QObject::event\n"
           // A posted event read by the core component's filter on the
           // receiving thread, handed over under Qt's own lock.
           "race:CoreComponent::eventFilter\n";
}

#if defined(__SANITIZE_THREAD__) && defined(ZORVEK_TSAN_SUPPRESSIONS)
// And the committed suppressions of every test executable.
extern "C" const char* __tsan_default_options() { return "suppressions=" ZORVEK_TSAN_SUPPRESSIONS; }
#endif

// The main thread of the desktop tests plays the GUI thread; the application
// object is the program's own, with its resource bundles registered.
int main(int argc, char** argv)
{
    ApplicationLeakPause pause;
    Application app(argc, argv);
    pause.end();
    registerResourceBundles();
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // What the tests left to be deleted later goes now, as at the end of the
    // program's event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    keepGlDriversLoaded();
    return result;
}
