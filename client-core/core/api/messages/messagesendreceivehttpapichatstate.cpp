/*
 * Stores chat state changes (read pointers, service message pointers, deletions) as cached request
 * rows, sends them to the front end, and turns its chat list answers into ChatChangesInfo records.
 * A row's id doubles as the opaque number of its call, so a successful answer can remove exactly
 * that row. A row without a successful answer stays stored until the matching replay method
 * decodes it and sends it again under the same id. Chat list answers pass their last messages
 * through takeLastMessage, which queues encrypted ones for download and announces accepted plain
 * ones at once.
 */
#include "core/api/messages/messagesendreceivehttpapi.h"

#include "core/api/messages/frontresultcode.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/records/chatchangesinfo.h"
#include "core/api/messages/records/messagesendreceiverstructsv2.h"
#include "core/api/messages/targetcall.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/errorsreportsapiinterface.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/coreconstants.h"
#include "messenger/servicemessageid.h"

#include <QDataStream>
#include <QLoggingCategory>

#include <functional>

Q_LOGGING_CATEGORY(lcMessageApiChatState, CoreApi::LogCategory::kMesgsAp)

namespace CoreApi {
namespace ApiV2 {

namespace {

using ChatStateResult = MessageSendReceiverApiInterface::ChatMessagesApiResult;

// Zero is success; other codes split into a front end that was not reached and one that answered
// with an error. The handlers that use this log a warning only for Failed, so Unreachable gets to
// listeners without one.
ChatStateResult chatStateResult(quint64 code)
{
    if (code == 0)
        return ChatStateResult::Success;
    return isFrontTransportFailure(code) ? ChatStateResult::Unreachable : ChatStateResult::Failed;
}

// The stream version is fixed here and in the readers, because QDataStream's encoding depends on
// it and a row may be read back much later.
QByteArray chatStateWrite(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kRecordStreamVersion);
    write(stream);
    return bytes;
}

// A count read from a stored row is trusted no further than the row's bytes.
bool chatStateCountFits(qint32 count, const QDataStream& stream, int minimumItemSize)
{
    const QIODevice* device = stream.device();
    // The product is taken in 64 bits: the largest qint32 count times 12 is about 25.8 billion,
    // too much for an int. With 24 bytes left and a minimum of 12, a count of 2 passes, while 3
    // would need 36 and is refused before the caller's loop appends anything.
    return count >= 0 && device && qint64(count) * minimumItemSize <= device->bytesAvailable();
}

// Reads what requestDeleteMessages wrote: the flag, a qint32 count, then the messages. On false
// the output list may already hold some records, so the caller must not use it.
bool chatStateReadDeleted(const QByteArray& bytes, bool& flag, QList<DeletedMessage>& messages)
{
    QDataStream stream(bytes);
    stream.setVersion(kRecordStreamVersion);
    qint32 count = 0;
    // Both fields are read before the status is looked at, which is enough because a QDataStream
    // keeps its first error until it is reset.
    stream >> flag >> count;
    if (stream.status() != QDataStream::Ok || !chatStateCountFits(count, stream, 12))
        return false;
    for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        DeletedMessage message;
        stream >> message;
        messages.append(message);
    }
    return stream.status() == QDataStream::Ok;
}

// Counterpart of the payload built in setChatsLastReadServiceMessageForDevice. The minimum of 12
// bytes per item is the 8 of a qint64 plus the 4 of an empty QByteArray's length field.
bool chatStateReadServicePointers(const QByteArray& bytes, QList<QPair<qint64, QByteArray>>& pointers)
{
    QDataStream stream(bytes);
    stream.setVersion(kRecordStreamVersion);
    qint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || !chatStateCountFits(count, stream, 12))
        return false;
    for (qint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        QPair<qint64, QByteArray> pointer;
        stream >> pointer.first >> pointer.second;
        pointers.append(pointer);
    }
    return stream.status() == QDataStream::Ok;
}

QString chatStateServiceMessageText(const Messenger::ServiceMessageId& id) { return QString::fromLatin1(id.toString()); }

}  // namespace

// Bytes that fail to decode would fail again on the next replay, so the row is deleted instead of
// being kept for a retry. The log line carries the tag and id but not the stored content.
void MessageSendReceiveHttpApi::dropUnreadableCachedRequest(CachedRequestTags tag, const CachedRequest& row)
{
    qCWarning(lcMessageApiChatState) << objectName() << "unreadable cached request dropped, tag:" << int(tag)
                                     << "id:" << row.id;
    // The storage is held weakly, so it is locked for the length of the call. If it is gone, the
    // warning is all that happens.
    if (const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock())
        requests->removeRequestById(row.id);
}

// Returns the id of the new row, or 0 when the storage is gone. Callers send their request even
// then, with 0 as its opaque number and no row left to replay.
qint64 MessageSendReceiveHttpApi::addCachedRequest(CachedRequestTags tag, const QByteArray& bytes)
{
    const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock();
    return requests ? requests->addNewRequest(tag, bytes) : 0;
}

// Hands the rows back as a list of their own, so the replay loops can drop a row from storage
// while walking them. A missing storage gives an empty list, and replay then does nothing.
QList<CachedRequest> MessageSendReceiveHttpApi::cachedRequests(CachedRequestTags tag)
{
    const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock();
    return requests ? requests->getRequestsByTag(tag) : QList<CachedRequest>();
}

void MessageSendReceiveHttpApi::removeCachedRequest(qint64 id)
{
    if (const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock())
        requests->removeRequestById(id);
}

// The opaque number is the chat id itself, because requestChatUnreadMessageCount passes the id in
// both places. That lets the callback name the chat without a table of pending requests. The count
// is forwarded whatever the result, so a listener has to look at the result first.
void MessageSendReceiveHttpApi::onGetChatUnreadMessageCountResult(quint64 opaqueData, quint64 result, qint64 count)
{
    qCDebug(lcMessageApiChatState) << objectName() << "onGetChatUnreadMessageCountResult" << opaqueData << result;
    emit callbackChatUnreadMessageCount(qlonglong(opaqueData), chatStateResult(result), count);
}

void MessageSendReceiveHttpApi::updateChatLastReadPtr(qint64 chatId, qint64 messageId)
{
    // The row is stored before anything is sent, so a pointer whose answer does not arrive can
    // still be replayed. replayReadPointers reads the two ids in the order written here.
    const qint64 row =
        addCachedRequest(CachedChatReadPointer, chatStateWrite([&](QDataStream& s) { s << chatId << messageId; }));
    // The answer brings back only the row id, so the chat is remembered under it for the callback.
    // This has to precede the send, or a quick answer could find no entry.
    readPointerRequests_.insert(row, chatId);
    // The pointer goes out once the writes it reports are committed.
    tellAfterCommit([this, row, chatId, messageId] {
        invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::updateChatLastReadPtr, quint64(row),
                         chatId, messageId);
    });
}

// Ends one read pointer request and tells listeners which chat it concerned. An opaque number with
// no entry gives chat id 0, since take then returns a default value. After a failure the row stays
// stored while the entry is gone; replayReadPointers puts the entry back when it sends the row
// again.
void MessageSendReceiveHttpApi::onUpdateChatLastReadPtrResult(quint64 opaqueData, quint64 result)
{
    const qint64 chatId = readPointerRequests_.take(qint64(opaqueData));
    const ChatStateResult mapped = chatStateResult(result);
    if (mapped == ChatStateResult::Success) {
        // Nothing is told of the row's removal: it may go with the next write
        // rather than in a commit of its own.
        if (const std::shared_ptr<LocalCachedRequestsStorageInterface> requests = cachedRequestsStorage_.lock())
            requests->removeAnsweredRequest(qint64(opaqueData));
    } else if (mapped == ChatStateResult::Failed)
        qCWarning(lcMessageApiChatState) << objectName() << "onUpdateChatLastReadPtrResult"
                                         << "onUpdateChatLastReadPtrResult error";
    emit callbackUpdateChatLastReadPtrResult(chatId, mapped);
}

// Sends the stored pointers again, each under its old row id so that the answer removes the same
// row. The chat entries are rebuilt from the rows, so this works even when the map starts out
// empty.
void MessageSendReceiveHttpApi::replayReadPointers()
{
    for (const CachedRequest& row : cachedRequests(CachedChatReadPointer)) {
        QDataStream stream(row.request);
        stream.setVersion(kRecordStreamVersion);
        qint64 chatId = 0;
        qint64 messageId = 0;
        stream >> chatId >> messageId;
        // A row shorter than its two 8-byte ids, 16 bytes together, sets the stream's error status
        // and is dropped; the rows after it are still sent.
        if (stream.status() != QDataStream::Ok) {
            dropUnreadableCachedRequest(CachedChatReadPointer, row);
            continue;
        }
        readPointerRequests_.insert(row.id, chatId);
        invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::updateChatLastReadPtr, quint64(row.id),
                         chatId, messageId);
    }
}

// Stores and sends one batch of pointers as a single row, so one answer confirms them together.
// The hash is copied to a list first, which gives the stored bytes and the call the same order. An
// empty hash still makes a row with count 0 and a call.
void MessageSendReceiveHttpApi::setChatsLastReadServiceMessageForDevice(const QHash<qint64, QByteArray>& lastRead)
{
    QList<QPair<qint64, QByteArray>> pointers;
    for (auto it = lastRead.cbegin(); it != lastRead.cend(); ++it)
        pointers.append({it.key(), it.value()});
    // The count goes first so the reader knows how many pairs follow. Two pointers with 5-byte ids
    // take 4 + 2 * (8 + 4 + 5) = 38 bytes.
    const qint64 row = addCachedRequest(CachedLastReadServiceMessage, chatStateWrite([&](QDataStream& s) {
                                            s << qint32(pointers.size());
                                            for (const auto& pointer : qAsConst(pointers))
                                                s << pointer.first << pointer.second;
                                        }));
    invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::sendSetChatsLastReadServiceMessageForDevice,
                     quint64(row), pointers);
}

// A nonzero result leaves the row for replayLastReadServiceMessages, whether the front end refused
// it or could not be reached. No signal is emitted for either outcome.
void MessageSendReceiveHttpApi::onSetChatsLastReadServiceMessageForDeviceResult(quint64 opaqueData, quint64 result)
{
    // Confirmed rows go: kept, each would be sent again at every reconnect.
    if (result == 0)
        removeCachedRequest(qint64(opaqueData));
}

// Rebuilds each batch from its row and sends it whole under the row's id, so that the handler
// above can remove the row once it is confirmed.
void MessageSendReceiveHttpApi::replayLastReadServiceMessages()
{
    for (const CachedRequest& row : cachedRequests(CachedLastReadServiceMessage)) {
        QList<QPair<qint64, QByteArray>> pointers;
        if (!chatStateReadServicePointers(row.request, pointers)) {
            dropUnreadableCachedRequest(CachedLastReadServiceMessage, row);
            continue;
        }
        invokeTargetCall(frontendConnection_,
                         &FrontendConnectionInterface::sendSetChatsLastReadServiceMessageForDevice, quint64(row.id),
                         pointers);
    }
}

// Any nonzero flag counts as true, so 1 and 2 are stored and sent alike. The bool precedes the
// count in the row, which is the order chatStateReadDeleted expects.
void MessageSendReceiveHttpApi::requestDeleteMessages(const QList<DeletedMessage>& messages, quint32 flag)
{
    const bool everywhere = flag != 0;
    const qint64 row = addCachedRequest(CachedDeletedMessages, chatStateWrite([&](QDataStream& s) {
                                            s << everywhere << qint32(messages.size());
                                            for (const DeletedMessage& message : messages)
                                                s << message;
                                        }));
    invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::sendDeleteMessages, quint64(row), messages,
                     everywhere);
}

// Success is the only answer that removes the row; after another result replayDeleteMessages can
// send the same deletion again.
void MessageSendReceiveHttpApi::onDeleteMessagesResult(quint64 opaqueData, quint64 result)
{
    if (result == 0)
        removeCachedRequest(qint64(opaqueData));
}

void MessageSendReceiveHttpApi::replayDeleteMessages()
{
    for (const CachedRequest& row : cachedRequests(CachedDeletedMessages)) {
        bool everywhere = false;
        // The reader appends without clearing, so each row needs a fresh list or it would resend
        // the messages of the rows before it.
        QList<DeletedMessage> messages;
        if (!chatStateReadDeleted(row.request, everywhere, messages)) {
            dropUnreadableCachedRequest(CachedDeletedMessages, row);
            continue;
        }
        invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::sendDeleteMessages, quint64(row.id),
                         messages, everywhere);
    }
}

void MessageSendReceiveHttpApi::getModifiedChatsInfoV2(const QDateTime& since)
{
    qCDebug(lcMessageApiChatState) << objectName() << "getModifiedChatsInfoV2" << since;
    // nextOpaque is called on the connection directly, so a missing connection has to be ruled out
    // first.
    if (!frontendConnection_)
        return;
    invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::getModifiedChatsInfoV4,
                     frontendConnection_->nextOpaque(), since);
}

// Overwrites the timestamp without comparing, so it can also move back. Use
// updateModifiedChatsInfoTimestamp where it may only advance.
void MessageSendReceiveHttpApi::setModifiedChatsInfoTimestamp(const QDateTime& timestamp)
{
    modifiedChatsTimestamp_ = timestamp;
    invokeTargetCall(frontendConnection_, &FrontendConnectionInterface::setModifiedChatsInfoTimestamp, timestamp);
}

// Moves the timestamp forward only: with 12:00 stored, 12:01 is kept and sent on, while 12:00 or
// 11:59 changes nothing and makes no call.
void MessageSendReceiveHttpApi::updateModifiedChatsInfoTimestamp(const QDateTime& timestamp)
{
    if (modifiedChatsTimestamp_ < timestamp)
        setModifiedChatsInfoTimestamp(timestamp);
}

// Routes one last message by its encryption. keyMs matters only to the encrypted path and
// createdMs only to the plain one. The return value tells the caller whether to record the sender
// in the chat's info; an encrypted message gives true even if no download could be queued.
bool MessageSendReceiveHttpApi::takeLastMessage(qint64 chatId, qint64 serverMessageId, qint64 keyMs,
                                                const QByteArray& data, bool encrypted, const QByteArray& senderId,
                                                qint64 senderMessageId, qint64 createdMs,
                                                const QList<QPair<QByteArray, qint64>>& files)
{
    if (encrypted) {
        if (!messagesQueue_)
            return true;
        const std::shared_ptr<FileForDeviceExInternal2> download =
            makeReceivedDownload(keyMs, chatId, serverMessageId, data);
        if (!download)
            return true;
        download->originKind = DownloadOfChangedChatsLastMessage;
        download->senderId = senderId;
        download->senderMessageId = senderMessageId;
        // The first file also fills the single content url and size, while the full list is kept
        // beside them. Without files those fields stay as makeReceivedDownload left them.
        if (!files.isEmpty()) {
            download->contentUrl = QString::fromUtf8(files.first().first);
            download->contentSize = files.first().second;
            download->files = files;
        }
        messagesQueue_->addDownload(download);
        return true;
    }
    if (data.contains("service"))
        return false;
    DownloadedMessage message =
        makeServiceDownloadedMessage(serverMessageId, data, QDateTime::fromMSecsSinceEpoch(createdMs, Qt::UTC));
    // The sender check comes before the message is completed and emitted, so a message that fails
    // it is not announced.
    if (!confirmAnnouncedSender(message, senderId, "takeLastMessage"))
        return false;
    adoptAttributeSenderMessageId(message);
    message.chatId = chatId;
    message.attributes.chatId = chatId;
    emit callbackLastMessageReceivedNotify(qulonglong(serverMessageId), message);
    return true;
}

// Builds one ChatChangesInfo per chat record and hands on its last messages along the way. The
// callback is emitted for failures and for an absent list too, with whatever chats were built,
// possibly none.
void MessageSendReceiveHttpApi::onGetModifiedChatsInfoV4Result(
    quint64, quint64 result, const std::optional<QList<Messenger::ChatUserInfoData>>& chatsData)
{
    qCDebug(lcMessageApiChatState) << objectName() << "onGetModifiedChatsInfoV4Result" << "result:" << result
                                   << "chatsData.has_value:" << chatsData.has_value();
    const ChatStateResult mapped = chatStateResult(result);
    if (mapped == ChatStateResult::Failed)
        qCWarning(lcMessageApiChatState) << objectName() << "onGetModifiedChatsInfoV4Result" << "error";
    QList<ChatChangesInfo> chats;
    if (chatsData) {
        qCDebug(lcMessageApiChatState) << objectName() << "onGetModifiedChatsInfoV4Result"
                                       << "chatsData->size:" << chatsData->size();
        for (const Messenger::ChatUserInfoData& record : *chatsData) {
            ChatChangesInfo info;
            for (const Messenger::SerializedChatMessageData& last :
                 record.lastMessages.value_or(Messenger::SerializedChatMessageList())) {
                // An empty payload is reported and skipped, so it is neither queued nor announced
                // and its sender is not recorded.
                if (last.message.isEmpty()) {
                    if (errorsReportsApi_)
                        errorsReportsApi_->reportDownloadError(
                            QStringLiteral("onGetChatMessagesResult messageData->message.isEmpty, secret chat message: ")
                                + QString::number(int(last.encrypted)) + QStringLiteral(" sent timestamp: ")
                                + QString::number(last.created) + QStringLiteral(" server message id: ")
                                + QString::number(last.messageId),
                            last.senderId, qulonglong(last.senderMessageId), QByteArray(), record.chatId, 0, 0);
                    continue;
                }
                QList<QPair<QByteArray, qint64>> files;
                for (const Messenger::FileData& file : last.fileList.value_or(Messenger::FileList()))
                    files.append({file.url, file.size});
                // The change time wins when there is one: created 1000 with changed 1500 gives
                // 1500, with changed 0 it gives 1000.
                const qint64 keyMs = last.changed != 0 ? last.changed : last.created;
                if (last.encrypted)
                    qCDebug(lcMessageApiChatState) << objectName() << "onGetModifiedChatsInfoV4Result"
                                                   << "changed: " << keyMs;
                if (!takeLastMessage(record.chatId, last.messageId, keyMs, last.message, last.encrypted, last.senderId,
                                     last.senderMessageId, last.created, files))
                    continue;
                if (last.messageId > info.lastMessageSenderMessageId) {
                    info.lastMessageSenderMessageId = last.senderMessageId;
                    info.lastMessageSenderId = last.senderId;
                }
            }
            info.chatId = record.chatId;
            info.unreadMessageCount = record.unreadMessageCount;
            info.lastReadMessageId = record.lastReadMessageId;
            info.maxReadMessageId = record.maxReadMessageId;
            info.firstMessageId = record.firstMessageId;
            info.firstServiceMessageId = chatStateServiceMessageText(record.firstServiceMessageId);
            info.lastServiceMessageId = chatStateServiceMessageText(record.lastServiceMessageId);
            info.changed = QDateTime::fromMSecsSinceEpoch(record.changed, Qt::UTC);
            info.muted = record.muted;
            // A negative counter is reported with its original value and then set to 0, so
            // listeners do not see it.
            if (info.unreadMessageCount < 0) {
                if (errorsReportsApi_)
                    errorsReportsApi_->reportDownloadError(
                        QStringLiteral("Negative unread messages counter, chat id: ") + QString::number(record.chatId)
                            + QStringLiteral(" first message id: ") + QString::number(record.firstMessageId)
                            + QStringLiteral(" counter: ") + QString::number(record.unreadMessageCount),
                        QByteArray(), 0, QByteArray(), record.chatId, 0, 0);
                info.unreadMessageCount = 0;
            }
            chats.append(info);
        }
    }
    emit callbackModifiedChatsInfo(mapped, chats);
    // Called once after the loop, when the encrypted last messages have been handed to the queue
    // and the chat records emitted.
    fetchDownloads();
}

void MessageSendReceiveHttpApi::onGetModifiedChatsInfoV6Result(quint64, quint64 result,
                                                               const QList<ModifiedChatsInfoV6Item>& chatsData)
{
    qCDebug(lcMessageApiChatState) << objectName() << "onGetModifiedChatsInfoV6Result" << "result:"
                                   << QString::number(result, 16) << "chats count:" << chatsData.size();
    const ChatStateResult mapped = chatStateResult(result);
    if (mapped == ChatStateResult::Failed)
        qCWarning(lcMessageApiChatState) << objectName() << "onGetModifiedChatsInfoV6Result UnknownError";
    QList<ChatChangesInfo> chats;
    for (const ModifiedChatsInfoV6Item& item : chatsData) {
        ChatChangesInfo info;
        // With an id of 0 there is no last message to take; the chat is still listed, with its
        // sender fields left at their defaults.
        if (item.lastMessageId != 0) {
            QList<QPair<QByteArray, qint64>> files;
            for (const Messenger::FileData& file : item.lastMessageFileList().value_or(Messenger::FileList()))
                files.append({file.url, file.size});
            // One time serves as both the key and the creation time here, whereas the V4 handler
            // prefers a separate change time.
            const qint64 ms = item.lastMessageCreated.toMSecsSinceEpoch();
            if (item.lastMessageSecretChat)
                qCDebug(lcMessageApiChatState) << objectName() << "onGetModifiedChatsInfoV6Result"
                                               << "message: " << item.lastMessageCreated;
            if (takeLastMessage(item.chatId, item.lastMessageId, ms, item.lastMessageSerializedData,
                                item.lastMessageSecretChat, item.lastMessageSenderLoginHash,
                                item.lastMessageSenderDeviceHash, ms, files)) {
                info.lastMessageSenderMessageId = item.lastMessageSenderDeviceHash;
                info.lastMessageSenderId = item.lastMessageSenderLoginHash;
            }
        }
        info.chatId = item.chatId;
        info.lastReadMessageId = item.lastReadMessageId;
        // A negative count is raised to 0, so -3 becomes 0; unlike the V4 handler, no report is
        // made.
        info.unreadMessageCount = qMax<qint64>(0, item.unreadMessageCount);
        info.unreadMentionsCount = item.unreadMentionCount;
        info.unreadMentionMessageIds = item.unreadMentionMessageIds;
        info.firstMessageId = item.firstMessageId;
        info.firstServiceMessageId = QString::fromUtf8(item.firstServiceMessageId);
        info.lastServiceMessageId = QString::fromLatin1(item.lastServiceMessageId);
        info.changed = item.lastMessageCreated;
        chats.append(info);
    }
    // With the stored timestamp still at the epoch, a successful empty answer yields one entry
    // whose only field set here is a time one second past the epoch, so listeners get a time later
    // than the stored one. A failed answer or a later timestamp leaves the list empty.
    if (chatsData.isEmpty() && mapped == ChatStateResult::Success && modifiedChatsTimestamp_.toMSecsSinceEpoch() == 0) {
        ChatChangesInfo info;
        info.changed = modifiedChatsTimestamp_.addSecs(1);
        chats.append(info);
    }
    emit callbackModifiedChatsInfo(mapped, chats);
    fetchDownloads();
}

// Passes the chat ids through unchanged whatever the outcome, so listeners must go by the mapped
// result and not by the list.
void MessageSendReceiveHttpApi::onCallbackGetChatsWithUnreadServiceMessageForDeviceResult(quint64, quint64 result,
                                                                                          const QList<qint64>& chatIds)
{
    const ChatStateResult mapped = chatStateResult(result);
    if (mapped == ChatStateResult::Failed)
        qCWarning(lcMessageApiChatState) << objectName()
                                         << "onCallbackGetChatsWithUnreadServiceMessageForDeviceResult UnknownError";
    emit callbackChatsWithUnreadServiceMessageForDeviceResult(mapped, chatIds);
}

}  // namespace ApiV2
}  // namespace CoreApi
