// A second start on a running profile, timed from starting the process with
// one URL to the primary's openUrlRequested (the test program reports it),
// beside starting the same binary with --version: median of 20 each.
#include "ratioreporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {

// Both benchmarks launch the same helper binary as child processes and take their times from a
// QElapsedTimer, because the work happens in other processes. In the URL benchmark one primary
// stays alive on a temporary profile, and its standard output, read through waitForLine, shows
// when a URL has arrived. The --version benchmark times a whole process life as the base cost.
// main then divides the two medians, which it looks up by their full benchmark names.
QString instanceProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../zorvek_instance_program");
}

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=false"));
    return env;
}

// Waits for a line on the process's output, reading from what is buffered.
bool waitForLine(QProcess& process, QByteArray& buffer, const QByteArray& line)
{
    // Complete lines are consumed in order and a partial last line stays in the buffer until more
    // output arrives. On a match the rest is kept too, so the caller must pass the same buffer to
    // the next call or lose lines.
    for (;;) {
        buffer += process.readAllStandardOutput();
        int end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QByteArray found = buffer.left(end);
            buffer.remove(0, end + 1);
            if (found == line)
                return true;
        }
        // This blocks without an event loop, which main never runs. The 10 seconds apply to each
        // wait for new output, not to the call as a whole.
        if (!process.waitForReadyRead(10000))
            return false;
    }
}

void BM_SecondInstanceUrlToPrimary(benchmark::State& state)
{
    // Declared before the primary, so the directory is removed only after the QProcess destructor
    // has dealt with a primary still running.
    QTemporaryDir profile;
    QProcess primary;
    primary.setProcessEnvironment(programEnvironment());
    primary.start(instanceProgram(), {QStringLiteral("-p"), profile.path()});
    QByteArray output;
    if (!waitForLine(primary, output, "primary")) {
        state.SkipWithError("the primary did not start (is zorvek_instance_program built?)");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        const QString url = QStringLiteral("zorvek://bench/%1").arg(++round);
        QElapsedTimer timer;
        timer.start();
        QProcess secondary;
        secondary.setProcessEnvironment(programEnvironment());
        secondary.start(instanceProgram(), {QStringLiteral("-p"), profile.path(), url});
        const bool arrived = waitForLine(primary, output, "open " + url.toUtf8());
        // Taken before the wait below, so the secondary's own exit isn't counted.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        secondary.waitForFinished(10000);
        if (!arrived) {
            state.SkipWithError("the URL did not arrive");
            break;
        }
    }
    primary.closeWriteChannel();
    primary.waitForFinished(10000);
}

void BM_VersionStart(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.setProcessEnvironment(programEnvironment());
        process.start(instanceProgram(), {QStringLiteral("--version")});
        const bool finished = process.waitForFinished(10000);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!finished) {
            state.SkipWithError("--version did not end");
            break;
        }
    }
}

}  // namespace

// A single iteration per repetition means each of the 20 samples calls the function anew, with its
// own profile and primary.
BENCHMARK(BM_SecondInstanceUrlToPrimary)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);
BENCHMARK(BM_VersionStart)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The suffixes come from the registrations above: changing Iterations, Repetitions or
    // UseManualTime there changes the names to look up here.
    reporter.printRatio("BM_SecondInstanceUrlToPrimary/iterations:1/repeats:20/manual_time_median",
                        "BM_VersionStart/iterations:1/repeats:20/manual_time_median");
    benchmark::Shutdown();
    return 0;
}
