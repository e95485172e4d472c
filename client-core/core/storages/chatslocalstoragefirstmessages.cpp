/*
 * Keeps per-chat markers in the Chats table: the modified time, the first message with its service
 * message, and the last service message. The single-chat operations find their row by local id,
 * while the bulk read and the bulk import go by idOnServer, so the list from getChatsFirstMessages
 * has the form that updateChatsFirstMessages takes. The modified-time setter reports a failure to
 * its caller; the other operations log the SQL error and return a default or go on. An import
 * announces its changes through a signal that carries local ids.
 */
#include "chatslocalstorage.h"

#include <QLoggingCategory>
#include <QSqlError>

namespace {

Q_LOGGING_CATEGORY(lcChatsStorageDirect, "c.chats.st")

}  // namespace

// The operations below run on the calling thread, which is the storage's own;
// all but the per-chat read of the first messages on fresh statements.

bool ChatsLocalStorage::setChatModifiedTimestamp(qint64 chatId, const QDateTime& timestamp)
{
    const qint64 msecs = timestamp.toMSecsSinceEpoch();
    qCDebug(lcChatsStorageDirect) << "setChatModifiedTimestamp" << "chatid:" << chatId << timestamp.toString()
                                  << msecs;
    QSqlQuery query(database_);
    // The WHERE clause lets the time move forward only: with 5000 stored, 4000 or 5000 changes no
    // row and 6000 replaces it. True means that the statement ran, not that a value was written,
    // so an older time or an unknown chat also gives true.
    if (!query.prepare(QStringLiteral("UPDATE Chats SET modifiedTimestamp = :modifiedTimestamp WHERE id = :id AND "
                                      "modifiedTimestamp < :modifiedTimestamp2;"))) {
        qCCritical(lcChatsStorageDirect) << "setChatModifiedTimestamp" << query.lastError().text();
        return false;
    }
    query.bindValue(QStringLiteral(":modifiedTimestamp"), msecs);
    query.bindValue(QStringLiteral(":modifiedTimestamp2"), msecs);
    query.bindValue(QStringLiteral(":id"), chatId);
    const bool result = query.exec();
    if (!result)
        qCCritical(lcChatsStorageDirect) << "setChatModifiedTimestamp" << query.lastError().text();
    return result;
}

QDateTime ChatsLocalStorage::getMaxChatsModifiedTimestamp()
{
    QDateTime result = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    QSqlQuery query(database_);
    if (!query.exec(QStringLiteral("SELECT MAX(modifiedTimestamp) FROM Chats;")))
        qCCritical(lcChatsStorageDirect) << "getMaxChatsModifiedTimestamp" << query.lastError().text();
    // MAX without GROUP BY yields one row even for an empty table, holding NULL. toLongLong turns
    // that into 0, so the result is the epoch in UTC, the same value that a failed query leaves.
    if (query.next())
        result = QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong()).toUTC();
    else
        qCDebug(lcChatsStorageDirect) << "getMaxChatsModifiedTimestamp" << "no record found";
    qCDebug(lcChatsStorageDirect) << "getMaxChatsModifiedTimestamp" << result;
    return result;
}

void ChatsLocalStorage::setChatFirstMessages(qint64 chatId, qint64 firstMessageId,
                                             const QString& firstServiceMessage)
{
    QSqlQuery query(database_);
    query.prepare(QStringLiteral("UPDATE Chats SET firstServiceMessage = :firstServiceMessage,  firstMessageId = "
                                 ":firstMessage WHERE id = :id;"));
    // A null QString would be bound as SQL NULL, so a non-null literal takes its place.
    query.bindValue(QStringLiteral(":firstServiceMessage"),
                    firstServiceMessage.isNull() ? QStringLiteral("") : firstServiceMessage);
    query.bindValue(QStringLiteral(":firstMessage"), firstMessageId);
    query.bindValue(QStringLiteral(":id"), chatId);
    if (!query.exec())
        qCCritical(lcChatsStorageDirect) << "setChatFirstMessages" << query.lastError().text();
}

QPair<qint64, QString> ChatsLocalStorage::getChatFirstMessages(qint64 chatId)
{
    // An unknown chat and a failed query both end with this pair, 0 and a null string; the log is
    // what tells them apart.
    QPair<qint64, QString> result(0, QString());
    // Kept for the session: the chats model asks once per chat at its start.
    QSqlQuery& query = statement(GetFirstMessagesStatement);
    query.bindValue(QStringLiteral(":id"), chatId);
    if (!query.exec())
        qCCritical(lcChatsStorageDirect) << "getChatFirstMessages" << query.lastError().text();
    if (query.next())
        result = qMakePair(query.value(0).toLongLong(), query.value(1).toString());
    else
        qCDebug(lcChatsStorageDirect) << "getChatFirstMessages" << "no record found";
    // The statement outlives this call, so it is reset once the row has been copied out. Left
    // active, it would keep its read on the database open until the next use.
    query.finish();
    qCDebug(lcChatsStorageDirect) << "getChatFirstMessages" << result;
    return result;
}

// The first field of each entry holds the idOnServer here, not the local id. The rows are neither
// filtered nor ordered, so chats without a first message are listed too. An empty list can mean an
// empty table or a failed query.
QList<ChatFirstMessagesInfo> ChatsLocalStorage::getChatsFirstMessages()
{
    QList<ChatFirstMessagesInfo> result;
    QSqlQuery query(database_);
    if (!query.exec(QStringLiteral("SELECT idOnServer, firstMessageId, firstServiceMessage FROM Chats"))) {
        qCCritical(lcChatsStorageDirect) << "getChatsFirstMessages" << query.lastError().text();
        return result;
    }
    while (query.next())
        result.append(ChatFirstMessagesInfo{query.value(0).toLongLong(), query.value(1).toLongLong(),
                                            query.value(2).toString()});
    return result;
}

// Takes the entries in order and reads the stored value afresh for each, so a chat listed twice is
// compared with what its earlier entry wrote. With 120 stored, an entry of 80 is written and a
// following entry of 150 is skipped. An entry whose idOnServer matches no row changes nothing. No
// transaction is opened here.
void ChatsLocalStorage::updateChatsFirstMessages(const QList<ChatFirstMessagesInfo>& info)
{
    QSqlQuery select(database_);
    QSqlQuery update(database_);
    select.prepare(QStringLiteral("SELECT id, firstMessageId FROM Chats WHERE idOnServer = ?"));
    update.prepare(QStringLiteral("UPDATE Chats SET firstMessageId =:firstMessageId, "
                                  "firstServiceMessage=:firstServiceMessage WHERE id=:id"));
    QList<ChatFirstMessagesInfo> updated;
    for (const ChatFirstMessagesInfo& entry : info) {
        select.bindValue(0, entry.chatId);
        if (!select.exec())
            qCCritical(lcChatsStorageDirect) << "updateChatsFirstMessages" << select.lastError().text();
        // Only a lower horizon is taken; a stored 0 (no history kept) stays.
        if (select.next() && entry.firstMessageId < select.value(1).toLongLong()) {
            // The incoming entry knows the chat by its server id; the local id read here addresses
            // the update and goes into the signal.
            const qint64 localId = select.value(0).toLongLong();
            update.bindValue(QStringLiteral(":firstMessageId"), entry.firstMessageId);
            update.bindValue(QStringLiteral(":firstServiceMessage"),
                             entry.firstServiceMessage.isNull() ? QStringLiteral("") : entry.firstServiceMessage);
            update.bindValue(QStringLiteral(":id"), localId);
            if (!update.exec())
                qCCritical(lcChatsStorageDirect) << "updateChatsFirstMessages" << update.lastError().text();
            update.finish();
            updated.append(ChatFirstMessagesInfo{localId, entry.firstMessageId, entry.firstServiceMessage});
        }
        select.finish();
        // Emitted once per incoming entry, whether or not it changed a row, with the list gathered
        // up to then. Two lowered chats give a list of one and then a list of both, so receivers
        // must accept repeated entries and an empty list.
        emit callbackChatFirstMessagesUpdatedViaImport(updated);
    }
}

void ChatsLocalStorage::setChatLastServiceMessageId(qint64 chatId, const QString& serviceMessageId)
{
    qCDebug(lcChatsStorageDirect) << "setChatLastServiceMessageId" << "chat: " << chatId
                                  << "serviceMessageId: " << serviceMessageId;
    QSqlQuery query(database_);
    query.prepare(QStringLiteral("UPDATE Chats SET lastServiceMessageId = :lastServiceMessageId WHERE id = :id;"));
    query.bindValue(QStringLiteral(":lastServiceMessageId"),
                    serviceMessageId.isNull() ? QStringLiteral("") : serviceMessageId);
    query.bindValue(QStringLiteral(":id"), chatId);
    if (!query.exec())
        qCCritical(lcChatsStorageDirect) << "setChatLastServiceMessageId" << query.lastError().text();
}

// Returns a null string when the chat has no row or the query fails.
QString ChatsLocalStorage::getChatLastServiceMessageId(qint64 chatId)
{
    QString result;
    QSqlQuery query(database_);
    query.prepare(QStringLiteral("SELECT lastServiceMessageId FROM Chats WHERE id = :id;"));
    query.bindValue(QStringLiteral(":id"), chatId);
    if (!query.exec())
        qCCritical(lcChatsStorageDirect) << "getChatLastServiceMessageId" << query.lastError().text();
    if (query.next()) {
        result = query.value(0).toString();
        qCDebug(lcChatsStorageDirect) << "getChatLastServiceMessageId" << "chatid:" << chatId << "value:" << result;
    } else {
        qCDebug(lcChatsStorageDirect) << "getChatLastServiceMessageId" << "chatid:" << chatId << "value: not found";
    }
    return result;
}
