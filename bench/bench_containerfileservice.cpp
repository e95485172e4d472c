// The container file service's workers over a real container: an export of
// 1 GiB into a local directory and an import of the same file, in MB/s,
// beside a plain chunked QFile copy and a raw read of the container file in
// the same run; and the longest stall of the GUI thread's event loop (a 1 ms
// probe timer) while the service exports. Goal: under 16 ms.
//
// The scratch directory is the first argument that is not a benchmark flag,
// or $TMPDIR; ZORVEK_BENCH_FILE_MB sets another size.

#include "ratioreporter.h"

// The fakes first: they name the core's types unqualified.
#include "support/desktop/fakecore.h"
#include "support/fakefileforwarder.h"

#include "core/controllers/uifacing/filescontroller.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/utils/blockingqueuedcall.h"
#include "services/containerfileservice.h"
#include "services/coreservice.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace CoreApi;

namespace {

QString g_transferScratch;
// 1,073,741,824 bytes by default; the cast comes before the shift so that it is done in 64 bits.
// main may replace the value, but only before the profile is built, which sizes the container and
// writes the sources from it.
qint64 g_transferBytes = qint64(1) << 30;
// Negative means that no stall has been measured yet. The stall run keeps the maximum over its
// iterations, so its first result replaces the -1.
double g_worstStallMs = -1;

// The low byte repeats after 256 steps, as 37 is odd: i = 0 gives 11, 1 gives 48, 6 gives 233 and
// 7 gives 270, kept as 14.
QByteArray transferChunk()
{
    QByteArray bytes(ContainerFileService::kChunkSize, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 37 + 11);
    return bytes;
}

// A created container on a thread of its own with its files controller, the
// source file inside it and the same bytes as a local file.
struct TransferProfile
{
    TransferProfile()
        : dir(g_transferScratch + QStringLiteral("/containerfileservice-XXXXXX"))
        , thread(std::make_shared<QThread>())
    {
        // The thread has to run before the first blocking queued call, which waits for the
        // container's thread to carry it out.
        thread->start();
        const QString path = dir.path() + QStringLiteral("/container.bin");
        container = std::make_shared<CryptoContainer>(thread, nullptr, path);
        // Room for the source and one imported copy of it, plus 256 MiB to spare: for 1 GiB that
        // is 2,415,919,104 bytes. More than one imported copy at a time would not fit this sum.
        const qulonglong size = qulonglong(g_transferBytes) * 2 + 256ULL * 1024 * 1024;
        invokeBlockingQueued(container.get(), [&] { container->createContainer(path, QStringLiteral("bench"), size); });
        files = std::make_shared<FilesController>(thread, container, std::make_shared<FakeFileForwarder>());
        files->initialize();
        localSource = dir.path() + QStringLiteral("/source.bin");
        outDirectory = dir.path() + QStringLiteral("/out");
        QDir().mkpath(outDirectory);
        // Comes last, as it needs the running controller and the paths set above. A failure leaves
        // ready false, which transferReady() turns into a skipped benchmark.
        ready = writeSources();
    }
    // The order matters. The controller goes first because it uses the container; the database is
    // then closed on the container's own thread, which must still be running or the blocking call
    // would never return. After that the thread can be stopped and waited for.
    ~TransferProfile()
    {
        files->deInitialize();
        files.reset();
        invokeBlockingQueued(container.get(), [this] { container->closeDB(); });
        container.reset();
        thread->quit();
        thread->wait();
    }

    // Fills both sources in one pass from the same pieces, so that export, import, plain copy and
    // raw read handle equal bytes. The last piece is cut to the remaining length, which makes the
    // total exact for sizes that are no multiple of the chunk.
    bool writeSources()
    {
        const QByteArray chunk = transferChunk();
        const auto file = files->openFile(QStringLiteral("/source.bin"));
        QFile local(localSource);
        if (!file || file->open(FileOpenMode::Write) != FileOpStatus::Ok || !local.open(QIODevice::WriteOnly))
            return false;
        for (qint64 written = 0; written < g_transferBytes; written += chunk.size()) {
            const QByteArray part = chunk.left(int(std::min<qint64>(chunk.size(), g_transferBytes - written)));
            if (file->write(part) != FileOpStatus::Ok || local.write(part) != part.size())
                return false;
        }
        return file->close() == FileOpStatus::Ok;
    }
    // Takes away the output of the previous iteration and leaves an empty directory, so that
    // successive iterations write to the same names under the same conditions.
    void clearOut()
    {
        QDir(outDirectory).removeRecursively();
        QDir().mkpath(outDirectory);
    }

    QTemporaryDir dir;
    std::shared_ptr<QThread> thread;
    std::shared_ptr<CryptoContainer> container;
    std::shared_ptr<FilesController> files;
    QString localSource;
    QString outDirectory;
    bool ready = false;
};

// One profile serves all the benchmarks, so the sources are written once. It points to a local of
// main, which clears it before that object is destroyed.
TransferProfile* g_profile = nullptr;

bool transferReady(benchmark::State& state)
{
    if (g_profile && g_profile->ready)
        return true;
    state.SkipWithError("container set-up failed");
    return false;
}

void BM_Export_ContainerFileService(benchmark::State& state)
{
    if (!transferReady(state))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        g_profile->clearOut();
        state.ResumeTiming();
        // The worker is called directly on this thread, so the benchmark itself reports the start
        // and the finish of the future that the worker puts its result into.
        QFutureInterface<QByteArray> future;
        future.reportStarted();
        ContainerFileService::exportWorker(future, g_profile->files, QStringLiteral("/source.bin"),
                                           g_profile->outDirectory, QStringLiteral("out.bin"));
        future.reportFinished();
        // The count is checked before result(), which needs a result to be there. The export
        // counts as done with exactly one, non-empty result.
        if (future.future().resultCount() != 1 || future.future().result().isEmpty())
            state.SkipWithError("export failed");
    }
    state.SetBytesProcessed(state.iterations() * g_transferBytes);
}

void BM_Import_ContainerFileService(benchmark::State& state)
{
    if (!transferReady(state))
        return;
    for (auto _ : state) {
        QFutureInterface<QByteArray> future;
        future.reportStarted();
        ContainerFileService::importFileWorker(future, g_profile->files, g_profile->localSource,
                                               QStringLiteral("/in"), 0);
        future.reportFinished();
        // The result is the UTF-8 path of the new file inside the container; it is kept because
        // the removal below needs it.
        const QByteArray path = future.future().resultCount() == 1 ? future.future().result() : QByteArray();
        if (path.isEmpty())
            state.SkipWithError("import failed");
        state.PauseTiming();
        // Removed while the clock is paused: the container has room for one imported copy beside
        // the source, so copies must not pile up over the iterations.
        g_profile->files->removeFile(QString::fromUtf8(path));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * g_transferBytes);
}

void BM_Copy_PlainQFile(benchmark::State& state)
{
    if (!transferReady(state))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        g_profile->clearOut();
        state.ResumeTiming();
        // Both files are locals of the loop body, so closing them, and with it writing out what is
        // still buffered, falls into the measured time. Nothing is synced to the disk here.
        QFile in(g_profile->localSource);
        QFile out(g_profile->outDirectory + QStringLiteral("/plain.bin"));
        qint64 total = 0;
        // NewOnly refuses to open a file that exists, so the clearOut() above is what lets the
        // second iteration succeed.
        if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            for (QByteArray part = in.read(ContainerFileService::kChunkSize); !part.isEmpty();
                 part = in.read(ContainerFileService::kChunkSize))
                total += out.write(part);
        }
        // Catches failed opens, short reads and failed writes alike, since write() returns -1 on
        // an error and the total then misses the size.
        if (total != g_transferBytes)
            state.SkipWithError("plain copy failed");
    }
    state.SetBytesProcessed(state.iterations() * g_transferBytes);
}

void BM_Read_RawContainerFile(benchmark::State& state)
{
    if (!transferReady(state))
        return;
    for (auto _ : state) {
        const auto file = g_profile->files->openFile(QStringLiteral("/source.bin"));
        qint64 total = 0;
        if (file && file->open(FileOpenMode::Read) == FileOpStatus::Ok) {
            while (!file->atEnd()) {
                const FileByteArrayResult part = file->read(ContainerFileService::kChunkSize);
                // An empty part with a good status also ends the loop; otherwise a file that
                // yields nothing while not at its end would keep it running for good.
                if (part.status != 0 || part.value.isEmpty())
                    break;
                total += part.value.size();
                benchmark::DoNotOptimize(part.value.constData());
            }
            file->close();
        }
        if (total != g_transferBytes)
            state.SkipWithError("raw read failed");
    }
    state.SetBytesProcessed(state.iterations() * g_transferBytes);
}

// The service itself, its files manager answering from the real controller;
// the GUI thread runs its event loop with a 1 ms timer and the longest gap
// between two of its ticks is the stall.
void BM_ExportStall_ContainerFileService(benchmark::State& state)
{
    if (!transferReady(state))
        return;
    auto core = std::make_shared<FakeCore>();
    const std::shared_ptr<FilesController> files = g_profile->files;
    // The handlers hold the shared pointer by value, so the controller lives at least as long as
    // the fake core that calls it.
    core->files()->onOpenFile = [files](const QString& path) { return files->openFile(path); };
    core->files()->onFileExist = [files](const QString& path) { return files->fileExist(path); };
    core->files()->onRemoveFile = [files](const QString& path) { return files->removeFile(path); };
    core->files()->onSetThumbnail = [files](const QString& path, const QByteArray& b) {
        return files->setThumbnail(path, b);
    };
    auto coreService = std::make_shared<CoreService>(core);
    coreService->start();
    ContainerFileService service(coreService);
    service.start();
    qint64 messageId = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_profile->clearOut();
        state.ResumeTiming();
        QEventLoop loop;
        // A new id per export, so that a late signal of an earlier one cannot end this iteration's
        // loop.
        const qint64 id = ++messageId;
        const auto finish = [&loop, id](qint64 doneId) {
            if (doneId == id)
                loop.quit();
        };
        // Connected before the export starts, for success and for failure alike: whichever of the
        // two signals arrives has to end the loop, or exec() would wait for good.
        const auto a = QObject::connect(&service, &IContainerFileService::exportFinished,
                                        [finish](qint64 m, qint64, QString) { finish(m); });
        const auto b = QObject::connect(&service, &IContainerFileService::exportError,
                                        [finish](qint64 m, qint64) { finish(m); });
        QElapsedTimer sinceTick;
        QElapsedTimer sinceStart;
        double worst = 0;
        double worstAt = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // The gap contains the timer's own interval, so an idle loop already shows about 1 ms.
            // Nanoseconds become milliseconds: 2,500,000 / 1e6 is 2.5. The restart at the end
            // makes the next gap count from this tick.
            const double gap = sinceTick.nsecsElapsed() / 1e6;
            if (gap > worst) {
                worst = gap;
                worstAt = sinceStart.nsecsElapsed() / 1e6;
            }
            sinceTick.restart();
        });
        service.exportFileToDirectory(id, 1, QStringLiteral("/source.bin"), g_profile->outDirectory,
                                      QStringLiteral("stall.bin"));
        sinceTick.start();
        sinceStart.start();
        probe.start();
        loop.exec();
        probe.stop();
        // The service outlives the iteration while both lambdas refer to its local loop, so the
        // connections must be cut before the loop goes out of scope.
        QObject::disconnect(a);
        QObject::disconnect(b);
        g_worstStallMs = std::max(g_worstStallMs, worst);
        std::printf("stall of %.2f ms ending %.0f ms into an export of %.0f ms\n", worst, worstAt,
                    sinceStart.nsecsElapsed() / 1e6);
    }
    state.counters["worst_stall_ms"] = g_worstStallMs;
    state.SetBytesProcessed(state.iterations() * g_transferBytes);
    // Taken down in the reverse order of the start: the service and its workers first, then the
    // core service it was built on.
    service.stop();
    service.waitForWorkers(60000);
    coreService->stop(OpResultDelegate());
}

}  // namespace

// UseRealTime measures wall-clock time, which matters because the container lives on another
// thread, whose work the CPU time of this one would miss. It also adds "/real_time" to the name,
// after the iterations, as the suffix in main expects.
BENCHMARK(BM_Export_ContainerFileService)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Import_ContainerFileService)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Copy_PlainQFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_Read_RawContainerFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ExportStall_ContainerFileService)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\napp.*.warning=false\ndefault.warning=false"));
    benchmark::Initialize(&argc, argv);
    g_transferScratch = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    // An unset variable or one that is not a number gives 0, which keeps the default. A value of
    // 256 makes 268,435,456 bytes, multiplied in 64 bits.
    const qint64 megabytes = qEnvironmentVariableIntValue("ZORVEK_BENCH_FILE_MB");
    if (megabytes > 0)
        g_transferBytes = megabytes * 1024 * 1024;
    // Built after the size and the scratch directory are known, and before the benchmarks run, so
    // writing the sources is in none of the measured times.
    TransferProfile profile;
    g_profile = &profile;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* const suffix = "/iterations:2/real_time";
    const auto name = [suffix](const char* base) { return std::string(base) + suffix; };
    const auto& times = reporter.times();
    for (const char* base : {"BM_Export_ContainerFileService", "BM_Import_ContainerFileService", "BM_Copy_PlainQFile",
                             "BM_Read_RawContainerFile"}) {
        const auto found = times.find(name(base));
        // The times are in milliseconds, as the benchmarks are registered with that unit. With 1
        // GiB and 2000 ms this is 1073.7 MB / 2 s = 536.9 MB/s. Filtered-out runs have no entry
        // and print nothing.
        if (found != times.end() && found->second > 0)
            std::printf("%s: %.1f MB/s\n", base, g_transferBytes / 1e6 / (found->second / 1e3));
    }
    reporter.printRatio(name("BM_Export_ContainerFileService").c_str(), name("BM_Copy_PlainQFile").c_str());
    reporter.printRatio(name("BM_Export_ContainerFileService").c_str(), name("BM_Read_RawContainerFile").c_str());
    reporter.printRatio(name("BM_Import_ContainerFileService").c_str(), name("BM_Copy_PlainQFile").c_str());
    std::printf("longest GUI stall during the export: %.2f ms (goal: under 16 ms)\n", g_worstStallMs);
    g_profile = nullptr;
    benchmark::Shutdown();
    return 0;
}
