#include "peers/loopbackmessageservice.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

namespace {

constexpr qint64 LoopbackCreatedMs = 1700000000000;

QByteArray loopbackNoErrorJson()
{
    return LoopbackMessageService::errorJson(0, 0, QByteArray());
}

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
QByteArray loopbackJsonBytes(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString().toLatin1();
}

}  // namespace

struct LoopbackMessageService::Connection
{
    QByteArray buffer;
};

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

TestCertificateAuthority& LoopbackMessageService::trustedAuthority()
{
    static TestCertificateAuthority authority(QStringLiteral("Loopback message service CA"));
    return authority;
}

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

LoopbackMessageService::~LoopbackMessageService() = default;

bool LoopbackMessageService::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

QByteArray LoopbackMessageService::baseUrl() const
{
    return "https://127.0.0.1:" + QByteArray::number(serverPort());
}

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

void LoopbackMessageService::storeHeader(qint64 chatId, const QByteArray& headerHash, const QByteArray& headerData)
{
    headers_.insert(QByteArray::number(chatId) + "/" + headerHash.toHex(), headerData);
}

bool LoopbackMessageService::releaseHeldAnswer(const QByteArray& pathPart)
{
    for (int i = 0; i < held_.size(); ++i) {
        if (held_.at(i).path.contains(pathPart)) {
            const Held held = held_.takeAt(i);
            if (held.socket)
                send(held.socket, held.answer);
            return true;
        }
    }
    return false;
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
    ++connectionCount_;
    connections_.insert(socket, std::make_shared<Connection>());
    socket->setLocalCertificateChain(QSslCertificate::fromData(certificate_.certificatePem, QSsl::Pem));
    socket->setPrivateKey(QSslKey(certificate_.privateKeyPem, QSsl::Ec, QSsl::Pem));
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    QSslConfiguration configuration = socket->sslConfiguration();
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

void LoopbackMessageService::onReadyRead(QSslSocket* socket)
{
    const std::shared_ptr<Connection> connection = connections_.value(socket);
    if (!connection)
        return;
    connection->buffer += socket->readAll();
    for (;;) {
        const int headerEnd = connection->buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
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
        if (!dropRequestsTo_.isEmpty() && request.path.startsWith(dropRequestsTo_)) {
            requests_.append(request);
            emit requestReceived(requests_.size() - 1);
            connection->buffer.clear();
            socket->abort();
            return;
        }
        if (connection->buffer.size() < headerEnd + 4 + contentLength)
            return;
        request.body = connection->buffer.mid(headerEnd + 4, int(contentLength));
        connection->buffer.remove(0, headerEnd + 4 + int(contentLength));
        requests_.append(request);
        emit requestReceived(requests_.size() - 1);
        handle(socket, request);
        if (!connections_.contains(socket))
            return;
    }
}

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
        QPointer<QSslSocket> target(socket);
        QTimer::singleShot(answer.delayMs, this, [this, target, answer] {
            if (target)
                send(target, answer);
        });
        return;
    }
    send(socket, answer);
}

void LoopbackMessageService::send(QSslSocket* socket, const Answer& answer)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " " + loopbackReasonPhrase(answer.status) + "\r\n";
    if (!answer.contentType.isEmpty())
        out += "Content-Type: " + answer.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body;
    socket->write(out);
}

LoopbackMessageService::Answer LoopbackMessageService::serviceAnswer(const Request& request)
{
    Answer answer;
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QList<QByteArray> segments = request.path.split('/');
    if (request.method == "POST" && request.path == "/encrypted_chat_message_v2") {
        StoredMessage message;
        message.chatId = qint64(body.value(QLatin1String("chatId")).toDouble());
        message.senderMessageId = qint64(body.value(QLatin1String("senderMessageId")).toDouble());
        message.encryptedData = loopbackJsonBytes(body, "encryptedData");
        const QJsonObject header = body.value(QLatin1String("encryptHeader")).toObject();
        message.headerHash = loopbackJsonBytes(header, "hash");
        message.headerData = loopbackJsonBytes(header, "data");
        message.messageId = nextMessageId_++;
        message.created = LoopbackCreatedMs + message.messageId;
        messages_.append(message);
        answer.body = "{\"__data_version__\":1,\"result\":" + loopbackNoErrorJson() + ",\"senderMessageId\":"
                      + QByteArray::number(message.senderMessageId) + ",\"messageId\":"
                      + QByteArray::number(message.messageId) + ",\"certificates\":null,\"created\":"
                      + QByteArray::number(message.created) + "}";
    } else if (request.method == "POST"
               && (request.path == "/chat_message_v2" || request.path == "/chat_service_message")) {
        const qint64 messageId = nextMessageId_++;
        const QByteArray senderMessageId = QByteArray::number(qint64(body.value(QLatin1String("senderMessageId")).toDouble()));
        if (request.path == "/chat_message_v2")
            answer.body = "{\"__data_version__\":2,\"result\":" + loopbackNoErrorJson() + ",\"senderMessageId\":"
                          + senderMessageId + ",\"messageId\":" + QByteArray::number(messageId)
                          + ",\"created\":" + QByteArray::number(LoopbackCreatedMs) + "}";
        else
            answer.body = "{\"__data_version__\":1,\"result\":" + loopbackNoErrorJson() + ",\"senderMessageId\":"
                          + senderMessageId + ",\"messageId\":" + QByteArray::number(messageId)
                          + ",\"serviceMessageId\":null,\"haveMore\":0}";
    } else if (request.method == "POST" && request.path == "/prepare_file_upload") {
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
        const auto stored = headers_.constFind(segments.at(2) + "/" + segments.at(3));
        if (stored != headers_.cend()) {
            answer.status = 200;
            answer.body = "{\"__data_version__\":1,\"result\":" + loopbackNoErrorJson()
                          + ",\"encryptHeader\":" + jsonText(stored.value()) + "}";
        }
        for (const StoredMessage& message : qAsConst(messages_)) {
            if (QByteArray::number(message.chatId) == segments.at(2) && message.headerHash.toHex() == segments.at(3)) {
                answer.status = 200;
                answer.body = "{\"__data_version__\":1,\"result\":" + loopbackNoErrorJson()
                              + ",\"encryptHeader\":" + jsonText(message.headerData) + "}";
                break;
            }
        }
    } else if (request.method == "GET" && segments.value(1) == "chat_messages_by_offset") {
        QByteArray list;
        int count = 0;
        for (const StoredMessage& message : qAsConst(messages_)) {
            if (QByteArray::number(message.chatId) != segments.value(2))
                continue;
            list += ",\"" + QByteArray::number(count++) + "\":{\"__data_version__\":2,\"messageId\":"
                    + QByteArray::number(message.messageId) + ",\"senderMessageId\":"
                    + QByteArray::number(message.senderMessageId) + ",\"senderId\":\"loopback-sender\",\"created\":"
                    + QByteArray::number(message.created) + ",\"message\":" + jsonText(message.encryptedData)
                    + ",\"encrypted\":true,\"fileList\":null,\"changed\":0}";
        }
        answer.body = "{\"__data_version__\":1,\"result\":" + loopbackNoErrorJson() + ",\"serializedMessages\":{\"count\":"
                      + QByteArray::number(count) + list + "},\"haveMore\":0}";
    } else if (request.method == "GET" && segments.value(1) == "chat_service_messages") {
        answer.body = "{\"__data_version__\":1,\"result\":" + loopbackNoErrorJson() + ",\"messagesByChat\":{\"count\":0}}";
    } else {
        answer.status = 404;
        answer.body.clear();
    }
    return answer;
}
