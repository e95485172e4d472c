/*
 * Answers the account interface from one in-memory _Account and a few values held beside it: the
 * session salt, the name-published and repeat-authorization flags, a login certificate, a login
 * key pair list and the stored tickets. A test fills these through setAccount and the setters of
 * the test side, the component under test reads them through the interface, and storedTickets
 * shows what it stored. Each access to this state takes the same mutex, so test and component may
 * sit on different threads. The registration session part keeps nothing but the repeat flag and
 * otherwise gives fixed empty or false answers.
 */
#pragma once

// The accounts model's internal interface held in memory, for tests of the
// components that read the signed-in account. Header-only.

#include "core/models/accountmodelinternalinterface.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <mutex>

class FakeAccountModel : public CoreApi::AccountModelInternalInterface
{
public:
    struct StoredTicket
    {
        QByteArray ticket;
        QDateTime validTill;
    };

    QByteArray getLoginCertificate() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return loginCertificate_;
    }

    // Reads the list given to setLoginKeyPairs, not the pairs inside account_. A test that needs
    // both views has to fill both.
    QList<_KeyPair> getLoginKeyPairs() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return loginKeyPairs_;
    }

    void storeSMApiSessionTicket(const QByteArray& ticket, const QDateTime& validTill) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tickets are appended and never replaced, so storing the same ticket twice leaves two
        // entries, in call order.
        tickets_.append(StoredTicket{ticket, validTill});
    }

    // The rest answers from one in-memory account and its session values.
    void setAccount(const _Account& account) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        account_ = account;
    }
    // An id of 0 means no account, which is also the state after resetAccount if a default
    // _Account has id 0.
    bool hasAccount() override { return locked([this] { return account_.id != 0; }); }
    bool hasLoginCertificate() override
    {
        // Looks at the first login key pair of account_; a PEM given to setLoginCertificate has no
        // influence here. The emptiness check must come before first(), which may not be called on
        // an empty list.
        return locked([this] {
            return account_.id != 0 && !account_.loginKeyPairs.isEmpty()
                && !account_.loginKeyPairs.first().certificate.isEmpty();
        });
    }
    qint64 getMyContactId() override { return locked([this] { return account_.contactId; }); }
    qint64 getMyDeviceHash() override { return locked([this] { return qint64(account_.deviceHash); }); }
    QString getCurrentCredentialOrigin() override { return locked([this] { return account_.credential; }); }
    DeviceIdentity getCurrentDevice() override
    {
        return locked([this] {
            return DeviceIdentity{qint64(account_.deviceHash), account_.deviceName, account_.deviceUniqueHash};
        });
    }
    QByteArray getLoginPrivateKey() override
    {
        return locked([this] {
            return account_.loginKeyPairs.isEmpty() ? QByteArray() : account_.loginKeyPairs.first().privateKey;
        });
    }
    QByteArray getEncryptionPrivateKey() override
    {
        // The first pair counts as the current one, and an account without pairs gives an empty
        // key.
        return locked([this] {
            return account_.encKeyPairs.isEmpty() ? QByteArray() : account_.encKeyPairs.first().privateKey;
        });
    }
    QList<QByteArray> getEncryptionSubjectKeyIds() override
    {
        return locked([this] {
            QList<QByteArray> ids;
            // Ids keep the order of encKeyPairs, so the first id belongs to the key that
            // getEncryptionPrivateKey returns.
            for (const _KeyPair& pair : account_.encKeyPairs)
                ids.append(pair.subjectKeyId);
            return ids;
        });
    }
    // Salts are counted up instead of drawn at random, so a test can predict them: after
    // setSessionSalt(41) the next one is 42. The result is false only when the count lands on 0,
    // as from -1.
    bool generateSessionSalt() override { return locked([this] { return ++salt_ != 0; }); }
    qint64 getSessionSalt() override { return locked([this] { return salt_; }); }
    // The mark is narrowed to eight bits: 256 is kept as 0 and -1 as 255.
    void setTestMark(int mark) override { locked([this, mark] { account_.testMark = quint8(mark); }); }
    quint8 getTestMark() override { return locked([this] { return account_.testMark; }); }
    void setAccountNamePublished() override { locked([this] { namePublished_ = true; }); }
    bool getAccountNamePublished() override { return locked([this] { return namePublished_; }); }
    PendingRegistration getPendingRegistration() override { return PendingRegistration(); }
    void setCurrentCredential(int type, const QString& credential) override
    {
        // Type and text change under one lock, so no reader sees the new type with the old
        // credential. The text is what getCurrentCredentialOrigin returns.
        locked([this, type, credential] {
            account_.credentialType = quint32(type);
            account_.credential = credential;
        });
    }
    int getCurrentCredential() override { return locked([this] { return int(account_.credentialType); }); }
    // Clears account_ alone. The salt, both flags, the separately set certificate and key pairs,
    // and the stored tickets survive a reset.
    void resetAccount() override { locked([this] { account_ = _Account(); }); }
    bool isRegSessionCodeValid() override { return false; }
    void setLastCheckLoginDate() override {}
    QDateTime getLastCheckLoginDate() override { return QDateTime(); }
    void setRegisterSessionWithCodeTimes(const QByteArray&, const QDateTime&, const QDateTime&,
                                         const QDateTime&) override
    {
    }
    void setRegSessionCodeChangePossibleFrom(const QDateTime&) override {}
    QDateTime getRegSessionCodeChangePossibleFrom() override { return QDateTime(); }
    QByteArray getRegSessionId() override { return QByteArray(); }
    void setRegSessionTmpPassword(const QString&) override {}
    QString getRegSessionTmpPassword() override { return QString(); }
    bool hasValidRegisterSession() override { return false; }
    void clearRegisterSession(bool) override {}
    void setRegRepeatAuthorization(bool value) override { locked([this, value] { repeatAuthorization_ = value; }); }
    // Stays false even after setRegRepeatAuthorization(true); that value is seen through
    // getRegRepeatAuthorization.
    bool isRepeatAuthorizationPending() override { return false; }
    bool getRegRepeatAuthorization() override { return locked([this] { return repeatAuthorization_; }); }

    // Test side.
    void setSessionSalt(qint64 salt)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        salt_ = salt;
    }
    void setLoginCertificate(const QByteArray& pem)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loginCertificate_ = pem;
    }
    void setLoginKeyPairs(const QList<_KeyPair>& pairs)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loginKeyPairs_ = pairs;
    }
    // Returns a copy, so the test can walk through it while the component goes on storing.
    QList<StoredTicket> storedTickets()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return tickets_;
    }

private:
    // Runs the call with the mutex held and returns its result by value, copied before the lock is
    // released. The mutex is not recursive: a call passed in here must use the fields directly,
    // since calling another locking method of this class would lock it twice.
    template <typename Call>
    auto locked(Call call) -> decltype(call())
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return call();
    }

    std::mutex mutex_;
    _Account account_;
    qint64 salt_ = 0;
    bool namePublished_ = false;
    bool repeatAuthorization_ = false;
    QByteArray loginCertificate_;
    QList<_KeyPair> loginKeyPairs_;
    QList<StoredTicket> tickets_;
};
