#include <gmock/gmock.h>

#include "support/guisanitizeroptions.h"

#ifdef ZORVEK_GUI_TEST_MAIN
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "core/utils/threadsanitizeroptions.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

namespace {

int testMainThreadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// QThread::wait returns before the thread's exit handlers have run, and
// OpenSSL frees a thread's random generators and error queue there: a
// program returning meanwhile has the leak checker report them. Threads the
// tests stopped get a moment to be gone.
void waitForStoppedTestThreads(int baseline)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (testMainThreadCount() > baseline && elapsed.elapsed() < 200)
        QThread::msleep(1);
}

}  // namespace
#endif

// The main thread of every test executable plays the GUI thread.
int main(int argc, char** argv)
{
    ApplicationLeakPause pause;
    TestApplication app(argc, argv);
    pause.end();
    ::testing::InitGoogleMock(&argc, argv);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int threads = testMainThreadCount();
    const int result = RUN_ALL_TESTS();
    keepGlDriversLoaded();
    waitForStoppedTestThreads(threads);
    return result;
#else
    return RUN_ALL_TESTS();
#endif
}
