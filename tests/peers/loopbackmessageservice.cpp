/*
 * Plays the message service for a client over HTTPS on loopback. onReadyRead() cuts requests out
 * of a connection's buffer and records them; handle() takes an answer queued by the test or has
 * serviceAnswer() work on the stored state, and the answer goes out at once, held, delayed or in
 * pieces. Posts, edits and service messages draw on one id counter and are announced by queued
 * signals that carry list indexes. The store names users by their hash in hex, the JSON by its raw
 * bytes. The hooks, such as senders_ and inHistoryOf_, are optional.
 */
#include "peers/loopbackmessageservice.h"

#include "peers/frontpeercursor.h"
#include "peers/frontpeermessagebytes.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <absl/hash/internal/city.h>

#include <algorithm>

namespace {

// Base of the fixed dates: unless real time is on, createdAt() adds the message id to it, so
// repeated runs give the same dates.
constexpr qint64 LoopbackCreatedMs = 1700000000000;
// The refusal of a post encrypted to certificates that are no longer the
// receivers'; the client tells it by the certificates the answer carries.
constexpr int LoopbackCertificatesChangedCategory = 4;
constexpr int LoopbackCertificatesChangedCode = 409;
constexpr int kMeteredKernelBufferBytes = 256 * 1024;

QByteArray loopbackNoErrorJson()
{
    return LoopbackMessageService::errorJson(0, 0, QByteArray());
}

// A status not listed here, such as one a test scripts, gets a neutral phrase.
QByteArray loopbackReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    default:
        return "Status";
    }
}

// Bytes of a JSON string value as the client's writer puts them, read back
// through Qt's own JSON parser; the peer's test data is ASCII.
// The service's JSON carries byte strings as raw bytes, which need not be
// UTF-8: read each byte as one character then, as loopbackJsonBytes undoes.
QJsonObject loopbackJsonBody(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument strict = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError)
        return strict.object();
    // The byte 0xE9 becomes the character U+00E9 for the parser and turns back into 0xE9 in
    // loopbackJsonBytes(). Text that is no JSON object either way gives an empty object, whose
    // fields then read as their defaults.
    return QJsonDocument::fromJson(QString::fromLatin1(body).toUtf8()).object();
}

// A 64-bit integer field read from the JSON text itself: a JSON number read
// as a double keeps 53 bits, and message ids use all 64.
qint64 loopbackJsonInt64(const QByteArray& body, const char* key)
{
    // Takes the first such key anywhere in the text, nested objects included, and wants a bare
    // number behind it: a missing key, null, a quoted number or one beyond 64 signed bits gives 0.
    // The key enters the pattern unescaped, so it must hold no characters special to a regular
    // expression.
    const QRegularExpression field(QStringLiteral("\"%1\"\\s*:\\s*(-?\\d+)").arg(QLatin1String(key)));
    const QRegularExpressionMatch match = field.match(QString::fromLatin1(body));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// Each character up to U+00FF gives one byte. A missing key or a value that is not a string gives
// an empty array.
QByteArray loopbackJsonBytes(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString().toLatin1();
}

// The length is that of the whole body even if less of it is sent, so an answer that stalls leaves
// the client waiting for the rest. An empty contentType leaves its header out.
QByteArray loopbackAnswerHead(const LoopbackMessageService::Answer& answer)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " " + loopbackReasonPhrase(answer.status) + "\r\n";
    if (!answer.contentType.isEmpty())
        head += "Content-Type: " + answer.contentType + "\r\n";
    return head + "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
}

}  // namespace

// The parsing state of one socket, held by shared pointer: the disconnected handler may take it
// out of connections_ while onReadyRead() still works on its own copy of the pointer.
struct LoopbackMessageService::Connection
{
    QByteArray buffer;
    // While an answer's stopReadingAfter meters the request: its index in
    // requests_, the body bytes it may still read, and those it has not.
    int meteredRequest = -1;
    qint64 allowance = 0;
    qint64 bodyLeft = 0;
};

// Gives the first header of that name in any letter case. An absent header and an empty one look
// alike here; hasHeader() tells them apart.
QByteArray LoopbackMessageService::Request::header(const QByteArray& name) const
{
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QByteArray();
}

bool LoopbackMessageService::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Made once per process at the first call, so one trust setting in the client covers the services
// that use it.
TestCertificateAuthority& LoopbackMessageService::trustedAuthority()
{
    static TestCertificateAuthority authority(QStringLiteral("Loopback message service CA"));
    return authority;
}

// Both kinds of certificate carry the same host names, so a client that refuses the foreign one
// does so because of its issuer.
LoopbackMessageService::LoopbackMessageService(Certificate certificate, QObject* parent)
    : QTcpServer(parent)
{
    const QStringList names{QStringLiteral("localhost")};
    const QStringList addresses{QStringLiteral("127.0.0.1")};
    if (certificate == Certificate::ForeignCa) {
        foreignAuthority_ = std::make_unique<TestCertificateAuthority>(QStringLiteral("Unknown CA"));
        certificate_ = foreignAuthority_->issueServerCertificate(names, addresses);
    } else {
        certificate_ = trustedAuthority().issueServerCertificate(names, addresses);
    }
}

// For a caller with an authority of its own, which the client then has to trust;
// trustedAuthority() takes no part.
LoopbackMessageService::LoopbackMessageService(const TestCertificateAuthority& authority, QObject* parent)
    : QTcpServer(parent)
{
    certificate_ = authority.issueServerCertificate({QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")});
}

LoopbackMessageService::~LoopbackMessageService() = default;

// Binds to loopback only. With port 0 the system picks a free port, which baseUrl() then reports.
bool LoopbackMessageService::start(quint16 port)
{
    return listen(QHostAddress::LocalHost, port);
}

// Without senders no token is checked, and the sender id stays empty in whatever is stored.
// Without access a known sender reaches any chat.
void LoopbackMessageService::setSenders(const SenderLookup& senders, const ChatAccess& access)
{
    senders_ = senders;
    chatAccess_ = access;
}

// True means the request ends here, with 401 or 403 in refusal. Otherwise senderId holds the user
// of the token, or stays empty when no lookup is set. Requests under /blocks/ pass without a
// token, so their sender is not known either.
bool LoopbackMessageService::refusedSender(const Request& request, QByteArray* senderId, Answer* refusal) const
{
    if (!senders_ || request.path.startsWith("/blocks/"))
        return false;
    *senderId = senders_(request.header("x-smapi-token"));
    if (senderId->isEmpty()) {
        qWarning("loopback message service: %s %s refused, unknown token", request.method.constData(),
                 request.path.constData());
        refusal->status = 401;
        refusal->body.clear();
        return true;
    }
    // -1 stands for a request without a chat to check. A POST names its chat in the body; a GET
    // names it in the path, where /encrypted_header/12/ab splits into an empty text,
    // encrypted_header, 12 and ab. Chat 0 is checked like others. A query for service messages can
    // name several chats, so serviceMessagesAnswer() asks chatAccess_ for each of them itself.
    qint64 chatId = -1;
    const QList<QByteArray> segments = request.path.split('/');
    if (request.method == "POST" && request.path != "/prepare_file_upload"
        && request.path != "/amplitude_statistics_event")
        chatId = qint64(loopbackJsonBody(request.body).value(QLatin1String("chatId")).toDouble(-1));
    else if (request.method == "GET"
             && (segments.value(1) == "encrypted_header" || segments.value(1) == "chat_messages_by_offset"))
        chatId = segments.value(2).toLongLong();
    if (chatId >= 0 && chatAccess_ && !chatAccess_(*senderId, chatId)) {
        qWarning("loopback message service: %s %s refused, chat %lld is not the sender's", request.method.constData(),
                 request.path.constData(), chatId);
        refusal->status = 403;
        refusal->body.clear();
        return true;
    }
    return false;
}

// With fixed dates message 7 gets 1700000000007. With real time, two calls within millisecond 1000
// give 1000 and 1001, and a clock set back to 990 then gives 1002, so the dates keep growing.
qint64 LoopbackMessageService::createdAt(qint64 messageId)
{
    if (!realTime_)
        return LoopbackCreatedMs + messageId;
    // The wall clock, never twice the same value: the receivers order by it.
    lastCreated_ = std::max(lastCreated_ + 1, QDateTime::currentMSecsSinceEpoch());
    return lastCreated_;
}

// The port is 0 until start() has succeeded, so ask for the address only after that.
QByteArray LoopbackMessageService::baseUrl() const
{
    return "https://127.0.0.1:" + QByteArray::number(serverPort());
}

// A queued answer serves one request: the first queued entry whose prefix fits the path is taken
// and removed. That request does not reach serviceAnswer(), so a post answered this way is not
// stored.
void LoopbackMessageService::queueAnswer(const QByteArray& pathPrefix, const Answer& answer)
{
    scripted_.append({pathPrefix, answer});
}

void LoopbackMessageService::failNextRequests(const QByteArray& pathPrefix, int count, const Answer& answer)
{
    for (int i = 0; i < count; ++i)
        queueAnswer(pathPrefix, answer);
}

int LoopbackMessageService::requestCount(const QByteArray& pathPrefix) const
{
    int count = 0;
    for (const Request& request : requests_) {
        if (request.path.startsWith(pathPrefix))
            ++count;
    }
    return count;
}

// The key has the form "12/ab34", chat id and lower-case hex of the hash. serviceAnswer() builds
// the same form when it looks a header up.
void LoopbackMessageService::storeHeader(qint64 chatId, const QByteArray& headerHash, const QByteArray& headerData)
{
    headers_.insert(QByteArray::number(chatId) + "/" + headerHash.toHex(), headerData);
}

// Moves up to the allowed number of body bytes into the recorded request, first those already in
// the buffer, then more from the socket. With an allowance of 100, 1000 bytes left and 30 in the
// buffer it reads at most 70 more; once all 100 are taken the allowance is 0 and 900 are left.
// Bytes in the buffer beyond the allowance stay there for a later call.
void LoopbackMessageService::readMetered(QSslSocket* socket, Connection& connection)
{
    const qint64 wanted = std::min(connection.allowance, connection.bodyLeft);
    if (connection.buffer.size() < wanted)
        connection.buffer += socket->read(wanted - connection.buffer.size());
    const QByteArray taken = connection.buffer.left(int(wanted));
    connection.buffer.remove(0, taken.size());
    // Reached by index, since requests_ may grow between calls as other connections send.
    requests_[connection.meteredRequest].body += taken;
    connection.allowance -= taken.size();
    connection.bodyLeft -= taken.size();
    // What the client sends beyond the allowance stays in the network's
    // buffers, so that its writes stall; a small buffer keeps the socket from
    // taking much more than that off the network.
    constexpr qint64 kMeteredBufferBytes = 64 * 1024;
    // To Qt a size of 0 means no limit, so 1 is the smallest size that holds the client back.
    socket->setReadBufferSize(connection.allowance > 0 ? kMeteredBufferBytes : 1);
}

// Raises the allowance of the first metered request found whose path contains the text; false when
// there is none. It reads at once, because bytes that are already waiting may bring no further
// readyRead signal.
bool LoopbackMessageService::readMoreOf(const QByteArray& pathPart, qint64 bytes)
{
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        Connection& connection = *it.value();
        if (connection.meteredRequest < 0 || !requests_.at(connection.meteredRequest).path.contains(pathPart))
            continue;
        connection.allowance += bytes;
        readMetered(it.key(), connection);
        return true;
    }
    return false;
}

// Takes the longest-held answer whose path contains the text out of the list. found is reported
// apart from the socket, because the client may have gone in the meantime: the pointer is null
// then, though an answer was held.
QPointer<QSslSocket> LoopbackMessageService::takeHeld(const QByteArray& pathPart, Answer* answer, bool* found)
{
    for (int i = 0; i < held_.size(); ++i) {
        if (held_.at(i).path.contains(pathPart)) {
            const Held held = held_.takeAt(i);
            *answer = held.answer;
            *found = true;
            return held.socket;
        }
    }
    *found = false;
    return nullptr;
}

// The answer goes out whole and immediately: handle() set it aside before looking at delay and
// pacing, so neither applies. The result is true even when the client has left and nothing could
// be sent.
bool LoopbackMessageService::releaseHeldAnswer(const QByteArray& pathPart)
{
    Answer answer;
    bool found = false;
    if (const QPointer<QSslSocket> socket = takeHeld(pathPart, &answer, &found))
        send(socket, answer);
    return found;
}

// Closes the connection in place of answering. Unless the answer was scripted, serviceAnswer() has
// already done its work, so a post is stored although its sender never hears so; storePost()
// absorbs the repeat the client may send.
bool LoopbackMessageService::cutHeldAnswer(const QByteArray& pathPart)
{
    Answer answer;
    bool found = false;
    if (const QPointer<QSslSocket> socket = takeHeld(pathPart, &answer, &found))
        socket->abort();
    if (found)
        ++cutAnswers_;
    return found;
}

QByteArray LoopbackMessageService::jsonText(const QByteArray& bytes)
{
    QByteArray out = "\"";
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += QByteArray::number(byte, 16).rightJustified(2, '0');
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Combines the hashes by exclusive or, so the order of the certificates does not matter, two equal
// ones cancel out, and an empty list gives 0. The result is compared with the certificateListHash
// a client posts, so the client must compute it the same way.
quint64 LoopbackMessageService::certificateListHash(const QList<QByteArray>& certificates)
{
    quint64 hash = 0;
    for (const QByteArray& certificate : certificates)
        hash ^= absl::hash_internal::CityHash64(certificate.constData(), size_t(certificate.size()));
    return hash;
}

QByteArray LoopbackMessageService::jsonUserId(const QByteArray& hexId)
{
    return jsonText(QByteArray::fromHex(hexId));
}

QByteArray LoopbackMessageService::errorJson(int category, int code, const QByteArray& text)
{
    return "{\"category\":" + QByteArray::number(category) + ",\"code\":" + QByteArray::number(code)
           + ",\"string\":" + jsonText(text) + "}";
}

void LoopbackMessageService::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // As servers do: answers and notifications leave at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    ++connectionCount_;
    // Must come before the handshake starts, as onReadyRead() ignores a socket that has no entry
    // here.
    connections_.insert(socket, std::make_shared<Connection>());
    socket->setLocalCertificateChain(QSslCertificate::fromData(certificate_.certificatePem, QSsl::Pem));
    socket->setPrivateKey(QSslKey(certificate_.privateKeyPem, QSsl::Ec, QSsl::Pem));
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // Copied after chain, key and verify mode are set, so that writing it back below keeps them.
    QSslConfiguration configuration = socket->sslConfiguration();
    // Leaves session tickets on, so that a client can resume its TLS session on a later
    // connection.
    configuration.setSslOption(QSsl::SslOptionDisableSessionTickets, false);
    socket->setSslConfiguration(configuration);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        connections_.remove(socket);
        socket->deleteLater();
    });
    connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), socket,
            [socket](const QList<QSslError>&) { socket->ignoreSslErrors(); });
    socket->startServerEncryption();
}

// Handles as many complete requests as the buffer holds, in order, and leaves an incomplete one
// for the next call. A metered connection takes the short way instead; it stays metered until it
// closes, so no later request is parsed on it.
void LoopbackMessageService::onReadyRead(QSslSocket* socket)
{
    const std::shared_ptr<Connection> connection = connections_.value(socket);
    if (!connection)
        return;
    if (connection->meteredRequest >= 0) {
        readMetered(socket, *connection);
        return;
    }
    connection->buffer += socket->readAll();
    for (;;) {
        const int headerEnd = connection->buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Splitting at the line feed leaves a carriage return at the end of each line, which
        // trimmed() removes. value() gives an empty method or path for a malformed request line,
        // where at() would go out of range.
        const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        qint64 contentLength = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // Acts on the head alone, so the client can lose its connection while it is still sending
        // the body. The request is recorded without that body.
        if (!dropRequestsTo_.isEmpty() && request.path.startsWith(dropRequestsTo_)) {
            requests_.append(request);
            emit requestReceived(requests_.size() - 1);
            connection->buffer.clear();
            socket->abort();
            return;
        }
        // The same answer handle() would take: the first one for the path.
        const auto scripted = std::find_if(scripted_.begin(), scripted_.end(), [&request](const auto& entry) {
            return request.path.startsWith(entry.first);
        });
        // Metering has to begin as soon as the head is there, because an ordinary request waits
        // below until its whole body has been buffered. Only the first matching answer is looked
        // at; a metering one queued behind it waits its turn.
        if (scripted != scripted_.end() && scripted->second.stopReadingAfter >= 0) {
            connection->allowance = scripted->second.stopReadingAfter;
            connection->bodyLeft = contentLength;
            // The kernel's own receive buffer grows on loopback to as much as
            // tcp_rmem allows (32 MiB on some machines), which would take a
            // metered body whole; a set size stops that growth.
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kMeteredKernelBufferBytes);
            // The scripted answer is used up here. Only its stopReadingAfter counts; no answer is
            // sent to a metered request.
            scripted_.erase(scripted);
            connection->buffer.remove(0, headerEnd + 4);
            requests_.append(request);
            connection->meteredRequest = requests_.size() - 1;
            // Reads the body bytes that came with the head before the signal below, so a listener
            // finds them in the recorded request.
            readMetered(socket, *connection);
            emit requestReceived(connection->meteredRequest);
            return;
        }
        // With the head ending at 120 and a length of 50 the buffer needs 174 bytes. Until then
        // nothing is removed or recorded, and the head is parsed again at the next call. A request
        // without Content-Length counts as having no body.
        if (connection->buffer.size() < headerEnd + 4 + contentLength)
            return;
        request.body = connection->buffer.mid(headerEnd + 4, int(contentLength));
        connection->buffer.remove(0, headerEnd + 4 + int(contentLength));
        requests_.append(request);
        // Comes before handle(), so a slot that runs directly can still queue the answer to this
        // very request.
        emit requestReceived(requests_.size() - 1);
        handle(socket, request);
        // handle() may abort the socket, which removes its entry; what the buffer still holds must
        // not be handled then. The pointer itself is still good for the lookup, as deleteLater()
        // waits for the event loop.
        if (!connections_.contains(socket))
            return;
    }
}

// The order of the steps decides which setting wins: a scripted answer replaces the service's,
// silence and drop come before holding, and holding comes before delay and pacing. serviceAnswer()
// runs first, so its changes to the store are made even if the answer leaves late or not at all.
void LoopbackMessageService::handle(QSslSocket* socket, const Request& request)
{
    Answer answer;
    bool scripted = false;
    for (int i = 0; i < scripted_.size(); ++i) {
        if (request.path.startsWith(scripted_.at(i).first)) {
            answer = scripted_.takeAt(i).second;
            scripted = true;
            break;
        }
    }
    if (!scripted)
        answer = serviceAnswer(request);
    // The connection stays open, and the client is left to its own timeout.
    if (answer.silent)
        return;
    if (answer.drop) {
        socket->abort();
        return;
    }
    if (holdAnswers_) {
        held_.append({socket, request.path, answer});
        return;
    }
    if (answer.delayMs > 0) {
        // The client may leave before the delay is over and its socket be deleted; the pointer is
        // null then and nothing is sent.
        QPointer<QSslSocket> target(socket);
        QTimer::singleShot(answer.delayMs, this, [this, target, answer] {
            if (target)
                send(target, answer);
        });
        return;
    }
    if (blockDownloadRate_ > 0 && request.method == "GET" && request.path.startsWith("/blocks/")) {
        sendPaced(socket, answer);
        return;
    }
    send(socket, answer);
}

// What of an answer's body is sent: all of it, unless it stalls.
static QByteArray loopbackSentBody(const LoopbackMessageService::Answer& answer)
{
    // For a body of 1000 bytes and a stallAfter of 100, the head announces 1000 and 100 follow. 0
    // sends the head alone; a negative value means no stall.
    return answer.stallAfter >= 0 ? answer.body.left(answer.stallAfter) : answer.body;
}

void LoopbackMessageService::send(QSslSocket* socket, const Answer& answer)
{
    socket->write(loopbackAnswerHead(answer) + loopbackSentBody(answer));
}

// The head at once, the body in a piece every tick.
void LoopbackMessageService::sendPaced(QSslSocket* socket, const Answer& answer)
{
    constexpr int kTickMs = 20;
    socket->write(loopbackAnswerHead(answer));
    const QByteArray body = loopbackSentBody(answer);
    // At 100000 bytes a second a tick sends 2000 bytes. At 40 a second the division gives 0, and
    // the minimum of 1 keeps the transfer moving.
    const int piece = int(std::max<qint64>(1, blockDownloadRate_ * kTickMs / 1000));
    // A child of the socket, so it ends with the connection. The position is shared through a
    // pointer because the handler's own captures are constant.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body, piece, sent] {
        socket->write(body.mid(*sent, piece));
        *sent += piece;
        if (*sent >= body.size())
            timer->deleteLater();
    });
    timer->start(kTickMs);
}

// Carries out the request against the stored state and builds the JSON by hand, since the byte
// strings in it need not be valid UTF-8. The sender is settled first; a refused request changes
// nothing. A method and path that no branch takes gives 404 with an empty body.
LoopbackMessageService::Answer LoopbackMessageService::serviceAnswer(const Request& request)
{
    Answer answer;
    QByteArray senderId;
    if (refusedSender(request, &senderId, &answer))
        return answer;
    const QJsonObject body = loopbackJsonBody(request.body);
    const QList<QByteArray> segments = request.path.split('/');
    if (request.method == "POST" && request.path == "/encrypted_chat_message_v2") {
        StoredMessage message;
        message.senderId = senderId;
        message.senderToken = request.header("x-smapi-token");
        message.chatId = qint64(body.value(QLatin1String("chatId")).toDouble());
        message.senderMessageId = loopbackJsonInt64(request.body, "senderMessageId");
        message.encryptedData = loopbackJsonBytes(body, "encryptedData");
        const QJsonObject header = body.value(QLatin1String("encryptHeader")).toObject();
        message.headerHash = loopbackJsonBytes(header, "hash");
        message.headerData = loopbackJsonBytes(header, "data");
        message.publicHeader = message.headerData;
        if (message.headerData.isEmpty()) {
            // Sent with the chat's cached keys: the message names the public
            // header posted before by its hash, its first 32 bytes.
            message.headerHash = message.encryptedData.left(32);
            // There is no break, so the latest matching post supplies the header. headers_ is
            // asked only if none does; it holds headers put in through storeHeader(), among them
            // those an edit has replaced.
            for (const StoredMessage& earlier : qAsConst(messages_)) {
                if (earlier.chatId == message.chatId && earlier.headerHash == message.headerHash
                    && !earlier.headerData.isEmpty())
                    message.publicHeader = earlier.headerData;
            }
            if (message.publicHeader.isEmpty())
                message.publicHeader = headers_.value(QByteArray::number(message.chatId) + "/" + message.headerHash.toHex());
        }
        const QJsonObject fileList = body.value(QLatin1String("fileList")).toObject();
        const int fileCount = fileList.value(QLatin1String("count")).toInt();
        // The list is an object with "count" and entries named "0", "1" and so on. The second
        // bound stops a count that is too large at the object's number of keys.
        for (int i = 0; i < fileCount && i < fileList.size(); ++i) {
            const QJsonObject file = fileList.value(QString::number(i)).toObject();
            message.files.append({loopbackJsonBytes(file, "fileId"), loopbackJsonBytes(file, "url"),
                                  qint64(file.value(QLatin1String("size")).toDouble())});
        }
        // An empty list, as when no hook is set, turns the certificate check off. The posted hash
        // is read as a signed number and compared as an unsigned one, so -1 in the JSON stands for
        // 0xFFFFFFFFFFFFFFFF.
        const QList<QByteArray> current = currentCertificates_
                                              ? currentCertificates_(message.chatId, message.publicHeader, senderId)
                                              : QList<QByteArray>();
        const quint64 postedHash = quint64(loopbackJsonInt64(request.body, "certificateListHash"));
        if (!current.isEmpty() && certificateListHash(current) != postedHash) {
            // Nothing is stored: the sender posts it again for the devices
            // the receivers have now.
            QByteArray list = "{\"count\":" + QByteArray::number(current.size());
            for (int i = 0; i < current.size(); ++i)
                list += ",\"" + QByteArray::number(i) + "\":" + jsonText(current.at(i));
            // The refusal is told in the result object, and the HTTP status is left alone. The
            // current certificates go along, so the client can encrypt again without another
            // request.
            answer.body = "{\"__data_version__\":1,\"result\":"
                          + errorJson(LoopbackCertificatesChangedCategory, LoopbackCertificatesChangedCode,
                                      "The receivers' certificates have changed")
                          + ",\"senderMessageId\":" + QByteArray::number(message.senderMessageId)
                          + ",\"messageId\":null,\"certificates\":" + list + "},\"created\":null}";
            return answer;
        }
        // storePost() gives back the message as stored. For an edit or a repeat that is the
        // earlier one, so the answer names its id and its creation date.
        message = storePost(message, loopbackJsonInt64(request.body, "editMessageId"));
        answer.body = "{\"__data_version__\":1,\"result\":" + loopbackNoErrorJson() + ",\"senderMessageId\":"
                      + QByteArray::number(message.senderMessageId) + ",\"messageId\":"
                      + QByteArray::number(message.messageId) + ",\"certificates\":null,\"created\":"
                      + QByteArray::number(message.created) + "}";
    } else if (request.method == "POST" && request.path == "/chat_message_v2") {
        // A message in the clear: its data is the sender's service attribute
        // form, announced and served as it came.
        StoredMessage message;
        message.senderId = senderId;
        message.senderToken = request.header("x-smapi-token");
        message.chatId = qint64(body.value(QLatin1String("chatId")).toDouble());
        message.senderMessageId = loopbackJsonInt64(request.body, "senderMessageId");
        message.encryptedData = loopbackJsonBytes(body, "data");
        // Such a post has no header, and it skips the certificate check above because nothing in
        // it is encrypted to a device.
        message.encrypted = false;
        message = storePost(message, loopbackJsonInt64(request.body, "editMessageId"));
        answer.body = "{\"__data_version__\":2,\"result\":" + loopbackNoErrorJson() + ",\"senderMessageId\":"
                      + QByteArray::number(message.senderMessageId) + ",\"messageId\":"
                      + QByteArray::number(message.messageId) + ",\"created\":" + QByteArray::number(message.created)
                      + "}";
    } else if (request.method == "POST" && request.path == "/chat_service_message") {
        answer = postServiceMessage(body, loopbackJsonInt64(request.body, "senderMessageId"), senderId,
                                    request.header("x-smapi-token"));
    } else if (request.method == "GET" && segments.value(1) == "chat_service_messages") {
        answer = serviceMessagesAnswer(request, senderId);
    } else if (request.method == "POST" && request.path == "/prepare_file_upload") {
        // One path serves as file id, upload address and download address. The PUT and GET
        // branches below use the request path as the key of blocks_, so it must match what is
        // handed out here.
        const QByteArray blockPath = "/blocks/" + QByteArray::number(nextBlock_++);
        const QByteArray url = baseUrl() + blockPath;
        answer.body = "{\"__data_version__\":1,\"result\":" + loopbackNoErrorJson() + ",\"fileId\":" + jsonText(blockPath)
                      + ",\"uploadUrl\":" + jsonText(url) + ",\"downloadUrl\":" + jsonText(url)
                      + ",\"httpHeaders\":{\"count\":2,\"0\":{\"name\":\"x-block-first\",\"value\":\"1\"},"
                        "\"1\":{\"name\":\"x-block-second\",\"value\":\"2\"}},\"startFrom\":0,\"chunkSize\":65536,"
                        "\"uploadExpire\":"
                      + QByteArray::number(LoopbackCreatedMs) + "}";
    } else if (request.method == "POST" && request.path == "/amplitude_statistics_event") {
        answer.body = "{\"__data_version__\":1,\"result\":" + loopbackNoErrorJson() + "}";
    } else if (request.method == "PUT" && request.path.startsWith("/blocks/")) {
        // A second upload to the same path replaces the first. The answer has no body, hence no
        // content type.
        blocks_.insert(request.path, request.body);
        answer.contentType.clear();
    } else if (request.method == "GET" && request.path.startsWith("/blocks/")) {
        answer.contentType = "application/octet-stream";
        if (blocks_.contains(request.path))
            answer.body = blocks_.value(request.path);
        else
            answer.status = 404;
    } else if (request.method == "GET" && segments.value(1) == "encrypted_header" && segments.size() == 4) {
        answer.status = 404;
        const qint64 chatId = segments.at(2).toLongLong();
        // Starts with a header kept under exactly this chat and hash. The keys hold lower-case
        // hex, so the path must spell the hash that way too.
        QByteArray header = headers_.value(segments.at(2) + "/" + segments.at(3));
        // A header is the chat's where its message is: a one-to-one message,
        // posted to chat 0, is also in its pair's chat, whose history a
        // client asks for by that chat's id and then asks for the header so.
        for (const StoredMessage& message : qAsConst(messages_)) {
            if (message.headerHash.toHex() != segments.at(3))
                continue;
            const bool ofChat = inHistoryOf_ ? inHistoryOf_(senderId, chatId, message) : message.chatId == chatId;
            if (!ofChat)
                continue;
            // A message that carries the header itself settles the matter. One sent with cached
            // keys has just the hash, so headers_ is tried under that message's own chat: a
            // request for chat 12 can be met from an entry that starts with "0/".
            if (!message.headerData.isEmpty()) {
                header = message.headerData;
                break;
            }
            if (header.isEmpty())
                header = headers_.value(QByteArray::number(message.chatId) + "/" + segments.at(3));
        }
        if (!header.isEmpty()) {
            answer.status = 200;
            answer.body = "{\"__data_version__\":1,\"result\":" + loopbackNoErrorJson()
                          + ",\"encryptHeader\":" + jsonText(header) + "}";
        }
    } else if (request.method == "GET" && segments.value(1) == "chat_messages_by_offset") {
        // Gives the whole history in one page with haveMore 0, whatever offset the path asks for.
        // Each entry starts with a comma because it follows the count in the same object, and
        // count++ names the entries "0", "1" and so on.
        QByteArray list;
        int count = 0;
        const qint64 chatId = segments.value(2).toLongLong();
        for (const StoredMessage& message : qAsConst(messages_)) {
            const bool ofChat = inHistoryOf_ ? inHistoryOf_(senderId, chatId, message)
                                             : QByteArray::number(message.chatId) == segments.value(2);
            if (!ofChat)
                continue;
            // Asked for the user who makes the request, so a message can be gone from one user's
            // history and still be served to another.
            if (historyKept_ && !historyKept_(senderId, message))
                continue;
            list += ",\"" + QByteArray::number(count++) + "\":{\"__data_version__\":2,\"messageId\":"
                    + QByteArray::number(message.messageId) + ",\"senderMessageId\":"
                    + QByteArray::number(message.senderMessageId) + ",\"senderId\":"
                    + (message.senderId.isEmpty() ? jsonText("loopback-sender") : jsonUserId(message.senderId))
                    + ",\"created\":"
                    + QByteArray::number(message.created) + ",\"message\":" + jsonText(message.encryptedData)
                    + ",\"encrypted\":" + (message.encrypted ? "true" : "false")
                    + ",\"fileList\":null,\"changed\":" + QByteArray::number(message.changed) + "}";
        }
        answer.body = "{\"__data_version__\":1,\"result\":" + loopbackNoErrorJson() + ",\"serializedMessages\":{\"count\":"
                      + QByteArray::number(count) + list + "},\"haveMore\":0}";
        // Counted per user, pages without messages included.
        ++historyPages_[senderId];
    } else {
        answer.status = 404;
        answer.body.clear();
    }
    return answer;
}

// Prints the low 32 bits of t first, then its bits 32 to 47, then the top 16, then c. A t of
// 0x1000000000000001 with a c of 0x8000000000005eed gives 00000001-0000-1000-8000-000000005eed.
QByteArray LoopbackMessageService::StoredServiceMessage::idText() const
{
    const QByteArray hex = QByteArray::number(quint32(t), 16).rightJustified(8, '0')
                           + QByteArray::number(quint16(t >> 32), 16).rightJustified(4, '0')
                           + QByteArray::number(quint16(t >> 48), 16).rightJustified(4, '0')
                           + QByteArray::number(c, 16).rightJustified(16, '0');
    return hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' + hex.mid(20);
}

// The reverse of idText(). The first four groups are checked for 8, 4, 4 and 4 digits, and the
// total of 36 characters leaves 12 for the last. t and c may be written even when a group is not
// hex, so use them only if the result is true.
bool LoopbackMessageService::StoredServiceMessage::idOfText(const QByteArray& text, quint64* t, quint64* c)
{
    const QList<QByteArray> groups = text.split('-');
    const QByteArray hex = QByteArray(text).replace('-', QByteArray());
    if (text.size() != 36 || groups.size() != 5 || groups.at(0).size() != 8 || groups.at(1).size() != 4
        || groups.at(2).size() != 4 || groups.at(3).size() != 4)
        return false;
    bool ok[4] = {false, false, false, false};
    const quint64 low = hex.mid(0, 8).toULongLong(&ok[0], 16);
    const quint64 mid = hex.mid(8, 4).toULongLong(&ok[1], 16);
    const quint64 high = hex.mid(12, 4).toULongLong(&ok[2], 16);
    *c = hex.mid(16).toULongLong(&ok[3], 16);
    *t = low | (mid << 32) | (high << 48);
    return ok[0] && ok[1] && ok[2] && ok[3];
}

// Settles a post in one of three ways: as an edit of a stored message, as a repeat of one, or as a
// new one. An edit that fits no stored message goes on to the other two. Editing message 5 with
// fixed dates, when the next id is 9, keeps id and created, sets changed to 1700000000009 and uses
// up the 9.
LoopbackMessageService::StoredMessage LoopbackMessageService::storePost(StoredMessage message, qint64 editMessageId)
{
    // An edit replaces the content of the sender's own message in its
    // chat and keeps its id; the others hear of it by an edit notice.
    const auto original = std::find_if(messages_.begin(), messages_.end(), [&](const StoredMessage& stored) {
        return editMessageId > 0 && stored.messageId == editMessageId && stored.chatId == message.chatId
               && stored.senderId == message.senderId;
    });
    if (original != messages_.end()) {
        // Served as the edit came, in the clear or encrypted.
        original->encryptedData = message.encryptedData;
        original->encrypted = message.encrypted;
        // The header the message was posted with stays served: later
        // posts with the chat's cached keys name it by its hash.
        if (!message.headerData.isEmpty()) {
            // Has to happen before the next lines overwrite hash and data, as the old header is
            // filed under the old hash.
            if (!original->headerData.isEmpty())
                storeHeader(original->chatId, original->headerHash, original->headerData);
            original->headerHash = message.headerHash;
            original->headerData = message.headerData;
        }
        if (!message.publicHeader.isEmpty())
            original->publicHeader = message.publicHeader;
        original->files = message.files;
        // Dated like a new post: later than everything before it.
        original->changed = createdAt(nextMessageId_++);
        // Saved now, because the next line replaces message with the original, whose token may be
        // that of another device.
        const QByteArray editorToken = message.senderToken;
        message = *original;
        // The signal carries an index because it runs later, from the event loop, when the list
        // may have grown and an iterator would no longer hold.
        const int index = int(original - messages_.begin());
        QMetaObject::invokeMethod(
            this, [this, index, editorToken] { emit messageEdited(index, editorToken); }, Qt::QueuedConnection);
    } else if (const auto repeat = std::find_if(messages_.begin(), messages_.end(), [&](const StoredMessage& stored) {
                   // The sender's message ids are its own device's: another
                   // device of the account numbers its posts alike.
                   return message.senderMessageId != 0 && stored.senderMessageId == message.senderMessageId
                          && stored.chatId == message.chatId && stored.senderId == message.senderId
                          && stored.senderToken == message.senderToken;
               });
               repeat != messages_.end()) {
        // The sender posts again what it holds no answer for (its
        // connection was cut after the post was stored): it is told of the
        // message it posted, and nothing is stored or announced again.
        ++absorbedRepeats_;
        message = *repeat;
    } else {
        // The id is drawn first, since a fixed date is computed from it.
        message.messageId = nextMessageId_++;
        message.created = createdAt(message.messageId);
        messages_.append(message);
        // The receivers hear of it once the sender has its answer.
        const int index = messages_.size() - 1;
        QMetaObject::invokeMethod(this, [this, index] { emit messagePosted(index); }, Qt::QueuedConnection);
    }
    return message;
}

// Gives the message its id and appends it. t is 0x1000000000000000 plus the message's position
// counted from 1, so the third gets ...0003, while c is the same for each. Readers ask for what
// follows a given t, so t has to keep growing in list order.
LoopbackMessageService::StoredServiceMessage LoopbackMessageService::storeServiceMessage(StoredServiceMessage message)
{
    if (message.textMessageId == 0)
        message.textMessageId = nextMessageId_++;
    message.t = 0x1000000000000000ull | quint64(serviceMessages_.size() + 1);
    message.c = 0x8000000000005eedull;
    serviceMessages_.append(message);
    return message;
}

// Stores what a client posted, and has it announced after the answer is on its way. The content is
// kept as it came; it is looked into only to find the receivers of a message under chat 0.
LoopbackMessageService::Answer LoopbackMessageService::postServiceMessage(const QJsonObject& body,
                                                                          qint64 senderMessageId,
                                                                          const QByteArray& senderId,
                                                                          const QByteArray& senderToken)
{
    StoredServiceMessage message;
    message.chatId = qint64(body.value(QLatin1String("chatId")).toDouble());
    message.senderMessageId = senderMessageId;
    message.message = loopbackJsonBytes(body, "message");
    message.encrypted = body.value(QLatin1String("encrypted")).toBool();
    message.senderId = senderId;
    message.senderToken = senderToken;
    // One of a one-to-one chat goes under chat 0 to the users it names.
    if (message.chatId == 0) {
        // Kept in hex, because serviceMessagesAnswer() compares these entries with the sender id,
        // which is in hex as well.
        for (const QByteArray& receiver : serviceAttributeReceivers(message.message))
            message.receivers.append(receiver.toHex());
    }
    // Drawn here, not in storeServiceMessage(), because the date below depends on it. As it is no
    // longer 0, no second id is taken there.
    message.textMessageId = nextMessageId_++;
    message.created = createdAt(message.textMessageId);
    // A time-based id (version 1 in the top bits of t) that grows with each message.
    message = storeServiceMessage(message);
    const int index = serviceMessages_.size() - 1;
    QMetaObject::invokeMethod(this, [this, index] { emit serviceMessagePosted(index); }, Qt::QueuedConnection);
    Answer answer;
    answer.body = "{\"__data_version__\":1,\"result\":" + loopbackNoErrorJson() + ",\"senderMessageId\":"
                  + QByteArray::number(message.senderMessageId) + ",\"messageId\":"
                  + QByteArray::number(message.textMessageId) + ",\"serviceMessageId\":{\"t\":"
                  + QByteArray::number(message.t) + ",\"c\":" + QByteArray::number(message.c) + "},\"haveMore\":0}";
    return answer;
}

// Stores a service message that carries the edited message in full and announces it like a posted
// one. The receivers come as raw hashes and count only for a message under chat 0; in another chat
// the notice is open to whoever may read that chat.
void LoopbackMessageService::postEditNotice(int index, const QList<QByteArray>& receivers,
                                            const QByteArray& editorToken)
{
    // A copy, since the notice is built from it field by field; an index outside the list gives an
    // empty message.
    const StoredMessage edited = messages_.value(index);
    // The history record of the message in the binary record stream: "{",
    // data version 2, messageId, senderMessageId, senderId, created, message,
    // encrypted, the optional file list, changed, "}".
    QList<FrontPeerMessageBytes::File> files;
    for (const StoredMessage::File& file : edited.files)
        files.append({file.fileId, file.url, file.size});
    FrontPeerMessageBytes record;
    // The sender is stored in hex but goes into the record as raw bytes.
    record.raw("{").i32(2).i64(edited.messageId).i64(edited.senderMessageId).bytes(QByteArray::fromHex(edited.senderId));
    record.i64(edited.created).bytes(edited.encryptedData).boolean(edited.encrypted);
    record.raw(files.isEmpty() ? FrontPeerMessageBytes::nullOptional() : FrontPeerMessageBytes::optionalFileList(files));
    record.i64(edited.changed).raw("}");

    // The service attribute form: the presence mask, then the type (bit 1),
    // the sender (bit 2: the receivers take the sender from here), the text
    // (bit 4) and, for a one-to-one chat, the receivers (bit 5).
    const bool addressed = edited.chatId == 0;
    FrontPeerMessageBytes form;
    // The mask is 2 + 4 + 16 = 22, or 54 with the receivers' 32 added. The fields must follow in
    // the order of their bits, because serviceAttributeReceivers() skips them by the mask.
    form.i16(qint16((1 << 1) | (1 << 2) | (1 << 4) | (addressed ? 1 << 5 : 0)));
    form.bytes("com.zorvek.service.editmessage.v2").bytes(QByteArray::fromHex(edited.senderId)).bytes(record.data());
    if (addressed) {
        form.i32(receivers.size());
        for (const QByteArray& receiver : receivers)
            form.bytes(receiver);
    }

    StoredServiceMessage notice;
    notice.chatId = edited.chatId;
    notice.senderMessageId = edited.senderMessageId;
    notice.senderId = edited.senderId;
    notice.senderToken = editorToken;
    notice.message = form.data();
    if (addressed) {
        // The form above holds the raw hashes, the stored notice the hex that readers are compared
        // with.
        for (const QByteArray& receiver : receivers)
            notice.receivers.append(receiver.toHex());
    }
    notice.textMessageId = nextMessageId_++;
    notice.created = createdAt(notice.textMessageId);
    storeServiceMessage(notice);
    const int posted = serviceMessages_.size() - 1;
    QMetaObject::invokeMethod(this, [this, posted] { emit serviceMessagePosted(posted); }, Qt::QueuedConnection);
}

// Reads the receivers out of a service attribute form, as raw hashes. A form without the receivers
// bit gives an empty list, and so does one that breaks off.
QList<QByteArray> LoopbackMessageService::serviceAttributeReceivers(const QByteArray& form)
{
    constexpr int kReceiversBit = 5;
    FrontPeerCursor cursor(form);
    const quint16 mask = cursor.u16();
    if (!cursor.ok() || !(mask & (1u << kReceiversBit)))
        return {};
    // Content file name, type, sender hash, inline data and text come first.
    for (int bit = 0; bit < kReceiversBit; ++bit) {
        // Each field before the receivers is a byte string, and only those whose bit is set are
        // present. With a mask of 54 the bits 1, 2 and 4 are set, so three fields are skipped
        // before the count.
        if (mask & (1u << bit))
            cursor.bytes();
    }
    const quint32 count = cursor.u32();
    QList<QByteArray> receivers;
    // The count comes from the message, so the loop also stops at the first read that fails; a
    // huge count cannot run on beyond the data.
    for (quint32 i = 0; i < count && cursor.ok(); ++i) {
        const QByteArray receiver = cursor.bytes();
        if (cursor.ok())
            receivers.append(receiver);
    }
    // A list that is cut short is dropped whole, so no message goes to only some of its receivers.
    return cursor.ok() ? receivers : QList<QByteArray>();
}

// The query travels in the path as the JSON list of {chatId, fromMessageId};
// its 64-bit halves are read as text, since a JSON number holds fewer bits.
LoopbackMessageService::Answer LoopbackMessageService::serviceMessagesAnswer(const Request& request,
                                                                             const QByteArray& senderId)
{
    // The client sends the JSON percent-encoded, so it is decoded before the fixed prefix of 23
    // characters is cut off.
    const QByteArray path = QByteArray::fromPercentEncoding(request.path);
    const QByteArray query = path.mid(int(qstrlen("/chat_service_messages/")));
    // Expects the fields in this order and without spaces; [^}]*? lets other fields stand before
    // t. An item that does not fit is passed over. The c is matched but not compared, as
    // storeServiceMessage() gives each message the same one.
    const QRegularExpression item(QStringLiteral("\"chatId\":(-?\\d+),\"fromMessageId\":\\{[^}]*?\"t\":(\\d+),\"c\":(\\d+)"));
    QByteArray chats;
    int chatCount = 0;
    QRegularExpressionMatchIterator it = item.globalMatch(QString::fromLatin1(query));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const qint64 chatId = match.captured(1).toLongLong();
        const quint64 fromT = match.captured(2).toULongLong();
        // Worked out once per chat; without the hook the sender counts as a reader of any chat.
        const bool reader = !chatAccess_ || chatAccess_(senderId, chatId);
        QByteArray list;
        int count = 0;
        for (const StoredServiceMessage& message : qAsConst(serviceMessages_)) {
            // Strictly after fromT: with 1152921504606846978, which is 0x1000000000000002, the
            // third stored message is the first to qualify.
            if (message.chatId != chatId || message.t <= fromT)
                continue;
            // One addressed to some is theirs alone, whether or not they
            // still read the chat (a member removed hears of it).
            if (message.receivers.isEmpty() ? !reader : !message.receivers.contains(senderId))
                continue;
            list += ",\"" + QByteArray::number(count++) + "\":{\"__data_version__\":1,\"messageId\":{\"t\":"
                    + QByteArray::number(message.t) + ",\"c\":" + QByteArray::number(message.c)
                    + "},\"textMessageId\":" + QByteArray::number(message.textMessageId)
                    + ",\"senderId\":" + jsonUserId(message.senderId) + ",\"senderMessageId\":"
                    + QByteArray::number(message.senderMessageId) + ",\"created\":" + QByteArray::number(message.created)
                    + ",\"message\":" + jsonText(message.message) + ",\"encrypted\":"
                    + (message.encrypted ? "true" : "false") + ",\"fileList\":null}";
        }
        // A chat with nothing new is left out, so an empty messagesByChat means that nothing is
        // waiting in the chats asked for.
        if (count == 0)
            continue;
        chats += ",\"" + QByteArray::number(chatCount++) + "\":{\"__data_version__\":1,\"chatId\":"
                 + QByteArray::number(chatId) + ",\"messages\":{\"count\":" + QByteArray::number(count) + list + "}}";
    }
    Answer answer;
    answer.body = "{\"__data_version__\":1,\"result\":" + loopbackNoErrorJson() + ",\"messagesByChat\":{\"count\":"
                  + QByteArray::number(chatCount) + chats + "}}";
    return answer;
}
