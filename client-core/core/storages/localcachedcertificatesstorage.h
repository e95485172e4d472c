#pragma once

#include "core/storages/localcachedcertificatesstorageinterface.h"

#include <QHash>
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
    void doDeinitialize() override;
    bool migrate(int fromVersion) override;
    int version() const override;
    QStringList createTablesQueries() const override;

private:
    static constexpr int kKnownHeadersLimit = 64;

    QString outInsertStatement() const;
    void rememberHeader(const ApiV2::CachedPublicHeaderInfo& info);
    bool clearTable(const QString& tableName);

    const QString inTableName_;
    const QString outTableName_;
    std::unique_ptr<QSqlQuery> getOutQuery_;
    std::unique_ptr<QSqlQuery> getInQuery_;
    std::unique_ptr<QSqlQuery> updateInQuery_;
    std::unique_ptr<QSqlQuery> updateOutQuery_;
    std::unique_ptr<QSqlQuery> updateOwnQuery_;
    std::unique_ptr<QSqlQuery> ownHashQuery_;
    // Incoming entries read or written lately: every received text of a
    // chat names the same header, and a header's hash names one key, so a
    // text costs no statement here. Bounded; gone with the table's clearing
    // and with the container.
    QHash<QByteArray, ApiV2::CachedPublicHeaderInfo> knownHeaders_;
};

}  // namespace CoreApi
