/*
 * Each accepted connection becomes a QSslSocket wrapped in a FrontPeerSession, which is kept in
 * sessions_ and set up from the one Tls value given at construction. Order matters in
 * incomingConnection: certificates, ciphers and curves are in place and the session is announced
 * before the handshake begins.
 */
#include "peers/frontserverpeer.h"

#include <QHostAddress>
#include <QSslConfiguration>

FrontServerPeer::FrontServerPeer(const Tls& tls, QObject* parent)
    : QTcpServer(parent)
    , tls_(tls)
{
}

FrontServerPeer::~FrontServerPeer() = default;

bool FrontServerPeer::listenOnLoopback(quint16 port)
{
    return listen(QHostAddress::LocalHost, port);
}

void FrontServerPeer::closeAllSessions()
{
    for (FrontPeerSession* session : sessions_) {
        if (!session->isClosed())
            session->close();
    }
}

void FrontServerPeer::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // As servers do: answers and notifications leave at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto* session = new FrontPeerSession(this, socket);
    sessions_.append(session);
    socket->setProtocol(tls_.protocol);
    socket->setLocalCertificateChain(tls_.certificateChain);
    socket->setPrivateKey(tls_.privateKey);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    if (!tls_.ciphers.isEmpty() || !tls_.curves.isEmpty()) {
        // Starts from the socket's current configuration, since setSslConfiguration replaces all
        // of it, the chain and key set above included.
        QSslConfiguration configuration = socket->sslConfiguration();
        if (!tls_.ciphers.isEmpty())
            configuration.setCiphers(tls_.ciphers);
        if (!tls_.curves.isEmpty())
            configuration.setEllipticCurves(tls_.curves);
        socket->setSslConfiguration(configuration);
    }
    // Announced before encryption starts, so a listener can attach ahead of the handshake's
    // events.
    emit sessionStarted(session);
    if (!tls_.stallHandshake)
        socket->startServerEncryption();
}
