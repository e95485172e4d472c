#pragma once

#include "core/storages/localcachedrequestsstorageinterface.h"

#include <QSqlQuery>
#include <QVector>

#include <memory>

class QThread;
class QTimer;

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
    void removeAnsweredRequest(qint64 reqId) override;

protected:
    void doDeinitialize() override;
    bool createTables() override;
    bool migrate(int fromVersion) override;
    int version() const override;
    QStringList createTablesQueries() const override;

private:
    // Answered rows waiting to go: each would otherwise be a commit of its
    // own. Lost to a kill, a row is only sent again, and the server already
    // holds what it says.
    void removeAnsweredRows();
    bool removeRow(qint64 reqId);

    const QString tableName_;
    QVector<qint64> answeredRows_;
    QTimer* answeredRowsTimer_ = nullptr;
    std::unique_ptr<QSqlQuery> getByTagQuery_;
    std::unique_ptr<QSqlQuery> clearQuery_;
    std::unique_ptr<QSqlQuery> addQuery_;
    std::unique_ptr<QSqlQuery> removeByIdQuery_;
    std::unique_ptr<QSqlQuery> removeByTagQuery_;
    std::unique_ptr<QSqlQuery> existsQuery_;
};
