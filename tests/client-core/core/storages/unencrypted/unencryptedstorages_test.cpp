#include "unencrypteddbfixture.h"

#include "core/storages/localanalyticsstorage.h"
#include "core/storages/localcontactsunencryptedstorage.h"
#include "core/storages/pushmessagesstorage.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>

using zorvek::LocalContactsUnencryptedStorage;

namespace {

class ContactsStorageTest : public UnencryptedDbTest
{
protected:
    void SetUp() override
    {
        UnencryptedDbTest::SetUp();
        contacts_ = std::make_unique<LocalContactsUnencryptedStorage>(nullptr, db_);
        ASSERT_TRUE(contacts_->initialize());
    }
    void TearDown() override
    {
        contacts_->deInitialize();
        contacts_.reset();
        UnencryptedDbTest::TearDown();
    }

    // Every row as hash → status.
    QMap<QByteArray, int> rows()
    {
        QMap<QByteArray, int> result;
        QSqlQuery query(db_);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT hash, status FROM Contacts")));
        while (query.next())
            result.insert(query.value(0).toByteArray(), query.value(1).toInt());
        return result;
    }
    void addWithStatus(const QByteArray& hash, int status)
    {
        ASSERT_TRUE(contacts_->addContactPending(hash));
        if (status == 1) {
            ASSERT_TRUE(contacts_->confirmContact(hash));
        } else if (status == 2) {
            ASSERT_TRUE(contacts_->markContactRemoved(hash));
        }
    }

    std::unique_ptr<LocalContactsUnencryptedStorage> contacts_;
};

TEST_F(ContactsStorageTest, GenerateTrashAddsConfirmedRandomHexHashes)
{
    EXPECT_TRUE(contacts_->isEmpty());
    ASSERT_TRUE(contacts_->generateTrash(3));
    const QMap<QByteArray, int> all = rows();
    ASSERT_EQ(all.size(), 3);
    const QRegularExpression lowerHex(QStringLiteral("^[0-9a-f]{32}$"));
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        EXPECT_TRUE(lowerHex.match(QString::fromLatin1(it.key())).hasMatch()) << it.key().toStdString();
        EXPECT_EQ(it.value(), 1);
        EXPECT_TRUE(contacts_->contains(it.key()));
    }
    EXPECT_FALSE(contacts_->isEmpty());
    EXPECT_FALSE(contacts_->contains("not there"));
    EXPECT_FALSE(scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='storageMigrationVersionsTable'"))
                     .toBool());
}

TEST_F(ContactsStorageTest, GenerateTrashAddsNothingOnceDeinitialised)
{
    contacts_->deInitialize();
    EXPECT_TRUE(contacts_->generateTrash(5));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(ContactsStorageTest, StatusChanges)
{
    addWithStatus("h", 1);
    ASSERT_TRUE(contacts_->addContactPending("h"));
    EXPECT_EQ(rows().value("h"), 0) << "a pending add resets a confirmed row";
    ASSERT_TRUE(contacts_->markContactRemoved("h"));
    EXPECT_EQ(rows().value("h"), 2);
    ASSERT_TRUE(contacts_->addContact("k"));
    EXPECT_TRUE(contacts_->removeMarkedContact("k"));
    EXPECT_TRUE(contacts_->contains("k")) << "only rows marked for removal are deleted";
    EXPECT_TRUE(contacts_->removeMarkedContact("h"));
    EXPECT_FALSE(contacts_->contains("h"));
}

TEST_F(ContactsStorageTest, CheckConsistencyReconcilesUnconfirmedRows)
{
    struct Case
    {
        const char* name;
        QSet<QByteArray> hashes;
        QMap<QByteArray, int> expected;
    };
    const Case cases[] = {
        {"empty set", {}, {{"added", 0}, {"addedKnown", 0}, {"confirmed", 1}}},
        {"some known",
         {"addedKnown", "removedKnown"},
         {{"added", 0}, {"addedKnown", 1}, {"confirmed", 1}, {"removedKnown", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql(QStringLiteral("DELETE FROM Contacts"));
        addWithStatus("added", 0);
        addWithStatus("addedKnown", 0);
        addWithStatus("confirmed", 1);
        addWithStatus("removed", 2);
        addWithStatus("removedKnown", 2);
        contacts_->checkConsistency(c.hashes);
        EXPECT_EQ(rows(), c.expected);
    }
}

class AnalyticsStorageTest : public UnencryptedDbTest
{
};

TEST_F(AnalyticsStorageTest, EventsRoundTrip)
{
    LocalAnalyticsStorage storage(nullptr, db_);
    ASSERT_TRUE(storage.initialize());
    LocalAnalyticsEvent first{0, "open", "{\"a\":1}", QDateTime::fromMSecsSinceEpoch(1650000000123), "first"};
    LocalAnalyticsEvent second{0, "close", "", QDateTime::fromMSecsSinceEpoch(1650000001000), ""};
    ASSERT_TRUE(storage.addEvent(first));
    ASSERT_TRUE(storage.addEvent(second));
    EXPECT_GT(first.id, 0);
    EXPECT_EQ(second.id, first.id + 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT dateTime FROM Events WHERE id=%1").arg(first.id)).toLongLong(),
              1650000000123);

    const QList<LocalAnalyticsEvent> events = storage.loadEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].id, first.id);
    EXPECT_EQ(events[0].type, QByteArray("open"));
    EXPECT_EQ(events[0].properties, QByteArray("{\"a\":1}"));
    EXPECT_EQ(events[0].dateTime.toMSecsSinceEpoch(), 1650000000123);
    EXPECT_EQ(events[0].eventString, QByteArray("first"));
    EXPECT_EQ(events[1].type, QByteArray("close"));

    EXPECT_TRUE(storage.removeEvent(first.id));
    EXPECT_TRUE(storage.removeEvent(987654)) << "a missing id still succeeds";
    ASSERT_EQ(storage.loadEvents().size(), 1);
    EXPECT_EQ(storage.loadEvents()[0].id, second.id);
}

TEST_F(AnalyticsStorageTest, OlderEventsTableGetsTheEventStringColumn)
{
    sql(QStringLiteral("CREATE TABLE Events( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, type TEXT, "
                       "properties TEXT, dateTime INTEGER)"));
    sql(QStringLiteral("INSERT INTO Events(type, properties, dateTime) VALUES('old', 'p', 5)"));
    LocalAnalyticsStorage storage(nullptr, db_);
    ASSERT_TRUE(storage.initialize());
    EXPECT_TRUE(db_.record(QStringLiteral("Events")).contains(QStringLiteral("eventString")));
    LocalAnalyticsEvent event{0, "new", "q", QDateTime::fromMSecsSinceEpoch(6), "s"};
    ASSERT_TRUE(storage.addEvent(event));
    const QList<LocalAnalyticsEvent> events = storage.loadEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].type, QByteArray("old"));
    EXPECT_EQ(events[0].eventString, QByteArray(""));
    EXPECT_EQ(events[1].eventString, QByteArray("s"));

    // A later start finds the column and changes nothing.
    LocalAnalyticsStorage again(nullptr, db_);
    EXPECT_TRUE(again.initialize());
    EXPECT_EQ(again.loadEvents().size(), 2);
}

TEST_F(AnalyticsStorageTest, OlderAndFreshEventsTablesAcceptAnEventWithoutAnEventString)
{
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older ? "older profile" : "fresh profile");
        sql(QStringLiteral("DROP TABLE IF EXISTS Events"));
        if (older) {
            sql(QStringLiteral("CREATE TABLE Events( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, type TEXT, "
                               "properties TEXT, dateTime INTEGER)"));
        }
        LocalAnalyticsStorage storage(nullptr, db_);
        ASSERT_TRUE(storage.initialize());
        LocalAnalyticsEvent event{0, "open", "p", QDateTime::fromMSecsSinceEpoch(7), QByteArray()};
        ASSERT_TRUE(storage.addEvent(event));
        EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(eventString) || ':' || eventString FROM Events")).toString(),
                  QStringLiteral("text:"));
        const QList<LocalAnalyticsEvent> events = storage.loadEvents();
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].id, event.id);
        EXPECT_EQ(events[0].type, QByteArray("open"));
        EXPECT_TRUE(events[0].eventString.isEmpty());
        storage.deInitialize();
    }
}

class PushMessagesStorageTest : public UnencryptedDbTest
{
};

TEST_F(PushMessagesStorageTest, ReadsRowsAndTheirTimestamps)
{
    PushMessagesStorage storage(nullptr, db_);
    ASSERT_TRUE(storage.initialize());
    sql(QStringLiteral("INSERT INTO PushMessages(chatId, messageId, timestamp, data) "
                       "VALUES(7, 9, '1650000000', 'one'), (8, 10, '0', 'two')"));
    const QList<PushMessage> messages = storage.getReceivedPushMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].chatId, 7);
    EXPECT_EQ(messages[0].messageId, 9);
    EXPECT_EQ(messages[0].data, QByteArray("one"));
    EXPECT_EQ(messages[0].timestamp.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(messages[0].timestamp.toUTC(), QDateTime(QDate(2022, 4, 15), QTime(5, 20), Qt::UTC));

    EXPECT_TRUE(storage.removeById(messages[0].id));
    ASSERT_EQ(storage.getReceivedPushMessages().size(), 1);
    EXPECT_EQ(storage.getReceivedPushMessages()[0].id, messages[1].id);
    EXPECT_TRUE(storage.removeAll());
    EXPECT_TRUE(storage.getReceivedPushMessages().isEmpty());
}

// The column is seconds as text from outside this client: a value whose
// milliseconds do not fit reads as no time, never as a wrapped-around date.
TEST_F(PushMessagesStorageTest, ATimestampOutOfRangeOrNotANumberReadsAsNoTime)
{
    PushMessagesStorage storage(nullptr, db_);
    ASSERT_TRUE(storage.initialize());
    struct Case
    {
        const char* stored;
        bool valid;
        qint64 msecs;
    };
    const Case cases[] = {
        // A day inside the bound, so that the local time fits in every zone.
        {"9223372036768375", true, 9223372036768375000LL},
        {"-9223372036768375", true, -9223372036768375000LL},
        {"9223372036854776", false, 0},
        {"9223372036854775807", false, 0},
        {"-9223372036854775808", false, 0},
        {"99999999999999999999", false, 0},
        {"12ab", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(storage.removeAll());
        sql(QStringLiteral("INSERT INTO PushMessages(chatId, messageId, timestamp, data) VALUES(1, 2, '%1', 'x')")
                .arg(QLatin1String(c.stored)));
        const QList<PushMessage> messages = storage.getReceivedPushMessages();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].timestamp.isValid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(messages[0].timestamp.toMSecsSinceEpoch(), c.msecs);
        }
        EXPECT_EQ(messages[0].data, QByteArray("x"));
    }
}

TEST_F(PushMessagesStorageTest, ClosedDatabaseFailsInitialisationAndReads)
{
    manager_->deInitialize();
    PushMessagesStorage storage(nullptr, db_);
    EXPECT_FALSE(storage.initialize());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(storage.getReceivedPushMessages().isEmpty());
    EXPECT_FALSE(storage.removeAll());
    testing::internal::GetCapturedStderr();
}

}  // namespace
