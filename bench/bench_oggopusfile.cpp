// Opening a 60 s voice message in the container and reading its two tags,
// as the chat list does for every voice message it shows, beside opening the
// same container file and reading its first 4 KiB, in one run. Goal: the
// tags cost no more than 1.5x the plain read. The scratch directory is the
// first argument that is not a benchmark flag, or $TMPDIR.
#include "core/cryptocontainer/containerfile.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/rtaudio/oggopusfile.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <memory>

using namespace CoreApi;

namespace {

const QString kVoicePath = QStringLiteral("/voice/60s.ogg");
QString g_benchScratch;

struct VoiceContainer
{
    VoiceContainer()
        : dir(g_benchScratch + QStringLiteral("/oggopusfile-XXXXXX"))
    {
        const QString path = dir.path() + QStringLiteral("/container.bin");
        container = std::make_shared<CryptoContainer>(nullptr, nullptr, path);
        container->createContainer(path, QStringLiteral("bench"), 16ULL * 1024 * 1024);
        if (!container->isOpen())
            return;
        // 3000 packets of 20 ms at about 40 kbit/s, tags rewritten at the end
        // as the recorder does.
        OggOpusFile ogg(std::shared_ptr<FileGeneratedInterface>(container->openFile(kVoicePath)));
        ogg.initOpusLogicalStream(16000, 1);
        ogg.setVendor("Zorvek");
        ogg.addComment("METER", QByteArray(60, '\0'));
        ogg.addComment("DURATION", "0000000000");
        if (ogg.open(OggOpusFile::WriteMode) != 0)
            return;
        for (int i = 0; i < 3000; ++i)
            ogg.writePacket(QByteArray(1, char(0x48)) + QByteArray(99, char(i)), 320);
        ogg.replaceComment("METER", QByteArray(60, '\x40'));
        ogg.replaceComment("DURATION", QByteArray::number(ogg.durationMs()).rightJustified(10, '0'));
        ok = true;
    }

    QTemporaryDir dir;
    std::shared_ptr<CryptoContainer> container;
    bool ok = false;
};

VoiceContainer& voiceContainer()
{
    static VoiceContainer instance;
    return instance;
}

void BM_OpenAndReadTwoTags(benchmark::State& state)
{
    VoiceContainer& voice = voiceContainer();
    if (!voice.ok) {
        state.SkipWithError("no container");
        return;
    }
    for (auto _ : state) {
        OggOpusFile ogg(std::shared_ptr<FileGeneratedInterface>(voice.container->openFile(kVoicePath)));
        if (ogg.open(OggOpusFile::ReadMode) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        benchmark::DoNotOptimize(ogg.readComment("METER"));
        benchmark::DoNotOptimize(ogg.durationMs());
    }
}

void BM_OpenAndReadFirst4KiB(benchmark::State& state)
{
    VoiceContainer& voice = voiceContainer();
    if (!voice.ok) {
        state.SkipWithError("no container");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<FileGeneratedInterface> file = voice.container->openFile(kVoicePath);
        if (file->open(FileOpenMode::Read) != FileOpStatus::Ok) {
            state.SkipWithError("open failed");
            return;
        }
        benchmark::DoNotOptimize(file->read(4096));
        file->close();
    }
}

BENCHMARK(BM_OpenAndReadTwoTags);
BENCHMARK(BM_OpenAndReadFirst4KiB);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("c.files.cr.debug=false\ndefault.debug=false"));
    benchmark::Initialize(&argc, argv);
    g_benchScratch = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_OpenAndReadTwoTags", "BM_OpenAndReadFirst4KiB");
    benchmark::Shutdown();
    return 0;
}
