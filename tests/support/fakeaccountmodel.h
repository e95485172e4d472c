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

    qint64 getMyContactId() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return myContactId_;
    }
    qint64 getMyDeviceHash() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return myDeviceHash_;
    }
    qint64 getSessionSalt() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sessionSalt_;
    }

    QByteArray getLoginCertificate() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return loginCertificate_;
    }

    QList<_KeyPair> getLoginKeyPairs() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return loginKeyPairs_;
    }

    void storeSMApiSessionTicket(const QByteArray& ticket, const QDateTime& validTill) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tickets_.append(StoredTicket{ticket, validTill});
    }

    // Test side.
    void setMyContactId(qint64 id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        myContactId_ = id;
    }
    void setMyDeviceHash(qint64 hash)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        myDeviceHash_ = hash;
    }
    void setSessionSalt(qint64 salt)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sessionSalt_ = salt;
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
    QList<StoredTicket> storedTickets()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return tickets_;
    }

private:
    std::mutex mutex_;
    qint64 myContactId_ = 0;
    qint64 myDeviceHash_ = 0;
    qint64 sessionSalt_ = 0;
    QByteArray loginCertificate_;
    QList<_KeyPair> loginKeyPairs_;
    QList<StoredTicket> tickets_;
};
