// The program's start as main runs it, with a recorder in place of the
// composition root: the desktop application tests start it as real processes.
// It reports on stdout, one line each:
//   "application"              the application object exists
//   "primary" / "secondary"    what SingleInstance decided ("primary" also
//                              after "secondary": it took an ended one's place)
//   "pending <url>"            a URL the primary keeps for the account
//   "open <url>" / "activate"  what the primary received, in order
//   "verbosity <n>"            after the core was made (ZORVEK_PROGRAM_CORE=1)
//   "forwarded <ms>"           a secondary's time for all its sends
//   "ending"                   a primary's event loop has ended
//   "exit <code>"
// With ZORVEK_PROGRAM_MODE=startup it reports the start-up settings instead
// and ends before the single-instance guard. A primary ends when its standard
// input is closed; with ZORVEK_PROGRAM_HOLD_END=<path> it stays in its end,
// as the client does while it shuts down, until that file exists. With
// ZORVEK_PROGRAM_HOLD_FORWARD=<path> a secondary waits for that file after it
// has decided, before it forwards. With ZORVEK_PROGRAM_HOLD_QUIT=<path> a
// primary that was told to quit says "quitting" and goes on handling events in
// that last turn of its event loop until that file exists.
#include "app/processentry.h"
#include "app/singleinstance.h"
#include "application.h"
#include "core/core/core.h"
#include "core/utils/logging.h"
#include "core/utils/threadsanitizeroptions.h"
#include "platforminterfacewindows.h"
#include "support/guisanitizeroptions.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString environmentLine(const char* name)
{
    return QString::fromLatin1(name) + QLatin1Char('=')
           + (qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QStringLiteral("<unset>"));
}

void reportStartup(const Application& app, PlatformInterfaceWindows& platform, const ProcessEntry& entry)
{
    say(QStringLiteral("highdpi %1").arg(QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling)));
    say(QStringLiteral("sharecontexts %1").arg(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)));
    say(QStringLiteral("quitonlastwindowclosed %1").arg(app.quitOnLastWindowClosed()));
    say(environmentLine("QML_DISABLE_DISTANCEFIELD"));
    say(environmentLine("QSG_DISTANCEFIELD_ANTIALIASING"));
    say(environmentLine("QML_USE_GLYPHCACHE_WORKAROUND"));
    say(environmentLine("QSG_ATLAS_WIDTH"));
    say(environmentLine("QSG_ATLAS_HEIGHT"));
    say(QStringLiteral("dataroot ") + platform.dataRoot());
    say(QStringLiteral("debug %1").arg(entry.isDebug()));
    for (const QString& url : entry.urls())
        say(QStringLiteral("url ") + url);
}

// While the variable names a file that does not exist yet (a minute at most).
void holdUntilReleased(const char* variable)
{
    const QString release = qEnvironmentVariable(variable);
    QElapsedTimer held;
    held.start();
    while (!release.isEmpty() && !QFileInfo::exists(release) && held.elapsed() < 60000)
        QThread::msleep(5);
}

// Like a handler that still waits on events after it asked the loop to end.
void holdQuitTurn()
{
    if (!qEnvironmentVariableIsSet("ZORVEK_PROGRAM_HOLD_QUIT"))
        return;
    say(QStringLiteral("quitting"));
    const QString release = qEnvironmentVariable("ZORVEK_PROGRAM_HOLD_QUIT");
    QElapsedTimer held;
    held.start();
    while (!QFileInfo::exists(release) && held.elapsed() < 60000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

// Between the end of the event loop and the end of the instance, where the
// client stops its services and its core.
void holdEnd()
{
    if (!qEnvironmentVariableIsSet("ZORVEK_PROGRAM_HOLD_END"))
        return;
    say(QStringLiteral("ending"));
    holdUntilReleased("ZORVEK_PROGRAM_HOLD_END");
}

}  // namespace

int main(int argc, char** argv)
{
    ProcessEntry entry(argc, argv);
    if (!entry.prepare())
        return 1;
    ApplicationLeakPause pause;
    Application app(argc, argv);
    pause.end();
    say(QStringLiteral("application"));
    entry.setUpApplication(app);
    const std::shared_ptr<PlatformInterfaceWindows> platform = entry.createPlatform();
    if (!platform)
        return 1;
    if (qEnvironmentVariable("ZORVEK_PROGRAM_MODE") == QLatin1String("startup")) {
        reportStartup(app, *platform, entry);
        return 0;
    }

    int exitCode = 0;
    {
        SingleInstance instance(platform->canonicalDataRoot());
        QObject::connect(&instance, &SingleInstance::openUrlRequested, &app,
                         [](const QString& url) { say(QStringLiteral("open ") + url); });
        QObject::connect(&instance, &SingleInstance::activationRequested, &app,
                         [] { say(QStringLiteral("activate")); });
        QStringList urls = entry.urls();
        if (!instance.isPrimary()) {
            say(QStringLiteral("secondary"));
            holdUntilReleased("ZORVEK_PROGRAM_HOLD_FORWARD");
            QElapsedTimer timer;
            timer.start();
            urls = entry.forwardToPrimary(instance);
            say(QStringLiteral("forwarded %1").arg(timer.elapsed()));
        }
        if (instance.isPrimary()) {
            say(QStringLiteral("primary"));
            for (const QString& url : urls)
                say(QStringLiteral("pending ") + url);
            std::shared_ptr<Core> core;
            if (qEnvironmentVariable("ZORVEK_PROGRAM_CORE") == QLatin1String("1")) {
                core = entry.createCore(platform);
                say(QStringLiteral("verbosity %1").arg(logStreamVerbosity()));
            }
            QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
            QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
                char buffer[256];
                if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) {
                    input.setEnabled(false);
                    QCoreApplication::quit();
                    holdQuitTurn();
                }
            });
            exitCode = app.exec();
            holdEnd();
        }
    }
    say(QStringLiteral("exit %1").arg(exitCode));
    return exitCode;
}
