#pragma once

// The messages model without messages: per-chat last and first-unread ids and
// a few per-message values are set by the test, removals, forwards, edits and
// page requests are recorded, and every other look-up answers as for an
// unknown message. Header-only: only tests
// that link the models use it.

#include "core/models/usermessagesmodelinterface.h"

#include <QHash>
#include <QList>
#include <QPair>

class FakeUserMessagesModel : public UserMessagesModelInterface
{
public:
    FakeUserMessagesModel()
        : UserMessagesModelInterface(true)
    {
    }

    QHash<qint64, qint64> lastMessageIds;
    QHash<qint64, qint64> firstUnreadMessageIds;
    // Per message: the stored type identifier and chat.
    QHash<qint64, QByteArray> typeIdentifiers;
    QHash<qint64, qint64> messageChatIds;
    // Per message: the stored text (unset: not held).
    QHash<qint64, QString> texts;
    // Per message: the answer of the reply, preview and resize look-ups
    // (unset: not held), and the reply id given with a success.
    QHash<qint64, int> lookUpResults;
    QHash<qint64, qint64> replyIds;
    // Ids of each chat's messages still being sent, in sending order.
    QHash<qint64, QList<qint64>> sendingMessageIds;
    // (chat id, notify) of each removeChatMessagesOfChat.
    QList<QPair<qint64, bool>> removedChats;
    // Per message: the mention of the account and the server id (unset: not held).
    QHash<qint64, bool> mentionedFlags;
    QHash<qint64, qint64> serverMessageIds;
    // Each chat's message ids, oldest first: the paging from a message reads
    // them, removing a chat's messages empties them, and a stored service
    // message is appended under nextMessageId.
    QHash<qint64, QList<qint64>> chatMessageIds;
    QList<UserMessagesModelInterface::SeviceMessageData> serviceMessages;
    qint64 nextMessageId = 9000;
    bool processingMessagePack = false;
    // Each call of the operations the fake does not model, by name with its
    // first id argument, in call order.
    QList<QPair<QByteArray, qint64>> calls;
    // The answer of every result-returning operation the fake does not model.
    int operationResult = Failed;
    // Per message: the content state (unset: not held), and the stored resizes
    // and link preview handed out with a successful look-up.
    QHash<qint64, int> contentStates;
    QHash<qint64, QList<CoreApi::MessageImageResize>> imageResizes;
    QHash<qint64, CoreApi::MessagePreviewInfo> previews;
    // (message id, target chat id) of each forwardMessage, in call order.
    QList<QPair<qint64, qint64>> forwards;
    struct Edit
    {
        qint64 messageId = 0;
        QString text;
        QByteArray textEntities;
    };
    QList<Edit> edits;
    // Each page request with its arguments; the delegate answers it.
    struct PageRequest
    {
        QByteArray operation;
        qint64 requestId = 0;
        qint64 chatId = 0;
        // The anchor message of requestChatMessagesFromMessageV4, else 0.
        qint64 messageId = 0;
        // The position of requestChatMessagesFromLastV2, else the offset.
        int offset = 0;
        int count = 0;
        ChatMessagesResultDelegateV4 delegate;
    };
    QList<PageRequest> pageRequests;
    // Per message: the answer of requestMessagePreviewImage (unset: not held),
    // the full image handed out with 0 and the image address always written.
    // A stored full image (setMessagePreviewFullImage answering 0) is held
    // from then on.
    QHash<qint64, int> previewImageResults;
    QHash<qint64, QByteArray> previewFullImages;
    QHash<qint64, QString> previewImageUrls;
    // Each search with its arguments (text for the full-text search, type
    // identifier for the search by kind); every search finds searchResultIds.
    struct Search
    {
        QByteArray operation;
        qint64 chatId = 0;
        QString text;
        QByteArray typeIdentifier;
        qint64 fromMsgId = 0;
        qint64 limit = 0;
    };
    QList<Search> searches;
    QList<qint64> searchResultIds;
    // (message id, resize number) of each download start, content and resize alike.
    QList<QPair<qint64, int>> downloadStarts;
    // The request id the next instant-view look-up returns; each one takes the next.
    qint64 nextIVRequestId = 1;

    // What was handed over for sending, in call order.
    struct SentText
    {
        qint64 chatId = 0;
        QString text;
        QString type;
        CoreApi::SendOptions options;
        // Whether the caller asked for the new message's id.
        bool idAsked = false;
    };
    struct SentFile
    {
        qint64 chatId = 0;
        QString text;
        MessageContentInfo file;
        qint64 forwardSource = 0;
        qint64 replyToMessageId = 0;
    };
    struct SentImage
    {
        qint64 chatId = 0;
        QString text;
        QString fileName;
        QList<CoreApi::ResizeInfoForSend> resizes;
        qint64 forwardSource = 0;
        qint64 replyToMessageId = 0;
    };
    QList<SentText> sentTexts;
    QList<SentFile> sentFiles;
    QList<SentImage> sentImages;
    // The id the next accepted text gets.
    qint64 nextSentMessageId = 1000;
    // Per message: its CoreApi::MessageType, delivery status (2 read), file
    // name and sender (unset: not held).
    QHash<qint64, int> messageKinds;
    QHash<qint64, int> deliveryStatuses;
    QHash<qint64, QString> contentFileNames;
    QHash<qint64, qint64> messageContactIds;
    // Per message: the nearest earlier received message of its chat.
    QHash<qint64, qint64> previousMessageIds;
    // (message id, read) of each setMessageReadStatus, answered with operationResult.
    QList<QPair<qint64, bool>> readStatusChanges;

    // ChatsServiceMessagesInterface.
    qint64 addMissedCallMessage(qint64, const QString&, bool) override { return 0; }
    qint64 addConferenceCallStartedMessage(qint64) override { return 0; }
    void sendGroupChatMuteChanged(qint64, quint32) override {}
    void releaseChatPendingMessages(qint64, bool) override {}
    void dropChatPendingMessages(qint64) override {}

    // UserMessagesModelInterface.
    qint64 addChatServiceMessage(const std::shared_ptr<SeviceMessageData>& entry) override
    {
        calls.append({"addChatServiceMessage", entry ? entry->chatId : 0});
        if (!entry)
            return 0;
        serviceMessages.append(*entry);
        const qint64 id = nextMessageId++;
        chatMessageIds[entry->chatId].append(id);
        messageKinds.insert(id, entry->direction);
        return id;
    }
    int sendChatMessage(qint64 chatId, const QString& text, const QString& type, const CoreApi::SendOptions& options,
                        qint64* messageId) override
    {
        calls.append({"sendChatMessage", chatId});
        sentTexts.append({chatId, text, type, options, messageId != nullptr});
        if (operationResult == Success && messageId)
            *messageId = nextSentMessageId++;
        return operationResult;
    }
    int sendChatMessageWithFile(qint64 chatId, const QString& text, const MessageContentInfo& file,
                                qint64 forwardSource, qint64 replyToMessageId) override
    {
        calls.append({"sendChatMessageWithFile", chatId});
        sentFiles.append({chatId, text, file, forwardSource, replyToMessageId});
        return operationResult;
    }
    int sendChatImageMessageV3(qint64 chatId, const QString& text, const QString& fileName,
                               const QList<CoreApi::ResizeInfoForSend>& resizes, qint64 forwardSource,
                               qint64 replyToMessageId) override
    {
        calls.append({"sendChatImageMessageV3", chatId});
        sentImages.append({chatId, text, fileName, resizes, forwardSource, replyToMessageId});
        return operationResult;
    }
    // Each request's chat and image, and the resizes every request answers.
    QList<QPair<qint64, CoreApi::NeededImageResizesParams>> neededImageResizesRequests;
    QList<CoreApi::ResizeInfoForSend> neededImageResizes;
    void getNeededImageResizes(qint64 chatId, const CoreApi::NeededImageResizesParams& image,
                               QList<CoreApi::ResizeInfoForSend>& resizes) override
    {
        neededImageResizesRequests.append({chatId, image});
        resizes.append(neededImageResizes);
    }
    int forwardMessage(qint64 messageId, qint64 toChatId) override
    {
        calls.append({"forwardMessage", messageId});
        forwards.append({messageId, toChatId});
        return operationResult;
    }
    void requestChatMessagesFromMessageV4(qint64 requestId, qint64 chatId, qint64 messageId, int offset, int count,
                                          ChatMessagesResultDelegateV4 delegate) override
    {
        calls.append({"requestChatMessagesFromMessageV4", chatId});
        pageRequests.append({"requestChatMessagesFromMessageV4", requestId, chatId, messageId, offset, count, delegate});
    }
    void requestChatMessagesFromLastV2(qint64 requestId, qint64 chatId, int position, int count,
                                       ChatMessagesResultDelegateV4 delegate) override
    {
        calls.append({"requestChatMessagesFromLastV2", chatId});
        pageRequests.append({"requestChatMessagesFromLastV2", requestId, chatId, 0, position, count, delegate});
    }
    void requestChatMessagesFromFirstUnread(qint64 requestId, qint64 chatId, int offset, int count,
                                            ChatMessagesResultDelegateV4 delegate) override
    {
        calls.append({"requestChatMessagesFromFirstUnread", chatId});
        pageRequests.append({"requestChatMessagesFromFirstUnread", requestId, chatId, 0, offset, count, delegate});
    }
    void requestChatMessagesFromFirstUnreadMention(qint64 requestId, qint64 chatId, int offset, int count,
                                                   ChatMessagesResultDelegateV4 delegate) override
    {
        calls.append({"requestChatMessagesFromFirstUnreadMention", chatId});
        pageRequests.append(
            {"requestChatMessagesFromFirstUnreadMention", requestId, chatId, 0, offset, count, delegate});
    }
    void requestChatMessagesFromFirst(qint64 requestId, qint64 chatId, int count,
                                      ChatMessagesResultDelegateV4 delegate) override
    {
        calls.append({"requestChatMessagesFromFirst", chatId});
        pageRequests.append({"requestChatMessagesFromFirst", requestId, chatId, 0, 0, count, delegate});
    }
    void setCacheMessagesMode(bool on) override { calls.append({"setCacheMessagesMode", on ? 1 : 0}); }
    void setRetryGetMessagesEnabled(bool on) override { calls.append({"setRetryGetMessagesEnabled", on ? 1 : 0}); }
    void requestChatFirstUnreadMessage(qint64 chatId) override
    {
        emit callbackChatFirstUnreadMessageResult(chatId, firstUnreadMessageIds.value(chatId));
    }
    void requestChatFirstUnreadMessageV2(qint64 chatId, ChatFirstUnreadMessageDelegateV2) override
    {
        calls.append({"requestChatFirstUnreadMessageV2", chatId});
    }
    int setMessagePreviewFullImage(qint64 messageId, const QByteArray& image) override
    {
        calls.append({"setMessagePreviewFullImage", messageId});
        if (operationResult == Success) {
            previewImageResults[messageId] = Success;
            previewFullImages[messageId] = image;
        }
        return operationResult;
    }
    qint64 requestIVForCommentsChat(const QByteArray&, const QByteArray&) override
    {
        calls.append({"requestIVForCommentsChat", 0});
        return nextIVRequestId++;
    }
    qint64 requestIVForUrl(const QString&) override
    {
        calls.append({"requestIVForUrl", 0});
        return nextIVRequestId++;
    }
    qint64 requestIVForMessage(qint64 messageId) override
    {
        calls.append({"requestIVForMessage", messageId});
        return nextIVRequestId++;
    }
    void requestMessageMiniBubbleInfo(qint64 messageId, MessageMiniBubbleInfoResultDelegate) override
    {
        calls.append({"requestMessageMiniBubbleInfo", messageId});
    }
    void deleteMessages(qint64 chatId, const QList<qint64>&) override { calls.append({"deleteMessages", chatId}); }
    // A message of the chat is removed (0), any other is not in it (2).
    void markMessagesRemoved(qint64 chatId, const QList<qint64>& ids) override
    {
        calls.append({"markMessagesRemoved", chatId});
        QList<CoreApi::MessageRemoveResultStruct> results;
        for (qint64 id : ids) {
            const bool inChat = messageChatIds.contains(id) && messageChatIds.value(id) == chatId;
            results.append({id, inChat ? 0 : 2});
        }
        emit markMessagesRemovedResult(chatId, results);
    }
    int editMessage(qint64 messageId, const QString& text, const QByteArray& textEntities) override
    {
        calls.append({"editMessage", messageId});
        edits.append({messageId, text, textEntities});
        return operationResult;
    }
    void startContentUploading(qint64 messageId) override { calls.append({"startContentUploading", messageId}); }
    bool stopContentUploading(qint64 messageId) override
    {
        calls.append({"stopContentUploading", messageId});
        return false;
    }
    void startContentDownloading(qint64 messageId, qint8 resizeNumber) override
    {
        calls.append({"startContentDownloading", messageId});
        downloadStarts.append({messageId, resizeNumber});
    }
    int startResizeDownloading(qint64 messageId, qint8 resizeNumber) override
    {
        calls.append({"startResizeDownloading", messageId});
        downloadStarts.append({messageId, resizeNumber});
        return operationResult;
    }
    void stopContentDownloading(qint64 messageId) override { calls.append({"stopContentDownloading", messageId}); }
    bool requestSearchChatMessages(qint64 chatId, const QString& text, qint64 fromMsgId, qint64 limit,
                                   QList<qint64>& ids) override
    {
        calls.append({"requestSearchChatMessages", chatId});
        searches.append({"requestSearchChatMessages", chatId, text, QByteArray(), fromMsgId, limit});
        ids = searchResultIds;
        return true;
    }
    void processStoredPushMessages() override { calls.append({"processStoredPushMessages", 0}); }
    QList<qint64> getChatMessagesIds(qint64, qint64, int) override { return {}; }
    void cancelChatMessagesRequest(qint64 requestId) override
    {
        calls.append({"cancelChatMessagesRequest", requestId});
    }
    void cancelAllChatMessagesRequests() override { calls.append({"cancelAllChatMessagesRequests", 0}); }
    int getRetryGetMessagesTimerValue() override { return 10000; }
    QList<qint64> getChatMessagesIdsFromMessage(qint64 chatId, qint64 messageId, int offset, int count,
                                                int* fromIndex) override
    {
        const QList<qint64> ids = chatMessageIds.value(chatId);
        const int at = ids.indexOf(messageId);
        if (fromIndex)
            *fromIndex = at;
        if (at < 0 || count <= 0)
            return {};
        const int first = qMax(0, at + offset);
        return ids.mid(first, qMax(0, qMin(at + offset + count, int(ids.size())) - first));
    }
    void getChatSendingMessages(qint64 chatId, QList<MessagePtr>& messages) override
    {
        for (qint64 id : sendingMessageIds.value(chatId)) {
            MessagePtr message = makeMessageRecord();
            message->id = id;
            messages.append(message);
        }
    }
    void getChatSendingMessagesAmong(qint64 chatId, const QList<qint64>& ids, QList<MessagePtr>& messages) override
    {
        for (qint64 id : sendingMessageIds.value(chatId)) {
            if (!ids.contains(id))
                continue;
            MessagePtr message = makeMessageRecord();
            message->id = id;
            messages.append(message);
        }
    }
    void requestChatSendingMessages(qint64 chatId) override
    {
        emit callbackChatSendingMessagesResult(chatId, sendingMessageIds.value(chatId));
    }
    qint64 getChatFirstUnreadMessage(qint64 chatId) override { return firstUnreadMessageIds.value(chatId); }

    int getMessageType(qint64 messageId, int& kind) override { return lookUp(messageKinds, messageId, kind); }
    int getMessageText(qint64 messageId, QString& text) override { return lookUp(texts, messageId, text); }
    int getMessageTextEntities(qint64, QByteArray&) override { return NoSuchMessage; }
    int getMessageDateTime(qint64, QDateTime&) override { return NoSuchMessage; }
    int getMessageDestructionDateTime(qint64, QDateTime&) override { return NoSuchMessage; }
    int getMessageEditedDateTime(qint64, QDateTime&) override { return NoSuchMessage; }
    int getMessageContentFileName(qint64 messageId, QString& path) override
    {
        return lookUp(contentFileNames, messageId, path);
    }
    int getMessageContentFileSize(qint64, qint64&) override { return NoSuchMessage; }
    int getMessageMimeType(qint64 messageId, QByteArray& typeIdentifier) override
    {
        if (!typeIdentifiers.contains(messageId))
            return NoSuchMessage;
        typeIdentifier = typeIdentifiers.value(messageId);
        return Success;
    }
    int getMessageFileProgress(qint64, int&) override { return NoSuchMessage; }
    int getMessageChatId(qint64 messageId, qint64& chatId) override
    {
        if (!messageChatIds.contains(messageId))
            return NoSuchMessage;
        chatId = messageChatIds.value(messageId);
        return Success;
    }
    int getMessageContactId(qint64 messageId, qint64& contactId) override
    {
        return lookUp(messageContactIds, messageId, contactId);
    }
    int getMessageDeliveryStatus(qint64 messageId, int& status) override
    {
        return lookUp(deliveryStatuses, messageId, status);
    }
    int getMessageContentState(qint64 messageId, int& state) override
    {
        return lookUp(contentStates, messageId, state);
    }
    int getMessageEditedFlag(qint64, bool&) override { return NoSuchMessage; }
    int getMessageForwardedFlag(qint64, bool&) override { return NoSuchMessage; }
    int getMessageReplyId(qint64 messageId, qint64& replyId) override
    {
        replyId = replyIds.value(messageId);
        return lookUpResults.value(messageId, NoSuchMessage);
    }
    int getContactMessageContactId(qint64, qint64&) override { return NoSuchMessage; }
    int getMessageThumbnail(qint64, QByteArray&) override { return NoSuchMessage; }
    int getMessageInfo(qint64, CoreApi::MessageInfo&) override { return NoSuchMessage; }
    int getImageMessageResizes(qint64 messageId, QList<CoreApi::MessageImageResize>& resizes) override
    {
        const int result = lookUpResults.value(messageId, NoSuchMessage);
        if (result == Success)
            resizes = imageResizes.value(messageId);
        return result;
    }
    int getMessageNewDeviceInfo(qint64, CoreApi::MessageNewDeviceInfo&) override { return NoSuchMessage; }
    int getMessagePreviewInfo(qint64 messageId, CoreApi::MessagePreviewInfo& preview) override
    {
        const int result = lookUpResults.value(messageId, NoSuchMessage);
        if (result == Success)
            preview = previews.value(messageId);
        return result;
    }
    int requestMessagePreviewImage(qint64 messageId, QByteArray& image, QString& imageUrl) override
    {
        const int result = previewImageResults.value(messageId, NoSuchMessage);
        imageUrl = previewImageUrls.value(messageId);
        if (result == Success)
            image = previewFullImages.value(messageId);
        return result;
    }
    int getMessageSenderMessageId(qint64, qint64&) override { return NoSuchMessage; }
    int getMessageMentionedFlag(qint64 messageId, bool& mentioned) override
    {
        return lookUp(mentionedFlags, messageId, mentioned);
    }
    int getMessageServerMessageId(qint64 messageId, qint64& serverMessageId) override
    {
        return lookUp(serverMessageIds, messageId, serverMessageId);
    }

    void removeChatMessagesOfChat(qint64 chatId, bool notify) override
    {
        removedChats.append({chatId, notify});
        chatMessageIds.remove(chatId);
    }

    int setMessageReadStatus(qint64 messageId, bool read) override
    {
        readStatusChanges.append({messageId, read});
        return operationResult;
    }
    // As the model: nothing to mark read without a last message.
    bool readChatUnreadMessages(qint64 chatId) override
    {
        calls.append({"readChatUnreadMessages", chatId});
        return lastMessageIds.contains(chatId);
    }

    // Keyed by message id.
    QHash<qint64, CoreApi::ChatMessagesPlace> places;
    CoreApi::ChatMessagesPlace getChatMessagesPlace(qint64 chatId, qint64 messageId) override
    {
        calls.append({"getChatMessagesPlace", chatId});
        return places.value(messageId);
    }
    bool getChatLastMessageId(qint64 chatId, qint64& messageId) override
    {
        if (!lastMessageIds.contains(chatId))
            return false;
        messageId = lastMessageIds.value(chatId);
        return true;
    }
    bool getPreviousMessageId(qint64* messageId) override
    {
        if (!messageId || !previousMessageIds.contains(*messageId))
            return false;
        *messageId = previousMessageIds.value(*messageId);
        return true;
    }
    bool isProcessingMessagePack() override { return processingMessagePack; }
    bool getChatMessageIdsByMimeType(qint64 chatId, const QByteArray& typeIdentifier, qint64 fromMessageId,
                                     qint64 limit, QList<qint64>* ids) override
    {
        calls.append({"getChatMessageIdsByMimeType", chatId});
        searches.append({"getChatMessageIdsByMimeType", chatId, QString(), typeIdentifier, fromMessageId, limit});
        if (ids)
            *ids = searchResultIds;
        return true;
    }

private:
    template <typename Value>
    static int lookUp(const QHash<qint64, Value>& values, qint64 messageId, Value& value)
    {
        if (!values.contains(messageId))
            return NoSuchMessage;
        value = values.value(messageId);
        return Success;
    }
};
