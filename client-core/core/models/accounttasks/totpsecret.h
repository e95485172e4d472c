#pragma once

// The shared secret of a time-based one-time-password authenticator and the
// URI an authenticator application reads. The secret is made at run time
// only: never stored, never logged.

#include <QByteArray>

// 16 random bytes as Base32 without padding: 26 characters.
QByteArray generateTotpSecret();

// Base32 (RFC 4648 alphabet, most significant bit first) without padding.
QByteArray encodeTotpBase32(const QByteArray& bytes);

// "otpauth://totp/<label>?secret=<secret>[&issuer=<issuer>]", label and issuer
// as they are.
QByteArray makeTotpProvisioningUri(const QByteArray& secret, const QByteArray& label, const QByteArray& issuer);
