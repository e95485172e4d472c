#pragma once

#include <QByteArray>
#include <QtGlobal>

// The one-time passwords of an account's two-factor key as an authenticator
// computes them from the key's provisioning URI, which names no algorithm,
// digit count or period: the defaults of such URIs, HMAC-SHA-1 over the
// 30-second step count, six digits (RFC 6238 over RFC 4226).
namespace FrontPeerTotp {

constexpr int kPeriodSeconds = 30;
constexpr int kDigits = 6;

// RFC 4648 Base32 text (upper case, padding optional) to bytes; ok false for
// any other character or a bad padding.
QByteArray base32Decode(const QByteArray& text, bool* ok);
QByteArray base32Encode(const QByteArray& bytes);
// The code of the key for the step holding the time, `digits` decimal digits.
QByteArray code(const QByteArray& key, qint64 unixSeconds, int digits = kDigits);
// True when the code is the key's for the time's step or the one before or
// after it: the server allows an authenticator's clock that far off.
bool accepts(const QByteArray& key, const QByteArray& code, qint64 unixSeconds);

}  // namespace FrontPeerTotp
