// One container file as a byte stream: sequential writes and reads of 1 MB
// and 100 MB in blocks of 129440 bytes, and a seek to the end of the large
// file, beside plain SQLite rows of the same size inserted in one transaction
// and read back, and a plain file, in one run.
//
// Goals: writing and reading within 2x of plain SQLite; the seek under 2 % of
// a full read. The scratch directory is the first argument that is not a
// benchmark flag, or $TMPDIR; a tmpfs (/dev/shm) takes the disk's sync
// latency out.
#include "core/cryptocontainer/containerfile.h"
#include "core/cryptocontainer/cryptocontainer.h"

#include "ratioreporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <memory>

using namespace CoreApi;

namespace {

// The request size shared by the container, SQLite and plain file runs, so that their times differ
// by the storage and not by the size of the pieces. It is taken from the container's own constant,
// so a change of the block size there carries over to the references.
constexpr int kBlockBytes = ContainerFile::fileChainBlockSize;
// Decimal megabytes, not MiB. The values become part of the registered names, as in
// BM_Read_ContainerFile/1000000/iterations:3, and main looks the results up by that text, so a
// change here needs the same change there.
constexpr qint64 kSmallBytes = 1000LL * 1000;
constexpr qint64 kLargeBytes = 100LL * 1000 * 1000;
// Room for everything written, so that no growth of the container is timed.
constexpr qulonglong kBenchContainerSize = 160ULL * 1024 * 1024;

// Set in main once the benchmark flags are stripped and before the first run, because the profile
// constructors build their directory templates from it.
QString g_benchScratch;

// As 31 is odd, the low byte takes 256 different values before it repeats: i = 0 gives 7, 1 gives
// 38, 8 gives 255 and 9 gives 286, kept as 30.
QByteArray benchChunk()
{
    QByteArray bytes(kBlockBytes, Qt::Uninitialized);
    for (int i = 0; i < kBlockBytes; ++i)
        bytes[i] = static_cast<char>(i * 31 + 7);
    return bytes;
}

// An open container in a temporary directory of its own. Members are destroyed in reverse order,
// so the container reference is dropped before QTemporaryDir removes the directory; with the two
// declarations swapped, the directory would go first.
struct ContainerProfile
{
    ContainerProfile()
        : dir(g_benchScratch + QStringLiteral("/containerfile-XXXXXX"))
    {
        const QString path = dir.path() + QStringLiteral("/container.bin");
        // No thread is passed, and the benchmarks call the container directly from the thread they
        // run on. The constructor reports no failure itself, so ok() has to be asked before the
        // container is used.
        container = std::make_shared<CryptoContainer>(nullptr, nullptr, path);
        container->createContainer(path, QStringLiteral("bench"), kBenchContainerSize);
    }
    bool ok() const { return dir.isValid() && container->isOpen(); }

    QTemporaryDir dir;
    std::shared_ptr<CryptoContainer> container;
};

// Writes exactly size bytes, the last piece cut to fit: 1,000,000 bytes are seven full chunks
// (906,080) and an eighth of 93,920. The status of close() is part of the result, so a stream that
// fails on closing does not count as written.
bool writeStream(CryptoContainer& container, const QByteArray& chunk, qint64 size)
{
    auto file = container.openFile(QStringLiteral("/stream.bin"));
    if (file->open(FileOpenMode::Write) != FileOpStatus::Ok)
        return false;
    for (qint64 written = 0; written < size; written += chunk.size()) {
        // left() gives back the shared bytes when the whole chunk fits, so just a shorter last
        // piece is copied. The minimum is taken in 64 bits and then fits an int, being no larger
        // than the chunk.
        if (file->write(chunk.left(int(std::min<qint64>(chunk.size(), size - written)))) != FileOpStatus::Ok)
            return false;
    }
    return file->close() == FileOpStatus::Ok;
}

// Returns the number of bytes read. A status other than Ok ends the loop, be it the end of the
// stream or an error; the caller tells the two apart by comparing the total with the size it
// wrote. The -1 of a failed open cannot match a size either.
qint64 readStream(CryptoContainer& container)
{
    auto file = container.openFile(QStringLiteral("/stream.bin"));
    if (file->open(FileOpenMode::Read) != FileOpStatus::Ok)
        return -1;
    qint64 total = 0;
    for (;;) {
        const FileByteArrayResult part = file->read(kBlockBytes);
        if (part.status != static_cast<int>(FileOpStatus::Ok))
            break;
        total += part.value.size();
        benchmark::DoNotOptimize(part.value.constData());
    }
    return total;
}

// The reference: a table of blobs on the default VFS, without encryption.
struct SqliteProfile
{
    SqliteProfile()
        : dir(g_benchScratch + QStringLiteral("/containerfile-sqlite-XXXXXX"))
    {
        const QByteArray path = (dir.path() + QStringLiteral("/plain.db")).toLocal8Bit();
        if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
            return;
        // Reached with an open database; ready stays false if either statement fails, and the
        // benchmarks check it before they touch the table.
        ready = exec("PRAGMA journal_mode=DELETE") && exec("create table blocks(id integer primary key, data blob)");
    }
    // The body runs before the members are destroyed, so the database is closed before its
    // directory is removed.
    ~SqliteProfile() { sqlite3_close(db); }
    bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // One transaction around the rows means one commit at the end instead of one per row. After a
    // failed insert the transaction is rolled back, and the trailing ok keeps the result false
    // even when the rollback succeeds.
    bool insertRows(const QByteArray& chunk, qint64 size)
    {
        if (!exec("begin"))
            return false;
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "insert into blocks(data) values(?)", -1, &insert, nullptr);
        bool ok = insert != nullptr;
        for (qint64 written = 0; ok && written < size; written += chunk.size()) {
            const int length = int(std::min<qint64>(chunk.size(), size - written));
            // SQLITE_STATIC makes SQLite use the buffer in place without a copy of its own. That
            // needs the bytes to stay unchanged while the statement uses them, which the caller's
            // const chunk provides.
            sqlite3_bind_blob(insert, 1, chunk.constData(), length, SQLITE_STATIC);
            ok = sqlite3_step(insert) == SQLITE_DONE;
            // A stepped statement must be reset before the next value can be bound to it.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        return exec(ok ? "commit" : "rollback") && ok;
    }

    // Fetches the rows one by one by key. The ids of a freshly filled table run from 1 without
    // gaps, so the first id without a row is the end: 1 MB makes 8 rows, and the lookup of id 9
    // stops the loop.
    qint64 readRows()
    {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "select data from blocks where id = ?", -1, &select, nullptr);
        qint64 total = 0;
        for (sqlite3_int64 id = 1;; ++id) {
            sqlite3_bind_int64(select, 1, id);
            if (sqlite3_step(select) != SQLITE_ROW)
                break;
            // The blob is asked for before its length, the order in which SQLite keeps both valid.
            // The reset below ends the life of the pointer, so it has to come last.
            benchmark::DoNotOptimize(sqlite3_column_blob(select, 0));
            total += sqlite3_column_bytes(select, 0);
            sqlite3_reset(select);
        }
        sqlite3_finalize(select);
        return total;
    }

    QTemporaryDir dir;
    sqlite3* db = nullptr;
    bool ready = false;
};

// Times run(profile) on a fresh profile per iteration; making and dropping
// the profile is not timed.
template <typename Profile, typename Run>
void timeOnFreshProfile(benchmark::State& state, Run run, const char* error)
{
    for (auto _ : state) {
        state.PauseTiming();
        // On the heap, so that reset() can destroy the profile while the clock is paused. A local
        // object would be torn down at the end of the loop body, after timing has resumed.
        auto profile = std::make_unique<Profile>();
        state.ResumeTiming();
        if (!run(*profile))
            state.SkipWithError(error);
        state.PauseTiming();
        profile.reset();
        state.ResumeTiming();
    }
    // The byte count comes from the first argument, so a benchmark using this helper has to be
    // registered with its size as that argument.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

struct PlainFileProfile
{
    PlainFileProfile()
        : dir(g_benchScratch + QStringLiteral("/containerfile-plain-XXXXXX"))
    {
    }
    QTemporaryDir dir;
};

void BM_Write_ContainerFile(benchmark::State& state)
{
    const QByteArray chunk = benchChunk();
    const qint64 size = state.range(0);
    timeOnFreshProfile<ContainerProfile>(
        state, [&](ContainerProfile& profile) { return profile.ok() && writeStream(*profile.container, chunk, size); },
        "container file write failed");
}

void BM_Write_SqliteRows(benchmark::State& state)
{
    const QByteArray chunk = benchChunk();
    const qint64 size = state.range(0);
    timeOnFreshProfile<SqliteProfile>(
        state, [&](SqliteProfile& profile) { return profile.ready && profile.insertRows(chunk, size); },
        "sqlite insert failed");
}

void BM_Write_PlainFile(benchmark::State& state)
{
    const QByteArray chunk = benchChunk();
    const qint64 size = state.range(0);
    timeOnFreshProfile<PlainFileProfile>(
        state,
        [&](PlainFileProfile& profile) {
            QFile file(profile.dir.path() + QStringLiteral("/plain.bin"));
            bool ok = file.open(QIODevice::WriteOnly);
            for (qint64 written = 0; ok && written < size; written += chunk.size())
                ok = file.write(chunk.constData(), std::min<qint64>(chunk.size(), size - written)) > 0;
            file.flush();
            // The other two commit to the disk once at the end.
            return ok && fdatasync(file.handle()) == 0;
        },
        "plain write failed");
}

// A container holding the stream of the given size, written untimed.
bool streamReady(benchmark::State& state, ContainerProfile& profile, qint64 size)
{
    // ok() is asked first, so no stream is written to a container that did not open.
    if (profile.ok() && writeStream(*profile.container, benchChunk(), size))
        return true;
    state.SkipWithError("container set-up failed");
    return false;
}

void BM_Read_ContainerFile(benchmark::State& state)
{
    const qint64 size = state.range(0);
    ContainerProfile profile;
    if (!streamReady(state, profile, size))
        return;
    for (auto _ : state) {
        // Opens the file anew on each pass, which puts the read position back at the start; the
        // cost of opening is therefore part of the measured read.
        if (readStream(*profile.container) != size)
            state.SkipWithError("container file read failed");
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_Read_SqliteRows(benchmark::State& state)
{
    const qint64 size = state.range(0);
    SqliteProfile profile;
    if (!profile.ready || !profile.insertRows(benchChunk(), size)) {
        state.SkipWithError("sqlite set-up failed");
        return;
    }
    for (auto _ : state) {
        if (profile.readRows() != size)
            state.SkipWithError("sqlite read failed");
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_Read_PlainFile(benchmark::State& state)
{
    const qint64 size = state.range(0);
    QTemporaryDir dir(g_benchScratch + QStringLiteral("/containerfile-plain-XXXXXX"));
    const QString path = dir.path() + QStringLiteral("/plain.bin");
    {
        // The inner scope destroys the QFile, which writes out its buffer and closes it, before
        // the timed loop opens the same path.
        const QByteArray chunk = benchChunk();
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        for (qint64 written = 0; written < size; written += chunk.size())
            file.write(chunk.constData(), std::min<qint64>(chunk.size(), size - written));
    }
    for (auto _ : state) {
        QFile file(path);
        qint64 total = 0;
        if (file.open(QIODevice::ReadOnly)) {
            // An empty array stands for the end of the file as well as for a read error, so the
            // total is compared with the size afterwards.
            for (QByteArray part = file.read(kBlockBytes); !part.isEmpty(); part = file.read(kBlockBytes)) {
                total += part.size();
                benchmark::DoNotOptimize(part.constData());
            }
        }
        if (total != size)
            state.SkipWithError("plain read failed");
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// Opening the large file and seeking to its end, against the full read above.
void BM_SeekToEnd_ContainerFile(benchmark::State& state)
{
    const qint64 size = state.range(0);
    ContainerProfile profile;
    if (!streamReady(state, profile, size))
        return;
    for (auto _ : state) {
        // The open is timed together with the seek. Position size is one past the last byte, and
        // atEnd() confirms that the seek really got there.
        auto file = profile.container->openFile(QStringLiteral("/stream.bin"));
        if (file->open(FileOpenMode::Read) != FileOpStatus::Ok || file->seek(size) != FileOpStatus::Ok
            || !file->atEnd())
            state.SkipWithError("container file seek failed");
    }
}

}  // namespace

// The fixed iteration count also adds "/iterations:3" to the name, which main relies on when it
// pairs the results.
BENCHMARK(BM_Write_ContainerFile)->Arg(kSmallBytes)->Arg(kLargeBytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Write_SqliteRows)->Arg(kSmallBytes)->Arg(kLargeBytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Write_PlainFile)->Arg(kSmallBytes)->Arg(kLargeBytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Read_ContainerFile)->Arg(kSmallBytes)->Arg(kLargeBytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Read_SqliteRows)->Arg(kSmallBytes)->Arg(kLargeBytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Read_PlainFile)->Arg(kSmallBytes)->Arg(kLargeBytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SeekToEnd_ContainerFile)->Arg(kLargeBytes)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("c.files.cr.debug=false"));
    // Initialize removes the flags it knows from argv, so the scratch directory can be taken from
    // argv[1] only after this call.
    benchmark::Initialize(&argc, argv);
    g_benchScratch = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* size : {"1000000", "100000000"}) {
        const std::string suffix = std::string("/") + size + "/iterations:3";
        reporter.printRatio(("BM_Write_ContainerFile" + suffix).c_str(), ("BM_Write_SqliteRows" + suffix).c_str());
        reporter.printRatio(("BM_Write_ContainerFile" + suffix).c_str(), ("BM_Write_PlainFile" + suffix).c_str());
        reporter.printRatio(("BM_Read_ContainerFile" + suffix).c_str(), ("BM_Read_SqliteRows" + suffix).c_str());
        reporter.printRatio(("BM_Read_ContainerFile" + suffix).c_str(), ("BM_Read_PlainFile" + suffix).c_str());
    }
    const auto& times = reporter.times();
    const auto seek = times.find("BM_SeekToEnd_ContainerFile/100000000/iterations:10");
    const auto read = times.find("BM_Read_ContainerFile/100000000/iterations:3");
    // A run left out by a benchmark filter has no entry, and the line is then skipped. Both times
    // have the same unit, so it cancels out: 2 ms against 200 ms prints 1.00 %.
    if (seek != times.end() && read != times.end() && read->second > 0)
        std::printf("seek to the end / full read of 100 MB: %.2f %%\n", 100.0 * seek->second / read->second);
    benchmark::Shutdown();
    return 0;
}
