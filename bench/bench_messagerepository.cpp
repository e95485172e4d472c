// The first page of a chat through the message repository: the page's ids,
// the reading of its 50 messages on the core's thread and the making of
// their entries on this one, against a direct SQLite query of the same rows
// in the same run. The fake core serves the messages from a SQLite table of
// 1,000,000 messages in 10 chats of 100,000; the time from the request to the
// delivery of the page is printed beside the 16 ms of one frame.

#include "benchenvironment.h"
#include "ratioreporter.h"

#include "repositories/messagerepository.h"
#include "serviceregistry.h"
#include "support/desktop/repositorytestcore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int kBenchMessages = 1000000;
constexpr int kBenchChats = 10;
constexpr int kBenchPage = 50;
constexpr qint64 kBenchChat = 3;
double firstPageMs = 0;
double worstPageMs = 0;

sqlite3* openBenchDatabase(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    return db;
}

void fillBenchDatabase(sqlite3* db)
{
    sqlite3_exec(db,
                 "CREATE TABLE messages(id INTEGER PRIMARY KEY, chat INTEGER, sender INTEGER, text TEXT, "
                 "created INTEGER, kind INTEGER, status INTEGER, mime INTEGER, reply INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO messages VALUES(?, ?, ?, ?, ?, ?, ?, 0, ?)", -1, &insert, nullptr);
    for (int id = 1; id <= kBenchMessages; ++id) {
        const QByteArray text = QByteArrayLiteral("Message number ") + QByteArray::number(id)
                                + QByteArrayLiteral(" of the benchmark, with a few words");
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_int64(insert, 2, id % kBenchChats);
        sqlite3_bind_int64(insert, 3, id % 97);
        sqlite3_bind_text(insert, 4, text.constData(), text.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 5, 1600000000000 + qint64(id) * 1000);
        sqlite3_bind_int(insert, 6, id % 2);
        sqlite3_bind_int(insert, 7, 2);
        // Every tenth message replies to the one ten before it.
        sqlite3_bind_int64(insert, 8, id % 10 == 0 && id > 10 ? id - 10 : 0);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "CREATE INDEX messages_chat ON messages(chat, id)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

const char* const kPageIdsQuery = "SELECT id FROM messages WHERE chat = ? ORDER BY id DESC LIMIT ?";
const char* const kPageRowsQuery =
    "SELECT id, chat, sender, text, created, kind, status, mime, reply FROM messages WHERE chat = ? "
    "ORDER BY id DESC LIMIT ?";
const char* const kMessageQuery =
    "SELECT id, chat, sender, text, created, kind, status, mime, reply FROM messages WHERE id = ?";

CoreApi::MessageInfo messageInfoFromRow(sqlite3_stmt* row)
{
    CoreApi::MessageInfo info;
    info.messageId = sqlite3_column_int64(row, 0);
    info.chatId = sqlite3_column_int64(row, 1);
    info.contactId = sqlite3_column_int64(row, 2);
    info.text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(row, 3)),
                                  sqlite3_column_bytes(row, 3));
    info.dateTime = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(row, 4), Qt::UTC);
    info.kind = sqlite3_column_int(row, 5);
    info.deliveryStatus = sqlite3_column_int(row, 6);
    info.mimeType = sqlite3_column_int(row, 7);
    info.replyMessageId = sqlite3_column_int64(row, 8);
    return info;
}

// The chats controller over the table: used on the core's thread only.
struct BenchMessageStore
{
    explicit BenchMessageStore(sqlite3* db)
        : db(db)
    {
        sqlite3_prepare_v2(db, kPageIdsQuery, -1, &pageIds, nullptr);
        sqlite3_prepare_v2(db, kMessageQuery, -1, &message, nullptr);
    }
    ~BenchMessageStore()
    {
        sqlite3_finalize(pageIds);
        sqlite3_finalize(message);
    }

    QList<qint64> lastIds(qint64 chatId, int count)
    {
        QList<qint64> ids;
        sqlite3_bind_int64(pageIds, 1, chatId);
        sqlite3_bind_int(pageIds, 2, count);
        while (sqlite3_step(pageIds) == SQLITE_ROW)
            ids.prepend(sqlite3_column_int64(pageIds, 0));
        sqlite3_reset(pageIds);
        return ids;
    }
    CoreApi::MessageInfoResult info(qint64 id)
    {
        CoreApi::MessageInfoResult result;
        sqlite3_bind_int64(message, 1, id);
        if (sqlite3_step(message) == SQLITE_ROW)
            result.value = messageInfoFromRow(message);
        else
            result.code = CoreApi::APIResult::InvalidId;
        sqlite3_reset(message);
        return result;
    }

    sqlite3* db;
    sqlite3_stmt* pageIds = nullptr;
    sqlite3_stmt* message = nullptr;
};

struct BenchMessages
{
    BenchMessages()
        : dir(benchScratchDirectory() + QStringLiteral("/messagerepositorybench-XXXXXX"))
        , path(dir.filePath(QStringLiteral("messages.db")))
    {
        sqlite3* db = openBenchDatabase(path);
        fillBenchDatabase(db);
        sqlite3_close(db);
    }
    QTemporaryDir dir;
    QString path;
};

BenchMessages& benchMessages()
{
    static BenchMessages messages;
    return messages;
}

void BM_MessageRepositoryFirstPage(benchmark::State& state)
{
    sqlite3* db = openBenchDatabase(benchMessages().path);
    const auto store = std::make_shared<BenchMessageStore>(db);
    RepositoryTestCore test;
    FakeChatsManager& chats = *test.core->chats();
    chats.onRequestChatMessagesFromMessageV5 = [store](qlonglong requestId, qlonglong chatId,
                                                       CoreApi::RelativeMessageType, qlonglong, int, int count,
                                                       ChatMessagesResultDelegateV4 d) {
        CoreApi::MessagesIdsResultV2 result;
        result.requestId = requestId;
        result.messagesIds = store->lastIds(chatId, count);
        result.anchorIndex = result.messagesIds.size() - 1;
        result.hasMoreBefore = true;
        d(result);
    };
    chats.onGetMessageInfo = [store](qlonglong id) { return store->info(id); };
    test.start();
    auto* repository = new MessageRepository(test.service, nullptr);
    ServiceRegistry::instance().add<IMessageRepository>(repository);
    QObject receiver;
    FetchOptions options;
    options.relativeMessage = CoreApi::RelativeMessageType::LastMessage;
    options.count = kBenchPage;
    bool first = true;
    for (auto _ : state) {
        bool delivered = false;
        QElapsedTimer timer;
        timer.start();
        repository->requestFetchChatMessages(
            kBenchChat, options,
            FetchMessagesDelegate(&receiver, [&](qint64, const FetchOptions&, const FetchResult& result, qint64) {
                delivered = result.ids.size() == kBenchPage;
            }));
        while (!delivered) {
            test.core->onCoreThread([] {});
            QCoreApplication::sendPostedEvents();
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        if (first)
            firstPageMs = ms;
        first = false;
        worstPageMs = std::max(worstPageMs, ms);
        state.PauseTiming();
        repository->clearCache();
        chats.clearCalls();
        state.ResumeTiming();
    }
    ServiceRegistry::instance().remove<IMessageRepository>();
    test.stop();
    test.drain();
    // The store's statements go with the fake core: the connection closes
    // once they are finalized.
    sqlite3_close_v2(db);
}

void BM_SqliteFirstPage(benchmark::State& state)
{
    sqlite3* db = openBenchDatabase(benchMessages().path);
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, kPageRowsQuery, -1, &rows, nullptr);
    for (auto _ : state) {
        QList<CoreApi::MessageInfo> page;
        sqlite3_bind_int64(rows, 1, kBenchChat);
        sqlite3_bind_int(rows, 2, kBenchPage);
        while (sqlite3_step(rows) == SQLITE_ROW)
            page.prepend(messageInfoFromRow(rows));
        sqlite3_reset(rows);
        if (page.size() != kBenchPage)
            state.SkipWithError("the page is short");
        benchmark::DoNotOptimize(page);
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_MessageRepositoryFirstPage)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_SqliteFirstPage)->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\napp.*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchMessages();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_MessageRepositoryFirstPage/iterations:50", "BM_SqliteFirstPage/iterations:50");
    std::printf("First page of %d messages (chat of %d in %d): %.2f ms, worst %.2f ms (goal: under 16 ms)\n",
                kBenchPage, kBenchMessages / kBenchChats, kBenchMessages, firstPageMs, worstPageMs);
    benchmark::Shutdown();
    return 0;
}
