#pragma once

#include "core/api/messages/records/cachedpublicheaderinfo.h"
#include "core/api/messages/records/certificatesinfo.h"
#include "core/storages/abstractlocalstorage.h"

#include <QByteArray>
#include <QByteArrayList>

namespace CoreApi {

// The cache of chat keys: outgoing key material per chat (chat id 0 holds the
// own certificates) and the key material unwrapped from received public
// headers, per header hash. Lives on the core execution thread; other threads
// reach it by blocking queued calls.
class LocalCachedCertificatesStorageInterface : public AbstractLocalStorage
{
    Q_OBJECT

public:
    explicit LocalCachedCertificatesStorageInterface(QSqlDatabase database)
        : AbstractLocalStorage(std::move(database), QStringLiteral("LocalCachedCertificatesStorage"))
    {
    }

public slots:
    virtual CoreApi::ApiV2::CertificatesInfo getCachedCertificatesInfoByChatId(qlonglong localChatId) = 0;
    virtual CoreApi::ApiV2::CachedPublicHeaderInfo getPublicHeaderInfoByHeaderHash(QByteArray headerHash) = 0;
    virtual bool updatePublicHeaderInfo(CoreApi::ApiV2::CachedPublicHeaderInfo cachedPublicHeaderInfo) = 0;
    virtual bool updateChatCertificatesInfo(CoreApi::ApiV2::CertificatesInfo certificatesInfo) = 0;
    virtual bool updateOwnCertificatesInfo(qulonglong hashOfKnownCertificates, QByteArrayList knownCertificatesV2) = 0;
    virtual qulonglong getOwnCertificatesKnownHash() = 0;
    virtual bool clearAllOutCache() = 0;
    virtual bool clearAllInCache() = 0;
};

}  // namespace CoreApi
