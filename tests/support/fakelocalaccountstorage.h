/*
 * Setters keep the current value for the getters, and several also append to a public list that
 * tests read afterwards. The account itself is filled by saveAccount or setStoredAccount, and
 * updateAccountKeysAndCertificates adds key pairs to it. Transactions are only counted, so a
 * rollback undoes nothing that was written. Nothing here locks, so calls from several threads must
 * not overlap.
 */
#pragma once

// The own-account storage in memory: the values the account tasks and models
// write are kept and readable, every key update is recorded, and a test can
// make the key update fail. Header-only: only the tests that link the storage
// layer use it.

#include "core/storages/localaccountstorageinterface.h"

#include <QList>
#include <QPair>

class FakeLocalAccountStorage : public LocalAccountStorageInterface
{
public:
    // The arguments of one updateAccountKeysAndCertificates call, kept whether or not it
    // succeeded.
    struct KeysUpdate
    {
        QByteArray loginPrivKey;
        QByteArray encPrivKey;
        QByteArray loginCert;
        QByteArray encCert;
        qint64 reqId = 0;
    };
    // An empty sessionId stands for no session; the dates play no part in that.
    struct RegisterSession
    {
        QByteArray sessionId;
        QDateTime endDate;
        QDateTime codeValidTill;
        QDateTime codeChangePossibleFrom;
    };

    FakeLocalAccountStorage()
        : LocalAccountStorageInterface(QSqlDatabase())
    {
    }

    struct SavedAccount
    {
        qint64 contactId = 0;
        QString credential;
        DeviceIdentity device;
        uint credentialType = 0;
    };
    struct KeysState
    {
        qint64 reqId = 0;
        int state = 0;
    };

    _Account loadAccount() override
    {
        // Lets a test check how often the account is loaded; storedAccount reads it without
        // counting.
        ++loadCount;
        return account_;
    }
    _Account saveAccount(qint64 contactId, const QString& credential, const DeviceIdentity& device,
                         uint credentialType) override
    {
        savedAccounts.append(SavedAccount{contactId, credential, device, credentialType});
        // There is one account, with id 1. Saving again overwrites the fields below but leaves the
        // key pairs and the test mark already in account_, while savedAccounts keeps both saves.
        account_.id = 1;
        account_.contactId = contactId;
        account_.credential = credential;
        account_.deviceHash = quint64(device.deviceHash);
        account_.deviceName = device.deviceName;
        account_.deviceUniqueHash = device.deviceUniqueHash;
        account_.credentialType = credentialType;
        return account_;
    }
    bool updateAccountKeysAndCertificates(const QByteArray& loginPrivKey, const QByteArray& encPrivKey,
                                          const QByteArray& loginCert, const QByteArray& encCert,
                                          qint64 reqId) override
    {
        // Recorded before the flag is checked, so a failed update appears in keysUpdates while
        // account_ stays unchanged.
        keysUpdates.append(KeysUpdate{loginPrivKey, encPrivKey, loginCert, encCert, reqId});
        if (!keysUpdateSucceeds)
            return false;
        // Stored as a New generation, which loads first.
        _KeyPair login;
        login.reqId = reqId;
        login.privateKey = loginPrivKey;
        login.certificate = loginCert;
        // The copy carries the reqId over, so the login and encryption pairs of one update share
        // it; only the key and certificate are replaced.
        _KeyPair encryption = login;
        encryption.privateKey = encPrivKey;
        encryption.certificate = encCert;
        // The newest pair is at index 0: updates with reqId 5 and then 6 leave the order 6, 5.
        account_.loginKeyPairs.prepend(login);
        account_.encKeyPairs.prepend(encryption);
        return true;
    }
    bool setAccountKeysState(qint64 reqId, int state) override
    {
        // Only recorded: the key pairs in account_ are not changed, so tests check keysStates.
        keysStates.append(KeysState{reqId, state});
        return true;
    }
    bool insertImportedAccountKeyAndCertificate(const QByteArray& privateKey, const QByteArray& certificate) override
    {
        // Unlike a failed keys update, a failed import leaves no entry.
        if (!importSucceeds)
            return false;
        importedKeys.append(qMakePair(privateKey, certificate));
        return true;
    }
    // Empties the recorded updates, so a test that wants to check them must read keysUpdates
    // before this runs.
    void deleteAccountKeys() override { keysUpdates.clear(); }
    // Only the id is checked; a session whose endDate has passed still counts as valid.
    bool isRegisterSessionValid() override { return !registerSession.sessionId.isEmpty(); }
    void clearRegisterSession(bool alsoTmpPassword) override
    {
        // The flag is kept for each clear, so a test can tell which clears also dropped the
        // temporary password.
        registerSessionClears.append(alsoTmpPassword);
        // The id and endDate go, while codeValidTill and codeChangePossibleFrom keep their values.
        registerSession.sessionId.clear();
        registerSession.endDate = QDateTime();
        if (alsoTmpPassword)
            tmpPassword_.clear();
    }
    // Resets all four session fields, but keeps the temporary password and adds nothing to
    // registerSessionClears.
    void clearSessionValues() override { registerSession = RegisterSession(); }
    void setRegRepeatAuthorization(bool value) override
    {
        repeatAuthorizationWrites.append(value);
        // The getter returns the last value, while repeatAuthorizationWrites keeps them all,
        // repeats included.
        repeatAuthorization_ = value;
    }
    bool getRegRepeatAuthorization() override { return repeatAuthorization_; }
    void setAccountNamePublished() override { namePublished_ = true; }
    bool getAccountNamePublished() override { return namePublished_; }
    void setRegSessionTmpPassword(const QString& password) override { tmpPassword_ = password; }
    QString getRegSessionTmpPassword() override { return tmpPassword_; }
    void setCurrentCredential(int type, const QString& credential) override
    {
        currentCredentialType = type;
        currentCredential = credential;
    }
    int getCurrentCredential() override { return currentCredentialType; }
    QString getCurrentCredentialOrigin() override { return currentCredential; }
    // The mark is cut to 8 bits: 255 is kept, 256 reads back as 0.
    void setTestMark(int mark) override { account_.testMark = quint8(mark); }
    quint8 getTestMark() override { return account_.testMark; }
    QDateTime getRegSessionCodeValidTill() override { return registerSession.codeValidTill; }
    void setSalt(qint64 salt) override { salt_ = salt; }
    qint64 getSalt() override { return salt_; }
    // Uses the real clock, so a test can check a range but not an exact time. Before the first
    // call the getter returns a null date.
    void setLastCheckLoginDate() override { lastCheckLoginDate_ = QDateTime::currentDateTime(); }
    QDateTime getLastCheckLoginDate() override { return lastCheckLoginDate_; }
    void setRegisterSessionWithCodeTimes(const QByteArray& sessionId, const QDateTime& endDate,
                                         const QDateTime& codeValidTill,
                                         const QDateTime& codeChangePossibleFrom) override
    {
        registerSession = RegisterSession{sessionId, endDate, codeValidTill, codeChangePossibleFrom};
        // A copy of the session as written; a later setRegSessionCodeChangePossibleFrom changes
        // registerSession but not this entry.
        registerSessionWrites.append(registerSession);
    }
    void setRegSessionCodeChangePossibleFrom(const QDateTime& date) override
    {
        registerSession.codeChangePossibleFrom = date;
    }
    QDateTime getRegSessionCodeChangePossibleFrom() override { return registerSession.codeChangePossibleFrom; }
    QByteArray getRegSessionId() override { return registerSession.sessionId; }
    void setTlsSessionTicketFrontend(const QByteArray& ticket, const QDateTime& validTill) override
    {
        frontTicket_ = ticket;
        frontTicketValidTill_ = validTill;
    }
    void setTlsSessionTicketSmapi(const QByteArray& ticket, const QDateTime& validTill) override
    {
        smapiTicket_ = ticket;
        smapiTicketValidTill_ = validTill;
    }
    // The ticket is returned even after its validTill has passed; the caller has to compare the
    // date itself.
    QByteArray getTlsSessionTicketFrontend() override { return frontTicket_; }
    QByteArray getTlsSessionTicketSmapi() override { return smapiTicket_; }
    QDateTime getTlsSessionTicketFrontendValidTill() override { return frontTicketValidTill_; }
    QDateTime getTlsSessionTicketSmapiValidTill() override { return smapiTicketValidTill_; }

    bool transaction() override
    {
        ++transactions;
        return true;
    }
    bool commit() override
    {
        // Counted before the result is chosen, so a commit made to fail is included.
        ++commits;
        return commitSucceeds;
    }
    bool rollback() override
    {
        ++rollbacks;
        return true;
    }

    // Test side.
    void setStoredAccount(const _Account& account) { account_ = account; }
    _Account storedAccount() const { return account_; }
    bool keysUpdateSucceeds = true;
    bool importSucceeds = true;
    bool commitSucceeds = true;
    int loadCount = 0;
    int transactions = 0;
    int commits = 0;
    int rollbacks = 0;
    QList<SavedAccount> savedAccounts;
    QList<KeysState> keysStates;
    QList<bool> repeatAuthorizationWrites;
    QList<QPair<QByteArray, QByteArray>> importedKeys;
    QList<KeysUpdate> keysUpdates;
    // -1 until setCurrentCredential is called, so a test can tell that nothing was set.
    int currentCredentialType = -1;
    QString currentCredential;
    RegisterSession registerSession;
    QList<RegisterSession> registerSessionWrites;
    QList<bool> registerSessionClears;

protected:
    bool migrate(int) override { return true; }
    int version() const override { return 1; }
    QStringList createTablesQueries() const override { return {}; }

private:
    // Kept between calls; loadAccount, saveAccount and storedAccount return copies, so changing a
    // result does not alter it.
    _Account account_;
    QString tmpPassword_;
    bool repeatAuthorization_ = false;
    bool namePublished_ = false;
    qint64 salt_ = 0;
    QDateTime lastCheckLoginDate_;
    QByteArray frontTicket_;
    QByteArray smapiTicket_;
    QDateTime frontTicketValidTill_;
    QDateTime smapiTicketValidTill_;
};
