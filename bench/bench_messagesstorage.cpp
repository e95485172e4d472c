// The message storage in the crypto container beside the same schema and
// statements on plain SQLite, in one run: received packs of 100 messages,
// the first page of a chat, prefix and word searches, read marking.
//
// Sizes come from the environment so that a quick run is possible:
// BENCH_MESSAGES (all messages, default 1000000), BENCH_CHAT_MESSAGES (the
// paged chat, default 100000); BENCH_DIR is the scratch directory (/tmp).
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/storages/localmessagesstorage.h"

#include "benchenvironment.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>
#include <random>

namespace {

// Messages stored per receive iteration, and also the step by which the read pointer advances.
constexpr int kPack = 100;
constexpr int kPage = 50;
// The paged chat; the others hold the rest.
constexpr qint64 kPagedChat = 2;
// Takes each message after the paged chat is full. Searches and read marking run on this chat.
constexpr qint64 kLargeChat = 1;

const int g_messages = benchSizeFromEnvironment("BENCH_MESSAGES", 1000000);
// Capped at half of all messages so that the large chat is never the smaller one. The defaults
// give 100000 and 900000; BENCH_MESSAGES=1000 gives 500 and 500.
const int g_chatMessages = std::min(g_messages / 2, benchSizeFromEnvironment("BENCH_CHAT_MESSAGES", 100000));

// Texts of eight words from a vocabulary of generated words.
class TextSource
{
public:
    // The fixed seed yields the same 4000 words, each of three to nine letters, in every run.
    // Taking remainders instead of using a library distribution keeps them equal across standard
    // libraries too.
    TextSource()
    {
        std::mt19937 random(7);
        for (int i = 0; i < 4000; ++i) {
            QString word;
            const int length = 3 + static_cast<int>(random() % 7);
            for (int c = 0; c < length; ++c)
                word += QChar(static_cast<char16_t>('a' + random() % 26));
            words_ << word;
        }
    }

    // Seeded with the message number, so the text depends on n alone and both databases get equal
    // texts without storing them anywhere.
    QString text(int n) const
    {
        QStringList parts;
        std::mt19937 random(static_cast<unsigned>(n));
        for (int i = 0; i < 8; ++i)
            parts << words_.at(static_cast<int>(random() % words_.size()));
        return parts.join(QLatin1Char(' '));
    }

    const QStringList& words() const { return words_; }

private:
    QStringList words_;
};

const TextSource& texts()
{
    static const TextSource source;
    return source;
}

// Builds message n for either side from its number alone. The paged chat is filled first: with the
// defaults n = 99999 still goes there and n = 100000 opens the large chat.
NewMessageInfo received(int n)
{
    NewMessageInfo info;
    info.chatId = n < g_chatMessages ? kPagedChat : kLargeChat;
    info.contactId = 1;
    info.text = texts().text(n);
    info.textEntities = "{}";
    // One second apart, so ordering by date is the same as ordering by n.
    info.dateTime = QDateTime::fromMSecsSinceEpoch(1600000000000LL + n * 1000LL);
    info.senderMessageId = n + 1;
    // Fifty senders take turns: n = 123 comes from sender23. Together with the sender message id
    // this identifies a message, which the status lookups rely on.
    info.senderHash = QByteArray("sender") + QByteArray::number(n % 50);
    // Never zero, since read marking passes over zero ids. The ids rise with n, so the large chat
    // begins at g_chatMessages + 1.
    info.serverMessageId = n + 1;
    return info;
}

// Small parent tables that both sides create, with their rows, before the first message refers to
// them.
const char kChats[] = "CREATE TABLE IF NOT EXISTS Chats(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, chatName TEXT)";
const char kContacts[] = "CREATE TABLE IF NOT EXISTS Contacts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT)";

// The storage in a container.
struct ContainerSide
{
    // The order matters: the container must exist before its database is used, and the parent
    // tables are filled before the storage initializes. The plain side later copies the schema
    // that results.
    ContainerSide()
    {
        const QString path = dir.path() + QStringLiteral("/container.bin");
        container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
        container->createContainer(path, QStringLiteral("bench"), 64ULL * 1024 * 1024);
        QSqlQuery query(container->database());
        query.exec(QString::fromLatin1(kChats));
        query.exec(QString::fromLatin1(kContacts));
        query.exec(QStringLiteral("INSERT INTO Chats(id) VALUES(1), (2)"));
        query.exec(QStringLiteral("INSERT INTO Contacts(id) VALUES(1)"));
        storage = std::make_unique<LocalMessagesStorage>(nullptr, container->database(), container, nullptr);
        ready = storage->initialize();
    }

    // Declared first and so destroyed last, after the storage and the container have let go of the
    // file in it.
    QTemporaryDir dir{benchScratchDirectory() + QStringLiteral("/messagesbench-XXXXXX")};
    std::shared_ptr<CoreApi::CryptoContainer> container;
    std::unique_ptr<LocalMessagesStorage> storage;
    bool ready = false;
    // Number of the next message to store. Kept here, not in the benchmark, so that a repeated
    // call continues instead of storing the same messages again.
    int stored = 0;
    qint64 readPointer = 0;
};

// The same schema, copied from the container, and the same statements on a
// plain SQLite file.
struct PlainSide
{
    explicit PlainSide(const QSqlDatabase& schemaSource)
    {
        const std::string path = (dir.path() + QStringLiteral("/plain.db")).toStdString();
        ready = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
        run("PRAGMA foreign_keys=ON");
        run("PRAGMA temp_store=MEMORY");
        run(kChats);
        run(kContacts);
        // Made by hand because the schema query below does not select it, while the page query
        // joins it. SQLite ignores case in table names, so Thumbnails finds it.
        run("CREATE TABLE IF NOT EXISTS thumbnails (Id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, thumbnail BLOB, "
            "refCount INTEGER)");
        run("INSERT INTO Chats(id) VALUES(1), (2)");
        run("INSERT INTO Contacts(id) VALUES(1)");
        QSqlQuery schema(schemaSource);
        // Tables come first, because indexes and triggers need theirs to exist. Automatic indexes
        // have no SQL text and are left out. MessagesText is chosen by its own name: it is a
        // full-text table, and creating it also creates its internal tables.
        schema.exec(QStringLiteral(
            "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND (tbl_name IN ('Messages', 'MessageStatuses', "
            "'MessagePreviews', 'MessageResizes') OR name = 'MessagesText') ORDER BY type = 'table' DESC, rowid"));
        // The statement stands before the && so that it runs even after an earlier one failed; a
        // single failure still leaves ready false.
        while (schema.next())
            ready = run(schema.value(0).toString().toUtf8().constData()) && ready;
        // Sets the last used message id to 2^32, so the first stored message gets 4294967297.
        run("INSERT INTO sqlite_sequence(seq, name) VALUES(4294967296, 'Messages')");
    }

    // Statements go before the connection, since sqlite3_close refuses while any are open.
    // Finalizing an unused slot, which is null, does nothing.
    ~PlainSide()
    {
        for (sqlite3_stmt* statement : statements)
            sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    bool run(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Compiles the statement at the first use of its slot and afterwards just resets it. The text
    // is ignored from then on, so a slot must always be used with the same SQL. A reset keeps old
    // bindings, so callers bind every parameter again.
    sqlite3_stmt* prepare(int slot, const char* sql)
    {
        if (!statements[slot])
            sqlite3_prepare_v2(db, sql, -1, &statements[slot], nullptr);
        sqlite3_reset(statements[slot]);
        return statements[slot];
    }

    // Step a prepared statement to its end; the number of rows.
    static int drain(sqlite3_stmt* statement)
    {
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++rows;
        return rows;
    }

    // Wraps the statements of one message in a savepoint nested in the transaction of the pack. It
    // is released whether or not the rows went in.
    bool insert(const NewMessageInfo& info)
    {
        drain(prepare(9, "SAVEPOINT write"));
        const bool ok = insertRows(info);
        drain(prepare(10, "RELEASE SAVEPOINT write"));
        return ok;
    }

    bool insertRows(const NewMessageInfo& info)
    {
        sqlite3_stmt* sequence = prepare(0, "SELECT seq FROM sqlite_sequence WHERE name = 'Messages'");
        if (sqlite3_step(sequence) != SQLITE_ROW)
            return false;
        // The id is chosen before the insert, as the text row needs the same one. Storing a larger
        // id moves the sequence on, so the next message reads the new value.
        const qint64 id = sqlite3_column_int64(sequence, 0) + 1;
        sqlite3_stmt* row = prepare(
            1, "INSERT OR REPLACE INTO Messages(id, chatId, contactId, type, dateTime, senderMessageId, senderHash, "
               "serverMessageId, textEntities) VALUES(?, ?, ?, 0, ?, ?, ?, ?, ?)");
        const QByteArray entities = info.textEntities;
        sqlite3_bind_int64(row, 1, id);
        sqlite3_bind_int64(row, 2, info.chatId);
        sqlite3_bind_int64(row, 3, info.contactId);
        sqlite3_bind_int64(row, 4, info.dateTime.toMSecsSinceEpoch());
        sqlite3_bind_int64(row, 5, info.senderMessageId);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the bytes need not outlive the call.
        sqlite3_bind_blob(row, 6, info.senderHash.constData(), info.senderHash.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(row, 7, info.serverMessageId);
        sqlite3_bind_blob(row, 8, entities.constData(), entities.size(), SQLITE_TRANSIENT);
        if (sqlite3_step(row) != SQLITE_DONE)
            return false;
        // Reads the row back by sender and sender message id, and fails if another row answers to
        // that pair.
        sqlite3_stmt* verify = prepare(2, "SELECT id FROM Messages WHERE senderHash = ? AND senderMessageId = ?");
        sqlite3_bind_blob(verify, 1, info.senderHash.constData(), info.senderHash.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(verify, 2, info.senderMessageId);
        if (sqlite3_step(verify) != SQLITE_ROW || sqlite3_column_int64(verify, 0) != id)
            return false;
        // The text is stored under the rowid of its message, which is what the page and search
        // queries join on.
        sqlite3_stmt* text = prepare(3, "INSERT OR REPLACE INTO MessagesText (rowid, text) VALUES (?, ?)");
        const QByteArray utf8 = info.text.toUtf8();
        sqlite3_bind_int64(text, 1, id);
        sqlite3_bind_text(text, 2, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        return sqlite3_step(text) == SQLITE_DONE;
    }

    // The page select with its joins, and the status select of every row.
    int firstPage()
    {
        // The inner select takes the newest 50 messages and the outer one puts them in ascending
        // order. The MIME type conditions reject nothing here: stored messages have type 0 and no
        // MIME type, but the conditions are still evaluated.
        sqlite3_stmt* page = prepare(
            4, "SELECT * FROM (SELECT messages.id, chatId, contactId, MessagesText.text, type, dateTime, senderHash, "
               "senderMessageId, thumbnails.thumbnail, MessagePreviews.url FROM Messages INNER JOIN MessagesText ON "
               "MessagesText.rowid = Messages.id LEFT OUTER JOIN Thumbnails ON messages.thumbnailId = thumbnails.id "
               "LEFT OUTER JOIN MessagePreviews ON messages.id = MessagePreviews.messageId WHERE chatId = ? AND "
               "(type != 3 OR fileMimeType != 'x') AND (fileMimeType IS NULL OR fileMimeType != 'y') ORDER BY "
               "dateTime DESC LIMIT ? OFFSET 0) ORDER BY dateTime");
        sqlite3_bind_int64(page, 1, kPagedChat);
        sqlite3_bind_int(page, 2, kPage);
        int rows = 0;
        while (sqlite3_step(page) == SQLITE_ROW) {
            // Runs once per page row while the page statement stays open, which works because the
            // two have separate slots.
            sqlite3_stmt* statuses = prepare(5, "SELECT status, lastStatusChange FROM MessageStatuses WHERE "
                                                "senderHash = ? AND senderMessageId = ? ORDER BY lastStatusChange");
            // Result columns count from 0 and parameters from 1: columns 6 and 7 are the sender
            // hash and the sender message id.
            sqlite3_bind_blob(statuses, 1, sqlite3_column_blob(page, 6), sqlite3_column_bytes(page, 6),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int64(statuses, 2, sqlite3_column_int64(page, 7));
            drain(statuses);
            ++rows;
        }
        return rows;
    }

    int search(const QString& expression)
    {
        // In SQLite, CROSS JOIN fixes the order of the loops: the full-text match runs first, and
        // each hit is then looked up in Messages by its id.
        sqlite3_stmt* search = prepare(
            6, "SELECT MessagesText.rowid FROM MessagesText CROSS JOIN Messages ON Messages.id = MessagesText.rowid "
               "WHERE Messages.chatId = ? AND Messages.id > 0 AND (Messages.fileMimeType IS NULL OR "
               "Messages.fileMimeType = 'com.zorvek.textmessage') AND Messages.type <> 3 AND MessagesText.text MATCH "
               "? ORDER BY Messages.dateTime LIMIT 100");
        const QByteArray utf8 = expression.toUtf8();
        sqlite3_bind_int64(search, 1, kLargeChat);
        sqlite3_bind_text(search, 2, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        return drain(search);
    }

    // Finds the unread messages up to the pointer, then writes a status row for each in the same
    // transaction. When none are found the insert is skipped, so a chat already read costs just
    // the select.
    int markRead(qint64 pointer)
    {
        // Shared by both statements so that they pick the same rows; the numbered parameters let
        // both bind alike. The insert writes status 3, which this filter excludes, so a second
        // call with the same pointer finds nothing.
        static const char kFilter[] =
            "FROM Messages WHERE chatId = ?1 AND (type = 0 OR type = 3) AND serverMessageId != 0 AND serverMessageId "
            "<= ?2 AND NOT EXISTS (SELECT 1 FROM MessageStatuses WHERE MessageStatuses.senderHash = Messages.senderHash "
            "AND MessageStatuses.senderMessageId = Messages.senderMessageId AND (MessageStatuses.status == 3 OR "
            "MessageStatuses.status == 5))";
        static const QByteArray select = QByteArray("SELECT id ") + kFilter;
        static const QByteArray mark =
            QByteArray("INSERT OR REPLACE INTO MessageStatuses SELECT senderHash, senderMessageId, 3, 1 ") + kFilter;
        run("BEGIN");
        sqlite3_stmt* ids = prepare(7, select.constData());
        sqlite3_bind_int64(ids, 1, kLargeChat);
        sqlite3_bind_int64(ids, 2, pointer);
        const int marked = drain(ids);
        if (marked > 0) {
            sqlite3_stmt* insert = prepare(8, mark.constData());
            sqlite3_bind_int64(insert, 1, kLargeChat);
            sqlite3_bind_int64(insert, 2, pointer);
            drain(insert);
        }
        run("COMMIT");
        return marked;
    }

    QTemporaryDir dir{benchScratchDirectory() + QStringLiteral("/messagesbench-XXXXXX")};
    sqlite3* db = nullptr;
    // One place per slot number, 0 to 10. A further statement needs a larger array.
    sqlite3_stmt* statements[11] = {};
    bool ready = false;
    int stored = 0;
    qint64 readPointer = 0;
};

ContainerSide& containerSide()
{
    static ContainerSide side;
    return side;
}

// Asking for the container side first ensures that its storage has been initialized, and so has a
// schema to copy, before this side is built.
PlainSide& plainSide()
{
    static PlainSide side(containerSide().container->database());
    return side;
}

// Whole packs only: the default gives 10000, and 250 messages would give 2 packs, or 200 messages.
// At least one pack is stored, however small the setting.
const int kPacks = std::max(1, g_messages / kPack);

// Besides being measured, this fills the database that the page, search and read benchmarks use,
// so they depend on it having run.
void BM_ReceivePacks_Container(benchmark::State& state)
{
    ContainerSide& side = containerSide();
    if (!side.ready) {
        state.SkipWithError("container storage did not open");
        return;
    }
    for (auto _ : state) {
        // One transaction per pack, matched by BEGIN and COMMIT on the plain side.
        side.storage->beginBatchTransaction();
        for (int i = 0; i < kPack; ++i) {
            qint64 id = 0;
            if (!side.storage->addNewMessage(received(side.stored++), id, false))
                state.SkipWithError("insert failed");
        }
        side.storage->endBatchTransaction();
    }
}

void BM_ReceivePacks_Plain(benchmark::State& state)
{
    PlainSide& side = plainSide();
    if (!side.ready) {
        state.SkipWithError("plain database did not open");
        return;
    }
    for (auto _ : state) {
        side.run("BEGIN");
        for (int i = 0; i < kPack; ++i) {
            if (!side.insert(received(side.stored++)))
                state.SkipWithError("insert failed");
        }
        side.run("COMMIT");
    }
}

// A page of other than 50 messages is an error, so the paged chat must hold at least 50, which
// takes BENCH_MESSAGES of 100 or more.
void BM_FirstPage_Container(benchmark::State& state)
{
    for (auto _ : state) {
        QList<MessagePtr> page;
        containerSide().storage->getChatMessagesPage(kPagedChat, 0, kPage, page);
        if (page.size() != kPage)
            state.SkipWithError("short page");
    }
}

void BM_FirstPage_Plain(benchmark::State& state)
{
    for (auto _ : state) {
        if (plainSide().firstPage() != kPage)
            state.SkipWithError("short page");
    }
}

// Two letters, three letters and two words of the vocabulary.
QString searchText(int kind)
{
    // Taken from the generated vocabulary at a fixed place, so the search can find stored texts
    // and is the same for both sides.
    const QString word = texts().words().at(11);
    if (kind == 0)
        return word.left(2);
    if (kind == 1)
        return word.left(3);
    // One whole word and the first four letters of another; a three-letter word is used in full.
    return texts().words().at(12) + QLatin1Char(' ') + word.left(4);
}

void BM_Search_Container(benchmark::State& state)
{
    const QString text = searchText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QList<qint64> ids;
        containerSide().storage->searchChatMessages(kLargeChat, text, 0, 100, &ids);
        benchmark::DoNotOptimize(ids);
    }
}

void BM_Search_Plain(benchmark::State& state)
{
    // Comes from the storage's own function, so the plain side matches what that function
    // produces. It is built before the loop and not timed.
    const QString expression = LocalMessagesStorage::searchExpression(searchText(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(plainSide().search(expression));
}

// Each iteration moves the pointer on by 100 server ids, starting above those of the paged chat.
// With the defaults the first one reaches 100100 and covers ids 100001 to 100100. With
// BENCH_MESSAGES=1000 the large chat has 500 messages, so nothing is left to mark from the sixth
// iteration on.
void BM_MarkRead_Container(benchmark::State& state)
{
    ContainerSide& side = containerSide();
    for (auto _ : state) {
        side.readPointer += kPack;
        QList<qint64> ids;
        side.storage->updateReadStatusWithReadPtr(kLargeChat, "reader", g_chatMessages + side.readPointer, &ids, 0);
    }
}

// The pointer again where it stands, as every open of a read chat asks:
// nothing is left to mark, yet the chat is looked through.
void BM_MarkReadAlreadyRead_Container(benchmark::State& state)
{
    ContainerSide& side = containerSide();
    QList<qint64> first;
    // An untimed call first marks whatever is still unread up to the pointer, so the loop measures
    // only calls that find nothing.
    side.storage->updateReadStatusWithReadPtr(kLargeChat, "reader", g_chatMessages + side.readPointer, &first, 0);
    for (auto _ : state) {
        QList<qint64> ids;
        side.storage->updateReadStatusWithReadPtr(kLargeChat, "reader", g_chatMessages + side.readPointer, &ids, 0);
        benchmark::DoNotOptimize(ids);
    }
}

// Keeps its own read pointer, so it marks the same ranges as the container side, whichever of them
// runs first.
void BM_MarkRead_Plain(benchmark::State& state)
{
    PlainSide& side = plainSide();
    for (auto _ : state) {
        side.readPointer += kPack;
        benchmark::DoNotOptimize(side.markRead(g_chatMessages + side.readPointer));
    }
}

// Registered first so that the data is there for the others. The count is fixed because each
// iteration adds messages, and the total must come to the chosen size.
BENCHMARK(BM_ReceivePacks_Container)->Iterations(kPacks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceivePacks_Plain)->Iterations(kPacks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPage_Container)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPage_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_Container)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_Plain)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
// Fixed as well, since each iteration uses up unread messages; 100 iterations advance over 10000
// ids.
BENCHMARK(BM_MarkRead_Container)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkRead_Plain)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkReadAlreadyRead_Container)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Turns off debug messages, whose output would otherwise add to the measured times.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("messages: %d, paged chat: %d\n", g_messages, g_chatMessages);
    // The library appends a fixed iteration count to the benchmark's name, so the lookup must
    // contain it, as in /iterations:10000 with the defaults.
    const std::string packs = "/iterations:" + std::to_string(kPacks);
    reporter.printRatio(("BM_ReceivePacks_Container" + packs).c_str(), ("BM_ReceivePacks_Plain" + packs).c_str());
    reporter.printRatio("BM_FirstPage_Container", "BM_FirstPage_Plain");
    reporter.printRatio("BM_MarkRead_Container/iterations:100", "BM_MarkRead_Plain/iterations:100");
    // The three search kinds registered with DenseRange(0, 2) are reported under these suffixes,
    // and each gets its own ratio.
    for (const char* range : {"0", "1", "2"}) {
        const std::string container = std::string("BM_Search_Container/") + range;
        const std::string plain = std::string("BM_Search_Plain/") + range;
        reporter.printRatio(container.c_str(), plain.c_str());
    }
    return 0;
}
