#pragma once

#include "peers/frontpeerpacket.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslSocket>

class FrontServerPeer;

// One client connection accepted by the front-server peer: it records every
// packet, in order, with its arrival time counted from the TCP connect, also
// those read after the peer closed it, which it no longer serves.
class FrontPeerSession : public QObject
{
    Q_OBJECT

public:
    FrontPeerSession(FrontServerPeer* peer, QSslSocket* socket);

    QSslSocket* socket() const { return socket_; }
    const QList<FrontPeerPacket>& received() const { return received_; }
    QList<FrontPeerPacket> receivedWithCommand(quint16 command) const;
    // The packets read after close() or abort(), in received() as well.
    const QList<FrontPeerPacket>& unserved() const { return unserved_; }
    // The packets sent with send(), in order (not those written raw).
    const QList<FrontPeerPacket>& sent() const { return sent_; }
    bool isEncrypted() const { return encrypted_; }
    bool isClosed() const { return closed_; }
    qint64 msSinceConnect() const { return sinceConnect_.elapsed(); }

    // A body that its 16-bit length cannot hold is not sent: logged.
    void send(quint16 command, const QByteArray& body);
    // A multi-part code's payload, in as many envelopes as it takes.
    void sendEnvelope(quint16 command, quint64 opaque, const QByteArray& payload);
    // A notification too long for its code's one packet goes under the
    // multi-part code, with an opaque of the session's own.
    void sendNotification(quint16 command, quint16 multiPartCommand, const QByteArray& body);
    void sendRaw(const QByteArray& bytes);
    // Writes the bytes cut at the given offsets (ascending), one piece every
    // gapMs (0: all at once, still as separate writes). Merging is framing
    // several packets into one piece; dropping and interleaving are choosing
    // which frames go into the bytes.
    void sendInPieces(const QByteArray& bytes, const QList<int>& cuts, int gapMs);
    // Writes the bytes after delayMs.
    void sendLater(const QByteArray& bytes, int delayMs);
    void close();
    void abort();

signals:
    void packetReceived(const FrontPeerPacket& packet);

private:
    void onReadyRead();

    FrontServerPeer* peer_;
    QSslSocket* socket_;
    QElapsedTimer sinceConnect_;
    QByteArray buffer_;
    QList<FrontPeerPacket> received_;
    QList<FrontPeerPacket> unserved_;
    QList<FrontPeerPacket> sent_;
    bool encrypted_ = false;
    bool closed_ = false;
    // Set by close() and abort(), before the socket has said it is gone.
    bool closing_ = false;
    quint64 nextNotificationOpaque_ = 1;
};
