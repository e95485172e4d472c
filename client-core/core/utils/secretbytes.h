#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <openssl/crypto.h>

#include <utility>

namespace CoreApi {

// Overwrites a secret in place when this is its only holder. A copy still
// shared (with the account's own record) is left whole to its other holders,
// which overwrite it the same way when they let go.
inline void overwriteSecret(QByteArray& bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

// Lets go of a secret, overwriting it first where that harms no other holder.
inline void releaseSecret(QByteArray& bytes)
{
    overwriteSecret(bytes);
    bytes = QByteArray();
}

// Takes the place of a secret, overwriting the one given up where this was
// its last holder. By value: the same bytes given again are shared, so they
// stay whole.
inline void replaceSecret(QByteArray& held, QByteArray next)
{
    releaseSecret(held);
    held = std::move(next);
}

// The same for a secret text (a password or a code as typed).
inline void releaseSecret(QString& text)
{
    if (!text.isEmpty() && text.isDetached())
        OPENSSL_cleanse(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    text = QString();
}

// A copy of a secret in bytes of its own, so that its holder can overwrite
// them when it lets go.
inline QByteArray separateSecret(const QByteArray& bytes) { return QByteArray(bytes.constData(), bytes.size()); }

template <typename Key>
void releaseSecrets(QHash<Key, QByteArray>& secrets)
{
    for (auto it = secrets.begin(); it != secrets.end(); ++it)
        releaseSecret(it.value());
    secrets.clear();
}

}  // namespace CoreApi
