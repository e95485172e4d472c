// The chats storage in the crypto container beside plain SQLite running the
// same statements on the same rows, in one run: loadAllChats of 10,000 chats
// of three members each, and the chat ids ordered by their last message, over
// 1,000,000 messages in the message storage's table with its indexes.
// Goal: the 10,000 chats load under 0.5 s.
//
// Sizes come from the environment so that a quick run is possible:
// BENCH_CHATS (default 10000), BENCH_MESSAGES (default 1000000); BENCH_DIR is
// the scratch directory (/tmp).
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/localmessagesstorage.h"

#include "benchenvironment.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>

namespace {

// chatsComplete compares every loaded chat with this count, while the ChatUsers statement writes
// one row for each of its three literal roles 0, 1 and 2. Change both together, or every load is
// reported as failed.
constexpr int kMembers = 3;
// The members of one chat are 1000 contacts apart, modulo this number, so 3000 keeps the three
// distinct: chat row 2500 gets contacts 2501, 501 and 1501. With 2000 the first and the third
// would be the same contact.
constexpr int kContacts = 3000;
// Chats get automatic ids from 2 on.
constexpr qint64 kFirstChatId = 2;

// Read once, before main, so the fill of both sides, the completeness checks and the printed
// summary work with the same sizes.
const int g_chats = benchSizeFromEnvironment("BENCH_CHATS", 10000);
const int g_messages = benchSizeFromEnvironment("BENCH_MESSAGES", 1000000);

// The rows, written by the same statements on both sides: contacts, chats
// with a 1 KiB avatar and two unread mentions, three members per chat, and
// messages spread over every chat with dates that interleave the chats.
QStringList fillStatements()
{
    // The plain side passes this blob through ChatsLocalStorage::decodeChatIdList, and
    // chatsComplete expects two ids from every chat, so it has to stay in the form that function
    // reads and agree with the unreadMentionsCount of 2 written beside it.
    const QString mentions = QStringLiteral("x'0000000200000000000000070000000000000008'");
    // Contacts and chats come first because the later rows name their ids. Message i goes to chat
    // 2 + (i * 7919) % chats: with 10,000 chats, message 1 lands in chat 7921 and message 2 in
    // chat 5840. As 7919 is prime, every chat gets one message before any gets a second, unless
    // the number of chats is a multiple of 7919. The space after the SQL modulo sign matters too:
    // "%7" without it would be a place marker for arg().
    return {
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "INSERT INTO Contacts(id, name) SELECT i, 'Contact ' || i FROM n")
            .arg(kContacts),
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 - 1) "
                       "INSERT INTO Chats(idOnServer, chatName, chatAvatar, type, properties, unreadMessagesCount, "
                       "unreadMentionsCount, unreadMentionMessageIds, senderDisplayName, parentUrl) SELECT 900000 + i, "
                       "'Chat ' || i, randomblob(1024), 1, 512, i % 7, 2, %2, 'Me', '' FROM n")
            .arg(g_chats)
            .arg(mentions),
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 - 1), m(k) AS "
                       "(VALUES(0), (1), (2)) INSERT INTO ChatUsers(chatId, contactId, role, description) SELECT "
                       "%2 + i, 1 + (i + k * 1000) % %3, k, '' FROM n, m")
            .arg(g_chats)
            .arg(kFirstChatId)
            .arg(kContacts),
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 - 1) "
                       "INSERT INTO Messages(chatId, contactId, type, dateTime, senderMessageId, senderHash, "
                       "serverMessageId) SELECT %2 + (i * 7919) % %3, 1 + i % %4, 0, 1600000000000 + i * 1000, i + 1, "
                       "'sender', i + 1 FROM n")
            .arg(g_messages)
            .arg(kFirstChatId)
            .arg(g_chats)
            .arg(kContacts),
    };
}

// The storages in a container.
struct ChatsContainerSide
{
    // Initializes the storages, then fills their tables in a single transaction, so that a million
    // messages do not pay for a commit of their own. Failures are gathered in ready, which the
    // benchmarks test before they measure.
    ChatsContainerSide()
    {
        const QString path = dir.path() + QStringLiteral("/container.bin");
        container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
        container->createContainer(path, QStringLiteral("bench"), 64ULL * 1024 * 1024);
        contacts = std::make_unique<LocalContactsStorage>(nullptr, container->database());
        chats = std::make_unique<ChatsLocalStorage>(nullptr, container->database());
        messages = std::make_unique<LocalMessagesStorage>(nullptr, container->database(), container, nullptr);
        // Has to come before the fill, which inserts into the storages' tables. The first failure
        // stops the chain and leaves ready false.
        ready = contacts->initialize() && chats->initialize() && messages->initialize();
        QSqlQuery query(container->database());
        ready = ready && query.exec(QStringLiteral("BEGIN"));
        for (const QString& statement : fillStatements()) {
            // A failed statement is printed and remembered, but the loop goes on, so one run shows
            // the errors of all the statements.
            if (!query.exec(statement)) {
                std::fprintf(stderr, "fill: %s\n", qPrintable(query.lastError().text()));
                ready = false;
            }
        }
        // COMMIT stands left of the && so that it runs even when a row statement failed; the other
        // way round, a failure would leave the transaction open.
        ready = query.exec(QStringLiteral("COMMIT")) && ready;
    }
    // The storages were built on the container's database, so they go before it is closed.
    ~ChatsContainerSide()
    {
        messages.reset();
        chats.reset();
        contacts.reset();
        container->closeDB();
    }

    // Declared first and therefore destroyed last: the directory is deleted only after the
    // container object in it is gone.
    QTemporaryDir dir{benchScratchDirectory() + QStringLiteral("/chatsbench-XXXXXX")};
    std::shared_ptr<CoreApi::CryptoContainer> container;
    std::unique_ptr<LocalContactsStorage> contacts;
    std::unique_ptr<ChatsLocalStorage> chats;
    std::unique_ptr<LocalMessagesStorage> messages;
    bool ready = false;
};

// The container's schema of the four tables and their indexes, copied, and
// the same rows in a plain SQLite file.
struct ChatsPlainSide
{
    // Reads the table definitions from schemaSource, so that database must already have its
    // tables. With none to copy, the statements that follow fail and ready ends false.
    explicit ChatsPlainSide(const QSqlDatabase& schemaSource)
    {
        const std::string path = (dir.path() + QStringLiteral("/plain.db")).toStdString();
        ready = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
        // SQLite keeps this setting per connection and ignores a change to it inside a
        // transaction, so it is set before BEGIN.
        run("PRAGMA foreign_keys=ON");
        // Keeps the temporary structures that sorting and grouping may need in memory rather than
        // in files.
        run("PRAGMA temp_store=MEMORY");
        QSqlQuery schema(schemaSource);
        // The comparison yields 1 for tables and 0 for the rest, so the descending order creates
        // each table before the indexes on it. Rows without sql are the indexes SQLite makes by
        // itself for constraints; they come back with their table and cannot be created by a
        // statement.
        schema.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND tbl_name IN ('Contacts', "
                                   "'Chats', 'ChatUsers', 'Messages') ORDER BY type = 'table' DESC, rowid"));
        while (schema.next())
            ready = run(schema.value(0).toString().toUtf8().constData()) && ready;
        // Records 1 as the last automatic chat id, so the first chat inserted gets id 2, the
        // kFirstChatId that the member and message statements count from. It must follow the
        // schema, because SQLite creates sqlite_sequence along with the first AUTOINCREMENT table,
        // and precede the fill.
        ready = run("INSERT INTO sqlite_sequence(seq, name) VALUES(1, 'Chats')") && ready;
        ready = run("BEGIN") && ready;
        for (const QString& statement : fillStatements())
            ready = run(statement.toUtf8().constData()) && ready;
        ready = run("COMMIT") && ready;
    }
    // sqlite3_close refuses to close a connection that still has prepared statements, so they are
    // finalized first. A statement whose benchmark did not run is still null, which
    // sqlite3_finalize accepts.
    ~ChatsPlainSide()
    {
        sqlite3_finalize(chats);
        sqlite3_finalize(creation);
        sqlite3_finalize(members);
        sqlite3_finalize(order);
        sqlite3_close(db);
    }

    // Runs the SQL text to its end and discards any result rows. The error text is allocated by
    // SQLite and must be given back with sqlite3_free, which does nothing for the null left by a
    // success.
    bool run(const char* sql)
    {
        char* message = nullptr;
        const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK;
        if (!ok)
            std::fprintf(stderr, "plain: %s\n", message);
        sqlite3_free(message);
        return ok;
    }

    // Copies the value, since SQLite's pointer holds only until the next step or reset of the
    // statement. A NULL column gives a null pointer and a length of 0, hence an empty string.
    static QString text(sqlite3_stmt* statement, int column)
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    }
    // Makes a deep copy for the same reason as text(): the blob's memory belongs to the statement
    // and goes at the next step.
    static QByteArray bytes(sqlite3_stmt* statement, int column)
    {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    }

    // The storage's statements, each prepared once; the same columns read into
    // the same records.
    int loadAllChats(QList<_Chat>& loaded)
    {
        // The first call prepares the three statements and later calls reuse them, so only the
        // first measured pass pays for the preparation.
        if (!chats) {
            sqlite3_prepare_v2(db, "SELECT * FROM Chats", -1, &chats, nullptr);
            sqlite3_prepare_v2(db, "SELECT MIN(dateTime) FROM Messages WHERE chatId=?", -1, &creation, nullptr);
            sqlite3_prepare_v2(db, "SELECT * FROM ChatUsers WHERE chatId = ?", -1, &members, nullptr);
            // SELECT * leaves the column order to the copied schema, so positions are looked up by
            // name rather than written as numbers.
            for (int i = 0; i < sqlite3_column_count(chats); ++i)
                column[QString::fromUtf8(sqlite3_column_name(chats, i))] = i;
        }
        // A name missing from the table would give 0, the first column, without an error, so the
        // names below must match the schema.
        const auto at = [this](const char* name) { return column.value(QString::fromLatin1(name)); };
        // Resolved once per call, ahead of the loop, so that no row pays for hash look-ups of its
        // columns.
        const int id = at("id"), idOnServer = at("idOnServer"), chatName = at("chatName"),
                  senderDisplayName = at("senderDisplayName"), draft = at("draft"),
                  draftTextEntities = at("draftTextEntities"), draftReplyId = at("draftReplyId"),
                  draftType = at("draftType"), type = at("type"), chatAvatar = at("chatAvatar"),
                  chatBigAvatar = at("chatBigAvatar"), unreadMessagesCount = at("unreadMessagesCount"),
                  unreadMentionsCount = at("unreadMentionsCount"), mentionIds = at("unreadMentionMessageIds"),
                  missedCallsCount = at("missedCallsCount"), parentUrl = at("parentUrl"), referrer = at("referrer"),
                  hidden = at("hidden"), temporary = at("temporary"),
                  lastReadServerMessageId = at("lastReadServerMessageId"), properties = at("properties"),
                  options = at("options");
        // Fetched once and reused for every chat, instead of asking for the system's zone 10,000
        // times.
        const QTimeZone localZone = QTimeZone::systemTimeZone();
        while (sqlite3_step(chats) == SQLITE_ROW) {
            _Chat chat;
            chat.id = sqlite3_column_int64(chats, id);
            chat.idOnServer = sqlite3_column_int64(chats, idOnServer);
            chat.chatName = text(chats, chatName);
            chat.senderDisplayName = text(chats, senderDisplayName);
            chat.draft.text = text(chats, draft);
            chat.draft.textEntities = bytes(chats, draftTextEntities);
            chat.draft.messageId = sqlite3_column_int64(chats, draftReplyId);
            chat.draft.type = sqlite3_column_int(chats, draftType);
            chat.type = sqlite3_column_int(chats, type);
            chat.chatAvatar = bytes(chats, chatAvatar);
            chat.chatBigAvatar = bytes(chats, chatBigAvatar);
            chat.unreadMessagesCount = sqlite3_column_int(chats, unreadMessagesCount);
            chat.unreadMentionsCount = sqlite3_column_int(chats, unreadMentionsCount);
            chat.unreadMentionMessageIds = ChatsLocalStorage::decodeChatIdList(bytes(chats, mentionIds));
            chat.missedCallsCount = sqlite3_column_int(chats, missedCallsCount);
            chat.parentUrl = text(chats, parentUrl);
            chat.referrer = text(chats, referrer);
            chat.hidden = sqlite3_column_int(chats, hidden) != 0;
            chat.temporary = sqlite3_column_int(chats, temporary) != 0;
            chat.lastReadServerMessageId = sqlite3_column_int64(chats, lastReadServerMessageId);
            chat.properties = CoreApi::ChatProperties::fromBits(quint32(sqlite3_column_int64(chats, properties)));
            chat.muted = (sqlite3_column_int64(chats, options) & 1) != 0;

            sqlite3_bind_int64(creation, 1, chat.id);
            // MIN without GROUP BY returns one row even when nothing matches, with NULL in it,
            // which reads as 0. A chat without messages therefore gets the epoch as its creation
            // date.
            const qint64 earliest = sqlite3_step(creation) == SQLITE_ROW ? sqlite3_column_int64(creation, 0) : 0;
            // SQLite rejects a new binding on a statement that is still in the middle of its rows,
            // so it is reset before the next chat binds its id.
            sqlite3_reset(creation);
            chat.creationDate = QDateTime::fromMSecsSinceEpoch(earliest, localZone);

            sqlite3_bind_int64(members, 1, chat.id);
            // Members are read by position, unlike the chats, so this relies on the column order
            // of ChatUsers. The contact id is the key: a contact listed twice in a chat would
            // count once and fail the completeness check.
            while (sqlite3_step(members) == SQLITE_ROW)
                chat.members.insert(sqlite3_column_int64(members, 2),
                                    ChatMemberInfo{sqlite3_column_int(members, 3), text(members, 4)});
            sqlite3_reset(members);
            loaded.append(chat);
        }
        // Rewinds the kept statement, so the next pass starts again at the first chat.
        sqlite3_reset(chats);
        return loaded.size();
    }

    // Appends one id for each chat that has messages, the newest last message first. Chats without
    // messages do not appear, as the query reads Messages alone.
    int chatIdsOrderedByLastMessage(QList<qint64>& ids)
    {
        if (!order)
            sqlite3_prepare_v2(db, "SELECT chatId FROM Messages GROUP BY chatId ORDER BY MAX(dateTime) DESC", -1,
                               &order, nullptr);
        while (sqlite3_step(order) == SQLITE_ROW)
            ids.append(sqlite3_column_int64(order, 0));
        sqlite3_reset(order);
        return ids.size();
    }

    QTemporaryDir dir{benchScratchDirectory() + QStringLiteral("/chatsbench-plain-XXXXXX")};
    sqlite3* db = nullptr;
    sqlite3_stmt* chats = nullptr;
    sqlite3_stmt* creation = nullptr;
    sqlite3_stmt* members = nullptr;
    sqlite3_stmt* order = nullptr;
    QHash<QString, int> column;
    bool ready = false;
};

// Built on the first call and kept for the rest of the process, so both container benchmarks share
// one fill. They call it ahead of their measured loop, which keeps the fill out of the times.
ChatsContainerSide& containerSide()
{
    static ChatsContainerSide side;
    return side;
}

ChatsPlainSide& plainSide()
{
    // The argument builds the container side first, even when only plain benchmarks are selected,
    // because the schema is copied from it. It also means the plain side is destroyed first.
    static ChatsPlainSide side(containerSide().container->database());
    return side;
}

// Every chat with its three members, or an error.
bool chatsComplete(const QList<_Chat>& chats)
{
    // Guards against a fast but incomplete load. The check runs inside the measured loop on both
    // sides, so its cost is in both times.
    if (chats.size() != g_chats)
        return false;
    for (const _Chat& chat : chats) {
        if (chat.members.size() != kMembers || chat.unreadMentionMessageIds.size() != 2)
            return false;
    }
    return true;
}

void BM_LoadAllChats_Container(benchmark::State& state)
{
    ChatsContainerSide& side = containerSide();
    if (!side.ready) {
        state.SkipWithError("no container");
        return;
    }
    for (auto _ : state) {
        QList<_Chat> chats;
        if (!side.chats->loadAllChats(chats, false) || !chatsComplete(chats))
            state.SkipWithError("load failed");
        // Keeps the compiler from dropping a list that nothing reads afterwards.
        benchmark::DoNotOptimize(chats);
    }
}

void BM_LoadAllChats_Plain(benchmark::State& state)
{
    ChatsPlainSide& side = plainSide();
    if (!side.ready) {
        state.SkipWithError("no plain database");
        return;
    }
    for (auto _ : state) {
        QList<_Chat> chats;
        side.loadAllChats(chats);
        if (!chatsComplete(chats))
            state.SkipWithError("plain load failed");
        benchmark::DoNotOptimize(chats);
    }
}

void BM_ChatIdsByLastMessage_Container(benchmark::State& state)
{
    ChatsContainerSide& side = containerSide();
    if (!side.ready) {
        state.SkipWithError("no container");
        return;
    }
    for (auto _ : state) {
        QList<qint64> ids;
        // The fill reaches a new chat with each message until all have one, so the smaller size is
        // the number of ids to expect: 500 messages over 10,000 chats give 500 ids, the default
        // sizes give 10,000.
        if (!side.chats->getChatIdsOrderedByLastMessage(ids) || ids.size() != std::min(g_chats, g_messages))
            state.SkipWithError("query failed");
        benchmark::DoNotOptimize(ids);
    }
}

void BM_ChatIdsByLastMessage_Plain(benchmark::State& state)
{
    ChatsPlainSide& side = plainSide();
    if (!side.ready) {
        state.SkipWithError("no plain database");
        return;
    }
    for (auto _ : state) {
        QList<qint64> ids;
        if (side.chatIdsOrderedByLastMessage(ids) != std::min(g_chats, g_messages))
            state.SkipWithError("plain query failed");
        benchmark::DoNotOptimize(ids);
    }
}

// A fixed number of iterations becomes part of the reported name as "/iterations:5". main looks
// results up by that full name, so a change here has to be repeated there.
BENCHMARK(BM_LoadAllChats_Container)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAllChats_Plain)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatIdsByLastMessage_Container)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatIdsByLastMessage_Plain)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Debug logging is switched off before the sides are built, so that writing log lines does not
    // enter the times.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("chats: %d, messages: %d\n", g_chats, g_messages);
    reporter.printRatio("BM_LoadAllChats_Container/iterations:5", "BM_LoadAllChats_Plain/iterations:5");
    reporter.printRatio("BM_ChatIdsByLastMessage_Container/iterations:5", "BM_ChatIdsByLastMessage_Plain/iterations:5");
    const auto load = reporter.times().find("BM_LoadAllChats_Container/iterations:5");
    // A benchmark filter on the command line may leave this benchmark out; then there is no time
    // to find and the goal line is not printed.
    if (load != reporter.times().end())
        std::printf("loadAllChats of %d chats: %.1f ms (goal: under 500 ms)\n", g_chats, load->second);
    benchmark::Shutdown();
    return 0;
}
