/*
 * Callers configure base URLs, token, data format and TLS settings, then send through get, post or
 * sendRequest and receive an id. That id names the request in the progress signal, in cancel and
 * in the callback. The settings are read at the moment of sending, so a change affects later
 * requests and leaves running ones alone. Base URLs must be set before the first send, because
 * without one every send returns 0.
 */
#pragma once

#include "core/network/http/smapirequest.h"
#include "core/utils/secretbytes.h"
#include "core/utils/singleshottimer.h"
#include "messenger/dataserializer.h"
#include "messenger/recordserialization.h"

#include <QByteArrayList>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QSslError>

#include <unordered_map>

class QNetworkAccessManager;

namespace Messenger {
namespace smapi {
namespace client {

// The untyped HTTPS engine of the message service: one completion callback
// per sent request, whatever way it ends.
class SMAPIClientBase : public QObject
{
    Q_OBJECT

public:
    // Passed around as plain int; sendRequest answers any other value with 0.
    enum Method { Get = 0, Post = 1, Put = 2 };
    static constexpr int DefaultRequestTimeoutMs = 10000;

    // With a null manager the engine creates and later deletes its own; a given one must outlive
    // the engine, which aborts its open replies on destruction.
    explicit SMAPIClientBase(QNetworkAccessManager* manager = nullptr, QObject* parent = nullptr);
    ~SMAPIClientBase() override;

    void setBaseUrls(const QByteArrayList& urls);
    QByteArrayList baseUrls() const { return baseUrls_; }
    // The session's token; the one it replaces is overwritten where this was its last holder.
    void setAccessToken(const QByteArray& token) { CoreApi::replaceSecret(accessToken_, token); }
    QByteArray accessToken() const { return accessToken_; }
    void setDataType(DataSerializer::Type type) { dataType_ = type; }
    DataSerializer::Type dataType() const { return dataType_; }
    void setSslConfiguration(const QSslConfiguration& configuration) { sslConfiguration_ = configuration; }
    QSslConfiguration sslConfiguration() const { return sslConfiguration_; }
    void setRequestTimeoutMs(int timeoutMs) { requestTimeoutMs_ = timeoutMs; }
    int requestTimeoutMs() const { return requestTimeoutMs_; }
    // The clock of the requests' time-outs; for requests sent later.
    void setTimerFactory(SingleShotTimer::Factory factory) { timerFactory_ = std::move(factory); }
    // A cancelled request still counts until its reply has ended and onFinished has removed it.
    int pendingRequestCount() const { return int(requests_.size()); }

    // Takes the request; 0 when it could not be sent (no callback follows).
    RequestId sendRequest(const QByteArray& path, int method, int type, std::unique_ptr<SMAPIRequest> request);
    RequestId get(const QByteArray& path, RequestCallback callback);

    template <typename Record>
    RequestId post(const QByteArray& path, int method, int type, const Record& record, RequestCallback callback)
    {
        // The record is serialized completely before anything is sent. An unknown format or a
        // failed write gives 0, and the callback is dropped without being called.
        std::unique_ptr<DataSerializer> serializer = DataSerializer::create(type);
        if (!serializer)
            return 0;
        serializer->reset();
        if (!writeSerializedData(*serializer, nullptr, record) || serializer->status() != 0)
            return 0;
        return sendBody(path, method, serializer->toByteArray(), std::move(callback));
    }

signals:
    // Reports the download while it runs and, after a 2xx answer to a request with a body, once
    // more with the body's size in both numbers.
    void progress(Messenger::smapi::client::RequestId requestId, qlonglong bytesReceived, qlonglong bytesTotal);
    void newSessionTicket(QByteArray replySessionTicket, int sessionTicketLifeTimeHint);

public slots:
    // An id that is unknown or already finished is ignored, so a late cancel does no harm.
    void cancel(Messenger::smapi::client::RequestId requestId);

private:
    RequestId sendBody(const QByteArray& path, int method, const QByteArray& body, RequestCallback callback);
    RequestId trackReply(QNetworkReply* reply, std::unique_ptr<SMAPIRequest> request);
    // The pointer is borrowed from requests_ and is valid only until onFinished takes the entry
    // out; handlers look it up again instead of keeping it.
    SMAPIRequest* find(RequestId id) const;
    void onDownloadProgress(RequestId id, qint64 received, qint64 total);
    void onSslErrors(RequestId id, const QList<QSslError>& errors);
    void onErrorOccurred(RequestId id, int code);
    void onTimeout(RequestId id);
    void onFinished(RequestId id);

    DataSerializer::Type dataType_ = DataSerializer::BinaryStream;
    QByteArrayList baseUrls_;
    int baseUrlIndex_ = 0;
    QByteArray accessToken_;
    QNetworkAccessManager* networkAccessManager_ = nullptr;
    bool ownsNetworkAccessManager_ = false;
    RequestId lastRequestId_ = 0;
    // Owns each request, including its upload buffer and idle timer, from trackReply until
    // onFinished.
    std::unordered_map<RequestId, std::unique_ptr<SMAPIRequest>> requests_;
    int requestTimeoutMs_ = DefaultRequestTimeoutMs;
    SingleShotTimer::Factory timerFactory_;
    QSslConfiguration sslConfiguration_ = QSslConfiguration::defaultConfiguration();
};

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
