// The avatar path of the image responses: 512 x 512 JPEGs decoded (within
// the pixel cap), fitted to 80 x 80 and rounded with radius 40, beside the
// same decoding with QImage::fromData and QImage::scaled alone in the same
// run. Prints the time ratio; items are avatars.
#include "imageutils.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QVector>

namespace {

// The JPEGs are encoded once into g_jpegs before the benchmarks start, so both loops decode the
// same bytes and neither time includes the encoding. One iteration of either benchmark goes
// through the whole set, and main divides the two times at the end.
constexpr int kImages = 16;
QVector<QByteArray> g_jpegs;

void makeJpegs()
{
    for (int i = 0; i < kImages; ++i) {
        QImage image(512, 512, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 512, 512);
        gradient.setColorAt(0, QColor::fromHsv(i * 20, 200, 220));
        gradient.setColorAt(1, QColor::fromHsv(i * 20 + 120, 160, 90));
        painter.fillRect(image.rect(), gradient);
        painter.drawEllipse(QPoint(256, 200), 120 + i, 150);
        // Painting has to be finished before the image is encoded; otherwise the painter would
        // stay active on it until the end of the loop body.
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 85);
        g_jpegs << bytes;
    }
}

void BM_AvatarDecodeFitRound(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QByteArray& jpeg : g_jpegs)
            benchmark::DoNotOptimize(roundedImage(scaleAndCropImage(decodeImageData(jpeg), QSize(80, 80)), 40));
    }
    // An iteration decodes the whole set, so 10 iterations count as 160 items. This holds while
    // makeJpegs runs once, since a second call would append to g_jpegs.
    state.SetItemsProcessed(state.iterations() * kImages);
}
BENCHMARK(BM_AvatarDecodeFitRound)->Unit(benchmark::kMillisecond);

void BM_DecodeAndScaledReference(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QByteArray& jpeg : g_jpegs)
            benchmark::DoNotOptimize(
                QImage::fromData(jpeg).scaled(80, 80, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    state.SetItemsProcessed(state.iterations() * kImages);
}
BENCHMARK(BM_DecodeAndScaledReference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads the variable while the application object is constructed, so it is set before that,
    // and a platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    makeJpegs();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_AvatarDecodeFitRound", "BM_DecodeAndScaledReference");
    benchmark::Shutdown();
    return 0;
}
