#pragma once

#include "core/storages/localcachedcertificatesstorageinterface.h"

#include <QSqlQuery>

#include <memory>

class QThread;

namespace CoreApi {

// The chat key cache in the tables ChatKeysCacheOut and ChatKeysCacheIn of
// the container. Keys and aad never reach the log.
class LocalCachedCertificatesStorage : public LocalCachedCertificatesStorageInterface
{
    Q_OBJECT

public:
    LocalCachedCertificatesStorage(std::shared_ptr<QThread> thread, QSqlDatabase database);
    ~LocalCachedCertificatesStorage() override;

    // The row of the own certificates.
    static constexpr qint64 kOwnRowChatId = 0;

public slots:
    ApiV2::CertificatesInfo getCachedCertificatesInfoByChatId(qlonglong localChatId) override;
    ApiV2::CachedPublicHeaderInfo getPublicHeaderInfoByHeaderHash(const QByteArray& headerHash) override;
    bool updatePublicHeaderInfo(const ApiV2::CachedPublicHeaderInfo& cachedPublicHeaderInfo) override;
    bool updateChatCertificatesInfo(const ApiV2::CertificatesInfo& certificatesInfo) override;
    bool updateOwnCertificatesInfo(qulonglong hashOfKnownCertificates, const QByteArrayList& knownCertificatesV2) override;
    qulonglong getOwnCertificatesKnownHash() override;
    bool clearAllOutCache() override;
    bool clearAllInCache() override;

protected:
    bool migrate(int fromVersion) override;
    int version() const override;
    QStringList createTablesQueries() const override;

private:
    QString outInsertStatement() const;
    bool clearTable(const QString& tableName);

    const QString inTableName_;
    const QString outTableName_;
    std::unique_ptr<QSqlQuery> getOutQuery_;
    std::unique_ptr<QSqlQuery> getInQuery_;
    std::unique_ptr<QSqlQuery> updateInQuery_;
    std::unique_ptr<QSqlQuery> updateOutQuery_;
    std::unique_ptr<QSqlQuery> updateOwnQuery_;
    std::unique_ptr<QSqlQuery> ownHashQuery_;
};

}  // namespace CoreApi
