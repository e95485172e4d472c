/*
 * Connects a receiver to the account signals of a connection and turns each emission into one
 * text, a name followed by its values with colons between, which tests compare as plain strings.
 * Small helper lambdas format numbers and byte arrays, and the signals that carry just an opaque
 * and a result share one maker of handlers. All connections are direct, so note is called during
 * the emit and the texts keep the order of emission.
 */
#pragma once

#include "core/network/frontendconnection.h"

#include <QStringList>

#include <functional>

// Every signal of the account family as a short text with its values, handed
// to note on the emitting thread.
inline void recordFrontAccountSignals(FrontendConnection* c, QObject* receiver,
                                      const std::function<void(const QString&)>& note)
{
    // No prefix and no leading zeros: 0 gives "0" and 0x77 gives "77". Signed values are cast to
    // quint64 by the caller, which turns -5 into fffffffffffffffb.
    const auto hex = [](quint64 value) { return QString::number(value, 16); };
    // Returns a handler for one signal. It keeps the pointer to the name, not a copy, so the name
    // has to outlive the connection; the string literals passed below do.
    const auto two = [note, hex](const char* name) {
        return [note, hex, name](quint64 o, quint64 r) { note(QString(name) + ":" + hex(o) + ":" + hex(r)); };
    };
    // Keeps a null array apart from an empty one: null becomes the word null, empty leaves nothing
    // between the colons.
    const auto text = [](const QByteArray& bytes) { return bytes.isNull() ? QStringLiteral("null") : QString::fromUtf8(bytes); };
    using I = FrontendConnectionInterface;
    // A queued connection would need an event loop and would deliver after the emit had returned.
    // The price is that note must be fit to run on the emitting thread.
    const auto direct = Qt::DirectConnection;
    // The lambdas copy note and the helpers, because they run long after this function has
    // returned.
    QObject::connect(c, &I::callbackNewUserResult, receiver,
                     [=](quint64 o, quint64 r, const QByteArray& captcha, int ttl, const QByteArray& session, int sessionTtl) {
                         note("newUser:" + hex(o) + ":" + hex(r) + ":" + text(captcha) + ":" + QString::number(ttl) + ":"
                              + text(session) + ":" + QString::number(sessionTtl));
                     },
                     direct);
    QObject::connect(c, &I::callbackNewUserWithoutCaptchaResult, receiver, two("newUserWithoutCaptcha"), direct);
    // Captcha and card can each be null, and the test of failed and successful verification
    // depends on seeing which one is.
    QObject::connect(c, &I::callbackNewUserVerifyResult, receiver,
                     [=](quint64 o, quint64 r, const QByteArray& captcha, const QByteArray& card) {
                         note("verify:" + hex(o) + ":" + hex(r) + ":" + text(captcha) + ":" + text(card));
                     },
                     direct);
    // The result is signed in this signal and in the new-captcha one; the cast keeps its bits, so
    // it prints like the unsigned results.
    QObject::connect(c, &I::callbackCodeResent, receiver,
                     [=](quint64 o, qint64 r) { note("codeResent:" + hex(o) + ":" + hex(quint64(r))); }, direct);
    QObject::connect(c, &I::callbackNewCaptcha, receiver,
                     [=](quint64 o, qint64 r, const QByteArray& captcha) {
                         note("newCaptcha:" + hex(o) + ":" + hex(quint64(r)) + ":" + text(captcha));
                     },
                     direct);
    QObject::connect(c, &I::callbackCheckLoginResult, receiver, two("checkLogin"), direct);
    QObject::connect(c, &I::callbackChangeLoginPasswordResult, receiver, two("changePassword"), direct);
    // The third value is printed in hex too: 0x5105 ends the text with 5105.
    QObject::connect(c, &I::callbackCertReq, receiver,
                     [=](quint64 o, quint64 r, quint64 reqId) { note("certReq:" + hex(o) + ":" + hex(r) + ":" + hex(reqId)); },
                     direct);
    // The lists give just their sizes, encryption certificates first. A test that needs their
    // content connects to the signal itself.
    QObject::connect(c, &I::callbackCertMakeResult, receiver,
                     [=](quint64 o, quint64 r, const CertMakeResultParams& p) {
                         note("certMake:" + hex(o) + ":" + hex(r) + ":" + hex(quint64(p.value)) + ":"
                              + QString::number(p.encryptionCertificates.size()) + ":"
                              + QString::number(p.loginCertificates.size()));
                     },
                     direct);
    QObject::connect(c, &I::callbackGetContentCertResult, receiver,
                     [=](quint64 o, quint64 r, const QByteArray& cert) { note("contentCert:" + hex(o) + ":" + hex(r) + ":" + text(cert)); },
                     direct);
    // The byte is promoted to int before it is formatted, so 0xFE prints as 254 and not as a
    // character.
    QObject::connect(c, &I::callbackEncryptionCertsV4Result, receiver,
                     [=](quint64 o, quint64 r, const QByteArrayList& certs, quint8 find) {
                         note("encCerts:" + hex(o) + ":" + hex(r) + ":" + QString::number(certs.size()) + ":"
                              + QString::number(find));
                     },
                     direct);
    // The size comes before the flag: ":2:0" at the end means two certificates and a false flag,
    // ":0:1" none and a true one.
    QObject::connect(c, &I::callbackOwnEncryptionCertsV4Result, receiver,
                     [=](quint64 o, quint64 r, const QByteArrayList& certs, bool matches) {
                         note("ownCerts:" + hex(o) + ":" + hex(r) + ":" + QString::number(certs.size()) + ":"
                              + QString::number(matches));
                     },
                     direct);
    QObject::connect(c, &I::callbackSMAPIRenewTokenResult, receiver,
                     [=](quint64 o, quint64 r, const QByteArray& token) { note("renewToken:" + hex(o) + ":" + hex(r) + ":" + text(token)); },
                     direct);
    QObject::connect(c, &I::callbackIs2FAEnabledResultReceived, receiver,
                     [=](quint64 o, quint64 r, bool enabled) { note("twoFA:" + hex(o) + ":" + hex(r) + ":" + QString::number(enabled)); },
                     direct);
    QObject::connect(c, &I::callbackSet2FAKeyResultReceived, receiver, two("set2FA"), direct);
    QObject::connect(c, &I::callbackCurrentDeviceNameUpdatedWithResult, receiver, two("deviceName"), direct);
    // Just the size goes into the text; the devices can be read from the deviceList of the
    // connection.
    QObject::connect(c, &I::callbackDeviceList, receiver,
                     [=](quint64 o, quint64 r, const QList<DeviceInfo>& devices) {
                         note("devices:" + hex(o) + ":" + hex(r) + ":" + QString::number(devices.size()));
                     },
                     direct);
    // The row count is decimal, unlike the opaque and result before it.
    QObject::connect(c, &I::callbackDeviceRemoved, receiver,
                     [=](quint64 o, quint64 r, int rows) { note("deviceRemoved:" + hex(o) + ":" + hex(r) + ":" + QString::number(rows)); },
                     direct);
    QObject::connect(c, &I::callbackSaveAppleVoipTokenResult, receiver, two("voipToken"), direct);
    QObject::connect(c, &I::callbackSendMessagingErrorInfoResult, receiver, two("errorInfo"), direct);
    QObject::connect(c, &I::callbackConnectionPreempted, receiver,
                     [=](const QByteArray& name) { note("preempted:" + text(name)); }, direct);
    // Carries no values. What tests look at is its place among the other texts, ahead of the
    // settings.
    QObject::connect(c, &I::callbackNowYouTester, receiver, [=] { note("tester"); }, direct);
    QObject::connect(c, &I::callbackClientSettingsResult, receiver,
                     [=](const QMap<QString, QString>& settings, uchar contour, qulonglong hash, bool changed) {
                         // A QMap is walked in key order, so the text does not depend on the order
                         // in which the pairs were sent. Commas and equals signs inside a key or
                         // value are not escaped, so test data with them would give an ambiguous
                         // text.
                         QStringList pairs;
                         for (auto it = settings.begin(); it != settings.end(); ++it)
                             pairs << it.key() + "=" + it.value();
                         note("settings:" + pairs.join(',') + ":" + QString::number(contour) + ":" + hex(hash) + ":"
                              + QString::number(changed));
                     },
                     direct);
}
