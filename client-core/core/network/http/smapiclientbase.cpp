/*
 * Requests are built from the current base URL, token and TLS settings, handed to
 * QNetworkAccessManager and tracked by id in requests_ until they finish. The reply's signals come
 * back through queued connections that carry only the id, and each handler looks the request up
 * again, so an event arriving after completion finds nothing and is dropped. SSL errors and
 * cancellation merely record an error on the request; onFinished is the one place that weighs it
 * against the HTTP status, runs the callback and releases the reply. All of this relies on the
 * event loop of the object's thread.
 */
#include "core/network/http/smapiclientbase.h"

#include "core/network/http/smapilog.h"
#include "core/network/http/tcplowdelay.h"
#include "core/utils/qtsingleshottimer.h"
#include "messenger/errors.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

Q_LOGGING_CATEGORY(lcSmapiNetwork, "c.smapi.nt")

namespace Messenger {
namespace smapi {
namespace client {

namespace {

constexpr const char* SmapiBaseSource = "smapiclientbase";

QByteArray networkErrorName(int code)
{
    // Known codes become their enum key, so 5 gives OperationCanceledError; a value without a key
    // is logged as its plain number.
    const QMetaEnum meta = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char* name = meta.valueToKey(code);
    return name ? QByteArray(name) : QByteArray::number(code);
}

}  // namespace

SMAPIClientBase::SMAPIClientBase(QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent)
    , networkAccessManager_(manager)
    , timerFactory_(QtSingleShotTimer::factory())
{
    // Queued connections copy their arguments through the meta-type system, so these types must be
    // registered before the first reply is connected.
    qRegisterMetaType<QList<QSslError>>();
    qRegisterMetaType<Messenger::smapi::client::RequestId>("Messenger::smapi::client::RequestId");
    if (!networkAccessManager_) {
        networkAccessManager_ = new QNetworkAccessManager(this);
        ownsNetworkAccessManager_ = true;
    }
}

SMAPIClientBase::~SMAPIClientBase()
{
    CoreApi::releaseSecret(accessToken_);
    // Requests still in flight end without their callback.
    for (auto& entry : requests_) {
        if (QNetworkReply* reply = entry.second->reply) {
            // Disconnecting comes first because abort() makes the reply emit its end signals,
            // which would otherwise be queued for an object being destroyed. The requests are
            // cleared only after the aborts, since a reply may still be reading from its request's
            // body buffer.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
    requests_.clear();
    // A manager passed in by the caller stays the caller's to delete.
    if (ownsNetworkAccessManager_)
        delete networkAccessManager_;
}

void SMAPIClientBase::setBaseUrls(const QByteArrayList& urls)
{
    baseUrls_ = urls;
    baseUrlIndex_ = 0;
}

RequestId SMAPIClientBase::get(const QByteArray& path, RequestCallback callback)
{
    auto request = std::make_unique<SMAPIRequest>();
    request->callback = std::move(callback);
    return sendRequest(path, Get, dataType_, std::move(request));
}

RequestId SMAPIClientBase::sendBody(const QByteArray& path, int method, const QByteArray& body,
                                    RequestCallback callback)
{
    auto request = std::make_unique<SMAPIRequest>();
    request->callback = std::move(callback);
    request->body = std::make_unique<QBuffer>();
    request->body->setData(body);
    return sendRequest(path, method, dataType_, std::move(request));
}

RequestId SMAPIClientBase::sendRequest(const QByteArray& path, int method, int type,
                                       std::unique_ptr<SMAPIRequest> request)
{
    // Every return of 0 in this function destroys the request together with its callback, so a
    // caller must handle 0 itself and not wait for a completion.
    if (!request || baseUrls_.isEmpty() || baseUrlIndex_ < 0 || baseUrlIndex_ >= baseUrls_.size())
        return 0;
    // The two parts are joined without a separator: a base ending in "/api" and the path "v1" give
    // "/apiv1", so one of them has to bring the slash.
    const QUrl url(QString::fromUtf8(baseUrls_.at(baseUrlIndex_) + path), QUrl::TolerantMode);
    // The access token travels in every request: never over anything but TLS.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        qCWarning(lcSmapiNetwork) << SmapiBaseSource << "refusing a request without https:" << url.scheme();
        return 0;
    }
    const QByteArray contentType = DataSerializer::mimeType(type);
    QNetworkRequest networkRequest(url);
    // Only a request with a body describes one; Accept is sent for every method and asks for the
    // answer in the same format.
    if (request->body) {
        networkRequest.setRawHeader("Content-Type", contentType);
        networkRequest.setRawHeader("Content-Length", QByteArray::number(request->body->size()));
    }
    networkRequest.setSslConfiguration(sslConfiguration_);
    networkRequest.setRawHeader("Accept", contentType);
    networkRequest.setRawHeader("x-smapi-version", "1");
    networkRequest.setRawHeader("x-smapi-token", accessToken_);

    QNetworkReply* reply = nullptr;
    switch (method) {
    case Get:
        reply = networkAccessManager_->get(networkRequest);
        break;
    case Post:
    case Put:
        if (!request->body)
            return 0;
        // The manager reads the upload from this buffer while the transfer runs and does not take
        // it over. It must be open before the call and live until the reply ends, which is why the
        // request owns it.
        request->body->open(QIODevice::ReadOnly);
        reply = method == Post ? networkAccessManager_->post(networkRequest, request->body.get())
                               : networkAccessManager_->put(networkRequest, request->body.get());
        break;
    default:
        return 0;
    }
    if (!reply)
        return 0;
    return trackReply(reply, std::move(request));
}

RequestId SMAPIClientBase::trackReply(QNetworkReply* reply, std::unique_ptr<SMAPIRequest> request)
{
    request->reply = reply;
    // Incrementing before use makes the first id 1 and leaves 0 free to mean that nothing was
    // sent.
    const RequestId id = ++lastRequestId_;
    // The body going out does not restart the wait: a request's time-out
    // counts from its start until its answer moves.
    request->idle = std::make_unique<ReplyIdleTimer>(reply, timerFactory_, requestTimeoutMs_,
                                                     ReplyIdleTimer::Rule::AnswerProgress,
                                                     [this, id] { onTimeout(id); });
    requests_[id] = std::move(request);

    // Queued, so that no handler runs inside the reply's own emission and the
    // completion may delete the reply.
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, id](qint64 received, qint64 total) { onDownloadProgress(id, received, total); },
            Qt::QueuedConnection);
    connect(reply, &QNetworkReply::sslErrors, this,
            [this, id](const QList<QSslError>& errors) { onSslErrors(id, errors); }, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::errorOccurred, this,
            [this, id](QNetworkReply::NetworkError code) { onErrorOccurred(id, int(code)); }, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::finished, this, [this, id] { onFinished(id); }, Qt::QueuedConnection);

    TcpLowDelay::enableForReply(reply);
    return id;
}

SMAPIRequest* SMAPIClientBase::find(RequestId id) const
{
    const auto it = requests_.find(id);
    return it == requests_.end() ? nullptr : it->second.get();
}

void SMAPIClientBase::onDownloadProgress(RequestId id, qint64 received, qint64 total)
{
    SMAPIRequest* request = find(id);
    // Qt reports a total of -1 while the length is unknown, so progress is passed on only when a
    // real proportion can be computed.
    if (!request || received <= 0 || total <= 0)
        return;
    emit progress(id, received, total);
}

void SMAPIClientBase::onSslErrors(RequestId id, const QList<QSslError>& errors)
{
    SMAPIRequest* request = find(id);
    if (!request)
        return;
    for (const QSslError& error : errors) {
        if (!request->errorText.isEmpty())
            request->errorText.append(' ');
        request->errorText.append(error.errorString().toUtf8());
    }
    // The first recorded failure wins: an error of 400 or above, such as an earlier cancellation,
    // is not replaced. Recording it here does not end the request; onFinished does.
    if (request->error.code() < 400)
        request->error = Errors::ClientNetworkError;
}

void SMAPIClientBase::onErrorOccurred(RequestId id, int code)
{
    SMAPIRequest* request = find(id);
    if (!request)
        return;
    // Only logged: the finished signal follows an error, and the outcome is settled there.
    qCDebug(lcSmapiNetwork).noquote() << QStringLiteral("%1:%2: Network error ").arg(SmapiBaseSource).arg(183)
                                      << request->reply->url().toString() << networkErrorName(code);
}

void SMAPIClientBase::onTimeout(RequestId id)
{
    SMAPIRequest* request = find(id);
    if (!request)
        return;
    qCDebug(lcSmapiNetwork).noquote() << QStringLiteral("%1:%2: Network timeout ").arg(SmapiBaseSource).arg(193)
                                      << request->reply->url().toString();
}

void SMAPIClientBase::onFinished(RequestId id)
{
    const auto it = requests_.find(id);
    if (it == requests_.end())
        return;
    // The entry leaves the map before the callback runs. The callback may then send new requests
    // or cancel this id without disturbing the iterator or reaching a request that is already
    // ending, and a second finish for the id is ignored.
    std::unique_ptr<SMAPIRequest> request = std::move(it->second);
    requests_.erase(it);
    request->idle->stop();
    QNetworkReply* reply = request->reply;
    // The time-out's own abort; a reply that ended before it keeps its result.
    if (request->idle->timedOut() && reply->error() == QNetworkReply::OperationCanceledError
        && request->error.code() < 400)
        request->error = Errors::ClientRequestTimeout;

    // An aborted reply may have its answer's head already: it ends as one
    // that got none, with what was recorded, never as an answer cut short.
    const int status = reply->error() == QNetworkReply::OperationCanceledError
                           ? 0
                           : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 && request->error.code() < 400)
        request->error = Errors::ClientNetworkError;

    const QSslConfiguration replyConfiguration = reply->sslConfiguration();
    const QByteArray ticket = replyConfiguration.sessionTicket();
    // Announced for failed requests too, and before the callback. The engine does not store the
    // ticket itself, so the same one is announced again after later replies until
    // setSslConfiguration brings a configuration containing it.
    if (!ticket.isEmpty() && ticket != sslConfiguration_.sessionTicket())
        emit newSessionTicket(ticket, replyConfiguration.sessionTicketLifeTimeHint());

    if (status >= 200 && status <= 299) {
        // The decoder is chosen by what the server says it sent, not by the format the request
        // asked for.
        const int type = DataSerializer::typeFromMimeType(reply->rawHeader("Content-Type").toLower());
        request->errorText.clear();
        // Uploads get a single closing report with equal numbers: a 500-byte body yields 500 of
        // 500.
        if (request->body)
            emit progress(id, request->body->size(), request->body->size());
        // The reply is still alive here but is scheduled for deletion right afterwards, so the
        // callback has to read the body before it returns.
        if (request->callback)
            request->callback(id, Errors::NoError, type, reply);
    } else {
        if (!request->errorText.isEmpty())
            request->errorText.append(' ');
        request->errorText.append(reply->errorString().toUtf8());
        Error error;
        // Status 0 means no usable answer, so the recorded cause is reported: a time-out after a
        // 200 header still ends as ClientRequestTimeout. With a real status such as 503, that
        // number becomes the error's code, and the collected texts travel with it.
        if (status == 0)
            error = request->error.code() >= 400 ? request->error : Errors::ClientNetworkError;
        else
            error = Error(Error::HTTPError, status, request->errorText);
        if (request->callback)
            request->callback(id, error, -1, nullptr);
    }
    reply->disconnect(this);
    reply->deleteLater();
}

void SMAPIClientBase::cancel(RequestId requestId)
{
    SMAPIRequest* request = find(requestId);
    if (!request)
        return;
    // The abort is queued, so the callback does not run inside cancel(); it follows through
    // onFinished. A reply that had already finished by itself keeps its result: with status 200
    // the recorded cancellation is ignored and the callback gets the answer.
    request->error = Errors::ClientCancelled;
    QMetaObject::invokeMethod(request->reply, "abort", Qt::QueuedConnection);
}

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
