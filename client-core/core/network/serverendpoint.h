#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

// Where the front connection goes and how TLS to the product's own servers is
// set up. Process-wide and safe from any thread: every caller gets its own copy
// of a configuration.

// The front host; ZORVEK_TEST_FORCE_TEST_SERVERS, when set and not empty,
// replaces the built-in one (except in a release build, which never reads it).
QString serverEntryPoint();
// ZORVEK_TEST_FORCE_TEST_PORT when it is a non-zero integer below 65535 (not
// in a release build), otherwise 1443.
quint16 serverPort();
// The UDP port of the call-end service on the front host (or the host a push
// names): ZORVEK_TEST_FORCE_CALL_END_PORT under the same rule, otherwise 9000.
quint16 callEndPort();

// TLS 1.3 only, two AES-GCM suites, prime256v1 only, session tickets on, and
// the built-in CA as the only trusted authority.
QSslConfiguration pinnedSslConfiguration();
// A copy of Qt's default configuration, taken once.
QSslConfiguration defaultSslConfiguration();
// The pinned configuration for hosts within the product's domains (and for
// the one host a build may add to them, ZORVEK_PINNED_EXTRA_HOST).
QSslConfiguration sslConfigurationForUrl(const QUrl& url);
// The pinned configuration plus the connection's session ticket while it is
// valid.
QSslConfiguration frontendSslConfiguration();
QSslConfiguration messageServiceSslConfiguration();
void setFrontendSessionTicket(const QByteArray& ticket, const QDateTime& expiry);
void setMessageServiceSessionTicket(const QByteArray& ticket, const QDateTime& expiry);

QByteArray pinnedCaCertificate();
QString appUrlScheme();
QString appUrlSchemePrefix();

// Test builds point the client at a loopback peer: replaces the built-in CA
// for the rest of the process. Not reachable from any outside input, and
// not in a release build.
void setPinnedCaCertificateForTesting(const QByteArray& pem);
