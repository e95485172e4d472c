/*
 * Sets out the contract for sending, downloading, editing and stopping messages, paging through
 * history, and following chat changes and link look-ups. Most calls return nothing, and an outcome
 * comes back later as a signal, usually tagged with the message id, chat id or opaque number that
 * ties it to its request. A few answer at once through their return value, such as the readiness
 * check, the upload look-up and the decoding of a push message. The result enums are split by
 * family, so a receiver reads a code only against the enum named in that signal. The class adds no
 * data members; queues and connections are left to the implementation.
 */
#pragma once

#include "core/api/messages/records/chatchangesinfo.h"
#include "core/api/messages/records/decryptedpushmessage.h"
#include "core/api/messages/records/downloadedmessage.h"
#include "core/api/messages/records/getchatmessagesrequestparams.h"
#include "core/api/messages/records/messagedestinationinfo.h"
#include "core/api/messages/records/messagedownloadattributes.h"
#include "core/api/messages/records/messagemetainfo.h"
#include "core/api/messages/records/messagestatusv2.h"
#include "core/components/corecomponent.h"
#include "core/datamodels/messagedeliverystatus.h"
#include "core/network/deletedmessage.h"
#include "core/network/http/servicemessagesquery.h"
#include "core/controllers/ivurlinfo.h"
#include "core/network/readpointerdata.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace CoreApi {

// A forward declaration is enough, because a shared_ptr to an incomplete type may be declared and
// returned. Code that uses the container must include its full definition.
class CryptoContainer;

namespace ApiV2 {

// What the chat models see of the message transport: every operation runs on
// the core's execution thread and answers through the signals.
class MessageSendReceiverApiInterface : public CoreComponent
{
    Q_OBJECT

public:
    // The kind of a failed operation in callbackErrorOccurred.
    enum class OperationType : int {
        // Upload and Download tell a receiver which way the transfer was going when the same
        // message id could stand for either.
        Unknown = 0,
        Upload = 1,
        Download = 2,
    };
    Q_ENUM(OperationType)

    enum class Result : int {
        Success = 0,
        NotFound = 1,
        NetworkError = 2,
        EncryptionError = 3,
        LogicError = 4,
        FileIoError = 5,
        Stopped = 6,
        ReceiverDeviceError = 7,
        HashError = 8,
        NextBlock = 9,
        Idle = 10,
        Scheduled = 11,
        UnencryptedHeaderNeedLoad = 12,
        EmptyOwnCertificatesInPrivateChat = 13,
    };
    // Q_ENUM makes the enumerator names readable at run time through the meta-object, for example
    // when a value is streamed to qDebug. Renaming an enumerator therefore changes such output
    // too.
    Q_ENUM(Result)

    // Link preview and link look-up answers: 1 to 5 are the server's own
    // refusals, 6 a transport failure.
    enum class PreviewForUrlResult : int {
        Success = 0,
        ServerRefusal1 = 1,
        ServerRefusal2 = 2,
        ServerRefusal3 = 3,
        ServerRefusal4 = 4,
        ServerRefusal5 = 5,
        TransportError = 6,
        UnknownError = 7,
    };
    Q_ENUM(PreviewForUrlResult)

    enum class IVResult : int {
        Success = 0,
        ServerRefusal1 = 1,
        ServerRefusal2 = 2,
        ServerRefusal3 = 3,
        ServerRefusal4 = 4,
        ServerRefusal5 = 5,
        TransportError = 6,
        UnknownError = 7,
    };
    Q_ENUM(IVResult)

    // Chat link information: 1 to 4 are the server's own refusals.
    enum class MiniBubbleResult : int {
        Success = 0,
        ServerRefusal1 = 1,
        ServerRefusal2 = 2,
        ServerRefusal3 = 3,
        ServerRefusal4 = 4,
        // The value 5 is left out here, so that TransportError and UnknownError keep the numbers 6
        // and 7 they have in the other two link enums.
        TransportError = 6,
        UnknownError = 7,
    };
    Q_ENUM(MiniBubbleResult)

    // History, counters and chat changes.
    enum class ChatMessagesApiResult : int {
        // Shared by several signals, so a receiver has to check it before it reads the list or
        // count that comes with it.
        Success = 0,
        Unreachable = 1,
        Failed = 2,
    };
    Q_ENUM(ChatMessagesApiResult)

    using CoreComponent::CoreComponent;

    virtual void setTaskObjectNames(const QString& encryptorName, const QString& decryptorName) = 0;
    // The number goes into a request such as requestPreviewForUrl and comes back as opaqueData,
    // which is how a caller with several requests open tells the answers apart.
    virtual qint64 generateOpaque() = 0;
    // Addressed by message id alone: there is no argument to pick out one file of a message that
    // has several.
    virtual void requestStopUploadOperation(qint64 senderMessageId) = 0;
    // Both values are needed, since one file can have several renditions in transfer. Stopping one
    // must name its resizeNumber.
    virtual void requestStopDownloadOperation(qint64 fileKey, qint8 resizeNumber) = 0;
    virtual void requestSendTextMessage(const CoreApi::ApiV2::MessageMetaInfo& meta,
                                        const CoreApi::ApiV2::MessageDestinationInfo& destination,
                                        bool priority) = 0;
    virtual void requestSendFileMessage(const CoreApi::ApiV2::MessageMetaInfo& meta,
                                        const CoreApi::ApiV2::MessageDestinationInfo& destination,
                                        const QString& sourcePath, bool priority) = 0;
    // Takes a list of paths but a single file name and total size, so these describe the message
    // as a whole and not one path.
    virtual void requestSendImageMessage(const CoreApi::ApiV2::MessageMetaInfo& meta,
                                         const CoreApi::ApiV2::MessageDestinationInfo& destination,
                                         const QStringList& sourcePaths, const QString& fileName,
                                         qint64 totalSize) = 0;
    // A file (or one rendition of it) the user asks for.
    virtual void requestDownload(const CoreApi::ApiV2::DownloadedMessage& file) = 0;
    // The caller supplies the opaque here, whereas requestChatInfoByChatUrl picks its own and
    // returns it.
    virtual void requestPreviewForUrl(qint64 opaque, const QByteArray& url, quint32 value) = 0;
    virtual void requestWhichUrl(qint64 opaque, const QByteArray& first, const QByteArray& second) = 0;
    // The request's opaque; 0 when nothing could be sent.
    virtual qint64 requestChatInfoByChatUrl(const QByteArray& url) = 0;
    virtual qint64 serverTimeDelta() = 0;
    virtual bool isReady() = 0;
    virtual void removeChatFromQueues(qint64 chatId) = 0;
    // Whether the queues hold an upload of this own message, restored at the
    // start or handed over since.
    virtual bool isUploadQueued(qint64 senderMessageId) = 0;
    // Returned by value: the caller gets an implicitly shared copy, and changing it leaves the
    // component's own table alone.
    virtual QHash<QByteArray, QByteArray> cachedHashTable() = 0;
    // Drops every chat-history request in flight.
    virtual void cancelRequests() = 0;
    virtual void ignoredRequest(qint64 value) = 0;
    // The pointer is shared, not the contents copied, so a caller that changes the parameters
    // after this call changes what the implementation may still be reading.
    virtual void requestGetChatMessages(std::shared_ptr<GetChatMessagesRequestParams> request) = 0;
    virtual void requestChatUnreadMessageCount(qint64 chatId) = 0;
    virtual void updateChatLastReadPtr(qint64 chatId, qint64 messageId) = 0;
    virtual void getModifiedChatsInfoV2(const QDateTime& since) = 0;
    virtual void setModifiedChatsInfoTimestamp(const QDateTime& timestamp) = 0;
    virtual void updateModifiedChatsInfoTimestamp(const QDateTime& timestamp) = 0;
    virtual std::shared_ptr<CryptoContainer> cryptoContainer() = 0;
    virtual void requestGetServiceMessages(const CoreApi::ApiV2::ServiceMessagesQueryList& chats) = 0;
    virtual void setChatsLastReadServiceMessageForDevice(const QHash<qint64, QByteArray>& lastRead) = 0;
    virtual void processMessageEditedRawData(qint64 chatId, const QByteArray& rawData) = 0;
    // Answers at the call: the return value reports the outcome and the decoded message is written
    // to output, so the caller must own output and keep it alive until the call returns.
    virtual bool processPushMessage(const QByteArray& payload, CoreApi::ApiV2::DecryptedPushMessage& output) = 0;
    virtual void requestDeleteMessages(const QList<DeletedMessage>& messages, quint32 flag) = 0;
    // The account's own encryption certificates asked for again, as after a
    // sign-in: a device the account gained since is one this device then
    // wraps message keys for.
    virtual void requestOwnEncryptionCertificates() = 0;

signals:
    // Ids are signed in the requests and unsigned in many signals. The conversion wraps, so -1
    // arrives as 18446744073709551615 and must be cast back to qint64 before it is compared with a
    // signed id.
    void callbackUploadingComplete(qulonglong msgId, QDateTime created);
    // A receiver that holds back work while haveMore is true must release it either on a message
    // with haveMore false or on callbackReceivedBatchEnded. Waiting for the first alone could
    // leave it waiting for good.
    void callbackMessageReceivedNotify(qulonglong msgId, CoreApi::ApiV2::DownloadedMessage msg, bool haveMore);
    void callbackLastMessageReceivedNotify(qulonglong msgId, CoreApi::ApiV2::DownloadedMessage msg);
    // A batch of live messages announced with more to follow ended without a
    // message that says so: the last ones failed or were dropped.
    void callbackReceivedBatchEnded();
    void callbackMessageStatusesReceivedNotify(QList<CoreApi::ApiV2::MessageStatusV2> statuses);
    void callbackMessageHeaderReceivedNotify(qulonglong msgId, CoreApi::ApiV2::MessageDownloadAttributes attrs);
    // The types are written out in full because moc records them as spelled. A shortened name
    // would not match in string-based connections or in the type names that queued connections
    // look up.
    void callbackStopOperationResult(qulonglong msgId,
                                     CoreApi::ApiV2::MessageSendReceiverApiInterface::Result rescode);
    // The fields are read together: opcode gives the direction, msgId the message and errcode the
    // reason.
    void callbackErrorOccurred(CoreApi::ApiV2::MessageSendReceiverApiInterface::OperationType opcode,
                               qulonglong msgId, CoreApi::ApiV2::MessageSendReceiverApiInterface::Result errcode,
                               QByteArray senderHash);
    void callbackDeliveryStatusChangedNotify(qulonglong msgId, CoreApi::MessageDeliveryStatus status);
    void callbackUploaderProgressChanged(qulonglong fileNumber, uchar percents);
    // One message may report progress for several renditions, so a progress bar has to match
    // resizeNumber as well as msgId.
    void callbackDownloaderProgressChanged(qulonglong msgId, uchar percents, QByteArray senderHash,
                                           qint8 resizeNumber);
    void callbackNeedUpdateSingleChatCertList(QByteArray loginHash, QByteArrayList newCertificates);
    void callbackNeedUpdateGroupChatCertList(qlonglong idOnServer, QByteArrayList newCertificates);
    void callbackPreviewForUrlResult(qulonglong opaqueData,
                                     CoreApi::ApiV2::MessageSendReceiverApiInterface::PreviewForUrlResult result,
                                     QByteArray previewData);
    void callbackIVResult(qulonglong opaqueData, CoreApi::ApiV2::MessageSendReceiverApiInterface::IVResult result,
                          CoreApi::IVUrlInfo info);
    void callbackMiniBubbleInfoResult(qulonglong opaqueData,
                                      CoreApi::ApiV2::MessageSendReceiverApiInterface::MiniBubbleResult result,
                                      QString joinUrl, QString title, QByteArray avavtar);
    void callbackServerMessageIdRecieved(qlonglong senderMessageId, qlonglong serverMessageId);
    // The list holds shared pointers, so slots connected to this signal see the same message
    // objects. A slot that alters one alters it for the others.
    void callbackGetChatMessagesResult(
        qulonglong opaqueData, CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
        QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>> messages);
    // Carries no opaque number, so a receiver cannot tell from the signal alone which of several
    // service-message requests it answers.
    void callbackGetServiceMessagesResult(
        CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
        QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>> messages);
    // The chat id comes back along with the result, so a failed count can still be tied to its
    // chat.
    void callbackChatUnreadMessageCount(qlonglong chatId,
                                        CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
                                        qlonglong count);
    void callbackUpdateChatLastReadPtrResult(
        qlonglong chatId, CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result);
    void callbackModifiedChatsInfo(CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
                                   QList<CoreApi::ApiV2::ChatChangesInfo> chats);
    void callbackChatsWithUnreadServiceMessageForDeviceResult(
        CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result, QList<qint64> chatIds);
    void callbackChatReadPtrNotification(ReadPointerData notificationData);
    void callbackMessageEdited(std::shared_ptr<CoreApi::ApiV2::DownloadedMessage> downloadedMsg);
    // Qt does not replay signals, so an object that connects after this was emitted has to ask
    // isReady instead.
    void ready();
    void callbackContentCertReceived(QByteArray cert);
    void callbackIncomingMessagesListLoaded(qlonglong msg_count);
};

}  // namespace ApiV2
}  // namespace CoreApi
