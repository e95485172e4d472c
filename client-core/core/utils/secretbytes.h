#pragma once

#include <QByteArray>
#include <QHash>

#include <openssl/crypto.h>

namespace CoreApi {

// Lets go of a secret. The bytes are overwritten when this was their only
// holder; a copy still shared (with the account's own record) is left whole
// to its other holders, which let go of it the same way.
inline void releaseSecret(QByteArray& bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes = QByteArray();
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
