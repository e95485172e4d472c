/*
 * Supplies the SQL text for each StatementId, putting the longer statements together from shared
 * fragments. A message is spread over several tables: MessagesText, MessageResizes and
 * MessagePreviews are tied to it by its local id, MessageStatuses by the pair of senderHash and
 * senderMessageId. Values enter through placeholders, so their names, or their order where they
 * are question marks, are a contract with the code that binds them. Some statements depend on
 * others having run before them, notably those for marking as read, clearing a chat and
 * savepoints.
 */
#include "localmessagesstorage.h"

namespace {

// Every record select reads these columns and joins.
const char kMessageSelect[] =
    "SELECT messages.id,chatId,contactId,MessagesText.text,type,dateTime,destructionDateTime,contentFileName,       "
    "contentFileSize,fileMimeType, thumbnailid,       storageFileId,storageFileName,encryptedFileSize,storageDevId,"
    "senderMessageId,senderDevHash,       senderHash,storageAddr,attributes,replyMessageId,replyMessageSenderHash,"
    "blocksCount, thumbnails.thumbnail, serverMessageId,       textEntities, pushType, mentioned,       "
    "MessagePreviews.url, MessagePreviews.normalizedUrl, MessagePreviews.title, MessagePreviews.scaledImage, "
    "MessagePreviews.fullImage, MessagePreviews.imageWidth,       MessagePreviews.imageHeight, "
    "MessagePreviews.imageUrl, MessagePreviews.description, MessagePreviews.valid, MessagePreviews.sign FROM Messages "
    "INNER JOIN  MessagesText ON MessagesText.rowid = Messages.id LEFT OUTER JOIN Thumbnails ON messages.thumbnailId "
    "= thumbnails.id LEFT OUTER JOIN MessagePreviews ON messages.id = MessagePreviews.messageId ";

// Shared by the text and file inserts. The order must match kMessageValues entry by entry, so a
// column added here needs its placeholder at the same place there.
const char kMessageColumns[] =
    "id, chatId, contactId, type, dateTime, destructionDateTime,storageFileId, storageFileName, encryptedFileSize, "
    "storageDevId, senderMessageId, senderDevHash, senderHash, storageAddr, attributes, replyMessageId, "
    "replyMessageSenderHash";
// Placeholders for kMessageColumns, in the same order; SQL pairs the two lists by position, not by
// name.
const char kMessageValues[] =
    ":id, :chatId, :contactId, :type, :dateTime, :destructionDateTime,:storageFileId, :storageFileName, "
    ":encryptedFileSize, :storageDevId, :senderMessageId, :senderDevHash, :senderHash, :storageAddr, :attributes, "
    ":replyMessageId, :replyMessageSenderHash";

// A message of the chat that has no read or failed status row of its own:
// looked up by its sender identity (the statuses' unique index) rather than
// by a chat-wide list of every such message.
const char kReadOrFailedInChat[] =
    "NOT EXISTS ( SELECT 1 FROM MessageStatuses WHERE MessageStatuses.senderHash = Messages.senderHash AND "
    "MessageStatuses.senderMessageId = Messages.senderMessageId AND (MessageStatuses.status == %1 OR "
    "MessageStatuses.status == %2))";

// Finds the oldest received message without the given status. The inner select lists the messages
// that do have it and NOT IN removes them. The %1 slot takes one more condition, which must end in
// a space because AND follows directly. The chat and the type are bound twice, under numbered
// names.
const char kUnreadReceived[] =
    "WHERE chatId = :chatId1 AND type = :type1 %1AND Messages.id NOT IN ( SELECT Messages.id FROM Messages INNER "
    "JOIN MessageStatuses ON Messages.senderHash = MessageStatuses.senderHash AND Messages.senderMessageId = "
    "MessageStatuses.senderMessageId WHERE Messages.chatId = :chatId2 AND Messages.type = :type2 AND "
    "MessageStatuses.status = :status GROUP BY Messages.id ) ORDER BY dateTime LIMIT 1";

// Neither the service message of a created single chat nor a hidden removed
// message is part of a page or a date window.
const char kPageFilter[] =
    "AND (type != ? OR fileMimeType != ?) AND (fileMimeType IS NULL OR fileMimeType != ?) ";

// The shared part ends in a space, so a tail can begin directly with WHERE.
QString select(const char* tail)
{
    return QString::fromLatin1(kMessageSelect) + QString::fromLatin1(tail);
}

}  // namespace

// Returns an empty string for a value without SQL. The switch has no default, so a compiler that
// warns about unhandled enum values will point out a new id that lacks its text.
QString LocalMessagesStorage::statementText(StatementId id)
{
    switch (id) {
    // OR REPLACE deletes a row that collides on a unique key and inserts a fresh one, so columns
    // missing from this list, such as fileMimeType, fall back to their defaults instead of keeping
    // old values. The text itself is stored separately by InsertMessageText.
    case InsertTextMessage:
        return QStringLiteral("INSERT OR REPLACE INTO Messages(%1, serverMessageId, pushType, textEntities, "
                              "mentioned) VALUES(%2, :serverMessageId, :pushType, :textEntities, :mentioned);")
            .arg(QString::fromLatin1(kMessageColumns), QString::fromLatin1(kMessageValues));
    // Adds the file columns, downloadUrl among them, to what a text message stores. Both column
    // lists go into one arg call, which fills %1 and %2 in a single pass.
    case InsertFileMessage:
        return QStringLiteral("INSERT OR REPLACE INTO Messages(%1,contentFileName, contentFileSize, fileMimeType, "
                              "thumbnailId, blocksCount, serverMessageId, downloadUrl, pushType, textEntities, "
                              "mentioned ) VALUES(%2,:contentFileName, :contentFileSize, :fileMimeType, "
                              ":thumbnailId, :blocksCount, :serverMessageId, :downloadUrl, :pushType, "
                              ":textEntities, :mentioned );")
            .arg(QString::fromLatin1(kMessageColumns), QString::fromLatin1(kMessageValues));
    // Derived from the replacing form so that the two cannot drift apart. As a plain INSERT it
    // fails on a colliding row instead of overwriting a stored message.
    case InsertNewTextMessage:
        return statementText(InsertTextMessage).replace(QStringLiteral("INSERT OR REPLACE"), QStringLiteral("INSERT"));
    case InsertNewFileMessage:
        return statementText(InsertFileMessage).replace(QStringLiteral("INSERT OR REPLACE"), QStringLiteral("INSERT"));
    // Looks up which local id, if any, holds a sender identity.
    case VerifySenderIdentity:
        return QStringLiteral(
            "SELECT id FROM Messages WHERE senderHash = :senderHash AND senderMessageId = :senderMessageId;");
    // The rowid has to be the id of the message. Record selects use an inner join on it, so a
    // message without a row here is not returned by them at all, even if it has no text to show.
    case InsertMessageText:
        return QStringLiteral("INSERT OR REPLACE INTO MessagesText (rowid, text) VALUES (:rowid, :text);");
    case InsertResize:
        return QStringLiteral("INSERT OR REPLACE INTO MessageResizes (messageId, resizeNumber, width, height, format, "
                              "path, downloadUrl, downloadSize, state) VALUES (:messageId, :resizeNumber, :width, "
                              ":height, :format, :path, :downloadUrl, :downloadSize, :state);");
    case DeleteResizes:
        return QStringLiteral("DELETE FROM MessageResizes WHERE messageId = :messageId");
    // State and path change together, for one resize of the message, picked by its number; the
    // other resizes stay as they are.
    case SetResizeState:
        return QStringLiteral("UPDATE MessageResizes SET state = :state, path = :path WHERE messageId = :messageId "
                              "AND resizeNumber = :resizeNumber");
    // Overwrites a status row that collides with the table's unique index, while InsertStatus
    // fails on such a row.
    case ReplaceStatus:
        return QStringLiteral("INSERT OR REPLACE INTO MessageStatuses(senderHash, senderMessageId, status, "
                              "lastStatusChange) VALUES(:senderHash, :senderMessageId, :status, :lastStatusChange)");
    case InsertStatus:
        return QStringLiteral("INSERT INTO MessageStatuses(senderHash, senderMessageId, status, lastStatusChange) "
                              "VALUES(:senderHash, :senderMessageId, :status, :lastStatusChange)");
    // The status to remove is a bound value, so the statement deletes whichever status the caller
    // names and leaves the message's other rows.
    case DeleteErrorStatus:
        return QStringLiteral("DELETE FROM MessageStatuses WHERE senderHash = :senderHash AND senderMessageId = "
                              ":senderMessageId AND status = :status");
    // Lists the messages MarkReadByReadPtr would mark, under the same conditions. When the status
    // being set is one of the filtered ones, marked messages no longer match, so the ids have to
    // be fetched first. With a pointer of 120, server ids 90 and 120 qualify, while 0 and 121 do
    // not; a NULL server id does not either.
    case SelectUnreadByReadPtr:
        return QStringLiteral("SELECT id FROM Messages WHERE chatId = :chatId AND (type = :type OR type = :type2) "
                              "AND serverMessageId > 0 AND serverMessageId <= :serverMessageId AND ")
               + QString::fromLatin1(kReadOrFailedInChat).arg(QStringLiteral(":status"), QStringLiteral(":status2"));
    // No column list is given, so the four selected values land in table order: sender hash,
    // sender message id, status, time of change. A changed column order in MessageStatuses would
    // break this. The status written and the two that exclude a message have separate names
    // because they are bound independently.
    case MarkReadByReadPtr:
        return QStringLiteral("INSERT OR REPLACE INTO MessageStatuses SELECT senderHash, senderMessageId, "
                              ":status_set, :timestamp FROM Messages WHERE chatId = :chatId AND (type = :type OR "
                              "type = :type2) AND serverMessageId > 0 AND serverMessageId <= :serverMessageId AND ")
               + QString::fromLatin1(kReadOrFailedInChat)
                     .arg(QStringLiteral(":status_filter"), QStringLiteral(":status_filter2"));
    // The date counterpart of SelectUnreadByReadPtr: a message dated exactly dateTime is included,
    // and messages without a server id qualify as well.
    case SelectUnreadByDate:
        return QStringLiteral("SELECT id FROM Messages WHERE chatId = :chatId AND (type = :type OR type = :type2) "
                              "AND dateTime <= :dateTime AND ")
               + QString::fromLatin1(kReadOrFailedInChat).arg(QStringLiteral(":status"), QStringLiteral(":status2"));
    // Has to keep the same conditions as SelectUnreadByDate, otherwise the ids reported and the
    // rows marked would differ. It relies on the column order of MessageStatuses too.
    case MarkReadByDate:
        return QStringLiteral("INSERT OR REPLACE INTO MessageStatuses SELECT senderHash, senderMessageId, "
                              ":status_set, :timestamp FROM Messages WHERE chatId = :chatId AND (type = :type OR "
                              "type = :type2) AND dateTime <= :dateTime AND ")
               + QString::fromLatin1(kReadOrFailedInChat)
                     .arg(QStringLiteral(":status_filter"), QStringLiteral(":status_filter2"));
    // fullImage is left out here and filled in later by SetPreviewFullImage, which needs this row
    // to exist.
    case InsertPreview:
        return QStringLiteral("INSERT INTO MessagePreviews(messageId, url, normalizedUrl, title, scaledImage, "
                              "imageWidth, imageHeight, imageUrl, description, valid, sign) VALUES(:messageId, :url, "
                              ":normalizedUrl, :title, :scaledImage, :imageWidth, :imageHeight, :imageUrl, "
                              ":description, :valid, :sign)");
    case SetPreviewFullImage:
        return QStringLiteral("UPDATE MessagePreviews SET fullImage = :fullImage WHERE messageId = :messageId");
    // This and the following single-column updates find the message by local id. An unknown id
    // changes no row and is not an SQL error, so success alone does not prove that the message
    // exists.
    case SetMimeType:
        return QStringLiteral("UPDATE Messages SET fileMimeType = :fileMimeType WHERE id = :id");
    case SetDateTime:
        return QStringLiteral("UPDATE Messages SET dateTime = :dateTime WHERE id = :id");
    case SetDestructionDateTime:
        return QStringLiteral("UPDATE Messages SET destructionDateTime = :destructionDateTime WHERE id = :id");
    case SetContentFileName:
        return QStringLiteral("UPDATE Messages SET contentFileName = :contentFileName WHERE id = :id");
    case SetContentFileSize:
        return QStringLiteral("UPDATE Messages SET contentFileSize = :contentFileSize WHERE id = :id");
    case SetReplyId:
        return QStringLiteral("UPDATE Messages SET replyMessageId = :replyMessageId WHERE id = :id");
    case SetServerMessageId:
        return QStringLiteral("UPDATE Messages SET serverMessageId = :serverMessageId WHERE id = :id");
    // replyMessageId holds the sender's message id, not a local id, and different senders can use
    // the same number. With replies to (h1, 7) and (h2, 7), changing 7 to 42 for h1 must leave the
    // second alone, hence the test on the hash.
    case RemapReplyIds:
        return QStringLiteral("UPDATE Messages SET replyMessageId = :newReplyToSenderMessageId WHERE replyMessageId "
                              "= :oldReplyToSenderMessageId AND replyMessageSenderHash = :oldReplyToSenderHash");
    // Changes an existing text row only; unlike InsertMessageText it creates none when the message
    // has no row.
    case UpdateText:
        return QStringLiteral("UPDATE MessagesText SET text = :text WHERE rowid = :rowid");
    // Entities and the mention flag live in Messages while the text lives in MessagesText, so an
    // edit that affects both needs UpdateText as well.
    case UpdateTextEntities:
        return QStringLiteral("UPDATE Messages SET textEntities = :textEntities, mentioned = :mentioned WHERE id = :id");
    // Names only the Messages row; the statuses of the same identity have their own statement
    // below.
    case DeleteMessageRow:
        return QStringLiteral(
            "DELETE FROM Messages WHERE senderHash = :senderHash AND senderMessageId = :senderMessageId");
    case DeleteMessageStatuses:
        return QStringLiteral(
            "DELETE FROM MessageStatuses WHERE senderHash = :senderHash AND senderMessageId = :senderMessageId");
    case DeleteChatStatuses:
        // The pair must belong to one message of the chat: another chat's
        // (h1, 7) stays when the chat holds (h1, 5) and (h2, 7).
        return QStringLiteral("DELETE FROM MessageStatuses WHERE EXISTS (SELECT 1 FROM Messages WHERE "
                              "Messages.chatId = :chatId AND Messages.senderHash = MessageStatuses.senderHash AND "
                              "Messages.senderMessageId = MessageStatuses.senderMessageId)");
    // Has to come after DeleteChatStatuses, which finds the chat's statuses through these rows and
    // would match nothing once they are gone.
    case DeleteChatRows:
        return QStringLiteral("DELETE FROM Messages WHERE chatId = :chatId");
    // sqlite_sequence is where SQLite keeps the highest id given out for an AUTOINCREMENT table.
    // With seq at 500 the next message gets 501, or a higher id if the table already holds a
    // larger one.
    case SelectSequence:
        return QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'Messages'");
    case UpdateSequence:
        return QStringLiteral("UPDATE sqlite_sequence SET seq = :seq  WHERE name='Messages'");
    // For the case where the table has no Messages entry yet, when UpdateSequence changes nothing.
    // SQLite puts no unique key on the name, so running this beside an existing entry would add a
    // second one.
    case InsertSequence:
        return QStringLiteral("INSERT INTO sqlite_sequence(seq,name) VALUES(:seq, 'Messages')");
    // The id is qualified because the joined Thumbnails table has an id column too, and a bare id
    // would be ambiguous.
    case SelectById:
        return select("WHERE messages.id = :messageId ");
    case SelectBySenderIdentity:
        return select("WHERE senderMessageId = :senderMessageId AND senderHash = :senderHash; ");
    case SelectByServerId:
        return select("WHERE chatId = :chatId AND serverMessageId = :serverMessageId; ");
    // Sorted so that the first row is the nearest higher server id; the reader stops after that
    // row.
    case SelectFirstAfterServerId:
        return select("WHERE chatId = :chatId AND serverMessageId > :serverMessageId AND type = :type ORDER BY "
                      "serverMessageId; ");
    // The empty argument removes the %1 marker, leaving the plain unread condition.
    case SelectFirstUnread:
        return select(kUnreadReceived).arg(QString());
    case SelectFirstUnreadMention:
        return select(kUnreadReceived).arg(QStringLiteral("AND mentioned = 1 "));
    // Leaves out a message as soon as it has any one of the four bound statuses. The rest come
    // oldest first.
    case SelectWithoutStatuses:
        return select("WHERE chatId = :chatId1 AND type = :type1 AND messages.id NOT IN ( SELECT Messages.id FROM "
                      "Messages INNER JOIN MessageStatuses ON Messages.senderHash = MessageStatuses.senderHash AND "
                      "Messages.senderMessageId = MessageStatuses.senderMessageId WHERE Messages.chatId = :chatId2 "
                      "AND Messages.type = :type2 AND (MessageStatuses.status = :status1 OR MessageStatuses.status = "
                      ":status2      OR MessageStatuses.status = :status3 OR MessageStatuses.status = :status4) "
                      "GROUP BY Messages.id ) ORDER BY dateTime");
    case SelectOneWithoutStatuses:
        // The message's own statuses, looked up by its sender identity: the
        // same rows the chat-wide join above finds for it.
        return select("WHERE messages.id = :messageId AND chatId = :chatId AND type = :type AND NOT EXISTS ( SELECT 1 "
                      "FROM MessageStatuses WHERE MessageStatuses.senderHash = Messages.senderHash AND "
                      "MessageStatuses.senderMessageId = Messages.senderMessageId AND (MessageStatuses.status = "
                      ":status1 OR MessageStatuses.status = :status2 OR MessageStatuses.status = :status3 OR "
                      "MessageStatuses.status = :status4) ) ");
    // Sets no ORDER BY, so callers cannot count on date order.
    case SelectMissedCalls:
        return select("WHERE chatId = :chatId1 AND fileMimeType = :fileMimeType");
    // The inner select sorts newest first so that LIMIT and OFFSET count from the latest message;
    // the outer one turns the page back to oldest first. The IS NULL test is needed because
    // comparing NULL with != gives NULL, not true: without it, a text with no fileMimeType would
    // drop out of every page.
    case SelectPage:
        return QStringLiteral("SELECT * FROM    (")
               + select("WHERE chatId = :chatId    AND (type != :type OR fileMimeType != :fileMimeType)    AND "
                        "(fileMimeType IS NULL OR fileMimeType != :fileMimeType2)    ORDER BY dateTime DESC LIMIT "
                        ":count OFFSET :position")
               + QStringLiteral(") ORDER BY dateTime");
    // The inner descending sort makes LIMIT keep the messages closest to the date. For dates 10,
    // 20, 30, 40, a bound date of 40 and a limit of 2, it picks 30 and 20, and the outer sort
    // returns 20, 30. An ascending sort inside would pick 10 and 20.
    case SelectWindowBefore:
        return QStringLiteral("SELECT * FROM (")
               + select("WHERE chatId = ? AND dateTime< ? ") + QString::fromLatin1(kPageFilter)
               + QStringLiteral("ORDER BY dateTime DESC LIMIT ?) ORDER BY dateTime");
    // Ascending order already puts the messages closest to the date first, so no outer select is
    // needed. The question marks stand in the same order as in SelectWindowBefore, which lets one
    // binding list serve both.
    case SelectWindowAfter:
        return select("WHERE chatId = ? AND dateTime> ? ") + QString::fromLatin1(kPageFilter)
               + QStringLiteral("ORDER BY dateTime LIMIT ?");
    // The comparison yields 1 or 0 per row, so its sum is the number of newer messages. SUM over
    // no rows is NULL, which COALESCE turns into 0 for an empty chat.
    case SelectPlace:
        // Both counts come from the (chatId, dateTime) index without a row read.
        return QStringLiteral("SELECT COUNT(*), COALESCE(SUM(dateTime > ?), 0) FROM Messages WHERE chatId = ?");
    // The offset skips that many newer messages: 0 gives the latest date, and an offset past the
    // end gives no row.
    case SelectDateAt:
        return QStringLiteral("SELECT dateTime FROM Messages WHERE chatId = ? ORDER BY dateTime DESC LIMIT 1 OFFSET ?");
    // Ordered by time of change, so the most recent status comes last.
    case SelectStatuses:
        return QStringLiteral("SELECT status, lastStatusChange FROM MessageStatuses WHERE senderHash = :senderHash AND "
                              "senderMessageId = :senderMessageId ORDER BY lastStatusChange");
    // The order follows resizeId; resizeNumber, by which SetResizeState finds a resize, is not
    // among the selected columns.
    case SelectResizes:
        return QStringLiteral("SELECT width, height, format, path, downloadUrl, downloadSize, state FROM "
                              "MessageResizes WHERE messageId = :messageId ORDER BY resizeId;");
    // Smaller ids are the candidates, but the latest date decides among them. If id 4 is dated 50
    // and id 6 is dated 40, a start from 9 gives 4.
    case SelectPreviousOfType:
        return QStringLiteral("SELECT id FROM Messages WHERE chatId = :chatId AND type = :type AND id < :messageId "
                              "ORDER BY dateTime DESC LIMIT 1");
    // The chat appears twice under one name and is bound once, unlike the unread selects with
    // their numbered names.
    case SelectIdsWithoutStatus:
        return QStringLiteral("SELECT id FROM Messages WHERE chatId = :chatId AND type = :type AND id NOT IN ( "
                              "SELECT Messages.id FROM Messages JOIN MessageStatuses ON Messages.senderHash = "
                              "MessageStatuses.senderHash AND Messages.senderMessageId = "
                              "MessageStatuses.senderMessageId WHERE Messages.chatId = :chatId AND "
                              "MessageStatuses.status == :status)");
    // The lower bound is on the id while the order is by date, so a limited result holds the
    // earliest dated matches above that id.
    case SelectIdsByMimeType:
        return QStringLiteral("SELECT id FROM Messages WHERE Messages.chatId = :chatId AND Messages.id > :fromMsgId "
                              "AND Messages.fileMimeType = :fileMimeType ORDER BY Messages.dateTime LIMIT :limit;");
    case SelectIdsByContentFileName:
        return QStringLiteral("SELECT id FROM Messages WHERE contentFileName = :contentFileName;");
    // Looks in MessageResizes alone, so the same messageId comes back once per matching resize.
    case SelectIdByResizeUrl:
        return QStringLiteral("SELECT messageId FROM MessageResizes WHERE downloadUrl = :downloadUrl AND messageId != "
                              ":exceptId ORDER BY messageId");
    case SelectReplyIds:
        return QStringLiteral("SELECT id FROM Messages WHERE replyMessageId = :replyId");
    // The literal 3 is the service type, kService on the reading side, and has to change with it.
    // A NULL fileMimeType counts as plain text. LIMIT applies after the date sort, so a limited
    // search keeps the oldest hits.
    case SearchTexts:
        // The full-text match drives the join: asked row by row, fts5 would
        // evaluate the expression once per message of the chat.
        return QStringLiteral("SELECT MessagesText.rowid, MessagesText.text from MessagesText CROSS JOIN Messages ON "
                              "Messages.id = MessagesText.rowid WHERE Messages.chatId = :chatId AND Messages.id > "
                              ":fromMsgId AND (Messages.fileMimeType IS NULL OR Messages.fileMimeType IN (:mimeType, "
                              ":previewMimeType)) "
                              "AND Messages.type <> 3 AND MessagesText.text MATCH :request ORDER BY "
                              "Messages.dateTime LIMIT :limit;");
    // Opens a named point inside or outside a transaction; the release and rollback statements
    // must use exactly the same name.
    case Savepoint:
        return QStringLiteral("SAVEPOINT LocalMessagesStorageWrite");
    // Keeps the changes made since the savepoint. If it was opened outside a transaction, the
    // release also commits them.
    case ReleaseSavepoint:
        return QStringLiteral("RELEASE SAVEPOINT LocalMessagesStorageWrite");
    // Undoes the changes but leaves the savepoint open, as SQLite defines it, so a release has to
    // follow to close it.
    case RollbackToSavepoint:
        return QStringLiteral("ROLLBACK TO SAVEPOINT LocalMessagesStorageWrite");
    // Marks the end of the ids and has no SQL; it falls through to the empty result.
    case StatementCount:
        break;
    }
    return {};
}
