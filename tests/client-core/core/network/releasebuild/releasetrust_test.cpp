// The endpoint as a release build compiles it: the product's CA is the only
// one trusted, the loopback deployment's CA is refused for the front server
// and for the file blocks, and the test-only server settings are not read.
#include "core/network/serverendpoint.h"
#include "peers/loopbackdeployment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTest>

namespace {

// The handshake's certificate errors; empty when it was encrypted.
QList<QSslError> releaseHandshakeErrors(quint16 port, const QSslConfiguration& configuration, bool* encrypted)
{
    QSslSocket socket;
    socket.setSslConfiguration(configuration);
    QList<QSslError> errors;
    QObject::connect(&socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors),
                     [&](const QList<QSslError>& list) { errors += list; });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    QElapsedTimer timer;
    timer.start();
    while (!socket.isEncrypted() && timer.elapsed() < 5000
           && (socket.state() != QAbstractSocket::UnconnectedState || timer.elapsed() < 50))
        QTest::qWait(5);
    *encrypted = socket.isEncrypted();
    return errors;
}

bool releaseRefusedAsUntrusted(const QList<QSslError>& errors)
{
    return std::any_of(errors.begin(), errors.end(), [](const QSslError& error) {
        return error.error() == QSslError::UnableToGetLocalIssuerCertificate
               || error.error() == QSslError::SelfSignedCertificateInChain
               || error.error() == QSslError::CertificateUntrusted;
    });
}

}  // namespace

TEST(ReleaseTrustTest, OnlyTheProductsCaIsPinned)
{
    QFile product(QStringLiteral(ZORVEK_PRODUCT_CA_FILE));
    ASSERT_TRUE(product.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> productCa = QSslCertificate::fromData(product.readAll(), QSsl::Pem);
    ASSERT_EQ(productCa.size(), 1);
    EXPECT_EQ(QSslCertificate::fromData(pinnedCaCertificate(), QSsl::Pem), productCa);
    EXPECT_EQ(pinnedSslConfiguration().caCertificates(), productCa);
    EXPECT_EQ(frontendSslConfiguration().caCertificates(), productCa);
    EXPECT_EQ(messageServiceSslConfiguration().caCertificates(), productCa);
}

TEST(ReleaseTrustTest, TheTestServerSettingsAreNotRead)
{
    qputenv("ZORVEK_TEST_FORCE_TEST_SERVERS", "127.0.0.1");
    qputenv("ZORVEK_TEST_FORCE_TEST_PORT", "7443");
    qputenv("ZORVEK_TEST_FORCE_CALL_END_PORT", "7444");
    EXPECT_EQ(serverEntryPoint(), QStringLiteral("front.zorvek.example"));
    EXPECT_EQ(serverPort(), 1443);
    EXPECT_EQ(callEndPort(), 9000);
    qunsetenv("ZORVEK_TEST_FORCE_TEST_SERVERS");
    qunsetenv("ZORVEK_TEST_FORCE_TEST_PORT");
    qunsetenv("ZORVEK_TEST_FORCE_CALL_END_PORT");
}

// The front server, the message service and its file blocks of a loopback
// deployment, under a CA of its own as scripts/run.sh starts one.
TEST(ReleaseTrustTest, TheDeploymentsCaIsRefused)
{
    const TestCertificateAuthority ca(QStringLiteral("Loopback deployment CA"), 30);
    ASSERT_TRUE(ca.isValid());
    LoopbackDeployment deployment(ca);
    ASSERT_TRUE(deployment.start());
    const QUrl fileBlocks(QString::fromUtf8(deployment.serviceUrl()) + QStringLiteral("/blocks/1"));
    ASSERT_EQ(fileBlocks.host(), QStringLiteral("127.0.0.1"));
    const struct
    {
        const char* what;
        quint16 port;
        QSslConfiguration configuration;
    } cases[] = {
        {"front server", deployment.frontPort(), frontendSslConfiguration()},
        {"message service", deployment.servicePort(), messageServiceSslConfiguration()},
        {"file blocks", quint16(fileBlocks.port()), sslConfigurationForUrl(fileBlocks)},
    };
    for (const auto& c : cases) {
        bool encrypted = true;
        const QList<QSslError> errors = releaseHandshakeErrors(c.port, c.configuration, &encrypted);
        EXPECT_FALSE(encrypted) << c.what;
        EXPECT_TRUE(releaseRefusedAsUntrusted(errors)) << c.what << " " << errors.size();
    }
    // The same servers are reached when their CA is trusted: what refused
    // them was the trust, not the servers.
    QSslConfiguration trusting = pinnedSslConfiguration();
    trusting.setCaCertificates(QSslCertificate::fromData(ca.certificatePem(), QSsl::Pem));
    bool encrypted = false;
    releaseHandshakeErrors(deployment.frontPort(), trusting, &encrypted);
    EXPECT_TRUE(encrypted);
}
