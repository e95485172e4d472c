/*
 * Checks how host, ports and TLS configuration for the front server are chosen, first as plain
 * values and then in handshakes against a loopback server. The value tests steer the getters
 * through environment variables that ScopedEnv sets and removes, so the getters have to look at
 * the environment at the time of the call. The handshake tests start a LoopbackFrontServer, pin
 * its CA and then connect through handshake(), in that order. The pinned CA and the session
 * tickets are set through free functions and stay in force after the test that set them.
 */
#include "core/network/serverendpoint.h"
#include "peers/loopbackfrontserver.h"

#include "frontdeployment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSslCipher>
#include <QSslEllipticCurve>
#include <QSslSocket>
#include <QTest>

namespace {

// Holds an environment variable for one scope. The destructor removes the variable instead of
// restoring it, so a value it had before the scope is gone afterwards, and two overlapping objects
// for one name would end with the variable unset.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value)
        : name_(name)
    {
        // Null means an unset variable, which the port table tests apart from the empty string.
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() { qunsetenv(name_); }

private:
    // Just the pointer is kept, so the name has to outlive the object; the callers pass string
    // literals.
    const char* name_;
};

// Connects a plain socket with the front configuration (or the one given);
// true when encrypted.
bool handshake(LoopbackFrontServer& server, const QString& host, QList<QSslError>* errors = nullptr,
               const QSslConfiguration& configuration = frontendSslConfiguration())
{
    QSslSocket socket;
    socket.setSslConfiguration(configuration);
    // Errors are collected but not ignored: without a call to ignoreSslErrors() a certificate
    // error ends the handshake, and the result is false.
    QObject::connect(&socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors),
                     [&](const QList<QSslError>& list) {
                         if (errors)
                             *errors += list;
                     });
    socket.connectToHostEncrypted(host, server.port());
    QElapsedTimer timer;
    timer.start();
    // qWait() runs the event loop, which the socket needs to make progress. A socket that falls
    // back to UnconnectedState ends the wait before the 5 s are over, but not within the first 50
    // ms, so that a connection which is only starting is not taken for a failed one.
    while (!socket.isEncrypted() && timer.elapsed() < 5000
           && (socket.state() != QAbstractSocket::UnconnectedState || timer.elapsed() < 50))
        QTest::qWait(5);
    return socket.isEncrypted();
}

}  // namespace

TEST(ServerEndpointTest, PortTable)
{
    // Both ends of the range are here: 65534 is taken as it stands, while 0 and 65535 give the
    // default 1443, as do text, a negative number, an empty value and no value.
    const struct
    {
        const char* value;
        quint16 port;
    } rows[] = {{nullptr, 1443}, {"0", 1443}, {"65535", 1443}, {"x", 1443}, {"443", 443},
                {"65534", 65534}, {"-443", 1443}, {"", 1443}};
    for (const auto& row : rows) {
        ScopedEnv env("ZORVEK_TEST_FORCE_TEST_PORT", row.value);
        EXPECT_EQ(serverPort(), row.port) << (row.value ? row.value : "(unset)");
    }
}

TEST(ServerEndpointTest, CallEndPortIsNineThousandUnlessATestMovesIt)
{
    EXPECT_EQ(callEndPort(), 9000);
    {
        // The block ends before the next ScopedEnv for the same name is made, so the destructor of
        // this one cannot remove the value of the other.
        ScopedEnv env("ZORVEK_TEST_FORCE_CALL_END_PORT", "40123");
        EXPECT_EQ(callEndPort(), 40123);
        // The front port is a setting of its own.
        EXPECT_EQ(serverPort(), 1443);
    }
    ScopedEnv env("ZORVEK_TEST_FORCE_CALL_END_PORT", "-9000");
    EXPECT_EQ(callEndPort(), 9000);
}

TEST(ServerEndpointTest, HostFromEnvironmentOrBuiltIn)
{
    {
        ScopedEnv env("ZORVEK_TEST_FORCE_TEST_SERVERS", "127.0.0.1");
        EXPECT_EQ(serverEntryPoint(), QStringLiteral("127.0.0.1"));
    }
    {
        // An empty variable counts as an unset one; otherwise the client would be left with an
        // empty host name.
        ScopedEnv env("ZORVEK_TEST_FORCE_TEST_SERVERS", "");
        EXPECT_EQ(serverEntryPoint(), QStringLiteral(ZORVEK_FRONT_HOST));
    }
    EXPECT_EQ(serverEntryPoint(), QStringLiteral(ZORVEK_FRONT_HOST));
    EXPECT_FALSE(serverEntryPoint().isEmpty());
}

TEST(ServerEndpointTest, PinnedConfiguration)
{
    const QSslConfiguration configuration = pinnedSslConfiguration();
    EXPECT_EQ(configuration.protocol(), QSsl::TlsV1_3OrLater);
    QStringList ciphers;
    for (const QSslCipher& cipher : configuration.ciphers())
        ciphers << cipher.name();
    // The lists are compared in order, so swapping the two suites fails as well as adding a third.
    EXPECT_EQ(ciphers, QStringList({"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384"}));
    ASSERT_EQ(configuration.ellipticCurves().size(), 1);
    EXPECT_EQ(configuration.ellipticCurves().first().shortName(), QStringLiteral("prime256v1"));
    // Qt disables session persistence by default, and without it a socket's configuration hands
    // out no session ticket. The three options must therefore be switched off explicitly or left
    // off.
    EXPECT_FALSE(configuration.testSslOption(QSsl::SslOptionDisableSessionTickets));
    EXPECT_FALSE(configuration.testSslOption(QSsl::SslOptionDisableSessionPersistence));
    EXPECT_FALSE(configuration.testSslOption(QSsl::SslOptionDisableSessionSharing));
    const auto expectedCa = QSslCertificate::fromData(pinnedCaCertificate(), QSsl::Pem);
    ASSERT_EQ(expectedCa.size(), 1);
    // Equality with the one pinned certificate also shows that no system CA is left in the list.
    EXPECT_EQ(configuration.caCertificates(), expectedCa);
}

TEST(ServerEndpointTest, ConfigurationForUrlMatchesProductDomainsAsSubstrings)
{
    const QSslConfiguration pinned = pinnedSslConfiguration();
    const QString domain = QStringLiteral(ZORVEK_PRODUCT_DOMAIN_2);
    EXPECT_EQ(sslConfigurationForUrl(QUrl("https://api." + domain + "/x")), pinned);
    // Here the domain stands in the middle of the host name, so a comparison of the ending alone
    // would miss it.
    EXPECT_EQ(sslConfigurationForUrl(QUrl("https://" + QStringLiteral(ZORVEK_PRODUCT_DOMAIN_1) + ".other.test/")), pinned);
    EXPECT_EQ(sslConfigurationForUrl(QUrl("https://other.test/")), defaultSslConfiguration());
    // Only the host counts.
    EXPECT_EQ(sslConfigurationForUrl(QUrl("https://other.test/" + domain)), defaultSslConfiguration());
}

TEST(ServerEndpointTest, SessionTicketOnlyWhileValid)
{
    const QByteArray ticket("ticket-bytes");
    setFrontendSessionTicket(ticket, QDateTime::currentDateTimeUtc().addSecs(3600));
    EXPECT_EQ(frontendSslConfiguration().sessionTicket(), ticket);
    // The two services keep separate tickets. This check needs the message service to have none
    // yet, which is why its ticket is set last.
    EXPECT_TRUE(messageServiceSslConfiguration().sessionTicket().isEmpty());
    setFrontendSessionTicket(ticket, QDateTime::currentDateTimeUtc().addSecs(-1));
    EXPECT_TRUE(frontendSslConfiguration().sessionTicket().isEmpty());
    // An invalid date counts as expired, not as unlimited.
    setFrontendSessionTicket(ticket, QDateTime());
    EXPECT_TRUE(frontendSslConfiguration().sessionTicket().isEmpty());
    setMessageServiceSessionTicket("other", QDateTime::currentDateTimeUtc().addDays(1));
    EXPECT_EQ(messageServiceSslConfiguration().sessionTicket(), QByteArray("other"));
}

TEST(ServerEndpointTest, UrlScheme)
{
    EXPECT_EQ(appUrlScheme(), QStringLiteral("zorvek"));
    EXPECT_EQ(appUrlSchemePrefix(), QStringLiteral("zorvek:"));
}

TEST(ServerEndpointTest, HandshakeWithThePinnedCaOnly)
{
    LoopbackFrontServer server;
    ASSERT_TRUE(server.start());
    // The built-in CA does not know the test server.
    EXPECT_FALSE(handshake(server, server.host()));
    // Server and host stay the same between the two handshakes, so the CA alone decides the
    // different results.
    setPinnedCaCertificateForTesting(server.trustedCaPem());
    EXPECT_TRUE(handshake(server, server.host()));
}

TEST(ServerEndpointTest, HandshakeRefusals)
{
    const struct
    {
        LoopbackFrontServer::Certificate certificate;
        QSsl::SslProtocol protocol;
        const char* what;
    } rows[] = {
        {LoopbackFrontServer::Certificate::ForeignCa, QSsl::TlsV1_3OrLater, "foreign CA"},
        {LoopbackFrontServer::Certificate::WrongHost, QSsl::TlsV1_3OrLater, "wrong host"},
        {LoopbackFrontServer::Certificate::Trusted, QSsl::TlsV1_2, "TLS 1.2 only"},
    };
    // A row departs from a working setup in one respect, so the refusal has one cause; the TLS 1.2
    // row, for example, uses the trusted certificate.
    for (const auto& row : rows) {
        LoopbackFrontServer::Options options;
        options.certificate = row.certificate;
        options.protocol = row.protocol;
        LoopbackFrontServer server;
        ASSERT_TRUE(server.start(options)) << row.what;
        setPinnedCaCertificateForTesting(server.trustedCaPem());
        EXPECT_FALSE(handshake(server, server.host())) << row.what;
    }
}

// The suites and the curve are what the client offers, not just what it lists:
// a server that shares none of them with it gets no connection.
TEST(ServerEndpointTest, OnlyTheTwoSuitesAndTheOneCurveAreOffered)
{
    const struct
    {
        const char* cipher;
        const char* curve;
        bool connects;
    } rows[] = {
        {"TLS_AES_128_GCM_SHA256", nullptr, true},
        {"TLS_AES_256_GCM_SHA384", nullptr, true},
        {"TLS_CHACHA20_POLY1305_SHA256", nullptr, false},
        {nullptr, "prime256v1", true},
        {nullptr, "secp384r1", false},
    };
    for (const auto& row : rows) {
        // A row fills one of the two columns; the null one leaves that option of the server at its
        // default.
        const QString what = QString::fromLatin1(row.cipher ? row.cipher : row.curve);
        LoopbackFrontServer::Options options;
        if (row.cipher) {
            const QSslCipher cipher(QString::fromLatin1(row.cipher));
            // A name the TLS library does not know gives a null cipher. Without this check, a row
            // that expects a refusal could pass merely because the server had no usable suite.
            ASSERT_FALSE(cipher.isNull()) << what.toStdString();
            options.ciphers = {cipher};
        }
        if (row.curve) {
            const auto curve = QSslEllipticCurve::fromShortName(QString::fromLatin1(row.curve));
            ASSERT_TRUE(curve.isValid()) << what.toStdString();
            options.curves = {curve};
        }
        LoopbackFrontServer server;
        ASSERT_TRUE(server.start(options)) << what.toStdString();
        setPinnedCaCertificateForTesting(server.trustedCaPem());
        EXPECT_EQ(handshake(server, server.host()), row.connects) << what.toStdString();
        // The refusing server itself works with a client of the library's
        // defaults that trusts the same CA.
        QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
        plain.setCaCertificates(QSslCertificate::fromData(server.trustedCaPem(), QSsl::Pem));
        EXPECT_TRUE(handshake(server, server.host(), nullptr, plain)) << what.toStdString();
    }
}
