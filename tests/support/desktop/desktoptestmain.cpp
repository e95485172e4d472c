#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>

#include "application.h"
#include "resourcebundles.h"
#include "support/guisanitizeroptions.h"

#include "core/rtaudio/audioinputoutputwasapi.h"
#include "core/rtaudio/clockedaudiobackend.h"
#include "core/utils/threadsanitizeroptions.h"

// The main thread of the desktop tests plays the GUI thread; the application
// object is the program's own, with its resource bundles registered.
int main(int argc, char** argv)
{
    // CTest lists the tests in its own environment, not in the one it gives
    // their runs: on a machine without a display the application object
    // would find no platform, and a list needs none.
    const bool listing = std::any_of(argv + 1, argv + argc,
                                     [](const char* arg) { return std::strcmp(arg, "--gtest_list_tests") == 0; });
    if (listing && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ApplicationLeakPause pause;
    Application app(argc, argv);
    pause.end();
    registerResourceBundles();
    // The audio of the tests: a silent microphone and speaker, whatever this
    // machine has (a test that needs none, or its own, sets another).
    CoreApi::AudioInputOutputWasapi::setBackendForTesting(std::make_shared<CoreApi::SilentAudioBackend>());
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // What the tests left to be deleted later goes now, as at the end of the
    // program's event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    keepGlDriversLoaded();
    return result;
}
