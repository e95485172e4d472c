// The file info list over 10,000 files: the first listing, a re-sort by size
// with 200 open persistent indexes, and one filter keystroke, beside
// std::stable_sort of the same ids and a QHash lookup per row, in the same run
// (goals: a keystroke under 16 ms, a re-sort under 50 ms).

#include "ratioreporter.h"

#include "models/fileinfolistmodel.h"
#include "models/filteredfileinfolistmodel.h"
#include "serviceregistry.h"
#include "support/desktop/fakelistingfilerepository.h"

#include "core/utils/qtsingleshottimer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPersistentModelIndex>

#include <algorithm>
#include <vector>

namespace {

// One world of file records is built in main and shared by all the benchmarks through
// fileListBenchWorld. The model benchmarks fill a model of their own from it, and the fake
// repository's answers are handed over explicitly, followed by a turn of the event loop. The two
// reference benchmarks work on the same ids without a model. After the run, main sets the re-sort
// against the plain sort and the keystroke against the hash lookups.
constexpr int kBenchFiles = 10000;
const QUrl kBenchDirectory(QStringLiteral("container:/chats/1"));

// Holds the records and both sorted id orders, prepared once so that no benchmark pays for making
// them. The benchmarks read these lists and leave them unchanged.
struct FileListBenchWorld
{
    FileListBenchWorld()
    {
        repository = new FakeListingFileRepository;
        ServiceRegistry::instance().add<IFileRepository>(repository);
        for (qint64 id = 1; id <= kBenchFiles; ++id) {
            CoreApi::FileInfo record;
            record.id = id;
            record.name = QStringLiteral("photo %1 of the trip.jpg").arg(id);
            // Scatters the sizes so that id order is not size order: id 1 gets 7919, id 13 gets
            // 102947 % 100003 = 2944. The two numbers share no factor and the ids stay below
            // 100003, so no two files have equal sizes.
            record.fileSize = (id * 7919) % 100003;
            records.append(record);
            sizes.insert(id, record.fileSize);
            ids.append(id);
        }
        bySizeAscending = ids;
        std::stable_sort(bySizeAscending.begin(), bySizeAscending.end(),
                         [this](qint64 a, qint64 b) { return sizes.value(a) < sizes.value(b); });
        // Reversing is enough for the descending order because there are no ties whose order could
        // matter.
        bySizeDescending = bySizeAscending;
        std::reverse(bySizeDescending.begin(), bySizeDescending.end());
    }
    ~FileListBenchWorld() { ServiceRegistry::instance().remove<IFileRepository>(); }

    // The root is set before the records are answered, and the events are processed last, so that
    // work queued by the answer is done when this returns.
    void list(FileInfoListModel& model)
    {
        model.setRootDirectory(kBenchDirectory);
        repository->answerLastList(records);
        QCoreApplication::processEvents();
    }

    FakeListingFileRepository* repository = nullptr;
    QList<CoreApi::FileInfo> records;
    QHash<qint64, qint64> sizes;
    QList<qint64> ids;
    QList<qint64> bySizeAscending;
    QList<qint64> bySizeDescending;
};

FileListBenchWorld* fileListBenchWorld = nullptr;

// A new model per iteration makes each listing a first one; its construction and destruction are
// part of the time.
void BM_FileListFirstListing(benchmark::State& state)
{
    for (auto _ : state) {
        FileInfoListModel model;
        fileListBenchWorld->list(model);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void BM_FileListResortBySize(benchmark::State& state)
{
    FileInfoListModel model;
    fileListBenchWorld->list(model);
    std::vector<QPersistentModelIndex> open;
    // The step is 10000 / 200 = 50, so rows 0, 50 and so on up to 9950 give 200 indexes that the
    // model has to keep right through each re-sort.
    for (int row = 0; row < kBenchFiles; row += kBenchFiles / 200)
        open.emplace_back(model.index(row));
    bool ascending = true;
    for (auto _ : state) {
        // The direction flips each time; asking for the same order twice would leave nothing to
        // move.
        const Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
        model.sort(FileInfoListModel::Size, order);
        // The answer must be in the order just requested. It was sorted beforehand, so the time is
        // that of applying it and not of comparing sizes.
        fileListBenchWorld->repository->answerLastSort(
            ascending ? fileListBenchWorld->bySizeAscending : fileListBenchWorld->bySizeDescending,
            CoreApi::FileListSortType(2), order);
        QCoreApplication::processEvents();
        ascending = !ascending;
        benchmark::DoNotOptimize(open.front().row());
    }
    // The repository outlives this benchmark, so its record of sorts is emptied here.
    fileListBenchWorld->repository->sorts.clear();
}

void BM_FileListKeystroke(benchmark::State& state)
{
    FileInfoListModel model;
    fileListBenchWorld->list(model);
    FilteredFileInfoListModel filtered(QtSingleShotTimer::factory(), nullptr);
    filtered.setSourceModel(&model);
    int k = 0;
    for (auto _ : state) {
        // The digit runs 2, 3 up to 9, then 1, so consecutive texts always differ. "photo 2"
        // occurs in 1111 of the names: 2, 20 to 29, 200 to 299 and 2000 to 2999.
        filtered.setFilterString(QStringLiteral("photo %1").arg(++k % 9 + 1));
        benchmark::DoNotOptimize(filtered.rowCount());
    }
}

void BM_StableSortReference(benchmark::State& state)
{
    const QHash<qint64, qint64>& sizes = fileListBenchWorld->sizes;
    for (auto _ : state) {
        // The sort detaches this copy from the shared list, so every iteration starts from
        // unsorted ids; the copying is timed too.
        QList<qint64> ids = fileListBenchWorld->ids;
        std::stable_sort(ids.begin(), ids.end(), [&sizes](qint64 a, qint64 b) { return sizes.value(a) < sizes.value(b); });
        benchmark::DoNotOptimize(ids.front());
    }
}

void BM_HashLookupPerRowReference(benchmark::State& state)
{
    // Accepts ids 1, 4, 7 and so on up to 10000, which makes 3334 hits among the 10,000 lookups.
    QSet<qint64> accepted;
    for (qint64 id = 1; id <= kBenchFiles; id += 3)
        accepted.insert(id);
    for (auto _ : state) {
        int shown = 0;
        for (qint64 id : fileListBenchWorld->ids)
            shown += accepted.contains(id) ? 1 : 0;
        benchmark::DoNotOptimize(shown);
    }
}

} // namespace

BENCHMARK(BM_FileListFirstListing)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FileListResortBySize)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_FileListKeystroke)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_StableSortReference)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_HashLookupPerRowReference)->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.zorvek.models.*=false\nc.*.debug=false\napp.*.info=false"));
    // Declared after app so that it is destroyed first, and assigned to the global pointer before
    // any benchmark runs.
    FileListBenchWorld world;
    fileListBenchWorld = &world;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A fixed iteration count becomes part of the benchmark's name, so these strings must change
    // together with the Iterations() calls above.
    reporter.printRatio("BM_FileListResortBySize/iterations:50", "BM_StableSortReference/iterations:50");
    reporter.printRatio("BM_FileListKeystroke/iterations:50", "BM_HashLookupPerRowReference/iterations:50");
    benchmark::Shutdown();
    return 0;
}
