/*
 * Supplies the server host and ports, the URL scheme and the TLS configurations for connections.
 * The pinned configuration is built once from the CA text, cached under a mutex and handed out as
 * a copy. The frontend and message service variants add their own stored session ticket to such a
 * copy, so the cache stays free of tickets. Builds with test settings can override host, ports and
 * CA.
 */
#include "core/network/serverendpoint.h"

#include "core/utils/tlssessionticket.h"
#include "frontdeployment.h"

#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslEllipticCurve>

#include <mutex>

Q_LOGGING_CATEGORY(lcEndpoint, "c.other.  ")

namespace {

// The ticket is offered only before its expiry; one without a valid expiry
// never is.
QSslConfiguration withUsableTicket(QSslConfiguration configuration, const CoreApi::TlsSessionTicket& ticket)
{
    // Expiry is judged in UTC at each call, so a ticket that has run out since the last connection
    // is left off and the handshake is a full one.
    const QByteArray usable = ticket.usableTicket(QDateTime::currentDateTimeUtc());
    if (!usable.isEmpty())
        configuration.setSessionTicket(usable);
    return configuration;
}

QSslConfiguration buildPinnedConfiguration(const QByteArray& caPem)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the default CA list instead of adding to it, so the system's authorities do not
    // vouch for a pinned connection.
    configuration.setCaCertificates(QSslCertificate::fromData(caPem, QSsl::Pem));
    configuration.setSslOption(QSsl::SslOptionDisableSessionTickets, false);
    // Qt disables session persistence by default; without this the socket's configuration would
    // not expose a ticket to store for the next connection.
    configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    configuration.setSslOption(QSsl::SslOptionDisableSessionSharing, false);
    configuration.setCiphers({QSslCipher(QStringLiteral("TLS_AES_128_GCM_SHA256")),
                              QSslCipher(QStringLiteral("TLS_AES_256_GCM_SHA384"))});
    configuration.setEllipticCurves({QSslEllipticCurve::fromShortName(QStringLiteral("prime256v1"))});
    configuration.setProtocol(QSsl::TlsV1_3OrLater);
    return configuration;
}

// The CA text and the configuration derived from it. The configuration is valid just while built
// is true, and the mutex must be held to touch the members.
struct PinnedState
{
    // A standard mutex: the thread checker sees its hand-overs.
    std::mutex mutex;
    QByteArray caPem = QByteArray(ZORVEK_PINNED_CA_PEM);
    bool built = false;
    QSslConfiguration configuration;
};

PinnedState& pinnedState()
{
    static PinnedState state;
    return state;
}

}  // namespace

QString serverEntryPoint()
{
    QString host;
#if ZORVEK_TEST_SERVER_SETTINGS
    const QByteArray forced = qgetenv("ZORVEK_TEST_FORCE_TEST_SERVERS");
    if (!forced.isEmpty()) {
        host = QString::fromUtf8(forced);
        qCDebug(lcEndpoint) << "serverEntryPoint" << "using configured server address: " << host;
    }
#endif
    if (host.isEmpty())
        host = QStringLiteral(ZORVEK_FRONT_HOST);
    return host;
}

namespace {

// Takes the test variable if it parses as a number in range, otherwise the deployed port: "8443"
// is used, while "abc", "-1" and "70000" fall back.
quint16 portSetting(const char* testVariable, quint16 deployed)
{
#if ZORVEK_TEST_SERVER_SETTINGS
    bool ok = false;
    const qint64 port = qEnvironmentVariable(testVariable).toLongLong(&ok);
    // A negative value would wrap into an unrelated port.
    if (ok && port > 0 && port < 65535)
        return quint16(port);
#else
    Q_UNUSED(testVariable)
#endif
    return deployed;
}

}  // namespace

quint16 serverPort() { return portSetting("ZORVEK_TEST_FORCE_TEST_PORT", quint16(ZORVEK_FRONT_DEFAULT_PORT)); }

quint16 callEndPort() { return portSetting("ZORVEK_TEST_FORCE_CALL_END_PORT", quint16(ZORVEK_CALL_END_PORT)); }

QSslConfiguration pinnedSslConfiguration()
{
    PinnedState& state = pinnedState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Built on first use and again after the CA text is replaced; holding the lock throughout
    // keeps a second thread from seeing a half-built configuration.
    if (!state.built) {
        state.configuration = buildPinnedConfiguration(state.caPem);
        state.built = true;
    }
    return state.configuration;
}

QSslConfiguration defaultSslConfiguration()
{
    // Captured at the first call, so later changes to Qt's default configuration do not show here.
    static const QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    return configuration;
}

QSslConfiguration sslConfigurationForUrl(const QUrl& url)
{
    static const QStringList domains = {QStringLiteral(ZORVEK_PRODUCT_DOMAIN_1),
                                        QStringLiteral(ZORVEK_PRODUCT_DOMAIN_2),
                                        QStringLiteral(ZORVEK_PRODUCT_DOMAIN_3)};
    const QString host = url.host(QUrl::FullyDecoded);
    for (const QString& domain : domains) {
        // The empty check matters because contains() is true for an empty string, which would pin
        // every host.
        if (!domain.isEmpty() && host.contains(domain, Qt::CaseSensitive))
            return pinnedSslConfiguration();
    }
    // A whole host, not a part of one: an address such as 127.0.0.1 is
    // contained in others.
    static const QString extraHost = QStringLiteral(ZORVEK_PINNED_EXTRA_HOST);
    if (!extraHost.isEmpty() && host == extraHost)
        return pinnedSslConfiguration();
    return defaultSslConfiguration();
}

QSslConfiguration frontendSslConfiguration()
{
    return withUsableTicket(pinnedSslConfiguration(), CoreApi::frontendSessionTicket());
}

QSslConfiguration messageServiceSslConfiguration()
{
    return withUsableTicket(pinnedSslConfiguration(), CoreApi::messageServiceSessionTicket());
}

void setFrontendSessionTicket(const QByteArray& ticket, const QDateTime& expiry)
{
    CoreApi::frontendSessionTicket().set(ticket, expiry);
}

void setMessageServiceSessionTicket(const QByteArray& ticket, const QDateTime& expiry)
{
    CoreApi::messageServiceSessionTicket().set(ticket, expiry);
}

QByteArray pinnedCaCertificate()
{
    PinnedState& state = pinnedState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.caPem;
}

QString appUrlScheme()
{
    return QStringLiteral(ZORVEK_APP_URL_SCHEME);
}

QString appUrlSchemePrefix()
{
    static const QString prefix = appUrlScheme() + QLatin1Char(':');
    return prefix;
}

#if ZORVEK_TEST_SERVER_SETTINGS
// A release build has none: nothing in it replaces the product's CA.
void setPinnedCaCertificateForTesting(const QByteArray& pem)
{
    PinnedState& state = pinnedState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.caPem = pem;
    // Makes the next pinnedSslConfiguration() rebuild from the new CA; copies already handed out
    // keep the old one.
    state.built = false;
}
#endif
