/*
 * Declares the SQL-backed implementation of the account storage interface. Account, credential and
 * key calls work on the inherited database connection through statements kept in members, while
 * the session calls go to the shared settings storage. loadAccount needs both, since it adds the
 * test mark from the settings to the rows it reads. The virtual clock and random source are the
 * points where a subclass can make session expiry and generated request numbers predictable.
 */
#pragma once

#include "core/storages/localaccountstorageinterface.h"

#include <QSqlQuery>

#include <memory>

class LocalSettingsStorage;
class QThread;

// The own account in the encrypted container: tables Accounts (one row, id 1),
// AccountCredentials and AccountKeys; the session values live in the settings
// storage.
class LocalAccountStorage : public LocalAccountStorageInterface
{
    Q_OBJECT

public:
    // settingsStorage must not be null: the session methods and loadAccount use it without a
    // check. A null thread leaves the object on the thread that creates it.
    LocalAccountStorage(std::shared_ptr<QThread> thread, QSqlDatabase database,
                        std::shared_ptr<LocalSettingsStorage> settingsStorage);
    ~LocalAccountStorage() override;

public slots:
    _Account loadAccount() override;
    _Account saveAccount(qint64 contactId, const QString& credential, const DeviceIdentity& device,
                                 uint credentialType) override;
    bool updateAccountKeysAndCertificates(const QByteArray& loginPrivKey, const QByteArray& encPrivKey,
                                                  const QByteArray& loginCert, const QByteArray& encCert,
                                                  qint64 reqId) override;
    bool setAccountKeysState(qint64 reqId, int state) override;
    bool insertImportedAccountKeyAndCertificate(const QByteArray& loginPrivKey,
                                                        const QByteArray& loginCert) override;
    void deleteAccountKeys() override;
    bool isRegisterSessionValid() override;
    void clearRegisterSession(bool alsoTmpPassword) override;
    void clearSessionValues() override;
    void setRegRepeatAuthorization(bool value) override;
    bool getRegRepeatAuthorization() override;
    void setAccountNamePublished() override;
    bool getAccountNamePublished() override;
    void setRegSessionTmpPassword(const QString& password) override;
    QString getRegSessionTmpPassword() override;
    void setCurrentCredential(int type, const QString& credential) override;
    int getCurrentCredential() override;
    QString getCurrentCredentialOrigin() override;
    void setTestMark(int mark) override;
    quint8 getTestMark() override;
    QDateTime getRegSessionCodeValidTill() override;
    void setSalt(qint64 salt) override;
    qint64 getSalt() override;
    void setLastCheckLoginDate() override;
    QDateTime getLastCheckLoginDate() override;
    void setRegisterSessionWithCodeTimes(const QByteArray& sessionId, const QDateTime& endDate,
                                                 const QDateTime& codeValidTill,
                                                 const QDateTime& codeChangePossibleFrom) override;
    void setRegSessionCodeChangePossibleFrom(const QDateTime& date) override;
    QDateTime getRegSessionCodeChangePossibleFrom() override;
    QByteArray getRegSessionId() override;
    void setTlsSessionTicketFrontend(const QByteArray& ticket, const QDateTime& validTill) override;
    void setTlsSessionTicketSmapi(const QByteArray& ticket, const QDateTime& validTill) override;
    QByteArray getTlsSessionTicketFrontend() override;
    QByteArray getTlsSessionTicketSmapi() override;
    QDateTime getTlsSessionTicketFrontendValidTill() override;
    QDateTime getTlsSessionTicketSmapiValidTill() override;

protected:
    bool migrate(int fromVersion) override;
    int version() const override;
    // Parent table first: credentials and keys both refer to Accounts.
    QStringList createTablesQueries() const override;

    // Local time; tests put their own clock in place.
    virtual QDateTime currentDateTime() const;
    // 8 bytes of the cryptographic random source as a signed number.
    virtual qint64 randomNumber() const;

private:
    // Both helpers fix the settings section, so a new session value added through them is also
    // covered by clearSessionValues.
    QVariant readSession(const QString& key);
    void writeSession(const QString& key, const QVariant& value);
    qint64 randomReqId() const;
    bool migrateFromVersion0();
    bool migrateFromVersion2();

    std::shared_ptr<LocalSettingsStorage> settingsStorage_;
    // The queries are created on first use and then kept. They belong to the connection, so they
    // may only be used on its thread. As members of the derived class they are destroyed before
    // the inherited database_. Methods finish them after use so that no statement stays active
    // between calls.
    std::unique_ptr<QSqlQuery> insertAccountQuery_;
    std::unique_ptr<QSqlQuery> insertCredentialQuery_;
    std::unique_ptr<QSqlQuery> selectCredentialsQuery_;
    std::unique_ptr<QSqlQuery> selectAccountsQuery_;
    std::unique_ptr<QSqlQuery> insertKeysQuery_;
    std::unique_ptr<QSqlQuery> selectKeysQuery_;
    std::unique_ptr<QSqlQuery> updateKeysStateQuery_;
};
