#pragma once

#include "core/api/messages/records/cachedpublicheaderinfo.h"
#include "core/api/messages/records/certificatesinfo.h"
#include "core/storages/abstractlocalstorage.h"

#include <QByteArrayList>

namespace CoreApi {

// The cache of chat keys: per chat the key material of outgoing messages
// (chat id 0: the own certificates), per received public header its
// unwrapped key.
class LocalCachedCertificatesStorageInterface : public AbstractLocalStorage
{
    Q_OBJECT

public:
    using AbstractLocalStorage::AbstractLocalStorage;

public slots:
    // Chat id -1 when the chat has no row.
    virtual ApiV2::CertificatesInfo getCachedCertificatesInfoByChatId(qlonglong localChatId) = 0;
    // An empty record for a hash that is not 32 bytes long or not stored.
    virtual ApiV2::CachedPublicHeaderInfo getPublicHeaderInfoByHeaderHash(const QByteArray& headerHash) = 0;
    virtual bool updatePublicHeaderInfo(const ApiV2::CachedPublicHeaderInfo& cachedPublicHeaderInfo) = 0;
    virtual bool updateChatCertificatesInfo(const ApiV2::CertificatesInfo& certificatesInfo) = 0;
    virtual bool updateOwnCertificatesInfo(qulonglong hashOfKnownCertificates,
                                           const QByteArrayList& knownCertificatesV2) = 0;
    virtual qulonglong getOwnCertificatesKnownHash() = 0;
    // Every outgoing row, the own row too.
    virtual bool clearAllOutCache() = 0;
    virtual bool clearAllInCache() = 0;
};

}  // namespace CoreApi
