#pragma once

#include "core/api/messages/crypto/headerprocessor.h"
#include "core/api/messages/crypto/parseresult.h"
#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/api/messages/records/apiendpoint.h"
#include "core/api/messages/records/filefordeviceexinternal2.h"
#include "core/api/messages/records/pendingupload.h"
#include "core/network/getchatmessagesrawresult.h"
#include "core/network/http/getmessagesresultdata.h"
#include "core/network/http/messageservicerequestresult.h"
#include "core/network/http/preparefileuploaddata.h"
#include "core/network/modifiedchatsinfov6item.h"
#include "core/storages/cachedrequest.h"
#include "core/storages/cachedrequesttags.h"
#include "core/utils/monotonicmilliseconds.h"
#include "messenger/chatuserinfodata_v2.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVector>

#include <openssl/x509.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class ErrorsReportsApiInterface;
class FrontendConnectionInterface;
class LocalCachedRequestsStorageInterface;
class QIODevice;
class QThread;
class QTimer;
class ServiceInfoApiInterface;

namespace CoreApi {

class AccountModelInternalInterface;
class CoreStateGeneratedInterface;
class LocalCachedCertificatesStorageInterface;
class PlatformInterface;
class StateDispatcherInterface;

namespace ApiV2 {

class MessageDecryptorTask;
class MessageEncryptorTask;
class MessageServiceClientInterface;
class QueueManager;

// The message transport of the core: queues, encrypts and sends outgoing
// messages, fetches and decrypts incoming ones, and relays the chat state
// requests of the chat models to the front server. Lives on the core's
// execution thread; other components are reached through queued calls.
class MessageSendReceiveHttpApi : public MessageSendReceiverApiInterface
{
    Q_OBJECT

public:
    // The two storages are held weakly; the table is the construction part
    // of the decryption keys.
    MessageSendReceiveHttpApi(std::shared_ptr<QThread> ownThread, std::shared_ptr<QThread> cryptoThread,
                              std::shared_ptr<QThread> messageServiceThread,
                              std::shared_ptr<PlatformInterface> platform,
                              std::shared_ptr<AccountModelInternalInterface> account,
                              std::shared_ptr<FrontendConnectionInterface> frontendConnection,
                              const std::shared_ptr<LocalCachedRequestsStorageInterface>& cachedRequestsStorage,
                              const std::shared_ptr<LocalCachedCertificatesStorageInterface>& cachedCertificatesStorage,
                              std::shared_ptr<CryptoContainer> cryptoContainer,
                              std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi,
                              std::shared_ptr<StateDispatcherInterface> stateDispatcher,
                              std::shared_ptr<MessageServiceClientInterface> messageServiceClient,
                              QHash<QByteArray, QByteArray> constructionKeys,
                              std::shared_ptr<ErrorsReportsApiInterface> errorsReportsApi);
    ~MessageSendReceiveHttpApi() override;

    // "host", "host:port" or "scheme://host[:port][/path]"; an unreadable
    // port falls back to the scheme's.
    static ApiEndpoint parseApiEndpointUrl(const QString& url);

    const QString& uploadsDirectory() const { return uploadsDirectory_; }
    const QString& downloadsDirectory() const { return downloadsDirectory_; }
    const QString& workDirectory() const { return workDirectory_; }
    const std::shared_ptr<MessageEncryptorTask>& encryptorTask() const { return encryptorTask_; }
    const std::shared_ptr<MessageDecryptorTask>& decryptorTask() const { return decryptorTask_; }
    QueueManager* messagesQueue() const { return messagesQueue_; }
    QueueManager* filesQueue() const { return filesQueue_; }
    const QList<std::shared_ptr<X509>>& ownCertificates() const { return ownCertificates_; }
    bool isOnline() const { return online_; }
    const QString& messageServiceEndpoint() const { return messageServiceEndpoint_; }
    const QList<qint64>& priorityIds() const { return priorityIds_; }
    // The monotonic milliseconds a history page's time-out is counted on;
    // an empty one puts back the default one.
    using HistoryClock = std::function<qint64()>;
    void setHistoryClock(HistoryClock clock);

    void setTaskObjectNames(const QString& encryptorName, const QString& decryptorName) override;
    qint64 generateOpaque() override;
    void requestStopUploadOperation(qint64 senderMessageId) override;
    void requestStopDownloadOperation(qint64 fileKey, qint8 resizeNumber) override;
    void requestSendTextMessage(const MessageMetaInfo& meta, const MessageDestinationInfo& destination,
                                bool priority) override;
    void requestSendFileMessage(const MessageMetaInfo& meta, const MessageDestinationInfo& destination,
                                const QString& sourcePath, bool priority) override;
    void requestSendImageMessage(const MessageMetaInfo& meta, const MessageDestinationInfo& destination,
                                 const QStringList& sourcePaths, const QString& fileName,
                                 qint64 totalSize) override;
    void requestDownload(const DownloadedMessage& file) override;
    void requestPreviewForUrl(qint64 opaque, const QByteArray& url, quint32 value) override;
    void requestWhichUrl(qint64 opaque, const QByteArray& first, const QByteArray& second) override;
    qint64 requestChatInfoByChatUrl(const QByteArray& url) override;
    qint64 serverTimeDelta() override;
    bool isReady() override;
    void removeChatFromQueues(qint64 chatId) override;
    bool isUploadQueued(qint64 senderMessageId) override { return isQueued(senderMessageId); }
    QHash<QByteArray, QByteArray> cachedHashTable() override;
    void cancelRequests() override;
    void ignoredRequest(qint64 value) override;
    void requestGetChatMessages(std::shared_ptr<GetChatMessagesRequestParams> request) override;
    void requestChatUnreadMessageCount(qint64 chatId) override;
    void updateChatLastReadPtr(qint64 chatId, qint64 messageId) override;
    void getModifiedChatsInfoV2(const QDateTime& since) override;
    void setModifiedChatsInfoTimestamp(const QDateTime& timestamp) override;
    void updateModifiedChatsInfoTimestamp(const QDateTime& timestamp) override;
    std::shared_ptr<CryptoContainer> cryptoContainer() override;
    void requestGetServiceMessages(const ServiceMessagesQueryList& chats) override;
    void setChatsLastReadServiceMessageForDevice(const QHash<qint64, QByteArray>& lastRead) override;
    void processMessageEditedRawData(qint64 chatId, const QByteArray& rawData) override;
    bool processPushMessage(const QByteArray& payload, DecryptedPushMessage& output) override;
    void requestDeleteMessages(const QList<DeletedMessage>& messages, quint32 flag) override;
    void requestOwnEncryptionCertificates() override;
    // Uploads wait while the own set is asked for again; true when they may go.
    bool ownCertificatesCurrentForUpload();
    // True when the request was handed to the connection.
    bool sendOwnCertificatesRequest();
    void setOwnCertificatesWaitMs(int milliseconds);
    // How long an answer's commit waits for the next post's answer.
    void setPostingHeldAnswerMs(int milliseconds) { postingHeldAnswerMs_ = milliseconds; }

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

    // The work the sending, receiving and history paths and the replays of
    // stored requests do when the API comes online.
    virtual void processUploads();
    virtual void fetchDownloads();
    virtual void resendPendingHistoryRequests();
    virtual void replayDeleteMessages();
    virtual void replayReadPointers();
    virtual void replayLastReadServiceMessages();
    // The history collection: a decrypted (or failed, or given-up) message
    // of a history page.
    virtual void processGetChatMessagesResultMessage(const std::shared_ptr<FileForDeviceExInternal2>& download,
                                                     const DownloadedMessage& message, bool success);

    // Receiving.
    void processMessageDownloadResult(const std::shared_ptr<FileForDeviceExInternal2>& download,
                                      MessageServiceRequestResult result);
    std::shared_ptr<FileForDeviceExInternal2> makeDownloadFromRawMessage(const GetMessagesResultData& raw,
                                                                         bool edit = false);
    // Null when the message names another sender than the record's.
    std::shared_ptr<DownloadedMessage> makePlainDownloadedMessage(const GetMessagesResultData& raw);

    // After a transient failure: both queues pause and the retry timer runs
    // for 2.5 to 5 s. Nothing happens once de-initialised.
    void scheduleRetry();
    // The retry timer's end: waits on while offline, else resumes.
    void resumePausedTransfers();
    const QTimer* retryTimer() const { return retryTimer_; }

private slots:
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);
    // Readiness.
    void onOwnEncryptionCertsV4Result(quint64 opaqueData, quint64 result, const QByteArrayList& ownEncryptionCerts,
                                      bool append);
    void onMessageServiceReady();
    // Front-end side requests.
    void onClientSettingsResult(const QMap<QString, QString>& clientSettings, uchar contourInfo,
                                qulonglong clientSettingsHash, bool changed);
    void onSmapiAccessTokenRecieved(const QByteArray& token);
    void onSMAPIRenewTokenResult(quint64 opaqueData, quint64 result, const QByteArray& token);
    void onNewSessionTicket(QByteArray ticket, int lifetimeSeconds);
    void onGetContentCertResult(quint64 opaqueData, quint64 result, const QByteArray& cert);
    void onCallbackRequestPreviewForUrlResult(quint64 opaqueData, quint64 result, const QByteArray& previewData);
    void onCallbackRequestIVResult(quint64 opaqueData, quint64 result, int type, const QByteArray& url);
    void onCallbackGetChatInfoByChatUrlResult(quint64 opaqueData, quint64 result, const QByteArray& url,
                                              const QByteArray& title, const QByteArray& avatar);

    // Answers the sending, receiving, history and chat state paths handle.
    void onEncryptionCertsV4Result(quint64 opaqueData, quint64 result, const QByteArrayList& certificates,
                                   quint8 findResult);
    void onGroupEncryptionCertsV4Result(quint64 opaqueData, quint64 result, qint64 groupId,
                                        const QByteArrayList& certificates, uchar findResult);
    void onGetChatUnreadMessageCountResult(quint64 opaqueData, quint64 result, qint64 count);
    void onUpdateChatLastReadPtrResult(quint64 opaqueData, quint64 result);
    void onGetModifiedChatsInfoV4Result(quint64 opaqueData, quint64 result,
                                        const std::optional<QList<Messenger::ChatUserInfoData>>& chatsData);
    void onGetModifiedChatsInfoV6Result(quint64 opaqueData, quint64 result,
                                        const QList<ModifiedChatsInfoV6Item>& chatsData);
    void onCallbackGetChatsWithUnreadServiceMessageForDeviceResult(quint64 opaqueData, quint64 result,
                                                                   const QList<qint64>& chatIds);
    void onChatMessageNotification(qint64 chatId, const GetChatMessagesRawResult::MessageData& message);
    void onDeleteMessagesResult(quint64 opaqueData, quint64 result);
    void onSetChatsLastReadServiceMessageForDeviceResult(quint64 opaqueData, quint64 result);
    void onSendMessageResult(qlonglong senderMessageId, CoreApi::ApiV2::MessageServiceRequestResult result,
                             qlonglong serverMessageId, QDateTime created);
    void onUploadProgress(qlonglong senderMessageId, qlonglong bytesSent, qlonglong bytesTotal);
    void onDownloadProgress(qulonglong fileId, qint8 resizeNumber, qlonglong bytesReceived, qlonglong bytesTotal);
    void onSendFileResult(qlonglong senderMessageId, CoreApi::ApiV2::MessageServiceRequestResult result);
    void onGetChatMessagesResult(qlonglong opaque, CoreApi::ApiV2::MessageServiceRequestResult result,
                                 CoreApi::GetMessagesResultList resultData);
    void onHeaderDownloadResult(qulonglong serverMessageId, CoreApi::ApiV2::MessageServiceRequestResult result,
                                QByteArray headerData);
    void onGetServiceMessagesResult(CoreApi::ApiV2::MessageServiceRequestResult result,
                                    CoreApi::GetMessagesResultList resultData,
                                    QHash<qint64, QByteArray> serviceMessageLastReadPointers);
    void onPrepareFileUploadDataResult(qlonglong senderMessageId, CoreApi::ApiV2::MessageServiceRequestResult result,
                                       CoreApi::ApiV2::PrepareFileUploadData data);
    void onFileDownloadResult(qulonglong fileId, qint8 resizeNumber,
                              CoreApi::ApiV2::MessageServiceRequestResult result);
    void onHistoryTimeout();

    // Answers of the crypto tasks.
    void onSplitResult(CoreApi::ApiV2::MessageSendReceiverApiInterface::Result result,
                       std::shared_ptr<CoreApi::ApiV2::PendingUpload> upload);
    void onReencryptFinished(CoreApi::ApiV2::MessageSendReceiverApiInterface::Result result,
                             std::shared_ptr<CoreApi::ApiV2::PendingUpload> upload);
    void onProcessDownloadedMessageResult(std::shared_ptr<CoreApi::ApiV2::FileForDeviceExInternal2> msg,
                                          CoreApi::ApiV2::ParseResult result,
                                          CoreApi::ApiV2::MessageDownloadAttributes attributes, QString filePath);

private:
    // A history page unanswered this long fails.
    static constexpr int kHistoryPageTimeoutMs = 60000;
    // How long uploads wait for the own certificates asked again.
    static constexpr int kOwnCertificatesWaitMs = 10000;
    // A chat-history page request in flight, under the front-end opaque.
    struct PendingHistoryRequest
    {
        std::shared_ptr<GetChatMessagesRequestParams> request;
        qint64 callerOpaque = 0;
        // Refused for its token: it waits for a new one, or went out with it.
        enum class TokenRefusal { None, WaitsForToken, SentWithNewToken } refusal = TokenRefusal::None;
        // Copies sent and not answered yet.
        int copiesOut = 0;
        // Of those, the ones that went out before the new token: their
        // refusals say nothing of it.
        int copiesWithOldToken = 0;
        // When it fails unanswered, on the history clock.
        qint64 deadlineMs = 0;
    };

    void buildTransferDirectories();
    // The pages the service refused for their token go out again with the new one.
    void resendPagesRefusedForTheirToken();
    void askHistoryRenewal();
    // Going offline: the copies out and the renewal asked for them are gone.
    void forgetHistoryCopiesInFlight();
    // A renewal that brought no token: waiting longer would not bring one.
    void endPagesWaitingForToken();
    void sendHistoryPage(PendingHistoryRequest& pending);
    // The time-out set for the page due first; stopped when none waits.
    // Drops the finished pages off the front of the asking order.
    void armHistoryTimeout();
    // The own certificates the cache keeps under chat 0.
    void loadOwnCertificatesFromCache();
    // Whether a certificate the server lists as the account's own may be
    // trusted as such: issued through the pinned CA to the account's name.
    bool isAcceptableOwnCertificate(const QByteArray& pem, const QByteArray& ownCommonName);
    OwnEcKeys buildDecryptionKeyTable() const;
    // The key of a received message: the first key from `key` on that no
    // other message holds; -1 when the millisecond is full. alreadyHeld:
    // the same message is queued under the answer, as an edit when `edit`.
    qint64 settleDownloadKey(qint64 key, qint64 chatId, qint64 serverMessageId, bool edit, bool* alreadyHeld) const;
    // A download with its directory and file "1"; null when the message is
    // queued already or has no key.
    std::shared_ptr<FileForDeviceExInternal2> makeReceivedDownload(qint64 milliseconds, qint64 chatId,
                                                                   qint64 serverMessageId,
                                                                   const QByteArray& serializedData,
                                                                   bool edit = false);
    void requestHeader(const FileForDeviceExInternal2& download);
    // The next download of each queue: its header (or cached key) and its body.
    void fetchMessageDownload(const std::shared_ptr<FileForDeviceExInternal2>& download);
    void fetchFileDownload();
    // False when the download's fetch is already under way.
    bool startFetching(const std::shared_ptr<FileForDeviceExInternal2>& download);
    // Whether the messages model may hold the decrypted download's message
    // for those behind it, to store them all in one commit.
    bool moreMessagesFollow(const std::shared_ptr<FileForDeviceExInternal2>& download) const;
    // A decrypted download's row and directory; those of a stored message
    // download only after the messages model has taken what it announced.
    void finishDownload(const std::shared_ptr<FileForDeviceExInternal2>& download, int cleanUp, bool announced);
    // Tells the messages model that a batch announced with more to follow
    // has ended once no live download is left to end it (or the queue is
    // paused).
    void endLiveBatchUnlessMoreFollow();
    // Reports the page (its collected messages with result 0, none
    // otherwise) and forgets it.
    void finishHistoryPage(qint64 opaque, ChatMessagesApiResult result);
    // The download another page queued for this page's message; null when
    // none is.
    std::shared_ptr<FileForDeviceExInternal2> heldPageDownload(const GetMessagesResultData& raw) const;
    // The other pages that wait for the page download's message hear of it.
    void settlePagesWaitingFor(const std::shared_ptr<FileForDeviceExInternal2>& download,
                               const DownloadedMessage& message, bool success);
    // The stored requests that are sent again when online.
    qint64 addCachedRequest(CachedRequestTags tag, const QByteArray& bytes);
    QList<CachedRequest> cachedRequests(CachedRequestTags tag);
    void removeCachedRequest(qint64 id);
    void dropUnreadableCachedRequest(CachedRequestTags tag, const CachedRequest& row);
    // The last message of a changed chat: queued when secret, announced when
    // plain; false for a plain service message or one that names another
    // sender than the server announced, which is skipped.
    bool takeLastMessage(qint64 chatId, qint64 serverMessageId, qint64 keyMs, const QByteArray& data, bool encrypted,
                         const QByteArray& senderId, qint64 senderMessageId, qint64 createdMs,
                         const QList<QPair<QByteArray, qint64>>& files);
    static DownloadedMessage makeDecryptedMessage(const FileForDeviceExInternal2& download,
                                                  const MessageDownloadAttributes& attributes,
                                                  const QString& filePath);
    void emitDownloadError(const FileForDeviceExInternal2& download, Result code);
    // Ends content the user stopped: out of the files queue, its stored row
    // and partial body gone, the stop reported once.
    void endStoppedDownload(const std::shared_ptr<FileForDeviceExInternal2>& download);
    void markReady(bool& flag);

    // Sending.
    QueueManager* queueOf(const PendingUpload& upload) const;
    // The upload of the message in the message queue, else in the file queue.
    std::shared_ptr<PendingUpload> findQueuedUpload(qint64 senderMessageId) const;
    bool isQueued(qint64 senderMessageId) const;
    static bool isMessageToSelf(const PendingUpload& upload);
    void queueUpload(QueueManager* queue, const std::shared_ptr<PendingUpload>& upload, bool priority);
    // The message's stopped entries whose transfer's answer is still to come
    // leave the queue before it is sent again.
    void endStoppedTransfer(qint64 senderMessageId);
    void forgetUnstoredUpload(const std::shared_ptr<PendingUpload>& upload);
    template <typename Key>
    static void stopWaitingForCertificates(QHash<Key, QVector<qint64>>& waiting, const Key& key, qint64 id);
    // What follows a rollback's undos, queued behind all of them.
    void afterUnstoredUploads();
    void askAgainForDroppedCertificates();
    void startUpload(const std::shared_ptr<PendingUpload>& upload);
    void prepareAndEncrypt(const std::shared_ptr<PendingUpload>& upload);
    // The upload's own certificates, and the chat's cached keys where they
    // are valid and fresh; whether it can be encrypted without asking.
    bool takeCachedCertificates(PendingUpload& upload);
    // Encrypts the waiting texts that need nothing from the servers, in one
    // commit, so that each can be posted as soon as the post before it has
    // its answer.
    void encryptWaitingTexts();
    // A text's blocks are made at once on this thread; a file's on the crypto
    // thread once the open batch is committed.
    void splitIntoBlocks(const std::shared_ptr<PendingUpload>& upload);
    // What the client tells the server goes out after the commit of the open
    // batch, whose writes it may report; at once when none is open.
    void tellAfterCommit(std::function<void()> tell);
    void requestCertificates(const std::shared_ptr<PendingUpload>& upload);
    // Sent after the commit of the open batch; asked again if it rolls back.
    void askForUserCertificates(qint64 id, const QByteArray& receiver, quint64 known);
    void askForGroupCertificates(qint64 id, qint64 groupId, quint64 known);
    void processCerts(const QVector<qint64>& ids, quint64 result, quint8 status, const QByteArrayList& certificates);
    // The receivers' certificates that verify through the pinned CA and name
    // a receiver of the upload; refused ones are logged by serial.
    QByteArrayList acceptedReceiverCertificates(const PendingUpload& upload, const QByteArrayList& certificates);
    void failUpload(qint64 senderMessageId, int code);
    void reportUploadFailure(qint64 senderMessageId, Result code);
    // Ends every entry of the message: queue, stored row, block directory.
    void removeMessageEntries(qint64 senderMessageId);
    void dropUpload(const std::shared_ptr<PendingUpload>& upload);
    // Stores a post's row before it goes out (again).
    void persistPost(const std::shared_ptr<PendingUpload>& upload);
    // A post whose upload's state is committed already (durable) leaves at
    // once; any other follows the commit of the open batch.
    void send(const std::shared_ptr<PendingUpload>& upload, bool durable = false);
    void markUnderWay(const std::shared_ptr<PendingUpload>& upload);
    // Hands the upload's request (prepare, body or post) to the message
    // service client, or its encryption to the encryptor; it is under way
    // until the answer.
    void sendRequestOf(const std::shared_ptr<PendingUpload>& upload, const std::function<void()>& request);
    // The same after the commit of the open batch, at once when none is open;
    // under way from now. Rolled back, the request never leaves and the
    // upload starts again.
    void sendRequestAfterCommit(const std::shared_ptr<PendingUpload>& upload, std::function<void()> request);
    // Started in a batch that was rolled back, the upload's request never
    // left: it starts again.
    void restartUnsentUpload(const std::shared_ptr<PendingUpload>& upload);
    // Ends the request under way for the message; the upload it was for, when
    // still queued (during a pause no queue has it current).
    std::shared_ptr<PendingUpload> answerArrived(qint64 senderMessageId);
    enum class DueAnswer { Prepare, Body, Post };
    // The answer is that of a stopped upload's request, when one is due for
    // the message: taken here, it leaves alone the upload sent again under
    // the same id.
    bool stoppedUploadAnswered(qint64 senderMessageId, DueAnswer kind);
    void forgetDueAnswer(const std::shared_ptr<PendingUpload>& upload);
    // This very entry, not only its message, is still in its queue.
    bool isStillQueued(const std::shared_ptr<PendingUpload>& upload) const;
    // The encryption of an upload no longer queued ended.
    void forgetEndedEncryption(const std::shared_ptr<PendingUpload>& upload);
    void sendTextWithPreview(const PendingUpload& upload);
    // again: once more, after the commit the first one joined rolled back.
    void sendPreviewEdit(MessageMetaInfo meta, const MessageDestinationInfo& destination, bool again);
    // The sender's own edit of a posted text is its last word: what would
    // still change the text after it is dropped.
    void supersedeWaitingEdits(qint64 senderMessageId);
    // The message service refused the token: a new one, then a retry.
    void renewTokenAndRetry();
    QByteArrayList cachedOwnCertificateTexts() const;
    QString mismatchReport(const PendingUpload& upload, const QByteArrayList& newCertificates) const;

    std::shared_ptr<PlatformInterface> platform_;
    std::shared_ptr<AccountModelInternalInterface> account_;
    std::shared_ptr<FrontendConnectionInterface> frontendConnection_;
    std::weak_ptr<LocalCachedRequestsStorageInterface> cachedRequestsStorage_;
    // A start of the uploads waits for the end of the open batch's writes.
    bool uploadsDeferred_ = false;
    // Set while they start there.
    bool uploadsStarting_ = false;
    // Whether send posted a text whose upload was committed already.
    bool postedDurable_ = false;
    // The answers in the held group of the answers' writes.
    int heldAnswers_ = 0;
    std::weak_ptr<LocalCachedCertificatesStorageInterface> cachedCertificatesStorage_;
    std::shared_ptr<CryptoContainer> cryptoContainer_;
    std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi_;
    std::shared_ptr<StateDispatcherInterface> stateDispatcher_;
    std::shared_ptr<MessageServiceClientInterface> messageServiceClient_;
    std::shared_ptr<ErrorsReportsApiInterface> errorsReportsApi_;
    std::shared_ptr<MessageEncryptorTask> encryptorTask_;
    std::shared_ptr<MessageDecryptorTask> decryptorTask_;
    QString uploadsDirectory_;
    QString downloadsDirectory_;
    QString workDirectory_;
    QueueManager* messagesQueue_ = nullptr;
    QueueManager* filesQueue_ = nullptr;
    // Stored downloads out of the queues whose row and directory go once their
    // announcement is taken; their keys stay held until then.
    QList<std::shared_ptr<FileForDeviceExInternal2>> retiringDownloads_;
    // Downloads whose header request or body transfer was started and has not
    // ended (failed, decrypted or stopped): a pause hands them back to their
    // queue, and its resume must not fetch them a second time beside the
    // first, which would write the same files and announce the message twice.
    QList<std::shared_ptr<FileForDeviceExInternal2>> downloadsUnderWay_;
    // Uploads whose request went out or waits for its commit, or whose file
    // is being encrypted, with no answer yet: a pause hands them back to
    // their queue too, and its resume must not start them a second time
    // beside it, which would post a message twice, a file's message before
    // its body is up, or encrypt a file anew under its first encryption's
    // upload.
    QList<std::shared_ptr<PendingUpload>> uploadsUnderWay_;
    // Stopped uploads whose prepare, body or post left, the answer still to
    // come.
    QList<QPair<std::shared_ptr<PendingUpload>, DueAnswer>> stoppedAnswersDue_;
    // The last live announcement said more follow.
    bool liveBatchOpen_ = false;
    QList<qint64> priorityIds_;
    bool frontendReady_ = false;
    bool messageServiceReady_ = false;
    QHash<qint64, PendingHistoryRequest> hashGetChatMessagesRequests_;
    // Their opaques in asking order, which is their deadlines' order too; an
    // opaque stays here after its page ended until it reaches the front.
    std::deque<qint64> historyDeadlineOrder_;
    // A renewal the history pages asked for and no result yet.
    bool historyRenewalOut_ = false;
    // Read-pointer requests in flight: row id -> chat id.
    QHash<qint64, qint64> readPointerRequests_;
    QTimer* historyRetryTimer_ = nullptr;
    QTimer* requestTimer_ = nullptr;
    HistoryClock historyClock_ = MonotonicMilliseconds();
    QHash<QByteArray, QByteArray> cachedHashTable_;
    QDateTime modifiedChatsTimestamp_;
    QDateTime localTimestamp_;
    QHash<QByteArray, QByteArray> constructionKeys_;
    QList<std::shared_ptr<X509>> ownCertificates_;
    // A device of the account was announced, or asking failed: the own set may
    // lack a device (it may have no certificates yet when the notice comes).
    // Asked once more before the next upload wraps its keys, unless an answer
    // brings a certificate not held before.
    bool ownCertificatesStale_ = false;
    // Asked outside the login, not answered yet: one request serves every
    // notice, and the uploads wait for its answer.
    bool ownCertificatesAsked_ = false;
    // That request is the recheck before an upload: they go with its answer.
    bool ownCertificatesRechecked_ = false;
    // Bounds that wait: the request has no watchdog.
    QTimer* ownCertificatesTimer_ = nullptr;
    int ownCertificatesWaitMs_ = kOwnCertificatesWaitMs;
    int postingHeldAnswerMs_ = 50;
    bool online_ = false;
    QString messageServiceEndpoint_;
    // The message-service ticket last stored: every answer on a kept-alive
    // connection announces it again.
    QByteArray storedSessionTicket_;
    QTimer* retryTimer_ = nullptr;
    // Text messages waiting for their link preview, by request opaque.
    QHash<qint64, std::shared_ptr<PendingUpload>> previewRequests_;
    // A text's edit made while an earlier one of it is being posted, stored
    // already: the queue keeps one text per message, so it joins the queue
    // when that post leaves it.
    QHash<qint64, std::shared_ptr<PendingUpload>> editsBehindPost_;
    // Certificate requests in flight: opaque -> receiver login hash.
    QHash<qint64, QByteArray> userCertRequests_;
    QHash<QByteArray, QVector<qint64>> uploadsWaitingForUserCerts_;
    QHash<qint64, QVector<qint64>> uploadsWaitingForGroupCerts_;
    // Whose requests a rollback dropped, asked again after its undos.
    QSet<QByteArray> receiversToAskAgain_;
    QSet<qint64> groupsToAskAgain_;
    bool unstoredFollowUpQueued_ = false;
    // The encrypted file bodies being sent, by sender message id; the client
    // reads them on its own thread until it answers.
    // Shared with the transfer that reads the body (see beginFileUpload).
    QHash<qint64, std::shared_ptr<QIODevice>> uploadBodies_;
};

}  // namespace ApiV2
}  // namespace CoreApi
