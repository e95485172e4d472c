// Process start to the first frame: the real client (its main with the test
// hook) on a fresh profile (its splash or, by then, the onboarding; and the
// onboarding's own first frame), and on a profile with a stored account to
// the main view; the sign-in button pressed to the main view's first frame;
// against the loopback deployment, beside a bare engine showing one
// rectangle, measured in the same run. Needs an X display.
//
// The clients share a QML disk cache of this run's own (warmed by the first
// start), so that other programs of the same name on the machine do not
// replace its entries between starts; QML_DISK_CACHE_PATH set to a path the
// engine can neither read nor write (under a regular file) measures starts
// without that cache, as after an update. ZORVEK_BENCH_CLIENT_ARGUMENTS adds
// arguments to every client, e.g. "-qmljsdebugger=port:3768,block" for
// qmlprofiler on a build with ZORVEK_QML_PROFILING.
#include "ratioreporter.h"

#ifdef ZORVEK_SHELL_PROGRAM
#include "client-desktop/shell/shellprocess.h"
#endif

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// CPU seconds (user and system, all threads) the process has used so far, or
// a negative value: less noisy on a shared machine than the wall time.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis, from the state on.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1.0;
    const long ticks = sysconf(_SC_CLK_TCK);
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(ticks > 0 ? ticks : 100);
}

// CPU seconds the process's main thread (the client's interface thread) has
// run so far, from the scheduler's nanosecond count, or a negative value: the
// making of a view and its first frame's preparation, without the render and
// core threads' share or the tick rounding of the process's own figure.
double mainThreadCpuSecondsOf(qint64 pid)
{
    QFile schedstat(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (pid <= 0 || !schedstat.open(QIODevice::ReadOnly))
        return -1.0;
    bool ok = false;
    const qint64 ns = schedstat.readAll().split(' ').value(0).toLongLong(&ok);
    return ok ? ns / 1e9 : -1.0;
}

// Seconds from the start of the process to its first line with the prefix,
// or a negative value.
template <typename Process>
double secondsTo(Process& process, const QString& prefix, const QElapsedTimer& timer)
{
    const QString line = process.waitFor(prefix, 120000);
    return line.startsWith(prefix) ? timer.nsecsElapsed() / 1e9 : -1.0;
}

class BareWindow
{
public:
    BareWindow() { process_.start(QStringLiteral(ZORVEK_BENCH_BARE_WINDOW), QStringList()); }
    ~BareWindow()
    {
        process_.kill();
        process_.waitForFinished(10000);
    }
    QString waitFor(const QString& prefix, int timeoutMs)
    {
        QString found;
        const bool ok = QTest::qWaitFor(
            [&] {
                while (process_.canReadLine()) {
                    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                    if (line.startsWith(prefix))
                        found = line;
                }
                return !found.isEmpty() || process_.state() == QProcess::NotRunning;
            },
            timeoutMs);
        Q_UNUSED(ok)
        return found;
    }
    qint64 processId() const { return process_.processId(); }

private:
    QProcess process_;
};

void BM_BareEngineFirstFrame(benchmark::State& state)
{
    double cpu = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        BareWindow window;
        const double seconds = secondsTo(window, QStringLiteral("frame"), timer);
        if (seconds < 0) {
            state.SkipWithError("no first frame");
            break;
        }
        cpu += cpuSecondsOf(window.processId());
        state.SetIterationTime(seconds);
    }
    if (state.iterations() > 0)
        state.counters["cpu_ms"] = 1000 * cpu / double(state.iterations());
}
BENCHMARK(BM_BareEngineFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

#ifdef ZORVEK_SHELL_PROGRAM

QStringList clientArguments()
{
    return QString::fromLocal8Bit(qgetenv("ZORVEK_BENCH_CLIENT_ARGUMENTS")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The client on the profile in `home`, with the run's extra arguments.
class BenchClient : public ShellProcess
{
public:
    BenchClient(const LoopbackDeployment& deployment, const QString& home)
        : ShellProcess(deployment, home, Trust::HandedToHook, QString(), clientArguments())
    {
    }
};

LoopbackDeployment& deployment()
{
    static LoopbackDeployment* instance = [] {
        auto* d = new LoopbackDeployment;
        d->addAccount(QStringLiteral("alice"), QStringLiteral("secret"));
        d->start();
        return d;
    }();
    return *instance;
}

// Ends the client the way a user does, so that the next start on the
// profile finds it closed.
void quitClient(ShellProcess& client)
{
    client.send(QStringLiteral("quitkey"));
    if (client.waitForExit(60000) != 0)
        std::fprintf(stderr, "the client did not end cleanly\n");
}

void BM_ClientFirstFrameSplash(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        QElapsedTimer timer;
        timer.start();
        BenchClient client(deployment(), home.path());
        // The splash is loaded first; on a fast start the onboarding has
        // replaced it by the time the first frame is drawn.
        const double seconds = secondsTo(client, QStringLiteral("frame "), timer);
        if (seconds < 0) {
            state.SkipWithError("no first frame");
            break;
        }
        state.SetIterationTime(seconds);
        state.PauseTiming();
        quitClient(client);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClientFirstFrameSplash)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ClientFirstFrameMainView(benchmark::State& state)
{
    QTemporaryDir home;
    {
        BenchClient client(deployment(), home.path());
        client.waitFor(QStringLiteral("view onboardingView"));
        client.send(QStringLiteral("signin alice secret"));
        if (!client.waitFor(QStringLiteral("view mainWindowView")).startsWith(QStringLiteral("view"))) {
            state.SkipWithError("the sign-in did not reach the main view");
            return;
        }
        quitClient(client);
    }
    // Where the time goes: to the first view the window shows, to the main
    // view made (its loader has it), and from there to its frame.
    double toFirstView = 0;
    double toMainView = 0;
    double cpu = 0;
    double guiCpu = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        BenchClient client(deployment(), home.path());
        const QString first = client.waitFor(QStringLiteral("view "), 120000);
        const double firstView = timer.nsecsElapsed() / 1e9;
        const double mainView = first == QLatin1String("view mainWindowView")
                                    ? firstView
                                    : secondsTo(client, QStringLiteral("view mainWindowView"), timer);
        const double seconds = secondsTo(client, QStringLiteral("frame mainWindowView"), timer);
        if (seconds < 0) {
            state.SkipWithError("no first frame of the main view");
            break;
        }
        guiCpu += mainThreadCpuSecondsOf(client.processId());
        toFirstView += firstView;
        toMainView += mainView;
        cpu += cpuSecondsOf(client.processId());
        state.SetIterationTime(seconds);
        state.PauseTiming();
        quitClient(client);
        state.ResumeTiming();
    }
    if (state.iterations() > 0) {
        state.counters["first_view_ms"] = 1000 * toFirstView / double(state.iterations());
        state.counters["main_view_made_ms"] = 1000 * toMainView / double(state.iterations());
        state.counters["cpu_ms"] = 1000 * cpu / double(state.iterations());
        state.counters["gui_cpu_ms"] = 1000 * guiCpu / double(state.iterations());
    }
}
BENCHMARK(BM_ClientFirstFrameMainView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Process start on a fresh profile to the first frame of the onboarding.
void BM_ClientFirstFrameOnboarding(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        QElapsedTimer timer;
        timer.start();
        BenchClient client(deployment(), home.path());
        const double seconds = secondsTo(client, QStringLiteral("frame onboardingView"), timer);
        if (seconds < 0) {
            state.SkipWithError("no first frame of the onboarding");
            break;
        }
        state.SetIterationTime(seconds);
        state.PauseTiming();
        quitClient(client);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClientFirstFrameOnboarding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The sign-in screen's button pressed, with the login and password typed, to
// the first frame of the main view, on a fresh profile each time.
void BM_SignInPressToMainViewFrame(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        BenchClient client(deployment(), home.path());
        client.waitFor(QStringLiteral("view onboardingView"));
        bool ready = client.click(QStringLiteral("onboardingSkip")) && client.click(QStringLiteral("startSignIn"))
                     && client.click(QStringLiteral("signInLoginField"));
        client.type(QStringLiteral("alice"));
        ready = ready && client.click(QStringLiteral("signInPassword"));
        client.type(QStringLiteral("secret"));
        ready = ready && client.propBecomes(QStringLiteral("signInSubmit"), QStringLiteral("enabled"), QStringLiteral("true"));
        if (!ready) {
            state.SkipWithError("the sign-in screen was not ready");
            break;
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        client.click(QStringLiteral("signInSubmit"));
        const double seconds = secondsTo(client, QStringLiteral("frame mainWindowView"), timer);
        if (seconds < 0) {
            state.SkipWithError("no first frame of the main view");
            break;
        }
        state.SetIterationTime(seconds);
        state.PauseTiming();
        quitClient(client);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SignInPressToMainViewFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

#endif

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir qmlCache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(qmlCache.path()));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ClientFirstFrameSplash/iterations:10/manual_time",
                        "BM_BareEngineFirstFrame/iterations:10/manual_time");
    reporter.printRatio("BM_ClientFirstFrameMainView/iterations:10/manual_time",
                        "BM_BareEngineFirstFrame/iterations:10/manual_time");
    reporter.printRatio("BM_ClientFirstFrameOnboarding/iterations:10/manual_time",
                        "BM_BareEngineFirstFrame/iterations:10/manual_time");
    reporter.printRatio("BM_SignInPressToMainViewFrame/iterations:5/manual_time",
                        "BM_BareEngineFirstFrame/iterations:10/manual_time");
    return 0;
}
