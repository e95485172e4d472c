#pragma once

#include "peers/frontserverpeer.h"
#include "peers/testcertificateauthority.h"

#include <memory>

// The front-server peer with its certificates made for the run: a CA the
// client is to trust, and the server certificate chosen per test.
class LoopbackFrontServer
{
public:
    enum class Certificate {
        Trusted,       // issued by the trusted CA for 127.0.0.1 and localhost
        ForeignCa,     // right names, issued by a CA the client does not know
        WrongHost,     // issued by the trusted CA for another host only
    };
    struct Options
    {
        Certificate certificate = Certificate::Trusted;
        QSsl::SslProtocol protocol = QSsl::TlsV1_3OrLater;
        QList<QSslCipher> ciphers;  // empty: the library's defaults
        QVector<QSslEllipticCurve> curves;
        bool stallHandshake = false;  // accept TCP, never answer the TLS handshake
    };

    LoopbackFrontServer();
    ~LoopbackFrontServer();

    // Starts listening on 127.0.0.1 at a free port.
    bool start();
    bool start(const Options& options);

    QByteArray trustedCaPem() const { return trustedCa_.certificatePem(); }
    const TestCertificateAuthority& trustedCa() const { return trustedCa_; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const;
    FrontServerPeer* peer() const { return peer_.get(); }

private:
    TestCertificateAuthority trustedCa_;
    std::unique_ptr<TestCertificateAuthority> foreignCa_;
    std::unique_ptr<FrontServerPeer> peer_;
};
