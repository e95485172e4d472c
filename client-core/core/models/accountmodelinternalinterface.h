#pragma once

#include "core/datamodels/deviceidentity.h"
#include "core/models/pendingregistration.h"
#include "core/storages/_account.h"
#include "core/storages/_keypair.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace CoreApi {

// The accounts model as the other core components read the signed-in
// account: its certificate and keys and the values kept with it. Called on
// the core's execution thread.
class AccountModelInternalInterface
{
public:
    virtual ~AccountModelInternalInterface() = default;

    // Replaces the in-memory account and forgets the cached login key.
    virtual void setAccount(const _Account& account) = 0;
    virtual bool hasAccount() = 0;
    // An account whose first login pair has a certificate.
    virtual bool hasLoginCertificate() = 0;
    virtual qint64 getMyContactId() = 0;
    virtual qint64 getMyDeviceHash() = 0;
    virtual QString getCurrentCredentialOrigin() = 0;
    // All zero and empty without an account.
    virtual DeviceIdentity getCurrentDevice() = 0;
    // PEM; empty while there is no account. A New pair before a Current one.
    virtual QByteArray getLoginCertificate() = 0;
    virtual QByteArray getLoginPrivateKey() = 0;
    // A Current pair before a New one.
    virtual QByteArray getEncryptionPrivateKey() = 0;
    virtual QList<_KeyPair> getLoginKeyPairs() = 0;
    virtual QList<QByteArray> getEncryptionSubjectKeyIds() = 0;
    // False, storing nothing, when no random salt could be drawn.
    virtual bool generateSessionSalt() = 0;
    virtual qint64 getSessionSalt() = 0;
    virtual void setTestMark(int mark) = 0;
    virtual quint8 getTestMark() = 0;
    virtual void setAccountNamePublished() = 0;
    virtual bool getAccountNamePublished() = 0;
    virtual PendingRegistration getPendingRegistration() = 0;
    virtual void setCurrentCredential(int type, const QString& credential) = 0;
    virtual int getCurrentCredential() = 0;
    // Forgets the account in memory and the stored session values.
    virtual void resetAccount() = 0;
    virtual bool isRegSessionCodeValid() = 0;
    virtual void setLastCheckLoginDate() = 0;
    virtual QDateTime getLastCheckLoginDate() = 0;
    virtual void setRegisterSessionWithCodeTimes(const QByteArray& sessionId, const QDateTime& endDate,
                                                 const QDateTime& codeValidTill,
                                                 const QDateTime& codeChangePossibleFrom) = 0;
    virtual void setRegSessionCodeChangePossibleFrom(const QDateTime& date) = 0;
    virtual QDateTime getRegSessionCodeChangePossibleFrom() = 0;
    virtual QByteArray getRegSessionId() = 0;
    virtual void setRegSessionTmpPassword(const QString& password) = 0;
    virtual QString getRegSessionTmpPassword() = 0;
    // A passed session is cleared and does not count.
    virtual bool hasValidRegisterSession() = 0;
    virtual void clearRegisterSession(bool alsoTmpPassword) = 0;
    virtual void setRegRepeatAuthorization(bool value) = 0;
    // A repeat authorisation with a registration session still running.
    virtual bool isRepeatAuthorizationPending() = 0;
    virtual bool getRegRepeatAuthorization() = 0;
    // The message service's TLS session ticket, kept with the account so
    // that later connections can resume the session.
    virtual void storeSMApiSessionTicket(const QByteArray& ticket, const QDateTime& validTill) = 0;
};

}  // namespace CoreApi
