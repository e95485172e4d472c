#pragma once

#include "core/storages/localcachedrequestsstorageinterface.h"

#include <QSqlQuery>

#include <memory>

class QThread;

// The cached requests in the table CachedRequests of the container. Row ids
// start at a random offset: the table's sequence is seeded once.
class LocalCachedRequestsStorage : public LocalCachedRequestsStorageInterface
{
    Q_OBJECT

public:
    LocalCachedRequestsStorage(std::shared_ptr<QThread> thread, QSqlDatabase database);
    ~LocalCachedRequestsStorage() override;

    // A fresh seed: a random non-negative 31-bit number in the high half.
    static qint64 genInitialSequence();

public slots:
    QList<CachedRequest> getRequestsByTag(CachedRequestTags tag) override;
    bool clearData() override;
    qint64 addNewRequest(CachedRequestTags tag, const QByteArray& request) override;
    bool removeRequestById(qint64 reqId) override;
    bool removeRequestsByTag(CachedRequestTags tag) override;
    bool isRequestExist(qint64 requestId) override;

protected:
    bool createTables() override;
    bool migrate(int fromVersion) override;
    int version() const override;
    QStringList createTablesQueries() const override;

private:
    const QString tableName_;
    std::unique_ptr<QSqlQuery> getByTagQuery_;
    std::unique_ptr<QSqlQuery> clearQuery_;
    std::unique_ptr<QSqlQuery> addQuery_;
    std::unique_ptr<QSqlQuery> removeByIdQuery_;
    std::unique_ptr<QSqlQuery> removeByTagQuery_;
    std::unique_ptr<QSqlQuery> existsQuery_;
};
