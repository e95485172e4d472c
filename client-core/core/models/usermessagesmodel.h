#pragma once

#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/models/accountmodelinternalinterface.h"
#include "core/models/chatinfoprovider.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/fileforwarderinterface.h"
#include "core/models/filedescriptor.h"
#include "core/models/messagelinklookuptypes.h"
#include "core/models/outgoingtextmessage.h"
#include "core/models/resizeinfoforsend.h"
#include "core/models/sendoptions.h"
#include "core/models/usermessagesmodelinterface.h"
#include "core/storages/localmessagesstorageinterface.h"
#include "core/storages/newmessageinfo.h"
#include "core/utils/certificateutils.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMultiHash>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class CoreThread;
class PushMessagesStorageInterface;
class UserMessagesModelServiceMessageHelper;

namespace CoreApi {
class CryptoContainerInterface;
class PlatformInterface;
}  // namespace CoreApi

Q_DECLARE_LOGGING_CATEGORY(lcUserMessagesModel)

// Every chat message of the signed-in account while the container is open:
// a bounded cache in front of the message storage, fed by the message API and
// read by the chats controller. Everything runs on the model's thread.
class UserMessagesModel : public UserMessagesModelInterface, public FileForwarderInterface
{
    Q_OBJECT

public:
    static constexpr int kMaxCachedMessages = 1000;
    static constexpr int kMaxCachedStatuses = 1000;
    static constexpr int kPackTimeoutMs = 3000;
    static constexpr int kRetryGetMessagesMs = 10000;
    // How often the file of a removed message that was open (playing, being
    // saved) is tried again.
    static constexpr int kOpenFileRemovalRetryMs = 1000;
    // A downloaded full image of a link preview is kept in the message row.
    static constexpr int kMaxPreviewFullImageBytes = 8 * 1024 * 1024;

    using MessageApi = CoreApi::ApiV2::MessageSendReceiverApiInterface;

    UserMessagesModel(const std::shared_ptr<CoreThread>& thread, std::shared_ptr<MessageApi> messageApi,
                      std::shared_ptr<LocalMessagesStorageInterface> messagesStorage,
                      std::shared_ptr<PushMessagesStorageInterface> pushMessagesStorage,
                      std::shared_ptr<ContactIdHashConverterInterface> contactsModel,
                      std::shared_ptr<CoreApi::CryptoContainerInterface> cryptoContainer,
                      std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel,
                      std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher, ChatInfoProvider chatInfo,
                      std::shared_ptr<CoreApi::PlatformInterface> platform);
    ~UserMessagesModel() override;

    // --- ChatsServiceMessagesInterface (usermessagesmodelsending.cpp) --------------
    qint64 addMissedCallMessage(qint64 chatId, const QString& payload, bool flag) override;
    qint64 addConferenceCallStartedMessage(qint64 chatId) override;
    void sendGroupChatMuteChanged(qint64 chatIdOnServer, quint32 muted) override;
    void releaseChatPendingMessages(qint64 chatIdOnServer, bool flag) override;
    void dropChatPendingMessages(qint64 chatIdOnServer) override;

    // A service message to one contact, prepared in full (a sender message id
    // is reserved) but handed to no one and stored nowhere: its receivers
    // decode these payloads differently from how they are written here.
    struct PreparedServiceMessage
    {
        CoreApi::ApiV2::MessageMetaInfo meta;
        CoreApi::ApiV2::MessageDestinationInfo destination;
    };
    PreparedServiceMessage sendServiceMessageToContact(const QByteArray& loginHash, const QByteArray& payload,
                                                       const QString& type);
    // A container file sent as a file message (FileForwarderInterface).
    int forwardFile(const QString& containerPath, qint64 toChatId) override;

    // Text-like messages; 0 on success, 3 when nothing could be stored.
    int sendChatMessage(qint64 chatId, const QString& text, const QString& type, const CoreApi::SendOptions& options,
                        qint64* messageId) override;
    int sendTextMessage(qint64 chatId, const OutgoingTextMessage& message, qint64* messageId);
    // File, voice and image messages. forwardSource: 0 for a new file, the
    // local id of a forwarded message, 1 for a forwarded container file.
    int sendChatMessageWithFile(qint64 chatId, const QString& text, const MessageContentInfo& file,
                                qint64 forwardSource, qint64 replyToMessageId) override;
    // An image from its prepared resizes, the full-size copy last; 7 when one is missing.
    int sendChatImageMessageV3(qint64 chatId, const QString& text, const QString& fileName,
                               const QList<CoreApi::ResizeInfoForSend>& resizes, qint64 forwardSource,
                               qint64 replyToMessageId) override;
    int setMessagePreviewFullImage(qint64 messageId, const QByteArray& image) override;
    // Links a file and its resizes into the chat's directories under
    // unused names; the description then holds the linked paths.
    bool makeHardLinks(qint64 chatId, MessageContentInfo& file);
    // 0 when every resize is here, 1 while one is on its way, 2 when one failed.
    int checkImageResizesDownloaded(const MessagePtr& message);

    // --- message body (usermessagesmodelediting.cpp) -------------------------------
    // Text, a zero byte, then the tagged extras; mentionHashes (when given)
    // receives the login hashes of the mentioned contacts.
    QByteArray buildMessageBody(const QString& text, const QByteArray& replySenderHash, qint64 replyMessageId,
                                const QByteArray& textEntities, const QByteArray& fileDescriptor,
                                QList<QByteArray>* mentionHashes);
    static FileDescriptor buildFileDescriptor(const MessageContentInfo& file);
    // Own messages only (kinds 1 and 2); 3 for a forwarded, received or
    // service message and for a failed edit.
    int editMessage(qint64 messageId, const QString& text, const QByteArray& textEntities) override;
    int forwardMessage(qint64 messageId, qint64 toChatId) override;
    // Stores, caches and sends a new text of the message under type (empty:
    // plain text; a removal is stored hidden). False, with nothing of the edit
    // stored, cached, announced or sent, when a storage step fails.
    bool editMessageRecord(const MessagePtr& message, const QString& text, const QByteArray& textEntities,
                           const QString& type);
    // Posts the message's current text as an edit of it under type;
    // undoneHere: a rollback of the commit it joins is this model's to mend,
    // not reported by the API.
    void sendEdit(ChatInfoInterface& chats, const _Message& message, const QString& type, bool undoneHere = false);
    // An edit made before the message's post had its answer, now that the
    // message has its server id; again: once more after the answer's commit
    // rolled back.
    void sendEditHeldForServerId(const MessagePtr& message, bool again = false);
    // Sends the held edit once more when the commit it joined rolls back.
    void sendEditAgainAfterRollback(const _Message& message);
    // The type an edit of the message's current text goes out under.
    static QString editTypeOf(const _Message& message);
    // An own text the service has whose newest edit it has not taken: the
    // screen shows it failed, and its Retry sends that edit again. Kept as
    // the text's content state (uploadable), so that a restart reads it.
    static bool editNotAccepted(const _Message& message);
    static bool canMarkEdit(const _Message& message);
    void setEditAccepted(const MessagePtr& message, bool accepted);
    // The delivery status the screen is told: failed while an edit is not
    // taken, whatever the receivers have reported of the message.
    static int shownDeliveryStatus(const _Message& message);
    // The Retry of a message the service has: its edit goes again, never a
    // second post. False when no edit of it failed.
    bool resendEdit(const MessagePtr& message);
    // The stored side of an edit: text, edited status and type, all or none.
    bool storeEdit(const _Message& message, const QString& text, const QByteArray& textEntities,
                   const QDateTime& changed, const QString& type);
    // Tells the chat that the messages replying to this one show another text.
    void notifyReplies(qint64 chatId, qint64 messageId);

    // --- content transfers (usermessagesmodelcontent.cpp) ----------------------------
    void getNeededImageResizes(qint64 chatId, const CoreApi::NeededImageResizesParams& image,
                               QList<CoreApi::ResizeInfoForSend>& resizes) override;
    void startContentUploading(qint64 messageId) override;
    bool stopContentUploading(qint64 messageId) override;
    void startContentDownloading(qint64 messageId, qint8 resizeNumber) override;
    int startResizeDownloading(qint64 messageId, qint8 resizeNumber) override;
    void stopContentDownloading(qint64 messageId) override;

    // --- removal and stored push messages (usermessagesmodelremoval.cpp) ---------------
    // Ids of another chat are neither sent nor removed.
    void deleteMessages(qint64 chatId, const QList<qint64>& ids) override;
    void markMessagesRemoved(qint64 chatId, const QList<qint64>& ids) override;
    void processStoredPushMessages() override;
    // Removes the chat's messages by local id: deleted, or hidden when
    // hideReceived and received; announced with callbackMessagesDeleted.
    void removeMessagesLocally(qint64 chatId, const QList<qint64>& ids, bool hideReceived);

    // --- lifecycle and cache (usermessagesmodel.cpp) -------------------------------
    void cancelChatMessagesRequest(qint64 requestId) override;
    void cancelAllChatMessagesRequests() override;
    void removeChatMessagesOfChat(qint64 chatId, bool notify) override;
    // A page request now waits for the service; one under the same id is replaced.
    void addPendingChatMessagesRequest(qint64 requestId, ChatMessagesResultDelegateV4 delegate,
                                       std::shared_ptr<GetChatMessagesRequestParams> params);

    // Puts a record into the cache (evicting the oldest entry when full) and
    // makes it its chat's last message when it is newer.
    void cacheMessage(const MessagePtr& message);
    // Makes a cached message its chat's last one when it is newer than the last.
    void rememberAsLastMessage(const MessagePtr& message);
    // Replies to these (senderHash, senderMessageId) keys point nowhere now.
    void clearRepliesToRemovedMessages(const QHash<QPair<QByteArray, qint64>, bool>& removed);
    // Stops a cached message's running upload or download and drops it from
    // the caches; an uncached one is left alone.
    void stopFilesTransfer(qint64 messageId);
    int cachedMessagesCount() const { return messagesCache.size(); }
    bool isCached(qint64 messageId) const { return messagesCache.contains(messageId); }

    // --- receiving (usermessagesmodelreceiving.cpp) ---------------------------------
    // A received body: UTF-8 text, then after a zero byte a version-16 stream
    // of tagged extras (1 reply, 2 files, 3 text entities). downloadFiles are
    // the (url, size) entries of the resizes by position.
    void parseMessageBody(const QByteArray& body, const QList<QPair<QByteArray, qint64>>& downloadFiles,
                          const QByteArray& typeIdentifier, NewMessageInfo& info, MessageContentInfo& content);
    // The creation time a message's storage file name carries: milliseconds,
    // or microseconds from 4070908800000 (2099) on.
    static QDateTime creationTime(quint64 storageFileName);
    void processMessage(qint64 number, const CoreApi::ApiV2::DownloadedMessage& message, bool inPack);
    // The API's batch ended without a message saying so: what waits is stored now.
    void onReceivedBatchEnded();
    // A one-to-one message whose sender the user blocked, logged as dropped
    // by the caller named. With chatKnown the message names a chat known here
    // (a chat's last message), whose kind tells whether it is one-to-one; it
    // is dropped only when its live delivery was.
    bool fromBlockedContact(const CoreApi::ApiV2::DownloadedMessage& message, const char* where,
                            bool chatKnown = false);
    // Stores one chat message; *stored tells whether it was.
    // With batchHeld a new message's batch is left open for the caller to end
    // (*batchHeld tells whether it was), and its announcement comes at that end.
    // knownAbsent: the caller has just found no message of this sender and
    // id, and nothing was written since, so it is not looked up again.
    void chatMessageReceived(const CoreApi::ApiV2::DownloadedMessage& message, bool announce, bool* stored,
                             bool* batchHeld = nullptr, bool knownAbsent = false);
    // A downloaded file or resize of a stored message is in the container now.
    void completeContent(const MessagePtr& message, const CoreApi::ApiV2::DownloadedMessage& download);
    // Told once the resize's state is committed.
    void announceResizeDownloaded(const _Message& message, int resizeNumber);
    // Stores a service entry as a message of its chat (and sends one made
    // here); its local id, 0 when nothing was stored.
    qint64 addChatServiceMessage(const std::shared_ptr<SeviceMessageData>& entry) override;
    int pendingPackSize() const { return pendingPack.size(); }
    bool isPackTimerActive() const { return packTimer && packTimer->isActive(); }
    QTimer* packTimerForTest() const { return packTimer; }

    // One chat's change record of the modified-chats synchronisation.
    void applyChatChanges(const CoreApi::ApiV2::ChatChangesInfo& change, qint64 chatId, const UnreadTally& since = {});

    // --- local pages (usermessagesmodelpaging.cpp) -------------------------------------
    // The count newest messages after skipping position, oldest first.
    void requestChatMessagesFromLastInternal(qint64 chatId, int position, int count, QList<qint64>& ids,
                                             bool& hasMoreBefore);
    // The window of count messages starting offset messages from the anchor.
    void requestChatMessagesFromMessageV3internal(qint64 chatId, qint64 messageId, int offset, int count,
                                                  QList<qint64>& ids, int& anchorIndex, bool& hasMoreBefore,
                                                  bool& hasMoreAfter);
    // A first-unread look-up now waits for the service.
    void addPendingFirstUnreadRequest(qint64 opaque, ChatFirstUnreadMessageDelegateV2 delegate, qint64 chatId);
    bool isCacheMessagesMode() const { return cacheMessagesMode; }
    void setCacheMessagesModeForTest(bool on) { cacheMessagesMode = on; }

    // --- paging requests and link look-ups (usermessagesmodelpaging.cpp) ----------------
    // Pages come from the storage; the service is asked only for an incomplete
    // or holed window, and the page is read again locally after its answer.
    void requestChatMessagesFromLastV2(qint64 requestId, qint64 chatId, int position, int count,
                                       ChatMessagesResultDelegateV4 delegate) override;
    void requestChatMessagesFromMessageV4(qint64 requestId, qint64 chatId, qint64 messageId, int offset, int count,
                                          ChatMessagesResultDelegateV4 delegate) override;
    void requestChatMessagesFromFirstUnread(qint64 requestId, qint64 chatId, int offset, int count,
                                            ChatMessagesResultDelegateV4 delegate) override;
    void requestChatMessagesFromFirstUnreadMention(qint64 requestId, qint64 chatId, int offset, int count,
                                                   ChatMessagesResultDelegateV4 delegate) override;
    void requestChatMessagesFromFirst(qint64 requestId, qint64 chatId, int count,
                                      ChatMessagesResultDelegateV4 delegate) override;
    void requestChatFirstUnreadMessage(qint64 chatId) override;
    void requestChatFirstUnreadMessageV2(qint64 chatId, ChatFirstUnreadMessageDelegateV2 delegate) override;
    void requestChatSendingMessages(qint64 chatId) override;
    bool requestSearchChatMessages(qint64 chatId, const QString& filter, qint64 fromMsgId, qint64 limit,
                                   QList<qint64>& ids) override;
    qint64 requestIVForMessage(qint64 messageId) override;
    qint64 requestIVForCommentsChat(const QByteArray& url, const QByteArray& normalizedUrl) override;
    qint64 requestIVForUrl(const QString& url) override;
    void requestMessageMiniBubbleInfo(qint64 messageId, MessageMiniBubbleInfoResultDelegate delegate) override;
    void setCacheMessagesMode(bool on) override { cacheMessagesMode = on; }
    void setRetryGetMessagesEnabled(bool on) override { retryGetMessagesEnabled = on; }
    bool isRetryGetMessagesPending() const { return retryGetMessagesTimer && retryGetMessagesTimer->isActive(); }
    bool isIVRequestPending(qint64 opaque) const { return pendingIVRequests.contains(opaque); }
    int pendingMiniBubbleRequestsCount() const { return pendingMiniBubbleRequests.size(); }

private:
    // How far a page's server ids run on without a hole.
    struct PagingSequence
    {
        bool gap = true;
        int k = 0;
    };
    PagingSequence pagingSequence(const QList<qint64>& ids);
    bool pagingIsOnline() const;
    // A page request to the service with the chat's server id and first messages.
    std::shared_ptr<GetChatMessagesRequestParams> pagingServerParams(const char* operation, qint64 requestId,
                                                                     qint64 chatId, int count, int offset);
    void pagingSend(qint64 requestId, ChatMessagesResultDelegateV4 delegate,
                    std::shared_ptr<GetChatMessagesRequestParams> params);
    // Continuations of this model's own requests: dropped once the model is gone.
    ChatMessagesResultDelegateV4 pagingIgnoringDelegate();
    ChatMessagesResultDelegateV4 pagingUnanchoredDelegate(ChatMessagesResultDelegateV4 delegate);
    qint64 pagingAskIV(const QByteArray& url, const QByteArray& normalizedUrl);
    void pagingRestart(qint64 requestId);
    // False when the window is answered as invalid already.
    bool pagingStart(qint64 requestId, int offset, int count, const ChatMessagesResultDelegateV4& delegate);
    // A window on a local anchor, or the newest page without one.
    void pagingFromLocal(qint64 requestId, qint64 chatId, const MessagePtr& anchor, int offset, int count,
                         ChatMessagesResultDelegateV4 delegate);
    // The stored window on the anchor, or the newest one without it.
    CoreApi::MessagesIdsResultV2 pagingLocalWindow(qint64 chatId, const MessagePtr& anchor, int offset, int count);
    // A page the service places; should it give none, the stored window of
    // `fallback` is answered instead.
    void pagingAskFromServerId(const char* operation, qint64 requestId, qint64 chatId, qint64 serverMessageId,
                               bool notBeforeHorizon, int offset, int count, const MessagePtr& fallback,
                               ChatMessagesResultDelegateV4 delegate);
    // Offline with local messages: answered from them, in the cache-messages mode.
    bool pagingAnsweredOffline(CoreApi::MessagesIdsResultV2& local, const ChatMessagesResultDelegateV4& delegate);
    // In the cache-messages mode the caller hears the local page now and the
    // service's answer goes nowhere.
    void pagingAnswerInCacheMode(const CoreApi::MessagesIdsResultV2& local, ChatMessagesResultDelegateV4& delegate);
    static void pagingKeepLocalWindow(GetChatMessagesRequestParams& params, const CoreApi::MessagesIdsResultV2& local);
    // The stored window kept with a page request, as the answer from storage.
    static CoreApi::MessagesIdsResultV2 pagingStoredAnswer(const GetChatMessagesRequestParams& params);
    bool pagingChatClosedToAccount(qint64 chatId);

    QHash<qint64, MessageMiniBubbleInfoResultDelegate> pendingMiniBubbleRequests;

public:
    // The other side of the account's own one-to-one message from another
    // device: its sender lists the chat's members and its own hash as
    // receivers, so the one hash that is not the account's. Empty when the
    // list names no one else, or more than one.
    static QByteArray ownMessagePeer(const QList<QByteArray>& receivers, const QByteArray& ownHash);

    // --- link previews (usermessagesmodelpreviews.cpp) -------------------------------
    // Checks a preview's signature and stores the preview with the message,
    // valid or not; false when the data does not read or the row cannot be
    // stored (the record is then left as it was).
    bool processPreview(const MessagePtr& message, const QByteArray& previewData);
    // The image address of a valid preview when it is an http or https URL
    // with a host; empty otherwise, so nothing else is ever fetched.
    static QString previewImageAddress(const CoreApi::MessagePreviewInfo& preview);

    // --- statuses (usermessagesmodelstatuses.cpp) ----------------------------------
    int setMessageReadStatus(qint64 messageId, bool read) override;
    bool readChatUnreadMessages(qint64 chatId) override;
    // Read is final for this setter; the status is stored, then announced.
    void setMessageDeliveryStatus(const MessagePtr& message, int status);
    void setMessageContentState(const MessagePtr& message, int state);
    // Stores again, after a rollback of the batch that held them, the
    // record's delivery status, date and content state: they told what
    // already happened on the service.
    void keepStatesAfterRollback(const MessagePtr& message);
    int cachedStatusReportsCount() const { return messageStatusesCache.size(); }

    // --- queries (usermessagesmodelqueries.cpp) --------------------------------------
    QList<qint64> getChatMessagesIds(qint64 chatId, qint64 position, int count) override;
    int getRetryGetMessagesTimerValue() override { return kRetryGetMessagesMs; }
    QList<qint64> getChatMessagesIdsFromMessage(qint64 chatId, qint64 messageId, int offset, int count,
                                                int* fromIndex) override;
    void getChatSendingMessages(qint64 chatId, QList<MessagePtr>& messages) override;
    void getChatSendingMessagesAmong(qint64 chatId, const QList<qint64>& ids, QList<MessagePtr>& messages) override;
    qint64 getChatFirstUnreadMessage(qint64 chatId) override;
    int getMessageType(qint64 messageId, int& kind) override;
    int getMessageText(qint64 messageId, QString& text) override;
    int getMessageTextEntities(qint64 messageId, QByteArray& entities) override;
    int getMessageDateTime(qint64 messageId, QDateTime& dateTime) override;
    int getMessageDestructionDateTime(qint64 messageId, QDateTime& dateTime) override;
    int getMessageEditedDateTime(qint64 messageId, QDateTime& dateTime) override;
    int getMessageContentFileName(qint64 messageId, QString& path) override;
    int getMessageContentFileSize(qint64 messageId, qint64& size) override;
    int getMessageMimeType(qint64 messageId, QByteArray& typeIdentifier) override;
    int getMessageFileProgress(qint64 messageId, int& percent) override;
    int getMessageChatId(qint64 messageId, qint64& chatId) override;
    int getMessageContactId(qint64 messageId, qint64& contactId) override;
    int getMessageDeliveryStatus(qint64 messageId, int& status) override;
    int getMessageContentState(qint64 messageId, int& state) override;
    int getMessageEditedFlag(qint64 messageId, bool& edited) override;
    int getMessageForwardedFlag(qint64 messageId, bool& forwarded) override;
    int getMessageReplyId(qint64 messageId, qint64& replyId) override;
    int getContactMessageContactId(qint64 messageId, qint64& contactId) override;
    int getMessageThumbnail(qint64 messageId, QByteArray& thumbnail) override;
    int getMessageInfo(qint64 messageId, CoreApi::MessageInfo& info) override;
    int getImageMessageResizes(qint64 messageId, QList<CoreApi::MessageImageResize>& resizes) override;
    int getMessageNewDeviceInfo(qint64 messageId, CoreApi::MessageNewDeviceInfo& info) override;
    int getMessagePreviewInfo(qint64 messageId, CoreApi::MessagePreviewInfo& preview) override;
    int requestMessagePreviewImage(qint64 messageId, QByteArray& image, QString& imageUrl) override;
    int getMessageSenderMessageId(qint64 messageId, qint64& senderMessageId) override;
    int getMessageMentionedFlag(qint64 messageId, bool& mentioned) override;
    int getMessageServerMessageId(qint64 messageId, qint64& serverMessageId) override;
    bool getChatLastMessageId(qint64 chatId, qint64& messageId) override;
    CoreApi::ChatMessagesPlace getChatMessagesPlace(qint64 chatId, qint64 messageId) override;
    bool getPreviousMessageId(qint64* messageId) override;
    // While a received message is announced: whether more of its pack followed
    // it when it was added (its announcement comes after the pack's commit).
    bool isProcessingMessagePack() override { return announcedInPack.value_or(packInProgress); }
    void afterCommit(std::function<void()> tell) override;
    bool beforeCommit(std::function<void()> write) override;
    bool getChatMessageIdsByMimeType(qint64 chatId, const QByteArray& typeIdentifier, qint64 fromMessageId,
                                     qint64 limit, QList<qint64>* ids) override;

    // --- service messages (usermessagesmodelservicemessages.cpp) ---------------------
    // The one entry into the service-message interpreter.
    void handleServiceMessage(const CoreApi::ApiV2::DownloadedMessage& message, bool announce);
    UserMessagesModelServiceMessageHelper& serviceMessages() { return *serviceMessageHelper; }

    MessagePtr findMessage(qint64 messageId);
    MessagePtr findMessageBySender(const QByteArray& senderHash, qint64 senderMessageId);
    // The message a reply names, only when it lies in the reply's own chat.
    MessagePtr findReplyTarget(const _Message& reply);
    static QByteArray effectiveMessageType(const _Message& message);

public slots:
    // Forgets the chat's cached messages; the second argument is not used.
    void dropChatFromCache(qlonglong chatId, qlonglong unused);

    // Handled by the receiving, status, transfer, preview and service-message
    // code of the model.
    void onMessageReceivedNotify(qulonglong fileNumber, CoreApi::ApiV2::DownloadedMessage message, bool haveMore);
    void onLastMessageReceivedNotify(qulonglong fileNumber, CoreApi::ApiV2::DownloadedMessage message);
    void onUploadingComplete(qulonglong senderMessageId, QDateTime created);
    void onErrorOccurred(CoreApi::ApiV2::MessageSendReceiverApiInterface::OperationType opcode,
                         qulonglong senderMessageId, CoreApi::ApiV2::MessageSendReceiverApiInterface::Result errcode,
                         QByteArray senderHash);
    void onDownloaderProgressChanged(qulonglong msgId, uchar percents, QByteArray senderHash, qint8 resizeNumber);
    void onUploaderProgressChanged(qulonglong msgId, uchar percents);
    void onMessageStatusesReceivedNotify(QList<CoreApi::ApiV2::MessageStatusV2> statuses);
    // A sender deleted one of its messages; the chat's server id is not needed.
    void onSingleChatMessageDeletedInternal(QByteArray fromUserHash, qlonglong senderMessageId);
    void onGroupChatMessageDeletedInternal(qlonglong chatIdOnServer, QByteArray fromUserHash,
                                           qlonglong senderMessageId);
    void onMyProfileUpdated();
    void processPack(bool last);
    void onFileRemoved(QString dir, QString fileName);
    void onPreviewForUrlResult(qulonglong opaqueData, CoreApi::ApiV2::MessageSendReceiverApiInterface::PreviewForUrlResult result,
                               QByteArray previewData);
    void onIVResult(qulonglong opaqueData, CoreApi::ApiV2::MessageSendReceiverApiInterface::IVResult result,
                    CoreApi::IVUrlInfo info);
    void onMiniBubbleInfoResult(qulonglong opaqueData,
                                CoreApi::ApiV2::MessageSendReceiverApiInterface::MiniBubbleResult result,
                                QString joinUrl, QString title, QByteArray avavtar);
    void onModifiedChatsInfo(CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
                             QList<CoreApi::ApiV2::ChatChangesInfo> chats);
    void onCallbackChatsWithUnreadServiceMessageForDeviceResult(
        CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result, QList<qint64> chatIds);
    void onCallbackGetChatMessagesResult(
        qulonglong opaqueData, CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
        QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>> messages);
    void updateStatusesByReadPointerData(ReadPointerData readPointerData);
    // currentUpdated (may be null) tells whether the account's own pointer moved.
    void updateStatusesByReadPointerDataInternal(ReadPointerData readPointerData, bool* currentUpdated);
    void onServerMessageIdRecieved(qlonglong messageId, qlonglong serverMessageId);
    void onGetServiceMessagesResult(CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
                                    QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>> messages);
    void onChatMessageEdited(std::shared_ptr<CoreApi::ApiV2::DownloadedMessage> message);
    void onContentCertReceived(QByteArray cert);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    // Caches each record and appends those whose delivery reads other than
    // an error (a record without a delivery row reads as one).
    void appendSendingMessages(const QList<MessagePtr>& stored, QList<MessagePtr>& messages);

    struct LastMessageInfo
    {
        qint64 messageId = 0;
        QDateTime dateTime;
    };
    struct PendingChatMessagesRequest
    {
        ChatMessagesResultDelegateV4 delegate;
        std::shared_ptr<GetChatMessagesRequestParams> params;
    };
    struct PendingFirstUnreadRequest
    {
        ChatFirstUnreadMessageDelegateV2 delegate;
        qint64 chatId = 0;
    };
    using SenderKey = QPair<QByteArray, qint64>;

    // Ends the message's resize downloads after a failed or stopped download.
    void endResizeDownloads(const MessagePtr& message, bool stopped);

    // SHA-256 over the signed bytes, verified with the content certificate's key.
    bool verifyPreviewSignature(const QByteArray& signedBytes, const QByteArray& signature);

    void onStateChanged(const std::shared_ptr<CoreApi::CoreStateGeneratedInterface>& state);
    // The receivers and addressing of a chat message, shared by sends and edits.
    static void addressChatMessage(ChatInfoInterface& chats, qint64 chatId, qint64 chatIdOnServer,
                                   const QByteArray& ownHash, CoreApi::ApiV2::MessageMetaInfo& meta,
                                   CoreApi::ApiV2::MessageDestinationInfo& destination);
    // Texts and their edits go in the clear to an unencrypted group or
    // channel; files are always encrypted, since only that upload carries a
    // file body. The account's own message from another device is kept only
    // when it came so: no client of the account sends it otherwise.
    static bool goesInTheClear(ChatInfoInterface& chats, qint64 chatId, const QByteArray& type);
    // The text sender's choice by that rule, for the type already in meta.
    static void chooseTextEncryption(ChatInfoInterface& chats, qint64 chatId, CoreApi::ApiV2::MessageMetaInfo& meta);
    // An edited text shows in the chat list and in the replies to it.
    void announceNewText(const _Message& message);
    void applyMessageDeletionNotice(const QByteArray& senderHash, qint64 senderMessageId, const char* missingText);
    // The message's file goes with the message: the chat's files list would
    // still show it, and offer it, after a deletion for everyone.
    void removeContentFile(const _Message& message);
    void removeChatFile(qint64 chatId, const QString& name);
    void retryOpenFileRemovals();
    void onRetryGetMessagesTimeout();
    void forgetLastMessage(qint64 chatId);
    // Once its last message is gone: the chat's newest stored message takes
    // its place, and the chat is told (0 when it has none).
    void tellStoredLastMessage(qint64 chatId);
    void announceDeliveryStatus(const _Message& message);
    ReadPointerData ownReadPointerFor(const _Message& message, int pointerType);
    // The post of a text record, as a new text of its chat is posted.
    void postText(ChatInfoInterface& chats, const _Message& record, qint64 chatIdOnServer, bool linkPreview,
                  bool priority);
    // Posts again an own text the service refused for good; false when the
    // message is not such a text.
    bool resendText(const MessagePtr& message);
    // A text or file of one's own whose commit was rolled back, stored again
    // on its own as a failed message, which the person can send again.
    void keepUnstoredMessage(const MessagePtr& record, const NewMessageInfo& info, const MessageContentInfo& content,
                             bool plainText, bool announced);
    // Shows a text whose post was not stored as failed again.
    void failUnstoredPost(const MessagePtr& record);
    // A forwarded image is sent once its source holds every resize; until
    // then it waits here, in memory only.
    void forwardImageWhenReady(const MessagePtr& record, const MessagePtr& source, bool retried);
    // A retried forward was stored failed until then.
    void completeForward(const MessagePtr& record, const MessagePtr& from, bool retried);
    // Failed as a failed upload is, so that its Retry is offered; its wait,
    // if any, ends.
    void failForward(const MessagePtr& record, const MessagePtr& source = {});
    // Ends a forward's wait for its source; false when it was not waiting.
    bool endForwardWait(qint64 messageId);
    // A forwarded image whose files are still its source's: it was never
    // linked into its own chat, so only its source can send it.
    static bool isUnlinkedForward(const _Message& message);
    bool canTellForwardSourceGone(const _Message& forward);
    // Its Retry: the forward is made again from its source.
    void retryForward(const MessagePtr& message);
    MessagePtr findForwardSource(const _Message& forward);
    void leaveForwardWithoutSource(const MessagePtr& record);
    // An own file the storage holds as still sending, which nothing will
    // send (its upload is not queued, or its wait for its source was cut):
    // shown failed with its Retry. False when it is still on its way.
    bool settleLeftSending(const MessagePtr& message);
    // What stores a message shown failed whose row a rollback took.
    struct UnstoredMessage
    {
        NewMessageInfo info;
        MessageContentInfo content;
        bool plainText = true;
    };
    // The row under the record's own id, with its content state; inside the
    // caller's batch.
    bool storeUnstoredMessage(const _Message& record, const UnstoredMessage& message);
    // Drops from the caches what received messages whose commit was rolled
    // back had put there.
    void forgetUnstoredMessages(const QList<CoreApi::ApiV2::DownloadedMessage>& messages);
    // The cached form of a row this device has just stored.
    static MessagePtr outgoingRecord(qint64 id, const NewMessageInfo& info, const MessageContentInfo& content,
                                     int deliveryStatus, int contentState);
    static CoreApi::MessagesIdsResultV2 cancelledPage();

    QSet<qint64> pendingIVRequests;
    // Own messages edited before their post's answer, whose answer is being
    // handled now: their edit goes out once the post has left the queue.
    QSet<qint64> editsHeldForServerId;
    // Messages whose transfer is being stopped: the API can report the stop
    // before its call returns, and the report must not stop it again.
    QSet<qint64> transfersBeingStopped;
    // Blocked contacts' one-to-one texts whose live delivery was dropped: the
    // same text coming back as his chat's last message stays out too.
    QSet<SenderKey> droppedWhileBlocked;
    QHash<qint64, MessagePtr> messagesCache;
    QHash<SenderKey, MessagePtr> messagesCacheBySender;
    QList<qint64> messagesCacheOrder;
    int maxCachedMessages = kMaxCachedMessages;
    int maxCachedStatuses = kMaxCachedStatuses;
    std::shared_ptr<MessageApi> messageApi;
    std::shared_ptr<LocalMessagesStorageInterface> messagesStorage;
    std::shared_ptr<PushMessagesStorageInterface> pushMessagesStorage;
    std::shared_ptr<ContactIdHashConverterInterface> contactsModel;
    ChatInfoProvider chatInfo;
    std::shared_ptr<CoreApi::CryptoContainerInterface> cryptoContainer;
    std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher;
    std::shared_ptr<CoreApi::PlatformInterface> platform;
    QMultiHash<qint64, CoreApi::ApiV2::DownloadedMessage> pendingGroupChatMessages;
    QHash<qint64, CoreApi::ApiV2::ChatChangesInfo> pendingChatChanges;
    QHash<qint64, CoreApi::ApiV2::DownloadedMessage> pendingVoiceMessages;
    QHash<qint64, qint64> chatIdByLastMessageId;
    QHash<qint64, LastMessageInfo> lastMessageInfoByChat;
    // Messages shown failed that could not be stored again (failed for the
    // session): their Retry stores them before the upload.
    QHash<qint64, UnstoredMessage> unstoredMessages;
    // Forwarded images waiting for their source's resizes, with the handler
    // that waits.
    QHash<qint64, std::shared_ptr<QMetaObject::Connection>> forwardsAwaitingSource;
    QMultiHash<SenderKey, CoreApi::ApiV2::MessageStatusV2> messageStatusesCache;
    QHash<qint64, PendingChatMessagesRequest> pendingChatMessagesRequests;
    QHash<qint64, PendingFirstUnreadRequest> pendingFirstUnreadRequests;
    QPointer<QTimer> packTimer;
    QList<CoreApi::ApiV2::DownloadedMessage> pendingPack;
    bool packInProgress = false;
    std::optional<bool> announcedInPack;
    QMutex packMutex;
    bool isOnline = false;
    QHash<qint64, ReadPointerData> ownReadPointers;
    QHash<qint64, ReadPointerData> peerReadPointers;
    // The account's own pointers under a server id not known here yet (a
    // single chat before the server has named it), by that id.
    QHash<qint64, ReadPointerData> unplacedOwnPointers;
    CertificateUtils::X509Ptr contentCertificate;
    bool cacheMessagesMode = false;
    QPointer<QTimer> retryGetMessagesTimer;
    // Files of removed messages that were open when their message went.
    QSet<QString> openFilesToRemove;
    QPointer<QTimer> openFileRemovalTimer;
    std::function<void()> lastChatMessagesRequest;
    bool retryGetMessagesEnabled = true;

    // --- service messages ---
    std::unique_ptr<UserMessagesModelServiceMessageHelper> serviceMessageHelper;
};
