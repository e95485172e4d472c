// A 1080p 30 fps H.264 clip of 10 s played in real time to a surface that
// only counts: frames presented later than one frame period after they were
// due, and the process CPU time beside `ffmpeg -i f -f null -` of the same
// clip, same run. Goal: under 1 % late on 2 cores.
#include <benchmark/benchmark.h>

#include "benchplayback.h"
#include "ratioreporter.h"

#include "multimedia/multimediaplayer.h"

#include <QAbstractVideoSurface>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

// Both are filled by main before any benchmark runs: the player is fed the bytes from memory, the
// ffmpeg run reads the same clip by its path.
QString clipPath;
QByteArray clipBytes;
constexpr qint64 kFramePeriodMs = 33;
// Results outlive their benchmark here because main prints the summary after the run. A benchmark
// excluded by a filter leaves its values at 0.
double playerCpu = 0;
double toolCpu = 0;
int playerPresented = 0;
int playerLate = 0;

using benchtiming::cpuSeconds;

class CountingSurface : public QAbstractVideoSurface
{
public:
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType) const override
    {
        return {QVideoFrame::Format_YUV420P, QVideoFrame::Format_RGB32};
    }
    bool present(const QVideoFrame& frame) override
    {
        // Nothing is drawn, so a frame costs only the bookkeeping of when it came.
        frames.presented(frame);
        return true;
    }
    benchtiming::LateFrames frames{kFramePeriodMs};
};

void BM_PlayerRealTime(benchmark::State& state)
{
    int presented = 0;
    int late = 0;
    double cpu = 0;
    for (auto _ : state) {
        // Declared before the player so that it is destroyed after it: the player holds a pointer
        // to this surface.
        CountingSurface surface;
        MultimediaPlayer player;
        player.setVideoSurface(&surface);
        cpu = benchtiming::playToEnd(player, clipBytes);
        presented = surface.frames.count();
        late = surface.frames.late();
    }
    playerCpu = cpu;
    playerPresented = presented;
    playerLate = late;
    state.counters["presented"] = presented;
    state.counters["late"] = late;
    // With no frame presented the share is 100, so a player that shows nothing cannot meet the
    // goal. For 300 frames with 2 late it is 0.67.
    state.counters["late_percent"] = presented ? 100.0 * late / presented : 100.0;
    state.counters["cpu_s"] = cpu;
}

void BM_FfmpegToolReference(benchmark::State& state)
{
    double cpu = 0;
    for (auto _ : state) {
        if (!benchtiming::decodeWithFfmpeg(clipPath, &cpu))
            state.SkipWithError("ffmpeg failed");
    }
    toolCpu = cpu;
    state.counters["cpu_s"] = cpu;
}

} // namespace

// One iteration plays the whole clip once, and the globals keep the figures of that single run.
BENCHMARK(BM_PlayerRealTime)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegToolReference)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("app.*=false"));
    // Has to live until the benchmarks are done, since its destructor deletes the clip that the
    // ffmpeg run reads.
    QTemporaryDir dir;
    clipPath = dir.filePath("clip1080.mp4");
    clipBytes = benchtiming::makeClip1080(clipPath);
    if (clipBytes.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the clip (package ffmpeg)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("Late frames: %d of %d (%.2f %%, goal under 1 %%)\n", playerLate, playerPresented,
                playerPresented ? 100.0 * playerLate / playerPresented : 100.0);
    // Guards the division: toolCpu is still 0 when only the player benchmark was selected.
    if (toolCpu > 0)
        std::printf("CPU time player / ffmpeg tool: %.2f s / %.2f s = %.2f\n", playerCpu, toolCpu, playerCpu / toolCpu);
    benchmark::Shutdown();
    return 0;
}
