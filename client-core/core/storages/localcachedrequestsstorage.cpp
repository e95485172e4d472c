/*
 * Stores requests as rows of one SQLite table and hands them back per tag in id order. Ids passed
 * to removeAnsweredRequest may wait in answeredRows_ until a timer fires or another operation
 * comes. Reads, inserts and the other deletes flush that list before their own statement, so that
 * a waiting row is not read back as still pending. clearData empties the list unflushed, as its
 * own delete covers those rows. Creating the table also seeds its id sequence once, with a random
 * start.
 */
#include "localcachedrequestsstorage.h"

#include "core/storages/storagelog.h"
#include "core/storages/storagestatements.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <openssl/rand.h>

#include <utility>

LocalCachedRequestsStorage::LocalCachedRequestsStorage(std::shared_ptr<QThread> thread, QSqlDatabase database)
    : LocalCachedRequestsStorageInterface(std::move(database)), tableName_(QStringLiteral("CachedRequests"))
{
    qRegisterMetaType<CachedRequestTags>("CachedRequestTags");
    qRegisterMetaType<CachedRequest>("CachedRequest");
    qRegisterMetaType<QList<CachedRequest>>("QList<CachedRequest>");
    if (thread)
        moveToThread(thread.get());
    thread.reset();
}

LocalCachedRequestsStorage::~LocalCachedRequestsStorage() = default;

qint64 LocalCachedRequestsStorage::genInitialSequence()
{
    unsigned char bytes[8] = {};
    RAND_bytes(bytes, sizeof bytes);
    // Only the first four bytes count. Clearing the top bit keeps the shifted value non-negative,
    // and the low 32 bits stay zero as room for ids: bytes 05 00 00 80 read as 0x80000005, become
    // 5 and give 5 * 2^32 = 21474836480, so the next row gets 21474836481.
    const quint32 high = qFromLittleEndian<quint32>(bytes) & 0x7fffffffu;
    return qint64(quint64(high) << 32);
}

QList<CachedRequest> LocalCachedRequestsStorage::getRequestsByTag(CachedRequestTags tag)
{
    removeAnsweredRows();
    QSqlQuery& query = preparedQuery(getByTagQuery_, database_,
                                     QStringLiteral("SELECT * FROM ") + tableName_ +
                                         QStringLiteral(" WHERE tag = :tag order by id asc"));
    query.bindValue(QStringLiteral(":tag"), int(tag));
    QList<CachedRequest> requests;
    if (exec(query)) {
        // Columns are read by position in the order of createTablesQueries: 0 is id, 2 is request.
        // A column inserted between them would shift the payload.
        while (query.next())
            requests.append(CachedRequest{query.value(0).toLongLong(), query.value(2).toByteArray()});
    }
    query.finish();
    return requests;
}

bool LocalCachedRequestsStorage::clearData()
{
    answeredRows_.clear();
    QSqlQuery& query = preparedQuery(clearQuery_, database_, QStringLiteral("DELETE FROM ") + tableName_);
    const bool result = exec(query);
    query.finish();
    return result;
}

qint64 LocalCachedRequestsStorage::addNewRequest(CachedRequestTags tag, const QByteArray& request)
{
    removeAnsweredRows();
    QSqlQuery& query = preparedQuery(addQuery_, database_,
                                     QStringLiteral("INSERT INTO ") + tableName_ +
                                         QStringLiteral("(tag,request) VALUES(:tag,:request)"));
    query.bindValue(QStringLiteral(":tag"), int(tag));
    query.bindValue(QStringLiteral(":request"), request);
    qint64 id = 0;
    if (exec(query)) {
        // The id has to be read before finish(), which makes the query inactive and clears its
        // last error too.
        id = query.lastInsertId().toLongLong();
    } else {
        qCDebug(lcStorage) << objectName() << "addNewRequest" << 0 << query.lastError().text() << "code:"
                           << query.lastError().nativeErrorCode().toInt();
    }
    query.finish();
    return id;
}

bool LocalCachedRequestsStorage::removeRequestById(qint64 reqId)
{
    // If reqId itself was waiting as answered, this flush deletes it, and the removeRow below
    // finds no row and returns false.
    removeAnsweredRows();
    return removeRow(reqId);
}

bool LocalCachedRequestsStorage::removeRow(qint64 reqId)
{
    QSqlQuery& query = preparedQuery(removeByIdQuery_, database_,
                                     QStringLiteral("DELETE FROM ") + tableName_ + QStringLiteral(" WHERE id = :id"));
    query.bindValue(QStringLiteral(":id"), reqId);
    const bool result = exec(query) && query.numRowsAffected() > 0;
    query.finish();
    return result;
}

bool LocalCachedRequestsStorage::removeRequestsByTag(CachedRequestTags tag)
{
    // Checked before the flush, because removeAnsweredRows gives up its list when the database is
    // closed. Unlike removal by id, success here does not mean that a row was deleted.
    if (!database_.isOpen())
        return false;
    removeAnsweredRows();
    QSqlQuery& query = preparedQuery(removeByTagQuery_, database_,
                                     QStringLiteral("DELETE FROM ") + tableName_ + QStringLiteral(" WHERE tag = :tag"));
    query.bindValue(QStringLiteral(":tag"), int(tag));
    const bool result = exec(query);
    query.finish();
    return result;
}

bool LocalCachedRequestsStorage::isRequestExist(qint64 requestId)
{
    removeAnsweredRows();
    QSqlQuery& query = preparedQuery(existsQuery_, database_,
                                     QStringLiteral("SELECT * FROM ") + tableName_ +
                                         QStringLiteral(" WHERE id = :id LIMIT 1"));
    query.bindValue(QStringLiteral(":id"), requestId);
    const bool result = exec(query) && query.next();
    query.finish();
    return result;
}

void LocalCachedRequestsStorage::removeAnsweredRequest(qint64 reqId)
{
    // An open group takes the row with it, without being ended for it.
    if (!needsOwnThread() && joinOpenGroup()) {
        removeRequestById(reqId);
        endGroupCall();
        return;
    }
    // Inside a batch the row goes with it; from another thread as before.
    if (needsOwnThread() || inBatch()) {
        removeRequestById(reqId);
        return;
    }
    answeredRows_.append(reqId);
    if (!answeredRowsTimer_) {
        answeredRowsTimer_ = new QTimer(this);
        answeredRowsTimer_->setSingleShot(true);
        answeredRowsTimer_->setInterval(1000);
        connect(answeredRowsTimer_, &QTimer::timeout, this, &LocalCachedRequestsStorage::removeAnsweredRows);
    }
    // A running timer is not restarted, so a steady stream of answers cannot put the flush off:
    // rows queued at 0, 400 and 900 ms all go at 1000 ms.
    if (!answeredRowsTimer_->isActive())
        answeredRowsTimer_->start();
}

void LocalCachedRequestsStorage::removeAnsweredRows()
{
    if (answeredRows_.isEmpty())
        return;
    if (answeredRowsTimer_)
        answeredRowsTimer_->stop();
    // The list is taken over before the first delete, so ids queued later form a new batch. On a
    // closed database the taken ids are dropped.
    const QVector<qint64> rows = std::exchange(answeredRows_, {});
    if (!database_.isOpen())
        return;
    // Several rows are one commit; inside a batch they join it.
    const bool joined = rows.size() > 1 && transaction();
    for (const qint64 row : rows)
        removeRow(row);
    if (joined)
        commit();
}

void LocalCachedRequestsStorage::doDeinitialize()
{
    // Must come before the base call: after a close the waiting ids would be dropped and their
    // rows would stay.
    removeAnsweredRows();
    LocalCachedRequestsStorageInterface::doDeinitialize();
}

bool LocalCachedRequestsStorage::createTables()
{
    if (!AbstractLocalStorage::createTables())
        return false;
    qint64 sequence = 0;
    QSqlQuery seed(database_);
    if (readSequenceValue(tableName_, sequence)) {
        // SQLite adds the row in sqlite_sequence with the first insert into an AUTOINCREMENT
        // table. A value above 1 means the table is seeded or in use, and reseeding could move its
        // ids backwards.
        if (sequence > 1)
            return true;
        seed.prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = :seq  WHERE name='") + tableName_ +
                     QStringLiteral("'"));
    } else {
        // A table without any insert so far has no sequence row to update, so one is added by
        // hand.
        seed.prepare(QStringLiteral("INSERT INTO sqlite_sequence(seq,name) VALUES(:seq, '") + tableName_ +
                     QStringLiteral("')"));
    }
    seed.bindValue(QStringLiteral(":seq"), genInitialSequence());
    const bool result = exec(seed);
    seed.finish();
    return result;
}

bool LocalCachedRequestsStorage::migrate(int fromVersion)
{
    // A table from before versions were recorded: its tag-0 rows go.
    if (fromVersion == 0)
        removeRequestsByTag(CachedPendingUpload);
    return true;
}

int LocalCachedRequestsStorage::version() const { return 1; }

QStringList LocalCachedRequestsStorage::createTablesQueries() const
{
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS ") + tableName_ +
            QStringLiteral("(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,tag INTEGER NOT NULL,"
                           "request BLOB NOT NULL)")};
}
