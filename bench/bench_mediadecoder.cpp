// Decoding a 10-minute stereo AAC file to float PCM through the media
// player's decoder, beside `ffmpeg -i f -c:a pcm_f32le -f null -` on the same
// file, wall time, same run. The file is made with the ffmpeg tool first.
#include <benchmark/benchmark.h>

#include "ratioreporter.h"

#include "multimedia/multimediadecoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// main makes the test file in a temporary directory and reads it into mediaBytes before the
// benchmarks run. The player's decoder is given those bytes, while the ffmpeg tool reads the file
// by its path. The decoder works by signals, so decodeOnce runs a local event loop in which each
// batch of frames taken leads to a request for the next, until the decoder reports its end or an
// error.
QTemporaryDir* mediaDir = nullptr;
QString mediaPath;
QByteArray mediaBytes;

// True only when the program was found, finished within 600,000 ms (ten minutes), did not crash
// and returned 0.
bool runFfmpeg(const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable("ffmpeg");
    if (program.isEmpty())
        return false;
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The samples decoded, per channel.
qint64 decodeOnce()
{
    MultimediaDecoder decoder;
    decoder.setAcceptableFormats({QVideoFrame::Format_RGB32});
    qint64 samples = 0;
    QEventLoop loop;
    // A float sample takes 4 bytes, so a stereo frame of 8192 bytes adds 8192 / (4 * 2) = 1024
    // samples.
    const auto take = [&] {
        for (const AudioDecoder::Frame& frame : decoder.audioDecoder()->takeFrames())
            samples += frame.data.size() / (4 * frame.channelCount);
    };
    // With the loop as context object the handler runs in the loop's thread, so samples needs no
    // lock.
    QObject::connect(&decoder, &MultimediaDecoder::audioFramesReady, &loop, [&] {
        take();
        emit decoder.requestNextFrame();
    });
    // Ready triggers the first request; after that the handler above keeps the decoding going. An
    // error quits the loop too, so a failed decode returns the count so far instead of waiting
    // forever.
    QObject::connect(&decoder, &MultimediaDecoder::stateChanged, &loop, [&] {
        if (decoder.state() == MultimediaDecoder::Ready)
            emit decoder.requestNextFrame();
        // The end is read only once the queues are empty.
        if (decoder.state() == MultimediaDecoder::Error || decoder.state() == MultimediaDecoder::EndOfStream)
            loop.quit();
    });
    emit decoder.setMultimedia(mediaBytes);
    loop.exec();
    // An empty call that waits for its turn in the audio decoder's thread: calls queued for that
    // object earlier have run by then, and the last take collects the frames they left. It would
    // deadlock if the object lived in this thread.
    QMetaObject::invokeMethod(decoder.audioDecoder(), [] {}, Qt::BlockingQueuedConnection);
    take();
    return samples;
}

void BM_PlayerDecodeToFloat(benchmark::State& state)
{
    qint64 samples = 0;
    for (auto _ : state)
        samples = decodeOnce();
    // The source holds 600 s at 44,100 Hz, or 26,460,000 samples per channel, a yardstick for this
    // counter.
    state.counters["samples"] = double(samples);
}

void BM_FfmpegToolReference(benchmark::State& state)
{
    // Each round starts a new process, so the tool's start-up is in its time.
    for (auto _ : state) {
        if (!runFfmpeg({"-v", "error", "-i", mediaPath, "-c:a", "pcm_f32le", "-f", "null", "-"}))
            state.SkipWithError("ffmpeg failed");
    }
}

} // namespace

// Wall time is used because the work happens outside the benchmark's own thread, where its CPU
// time would miss it.
BENCHMARK(BM_PlayerDecodeToFloat)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FfmpegToolReference)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("app.*=false"));
    QTemporaryDir dir;
    mediaDir = &dir;
    mediaPath = dir.filePath("ten-minutes.m4a");
    if (!runFfmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=600",
                    "-ac", "2", "-c:a", "aac", "-b:a", "128k", mediaPath})) {
        std::fprintf(stderr, "ffmpeg could not make the test file (package ffmpeg)\n");
        return 1;
    }
    QFile file(mediaPath);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    mediaBytes = file.readAll();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names carry the suffixes that Iterations(3) and UseRealTime() add, and must change with
    // them.
    reporter.printRatio("BM_PlayerDecodeToFloat/iterations:3/real_time", "BM_FfmpegToolReference/iterations:3/real_time");
    benchmark::Shutdown();
    return 0;
}
