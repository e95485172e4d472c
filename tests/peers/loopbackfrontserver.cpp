/*
 * Makes a certificate authority and a server certificate for the run and starts a TLS peer on
 * loopback that shows them. start() picks issuer and host names by the requested kind of
 * certificate, then hands chain, key and TLS settings to a new peer. port() is 0 until a peer has
 * been made.
 */
#include "peers/loopbackfrontserver.h"

LoopbackFrontServer::LoopbackFrontServer()
    : trustedCa_(QStringLiteral("Loopback Front CA"))
{
}

LoopbackFrontServer::~LoopbackFrontServer() = default;

bool LoopbackFrontServer::start()
{
    return start(Options());
}

bool LoopbackFrontServer::start(const Options& options)
{
    const TestCertificateAuthority* issuer = &trustedCa_;
    QStringList dnsNames = {QStringLiteral("localhost")};
    QStringList ipAddresses = {QStringLiteral("127.0.0.1")};
    if (options.certificate == Certificate::ForeignCa) {
        // Bears the trusted CA's name on purpose, so that a client can tell the two by their keys
        // but not by the name.
        foreignCa_ = std::make_unique<TestCertificateAuthority>(QStringLiteral("Loopback Front CA"));
        issuer = foreignCa_.get();
    } else if (options.certificate == Certificate::WrongHost) {
        dnsNames = QStringList{QStringLiteral("elsewhere.example")};
        ipAddresses.clear();
    }
    const auto issued = issuer->issueServerCertificate(dnsNames, ipAddresses);
    if (issued.certificatePem.isEmpty())
        return false;

    FrontServerPeer::Tls tls;
    tls.certificateChain = QSslCertificate::fromData(issued.certificatePem + issuer->certificatePem(), QSsl::Pem);
    tls.privateKey = QSslKey(issued.privateKeyPem, QSsl::Ec);
    tls.protocol = options.protocol;
    tls.ciphers = options.ciphers;
    tls.curves = options.curves;
    tls.stallHandshake = options.stallHandshake;
    // Unreadable PEM shows up here as a null key or a shorter chain; two certificates are
    // expected, the server's and its issuer's.
    if (tls.privateKey.isNull() || tls.certificateChain.size() != 2)
        return false;
    peer_ = std::make_unique<FrontServerPeer>(tls);
    return peer_->listenOnLoopback();
}

quint16 LoopbackFrontServer::port() const
{
    return peer_ ? peer_->serverPort() : 0;
}
