// A chat directory of 10k files listed with its records through the file
// repository (the ids, then one record read per file, no paging, delivered to
// the GUI thread), beside the same id listing and a plain loop of the reads
// in the same run. The delivery's size and its GUI-thread time are printed.

#include "ratioreporter.h"

// The fakes first: they name the core's FileInfo unqualified.
#include "support/desktop/repositorytestcore.h"

#include "repositories/filerepository.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>

namespace {

// Both benchmarks read the same faked files: one through FileRepository, whose result reaches the
// delegate by way of posted events, the other by calling the fake manager directly. In the
// repository benchmark an iteration requests the list, waits for the core thread, and then
// delivers the posted events under a timer of its own. The slowest delivery and the last record
// count are left in two globals, which main prints after the ratio.
constexpr int kFileBenchItems = 10000;
double fileDeliveryWorstMs = 0;
int fileDeliveredRecords = 0;

// Sets the two handlers that both benchmarks rely on. The listing handler ignores its arguments,
// so any directory, type or sort order gets all the ids.
void serveFiles(FakeFilesManager& files)
{
    files.onGetFilesIdsList = [](const QString&, const QString&, CoreApi::FileListSelectType,
                                 CoreApi::FileListSortType) {
        CoreApi::Int64ListResult result;
        // Ids run from 10000 down to 1 while the creation time below grows by one second per id,
        // so the list comes newest first.
        for (qint64 id = kFileBenchItems; id >= 1; --id)
            result.list << id;
        return result;
    };
    files.onGetFileInfoById = [](qlonglong id) {
        CoreApi::FileInfo record;
        record.id = id;
        record.name = QStringLiteral("attachment-%1.jpg").arg(id);
        record.fileType = QStringLiteral("image/jpeg");
        record.fileSize = 1000 + id;
        record.dateTimeCreate = QDateTime::fromMSecsSinceEpoch(1600000000000 + id * 1000, Qt::UTC);
        return record;
    };
}

void BM_FileRepositoryInfoList(benchmark::State& state)
{
    RepositoryTestCore test;
    serveFiles(*test.core->files());
    test.start();
    FileRepository repository(test.core);
    QObject receiver;
    for (auto _ : state) {
        // Stays -1 if the delegate never runs, which tells a missing delivery from an empty list.
        // The delegate writes to it by reference, so it has to run within this iteration.
        int delivered = -1;
        repository.requestFileInfoList(containerChatDirectoryUrl(42), CoreApi::FileListSelectType::All,
                                       CoreApi::FileListSortType::DateTime, Qt::AscendingOrder,
                                       FileInfoListDelegate(&receiver, [&](QUrl, CoreApi::FileListSelectType,
                                                                           CoreApi::FileListSortType, Qt::SortOrder,
                                                                           QList<CoreApi::FileInfo> records) {
                                           delivered = records.size();
                                       }));
        // The core's reads have run; the delivery waiting here is timed alone.
        test.core->onCoreThread([] {});
        QElapsedTimer timer;
        timer.start();
        // Runs the events posted to this thread's objects without a full turn of the event loop,
        // so the timer covers little else.
        QCoreApplication::sendPostedEvents();
        // Nanoseconds to milliseconds: 4,500,000 becomes 4.5. Keeping the maximum shows the
        // longest stall, which an average would hide.
        fileDeliveryWorstMs = std::max(fileDeliveryWorstMs, timer.nsecsElapsed() / 1e6);
        if (delivered != kFileBenchItems)
            state.SkipWithError("the list was not delivered whole");
        fileDeliveredRecords = delivered;
        // The fake's recorded calls are dropped while the clock stands still, so they don't pile
        // up over the iterations.
        state.PauseTiming();
        test.core->files()->clearCalls();
        state.ResumeTiming();
    }
}

// The baseline: the same listing and 10,000 reads, called directly on this thread with no
// repository in between.
void BM_FileReadsInALoop(benchmark::State& state)
{
    RepositoryTestCore test;
    FakeFilesManager& files = *test.core->files();
    serveFiles(files);
    for (auto _ : state) {
        QList<qint64> ids = files.getFilesIdsList(QStringLiteral("/.chats/42"), QString(),
                                                  CoreApi::FileListSelectType::All, CoreApi::FileListSortType::DateTime)
                                .list;
        // Turns newest first into oldest first, matching the ascending order that the repository
        // benchmark asks for.
        std::reverse(ids.begin(), ids.end());
        QList<CoreApi::FileInfo> records;
        // One allocation up front keeps list growth out of the baseline.
        records.reserve(ids.size());
        for (const qint64 id : ids)
            records.append(files.getFileInfoById(id));
        benchmark::DoNotOptimize(records);
        state.PauseTiming();
        files.clearCalls();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_FileRepositoryInfoList)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FileReadsInALoop)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\napp.*.info=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The suffix comes from the fixed iteration count; the strings must follow any change to
    // Iterations(20).
    reporter.printRatio("BM_FileRepositoryInfoList/iterations:20", "BM_FileReadsInALoop/iterations:20");
    // Both values are still 0 if a command-line filter left the repository benchmark out.
    std::printf("GUI-thread delivery of %d file records, worst: %.2f ms (goal: under 16 ms)\n", fileDeliveredRecords,
                fileDeliveryWorstMs);
    benchmark::Shutdown();
    return 0;
}
