// The list meta-info the contact and chat repositories read on the core's
// thread for the list models, against the same reads in a plain loop (the
// contacts) and a plain SQLite scan of a chats table (the chats), in the same
// run. The GUI thread's share is the delivery of the one list: its worst time
// is printed beside the 16 ms of one frame.

#include "ratioreporter.h"

#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "support/desktop/fakelistproviders.h"
#include "support/desktop/repositorytestcore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>

namespace {

// The fakes' id lists, the SQLite table and the printed summary share this count, so both sides of
// each ratio handle the same number of rows.
constexpr int kRepositoryBenchItems = 10000;
// The worst delivery over all iterations, in milliseconds. The benchmarks raise these and main
// prints them after the run; a benchmark that was filtered out leaves its value at 0.
double contactDeliveryWorstMs = 0;
double chatDeliveryWorstMs = 0;

// Answers with ids 1 to 10,000 and a name built from the id, so a read costs a call and a string
// but no storage access.
void serveContacts(FakeContactsManager& contacts)
{
    contacts.onGetContactsList = [] {
        QList<qint64> ids;
        for (qint64 id = 1; id <= kRepositoryBenchItems; ++id)
            ids << id;
        return ids;
    };
    contacts.onGetContactDisplayName = [](qlonglong id) {
        CoreApi::StringResult name;
        name.value = QStringLiteral("Contact number %1").arg(id);
        return name;
    };
}

// The last message's date takes two steps, as the getters do: the chat gives a message id, and
// that id gives the date. Chat 3 has message 30, dated 30 seconds after the base time.
void serveChats(FakeChatsManager& chats)
{
    chats.onGetChatsList = [] {
        QList<qint64> ids;
        for (qint64 id = 1; id <= kRepositoryBenchItems; ++id)
            ids << id;
        return ids;
    };
    chats.onGetChatCreationDate = [](qlonglong id) {
        CoreApi::DateTimeResult result;
        result.value = QDateTime::fromMSecsSinceEpoch(1600000000000 + id * 1000, Qt::UTC);
        return result;
    };
    chats.onGetChatLastMessageId = [](qlonglong id) {
        CoreApi::Int64Result result;
        result.value = id * 10;
        return result;
    };
    chats.onGetMessageDateTime = [](qlonglong id) {
        CoreApi::DateTimeResult result;
        result.value = QDateTime::fromMSecsSinceEpoch(1700000000000 + id * 1000, Qt::UTC);
        return result;
    };
}

// The core's read has run; the delivery waiting here is timed alone.
template <typename Provider>
double timedDelivery(RepositoryTestCore& test, const Provider& provider, benchmark::State& state)
{
    // The empty call queues behind the repository's read on the core's thread. Once it returns,
    // the read is done and its result is waiting for this thread.
    test.core->onCoreThread([] {});
    QElapsedTimer timer;
    timer.start();
    // Delivers what is already posted to this thread and does not wait for more, so the timer
    // holds the hand-over of the list and no idle time.
    QCoreApplication::sendPostedEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    // Without this check a list that never came would show up as a very quick delivery.
    if (!provider.isLoaded())
        state.SkipWithError("the list was not delivered");
    return ms;
}

// An iteration spans the load request, the read on the core's thread and the delivery back here.
// The provider is new each time, so isLoaded() speaks for this iteration alone.
void BM_ContactRepositoryMetaInfo(benchmark::State& state)
{
    RepositoryTestCore test;
    serveContacts(*test.core->contacts());
    test.start();
    ContactRepository repository(test.service);
    for (auto _ : state) {
        FakeListMetaInfoProvider<ContactMetaInfoDTO> provider;
        repository.load(&provider);
        contactDeliveryWorstMs = std::max(contactDeliveryWorstMs, timedDelivery(test, provider, state));
        state.PauseTiming();
        // The fake's call record is emptied outside the timing, so that one iteration's 10,000
        // name calls do not weigh on the next.
        test.core->contacts()->clearCalls();
        state.ResumeTiming();
    }
}

// The baseline for the contacts: the same fake getters called directly on this thread, with
// neither a repository nor a hop between threads. The difference is what the repository adds.
void BM_ContactGettersInALoop(benchmark::State& state)
{
    RepositoryTestCore test;
    FakeContactsManager& contacts = *test.core->contacts();
    serveContacts(contacts);
    for (auto _ : state) {
        QList<ContactMetaInfoDTO> list;
        for (const qint64 id : contacts.getContactsList())
            list.append(ContactMetaInfoDTO{id, contacts.getContactDisplayName(id)});
        benchmark::DoNotOptimize(list);
        state.PauseTiming();
        contacts.clearCalls();
        state.ResumeTiming();
    }
}

// Follows the contacts' benchmark, but each chat takes several getter calls instead of one: its
// creation date, its last message id and that message's date.
void BM_ChatRepositoryMetaInfo(benchmark::State& state)
{
    RepositoryTestCore test;
    serveChats(*test.core->chats());
    test.start();
    ChatRepository repository(test.service);
    for (auto _ : state) {
        FakeListMetaInfoProvider<ChatMetaInfoDTO> provider;
        repository.load(&provider);
        chatDeliveryWorstMs = std::max(chatDeliveryWorstMs, timedDelivery(test, provider, state));
        state.PauseTiming();
        test.core->chats()->clearCalls();
        state.ResumeTiming();
    }
}

// The baseline for the chats: the dates sit ready in one in-memory table, so a single scan
// replaces the getter calls. Creating and filling the table stays outside the timed loop.
void BM_SqliteChatsScan(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE chats(id INTEGER PRIMARY KEY, created INTEGER, last_message INTEGER)", nullptr,
                 nullptr, nullptr);
    // One transaction around all the inserts; otherwise SQLite would open and commit one for every
    // row.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO chats VALUES(?, ?, ?)", -1, &insert, nullptr);
    for (int id = 1; id <= kRepositoryBenchItems; ++id) {
        sqlite3_bind_int64(insert, 1, id);
        // id * 1000 is computed as an int before it is widened. At 10,000 rows it reaches
        // 10,000,000, which fits; a count above about 2.1 million would overflow.
        sqlite3_bind_int64(insert, 2, 1600000000000 + id * 1000);
        sqlite3_bind_int64(insert, 3, 1700000000000 + id * 1000);
        sqlite3_step(insert);
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        sqlite3_stmt* scan = nullptr;
        // The statement is prepared and finalized inside the loop, so each iteration pays for
        // compiling the query as well as for the scan.
        sqlite3_prepare_v2(db, "SELECT id, created, last_message FROM chats", -1, &scan, nullptr);
        QList<ChatMetaInfoDTO> list;
        while (sqlite3_step(scan) == SQLITE_ROW) {
            ChatMetaInfoDTO info;
            info.chatId = sqlite3_column_int64(scan, 0);
            info.creationDate.value = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(scan, 1), Qt::UTC);
            info.lastMessageDate.value = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(scan, 2), Qt::UTC);
            list.append(info);
        }
        // Also needed for the close at the end: sqlite3_close refuses a connection that still has
        // unfinalized statements.
        sqlite3_finalize(scan);
        benchmark::DoNotOptimize(list);
    }
    sqlite3_close(db);
}

}  // namespace

// The fixed iteration count becomes part of the reported name, as "/iterations:20". The names
// given to printRatio in main have to change along with it.
BENCHMARK(BM_ContactRepositoryMetaInfo)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ContactGettersInALoop)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ChatRepositoryMetaInfo)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SqliteChatsScan)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\napp.*.info=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ContactRepositoryMetaInfo/iterations:20", "BM_ContactGettersInALoop/iterations:20");
    reporter.printRatio("BM_ChatRepositoryMetaInfo/iterations:20", "BM_SqliteChatsScan/iterations:20");
    std::printf("GUI-thread delivery of %d contacts, worst: %.2f ms (goal: under 16 ms)\n", kRepositoryBenchItems,
                contactDeliveryWorstMs);
    std::printf("GUI-thread delivery of %d chats, worst: %.2f ms (goal: under 16 ms)\n", kRepositoryBenchItems,
                chatDeliveryWorstMs);
    benchmark::Shutdown();
    return 0;
}
