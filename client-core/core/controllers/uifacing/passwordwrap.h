#pragma once

#include "core/controllers/uifacing/passwordwrapcosts.h"

#include <QByteArray>
#include <QString>

// The container password sealed under a short secret (a PIN or a biometric
// key) for the time the client runs: 16-byte salt, 12-byte nonce, the
// AES-256-GCM ciphertext of the password's UTF-8 bytes and its 16-byte tag,
// keyed by Argon2id of the secret. Each wrap draws a fresh salt and nonce.
class PasswordWrap
{
public:
    static constexpr int saltSize = 16;
    static constexpr int nonceSize = 12;
    static constexpr int tagSize = 16;

    // An empty text wraps to an empty value; empty also when sealing fails.
    static QByteArray wrap(const QString& text, const QString& key, const PasswordWrapCosts& costs);
    // Empty for an empty value, a wrong key or a damaged value.
    static QString unwrap(const QByteArray& wrapped, const QString& key, const PasswordWrapCosts& costs);

    // Overwrites the text's characters before it is emptied.
    static void cleanse(QString& text);
};
