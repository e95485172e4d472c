/*
 * Talks to the message service for the chat client: it posts messages and upload preparations,
 * fetches history and encryption headers, and moves file blocks. Records go through smapiClient_
 * and blocks through fileNetworkAccessManager_; doInitialize() creates both and doDeinitialize()
 * deletes them, and the sending methods return without a callback while theirs is null. Several
 * requests share one answer signal, so an answer is matched by the id its send returned, then
 * turned into a MessageServiceRequestResult and emitted as a callback signal. callbackReady()
 * waits until an endpoint and an access token have both been set. Failures that fit no narrower
 * result also go to the errors reports API through report().
 */
#include "core/network/http/messageserviceclient.h"

#include "core/network/http/replyidletimer.h"
#include "core/network/http/smapilog.h"
#include "core/network/http/tcplowdelay.h"
#include "core/network/serverendpoint.h"
#include "core/utils/qtsingleshottimer.h"
#include "messenger/datadeserializer.h"
#include "messenger/errors.h"
#include "messenger/postchatmessagedata_v3.h"
#include "messenger/postchatservicemessagedata_v2.h"
#include "messenger/postencryptedchatmessagedata_v3.h"
#include "messenger/postpreparefileuploaddata_v1.h"
#include "messenger/servicemessageid.h"

#include <QFile>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QThread>
#include <QUrl>

// The TLS errors a block transfer's handshake met, kept on its reply for the
// warning of its failure.
static const char kTlsErrorsProperty[] = "zorvekTlsErrors";

// Adds to the list already on the reply, so a second sslErrors signal does not wipe out the texts
// of the first, and a text met twice is kept once. Nothing here ignores the errors, so Qt goes on
// to fail the reply, and blockTransferFailure() then reads the texts back.
static void keepTlsErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    QStringList texts = reply->property(kTlsErrorsProperty).toStringList();
    for (const QSslError& error : errors)
        texts << error.errorString();
    texts.removeDuplicates();
    reply->setProperty(kTlsErrorsProperty, texts);
}

namespace CoreApi {
namespace ApiV2 {

using Messenger::Error;
using Messenger::smapi::client::RequestId;
using Messenger::smapi::client::SMAPIClient;
using Messenger::smapi::client::ReplyIdleTimer;
namespace Errors = Messenger::Errors;

const QByteArray MessageServiceClient::PlaceholderToken(64, '0');

namespace {

// A child of an upload's reply that holds the reply's share of the body.
// The body was made on the API's thread and may be destroyed here, on this
// client's: safe while nothing posts it events (no parent, timer or slot connected).
class UploadBodyShare : public QObject
{
public:
    UploadBodyShare(std::shared_ptr<QIODevice> body, QObject* reply)
        : QObject(reply)
        , body_(std::move(body))
    {
    }

private:
    // Held and not read: its destruction is the point. The reply deletes its children in ~QObject,
    // after the destructors of its derived classes have run, so the body outlives the code that
    // reads it.
    std::shared_ptr<QIODevice> body_;
};

// Looks at category and code alone: code 0 in a category other than Common is not taken for
// success.
bool isNoServiceError(const Error& error)
{
    return error.category() == Error::Common && error.code() == 0;
}

// The caller decides what success means and that answer wins over the error. The other tests run
// from narrow to wide, and what none of them catches is Failed, the result for which callers write
// a report. Time-outs, network errors and refused authorization are therefore not reported.
MessageServiceRequestResult classifyServiceError(const Error& error, bool success)
{
    if (success)
        return Success;
    if (error == Errors::Timeout || error.category() == Error::Network)
        return NetworkProblem;
    if (error == Errors::HttpForbidden || error == Errors::HttpUnauthorized || error == Errors::HttpAuthenticationTimeout)
        return AuthorizationFailed;
    return Failed;
}

QString serviceErrorText(const Error& error)
{
    return QString::fromUtf8(error.toString());
}

// Base64 carries arbitrary bytes through a text report unchanged, and its output is plain ASCII,
// so fromLatin1() loses nothing.
QString serviceErrorDetailsBase64(const Error& error)
{
    return QString::fromLatin1(error.details().toBase64());
}

// Reads the value as UTC, so 1000 gives 1970-01-01 00:00:01 UTC. A value of 0 gives the valid date
// of the epoch, not a null QDateTime; where a time may be missing, the caller has to test for that
// first, as sendMessage() does.
QDateTime serviceTimeFromMilliseconds(qint64 milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

Messenger::ServiceMessageId parsedServiceMessageId(const QString& text)
{
    Messenger::ServiceMessageId id;
    const QByteArray bytes = text.toLatin1();
    Messenger::parseServiceMessageId(bytes.constData(), bytes.size(), id);
    return id;
}

// Shared by history answers and parseRawChatMessage(), so both fill the result alike. The chat id
// is passed in by the caller and not read from the message. The first file appears twice: in the
// firstFile fields and as the first entry of files.
std::shared_ptr<GetMessagesResultData> convertChatMessage(qint64 chatId,
                                                          const Messenger::SerializedChatMessageData_v2& message)
{
    auto result = std::make_shared<GetMessagesResultData>();
    result->chatId = chatId;
    result->messageId = message.messageId;
    result->senderMessageId = message.senderMessageId;
    result->senderId = message.senderId;
    result->message = message.message;
    result->encrypted = message.encrypted;
    result->created = serviceTimeFromMilliseconds(message.created);
    result->changed = serviceTimeFromMilliseconds(message.changed);
    if (message.fileList && !message.fileList->isEmpty()) {
        result->firstFileUrl = message.fileList->first().url;
        // Keeps the low 32 bits only: a size of 5000000000 becomes 705032704, and 3000000000 turns
        // negative as an int. The entry in files gets the size without this cut, so use that one
        // for large files.
        result->firstFileSize = int(quint32(quint64(message.fileList->first().size) & 0xFFFFFFFFu));
        for (const Messenger::FileData& file : *message.fileList)
            result->files.append({file.url, file.size});
    }
    return result;
}

// Answers belong to the handler whose request got the id; the id is known
// only after the send, which is always before any answer arrives.
struct PendingServiceRequestId
{
    // Stays 0 until the send returns, and 0 is also what a send that could not start returns. It
    // lives behind a shared pointer because the answer's lambda is connected before the id is
    // known.
    RequestId id = 0;
};

// Posts a record and hands the one answer to its id to the handler: the
// endpoint's signal carries the answers of every request to it. A post that
// cannot start (no base address yet, a record that does not serialize) has
// no answer to come: notSent tells its caller at once, which would otherwise
// wait for it for good.
template <typename Record, typename Response, typename Handler, typename NotSent>
void postForOneAnswer(QObject* owner, SMAPIClient* client, const QByteArray& path, const Record& record,
                      void (SMAPIClient::*signal)(RequestId, Error, Response), Handler handler, NotSent notSent)
{
    // This object is the lifetime of the connection: deleting it disconnects the lambda, so an
    // answered request leaves nothing behind on the shared signal. As a child of the owner it also
    // goes when the owner does.
    auto* context = new QObject(owner);
    auto pending = std::make_shared<PendingServiceRequestId>();
    QObject::connect(client, signal, context,
                     [context, pending, handler](RequestId id, const Error& error, const Response& response) {
                         // Each waiting request hears each answer on this signal. With ids 5 and 6
                         // open, the answer to 6 also reaches the lambda that holds 5, which
                         // returns here and goes on waiting.
                         if (id != pending->id)
                             return;
                         handler(error, response);
                         // Comes last because it ends the connection that holds this lambda;
                         // nothing captured may be used after it.
                         delete context;
                     });
    // The signal given to the response handler must be the one connected above, or the answer
    // would come out where this request does not listen.
    pending->id = client->post(path, SMAPIClient::Post, client->dataType(), record,
                               client->responseHandler(path, signal));
    if (pending->id != 0)
        return;
    // No answer will arrive to delete the context, so it goes here, and before notSent(), whose
    // receivers may start a new request at once.
    delete context;
    qCWarning(lcSmapiNetwork) << owner->objectName() << "request not sent:" << path;
    notSent();
}

}  // namespace

// A download's file, whether writing it failed, and its idle time-out.
struct MessageServiceClient::DownloadTarget
{
    // Owned by the client as its QObject parent, not by this struct. handleDownloadReplyResult()
    // closes it and schedules its deletion.
    QFile* file = nullptr;
    // Once set it stays set. It outranks the reply's own error, since a failed write aborts the
    // reply and the abort by itself would read as Cancelled.
    bool writeFailed = false;
    // Null until the reply exists, because the timer is built around the reply.
    std::unique_ptr<ReplyIdleTimer> idle;
};

MessageServiceClient::MessageServiceClient(std::shared_ptr<QThread> thread,
                                           std::shared_ptr<ErrorsReportsApiInterface> errorsReportsApi,
                                           const QString& clientText)
    : MessageServiceClientInterface(true)
    , errorsReportsApi_(std::move(errorsReportsApi))
    , clientText_(clientText)
{
    setObjectName(QStringLiteral("MessageServiceClient"));
    transferTimerFactory_ = QtSingleShotTimer::factory();
    // No share of the thread is kept here, so its owner must keep it alive for as long as this
    // object lives on it. The network objects are left to doInitialize() instead of being made
    // before the move.
    if (thread)
        moveToThread(thread.get());
    // Signals that cross threads queue copies of their arguments, which Qt can do only for
    // registered types. Where a name is given, it has to match the spelling used in the signal's
    // signature.
    qRegisterMetaType<MessageServiceRequestResult>("MessageServiceRequestResult");
    qRegisterMetaType<PrepareFileUploadData>();
    qRegisterMetaType<GetMessagesResultList>("CoreApi::GetMessagesResultList");
    qRegisterMetaType<ChatMessagesQuery>();
    qRegisterMetaType<ServiceMessagesQueryList>("CoreApi::ApiV2::ServiceMessagesQueryList");
    qRegisterMetaType<ApiEndpoint>();
    qRegisterMetaType<QHash<qint64, QByteArray>>("QHash<qint64,QByteArray>");
}

MessageServiceClient::~MessageServiceClient() = default;

bool MessageServiceClient::doInitialize()
{
    fileNetworkAccessManager_ = new QNetworkAccessManager(this);
    smapiClient_ = new SMAPIClient(nullptr, this);
    connect(smapiClient_, &SMAPIClient::newSessionTicket, this, &MessageServiceClientInterface::newSessionTicket);
    // Setting this token does not raise tokenReady_, so callbackReady() still waits for
    // setSmapiAccessToken().
    smapiClient_->setAccessToken(PlaceholderToken);
    // The base class goes last, once the members exist; doDeinitialize() mirrors this by calling
    // it after they are gone.
    return MessageServiceClientInterface::doInitialize();
}

// Transfers that are still open end here without a result callback, so a caller that waits for one
// must treat the end of the session as the end of its transfer.
void MessageServiceClient::doDeinitialize()
{
    // A new engine numbers from 1 again: no entry of the old one may stay.
    pendingGetChatMessagesRequests_.clear();
    pendingGetHeaderRequests_.clear();
    for (QNetworkReply* reply : qAsConst(pendingUploads_)) {
        // Cut off first: deleting a running reply may make it emit, and its handler would then
        // announce a result and remove an entry from the hash that this loop is walking. The
        // disconnect also drops the handlers' hold on the idle timer.
        reply->disconnect(this);
        delete reply;
    }
    pendingUploads_.clear();
    for (QNetworkReply* reply : qAsConst(pendingDownloads_)) {
        reply->disconnect(this);
        delete reply;
    }
    pendingDownloads_.clear();
    {
        // The same mutex guards takeNewCertificates() and the insert in sendMessage(). The inner
        // block releases it before the network objects are deleted.
        QMutexLocker lock(&newCertificatesMutex_);
        newCertificates_.clear();
    }
    delete smapiClient_;
    smapiClient_ = nullptr;
    // Deleted after the replies. Qt makes a manager the parent of its replies, so deleting it
    // first would leave both hashes with pointers to dead objects.
    delete fileNetworkAccessManager_;
    fileNetworkAccessManager_ = nullptr;
    MessageServiceClientInterface::doDeinitialize();
}

// Does nothing without a reports API, so callers need not test for one.
void MessageServiceClient::report(const QString& text, const QByteArray& senderHash, qint64 senderMessageId,
                                  qint64 chatId)
{
    if (!errorsReportsApi_)
        return;
    // The lambda holds its own share, so the API object is still there when a queued call gets to
    // run. AutoConnection calls directly if the API lives on this thread and posts to its thread
    // otherwise.
    std::shared_ptr<ErrorsReportsApiInterface> api = errorsReportsApi_;
    QMetaObject::invokeMethod(
        api.get(),
        [api, text, senderHash, senderMessageId, chatId] {
            api->reportUploadError(text, senderHash, qulonglong(senderMessageId), QByteArray(), chatId);
        },
        Qt::AutoConnection);
}

// Both setters call this, and the later of the two makes it emit, whatever their order. The flags
// stay up, so a renewed token or a changed endpoint emits callbackReady() again, and receivers
// must cope with more than one.
void MessageServiceClient::announceReadiness(const char* operation)
{
    if (endpointReady_ && tokenReady_) {
        qCDebug(lcSmapiNetwork) << objectName() << operation << "ready";
        emit callbackReady();
    }
}

void MessageServiceClient::setApiEndpointInfo(ApiEndpoint endpoint)
{
    // Nothing is remembered for later: an endpoint given while there is no client is dropped and
    // must be given again after doInitialize().
    if (!smapiClient_)
        return;
    // The access token goes with every request: only ever over TLS.
    const QUrl url(endpoint.url, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        qCWarning(lcSmapiNetwork) << objectName() << "setApiEndpointInfo"
                                  << "refusing an endpoint without https:" << url.scheme();
        // An endpoint accepted earlier stays in force, and endpointReady_ keeps its value.
        return;
    }
    smapiClient_->setSslConfiguration(messageServiceSslConfiguration());
    smapiClient_->setBaseUrls({endpoint.url.toUtf8()});
    smapiClient_->setDataType(Messenger::DataSerializer::JsonStream);
    // Opens the TLS connection ahead of time, so that a first transfer to this host need not wait
    // for the handshake. Readiness does not depend on how this goes.
    if (fileNetworkAccessManager_)
        fileNetworkAccessManager_->connectToHostEncrypted(endpoint.host, endpoint.port, sslConfigurationForUrl(url));
    endpointReady_ = true;
    announceReadiness("setApiEndpointInfo");
}

// As with the endpoint, a token given while there is no client is dropped, so call this after
// doInitialize(). Later calls replace the token for the requests that follow.
void MessageServiceClient::setSmapiAccessToken(QByteArray token)
{
    if (!smapiClient_)
        return;
    smapiClient_->setAccessToken(token);
    tokenReady_ = true;
    announceReadiness("setSmapiAccessToken");
}

void MessageServiceClient::sendMessage(qint64 senderMessageId, UploadFileInfo info, QList<UploadFileInfo> files,
                                       QByteArray encryptedData, QByteArray header)
{
    if (!smapiClient_)
        return;
    qCDebug(lcSmapiNetwork) << objectName() << "sendMessage" << "message size:" << encryptedData.size()
                            << "header size:" << header.size();
    Messenger::PostEncryptedChatMessageData_v3 record;
    record.chatId = info.groupId;
    record.senderMessageId = senderMessageId;
    record.encryptedData = encryptedData;
    record.certificateListHash = qint64(info.certsHash);
    // The hash is taken from info and not computed from the header, so the caller has to pass two
    // that belong together.
    if (!header.isEmpty()) {
        Messenger::EncryptHeaderData encryptHeader;
        encryptHeader.hash = info.headerHash;
        encryptHeader.data = header;
        record.encryptHeader = encryptHeader;
    }
    if (!files.isEmpty()) {
        Messenger::FileList fileList;
        for (const UploadFileInfo& file : files) {
            // Files without a download address are left out. If that drops them all, the record
            // still gets an empty list, which differs from the untouched field of a message sent
            // with no files.
            if (file.downloadUrl.isEmpty())
                continue;
            Messenger::FileData entry;
            entry.fileId = file.fileId;
            entry.url = file.downloadUrl;
            entry.size = file.fileSize;
            fileList.append(entry);
        }
        record.fileList = fileList;
    }
    // Only a positive id marks the post as an edit; with 0 or less the record names no message to
    // change.
    if (info.editMessageIdCopy > 0)
        record.editMessageId = info.editMessageIdCopy;
    record.mentionList = info.mentionListCopy;

    postForOneAnswer(this, smapiClient_, "/encrypted_chat_message_v2", record,
                     &SMAPIClient::postEncryptedChatMessageResponse,
        [this, senderMessageId, info](const Error& error, const Messenger::PostEncryptedChatMessageResponseData& r) {
            qCDebug(lcSmapiNetwork) << objectName() << "sendMessage response" << error.toString();
            MessageServiceRequestResult result = classifyServiceError(error, isNoServiceError(error));
            // An answer that brings certificates is an expected outcome, not a fault to report,
            // even though its error alone would give Failed.
            if (result == Failed && !r.certificates)
                report(QStringLiteral("sendMessage error string: ") + serviceErrorText(error), info.senderHash,
                       senderMessageId, info.groupId);
            // A non-empty list overrides whatever the error gave, including Failed. A list that is
            // present but empty leaves the result as it was.
            if (r.certificates && !r.certificates->isEmpty()) {
                result = CertificatesChanged;
                // Parsing serves the log alone; the certificates are stored below as the PEM bytes
                // that arrived.
                for (const QByteArray& pem : *r.certificates) {
                    const QList<QSslCertificate> parsed = QSslCertificate::fromData(pem, QSsl::Pem);
                    qCDebug(lcSmapiNetwork) << objectName() << "sendMessage new certificate serial:"
                                            << (parsed.isEmpty() ? QByteArray() : parsed.first().serialNumber());
                }
                // Stored before the callback, so a receiver of CertificatesChanged can fetch them
                // with takeNewCertificates() straight away. The lock ends with this block: were it
                // still held during the emit, a directly connected receiver would block on the
                // same mutex.
                QMutexLocker lock(&newCertificatesMutex_);
                newCertificates_.insert(senderMessageId, *r.certificates);
            }
            // A missing message id becomes 0 and a missing time a null QDateTime, so the date of
            // the epoch is not mistaken for a service time.
            emit callbackSendMessageResult(senderMessageId, result, r.messageId.value_or(0),
                                           r.created ? serviceTimeFromMilliseconds(*r.created) : QDateTime());
        },
        [this, senderMessageId] { emit callbackSendMessageResult(senderMessageId, Failed, 0, QDateTime()); });
    qCDebug(lcSmapiNetwork) << objectName() << "sendMessage" << "chatId" << info.groupId << "senderMessageId"
                            << senderMessageId << "certificateListHash" << QByteArray::number(info.certsHash, 16)
                            << "header hash" << info.headerHash.toHex();
}

// Follows the path of sendMessage() with data that is not encrypted: no header, file list or
// certificate hash goes out, and no certificates are expected back.
void MessageServiceClient::sendNonSecretMessage(qint64 senderMessageId, UploadFileInfo info, QByteArray data)
{
    if (!smapiClient_)
        return;
    Messenger::PostChatMessageData_v3 record;
    record.chatId = info.groupId;
    record.senderMessageId = senderMessageId;
    record.data = data;
    if (info.editMessageIdCopy > 0)
        record.editMessageId = info.editMessageIdCopy;
    record.mentionList = info.mentionListCopy;

    postForOneAnswer(this, smapiClient_, "/chat_message_v2", record,
                     &SMAPIClient::postChatMessageResponse,
        [this, senderMessageId, info](const Error& error, const Messenger::PostChatMessageResponseData& r) {
            qCDebug(lcSmapiNetwork) << objectName() << "sendNonSecretMessage response" << error.toString();
            const MessageServiceRequestResult result = classifyServiceError(error, isNoServiceError(error));
            if (result == Failed) {
                if (error == Errors::SerializeError)
                    report(QStringLiteral("sendNonSecretMessage serialize error data: ") + serviceErrorDetailsBase64(error),
                           info.senderHash, senderMessageId, info.groupId);
                else
                    report(QStringLiteral("sendNonSecretMessage error string: ") + serviceErrorText(error));
            }
            // No service time is passed on here, so receivers get a null QDateTime and must check
            // for it. The same holds for sendServiceMessage().
            emit callbackSendMessageResult(senderMessageId, result, r.messageId.value_or(0), QDateTime());
        },
        [this, senderMessageId] { emit callbackSendMessageResult(senderMessageId, Failed, 0, QDateTime()); });
}

// senderMessageId is not written to the record. It serves to match the callback and a report to
// the caller's message.
void MessageServiceClient::sendServiceMessage(qint64 senderMessageId, UploadFileInfo info, QByteArray data)
{
    if (!smapiClient_)
        return;
    Messenger::PostChatServiceMessageData_v2 record;
    record.chatId = info.groupId;
    record.encrypted = false;
    record.message = data;
    record.serviceData = data;
    record.silent = info.silent;
    record.mentionList = info.mentionListCopy;

    postForOneAnswer(this, smapiClient_, "/chat_service_message", record,
                     &SMAPIClient::postChatServiceMessageResponse,
        [this, senderMessageId, info](const Error& error, const Messenger::PostChatServiceMessageResponseData& r) {
            qCDebug(lcSmapiNetwork) << objectName() << "sendServiceMessage response" << error.toString();
            const MessageServiceRequestResult result = classifyServiceError(error, isNoServiceError(error));
            if (result == Failed)
                report(QStringLiteral("sendServiceMessage error string: ") + serviceErrorText(error), info.senderHash,
                       senderMessageId, info.groupId);
            emit callbackSendMessageResult(senderMessageId, result, r.messageId.value_or(0), QDateTime());
        },
        [this, senderMessageId] { emit callbackSendMessageResult(senderMessageId, Failed, 0, QDateTime()); });
}

void MessageServiceClient::sendPrepareFileUploadData(qint64 senderMessageId, QByteArray hash, qint64 size)
{
    if (!smapiClient_)
        return;
    Messenger::PostPrepareFileUploadData_v1 record;
    record.hash = hash;
    // The hash is neither computed nor checked here, so the caller must pass a SHA-256 value.
    record.hashType = "sha256";
    record.size = size;

    postForOneAnswer(this, smapiClient_, "/prepare_file_upload", record,
                     &SMAPIClient::postPrepareFileUploadResponse,
        [this, senderMessageId, hash](const Error& error, const Messenger::PostPrepareFileUploadResponseData& r) {
            qCDebug(lcSmapiNetwork) << objectName() << "sendPrepareFileUploadData response" << error.toString();
            const MessageServiceRequestResult result = classifyServiceError(error, isNoServiceError(error));
            if (result == Failed) {
                if (error == Errors::SerializeError)
                    report(QStringLiteral("sendPrepareFileUploadData serialize error data: ")
                           + serviceErrorDetailsBase64(error));
                else
                    report(QStringLiteral("sendPrepareFileUploadData error, error string:") + serviceErrorText(error)
                           + QStringLiteral(" hash of file: ") + QString::fromLatin1(hash));
            }
            // Filled for failures too, where absent fields turn into empty arrays or 0. Receivers
            // must look at the result before they use an address or a chunk size. On success the
            // structure can go on to beginFileUpload(), which sends the listed HTTP headers with
            // the block.
            PrepareFileUploadData data;
            data.uploadUrl = r.uploadUrl.value_or(QByteArray());
            data.downloadUrl = r.downloadUrl.value_or(QByteArray());
            data.fileId = r.fileId.value_or(QByteArray());
            data.chunkSize = qint64(r.chunkSize.value_or(0));
            data.startFrom = r.startFrom.value_or(0);
            if (r.httpHeaders) {
                for (const Messenger::HttpHeader& header : *r.httpHeaders)
                    data.httpHeaders.append({header.name, header.value});
            }
            data.uploadExpire = r.uploadExpire.value_or(0);
            emit callbackPrepareFileUploadDataResult(senderMessageId, result, data);
        },
        [this, senderMessageId] {
            emit callbackPrepareFileUploadDataResult(senderMessageId, Failed, PrepareFileUploadData());
        });
}

// Can be called from another thread. The done function runs on the client's thread and only after
// the service has accepted the event; for a dropped or failed event it is not called.
void MessageServiceClient::sendEvent(QByteArray jsonString, std::function<void()> done)
{
    // The readiness flags and smapiClient_ have no lock, so a call from elsewhere is queued to the
    // client's own thread. It enters this method a second time there, passes this test and carries
    // on.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, jsonString, done] { sendEvent(jsonString, done); }, Qt::QueuedConnection);
        return;
    }
    const bool ready = endpointReady_ && tokenReady_;
    qCDebug(lcSmapiNetwork) << objectName() << "sendEvent" << "ready:" << ready;
    // Events that come too early are dropped, not kept until the client is ready.
    if (!ready || !smapiClient_)
        return;
    auto* context = new QObject();
    auto pending = std::make_shared<PendingServiceRequestId>();
    connect(smapiClient_, &SMAPIClient::postAmplitudeStatisticsEventResponse, context,
            [this, context, pending, done](RequestId id, const Error& error,
                                           const Messenger::PostAmplitudeStatisticsEventDataResponse&) {
                if (id != pending->id)
                    return;
                // The inner test matters because calling an empty std::function throws.
                if (error == Errors::NoError) {
                    if (done)
                        done();
                } else if (error == Errors::Timeout || error.category() == Error::Network) {
                    qCDebug(lcSmapiNetwork) << "sendEvent network error: " << error.message();
                } else if (error == Errors::SerializeError) {
                    report(QStringLiteral("sendEvent serialize error data: ") + serviceErrorDetailsBase64(error));
                } else {
                    qCDebug(lcSmapiNetwork) << "sendEvent result: " << error.message();
                    report(QStringLiteral("error while sending analytics event: ") + QString::fromUtf8(error.message()));
                }
                delete context;
            });
    pending->id = smapiClient_->postAmplitudeStatisticsEvent(jsonString);
    // An id of 0 means no answer will come to delete the context.
    if (pending->id == 0)
        delete context;
}

void MessageServiceClient::requestServiceMessages(ServiceMessagesQueryList queries)
{
    qCDebug(lcSmapiNetwork) << objectName() << "requestServiceMessages" << "serviceMessagesQueryList.size:"
                            << queries.size();
    if (!smapiClient_)
        return;
    // Each round sends one batch with its own request. If the batch size were 100, 250 queries
    // would start at 0, 100 and 200, the last with 50 items. An empty list sends nothing and so
    // brings no callback.
    for (int start = 0; start < queries.size(); start += ServiceMessagesBatchSize) {
        QList<Messenger::GetChatServiceMessagesItemData_v1> items;
        for (int i = start; i < qMin(queries.size(), start + ServiceMessagesBatchSize); ++i) {
            const Messenger::ServiceMessageId read = parsedServiceMessageId(queries.at(i).lastReadServiceMessageId);
            const Messenger::ServiceMessageId last = parsedServiceMessageId(queries.at(i).lastServiceMessageId);
            // Orders the two ids by t first and by c only when t is equal: (5, 1) is above (4, 9),
            // and (5, 2) is above (5, 1). The request then starts from the greater one; if both
            // are equal, read is used.
            const bool lastIsGreater = last.t > read.t || (last.t == read.t && last.c > read.c);
            Messenger::GetChatServiceMessagesItemData_v1 item;
            item.chatId = queries.at(i).chatId;
            item.fromMessageId = lastIsGreater ? last : read;
            items.append(item);
        }
        auto* context = new QObject(this);
        auto pending = std::make_shared<PendingServiceRequestId>();
        connect(smapiClient_, &SMAPIClient::getChatServiceMessagesResponse, context,
                [this, context, pending, queries](RequestId id, const Error& error,
                                                  const Messenger::GetChatServiceMessagesResponseData& r) {
                    if (id != pending->id)
                        return;
                    qCDebug(lcSmapiNetwork) << objectName() << "requestServiceMessages response" << error.toString();
                    const MessageServiceRequestResult result = classifyServiceError(error, error == Errors::NoError);
                    if (result == Failed) {
                        if (error == Errors::SerializeError)
                            report(QStringLiteral("requestServiceMessages serialize error data: ")
                                   + serviceErrorDetailsBase64(error));
                        else
                            report(QStringLiteral("requestServiceMessages error string: ") + serviceErrorText(error));
                    }
                    GetMessagesResultList list;
                    QHash<qint64, QByteArray> pointers;
                    if (r.messagesByChat) {
                        for (const Messenger::SerializedChatServiceMessagesByChatData& chat : *r.messagesByChat) {
                            // A chat without new messages still gets a pointer, taken from the
                            // caller's own query: the last read id if there is one, else the last
                            // known id. If both are empty, the chat is absent from pointers.
                            if (chat.messages.isEmpty()) {
                                // The lambda holds the whole query list, not just its batch, so
                                // the search goes by chat id and stops at the first match.
                                for (const ServiceMessagesQuery& query : queries) {
                                    if (query.chatId != chat.chatId)
                                        continue;
                                    if (!query.lastReadServiceMessageId.isEmpty())
                                        pointers.insert(chat.chatId, query.lastReadServiceMessageId.toLatin1());
                                    else if (!query.lastServiceMessageId.isEmpty())
                                        pointers.insert(chat.chatId, query.lastServiceMessageId.toLatin1());
                                    break;
                                }
                            }
                            for (const Messenger::SerializedChatServiceMessageData& message : chat.messages) {
                                auto item = std::make_shared<GetMessagesResultData>();
                                item->chatId = chat.chatId;
                                item->messageId = message.textMessageId;
                                item->senderMessageId = message.senderMessageId;
                                item->created = serviceTimeFromMilliseconds(message.created);
                                item->message = message.message;
                                const QByteArray idText(message.messageId.toString());
                                item->serviceMessageId = QString::fromLatin1(idText);
                                // In this list firstFileUrl carries the sender's id, and
                                // item->senderId keeps its initial value.
                                item->firstFileUrl = message.senderId;
                                item->encrypted = message.encrypted;
                                list.append(item);
                                // Keeps the greatest id of the chat whatever order the messages
                                // come in. The comparison is on the bytes of the text, so it
                                // relies on toString() giving texts that sort as the ids do.
                                const auto held = pointers.constFind(chat.chatId);
                                if (held == pointers.constEnd() || idText > *held)
                                    pointers.insert(chat.chatId, idText);
                            }
                        }
                    }
                    // Comes once per batch, and for failures too, so a caller with several batches
                    // has to merge the partial lists and pointers.
                    emit callbackGetServiceMessagesResult(result, list, pointers);
                    delete context;
                });
        pending->id = smapiClient_->getChatServiceMessages(items, 0);
        if (pending->id == 0)
            delete context;
    }
}

// No result is emitted here directly: abort() finishes the reply, and its handler then announces
// Cancelled and removes the entry. An id with no upload running gives a null pointer and nothing
// happens.
void MessageServiceClient::cancelUpload(qint64 senderMessageId)
{
    if (QNetworkReply* reply = pendingUploads_.value(senderMessageId))
        reply->abort();
}

// The key pairs the file with its resize number, so cancelling one size leaves other downloads of
// the same file running. The result comes through the reply's handler, as for uploads.
void MessageServiceClient::cancelDownload(quint64 fileId, qint8 resizeNumber)
{
    if (QNetworkReply* reply = pendingDownloads_.value(DownloadKey(fileId, resizeNumber)))
        reply->abort();
}

// Finding and removing happen under one lock, so a list is given out once; a second call for the
// same id returns false and leaves the output untouched.
bool MessageServiceClient::takeNewCertificates(qint64 senderMessageId, QByteArrayList& certificates)
{
    QMutexLocker lock(&newCertificatesMutex_);
    const auto it = newCertificates_.find(senderMessageId);
    if (it == newCertificates_.end())
        return false;
    certificates = it.value();
    newCertificates_.erase(it);
    return true;
}

// Sends the body as it is. The start offset and chunk size in data are not applied here, so the
// caller must pass a device that yields exactly the bytes of this block.
void MessageServiceClient::beginFileUpload(qint64 senderMessageId, PrepareFileUploadData data,
                                           std::shared_ptr<QIODevice> body)
{
    if (!fileNetworkAccessManager_)
        return;
    const QUrl url(QString::fromUtf8(data.uploadUrl), QUrl::TolerantMode);
    QNetworkRequest request(url);
    request.setSslConfiguration(sslConfigurationForUrl(url));
    for (const auto& header : qAsConst(data.httpHeaders))
        request.setRawHeader(header.first, header.second);
    // Downloads keep the normal priority, so an upload waiting for a connection to the same host
    // lets them go first.
    request.setPriority(QNetworkRequest::LowPriority);
    // put() gets the bare pointer and takes no ownership. The device must be open for reading and
    // stay alive until the reply is done with it, which is why the shared pointer is tied to the
    // reply next.
    QNetworkReply* reply = fileNetworkAccessManager_->put(request, body.get());
    // Goes with the reply, which reads the body until it is deleted: when
    // its answer is handled, or when the session ends.
    new UploadBodyShare(std::move(body), reply);
    Messenger::smapi::client::TcpLowDelay::enableForReply(reply);
    pendingUploads_.insert(senderMessageId, reply);
    // The timer lives as long as the reply's handlers hold it. The network
    // stack chokes upload progress reports, never the last one, which comes
    // when the body's last bytes are handed to the socket's buffers: the
    // answer is waited for from then, not from when they leave the machine.
    const auto idle = std::make_shared<ReplyIdleTimer>(reply, transferTimerFactory_, TransferIdleTimeoutMs,
                                                       ReplyIdleTimer::Rule::BytesEitherWay);
    connect(reply, &QNetworkReply::sslErrors, this, [reply](const QList<QSslError>& errors) {
        qCDebug(lcSmapiNetwork) << "beginFileUpload sslErrors:" << errors;
        keepTlsErrors(reply, errors);
    });
    // The timer is stopped before the result is worked out, so it cannot fire on a reply that has
    // already ended.
    connect(reply, &QNetworkReply::finished, this, [this, reply, senderMessageId, idle] {
        idle->stop();
        handleUploadReplyResult(reply, senderMessageId, idle->timedOut());
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this, senderMessageId](qint64 sent, qint64 total) {
        qCDebug(lcSmapiNetwork) << "beginFileUpload uploadProgress:" << sent << total;
        // Passes on only reports that give a share of the whole: Qt uses -1 for an unknown total,
        // and 0 of 0 says nothing about progress.
        if (sent > 0 && total > 0)
            emit callbackUploadProgress(senderMessageId, sent, total);
    });
    // A reply that ended before the connections were made may have sent its finished signal
    // already, so its end is handled here.
    if (reply->isFinished()) {
        idle->stop();
        handleUploadReplyResult(reply, senderMessageId, idle->timedOut());
    }
}

// Whether the transfer's idle time-out ended it: its own abort, never a stop.
static bool endedByIdleTimeOut(const QNetworkReply* reply, bool timedOut)
{
    // Both tests are needed: a reply that failed by itself just as the timer ran out keeps its own
    // error.
    return timedOut && reply->error() == QNetworkReply::OperationCanceledError;
}

// Why a block transfer failed, for its warning: the idle time-out, the TLS
// errors its handshake met, the server's answer, or the network's error.
// Never the address, which for an upload may carry the service's grant, nor
// any content.
static QString blockTransferFailure(const QNetworkReply* reply, bool timedOut)
{
    // Goes from the most telling cause to the least. The idle time-out must come first, as its
    // abort leaves only a cancelled operation in the reply. The seconds are a whole-number
    // division, so 2500 ms would read as 2 s.
    if (endedByIdleTimeOut(reply, timedOut))
        return QStringLiteral("network: no data for %1 s").arg(MessageServiceClient::TransferIdleTimeoutMs / 1000);
    const QStringList tls = reply->property(kTlsErrorsProperty).toStringList();
    if (!tls.isEmpty())
        return QStringLiteral("TLS: ") + tls.join(QStringLiteral("; "));
    if (reply->error() == QNetworkReply::SslHandshakeFailedError)
        return QStringLiteral("TLS: handshake failed");
    // Without an HTTP answer the attribute is invalid and toInt() gives 0, which falls through to
    // the name of the network error.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        // The phrase is the server's: printable characters only.
        QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().left(80);
        // Keeps the warning on one line: a phrase like "Bad", line break, "Gateway" comes out as
        // "Bad?Gateway".
        for (QChar& c : phrase) {
            if (!c.isPrint())
                c = QLatin1Char('?');
        }
        // The phrase is filled in last, so a percent sign in it is not taken for a placeholder.
        // trimmed() removes the space left by an empty phrase, as in "server: HTTP 502".
        return QStringLiteral("server: HTTP %1 %2").arg(status).arg(phrase).trimmed();
    }
    // valueToKey() returns null for a value without a name; the number is then printed in its
    // place.
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
    return QStringLiteral("network: ") + (name ? QString::fromLatin1(name) : QString::number(int(reply->error())));
}

// The result of a finished block transfer; false for an error the transfers
// do not tell apart (result stays Failed). The idle time-out's abort is a
// network problem, so that the caller counts it as a failed try. Only uploads
// report a closed connection on its own.
static bool smapiTransferResult(const QNetworkReply* reply, bool timedOut, bool closedIsOwnResult,
                                MessageServiceRequestResult& result)
{
    // Must come before the switch, where the same error code would be read as a stop by the user
    // and give Cancelled.
    if (endedByIdleTimeOut(reply, timedOut)) {
        result = NetworkProblem;
        return true;
    }
    switch (reply->error()) {
    case QNetworkReply::NoError:
        result = Success;
        return true;
    case QNetworkReply::RemoteHostClosedError:
        // A download cut off by the server thus ends as Failed with a report, while an upload gets
        // ConnectionClosed and no report.
        if (!closedIsOwnResult)
            return false;
        result = ConnectionClosed;
        return true;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
        result = NetworkProblem;
        return true;
    case QNetworkReply::OperationCanceledError:
        result = Cancelled;
        return true;
    // TLS failures and the errors Qt derives from HTTP statuses end up here.
    default:
        return false;
    }
}

// Picks the result, reports the errors that have no result of their own and logs a warning for all
// but Success and Cancelled. An upload answered with HTTP 404 has Qt's error 203: the report says
// "error while uploading file: 203", the result is Failed and the warning names the status. An
// idle time-out gives NetworkProblem and the warning, without a report.
MessageServiceRequestResult MessageServiceClient::blockTransferResult(const QNetworkReply* reply, bool timedOut,
                                                                     bool upload, const QString& failure)
{
    MessageServiceRequestResult result = Failed;
    if (!smapiTransferResult(reply, timedOut, upload, result)) {
        const QString error = QStringLiteral("error while %1 file: %2")
                                  .arg(upload ? QStringLiteral("uploading") : QStringLiteral("downloading"))
                                  .arg(int(reply->error()));
        qCDebug(lcSmapiNetwork).noquote() << error;
        report(error);
    }
    if (result != Success && result != Cancelled)
        qCWarning(lcSmapiNetwork).noquote() << failure << "-" << blockTransferFailure(reply, timedOut);
    return result;
}

void MessageServiceClient::handleUploadReplyResult(QNetworkReply* reply, qint64 senderMessageId, bool timedOut)
{
    // Runs once per reply, whichever of the finished signal and the start
    // noticed the end first.
    reply->disconnect(this);
    const MessageServiceRequestResult result = blockTransferResult(
        reply, timedOut, true, QStringLiteral("file upload failed, message %1").arg(senderMessageId));
    // The entry is still in the hash while the receivers run, and one of them may start the next
    // upload under the same id, which replaces it.
    emit callbackSendFileResult(senderMessageId, result);
    // A later upload for the same id may have taken the entry over.
    if (pendingUploads_.value(senderMessageId) == reply)
        pendingUploads_.remove(senderMessageId);
    // Deferred because this may be running inside the reply's own finished signal. The body's
    // share is released with it.
    reply->deleteLater();
}

// Opens the file before it sends the request, so nothing is fetched that could not be stored. The
// content goes to disk as it arrives instead of being gathered in memory.
void MessageServiceClient::downloadFile(quint64 fileId, qint8 resizeNumber, QString url, QString filePath)
{
    qCDebug(lcSmapiNetwork) << "downloadFile" << url << filePath;
    if (!fileNetworkAccessManager_)
        return;
    auto target = std::make_shared<DownloadTarget>();
    target->file = new QFile(filePath, this);
    // A target that cannot be written would lose the content: fail at once.
    if (!target->file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCDebug(lcSmapiNetwork) << "downloadFile unable to open the target file" << filePath;
        report(QStringLiteral("error while downloading file: unable to open the target file"));
        target->file->deleteLater();
        // Emitted before this method returns, so a directly connected receiver runs inside the
        // caller's call to downloadFile().
        emit callbackFileDownloadResult(fileId, resizeNumber, Failed);
        return;
    }
    const QUrl address(url, QUrl::TolerantMode);
    QNetworkRequest request(address);
    request.setSslConfiguration(sslConfigurationForUrl(address));
    QNetworkReply* reply = fileNetworkAccessManager_->get(request);
    const DownloadKey key(fileId, resizeNumber);
    pendingDownloads_.insert(key, reply);
    // The timer lives as long as the reply's handlers hold the target.
    target->idle = std::make_unique<ReplyIdleTimer>(reply, transferTimerFactory_, TransferIdleTimeoutMs,
                                                    ReplyIdleTimer::Rule::BytesEitherWay);
    connect(reply, &QNetworkReply::sslErrors, this,
            [reply](const QList<QSslError>& errors) { keepTlsErrors(reply, errors); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, target] {
        qCDebug(lcSmapiNetwork) << "downloadFile finished" << int(reply->error()) << reply->errorString();
        handleDownloadReplyResult(reply, key, target);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, key](qint64 received, qint64 total) {
        emit callbackDownloadProgress(key.first, key.second, received, total);
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, target] {
        const QByteArray chunk = reply->readAll();
        // A short write counts as a failure, since the missing bytes would leave a gap in the
        // file. After one failure nothing more is written.
        if (target->writeFailed || target->file->write(chunk) != chunk.size()) {
            // Set before abort(), which can emit finished at once and so run
            // handleDownloadReplyResult() from within this line's block. That handler must already
            // see the flag, or it would announce Cancelled instead of Failed.
            target->writeFailed = true;
            reply->abort();
        }
    });
    // As for uploads, this covers a reply whose finished signal has already gone by.
    if (reply->isFinished())
        handleDownloadReplyResult(reply, key, target);
}

void MessageServiceClient::handleDownloadReplyResult(QNetworkReply* reply, DownloadKey key,
                                                     const std::shared_ptr<DownloadTarget>& target)
{
    // The finished signal and the check at the end of downloadFile() both lead here; cutting the
    // connections makes this run once per reply. No readyRead handler will run after it either, so
    // the bytes that are left have to be read below.
    reply->disconnect(this);
    target->idle->stop();
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty() && target->file->write(rest) != rest.size())
        target->writeFailed = true;
    // QFile buffers its writes, so a full disk may show only now. This has to happen before the
    // result is chosen, because the return of close() tells nothing.
    if (!target->file->flush())
        target->writeFailed = true;
    MessageServiceRequestResult result = Failed;
    if (target->writeFailed) {
        qCDebug(lcSmapiNetwork) << "error while downloading file: unable to write" << target->file->fileName();
        report(QStringLiteral("error while downloading file: unable to write the target file"));
        qCWarning(lcSmapiNetwork) << "file download failed, file" << key.first << "- the target file could not be written";
    } else {
        result = blockTransferResult(reply, target->idle->timedOut(), false,
                                     QStringLiteral("file download failed, file %1").arg(key.first));
    }
    // The file is still open here but already flushed, so a receiver that reads the path at once
    // finds all the content. After another result than Success the file stays on disk with
    // whatever had arrived, so the result decides whether it may be used.
    emit callbackFileDownloadResult(key.first, key.second, result);
    if (pendingDownloads_.value(key) == reply)
        pendingDownloads_.remove(key);
    reply->deleteLater();
    target->file->close();
    target->file->deleteLater();
}

void MessageServiceClient::downloadHeader(qint64 chatId, quint64 serverMessageId, QByteArray headerHash)
{
    if (!smapiClient_)
        return;
    auto* context = new QObject(this);
    connect(smapiClient_, &SMAPIClient::getEncryptHeaderResponse, context,
            [this, context](RequestId id, const Error& error, const Messenger::GetEncryptHeaderResponseData& r) {
                onHeaderResponse(context, id, error, r);
            });
    // The hash is raw bytes and goes into the path as lower-case hex: the bytes 0A FF become
    // "0aff".
    const QByteArray path = "/encrypted_header/" + QByteArray::number(chatId) + "/" + headerHash.toHex();
    // The response handler is given the fixed start of the path, without the ids that change from
    // request to request.
    const RequestId id = smapiClient_->get(
        path, smapiClient_->responseHandler("/encrypted_header/", &SMAPIClient::getEncryptHeaderResponse));
    if (id == 0) {
        emit callbackHeaderDownloadResult(serverMessageId, Failed, QByteArray());
        delete context;
        return;
    }
    // Keeps what the answer itself does not bring: the message id for the callback and the hash
    // for a report.
    pendingGetHeaderRequests_.insert(id, HeaderRequest{chatId, serverMessageId, headerHash});
}

void MessageServiceClient::onHeaderResponse(QObject* context, RequestId id, const Error& error,
                                            const Messenger::GetEncryptHeaderResponseData& response)
{
    // Contexts are not tied to ids. An answer reaches each waiting context; the first to run takes
    // the entry, handles the answer and deletes itself, and the others find no entry and wait on.
    // With requests 7 and 8 open, answer 8 is handled by the context made for 7, and the other is
    // left for 7. This works because there is one context for each entry.
    const auto it = pendingGetHeaderRequests_.find(id);
    if (it == pendingGetHeaderRequests_.end()) {
        qCDebug(lcSmapiNetwork) << "!pendingGetHeaderRequests_.contains(id)";
        return;
    }
    // Copied, since erasing the entry invalidates the iterator and the values are needed further
    // down.
    const HeaderRequest request = it.value();
    pendingGetHeaderRequests_.erase(it);
    qCDebug(lcSmapiNetwork) << "downloadHeader getEncryptHeaderResponse" << error.toString();
    // A header under a failing "result" is not trusted.
    const bool success = response.encryptHeader.has_value() && isNoServiceError(error);
    // An answer with neither an error nor a header is no success either: it ends as Failed and is
    // reported.
    const MessageServiceRequestResult result = classifyServiceError(error, success);
    if (result == Failed) {
        if (error == Errors::SerializeError)
            report(QStringLiteral("downloadHeader serialize error data: ") + serviceErrorDetailsBase64(error));
        else
            report(QStringLiteral("downloadHeader error string: ") + serviceErrorText(error) + QStringLiteral("header hash : ")
                   + QString::fromLatin1(request.headerHash));
    }
    emit callbackHeaderDownloadResult(request.serverMessageId, result,
                                      success ? *response.encryptHeader : QByteArray());
    delete context;
}

void MessageServiceClient::getChatMessages(ChatMessagesQuery query)
{
    if (!smapiClient_)
        return;
    auto* context = new QObject(this);
    connect(smapiClient_, &SMAPIClient::getChatMessagesByOffsetResponse, context,
            [this, context](RequestId id, const Error& error,
                            const Messenger::GetChatMessagesByOffsetResponseData& r) {
                onHistoryResponse(context, id, error, r);
            });
    qCDebug(lcSmapiNetwork) << "getChatMessages" << "chatId:" << query.chatId << "fromMessageId:"
                            << query.fromMessageId << "offset:" << query.offset << "count:" << query.count
                            << "firstMessageId:" << query.firstMessageId << "opaque:" << query.opaque;
    // The service reads these parts by position, and count stands before offset here. Chat 12 from
    // message 300 with count 20, offset 0 and first message 5 gives
    // "/chat_messages_by_offset/12/300/20/0/5".
    const QByteArray path = "/chat_messages_by_offset/" + QByteArray::number(query.chatId) + "/"
                            + QByteArray::number(query.fromMessageId) + "/" + QByteArray::number(quint32(query.count))
                            + "/" + QByteArray::number(query.offset) + "/"
                            + QByteArray::number(qint64(query.firstMessageId));
    const RequestId id = smapiClient_->get(
        path, smapiClient_->responseHandler("/chat_messages_by_offset/", &SMAPIClient::getChatMessagesByOffsetResponse));
    if (id == 0) {
        // opaque is the caller's own tag, returned unchanged with success and failure alike, so
        // that it can tell which query an answer belongs to.
        emit callbackGetChatMessagesResult(query.opaque, Failed, GetMessagesResultList());
        delete context;
        return;
    }
    // Stored for its chat id and opaque, which onHistoryResponse() takes from here and not from
    // the answer.
    pendingGetChatMessagesRequests_.insert(id, query);
}

void MessageServiceClient::onHistoryResponse(QObject* context, RequestId id, const Error& error,
                                             const Messenger::GetChatMessagesByOffsetResponseData& response)
{
    qCDebug(lcSmapiNetwork) << "getChatMessages getChatMessagesByOffsetResponse" << error.toString();
    // Works as in onHeaderResponse(): whichever context runs first takes the entry for the id, and
    // the others stay for the answers still to come.
    const auto it = pendingGetChatMessagesRequests_.find(id);
    if (it == pendingGetChatMessagesRequests_.end()) {
        qCDebug(lcSmapiNetwork) << "!pendingGetChatMessagesRequests_.contains(requestId)" << id;
        return;
    }
    const ChatMessagesQuery query = it.value();
    pendingGetChatMessagesRequests_.erase(it);
    const MessageServiceRequestResult result = classifyServiceError(error, error == Errors::NoError);
    if (result == Failed) {
        if (error == Errors::SerializeError)
            report(QStringLiteral("getChatMessages serialize error data: ") + serviceErrorDetailsBase64(error));
        else
            report(QStringLiteral("getChatMessages error string: ") + serviceErrorText(error) + QStringLiteral("chat id: ")
                   + QString::number(query.chatId));
    }
    // Filled from whatever the response holds, without a look at the result, so an empty list
    // alone does not mean failure. Receivers must go by the result.
    GetMessagesResultList list;
    if (response.serializedMessages) {
        for (const Messenger::SerializedChatMessageData& message : *response.serializedMessages)
            list.append(convertChatMessage(query.chatId, message));
    }
    emit callbackGetChatMessagesResult(query.opaque, result, list);
    delete context;
}

// Decodes one message that did not come through a request of this class. It uses no state of the
// client, so it needs neither doInitialize() nor an endpoint. On false the output is left as it
// was.
bool MessageServiceClient::parseRawChatMessage(qint64 chatId, QByteArray raw,
                                               std::shared_ptr<GetMessagesResultData>& output)
{
    // Raw messages are in the binary format, whereas setApiEndpointInfo() sets JSON for the HTTP
    // requests; the two must not be mixed up.
    std::unique_ptr<Messenger::DataDeserializer> deserializer =
        Messenger::DataDeserializer::create(Messenger::DataSerializer::BinaryStream);
    Messenger::SerializedChatMessageData_v2 message;
    // The tests run in this order because each needs the one before: a deserializer, then data in
    // it, then a message read from that data.
    if (!deserializer || !deserializer->setData(raw.constData(), raw.size())
        || !Messenger::readSerializedData(*deserializer, nullptr, message))
        return false;
    output = convertChatMessage(chatId, message);
    return true;
}

}  // namespace ApiV2
}  // namespace CoreApi
