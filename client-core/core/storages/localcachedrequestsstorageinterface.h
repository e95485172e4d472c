#pragma once

#include "core/storages/abstractlocalstorage.h"
#include "core/storages/cachedrequest.h"
#include "core/storages/cachedrequesttags.h"

// Requests kept until the server has acknowledged them or a connection is
// back: a tag and an opaque payload each, read back per tag in stored order.
class LocalCachedRequestsStorageInterface : public AbstractLocalStorage
{
    Q_OBJECT

public:
    explicit LocalCachedRequestsStorageInterface(QSqlDatabase database)
        : AbstractLocalStorage(std::move(database), QStringLiteral("LocalCachedRequestsStorageInterface"))
    {
    }

public slots:
    virtual QList<CachedRequest> getRequestsByTag(CachedRequestTags tag) = 0;
    virtual bool clearData() = 0;
    // The new row id, or 0 when the request could not be stored.
    virtual qint64 addNewRequest(CachedRequestTags tag, const QByteArray& request) = 0;
    virtual bool removeRequestById(qint64 reqId) = 0;
    // A request the server has answered and whose removal nobody is told of:
    // its row may go with the next write of the table, or a moment later.
    virtual void removeAnsweredRequest(qint64 reqId) { removeRequestById(reqId); }
    virtual bool removeRequestsByTag(CachedRequestTags tag) = 0;
    virtual bool isRequestExist(qint64 requestId) = 0;
};
