// Files through the crypto container's file system (encrypted database, block
// chains, file objects) beside the same files on the plain file system,
// measured in one run: one large file of 100 MiB and 10,000 small files.
//
// The scratch directory is the first argument that is not a benchmark flag,
// or $TMPDIR; a tmpfs (/dev/shm) takes the disk's sync latency out.
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/filegeneratedinterface.h"

#include "benchenvironment.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace CoreApi;

namespace {

// The chunk for the large writes and the request size for the reads, on both sides of the
// comparison. A small file is shorter than it, so a single read can take in the whole content.
constexpr int kBlock = 129440;
constexpr int kSmallSize = 2048;
// BENCH_LARGE_MIB and BENCH_SMALL_FILES shrink a run (for a profiler).
const qint64 kLargeSize = qint64(benchSizeFromEnvironment("BENCH_LARGE_MIB", 100)) * 1024 * 1024;
// Like the size above, read from the environment before main runs. Both must be defined ahead of
// the container size below, which is computed from them in the order of the definitions.
const int kSmallFiles = benchSizeFromEnvironment("BENCH_SMALL_FILES", 10000);
// Room for everything written, so that no growth of the container file is
// timed.
const qulonglong kContainerSize =
    qulonglong(std::max<qint64>(kLargeSize, qint64(kSmallFiles) * 8 * 1024)) * 8 / 5;

// Filled in by main before the benchmarks run; the Profile constructor puts its temporary
// directory below it.
QString g_scratch;

// The seed is the first byte, and the following ones go up by 31 modulo 256: seed 1 gives 1, 32,
// 63 and, at i = 9, 280, kept as 24.
QByteArray chunkOf(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 31);
    return bytes;
}

// A fresh profile directory with an open container in it.
struct Profile
{
    Profile()
        : dir(g_scratch + QStringLiteral("/containerfs-XXXXXX"))
    {
        // The container and the plain directory sit in the same temporary directory, so both sides
        // of the comparison use the same underlying file system. The plain benchmarks create the
        // container too, but outside their measured time.
        const QString path = dir.path() + QStringLiteral("/container.bin");
        container = std::make_shared<CryptoContainer>(nullptr, nullptr, path);
        container->createContainer(path, QStringLiteral("bench"), kContainerSize);
        plainRoot = dir.path() + QStringLiteral("/plain");
        QDir().mkpath(plainRoot);
    }

    // Covers the container side; neither the constructor nor this check reports whether the plain
    // directory could be made.
    bool ok() const { return dir.isValid() && container->isOpen(); }

    QTemporaryDir dir;
    std::shared_ptr<CryptoContainer> container;
    QString plainRoot;
};

// Writes whole chunks until at least size bytes are in, without cutting the last one. 100 MiB is
// 104,857,600 bytes, so 810 chunks (104,846,400) fall short and the 811th takes the file to
// 104,975,840. With a chunk as long as the size, as for the small files, the length is exact.
bool writeContainerFile(CryptoContainer& container, const QString& path, const QByteArray& chunk, qint64 size)
{
    auto file = container.openFile(path);
    if (file->open(FileOpenMode::Write) != FileOpStatus::Ok)
        return false;
    for (qint64 written = 0; written < size; written += chunk.size()) {
        if (file->write(chunk) != FileOpStatus::Ok)
            return false;
    }
    file->close();
    return true;
}

// Counts bytes until read() gives a status other than Ok, which is how the end shows up. An error
// ends the loop in the same way, so the caller has to judge the total; -1 means that the file did
// not open.
qint64 readContainerFile(CryptoContainer& container, const QString& path, int chunk)
{
    auto file = container.openFile(path);
    if (file->open(FileOpenMode::Read) != FileOpStatus::Ok)
        return -1;
    qint64 total = 0;
    for (;;) {
        const FileByteArrayResult part = file->read(chunk);
        if (part.status != static_cast<int>(FileOpStatus::Ok))
            break;
        total += part.value.size();
        benchmark::DoNotOptimize(part.value.constData());
    }
    return total;
}

// Plain files are flushed to the disk once at the end, as the container's
// last commit is.
bool writePlainFile(const QString& path, const QByteArray& chunk, qint64 size, bool sync)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Rounds up to whole chunks just as writeContainerFile() does, so both sides store the same
    // number of bytes.
    for (qint64 written = 0; written < size; written += chunk.size()) {
        if (file.write(chunk) != chunk.size())
            return false;
    }
    // QFile has a buffer of its own, which has to reach the system before fdatasync() can push it
    // to the disk.
    file.flush();
    if (sync)
        fdatasync(file.handle());
    return true;
}

// The counterpart of readContainerFile() with the same return values; here an empty part marks the
// end or an error.
qint64 readPlainFile(const QString& path, int chunk)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    for (;;) {
        const QByteArray part = file.read(chunk);
        if (part.isEmpty())
            break;
        total += part.size();
        benchmark::DoNotOptimize(part.constData());
    }
    return total;
}

void BM_LargeWrite_Container(benchmark::State& state)
{
    const QByteArray chunk = chunkOf(kBlock, 1);
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that the directory and the container can be removed while the clock
        // is paused. Each iteration starts from a new container, so no write replaces an earlier
        // file.
        auto profile = std::make_unique<Profile>();
        state.ResumeTiming();
        if (!profile->ok() || !writeContainerFile(*profile->container, QStringLiteral("/large.bin"), chunk, kLargeSize))
            state.SkipWithError("container write failed");
        state.PauseTiming();
        profile.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

void BM_LargeWrite_Plain(benchmark::State& state)
{
    const QByteArray chunk = chunkOf(kBlock, 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<Profile>();
        state.ResumeTiming();
        if (!writePlainFile(profile->plainRoot + QStringLiteral("/large.bin"), chunk, kLargeSize, true))
            state.SkipWithError("plain write failed");
        state.PauseTiming();
        profile.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

void BM_LargeRead_Container(benchmark::State& state)
{
    Profile profile;
    if (!profile.ok() || !writeContainerFile(*profile.container, QStringLiteral("/large.bin"), chunkOf(kBlock, 1),
                                             kLargeSize)) {
        state.SkipWithError("container set-up failed");
        return;
    }
    for (auto _ : state) {
        // Compared with "less than" because the file is longer than kLargeSize when that is no
        // multiple of the chunk: 104,975,840 bytes are read for a size of 104,857,600.
        if (readContainerFile(*profile.container, QStringLiteral("/large.bin"), kBlock) < kLargeSize)
            state.SkipWithError("container read failed");
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

void BM_LargeRead_Plain(benchmark::State& state)
{
    Profile profile;
    const QString path = profile.plainRoot + QStringLiteral("/large.bin");
    // Not synced, as this write is preparation and outside the measured time.
    if (!writePlainFile(path, chunkOf(kBlock, 1), kLargeSize, false)) {
        state.SkipWithError("plain set-up failed");
        return;
    }
    for (auto _ : state) {
        if (readPlainFile(path, kBlock) < kLargeSize)
            state.SkipWithError("plain read failed");
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

// The leading slash makes the name an absolute path in the container and also lets the plain side
// append it straight to its root directory.
QString smallName(int i) { return QStringLiteral("/small/f%1.bin").arg(i); }

// The write half and the read half of a small-file run each, in ms, as
// counters beside the whole run's time: they differ in what they cost.
class HalfTimer
{
public:
    explicit HalfTimer(benchmark::State& state)
        : state_(state)
        , start_(std::chrono::steady_clock::now())
    {
    }

    // Has to be called before readDone(): it measures from the construction and leaves in mark_
    // the moment at which the read half starts.
    void writeDone() { add("write_ms", start_); }
    void readDone() { add("read_ms", mark_); }

private:
    // since is passed by value, which readDone() depends on: it passes mark_, and mark_ is
    // overwritten before the subtraction. Started at 0 ms, with writeDone() at 1200 and readDone()
    // at 1900, this gives write_ms 1200 and read_ms 700.
    void add(const char* name, std::chrono::steady_clock::time_point since)
    {
        mark_ = std::chrono::steady_clock::now();
        // Assigned, not added up, so with several iterations the counter would show the last one;
        // the small-file runs are registered with one.
        state_.counters[name] = std::chrono::duration<double, std::milli>(mark_ - since).count();
    }

    benchmark::State& state_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point mark_;
};

void BM_SmallFiles_Container(benchmark::State& state)
{
    const QByteArray content = chunkOf(kSmallSize, 7);
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<Profile>();
        // The directory has to exist before the files in it are written, and making it is kept out
        // of the measured time.
        const bool ready = profile->ok() && profile->container->createDirectory(QStringLiteral("/small"));
        state.ResumeTiming();
        bool ok = ready;
        // Created after the clock resumes, so that the two halves cover the same stretch as the
        // measured run.
        HalfTimer halves(state);
        for (int i = 0; ok && i < kSmallFiles; ++i)
            ok = writeContainerFile(*profile->container, smallName(i), content, kSmallSize);
        halves.writeDone();
        // Starts after the last file is written, so the read half contains no writes. A failure in
        // the write loop leaves ok false and this loop is passed over. The length must match
        // exactly, as a small file is one chunk of kSmallSize.
        for (int i = 0; ok && i < kSmallFiles; ++i)
            ok = readContainerFile(*profile->container, smallName(i), kBlock) == kSmallSize;
        halves.readDone();
        if (!ok)
            state.SkipWithError("container small files failed");
        state.PauseTiming();
        profile.reset();
        state.ResumeTiming();
    }
    // One item is a file written and read back, so the rate covers both halves together.
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

void BM_SmallFiles_Plain(benchmark::State& state)
{
    const QByteArray content = chunkOf(kSmallSize, 7);
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<Profile>();
        const QString root = profile->plainRoot;
        const bool ready = QDir().mkpath(root + QStringLiteral("/small"));
        state.ResumeTiming();
        bool ok = ready;
        HalfTimer halves(state);
        // Unsynced, unlike the large plain file: a sync per file would put 10,000 of them into the
        // plain side's time.
        for (int i = 0; ok && i < kSmallFiles; ++i)
            ok = writePlainFile(root + smallName(i), content, kSmallSize, false);
        halves.writeDone();
        for (int i = 0; ok && i < kSmallFiles; ++i)
            ok = readPlainFile(root + smallName(i), kBlock) == kSmallSize;
        halves.readDone();
        if (!ok)
            state.SkipWithError("plain small files failed");
        state.PauseTiming();
        profile.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

}  // namespace

// The iteration counts are part of the names by which main pairs the results, so both sides of a
// pair need the same count as the strings there.
BENCHMARK(BM_LargeWrite_Container)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargeWrite_Plain)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargeRead_Container)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargeRead_Plain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SmallFiles_Container)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SmallFiles_Plain)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // One debug line per file object would dominate the small-file run.
    QLoggingCategory::setFilterRules(QStringLiteral("c.files.cr.debug=false"));
    benchmark::Initialize(&argc, argv);
    // Read after Initialize, which has taken its own flags out of argv; without an argument the
    // system's temporary directory is used.
    g_scratch = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_LargeWrite_Container/iterations:2", "BM_LargeWrite_Plain/iterations:2");
    reporter.printRatio("BM_LargeRead_Container/iterations:3", "BM_LargeRead_Plain/iterations:3");
    reporter.printRatio("BM_SmallFiles_Container/iterations:1", "BM_SmallFiles_Plain/iterations:1");
    // The whole-run ratio above mixes both halves, so these two lines compare them one by one; the
    // names must match those that HalfTimer gives its counters.
    reporter.printCounterRatio("BM_SmallFiles_Container/iterations:1", "BM_SmallFiles_Plain/iterations:1", "write_ms");
    reporter.printCounterRatio("BM_SmallFiles_Container/iterations:1", "BM_SmallFiles_Plain/iterations:1", "read_ms");
    benchmark::Shutdown();
    return 0;
}
