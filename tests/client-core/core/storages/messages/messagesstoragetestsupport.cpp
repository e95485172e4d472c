/*
 * Builds the database the message storage tests run on and gives them short ways to write and
 * inspect it. SetUp opens a container, creates the tables that messages refer to, and only then
 * initializes the storage on the same connection. The SQL helpers go straight to db_, past the
 * storage, so tests can prepare or check raw rows. A statement that fails marks the test as
 * failed, with its SQL and error text.
 */
#include "messagesstoragetestsupport.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// The chats and contacts tables as their own storages create them.
const char kChatsTable[] =
    "CREATE TABLE IF NOT EXISTS Chats(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,idOnServer INTEGER DEFAULT "
    "0,chatName TEXT DEFAULT '',chatAvatar TEXT,chatBigAvatar TEXT,unreadMessagesCount INTEGER DEFAULT "
    "0,unreadMentionsCount INTEGER DEFAULT 0,unreadMentionMessageIds TEXT DEFAULT '',missedCallsCount INTEGER DEFAULT "
    "0,senderDisplayName TEXT,type INTEGER DEFAULT 0,draft TEXT DEFAULT '',draftType INTEGER ,draftReplyId INTEGER "
    "DEFAULT 0,draftTextEntities TEXT DEFAULT '',options INTEGER DEFAULT 0,knownCertificates TEXT,properties INTEGER "
    "DEFAULT 0,parentUrl TEXT DEFAULT '',referrer TEXT DEFAULT '',modifiedTimestamp INTEGER DEFAULT "
    "0,lastServiceMessageId TEXT DEFAULT '',hidden INTEGER DEFAULT 0,firstMessageId INTEGER DEFAULT "
    "0,firstServiceMessage TEXT DEFAULT '',temporary INTEGER DEFAULT 0,lastReadServerMessageId INTEGER DEFAULT 0)";

const char kContactsTable[] =
    "CREATE TABLE IF NOT EXISTS Contacts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT,company TEXT,photo "
    "BLOB,photo_big BLOB,invisible INTEGER DEFAULT 0,authorized INTEGER DEFAULT 1,blocked INTEGER DEFAULT "
    "0,favorites INTEGER DEFAULT 0,invited INTEGER DEFAULT 0,found INTEGER DEFAULT 0,lastRegisteredQuery "
    "INTEGER,senderDisplayName TEXT,hiddenInContactList INTEGER DEFAULT 0)";

}  // namespace

void MessagesStorageTest::SetUp()
{
    container_ = makeOpenContainer();
    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-built
    // database.
    ASSERT_TRUE(container_->isOpen());
    db_ = container_->database();
    ASSERT_TRUE(execSql(QString::fromLatin1(kChatsTable)));
    ASSERT_TRUE(execSql(QString::fromLatin1(kContactsTable)));
    // Messages name a chat and a contact by id, and an unknown one such as 999 makes the insert
    // fail, so the ids in use must exist first.
    ASSERT_TRUE(execSql(QStringLiteral("INSERT INTO Chats(id) VALUES(1), (2), (3)")));
    ASSERT_TRUE(execSql(QStringLiteral("INSERT INTO Contacts(id) VALUES(1), (2)")));
    reports_ = std::make_shared<RecordingErrorsReportsApi>();
    storage_ = makeStorage();
    ASSERT_TRUE(storage_->initialize());
}

std::unique_ptr<LocalMessagesStorage> MessagesStorageTest::makeStorage()
{
    // Each storage shares the connection, container and report recorder, so a second one sees the
    // first one's rows, as after a restart.
    return std::make_unique<LocalMessagesStorage>(nullptr, db_, container_, reports_);
}

NewMessageInfo MessagesStorageTest::textMessage(const QString& text, qint64 senderMessageId,
                                                const QByteArray& senderHash)
{
    NewMessageInfo info;
    info.chatId = 1;
    info.contactId = 1;
    info.text = text;
    info.type = 0;
    // The date follows from the sender id: id 5 is dated five seconds after the base time, so a
    // higher id is also a later message.
    info.dateTime = at(senderMessageId);
    info.senderMessageId = senderMessageId;
    info.senderHash = senderHash;
    info.receiverHash = QByteArrayLiteral("me");
    info.chatIdOnServer = 77;
    return info;
}

QDateTime MessagesStorageTest::at(qint64 seconds)
{
    return QDateTime::fromMSecsSinceEpoch(1600000000000LL + seconds * 1000);
}

qint64 MessagesStorageTest::add(const NewMessageInfo& info)
{
    qint64 id = 0;
    return storage_->addNewMessage(info, id, false) ? id : 0;
}

QStringList MessagesStorageTest::column(const QString& sql) const
{
    QStringList values;
    QSqlQuery query(db_);
    if (!query.exec(sql)) {
        ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
        return values;
    }
    while (query.next())
        values << (query.value(0).isNull() ? QStringLiteral("NULL") : query.value(0).toString());
    return values;
}

// -1 stands for no row as well as for a failed query. A NULL arrives as the text "NULL" and
// converts to 0, so use column() where NULL and 0 must differ.
qint64 MessagesStorageTest::scalar(const QString& sql) const
{
    const QStringList values = column(sql);
    return values.isEmpty() ? -1 : values.first().toLongLong();
}

bool MessagesStorageTest::execSql(const QString& sql) const
{
    QSqlQuery query(db_);
    if (query.exec(sql))
        return true;
    ADD_FAILURE() << sql.toStdString() << ": " << query.lastError().text().toStdString();
    return false;
}
