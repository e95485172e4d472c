/*
 * Runs a query directly, or carries it to the component's own thread and waits there for the
 * result, leaving the error in lastError_ either way.
 */
#include "sqlqueryhelper.h"

#include "core/storages/storagelog.h"
#include "core/utils/blockingqueuedcall.h"

#include <QLoggingCategory>
#include <QThread>

SqlQueryHelper::SqlQueryHelper(bool filterQueuedCalls) : CoreComponent(filterQueuedCalls) {}

bool SqlQueryHelper::doExec(QSqlQuery& query, bool batch)
{
    const bool result = batch ? query.execBatch() : query.exec();
    // Set after a success too, so an earlier error does not linger.
    lastError_ = query.lastError();
    if (lastError_.type() != QSqlError::NoError && lcStorage().isDebugEnabled()) {
        qCDebug(lcStorage) << objectName() << "ERROR:" << lastError_.text()
                           << lastError_.nativeErrorCode().toInt() << " query:" << query.executedQuery();
    }
    return result;
}

// False while the own thread is not running: a blocking hand-off to it would wait forever, so the
// query runs on the caller's thread.
bool SqlQueryHelper::needsOwnThread() const
{
    QThread* own = thread();
    return own != QThread::currentThread() && own && own->isRunning();
}

bool SqlQueryHelper::exec(QSqlQuery& query, bool batch)
{
    if (!needsOwnThread())
        return doExec(query, batch);
    bool result = false;
    invokeBlockingQueued(this, [&]() { result = doExec(query, batch); });
    return result;
}
