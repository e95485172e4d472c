// getWords laying message previews out in two lines with an ellipsis, for
// 10,000 texts of 200 to 2000 characters, beside QFontMetricsF::elidedText
// eliding the same texts to the same total width in the same run. Prints the
// time ratio.
#include "textmetrics.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QStringList>

#include <memory>

namespace {

// makeTexts fills one shared list of texts, and both benchmarks walk that whole list in each
// iteration, so their times compare directly. The font is set once on the shared TextMetrics, and
// the reference builds its QFontMetricsF from that same font. main needs the application object
// first, then the metrics and the texts, and only then runs the benchmarks.
constexpr int kTexts = 10000;
constexpr qreal kLineWidth = 260;

std::unique_ptr<TextMetrics> g_metrics;
QStringList g_texts;

void makeTexts()
{
    QRandomGenerator random(20261217);
    const QStringList vocabulary = QStringLiteral(
        "the message preview shows a few words of what was written today tomorrow meeting at noon "
        "please send the document before Friday thanks a lot see you later alligator encrypted chat")
                                       .split(QLatin1Char(' '));
    for (int i = 0; i < kTexts; ++i) {
        // bounded(1801) yields 0 to 1800, so lengths run from 200 to 2000. The loop below
        // overshoots by part of a word, and left() cuts the text to the exact length, often inside
        // a word.
        const int length = 200 + random.bounded(1801);
        QString text;
        while (text.size() < length)
            text += vocabulary.at(random.bounded(vocabulary.size())) + QLatin1Char(' ');
        g_texts << text.left(length);
    }
}

void BM_GetWordsTwoLines(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& text : g_texts)
            benchmark::DoNotOptimize(g_metrics->getWords(kLineWidth, text, 2));
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_GetWordsTwoLines)->Unit(benchmark::kMillisecond);

void BM_ElidedTextReference(benchmark::State& state)
{
    const QFontMetricsF metrics(g_metrics->font());
    for (auto _ : state) {
        // Two lines of 260 make one line of 520 here.
        for (const QString& text : g_texts)
            benchmark::DoNotOptimize(metrics.elidedText(text, Qt::ElideRight, 2 * kLineWidth));
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(BM_ElidedTextReference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_metrics = std::make_unique<TextMetrics>();
    QFont font = g_metrics->font();
    font.setPixelSize(14);
    g_metrics->setFont(font);
    makeTexts();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_GetWordsTwoLines", "BM_ElidedTextReference");
    // Released while the application object still exists, as it holds a font.
    g_metrics.reset();
    benchmark::Shutdown();
    return 0;
}
