#pragma once

#include "core/network/http/analyticsinterface.h"
#include "core/network/http/messageserviceclientinterface.h"
#include "core/network/http/smapiclient.h"
#include "core/storages/errorsreportsapiinterface.h"
#include "core/utils/singleshottimer.h"

#include <QHash>
#include <QMutex>
#include <QPair>
#include <QPointer>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QThread;

namespace CoreApi {
namespace ApiV2 {

// The core component that speaks to the message service, on its own thread.
class MessageServiceClient : public MessageServiceClientInterface, public AnalyticsInterface
{
    Q_OBJECT

public:
    // Stands for the token until the front server hands out the real one.
    static const QByteArray PlaceholderToken;
    static constexpr int ServiceMessagesBatchSize = 25;
    // A block transfer that moves no byte either way for this long is given
    // up as a network problem: a dead connection would hold the files queue
    // for good.
    static constexpr int TransferIdleTimeoutMs = 60000;

    MessageServiceClient(std::shared_ptr<QThread> thread, std::shared_ptr<ErrorsReportsApiInterface> errorsReportsApi,
                         const QString& clientText);
    ~MessageServiceClient() override;

    void sendMessage(qint64 senderMessageId, UploadFileInfo info, QList<UploadFileInfo> files, QByteArray encryptedData,
                     QByteArray header) override;
    void sendServiceMessage(qint64 senderMessageId, UploadFileInfo info, QByteArray data) override;
    void sendNonSecretMessage(qint64 senderMessageId, UploadFileInfo info, QByteArray data) override;
    void sendPrepareFileUploadData(qint64 senderMessageId, QByteArray hash, qint64 size) override;
    void beginFileUpload(qint64 senderMessageId, PrepareFileUploadData data,
                         std::shared_ptr<QIODevice> body) override;
    void cancelUpload(qint64 senderMessageId) override;
    bool takeNewCertificates(qint64 senderMessageId, QByteArrayList& certificates) override;
    void downloadFile(quint64 fileId, qint8 resizeNumber, QString url, QString filePath) override;
    void downloadHeader(qint64 chatId, quint64 serverMessageId, QByteArray headerHash) override;
    void getChatMessages(ChatMessagesQuery query) override;
    void cancelDownload(quint64 fileId, qint8 resizeNumber) override;
    void setApiEndpointInfo(ApiEndpoint endpoint) override;
    void setSmapiAccessToken(QByteArray token) override;
    void requestServiceMessages(ServiceMessagesQueryList queries) override;
    bool parseRawChatMessage(qint64 chatId, QByteArray raw, std::shared_ptr<GetMessagesResultData>& output) override;

    void sendEvent(QByteArray jsonString, std::function<void()> done) override;

    // The clock of the transfers' idle time-outs; for transfers started later.
    void setTransferTimerFactory(SingleShotTimer::Factory factory) { transferTimerFactory_ = std::move(factory); }

    // The engine, for its owner's settings (null while not initialised).
    Messenger::smapi::client::SMAPIClient* smapiClient() const { return smapiClient_; }
    int pendingHeaderRequestCount() const { return pendingGetHeaderRequests_.size(); }
    int pendingHistoryRequestCount() const { return pendingGetChatMessagesRequests_.size(); }

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    using DownloadKey = QPair<quint64, qint8>;
    struct HeaderRequest
    {
        qint64 chatId = 0;
        quint64 serverMessageId = 0;
        QByteArray headerHash;
    };
    struct DownloadTarget;

    void report(const QString& text, const QByteArray& senderHash = QByteArray(), qint64 senderMessageId = 0,
                qint64 chatId = 0);
    // The result of a finished block transfer, upload or download; a failure
    // is logged as a warning after the given text, and one the transfers do
    // not tell apart is also reported.
    MessageServiceRequestResult blockTransferResult(const QNetworkReply* reply, bool timedOut, bool upload,
                                                    const QString& failure);
    void handleUploadReplyResult(QNetworkReply* reply, qint64 senderMessageId, bool timedOut);
    void handleDownloadReplyResult(QNetworkReply* reply, DownloadKey key, const std::shared_ptr<DownloadTarget>& target);
    void onHeaderResponse(QObject* context, Messenger::smapi::client::RequestId id, const Messenger::Error& error,
                          const Messenger::GetEncryptHeaderResponseData& response);
    void onHistoryResponse(QObject* context, Messenger::smapi::client::RequestId id, const Messenger::Error& error,
                           const Messenger::GetChatMessagesByOffsetResponseData& response);
    void announceReadiness(const char* operation);

    QNetworkAccessManager* fileNetworkAccessManager_ = nullptr;
    SingleShotTimer::Factory transferTimerFactory_;
    Messenger::smapi::client::SMAPIClient* smapiClient_ = nullptr;
    QMutex newCertificatesMutex_;
    QHash<qint64, QByteArrayList> newCertificates_;
    QHash<qint64, QNetworkReply*> pendingUploads_;
    QHash<DownloadKey, QNetworkReply*> pendingDownloads_;
    QHash<qint64, ChatMessagesQuery> pendingGetChatMessagesRequests_;
    QHash<qint64, HeaderRequest> pendingGetHeaderRequests_;
    std::shared_ptr<ErrorsReportsApiInterface> errorsReportsApi_;
    QString clientText_;
    bool endpointReady_ = false;
    bool tokenReady_ = false;
};

}  // namespace ApiV2
}  // namespace CoreApi
