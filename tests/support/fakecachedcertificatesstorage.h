/*
 * Keeps two tables: certificate lists by chat id for outgoing messages, and public header entries
 * by header hash for incoming ones. Updates check an entry before storing it, and lookups return a
 * copy, or a default value when nothing is stored. A mutex guards both tables, while the lookups
 * and updates also note whether they ran on the thread the object lives on. Tests read that note,
 * the lookup counter and the stored headers afterwards.
 */
#pragma once

// A chat key cache held in memory, for tests of the message cryptography and
// the message API. Header-only: only the tests that link the storages use it.

#include "core/storages/localcachedcertificatesstorageinterface.h"

#include <QHash>
#include <QMap>
#include <QThread>

#include <atomic>
#include <mutex>

class FakeCachedCertificatesStorage : public CoreApi::LocalCachedCertificatesStorageInterface
{
public:
    // The database handle is a default one with no connection; the overrides here work on the
    // tables in memory and never use it.
    FakeCachedCertificatesStorage()
        : LocalCachedCertificatesStorageInterface(QSqlDatabase(), QStringLiteral("LocalCachedCertificatesStorage"))
    {
    }

    CoreApi::ApiV2::CertificatesInfo getCachedCertificatesInfoByChatId(qlonglong localChatId) override
    {
        noteThread();
        std::lock_guard<std::mutex> lock(mutex_);
        return chats_.value(localChatId);
    }

    CoreApi::ApiV2::CachedPublicHeaderInfo getPublicHeaderInfoByHeaderHash(const QByteArray& headerHash) override
    {
        noteThread();
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted before the length check, so a lookup with a malformed hash counts too.
        ++headerLookups;
        // Only a 32 byte hash can match. An entry stored under another length is visible to
        // storedHeader but not here.
        if (headerHash.size() != 32)
            return {};
        return headers_.value(headerHash);
    }

    bool updatePublicHeaderInfo(const CoreApi::ApiV2::CachedPublicHeaderInfo& info) override
    {
        noteThread();
        // An incomplete entry is refused and any earlier one under the same hash stays. Tests that
        // need an incomplete entry in the table use putHeader.
        if (!info.isComplete())
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        headers_.insert(info.headerHash, info);
        return true;
    }

    bool updateChatCertificatesInfo(const CoreApi::ApiV2::CertificatesInfo& info) override
    {
        noteThread();
        if (!info.isValid())
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        chats_.insert(info.chatId, info);
        return true;
    }

    bool updateOwnCertificatesInfo(qulonglong hash, const QByteArrayList& certificates) override
    {
        noteThread();
        std::lock_guard<std::mutex> lock(mutex_);
        CoreApi::ApiV2::CertificatesInfo own;
        // Chat id 0 is the slot for the user's own certificates, in the same table as the chats.
        own.chatId = 0;
        own.knownCertificates = certificates;
        own.knownCertsHash = hash;
        chats_.insert(0, own);
        return true;
    }

    qulonglong getOwnCertificatesKnownHash() override
    {
        noteThread();
        std::lock_guard<std::mutex> lock(mutex_);
        // A result of 0 stands for nothing stored, which is also the answer after
        // clearAllOutCache, as that empties the own slot along with the chats.
        return chats_.contains(0) ? chats_.value(0).knownCertsHash : 0;
    }

    bool clearAllOutCache() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        chats_.clear();
        return true;
    }

    bool clearAllInCache() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        headers_.clear();
        return true;
    }

    // Test side: a stored incoming entry, or none.
    CoreApi::ApiV2::CachedPublicHeaderInfo storedHeader(const QByteArray& hash)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return headers_.value(hash);
    }

    // Test side: an incoming entry stored as given, complete or not.
    void putHeader(const CoreApi::ApiV2::CachedPublicHeaderInfo& info)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        headers_.insert(info.headerHash, info);
    }

    // Whether every call ran on the storage's own thread.
    bool calledOnlyOnOwnThread() const { return !calledOffThread_.load(); }

    std::atomic<int> headerLookups{0};

protected:
    bool migrate(int) override { return true; }
    int version() const override { return 2; }
    QStringList createTablesQueries() const override { return {}; }

private:
    void noteThread()
    {
        // The note is never taken back: one call from another thread marks the object for the rest
        // of its life.
        if (QThread::currentThread() != thread())
            calledOffThread_.store(true);
    }

    std::mutex mutex_;
    QMap<qint64, CoreApi::ApiV2::CertificatesInfo> chats_;
    QHash<QByteArray, CoreApi::ApiV2::CachedPublicHeaderInfo> headers_;
    std::atomic<bool> calledOffThread_{false};
};
