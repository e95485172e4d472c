/*
 * Sets the contract for storing the own account and the session values, apart from how they are
 * kept. The methods are slots, so they can be invoked through the meta-object on the thread the
 * storage lives on. Failures show only in the returned value: a default account or false, while
 * the void calls report nothing.
 */
#pragma once

#include "core/datamodels/deviceidentity.h"
#include "core/storages/_account.h"
#include "core/storages/abstractlocalstorage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The own account with its key generations, and the session values of sign-in
// and registration.
class LocalAccountStorageInterface : public AbstractLocalStorage
{
    Q_OBJECT

public:
    // The connection is taken by value and moved on to the base, together with the fixed name of
    // this storage.
    explicit LocalAccountStorageInterface(QSqlDatabase database)
        : AbstractLocalStorage(std::move(database), QStringLiteral("LocalAccountStorage"))
    {
    }

public slots:
    // A default account stands both for no stored account and for a failed read; callers cannot
    // tell the two apart.
    virtual _Account loadAccount() = 0;
    virtual _Account saveAccount(qint64 contactId, const QString& credential, const DeviceIdentity& device,
                                 uint credentialType) = 0;
    // reqId -1: a random never positive one.
    virtual bool updateAccountKeysAndCertificates(const QByteArray& loginPrivKey, const QByteArray& encPrivKey,
                                                  const QByteArray& loginCert, const QByteArray& encCert,
                                                  qint64 reqId) = 0;
    virtual bool setAccountKeysState(qint64 reqId, int state) = 0;
    // For a login key from elsewhere: it comes without an encryption key and does not retire the
    // present ones.
    virtual bool insertImportedAccountKeyAndCertificate(const QByteArray& loginPrivKey,
                                                        const QByteArray& loginCert) = 0;
    virtual void deleteAccountKeys() = 0;
    // A passed session is cleared.
    virtual bool isRegisterSessionValid() = 0;
    virtual void clearRegisterSession(bool alsoTmpPassword) = 0;
    virtual void clearSessionValues() = 0;
    virtual void setRegRepeatAuthorization(bool value) = 0;
    virtual bool getRegRepeatAuthorization() = 0;
    virtual void setAccountNamePublished() = 0;
    virtual bool getAccountNamePublished() = 0;
    virtual void setRegSessionTmpPassword(const QString& password) = 0;
    virtual QString getRegSessionTmpPassword() = 0;
    // The first getter below returns the type, the second the text.
    virtual void setCurrentCredential(int type, const QString& credential) = 0;
    virtual int getCurrentCredential() = 0;
    virtual QString getCurrentCredentialOrigin() = 0;
    virtual void setTestMark(int mark) = 0;
    virtual quint8 getTestMark() = 0;
    virtual QDateTime getRegSessionCodeValidTill() = 0;
    virtual void setSalt(qint64 salt) = 0;
    virtual qint64 getSalt() = 0;
    virtual void setLastCheckLoginDate() = 0;
    virtual QDateTime getLastCheckLoginDate() = 0;
    virtual void setRegisterSessionWithCodeTimes(const QByteArray& sessionId, const QDateTime& endDate,
                                                 const QDateTime& codeValidTill,
                                                 const QDateTime& codeChangePossibleFrom) = 0;
    virtual void setRegSessionCodeChangePossibleFrom(const QDateTime& date) = 0;
    virtual QDateTime getRegSessionCodeChangePossibleFrom() = 0;
    virtual QByteArray getRegSessionId() = 0;
    // The two tickets are independent, each with its own end time.
    virtual void setTlsSessionTicketFrontend(const QByteArray& ticket, const QDateTime& validTill) = 0;
    virtual void setTlsSessionTicketSmapi(const QByteArray& ticket, const QDateTime& validTill) = 0;
    virtual QByteArray getTlsSessionTicketFrontend() = 0;
    virtual QByteArray getTlsSessionTicketSmapi() = 0;
    virtual QDateTime getTlsSessionTicketFrontendValidTill() = 0;
    virtual QDateTime getTlsSessionTicketSmapiValidTill() = 0;
};
