// The chat list model with 10,000 chats: the full load (one stable sort) and
// 1,000 moves of chats to their new places, against std::stable_sort and
// std::lower_bound with a plain list move on the same records, in the same
// run. Also prints the resident memory the loaded model adds.

#include "ratioreporter.h"

#include "models/chatlistmodel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <random>
#include <unistd.h>

namespace {

constexpr int kChatListBenchChats = 10000;
constexpr int kChatListBenchMoves = 1000;
// Base of three separate ranges, in seconds after it: creation dates below 100,000, last messages
// from 100,000 to 1,099,999, and moves from 2,000,000 on. A moved chat thus gets a later date than
// any loaded record has.
const QDateTime kChatListBenchT0 = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC);

// Makes two members of the model callable from the benchmarks, which drive it directly without a
// client.
class BenchChatListModel : public ChatListModel
{
public:
    using ChatListModel::moveChat;
    using ChatListModel::onFullChatListLoaded;
};

QList<ChatMetaInformation> chatListBenchRecords()
{
    // The fixed seed yields the same records on every call, so the model and its reference work on
    // identical input.
    std::mt19937 random(7);
    QList<ChatMetaInformation> records;
    for (qint64 id = 1; id <= kChatListBenchChats; ++id) {
        ChatMetaInformation r;
        r.chatId = id;
        r.creationDate = kChatListBenchT0.addSecs(random() % 100000);
        // About one chat in ten keeps an invalid last-message date, so the sort also meets chats
        // that have only a creation date.
        if (random() % 10 != 0)
            r.lastMessageDateTime = kChatListBenchT0.addSecs(100000 + random() % 1000000);
        records.append(r);
    }
    return records;
}

// Which chat gets a new message, and when.
std::vector<std::pair<qint64, QDateTime>> chatListBenchMoves()
{
    std::mt19937 random(11);
    std::vector<std::pair<qint64, QDateTime>> moves;
    // Ids fall in 1 to 10,000 and so always name an existing chat; a chat may be drawn more than
    // once. The time grows by one second per move, so each is later than all before it.
    for (int k = 0; k < kChatListBenchMoves; ++k)
        moves.emplace_back(1 + random() % kChatListBenchChats, kChatListBenchT0.addSecs(2000000 + k));
    return moves;
}

void BM_ChatListFullLoad(benchmark::State& state)
{
    const QList<ChatMetaInformation> records = chatListBenchRecords();
    for (auto _ : state) {
        // Constructed and destroyed inside the loop, so both are part of the measured load.
        BenchChatListModel model;
        model.onFullChatListLoaded(records);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

void BM_StableSortReference(benchmark::State& state)
{
    const QList<ChatMetaInformation> records = chatListBenchRecords();
    for (auto _ : state) {
        // The sort works on a copy, so each iteration starts from the same unsorted records. QList
        // shares its data until begin() detaches it, which puts the real copying inside the timed
        // part.
        QList<ChatMetaInformation> copy = records;
        std::stable_sort(copy.begin(), copy.end(), chatComesBefore);
        benchmark::DoNotOptimize(copy.size());
    }
}

void BM_ChatListMoves(benchmark::State& state)
{
    const QList<ChatMetaInformation> records = chatListBenchRecords();
    const auto moves = chatListBenchMoves();
    for (auto _ : state) {
        // Loading is left out of the time. Each iteration needs a new model, because the moves
        // change the order and would otherwise add up.
        state.PauseTiming();
        auto model = std::make_unique<BenchChatListModel>();
        model->onFullChatListLoaded(records);
        state.ResumeTiming();
        for (const auto& [chatId, when] : moves)
            model->moveChat(chatId, {chatId, QDateTime(), when});
        state.PauseTiming();
        // The model is destroyed while the timer is paused, so that only the 1,000 moves count.
        model.reset();
        state.ResumeTiming();
    }
}

void BM_LowerBoundReference(benchmark::State& state)
{
    QList<ChatMetaInformation> sorted = chatListBenchRecords();
    std::stable_sort(sorted.begin(), sorted.end(), chatComesBefore);
    const auto moves = chatListBenchMoves();
    for (auto _ : state) {
        state.PauseTiming();
        QList<ChatMetaInformation> list = sorted;
        state.ResumeTiming();
        for (const auto& [chatId, when] : moves) {
            // A linear search by id, whose result is used unchecked because every drawn id is in
            // the list. The id is copied into the capture by name, as C++17 does not let a lambda
            // capture a structured binding directly.
            const auto found = std::find_if(list.begin(), list.end(),
                                            [id = chatId](const ChatMetaInformation& r) { return r.chatId == id; });
            ChatMetaInformation updated = *found;
            updated.lastMessageDateTime = when;
            const int i = int(found - list.begin());
            // The search runs while the old record is still at i, so the list is in order
            // throughout; the new value is written only afterwards.
            const int p = int(std::lower_bound(list.begin(), list.end(), updated, chatComesBefore) - list.begin());
            list[i] = updated;
            // Taking the record out shifts those behind it by one, hence p - 1 when it moves back:
            // from i = 2 with p = 5 it goes to 4. Moving forward, i = 7 with p = 0 goes to 0. For
            // p equal to i or i + 1 it stays.
            list.move(i, p < i ? p : std::max(i, p - 1));
        }
        benchmark::DoNotOptimize(list.size());
    }
}

// The second field of statm is the resident size in pages; with 4096-byte pages, 2,500 pages are
// 10,000 KiB. Returns 0 if the file cannot be opened or read as expected.
long chatListBenchRssKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

// The iteration count becomes part of the reported name, and main() looks the results up as
// "/iterations:20"; the two must be changed together.
BENCHMARK(BM_ChatListFullLoad)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StableSortReference)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ChatListMoves)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LowerBoundReference)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without a client the model reports its missing repositories at each
    // construction; that is not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("com.zorvek.models.*=false"));
    // Before the benchmarks, whose freed memory the allocator would reuse.
    const long before = chatListBenchRssKb();
    auto model = std::make_unique<BenchChatListModel>();
    model->onFullChatListLoaded(chatListBenchRecords());
    // Read while the model still holds its chats; it is released only afterwards, before the
    // benchmarks start.
    const long after = chatListBenchRssKb();
    model.reset();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each model benchmark is set against the reference that does the same job on the same
    // records.
    reporter.printRatio("BM_ChatListFullLoad/iterations:20", "BM_StableSortReference/iterations:20");
    reporter.printRatio("BM_ChatListMoves/iterations:20", "BM_LowerBoundReference/iterations:20");

    std::printf("Resident memory: %ld KiB in all, %ld KiB added by a model with %d chats\n", after, after - before,
                kChatListBenchChats);
    benchmark::Shutdown();
    return 0;
}
