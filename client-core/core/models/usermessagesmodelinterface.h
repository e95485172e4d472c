#pragma once

#include "core/api/messages/records/messagepreviewinfo.h"
#include "core/controllers/ivurlinfo.h"
#include "core/models/chatsservicemessagesinterface.h"
#include "core/models/messagelinklookuptypes.h"
#include "core/models/messageremoveresultstruct.h"
#include "core/models/neededimageresizesparams.h"
#include "core/models/resizeinfoforsend.h"
#include "core/models/sendoptions.h"
#include "core/models/usermessagesmodeltypes.h"
#include "core/storages/_message.h"
#include "core/storages/messagecontentinfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The messages of the signed-in account as the chats controller reads and
// drives them. Per-message getters take the local id, fill their
// out-parameter and answer a MessagesResult; an unknown id answers
// NoSuchMessage and leaves the out-parameter alone.
class UserMessagesModelInterface : public ChatsServiceMessagesInterface
{
    Q_OBJECT

public:
    enum MessagesResult : int {
        Success = 0,
        NoSuchMessage = 1,
        NotInChat = 2,
        Failed = 3,
        ReplyTargetMissing = 4,
        WrongKind = 5,
        NoFullImage = 6,
        ImageMissing = 7,
        ResizeOutOfRange = 8,
        SourceMessageGone = 9,
    };
    Q_ENUM(MessagesResult)

    // One visible service entry of a chat, made by the service-message
    // interpreter (or a call notice) and stored as a message of the chat.
    struct SeviceMessageData
    {
        qint64 chatId = 0;
        QString payload;
        QString mimeType;
        // 0: the account itself.
        qint64 senderContactId = 0;
        // Empty: the account itself.
        QByteArray senderHash;
        qint64 senderMessageId = 0;
        qint64 serverMessageId = 0;
        // Invalid: now, by the server's clock.
        QDateTime date;
        int direction = 3;
        // False: made here, so it is also sent to the chat.
        bool received = true;
        // A sent entry notifies its receivers (it is not silent).
        bool withNotification = false;
        bool announce = false;
        QString serviceMessageId;
    };

    using ChatsServiceMessagesInterface::ChatsServiceMessagesInterface;

    // Stores a service entry as a message of its chat; its local id, 0 when nothing was stored.
    virtual qint64 addChatServiceMessage(const std::shared_ptr<SeviceMessageData>& entry) = 0;

    // --- sending and forwarding -------------------------------------------------
    // Text-like messages; 0 on success with the new id written when messageId is given.
    virtual int sendChatMessage(qint64 chatId, const QString& text, const QString& type,
                                const CoreApi::SendOptions& options, qint64* messageId) = 0;
    // forwardSource: 0 for a new file, the local id of a forwarded message, 1 for a container file.
    virtual int sendChatMessageWithFile(qint64 chatId, const QString& text, const MessageContentInfo& file,
                                        qint64 forwardSource, qint64 replyToMessageId) = 0;
    // 7 when the resize list is empty or one of its files is missing.
    virtual int sendChatImageMessageV3(qint64 chatId, const QString& text, const QString& fileName,
                                       const QList<CoreApi::ResizeInfoForSend>& resizes, qint64 forwardSource,
                                       qint64 replyToMessageId) = 0;
    // Appends the resized copies to prepare, with unused container paths in
    // the chat's resize directory, before the image is sent.
    virtual void getNeededImageResizes(qint64 chatId, const CoreApi::NeededImageResizesParams& image,
                                       QList<CoreApi::ResizeInfoForSend>& resizes) = 0;
    // 1 when the message or its type cannot be read, else the sending result.
    virtual int forwardMessage(qint64 messageId, qint64 toChatId) = 0;

    // --- page requests ---------------------------------------------------------------
    virtual void requestChatMessagesFromMessageV4(qint64 requestId, qint64 chatId, qint64 messageId, int offset,
                                                  int count, ChatMessagesResultDelegateV4 delegate) = 0;
    virtual void requestChatMessagesFromLastV2(qint64 requestId, qint64 chatId, int position, int count,
                                               ChatMessagesResultDelegateV4 delegate) = 0;
    virtual void requestChatMessagesFromFirstUnread(qint64 requestId, qint64 chatId, int offset, int count,
                                                    ChatMessagesResultDelegateV4 delegate) = 0;
    virtual void requestChatMessagesFromFirstUnreadMention(qint64 requestId, qint64 chatId, int offset, int count,
                                                           ChatMessagesResultDelegateV4 delegate) = 0;
    // The count oldest stored messages; the first of them is the anchor.
    virtual void requestChatMessagesFromFirst(qint64 requestId, qint64 chatId, int count,
                                              ChatMessagesResultDelegateV4 delegate) = 0;
    virtual void setCacheMessagesMode(bool on) = 0;
    virtual void setRetryGetMessagesEnabled(bool on) = 0;
    // Answers within the call with callbackChatFirstUnreadMessageResult.
    virtual void requestChatFirstUnreadMessage(qint64 chatId) = 0;
    virtual void requestChatFirstUnreadMessageV2(qint64 chatId, ChatFirstUnreadMessageDelegateV2 delegate) = 0;

    // --- previews, instant views and mini-bubbles --------------------------------------
    // 1 message not held, 5 message without a link preview, 3 an image above
    // 8 MiB (nothing is stored) or a failed write.
    virtual int setMessagePreviewFullImage(qint64 messageId, const QByteArray& image) = 0;
    // The instant-view look-ups answer later with callbackIVResult under the
    // request id they return. A message without a link preview is answered
    // at once, under its message id, and 0 is returned.
    virtual qint64 requestIVForCommentsChat(const QByteArray& url, const QByteArray& normalizedUrl) = 0;
    virtual qint64 requestIVForUrl(const QString& url) = 0;
    virtual qint64 requestIVForMessage(qint64 messageId) = 0;
    virtual void requestMessageMiniBubbleInfo(qint64 messageId, MessageMiniBubbleInfoResultDelegate delegate) = 0;

    // --- removal and editing ------------------------------------------------------------
    // Asks the service to delete the messages and removes them here.
    virtual void deleteMessages(qint64 chatId, const QList<qint64>& ids) = 0;
    // One markMessagesRemovedResult entry per id, in the given order.
    virtual void markMessagesRemoved(qint64 chatId, const QList<qint64>& ids) = 0;
    // 0 edited, 1 not held, 3 may not be edited or the edit failed.
    virtual int editMessage(qint64 messageId, const QString& text, const QByteArray& textEntities) = 0;

    // --- content transfers ----------------------------------------------------------------
    virtual void startContentUploading(qint64 messageId) = 0;
    // False when there is no such message.
    virtual bool stopContentUploading(qint64 messageId) = 0;
    // A negative resize number means the message's own content.
    virtual void startContentDownloading(qint64 messageId, qint8 resizeNumber) = 0;
    // 0 started, 1 not held, 5 not an image message, 8 resize number out of range.
    virtual int startResizeDownloading(qint64 messageId, qint8 resizeNumber) = 0;
    virtual void stopContentDownloading(qint64 messageId) = 0;

    // Full-text search of the chat's messages in the message storage.
    virtual bool requestSearchChatMessages(qint64 chatId, const QString& filter, qint64 fromMsgId, qint64 limit,
                                           QList<qint64>& ids) = 0;
    // The messages that arrived as push notifications and were kept for later.
    virtual void processStoredPushMessages() = 0;

    // --- paging and queries ---------------------------------------------------
    virtual QList<qint64> getChatMessagesIds(qint64 chatId, qint64 position, int count) = 0;
    virtual void cancelChatMessagesRequest(qint64 requestId) = 0;
    virtual void cancelAllChatMessagesRequests() = 0;
    virtual int getRetryGetMessagesTimerValue() = 0;
    // fromIndex receives the position of messageId in the list, or -1.
    virtual QList<qint64> getChatMessagesIdsFromMessage(qint64 chatId, qint64 messageId, int offset, int count,
                                                        int* fromIndex) = 0;
    virtual void getChatSendingMessages(qint64 chatId, QList<MessagePtr>& messages) = 0;
    // Those of the chat's sending messages that are among the ids, in
    // sending order.
    virtual void getChatSendingMessagesAmong(qint64 chatId, const QList<qint64>& ids,
                                             QList<MessagePtr>& messages) = 0;
    // Answers within the call with callbackChatSendingMessagesResult.
    virtual void requestChatSendingMessages(qint64 chatId) = 0;
    // 0 when the chat has no unread message.
    virtual qint64 getChatFirstUnreadMessage(qint64 chatId) = 0;

    virtual int getMessageType(qint64 messageId, int& kind) = 0;
    virtual int getMessageText(qint64 messageId, QString& text) = 0;
    virtual int getMessageTextEntities(qint64 messageId, QByteArray& entities) = 0;
    virtual int getMessageDateTime(qint64 messageId, QDateTime& dateTime) = 0;
    virtual int getMessageDestructionDateTime(qint64 messageId, QDateTime& dateTime) = 0;
    virtual int getMessageEditedDateTime(qint64 messageId, QDateTime& dateTime) = 0;
    virtual int getMessageContentFileName(qint64 messageId, QString& path) = 0;
    virtual int getMessageContentFileSize(qint64 messageId, qint64& size) = 0;
    virtual int getMessageMimeType(qint64 messageId, QByteArray& typeIdentifier) = 0;
    virtual int getMessageFileProgress(qint64 messageId, int& percent) = 0;
    virtual int getMessageChatId(qint64 messageId, qint64& chatId) = 0;
    virtual int getMessageContactId(qint64 messageId, qint64& contactId) = 0;
    virtual int getMessageDeliveryStatus(qint64 messageId, int& status) = 0;
    virtual int getMessageContentState(qint64 messageId, int& state) = 0;
    virtual int getMessageEditedFlag(qint64 messageId, bool& edited) = 0;
    virtual int getMessageForwardedFlag(qint64 messageId, bool& forwarded) = 0;
    virtual int getMessageReplyId(qint64 messageId, qint64& replyId) = 0;
    virtual int getContactMessageContactId(qint64 messageId, qint64& contactId) = 0;
    virtual int getMessageThumbnail(qint64 messageId, QByteArray& thumbnail) = 0;
    virtual int getMessageInfo(qint64 messageId, CoreApi::MessageInfo& info) = 0;
    virtual int getImageMessageResizes(qint64 messageId, QList<CoreApi::MessageImageResize>& resizes) = 0;
    virtual int getMessageNewDeviceInfo(qint64 messageId, CoreApi::MessageNewDeviceInfo& info) = 0;
    virtual int getMessagePreviewInfo(qint64 messageId, CoreApi::MessagePreviewInfo& preview) = 0;
    // 0 with the held full image, 6 without one; imageUrl receives the image
    // address of a valid preview when it is http or https, else an empty one.
    virtual int requestMessagePreviewImage(qint64 messageId, QByteArray& image, QString& imageUrl) = 0;
    virtual int getMessageSenderMessageId(qint64 messageId, qint64& senderMessageId) = 0;
    virtual int getMessageMentionedFlag(qint64 messageId, bool& mentioned) = 0;
    virtual int getMessageServerMessageId(qint64 messageId, qint64& serverMessageId) = 0;

    // --- removal ----------------------------------------------------------------
    virtual void removeChatMessagesOfChat(qint64 chatId, bool notify) = 0;

    // --- statuses -----------------------------------------------------------------
    virtual int setMessageReadStatus(qint64 messageId, bool read) = 0;
    // False when the chat has nothing the service knows to mark read.
    virtual bool readChatUnreadMessages(qint64 chatId) = 0;

    // --- chat-level look-ups ----------------------------------------------------
    virtual bool getChatLastMessageId(qint64 chatId, qint64& messageId) = 0;
    // Not found when the message is not one of the chat's.
    virtual CoreApi::ChatMessagesPlace getChatMessagesPlace(qint64 chatId, qint64 messageId) = 0;
    // Replaces *messageId by the previous received message of its chat.
    virtual bool getPreviousMessageId(qint64* messageId) = 0;
    virtual bool isProcessingMessagePack() = 0;
    // What is told about the messages' writes goes out after the commit that
    // holds them: at once when no batch of writes is open.
    virtual void afterCommit(std::function<void()> tell) { tell(); }
    // Writes that follow an open batch of the messages' writes: held until its
    // end and made inside it, before its commit. False, holding nothing, when
    // no batch is open.
    virtual bool beforeCommit(std::function<void()> write)
    {
        Q_UNUSED(write)
        return false;
    }
    virtual bool getChatMessageIdsByMimeType(qint64 chatId, const QByteArray& typeIdentifier, qint64 fromMessageId,
                                             qint64 limit, QList<qint64>* ids) = 0;

signals:
    void callbackChatMessagesResult(qlonglong chatId, qlonglong position, int count, QList<qint64> messagesIds);
    void callbackChatMessagesFromMessageResult(qlonglong chatId, qlonglong messageId, int count,
                                               QList<qint64> messagesIds);
    void callbackChatSendingMessagesResult(qlonglong chatId, QList<qint64> messagesIds);
    void callbackChatFirstUnreadMessageResult(qlonglong chatId, qlonglong messageId);
    void callbackMessageThumbnailResult(qlonglong messageId, QByteArray thumbnail);
    void callbackMessageDeliveryStatusChanged(qlonglong chatId, qlonglong messageId);
    void callbackMessageContentStateChanged(qlonglong chatId, qlonglong messageId);
    void callbackMessageContentProgressChanged(qlonglong chatId, qlonglong messageId);
    void resizeDownloadingResult(qlonglong messageId, qint8 resizeNumber,
                                 UserMessagesModelInterface::MessagesResult result);
    void callbackMessageResizeStateChanged(qlonglong chatId, qlonglong messageId, qint8 resizeNumber);
    void callbackMessageResizeProgressChanged(qlonglong chatId, qlonglong messageId, qint8 resizeNumber);
    void callbackMessageAdded(qlonglong chatId, qlonglong messageId);
    void callbackLastMessageChanged(qlonglong chatId, qlonglong messageId);
    void callbackMessagesDeleted(qlonglong chatId, QList<qint64> messagesIds, int unreadedCount);
    void callbackMessageEdited(qlonglong chatId, qlonglong messageId);
    void callbackChatLastMessageStatusChanged(qlonglong chatId, qlonglong messageId);
    void callbackMessageChanged(qlonglong chatId, qlonglong messageId);
    void callbackMessageReplyContentChanged(qlonglong chatId, qlonglong messageId);
    void onlineMessagesModeRestored();
    // Once per instant-view look-up, under its request id; the message id when
    // a message has no link preview.
    void callbackIVResult(qlonglong id, int result, CoreApi::IVUrlInfo info);
    void markMessagesRemovedResult(qlonglong chatId, QList<CoreApi::MessageRemoveResultStruct> results);
};
