/*
 * Runs the server side of one TLS connection, recording traffic and handing incoming packets to
 * the peer's script. Bytes read from the socket gather in buffer_, are unframed into packets,
 * recorded in received_ and then served through the signal and the script's onPacket. Outgoing
 * bodies pass through send(), which records and frames them, while sendRaw() and the timed writes
 * go straight to the socket. The peer's serving flag lets one batch finish before another starts,
 * and closing_ stops serving but not recording.
 */
#include "peers/frontpeersession.h"

#include "peers/frontserverpeer.h"

#include <QDeadlineTimer>
#include <QTimer>

FrontPeerSession::FrontPeerSession(FrontServerPeer* peer, QSslSocket* socket)
    : QObject(peer)
    , peer_(peer)
    , socket_(socket)
{
    sinceConnect_.start();
    // The session becomes the socket's owner, and the peer owns the session, so deleting the peer
    // takes both along.
    socket_->setParent(this);
    connect(socket_, &QSslSocket::readyRead, this, &FrontPeerSession::onReadyRead);
    connect(socket_, &QSslSocket::encrypted, this, [this] {
        encrypted_ = true;
        if (peer_->script().onEncrypted)
            peer_->script().onEncrypted(this);
    });
    connect(socket_, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError>&) { peer_->noteHandshakeFailure(); });
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // Only a failure before encryption counts as a failed handshake; other socket errors are
        // not passed to the peer.
        if (!encrypted_ && error == QAbstractSocket::SslHandshakeFailedError)
            peer_->noteHandshakeFailure();
    });
    connect(socket_, &QAbstractSocket::disconnected, this, [this] { closed_ = true; });
}

QList<FrontPeerPacket> FrontPeerSession::receivedWithCommand(quint16 command) const
{
    QList<FrontPeerPacket> matching;
    for (const FrontPeerPacket& packet : received_) {
        if (packet.command == command)
            matching.append(packet);
    }
    return matching;
}

void FrontPeerSession::send(quint16 command, const QByteArray& body)
{
    if (body.size() > FrontPeerPacket::kMaxBody) {
        qCritical("front peer: a body of %d bytes for 0x%04x does not fit one packet; not sent", int(body.size()),
                  unsigned(command));
        return;
    }
    FrontPeerPacket packet;
    packet.command = command;
    packet.body = body;
    packet.msSinceConnect = sinceConnect_.elapsed();
    sent_.append(packet);
    sendRaw(FrontPeerPacket::frame(command, body));
}

void FrontPeerSession::sendEnvelope(quint16 command, quint64 opaque, const QByteArray& payload)
{
    // The list is empty only when the payload reaches the envelope limit, so the loop below then
    // sends nothing.
    const QList<QByteArray> bodies = FrontPeerPacket::envelopeBodies(opaque, payload);
    if (bodies.isEmpty())
        qCritical("front peer: a payload of %d bytes for 0x%04x is over the envelope's limit; not sent",
                  int(payload.size()), unsigned(command));
    for (const QByteArray& body : bodies)
        send(command, body);
}

void FrontPeerSession::sendNotification(quint16 command, quint16 multiPartCommand, const QByteArray& body)
{
    // Each notification that needs envelopes takes a fresh opaque, counted from 1, which its parts
    // share.
    if (body.size() <= FrontPeerPacket::kMaxBody)
        send(command, body);
    else
        sendEnvelope(multiPartCommand, nextNotificationOpaque_++, body);
}

void FrontPeerSession::sendRaw(const QByteArray& bytes)
{
    socket_->write(bytes);
    socket_->flush();
}

void FrontPeerSession::sendInPieces(const QByteArray& bytes, const QList<int>& cuts, int gapMs)
{
    int from = 0;
    int step = 0;
    QList<int> ends = cuts;
    // The end of the data acts as a last cut, so the bytes after the final offset are written too.
    ends.append(bytes.size());
    for (int end : ends) {
        // Offsets are clamped between the previous cut and the end, so a repeated or backward one
        // gives an empty piece, which is skipped and uses up no gap. Ten bytes cut at 3 and 7 with
        // a gap of 20 go out as 3, 4 and 3 bytes after 0, 20 and 40 ms.
        end = qBound(from, end, int(bytes.size()));
        const QByteArray piece = bytes.mid(from, end - from);
        from = end;
        if (piece.isEmpty())
            continue;
        if (gapMs <= 0)
            sendRaw(piece);
        else
            sendLater(piece, gapMs * step);
        ++step;
    }
}

void FrontPeerSession::sendLater(const QByteArray& bytes, int delayMs)
{
    // The socket may be gone or disconnected when the timer fires; the bytes are then dropped.
    // With this as the timer's context, nothing fires after the session is deleted.
    QPointer<QSslSocket> socket(socket_);
    QTimer::singleShot(delayMs, this, [socket, bytes] {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(bytes);
            socket->flush();
        }
    });
}

void FrontPeerSession::close()
{
    closing_ = true;
    socket_->disconnectFromHost();
}

void FrontPeerSession::abort()
{
    closing_ = true;
    socket_->abort();
    // Set here as well, so isClosed() holds on return without depending on the disconnected
    // signal.
    closed_ = true;
}

void FrontPeerSession::onReadyRead()
{
    // Read before the serving check, so that a postponed call has its bytes already in the buffer.
    buffer_.append(socket_->readAll());
    // A handler that runs an event loop can bring control back here in the middle of a batch. The
    // call is queued again until the batch is done, which keeps packets in order.
    if (peer_->serving()) {
        QMetaObject::invokeMethod(this, &FrontPeerSession::onReadyRead, Qt::QueuedConnection);
        return;
    }
    peer_->setServing(true);
    const qint64 now = sinceConnect_.elapsed();
    const qint64 monotonicNow = QDeadlineTimer::current().deadline();
    for (FrontPeerPacket packet : FrontPeerPacket::unframe(&buffer_)) {
        // Packets unframed together share one arrival time, taken before any handler ran.
        packet.msSinceConnect = now;
        packet.receivedAtMs = monotonicNow;
        received_.append(packet);
        // A server reads nothing more of a connection it has closed, though
        // the socket still hands out what it held while its goodbye goes
        // out: kept, so that a test still sees what the client wrote.
        if (closing_) {
            // A handler that closes the session on the first packet of a batch sends the rest of
            // that batch here.
            unserved_.append(packet);
            continue;
        }
        emit packetReceived(packet);
        if (peer_->script().onPacket)
            peer_->script().onPacket(this, packet);
    }
    peer_->setServing(false);
}
