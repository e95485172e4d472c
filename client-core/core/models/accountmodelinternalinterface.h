#pragma once

#include "core/storages/_keypair.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace CoreApi {

// The accounts model as the other core components read the signed-in
// account: its certificate and keys and the values kept with it. Called on
// the core's execution thread.
class AccountModelInternalInterface
{
public:
    virtual ~AccountModelInternalInterface() = default;

    virtual qint64 getMyContactId() = 0;
    virtual qint64 getMyDeviceHash() = 0;
    // The salt of the signed-in session: it masks login hashes towards the
    // server and salts the hashes kept outside the container.
    virtual qint64 getSessionSalt() = 0;
    // PEM; empty while there is no account.
    virtual QByteArray getLoginCertificate() = 0;
    virtual QList<_KeyPair> getLoginKeyPairs() = 0;
    // The message service's TLS session ticket, kept with the account so
    // that later connections can resume the session.
    virtual void storeSMApiSessionTicket(const QByteArray& ticket, const QDateTime& validTill) = 0;
};

}  // namespace CoreApi
