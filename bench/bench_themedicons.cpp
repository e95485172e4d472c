// Icon requests through the engine's access manager (the themed one): every
// SVG of the QML modules, with and without a slot override, beside reading
// the same resources with QFile in the same run. Prints the time ratios;
// items are icons.
#include "appaccessmanager.h"
#include "design.h"
#include "qmlresources.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {

// findIcons collects the resource paths once, and every benchmark then goes through that same list
// in each iteration. The two icon benchmarks share requestAll and differ only in the query they
// append; the reference opens the files directly. main must register the resources before the
// search and set the design pointer before the benchmarks run.
QStringList g_icons;
Design* g_design = nullptr;

void findIcons()
{
    QDirIterator it(QStringLiteral(":/qml/imports"), {QStringLiteral("*.svg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        g_icons << it.next().mid(1);  // without the ":"
}

void requestAll(benchmark::State& state, const QString& query)
{
    AppAccessManager manager(g_design);
    QVector<QNetworkRequest> requests;
    for (const QString& path : g_icons)
        requests << QNetworkRequest(QUrl(QStringLiteral("icon://") + path + query));
    for (auto _ : state) {
        for (const QNetworkRequest& request : requests) {
            // The caller owns the reply. Deleting it directly keeps replies from piling up, since
            // deleteLater would need an event loop and none runs here.
            std::unique_ptr<QNetworkReply> reply(manager.get(request));
            benchmark::DoNotOptimize(reply->readAll());
        }
    }
    state.SetItemsProcessed(state.iterations() * g_icons.size());
}

void BM_IconRequests(benchmark::State& state)
{
    requestAll(state, QStringLiteral("?theme=dark"));
}
BENCHMARK(BM_IconRequests)->Unit(benchmark::kMicrosecond);

void BM_IconRequestsWithOverride(benchmark::State& state)
{
    requestAll(state, QStringLiteral("?theme=dark&3=13"));
}
BENCHMARK(BM_IconRequestsWithOverride)->Unit(benchmark::kMicrosecond);

void BM_QFileReference(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& path : g_icons) {
            // Puts back the colon that findIcons removed, which makes the path a resource path
            // again.
            QFile file(QLatin1Char(':') + path);
            file.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(file.readAll());
        }
    }
    state.SetItemsProcessed(state.iterations() * g_icons.size());
}
BENCHMARK(BM_QFileReference)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    registerQmlResources();
    Design design;
    design.setTheme(QStringLiteral("dark"));
    // Points at a local of main, which outlives the benchmarks and the access managers they
    // create.
    g_design = &design;
    findIcons();
    std::printf("%d icons\n", int(g_icons.size()));

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_IconRequests", "BM_QFileReference");
    reporter.printRatio("BM_IconRequestsWithOverride", "BM_QFileReference");
    benchmark::Shutdown();
    return 0;
}
