/*
 * Reads and deletes the rows of one table of received push messages, and creates that table when
 * it is missing. Each call builds its statement afresh on database_ and runs it through execLogged
 * under the push log category. A read turns the rows into PushMessage values, with timestampOf
 * converting the stored text; nothing here inserts a row.
 */
#include "pushmessagesstorage.h"

#include "core/storages/storagestatements.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QThread>

#include <limits>

namespace {

Q_LOGGING_CATEGORY(lcPush, "c.mesgs.st")

const char kPushCreateTable[] =
    "CREATE TABLE IF NOT EXISTS PushMessages( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, chatId INTEGER, "
    "messageId INTEGER, timestamp TEXT, data TEXT)";
const char kPushDeleteById[] = "DELETE FROM PushMessages WHERE id = :id";
const char kPushDeleteAll[] = "DELETE FROM PushMessages";
const char kPushSelect[] = "SELECT id,chatId,messageId,timestamp,data FROM PushMessages";

// Seconds since the epoch as decimal text; a value that is no number or
// whose milliseconds do not fit is no time rather than a wrapped-around date.
QDateTime timestampOf(const QString& text)
{
    // The limit is 9223372036854775 seconds: one more, multiplied by 1000 for milliseconds, would
    // no longer fit a qint64.
    constexpr qint64 kMaxSeconds = std::numeric_limits<qint64>::max() / 1000;
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    // ok is also false for empty or null text, so a row without a time stamp yields an invalid
    // QDateTime.
    if (!ok || seconds > kMaxSeconds || seconds < -kMaxSeconds)
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
}

}  // namespace

PushMessagesStorage::PushMessagesStorage(const std::shared_ptr<QThread>& thread, QSqlDatabase database)
    : PushMessagesStorageInterface(std::move(database))
{
    if (thread)
        moveToThread(thread.get());
}

bool PushMessagesStorage::removeById(qint64 id)
{
    QSqlQuery query(database_);
    query.prepare(QString::fromLatin1(kPushDeleteById));
    query.bindValue(QStringLiteral(":id"), id);
    return execLogged(*this, query, lcPush(), "removeById");
}

bool PushMessagesStorage::removeAll()
{
    QSqlQuery query(database_);
    query.prepare(QString::fromLatin1(kPushDeleteAll));
    return execLogged(*this, query, lcPush(), "removeAll");
}

// An empty list means either no rows or a failed query. The select has no ORDER BY, so the order
// of the messages is not promised. The value indexes below follow the column order of kPushSelect
// and must change with it.
QList<PushMessage> PushMessagesStorage::getReceivedPushMessages()
{
    QSqlQuery query(database_);
    query.prepare(QString::fromLatin1(kPushSelect));
    QList<PushMessage> messages;
    if (!execLogged(*this, query, lcPush(), "getReceivedPushMessages"))
        return messages;
    while (query.next()) {
        PushMessage message;
        message.id = query.value(0).toLongLong();
        message.chatId = query.value(1).toLongLong();
        message.messageId = query.value(2).toLongLong();
        message.timestamp = timestampOf(query.value(3).toString());
        message.data = query.value(4).toByteArray();
        messages.append(message);
    }
    return messages;
}

bool PushMessagesStorage::createTables()
{
    return createTablesLogged(*this, createTablesQueries(), lcPush());
}

// The create statement leaves an existing table as it is, so a new column would need a step here.
bool PushMessagesStorage::migrate(int) { return true; }

int PushMessagesStorage::version() const { return 0; }

QStringList PushMessagesStorage::createTablesQueries() const { return {QString::fromLatin1(kPushCreateTable)}; }
