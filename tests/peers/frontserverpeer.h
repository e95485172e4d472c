#pragma once

#include "peers/frontpeersession.h"

#include <QList>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslEllipticCurve>
#include <QSslKey>
#include <QTcpServer>
#include <QVector>

#include <functional>

// A stand-in for the front server on 127.0.0.1: TLS as the server side of
// QSslSocket, the protocol's framing, a record of every packet received and a
// per-test script of answers.
class FrontServerPeer : public QTcpServer
{
    Q_OBJECT

public:
    struct Tls
    {
        QList<QSslCertificate> certificateChain;
        QSslKey privateKey;
        QSsl::SslProtocol protocol = QSsl::TlsV1_3OrLater;
        // Empty: the library's defaults.
        QList<QSslCipher> ciphers;
        QVector<QSslEllipticCurve> curves;
        bool stallHandshake = false;
    };

    // The script: called on the peer's thread for each event of a session.
    struct Script
    {
        std::function<void(FrontPeerSession*)> onEncrypted;
        std::function<void(FrontPeerSession*, const FrontPeerPacket&)> onPacket;
    };

    explicit FrontServerPeer(const Tls& tls, QObject* parent = nullptr);
    ~FrontServerPeer() override;

    bool listenOnLoopback(quint16 port = 0);
    void setScript(const Script& script) { script_ = script; }
    const Script& script() const { return script_; }

    const QList<FrontPeerSession*>& sessions() const { return sessions_; }
    FrontPeerSession* lastSession() const { return sessions_.isEmpty() ? nullptr : sessions_.last(); }
    int handshakeFailures() const { return handshakeFailures_; }
    void closeAllSessions();

    void noteHandshakeFailure() { ++handshakeFailures_; }
    // While one packet is served, packets of any session wait: a flush of an
    // answer can read the next ones, which would otherwise be served inside
    // the first, their effects ahead of its own.
    bool serving() const { return serving_; }
    void setServing(bool serving) { serving_ = serving; }

signals:
    void sessionStarted(FrontPeerSession* session);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    Tls tls_;
    Script script_;
    QList<FrontPeerSession*> sessions_;
    int handshakeFailures_ = 0;
    bool serving_ = false;
};
