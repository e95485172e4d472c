/*
 * Answers image requests over HTTP or HTTPS from a fixed set of paths, several of them misbehaving
 * on purpose. incomingConnection() wraps an accepted socket and registers a Connection for it;
 * onReadyRead() collects bytes until the request head is complete, records the request and calls
 * answer(), which acts by path. Oversized bodies begin in answer() and go on in streamMore(),
 * driven by the socket's bytesWritten signal. The Connection is dropped when the socket
 * disconnects, so the handlers look it up anew at each call.
 */
#include "peers/loopbackimageserver.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

namespace {

constexpr qint64 kImageServerChunkBytes = 64 * 1024;

}  // namespace

LoopbackImageServer::LoopbackImageServer(Transport transport, QObject* parent)
    : QTcpServer(parent)
    , transport_(transport)
{
    if (transport_ == Transport::Https)
        certificate_ = authority().issueServerCertificate({QStringLiteral("localhost")}, {QStringLiteral("127.0.0.1")});
}

LoopbackImageServer::~LoopbackImageServer() = default;

// One authority for the whole process, made at the first call, so a client set up once to trust it
// accepts the HTTPS servers made later too.
TestCertificateAuthority& LoopbackImageServer::authority()
{
    static TestCertificateAuthority authority(QStringLiteral("Loopback image server CA"));
    return authority;
}

QByteArray LoopbackImageServer::pngImage()
{
    // A 1x1 transparent PNG: signature, IHDR, IDAT, IEND.
    static const unsigned char bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
        0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
        0x0d, 0x0a, 0x2d, 0xb4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return QByteArray(reinterpret_cast<const char*>(bytes), int(sizeof(bytes)));
}

// Port 0 lets the system choose a free port. url() takes the number from serverPort(), so it gives
// a usable address only after this has succeeded.
bool LoopbackImageServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

QString LoopbackImageServer::url(const QByteArray& path) const
{
    const QString scheme = transport_ == Transport::Https ? QStringLiteral("https") : QStringLiteral("http");
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(serverPort()).arg(QString::fromLatin1(path));
}

void LoopbackImageServer::incomingConnection(qintptr socketDescriptor)
{
    QTcpSocket* socket = nullptr;
    if (transport_ == Transport::Https) {
        auto* secure = new QSslSocket(this);
        if (!secure->setSocketDescriptor(socketDescriptor)) {
            delete secure;
            return;
        }
        // Chain, key and verify mode have to be set before startServerEncryption() begins the
        // handshake. With VerifyNone the client is asked for no certificate.
        secure->setLocalCertificateChain(QSslCertificate::fromData(certificate_.certificatePem, QSsl::Pem));
        secure->setPrivateKey(QSslKey(certificate_.privateKeyPem, QSsl::Ec, QSsl::Pem));
        secure->setPeerVerifyMode(QSslSocket::VerifyNone);
        secure->startServerEncryption();
        socket = secure;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(socketDescriptor)) {
            delete socket;
            return;
        }
    }
    // Registered before the signals are connected, since the handlers ignore a socket without an
    // entry.
    connections_.insert(socket, Connection());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { streamMore(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // Read before the entry is removed: for a missing key value() gives a fresh Connection,
        // whose stalled is false.
        if (connections_.value(socket).stalled)
            ++stalledConnectionsClosed_;
        connections_.remove(socket);
        socket->deleteLater();
    });
}

void LoopbackImageServer::onReadyRead(QTcpSocket* socket)
{
    auto found = connections_.find(socket);
    if (found == connections_.end())
        return;
    Connection& connection = *found;
    connection.buffer += socket->readAll();
    const int headEnd = connection.buffer.indexOf("\r\n\r\n");
    if (connection.answered || headEnd < 0)
        return;
    connection.answered = true;
    const QList<QByteArray> lines = connection.buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        // Only the first colon separates, so "Host: localhost:8080" keeps its port in the value. A
        // line with no name before the colon is skipped.
        if (colon > 0)
            request.headers.append({lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()});
    }
    requests_.append(request);
    // answer() may abort the socket, and the disconnected handler then removes the entry that
    // connection refers to. Nothing may use the reference after this call.
    answer(socket, connection, request.path);
}

void LoopbackImageServer::answer(QTcpSocket* socket, Connection& connection, const QByteArray& path)
{
    if (path == "/image.png") {
        writeAnswer(socket, 200, "OK", "image/png", pngImage());
    } else if (path == "/redirect.png") {
        writeAnswer(socket, 302, "Found", "text/plain", QByteArray(),
                    "Location: " + url("/image.png").toLatin1() + "\r\n");
    } else if (path == "/page.png") {
        writeAnswer(socket, 200, "OK", "image/png", "<html><body>not an image</body></html>");
    } else if (path == "/oversized.png" || path == "/declared.png") {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n";
        if (path == "/declared.png")
            head += "Content-Length: " + QByteArray::number(kOversizedBytes) + "\r\n";
        socket->write(head + "\r\n");
        const QByteArray signature = pngImage().left(8);
        socket->write(signature);
        // The signature counts towards the total, so 11534336 - 8 = 11534328 bytes are left. The
        // bytesWritten signal of the writes above sets streamMore() going, and the return skips
        // the disconnect below, which would end the body here.
        connection.toStream = kOversizedBytes - signature.size();
        return;
    } else if (path == "/stall.png") {
        connection.stalled = true;
        return;
    } else if (path == "/close.png") {
        socket->abort();
        return;
    } else {
        writeAnswer(socket, 404, "Not Found", "text/plain", "not found");
    }
    // Closes only after the bytes already written have left, so the answer is not cut.
    socket->disconnectFromHost();
}

// Sends the next chunk of zeros whenever earlier bytes have left. The 11534328 bytes go out as 175
// chunks of 65536 and a last one of 65528, after which the connection closes. With more than
// 262144 bytes still unsent it adds nothing, which bounds the memory used; the next bytesWritten
// signal calls it again.
void LoopbackImageServer::streamMore(QTcpSocket* socket)
{
    auto found = connections_.find(socket);
    if (found == connections_.end() || found->toStream <= 0)
        return;
    // Keep a few chunks in flight; the rest follows as they leave.
    if (socket->bytesToWrite() > 4 * kImageServerChunkBytes)
        return;
    const qint64 chunk = qMin(found->toStream, kImageServerChunkBytes);
    found->toStream -= chunk;
    socket->write(QByteArray(int(chunk), '\0'));
    if (found->toStream == 0)
        socket->disconnectFromHost();
}

void LoopbackImageServer::writeAnswer(QTcpSocket* socket, int status, const QByteArray& reason,
                                      const QByteArray& contentType, const QByteArray& body,
                                      const QByteArray& extraHeaders)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += extraHeaders;
    head += "Connection: close\r\n\r\n";
    socket->write(head + body);
}
