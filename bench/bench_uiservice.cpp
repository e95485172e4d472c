// From the UI service's start to the first frame of a minimal main window,
// beside a bare QQmlApplicationEngine loading the same file in the same run.
// Run it on an X display: scripts/with-xvfb.sh build/bench/bench_uiservice
#include "ui/uiservice_qml.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QTranslator>

#include <chrono>

namespace {

const QUrl kMainQml(QStringLiteral("qrc:/uibench/application.qml"));
constexpr int kFrameTimeoutMsecs = 20000;

// Runs the event loop until the window has shown its first frame; false when
// there is no window or no frame came in time.
bool waitForFirstFrame(QObject* root)
{
    auto* window = qobject_cast<QQuickWindow*>(root);
    if (!window)
        return false;
    QEventLoop loop;
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&loop] { loop.exit(0); }, Qt::QueuedConnection);
    QTimer::singleShot(kFrameTimeoutMsecs, &loop, [&loop] { loop.exit(1); });
    return loop.exec() == 0;
}

// Each start installs its catalogues for the process, as the program's one
// start does; the next run begins without them.
void settle()
{
    for (QTranslator* translator : qApp->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void BM_BareEngineFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bool shown = false;
        {
            QQmlApplicationEngine engine;
            engine.load(kMainQml);
            shown = !engine.rootObjects().isEmpty() && waitForFirstFrame(engine.rootObjects().first());
            state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        }
        settle();
        if (!shown) {
            state.SkipWithError("no first frame");
            break;
        }
    }
}
BENCHMARK(BM_BareEngineFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_UiServiceStartFirstFrame(benchmark::State& state)
{
    UiService_QML::Parts parts = UiService_QML::programParts();
    parts.mainQmlUrl = kMainQml;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bool shown = false;
        {
            UiService_QML service(parts);
            service.start();
            shown = waitForFirstFrame(service.mainWindow());
            state.SetIterationTime(timer.nsecsElapsed() / 1e9);
            service.stop();
        }
        settle();
        if (!shown) {
            state.SkipWithError("no first frame");
            break;
        }
    }
}
BENCHMARK(BM_UiServiceStartFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The bench ships no catalogues and registers no repositories: the lines
    // saying so would drown the results.
    QLoggingCategory::setFilterRules(QStringLiteral("app.uiService.warning=false\napp.uiService.critical=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_UiServiceStartFirstFrame/min_time:2.000/manual_time",
                        "BM_BareEngineFirstFrame/min_time:2.000/manual_time");
    return 0;
}
