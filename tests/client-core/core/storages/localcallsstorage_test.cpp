/*
 * Exercises LocalCallsStorage against a real SQLite database inside an opened container, covering
 * table creation, migration, paging, refused inserts and delete notifications. The fixture opens
 * the container and creates the Chats rows first, because call rows refer to them. Tests of old
 * databases prepare the Calls table before constructing the storage, since initialize() creates or
 * migrates it. Results are checked both through the storage and by plain SQL on the same
 * connection. Delete notifications arrive through the event loop, so a test has to pump events
 * before it counts them.
 */
#include "client-core/core/cryptocontainer/container/containertestsupport.h"

#include "core/storages/localcallsstorage.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QSqlQuery>

namespace {

// The chats table as the chats storage creates it; call rows refer to it.
const char kCallsTestChatsTable[] =
    "CREATE TABLE IF NOT EXISTS Chats(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,idOnServer INTEGER DEFAULT "
    "0,chatName TEXT DEFAULT '',chatAvatar TEXT,chatBigAvatar TEXT,unreadMessagesCount INTEGER DEFAULT "
    "0,unreadMentionsCount INTEGER DEFAULT 0,unreadMentionMessageIds TEXT DEFAULT '',missedCallsCount INTEGER "
    "DEFAULT 0,senderDisplayName TEXT,type INTEGER DEFAULT 0,draft TEXT DEFAULT '',draftType INTEGER ,draftReplyId "
    "INTEGER DEFAULT 0,draftTextEntities TEXT DEFAULT '',options INTEGER DEFAULT 0,knownCertificates TEXT,properties "
    "INTEGER DEFAULT 0,parentUrl TEXT DEFAULT '',referrer TEXT DEFAULT '',modifiedTimestamp INTEGER DEFAULT "
    "0,lastServiceMessageId TEXT DEFAULT '',hidden INTEGER DEFAULT 0,firstMessageId INTEGER DEFAULT "
    "0,firstServiceMessage TEXT DEFAULT '',temporary INTEGER DEFAULT 0,lastReadServerMessageId INTEGER DEFAULT 0)";

// The unversioned table of the first builds: no callId, no messageId.
const char kUnversionedCallsTable[] =
    "CREATE TABLE Calls (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,chatId INTEGER NOT NULL,dateTime INTEGER "
    "NOT NULL,duration INTEGER NOT NULL,isIncoming BOOL NOT NULL,callResult INTEGER NOT NULL,FOREIGN KEY(chatId) "
    "REFERENCES Chats(id) ON UPDATE CASCADE ON DELETE CASCADE)";

// Holds one container and one connection per test, shared by the storage and the raw SQL helpers,
// so a change made through either is visible to the other.
class LocalCallsStorageTest : public ContainerTest
{
protected:
    void SetUp() override
    {
        container_ = makeOpenContainer();
        db_ = container_->database();
        sql(kCallsTestChatsTable);
        // Chats 1 and 2 are the valid targets for calls in these tests; any other chat id is
        // unknown.
        sql("INSERT INTO Chats(id) VALUES(1)");
        sql("INSERT INTO Chats(id) VALUES(2)");
    }

    // The assertion leaves this helper but not the calling test, so after a failed statement the
    // test still runs on with the failure recorded.
    void sql(const char* statement)
    {
        QSqlQuery query(db_);
        ASSERT_TRUE(query.exec(QString::fromLatin1(statement))) << statement;
    }

    // Each call runs initialize() on the same database, so a second call in one test stands for
    // the next program start. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<LocalCallsStorage> makeStorage()
    {
        auto storage = std::make_unique<LocalCallsStorage>(nullptr, db_);
        EXPECT_TRUE(storage->initialize());
        return storage;
    }

    // The date is given in milliseconds since the epoch. Fields without a parameter, such as
    // duration and messageId, keep the entity's defaults.
    static CoreApi::CallRecordEntity call(const QString& callId, qint64 chatId, qint64 dateTime, bool incoming = true,
                                          qint32 result = 0)
    {
        CoreApi::CallRecordEntity record;
        record.callId = callId;
        record.chatId = chatId;
        record.dateTime = QDateTime::fromMSecsSinceEpoch(dateTime);
        record.isIncoming = incoming;
        record.callResult = result;
        return record;
    }

    // addCallRecord() writes the new row id into the record it is given; the by-value parameter
    // receives it here and the caller's record stays as it was.
    qint64 add(LocalCallsStorage& storage, CoreApi::CallRecordEntity record)
    {
        EXPECT_TRUE(storage.addCallRecord(record)) << record.callId.toStdString();
        return record.id;
    }

    // Names come in the table's column order, so comparing the whole list also checks the order.
    QStringList columns() { return rows(db_, QStringLiteral("SELECT name FROM pragma_table_info('Calls')")); }
    QStringList indexes()
    {
        // The name pattern leaves out the indexes SQLite makes by itself for constraints, whose
        // names begin with sqlite_autoindex.
        return rows(db_, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='Calls' AND "
                                        "name LIKE 'Calls%' ORDER BY name"));
    }
    QStringList storedVersion()
    {
        // Yields an empty list when no version was recorded, which differs from any expected
        // version.
        return rows(db_, QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key = "
                                        "'LocalCallsStorage'"));
    }

    // Delivers the driver's queued row notifications.
    static void deliverNotifications()
    {
        // Repeated passes also pick up events that were posted while earlier ones were being
        // handled.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Declared before db_, so the connection handle is destroyed first and the container it came
    // from last.
    std::shared_ptr<CoreApi::CryptoContainer> container_;
    QSqlDatabase db_;
};

// Kept in name order because indexes() sorts by name.
const QStringList kCallsIndexes = {QStringLiteral("CallsCallResultDateTimeIndex"),
                                   QStringLiteral("CallsIsIncomingDateTimeIndex")};

TEST_F(LocalCallsStorageTest, NewDatabaseHasTheTableIndexesAndVersion)
{
    auto storage = makeStorage();
    EXPECT_EQ(columns(), (QStringList{"id", "chatId", "dateTime", "duration", "isIncoming", "callId", "messageId",
                                      "callResult"}));
    EXPECT_EQ(indexes(), kCallsIndexes);
    EXPECT_EQ(storedVersion(), QStringList{"3"});
}

// The old table has to exist before makeStorage(), otherwise initialize() would create a current
// one and there would be nothing to migrate.
TEST_F(LocalCallsStorageTest, UnversionedTableMigrates)
{
    sql(kUnversionedCallsTable);
    sql("INSERT INTO Calls(chatId, dateTime, duration, isIncoming, callResult) VALUES(1, 1000, 20, 1, 5)");
    auto storage = makeStorage();
    // The row keeps its id 1 and result 5, while the two columns it lacked read as an empty callId
    // and messageId 0.
    EXPECT_EQ(rows(db_, QStringLiteral("SELECT id, callId, messageId, callResult FROM Calls")),
              QStringList{"1||0|5"});
    EXPECT_EQ(indexes(), kCallsIndexes);
    EXPECT_EQ(storedVersion(), QStringList{"3"});
    const auto record = storage->getCallRecordById(1);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->duration, 20);
    EXPECT_TRUE(record->isIncoming);
}

// Builds a current database, then drops the indexes and sets the stored version back to 2, which
// leaves the step to 3 as the one to run.
TEST_F(LocalCallsStorageTest, VersionTwoGainsOnlyTheIndexes)
{
    auto first = makeStorage();
    // The first storage exists just to build the table and is gone before its schema is changed.
    first.reset();
    sql("DROP INDEX CallsIsIncomingDateTimeIndex");
    sql("DROP INDEX CallsCallResultDateTimeIndex");
    sql("UPDATE storageMigrationVersionsTable SET value = 2 WHERE key = 'LocalCallsStorage'");
    const QStringList before = columns();
    auto storage = makeStorage();
    EXPECT_EQ(columns(), before);
    EXPECT_EQ(indexes(), kCallsIndexes);
    EXPECT_EQ(storedVersion(), QStringList{"3"});
}

// Without a stored version the migration begins again at its start and meets a callId column that
// is already there. SQLite refuses to add a column twice, so the step has to cope with the
// existing one.
TEST_F(LocalCallsStorageTest, MigrationRetriedAfterAFailedStepStarts)
{
    // A first run added callId and stopped before recording a version.
    sql(kUnversionedCallsTable);
    sql("ALTER TABLE Calls ADD COLUMN callId TEXT NOT NULL DEFAULT ''");
    auto storage = makeStorage();
    // Compares the count and not the list, because ALTER TABLE puts an added column last and the
    // order may differ from that of a new table.
    EXPECT_EQ(columns().size(), 8);
    EXPECT_EQ(storedVersion(), QStringList{"3"});
}

TEST_F(LocalCallsStorageTest, FiltersSelectByDirectionAndMissedResult)
{
    auto storage = makeStorage();
    // Both directions are paired with results 1 and 5, so each valid filter selects a different
    // set. The dates rise with the ids, which makes newest first the same as highest id first.
    const qint64 inAnswered = add(*storage, call("a", 1, 100, true, 1));
    const qint64 outAnswered = add(*storage, call("b", 1, 200, false, 1));
    const qint64 inMissed = add(*storage, call("c", 2, 300, true, 5));
    const qint64 outResult5 = add(*storage, call("d", 2, 400, false, 5));
    // Filter 0 takes every call, 1 the incoming, 2 the outgoing and 3 those with result 5 in
    // either direction. Values outside 0 to 3 give an empty list, not the unfiltered one.
    const struct
    {
        int filter;
        QList<qint64> ids;
    } cases[] = {
        {0, {outResult5, inMissed, outAnswered, inAnswered}},
        {1, {inMissed, inAnswered}},
        {2, {outResult5, outAnswered}},
        {3, {outResult5, inMissed}},
        {4, {}},
        {-1, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(storage->getCallIdsPage(c.filter, 10), c.ids) << c.filter;
        // The cursor is one past the largest id and matches no row, so the page falls back to
        // smaller ids. Those are the four stored calls, hence the same answer as the first page.
        EXPECT_EQ(storage->getCallIdsPageSince(outResult5 + 1, c.filter, 10), c.ids) << c.filter;
    }
}

TEST_F(LocalCallsStorageTest, PagesInDateOrder)
{
    auto storage = makeStorage();
    for (int i = 1; i <= 10; ++i)
        add(*storage, call(QString::number(i), 1, 1000 * i));
    // The ids are 1 to 10 because the table starts empty, and the newest date belongs to id 10.
    EXPECT_EQ(storage->getCallIdsPage(0, 3), (QList<qint64>{10, 9, 8}));
    // The cursor row is left out: after 8 come 7, 6 and 5.
    EXPECT_EQ(storage->getCallIdsPageSince(8, 0, 3), (QList<qint64>{7, 6, 5}));
    EXPECT_EQ(storage->getCallIdsPageSince(2, 0, 3), QList<qint64>{1});

    // A cursor that is no longer stored falls back to the smaller ids.
    EXPECT_TRUE(storage->deleteCallRecord(5));
    EXPECT_EQ(storage->getCallIdsPageSince(5, 0, 3), (QList<qint64>{4, 3, 2}));
}

// Pages through calls whose dates do not follow their ids and compares the joined pages with one
// large page. Ids 4, 5 and 9 share the date 3000. With filter 0 the pages begin 3, 8, 6 and then
// 10, 1 and one of the tied three, so the next cursor stands inside the tie; comparing dates alone
// would lose or repeat the others.
TEST_F(LocalCallsStorageTest, DatesOutOfIdOrderPageEveryRowOnce)
{
    auto storage = makeStorage();
    // Ids against dates: a call recorded late, and two calls of one moment.
    const qint64 dates[] = {5000, 1000, 9000, 3000, 3000, 7000, 2000, 8000, 3000, 6000};
    QList<qint64> expected;
    // Direction and result follow i, so every filter matches at least four calls and needs more
    // than one page of three.
    for (int i = 0; i < 10; ++i)
        add(*storage, call(QString::number(i), 1, dates[i], i % 2 == 0, i % 3 == 0 ? 5 : 1));
    for (int filter = 0; filter <= 3; ++filter) {
        SCOPED_TRACE(filter);
        const QList<qint64> all = storage->getCallIdsPage(filter, 100);
        QList<qint64> paged = storage->getCallIdsPage(filter, 3);
        // The size limit ends the loop if a cursor returns rows again, so that fault shows as a
        // mismatch and not as an endless test. When the sizes are equal one more page is
        // requested, and it has to be empty.
        while (!paged.isEmpty() && paged.size() < all.size() + 1) {
            const QList<qint64> next = storage->getCallIdsPageSince(paged.last(), filter, 3);
            if (next.isEmpty())
                break;
            paged += next;
        }
        EXPECT_EQ(paged, all);
    }
    // Ids 3, 8, 6 and 10 carry the dates 9000, 8000, 7000 and 6000.
    EXPECT_EQ(storage->getCallIdsPage(0, 4), (QList<qint64>{3, 8, 6, 10}));
}

TEST_F(LocalCallsStorageTest, RecordsRoundTripAndAreRefusedWithoutOrWithARepeatedCallId)
{
    auto storage = makeStorage();
    // The values differ from one another and from the defaults, so a swapped or skipped column
    // shows up. The date has a part below one second (123 ms) that must survive.
    CoreApi::CallRecordEntity record = call(QStringLiteral("call-1"), 2, 1600000000123, false, 3);
    record.duration = 42000;
    record.messageId = 77;
    // Set here to show that it is not stored: the record read back has no connectedAt.
    record.connectedAt = QDateTime::currentDateTime();
    ASSERT_TRUE(storage->addCallRecord(record));
    EXPECT_GT(record.id, 0);

    const auto read = storage->getCallRecordByCallId(QStringLiteral("call-1"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, record.id);
    EXPECT_EQ(read->chatId, 2);
    EXPECT_EQ(read->messageId, 77);
    EXPECT_EQ(read->dateTime.toMSecsSinceEpoch(), 1600000000123);
    EXPECT_EQ(read->duration, 42000);
    EXPECT_FALSE(read->isIncoming);
    EXPECT_EQ(read->callResult, 3);
    EXPECT_FALSE(read->connectedAt.has_value());
    EXPECT_FALSE(storage->getCallRecordByCallId(QStringLiteral("other")));

    EXPECT_TRUE(storage->setCallMessageId(record.id, 78));
    EXPECT_EQ(storage->getCallRecordById(record.id)->messageId, 78);

    CoreApi::CallRecordEntity empty = call(QString(), 1, 5);
    EXPECT_FALSE(storage->addCallRecord(empty));
    CoreApi::CallRecordEntity repeated = call(QStringLiteral("call-1"), 1, 9);
    EXPECT_FALSE(storage->addCallRecord(repeated));
    // A refused record keeps id 0, so a caller cannot mistake it for a stored one.
    EXPECT_EQ(repeated.id, 0);
    // Chat 99 has no row in Chats, and a call must belong to an existing chat.
    CoreApi::CallRecordEntity noChat = call(QStringLiteral("call-2"), 99, 9);
    EXPECT_FALSE(storage->addCallRecord(noChat));
    // One row remains with its first date, so the repeated callId neither added a row nor replaced
    // the old one, whose date would then be 9.
    EXPECT_EQ(rows(db_, QStringLiteral("SELECT callId, dateTime FROM Calls")), QStringList{"call-1|1600000000123"});
}

TEST_F(LocalCallsStorageTest, DeletedRowsAreAnnouncedOnceAfterTheDelete)
{
    auto storage = makeStorage();
    QSignalSpy deleted(storage.get(), &LocalCallsStorageInterface::callbackCallHistoryRecordDeleted);
    const qint64 a = add(*storage, call("a", 1, 1));
    const qint64 b = add(*storage, call("b", 1, 2));
    const qint64 c = add(*storage, call("c", 2, 3));
    // Lets anything queued by the inserts arrive first, proving that insertions are not announced
    // as deletions.
    deliverNotifications();
    EXPECT_EQ(deleted.count(), 0);

    // Rows that leave with their chat.
    sql("DELETE FROM Chats WHERE id = 1");
    // The delete ran through plain SQL and not through the storage, yet it is announced, though
    // not before the event loop runs.
    EXPECT_EQ(deleted.count(), 0);
    deliverNotifications();
    ASSERT_EQ(deleted.count(), 2);
    // Compared as a set because the order in which the cascade removes the two rows is not part of
    // the contract.
    EXPECT_EQ((QSet<qint64>{deleted.at(0).at(0).toLongLong(), deleted.at(1).at(0).toLongLong()}), (QSet<qint64>{a, b}));

    deleted.clear();
    EXPECT_TRUE(storage->deleteChatCallRecords(2));
    deliverNotifications();
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toLongLong(), c);
}

TEST_F(LocalCallsStorageTest, DeletingAllAnnouncesNoneAndLaterDeletesOnce)
{
    auto storage = makeStorage();
    QSignalSpy deleted(storage.get(), &LocalCallsStorageInterface::callbackCallHistoryRecordDeleted);
    add(*storage, call("a", 1, 1));
    add(*storage, call("b", 2, 2));
    EXPECT_TRUE(storage->deleteAllCallRecords());
    deliverNotifications();
    EXPECT_EQ(deleted.count(), 0);
    EXPECT_TRUE(storage->getCallIdsPage(0, 10).isEmpty());

    // A single delete after the wipe is announced again, so the silence is limited to
    // deleteAllCallRecords().
    const qint64 later = add(*storage, call("c", 1, 3));
    EXPECT_TRUE(storage->deleteCallRecord(later));
    deliverNotifications();
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toLongLong(), later);
}

}  // namespace
