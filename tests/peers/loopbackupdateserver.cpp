/*
 * Serves scripted HTTP answers over TLS on the loopback interface. The route functions fill a
 * table keyed by path; each accepted connection collects its request in a buffer until the head is
 * complete, then the answer is looked up, written and the connection closed. An answer with
 * streamed bytes stays open longer: the socket's bytesWritten signal drives streamMore(), which
 * feeds zero bytes until the remaining count reaches 0. The per-socket entries in buffers_ and
 * toStream_ live until the socket disconnects.
 */
#include "peers/loopbackupdateserver.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace {

// The size of one streamed write; streamMore() also measures its limit on unsent data in this
// unit.
constexpr qint64 kUpdateServerChunkBytes = 64 * 1024;

}  // namespace

TestCertificateAuthority& LoopbackUpdateServer::authority()
{
    static TestCertificateAuthority authority(QStringLiteral("Loopback update server CA"));
    return authority;
}

TestCertificateAuthority& LoopbackUpdateServer::untrustedAuthority()
{
    static TestCertificateAuthority authority(QStringLiteral("Untrusted update server CA"));
    return authority;
}

// The certificate is issued once here and shown on each connection, so the authority is not needed
// after construction.
LoopbackUpdateServer::LoopbackUpdateServer(TestCertificateAuthority& authority, QObject* parent)
    : QTcpServer(parent)
    , certificate_(authority.issueServerCertificate({QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")}))
{
}

LoopbackUpdateServer::~LoopbackUpdateServer() = default;

bool LoopbackUpdateServer::start()
{
    // Port 0 lets the system pick a free port, so url() gives a usable address only after this has
    // succeeded.
    return listen(QHostAddress::LocalHost, 0);
}

QString LoopbackUpdateServer::url(const QByteArray& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(QString::fromLatin1(path));
}

void LoopbackUpdateServer::routeJson(const QByteArray& path, const QByteArray& body)
{
    Answer answer;
    answer.body = body;
    route(path, answer);
}

void LoopbackUpdateServer::routeRedirect(const QByteArray& path, const QString& location)
{
    Answer answer;
    answer.status = 302;
    answer.reason = "Found";
    answer.contentType = "text/plain";
    // The line carries its own CRLF because onReadyRead() puts extra headers into the head
    // unchanged.
    answer.extraHeaders = "Location: " + location.toLatin1() + "\r\n";
    route(path, answer);
}

QByteArray LoopbackUpdateServer::versionDocument(const QJsonObject& win32)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("win32"), win32}}).toJson(QJsonDocument::Compact);
}

void LoopbackUpdateServer::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificateChain(QSslCertificate::fromData(certificate_.certificatePem, QSsl::Pem));
    socket->setPrivateKey(QSslKey(certificate_.privateKeyPem, QSsl::Ec, QSsl::Pem));
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->startServerEncryption();
    buffers_.insert(socket, QByteArray());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { streamMore(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        buffers_.remove(socket);
        toStream_.remove(socket);
        socket->deleteLater();
    });
}

void LoopbackUpdateServer::onReadyRead(QTcpSocket* socket)
{
    auto found = buffers_.find(socket);
    if (found == buffers_.end())
        return;
    *found += socket->readAll();
    // A request may arrive in pieces, so nothing happens until the blank line is there. An entry
    // in toStream_ marks a connection already answered, and later bytes on it get no second
    // answer.
    const int headEnd = found->indexOf("\r\n\r\n");
    if (headEnd < 0 || toStream_.contains(socket))
        return;
    const QList<QByteArray> requestLine = found->left(found->indexOf("\r\n")).split(' ');
    // "GET /a HTTP/1.1" gives "/a"; a line without a space gives an empty path.
    const QByteArray path = requestLine.value(1);
    requestedPaths_.append(path);

    const auto route = routes_.constFind(path);
    Answer answer;
    if (route != routes_.constEnd()) {
        answer = *route;
    } else {
        answer.status = 404;
        answer.reason = "Not Found";
        answer.contentType = "text/plain";
        answer.body = "not found";
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + answer.reason + "\r\n";
    head += "Content-Type: " + answer.contentType + "\r\n";
    // With streamed bytes no length is announced, so the client learns the end of the body from
    // the close.
    if (answer.streamedBytes == 0)
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    head += answer.extraHeaders;
    head += "Connection: close\r\n\r\n";
    socket->write(head + answer.body);
    // Inserted for a count of 0 too, since the entry also marks the request as answered.
    // disconnectFromHost() still sends what is waiting to be written before it closes.
    toStream_.insert(socket, answer.streamedBytes);
    if (answer.streamedBytes == 0)
        socket->disconnectFromHost();
}

void LoopbackUpdateServer::streamMore(QTcpSocket* socket)
{
    auto found = toStream_.find(socket);
    if (found == toStream_.end() || *found <= 0)
        return;
    // More than 256 KiB unsent means the client reads slowly; a later bytesWritten signal comes
    // back here, so a large stream never sits in memory whole.
    if (socket->bytesToWrite() > 4 * kUpdateServerChunkBytes)
        return;
    // 150000 bytes go out as 65536, 65536 and 18928, and the last write closes the connection.
    const qint64 chunk = qMin(*found, kUpdateServerChunkBytes);
    *found -= chunk;
    socket->write(QByteArray(int(chunk), '\0'));
    if (*found == 0)
        socket->disconnectFromHost();
}
