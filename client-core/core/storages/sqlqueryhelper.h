#pragma once

#include "core/components/corecomponent.h"

#include <QSqlError>
#include <QSqlQuery>

// Runs prepared queries on the component's own thread, whatever thread asks,
// and keeps the error of the last one.
class SqlQueryHelper : public CoreComponent
{
    Q_OBJECT

public:
    explicit SqlQueryHelper(bool filterQueuedCalls = true);

    QSqlError lastError() const { return lastError_; }

public slots:
    // Runs the query on the calling thread; batch runs execBatch.
    virtual bool doExec(QSqlQuery& query, bool batch = false);
    // Runs doExec on the component's thread.
    virtual bool exec(QSqlQuery& query, bool batch = false);

protected:
    // Whether a call must be carried to the component's thread.
    bool needsOwnThread() const;

private:
    QSqlError lastError_;
};
