/*
 * Writes chat messages and everything attached to them: text, image resizes, statuses, previews
 * and read marks. The adding methods all come together in insertMessage, which chooses how the
 * write is protected and lets writeMessageRows store the row, check it, and add text and resizes.
 * A message is addressed in two ways: by its local id for text, resizes, previews and single
 * fields, and by sender hash plus sender message id for statuses and deletion. Work of several
 * statements runs between beginWrite and endWrite, whose argument tells whether to keep or undo
 * it.
 */
#include "localmessagesstorage.h"

#include "core/datamodels/messagedeliverystatus.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcMessagesStorageWriting, "c.mesgs.st")

constexpr int kDeliveryRead = int(CoreApi::MessageDeliveryStatus::Read);
// Status column values of a read and of a failed delivery.
constexpr int kWritingStoredRead = kDeliveryRead + 1;
// Delivery statuses are stored one higher than their value, so this is what setMessageStatus
// writes for delivery status 4.
constexpr int kStoredError = 5;

qint64 msecs(const QDateTime& time)
{
    return time.toMSecsSinceEpoch();
}

// The silent flag is tested first and wins: a message with both flags set is stored as 2, one that
// is only pushed as 1, and one with neither as 0.
int pushTypeOf(const NewMessageInfo& info)
{
    if (info.pushedSilently)
        return 2;
    return info.pushed ? 1 : 0;
}

}  // namespace

// The id works both ways: with useGivenId it is read as the id to store under, otherwise it
// receives the new one. A failed call leaves it untouched.
bool LocalMessagesStorage::addNewMessage(const NewMessageInfo& info, qint64& id, bool useGivenId)
{
    // The sequence is read even when the id is given, so a sequence that can't be read fails both
    // uses.
    qint64 sequence = 0;
    if (!messagesSequence(sequence))
        return false;
    // With the sequence at 41 a message without a given id becomes 42.
    const qint64 newId = useGivenId ? id : sequence + 1;
    // A message without a sender message id takes its own local id for it: new id 42 with
    // senderMessageId 0 is stored with 42 in both columns. Statuses and deletion find the message
    // by that value.
    if (!insertMessage(info, nullptr, newId, info.senderMessageId == 0, nullptr))
        return false;
    if (!useGivenId)
        id = newId;
    return true;
}

// Unlike addNewMessage this keeps info.senderMessageId as it is, even when it is 0, and doesn't
// look at the sequence.
bool LocalMessagesStorage::addNewMessageWithId(const NewMessageInfo& info, qint64 id)
{
    return insertMessage(info, nullptr, id, false, nullptr);
}

// Follows the same id rules as addNewMessage. The thumbnailId may be null; it is written only when
// a thumbnail was counted or created, so the caller should set a starting value, and rely on the
// result only if the call returns true.
bool LocalMessagesStorage::addNewMessageWithContent(const NewMessageInfo& info, const MessageContentInfo& content,
                                                    qint64& id, qint64* thumbnailId, bool useGivenId)
{
    qint64 sequence = 0;
    if (!messagesSequence(sequence))
        return false;
    const qint64 newId = useGivenId ? id : sequence + 1;
    if (!insertMessage(info, &content, newId, info.senderMessageId == 0, thumbnailId))
        return false;
    if (!useGivenId)
        id = newId;
    return true;
}

// As with addNewMessageWithId, a senderMessageId of 0 is stored as 0 and not replaced by the id.
bool LocalMessagesStorage::addNewMessageWithContentWithId(const NewMessageInfo& info,
                                                          const MessageContentInfo& content, qint64 id,
                                                          qint64* thumbnailId)
{
    return insertMessage(info, &content, id, false, thumbnailId);
}

// Takes the sender message id separately because the one in info may be 0 while the row was
// written under its local id.
void LocalMessagesStorage::reportSqlError(const NewMessageInfo& info, qint64 senderMessageId, const QString& text)
{
    if (errorsReports_) {
        errorsReports_->reportLocalStorageSqlError(info.senderHash, info.senderDevHash,
                                                   static_cast<qulonglong>(senderMessageId), info.receiverHash,
                                                   info.chatIdOnServer, text);
    }
}

// Tries the cheap way first when a batch is open, and otherwise, or when the plain insert was
// refused, writes under beginWrite. Either way a false result comes after the rows of this message
// were taken back, by deletion or by endWrite(false).
bool LocalMessagesStorage::insertMessage(const NewMessageInfo& info, const MessageContentInfo* content, qint64 id,
                                         bool idAsSenderMessageId, qint64* thumbnailId)
{
    // This value, not info.senderMessageId, must be used from here on: the insert, its check, the
    // deletion and the reports all have to name the same row.
    const qint64 senderMessageId = idAsSenderMessageId ? id : info.senderMessageId;
    // Reports carry the message's identity and fixed texts, never its content.
    auto reportInvalid = [&](const char* text) {
        if (errorsReports_) {
            errorsReports_->reportFieldsValidationError(info.senderHash, info.senderDevHash,
                                                        static_cast<qulonglong>(senderMessageId), info.receiverHash,
                                                        info.chatIdOnServer, QString::fromLatin1(text));
        }
    };
    // The two checks only report. A message with an empty text or mime type is still stored, and
    // the call can return true for it.
    if (!content && info.text.isEmpty())
        reportInvalid("Empty text in message");
    if (content && content->fileMimeType.isEmpty())
        reportInvalid("Empty mimeType in message");
    // IdentityFailed has no report here; the call just returns false.
    const auto reportFailure = [&](RowsWritten written) {
        if (written == RowFailed)
            reportSqlError(info, senderMessageId, QStringLiteral("Messages insert failed"));
        else if (written == TextFailed)
            reportSqlError(info, senderMessageId, QStringLiteral("MessagesText insert failed"));
        else if (written == ResizesFailed)
            reportSqlError(info, senderMessageId, QStringLiteral("MessageResizes insert failed"));
    };

    // Inside an open transaction a savepoint per message makes the full-text
    // table write its pending terms out as a segment of their own at every
    // message, most of a received pack's work. A new row (no id or sender
    // identity taken) needs none: if a later step fails it is deleted again,
    // which its text and resizes follow. A thumbnail is container work that
    // only the savepoint takes back, and a taken id or identity is replaced
    // under the savepoint as before.
    const bool thumbnailWork = content && (content->thumbnailId != 0 || !content->thumbnail.isEmpty());
    // Text messages in a batch come through here, and so do files without any thumbnail. A file
    // with a thumbnail id or thumbnail bytes goes on to beginWrite even inside a batch.
    if (inBatch() && !thumbnailWork) {
        // RowFailed is the one failure that goes on below, where the insert is tried again in its
        // replacing form. It must not be reported yet, since the second try may well succeed.
        const RowsWritten written = writeMessageRows(info, content, id, senderMessageId, 0, true);
        if (written == AllWritten)
            return true;
        if (written != RowFailed) {
            // Text, resize and identity failures happen after the row went in, and no savepoint
            // covers it here. Without this deletion the surrounding batch would commit a
            // half-written message.
            run(DeleteMessageRow, {{":senderHash", info.senderHash}, {":senderMessageId", senderMessageId}});
            reportFailure(written);
            return false;
        }
    }

    if (!beginWrite())
        return false;
    // Zero stands for no thumbnail throughout, and writeMessageRows turns it into NULL.
    qint64 thumbnail = 0;
    if (content) {
        // An existing thumbnail is shared, so it gets one more reference for this message. Its id
        // wins over any thumbnail bytes that came along.
        if (content->thumbnailId != 0) {
            thumbnail = content->thumbnailId;
            if (thumbnailId)
                *thumbnailId = thumbnail;
            if (container_)
                container_->incrementRefCountOfThumbnail(thumbnail);
        } else if (!content->thumbnail.isEmpty() && container_) {
            // Created after beginWrite, so that a failed message takes its thumbnail back with it.
            const qint64 created = container_->createNewThumbnailAndReturnId(content->thumbnail);
            // A thumbnail that can't be created doesn't fail the message, which is then stored
            // without one.
            if (created > 0) {
                thumbnail = created;
                if (thumbnailId)
                    *thumbnailId = thumbnail;
            }
        }
    }
    // The replacing inserts are used here, so an id or sender identity that is already taken is no
    // error on this path.
    const RowsWritten written = writeMessageRows(info, content, id, senderMessageId, thumbnail, false);
    if (written != AllWritten) {
        endWrite(false);
        reportFailure(written);
        return false;
    }
    return endWrite(true);
}

// Writes in a fixed order, row, check, text, resizes, and returns at the first failure with the
// step that failed. It undoes nothing itself: insertMessage decides from the result what has to be
// taken back.
LocalMessagesStorage::RowsWritten LocalMessagesStorage::writeMessageRows(const NewMessageInfo& info,
                                                                         const MessageContentInfo* content, qint64 id,
                                                                         qint64 senderMessageId, qint64 thumbnail,
                                                                         bool newRow)
{
    // Content selects the file or the text insert, and newRow the form that expects a free id and
    // identity over the one that replaces.
    const StatementId insert = content ? (newRow ? InsertNewFileMessage : InsertFileMessage)
                                       : (newRow ? InsertNewTextMessage : InsertTextMessage);
    // The columns both inserts share are bound first; run binds the rest.
    QSqlQuery* query = statement(insert);
    // These names must exist in all four insert statements. A column that only file messages have
    // belongs in the run call below.
    const std::pair<const char*, QVariant> shared[] = {
        {":id", id},
        {":chatId", info.chatId},
        {":contactId", info.contactId},
        {":type", info.type},
        {":dateTime", msecs(info.dateTime)},
        {":destructionDateTime", msecs(info.destructionDateTime)},
        {":storageFileId", info.storageFileId},
        {":storageFileName", info.storageFileName},
        {":encryptedFileSize", info.encryptedFileSize},
        {":storageDevId", info.storageDevId},
        {":senderMessageId", senderMessageId},
        {":senderDevHash", info.senderDevHash},
        {":senderHash", info.senderHash},
        {":storageAddr", info.storageAddr},
        {":attributes", info.attributes},
        {":replyMessageId", info.replyMessageId},
        {":replyMessageSenderHash", info.replyMessageSenderHash},
        {":serverMessageId", info.serverMessageId},
        {":pushType", pushTypeOf(info)},
        {":textEntities", info.textEntities},
        {":mentioned", info.mentioned},
    };
    // The statement may be missing, so this check has to come before the first bindValue. Nothing
    // has been written yet, which is why it counts as RowFailed.
    if (!query)
        return RowFailed;
    for (const auto& value : shared)
        query->bindValue(QString::fromLatin1(value.first), value.second);
    QSqlQuery* inserted = nullptr;
    // Relies on run using the very query that statement returned for this id: the values bound
    // above must still be there when it executes.
    if (content) {
        inserted = run(insert, {{":contentFileName", content->contentFileName},
                                {":contentFileSize", content->contentFileSize},
                                {":fileMimeType", QString::fromUtf8(content->fileMimeType)},
                                {":thumbnailId", thumbnail != 0 ? QVariant(thumbnail) : QVariant()},
                                {":blocksCount", static_cast<int>(info.blocksCount)},
                                {":downloadUrl", info.downloadUrl}});
    } else {
        inserted = run(insert, {});
    }
    if (!inserted)
        return RowFailed;

    // The row of this sender identity must now be the new one.
    QSqlQuery* verify =
        run(VerifySenderIdentity, {{":senderHash", info.senderHash}, {":senderMessageId", senderMessageId}}, true);
    if (!verify)
        return IdentityFailed;
    // No row under the identity right after a successful insert means the message can't be found
    // by its sender, so it is treated as failed.
    if (!verify->next()) {
        qCCritical(lcMessagesStorageWriting) << objectName()
                                             << (content ? "addNewMessageWithContentWithId_" : "addNewMessageWithId_")
                                             << lastError().text();
        verify->finish();
        return IdentityFailed;
    }
    // The value is read before finish, which ends the result and makes the statement ready for its
    // next use.
    const qint64 storedId = verify->value(0).toLongLong();
    verify->finish();
    // Another id here means the identity belongs to a different message. Text and resizes are
    // stored by id, while statuses go by identity, so going on would attach them to two different
    // messages.
    if (storedId != id)
        return IdentityFailed;

    if (!addMessageText(id, info.text))
        return TextFailed;
    if (content && !addMessageResizes(id, content->resizes))
        return ResizesFailed;
    return AllWritten;
}

// The text lives in a table of its own whose rowid is the message id, which is how
// updateMessageText finds it again.
bool LocalMessagesStorage::addMessageText(qint64 id, const QString& text)
{
    return run(InsertMessageText, {{":rowid", id}, {":text", text}}) != nullptr;
}

// Stops at the first failed resize and leaves the earlier ones in place, so callers must be able
// to undo them: setMessageResizes through endWrite, insertMessage also by deleting the row.
bool LocalMessagesStorage::addMessageResizes(qint64 id, const QList<MessageResizeInfo>& resizes)
{
    // The position in the list becomes the resize number, the first being 0. setMessageResizeState
    // addresses a resize by it, so the order of the list matters.
    for (int n = 0; n < resizes.size(); ++n) {
        const MessageResizeInfo& resize = resizes.at(n);
        if (!run(InsertResize, {{":messageId", id},
                                {":resizeNumber", n},
                                {":width", resize.width},
                                {":height", resize.height},
                                {":format", resize.format},
                                {":path", resize.path},
                                {":downloadUrl", QString::fromUtf8(resize.downloadUrl)},
                                {":downloadSize", resize.downloadSize},
                                {":state", resize.state}})) {
            return false;
        }
    }
    return true;
}

// Replaces the whole set: old resizes are deleted and the new ones numbered from 0 again. An empty
// list just removes them, and a failure brings the old set back.
bool LocalMessagesStorage::setMessageResizes(qint64 id, const QList<MessageResizeInfo>& resizes)
{
    if (!beginWrite())
        return false;
    if (!run(DeleteResizes, {{":messageId", id}}))
        return endWrite(false);
    return endWrite(addMessageResizes(id, resizes));
}

// Expects the number that the resize got from its place in the list given to addMessageResizes.
bool LocalMessagesStorage::setMessageResizeState(qint64 id, qint8 resizeNumber, int state, const QString& path)
{
    return run(SetResizeState, {{":state", state},
                                {":path", path},
                                {":messageId", id},
                                {":resizeNumber", static_cast<int>(resizeNumber)}}) != nullptr;
}

// Takes the status already encoded. Three kinds share the column without meeting: delivery
// statuses lie below 256, content states are shifted by 8 bits, and the edited flag by 16.
bool LocalMessagesStorage::replaceStatusRow(qint64 senderMessageId, const QByteArray& senderHash,
                                            const QDateTime& time, int status)
{
    return run(ReplaceStatus, {{":senderHash", senderHash},
                               {":senderMessageId", senderMessageId},
                               {":status", status},
                               {":lastStatusChange", msecs(time)}}) != nullptr;
}

// Stores the delivery status plus one, so delivery status 0 becomes 1. The result speaks only for
// the status row itself, not for the clearing of an old error.
bool LocalMessagesStorage::setMessageStatus(qint64 senderMessageId, const QByteArray& senderHash,
                                            const QDateTime& time, qint8 deliveryStatus)
{
    if (!replaceStatusRow(senderMessageId, senderHash, time, static_cast<int>(deliveryStatus) + 1))
        return false;
    // Rows of every status reached are kept, and read marks pass over a
    // message with an error row: one that left its error (sent again by its
    // Retry, or reported delivered) would never read as read.
    const int stored = static_cast<int>(deliveryStatus) + 1;
    // An error that was just stored must not be deleted again by the step below, and a read status
    // leaves error rows alone too.
    if (stored == kStoredError || stored == kWritingStoredRead)
        return true;
    // The status is stored either way: a kept error row only keeps read
    // marks off this one message.
    if (!run(DeleteErrorStatus,
             {{":senderHash", senderHash}, {":senderMessageId", senderMessageId}, {":status", kStoredError}}))
        qCWarning(lcMessagesStorageWriting) << objectName() << "setMessageStatus, its error row stays";
    return true;
}

// Adds a content state with the insert statement, where replaceMessageContentState uses the
// replacing one. State 0 is stored as 256 and state 1 as 512, above every delivery status.
bool LocalMessagesStorage::addMessageStatus(qint64 senderMessageId, const QByteArray& senderHash,
                                            const QDateTime& time, qint8 contentState)
{
    return run(InsertStatus, {{":senderHash", senderHash},
                              {":senderMessageId", senderMessageId},
                              {":status", (static_cast<int>(contentState) + 1) << 8},
                              {":lastStatusChange", msecs(time)}}) != nullptr;
}

// The encoding must stay equal to that of addMessageStatus, or the two would write different
// values for the same state.
bool LocalMessagesStorage::replaceMessageContentState(qint64 senderMessageId, const QByteArray& senderHash,
                                                      const QDateTime& time, qint8 contentState)
{
    return replaceStatusRow(senderMessageId, senderHash, time, (static_cast<int>(contentState) + 1) << 8);
}

// Stores the edited flag, not a delivery status: false gives 65536 and true 131072. The added one
// keeps an unedited mark different from 0.
bool LocalMessagesStorage::replaceMessageStatus(qint64 senderMessageId, const QByteArray& senderHash,
                                                const QDateTime& time, bool edited)
{
    const int flag = static_cast<quint8>(edited);
    return replaceStatusRow(senderMessageId, senderHash, time, (flag + 1) << 16);
}

// Shared by both ways of marking a chat read. The select collects the ids for the caller, then the
// mark writes the read status. The limit carries the placeholder name with its value, so it must
// fit both statements; the operation serves only the log.
bool LocalMessagesStorage::markRead(StatementId select, StatementId mark, const char* operation, qint64 chatId,
                                    int kind, const std::pair<const char*, QVariant>& limit,
                                    QList<qint64>* markedIds)
{
    if (!beginWrite())
        return false;
    // Each kind is bound together with a second type: kind 1 with 2, any other with 3, so kind 0
    // gives 0 and 3.
    const int kind2 = kind == 1 ? 2 : 3;
    QSqlQuery* ids = run(select, {{":chatId", chatId},
                                  {":type", kind},
                                  {":type2", kind2},
                                  limit,
                                  {":status", kWritingStoredRead},
                                  {":status2", kStoredError}},
                         true);
    int found = 0;
    // A failed select costs the caller the ids but not the marks: the update below still runs and
    // alone decides the result.
    if (!ids) {
        qCCritical(lcMessagesStorageWriting) << objectName() << operation << lastError().text();
    } else {
        // The ids are appended, so what the list held before stays. They are collected before the
        // mark is written and count only if the call returns true.
        while (ids->next()) {
            ++found;
            if (markedIds)
                markedIds->append(ids->value(0).toLongLong());
        }
        // Ends the select before the update below changes what it was reading.
        ids->finish();
    }
    // The mark chooses what the select chose, in the same write: with nothing
    // chosen (a chat read already) the chat is not walked a second time.
    if (ids && found == 0)
        return endWrite(true);
    // The filters repeat those of the select, read and error, under other names. Changing one
    // statement's choice without the other would make the returned ids differ from the messages
    // marked.
    const bool marked = run(mark, {{":status_set", kWritingStoredRead},
                                   {":timestamp", QDateTime::currentMSecsSinceEpoch()},
                                   {":chatId", chatId},
                                   {":type", kind},
                                   {":type2", kind2},
                                   limit,
                                   {":status_filter", kWritingStoredRead},
                                   {":status_filter2", kStoredError}}) != nullptr;
    if (!marked)
        qCCritical(lcMessagesStorageWriting) << objectName() << operation << lastError().text();
    return endWrite(marked);
}

// The limit is the server's message id, so it suits a read position that came as an id.
bool LocalMessagesStorage::updateReadStatusWithReadPtr(qint64 chatId, const QByteArray& /*readerHash*/,
                                                       qint64 serverMessageId, QList<qint64>* markedIds, int kind)
{
    return markRead(SelectUnreadByReadPtr, MarkReadByReadPtr, "updateReadStatusWithReadPtr", chatId, kind,
                    {":serverMessageId", serverMessageId}, markedIds);
}

// The limit is a time, turned into milliseconds like the dateTime column that insertMessage fills.
bool LocalMessagesStorage::updateReadStatusWithDateTime(qint64 chatId, const QDateTime& date,
                                                        QList<qint64>* markedIds, int kind)
{
    return markRead(SelectUnreadByDate, MarkReadByDate, "updateReadStatusWithDateTime", chatId, kind,
                    {":dateTime", msecs(date)}, markedIds);
}

// The full image isn't part of this row's values; setMessagePreviewFullImage stores it separately.
bool LocalMessagesStorage::addMessagePreview(qint64 id, const CoreApi::MessagePreviewInfo& preview)
{
    return run(InsertPreview, {{":messageId", id},
                               {":url", preview.url},
                               {":normalizedUrl", preview.normalizedUrl},
                               {":title", preview.title},
                               {":scaledImage", preview.scaledImage},
                               {":imageWidth", static_cast<qint64>(preview.imageWidth)},
                               {":imageHeight", static_cast<qint64>(preview.imageHeight)},
                               {":imageUrl", preview.imageUrl},
                               {":description", preview.description},
                               {":valid", preview.valid ? 1 : 0},
                               {":sign", preview.sign}}) != nullptr;
}

// Finds the preview by its message id, so addMessagePreview has to come first for the image to
// have a row to go to.
bool LocalMessagesStorage::setMessagePreviewFullImage(qint64 id, const QByteArray& image)
{
    return run(SetPreviewFullImage, {{":fullImage", image}, {":messageId", id}}) != nullptr;
}

// This and the single-field setters after it report whether the statement ran. An update that
// matches no row is no error in SQL, so true doesn't prove that the message exists.
bool LocalMessagesStorage::setMessageMimeType(qint64 id, const QString& typeIdentifier)
{
    return run(SetMimeType, {{":fileMimeType", typeIdentifier}, {":id", id}}) != nullptr;
}

bool LocalMessagesStorage::setMessageDateTime(qint64 id, const QDateTime& dateTime)
{
    return run(SetDateTime, {{":dateTime", msecs(dateTime)}, {":id", id}}) != nullptr;
}

bool LocalMessagesStorage::setMessageDestructionDateTime(qint64 id, const QDateTime& dateTime)
{
    return run(SetDestructionDateTime, {{":destructionDateTime", msecs(dateTime)}, {":id", id}}) != nullptr;
}

bool LocalMessagesStorage::setMessageContentFileName(qint64 id, const QString& path)
{
    return run(SetContentFileName, {{":contentFileName", path}, {":id", id}}) != nullptr;
}

// Changes the size of the local content file alone; encryptedFileSize is a column of its own and
// stays.
bool LocalMessagesStorage::setMessageContentFileSize(qint64 id, quint64 size)
{
    return run(SetContentFileSize, {{":contentFileSize", size}, {":id", id}}) != nullptr;
}

bool LocalMessagesStorage::setMessageReplyId(qint64 id, qint64 replyMessageId)
{
    return run(SetReplyId, {{":replyMessageId", replyMessageId}, {":id", id}}) != nullptr;
}

// Ties a stored message to the id the server gave it, which updateReadStatusWithReadPtr later
// compares with its limit.
bool LocalMessagesStorage::addServerMessageId(qint64 id, qint64 serverMessageId)
{
    if (run(SetServerMessageId, {{":serverMessageId", serverMessageId}, {":id", id}}))
        return true;
    qCCritical(lcMessagesStorageWriting) << objectName() << "addServerMessageId" << lastError().text();
    return false;
}

// For a message whose sender message id changed: replies that point to the old id and sender hash
// are turned to the new id. The hash takes part only in the match, so the same id from another
// sender is left alone.
bool LocalMessagesStorage::remapReplyIds(qint64 oldSenderMessageId, const QByteArray& oldSenderHash,
                                         qint64 newSenderMessageId)
{
    return run(RemapReplyIds, {{":newReplyToSenderMessageId", newSenderMessageId},
                               {":oldReplyToSenderMessageId", oldSenderMessageId},
                               {":oldReplyToSenderHash", oldSenderHash}}) != nullptr;
}

// Text and entities are in different tables, hence one write for both: if either update fails, the
// message keeps its old text together with its old entities.
bool LocalMessagesStorage::updateMessageText(qint64 id, const QString& text, const QByteArray& textEntities,
                                             bool mentioned)
{
    if (!beginWrite())
        return false;
    if (!run(UpdateText, {{":text", text}, {":rowid", id}}))
        return endWrite(false);
    return endWrite(
        run(UpdateTextEntities, {{":textEntities", textEntities}, {":mentioned", mentioned}, {":id", id}}) != nullptr);
}

// Statuses are stored by sender identity and not by message id, so they need a deletion of their
// own. Text and resizes go with the message row.
bool LocalMessagesStorage::deleteMessage(qint64 senderMessageId, const QByteArray& senderHash)
{
    if (!beginWrite())
        return false;
    // The second deletion runs only if the first succeeded, and a failure of either undoes both.
    const bool ok =
        run(DeleteMessageRow, {{":senderHash", senderHash}, {":senderMessageId", senderMessageId}})
        && run(DeleteMessageStatuses, {{":senderHash", senderHash}, {":senderMessageId", senderMessageId}});
    return endWrite(ok);
}

// Removes the messages of a chat and their statuses in one write, so a failure leaves the chat as
// it was.
bool LocalMessagesStorage::deleteChatMessages(qint64 chatId)
{
    if (!beginWrite())
        return false;
    // The statuses go first, while the messages that name them still exist.
    const bool ok = run(DeleteChatStatuses, {{":chatId", chatId}}) && run(DeleteChatRows, {{":chatId", chatId}});
    return endWrite(ok);
}

// Uses up one id without storing a message and returns it: a sequence of 41 becomes 42, and the
// next message added gets 43. Zero means that reading or updating the sequence failed.
qint64 LocalMessagesStorage::setMessagesSequence()
{
    qint64 sequence = 0;
    if (!messagesSequence(sequence))
        return 0;
    const qint64 next = sequence + 1;
    return run(UpdateSequence, {{":seq", next}}) ? next : 0;
}
