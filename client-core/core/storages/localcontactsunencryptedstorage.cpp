/*
 * Keeps contact hashes in one SQLite table and moves each through a status: addContactPending
 * writes 0, confirmContact 1, markContactRemoved 2, and removeMarkedContact deletes the row. An
 * addition or a removal thus takes two calls, and checkConsistency settles rows left between them
 * against a set of hashes from the caller. The single-hash writes share execHashStatement, each
 * with its own cached query.
 */
#include "localcontactsunencryptedstorage.h"

#include "core/storages/storagestatements.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QThread>
#include <QVector>

#include <openssl/rand.h>

namespace zorvek {

namespace {

Q_LOGGING_CATEGORY(lcContacts, "c.cntcs.st")

const char kAddPending[] = "INSERT OR REPLACE INTO `Contacts`(`hash`,`status`) VALUES(:hash,0)";
// The hash is the primary key, so OR REPLACE overwrites an existing row instead of failing: a row
// at status 2 is back at 1 after this. With kAddPending a confirmed row likewise falls back to 0.
const char kAdd[] = "INSERT OR REPLACE INTO `Contacts`(`hash`,`status`) VALUES(:hash,1)";
const char kConfirm[] = "UPDATE `Contacts` SET `status` = 1 WHERE hash = :hash";
const char kMarkRemoved[] = "UPDATE `Contacts` SET `status` = 2 WHERE hash = :hash";
// The status condition makes the delete harmless for a row that is pending or has been confirmed
// again since it was marked.
const char kRemoveMarked[] = "DELETE FROM `Contacts` WHERE `hash`=:hash AND status = 2";
const char kContains[] = "SELECT `hash` FROM `Contacts` WHERE `hash` = :hash";
// The columns are read by position in checkConsistency, so hash and status must stay first and
// second in the table definition.
const char kUnconfirmed[] = "select * from contacts where status <> 1";
const char kCount[] = "select count(*) from Contacts";

}  // namespace

LocalContactsUnencryptedStorage::LocalContactsUnencryptedStorage(const std::shared_ptr<QThread>& thread,
                                                                 QSqlDatabase database)
    : LocalContactsUnencryptedStorageInterface(std::move(database))
{
    // The shared pointer is not stored, so the caller has to keep the thread alive. Without a
    // thread the object stays on the one that created it.
    if (thread)
        moveToThread(thread.get());
}

LocalContactsUnencryptedStorage::~LocalContactsUnencryptedStorage() = default;

// True means the statement ran, not that a row changed: confirming an unknown hash updates nothing
// and still succeeds. The hash is bound as a QByteArray, which Qt's SQLite driver stores as a
// blob; SQLite does not treat a blob as equal to text, so other statements on this column must
// bind the same type.
bool LocalContactsUnencryptedStorage::execHashStatement(std::unique_ptr<QSqlQuery>& slot, const char* statement,
                                                        const QByteArray& hash)
{
    QSqlQuery& query = preparedQuery(slot, database_, QString::fromLatin1(statement));
    query.bindValue(QStringLiteral(":hash"), hash);
    const bool result = exec(query);
    query.finish();
    return result;
}

bool LocalContactsUnencryptedStorage::addContactPending(const QByteArray& hash)
{
    return execHashStatement(addPendingQuery_, kAddPending, hash);
}

bool LocalContactsUnencryptedStorage::confirmContact(const QByteArray& hash)
{
    return execHashStatement(confirmQuery_, kConfirm, hash);
}

bool LocalContactsUnencryptedStorage::markContactRemoved(const QByteArray& hash)
{
    return execHashStatement(markRemovedQuery_, kMarkRemoved, hash);
}

bool LocalContactsUnencryptedStorage::removeMarkedContact(const QByteArray& hash)
{
    return execHashStatement(removeMarkedQuery_, kRemoveMarked, hash);
}

bool LocalContactsUnencryptedStorage::addContact(const QByteArray& hash)
{
    return execHashStatement(addQuery_, kAdd, hash);
}

bool LocalContactsUnencryptedStorage::generateTrash(quint64 count)
{
    qCDebug(lcContacts) << objectName() << "generateTrash" << count;
    transaction();
    // The check on each pass ends the loop early once the storage is no longer initialized.
    for (quint32 added = 0; added < count && isInitialized(); ++added) {
        unsigned char random[16] = {};
        RAND_bytes(random, sizeof random);
        const QByteArray digest = QCryptographicHash::hash(
            QByteArray::fromRawData(reinterpret_cast<const char*>(random), sizeof random), QCryptographicHash::Md5);
        // The 16-byte digest becomes 32 hex characters. addContact stores status 1, so
        // checkConsistency does not select these rows.
        addContact(digest.toHex());
    }
    return commit();
}

bool LocalContactsUnencryptedStorage::isEmpty()
{
    QSqlQuery& query = preparedQuery(countQuery_, database_, QString::fromLatin1(kCount));
    // A count that cannot be read is reported as empty too, so true does not prove that the table
    // has no rows.
    const bool empty = !exec(query) || !query.next() || query.value(0).toLongLong() == 0;
    query.finish();
    return empty;
}

// Looks at the hash alone: pending rows and rows marked for removal count as contained.
bool LocalContactsUnencryptedStorage::contains(const QByteArray& hash)
{
    QSqlQuery& query = preparedQuery(containsQuery_, database_, QString::fromLatin1(kContains));
    query.bindValue(QStringLiteral(":hash"), hash);
    const bool found = exec(query) && query.next();
    query.finish();
    return found;
}

void LocalContactsUnencryptedStorage::checkConsistency(const QSet<QByteArray>& hashes)
{
    qCDebug(lcContacts) << objectName() << "LocalContactsUnencryptedStorage::checkConsistency" << hashes.size();
    QSqlQuery& query = preparedQuery(unconfirmedQuery_, database_, QString::fromLatin1(kUnconfirmed));
    // The rows are read out before any of them changes: SQLite leaves open
    // what a running select sees of rows updated under it.
    QVector<QPair<QByteArray, int>> rows;
    if (exec(query)) {
        while (query.next())
            rows.append({query.value(0).toByteArray(), query.value(1).toInt()});
    }
    query.finish();
    // With A in the set and B and C not, (A,2) becomes (A,1), (B,2) is deleted, and (C,0) stays as
    // it is because the delete asks for status 2.
    for (const auto& row : qAsConst(rows)) {
        if (hashes.contains(row.first)) {
            confirmContact(row.first);
            qCDebug(lcContacts) << objectName() << "restore contact insert staus:" << row.second;
        } else {
            removeMarkedContact(row.first);
            qCDebug(lcContacts) << objectName() << "restore contact remove status:" << row.second;
        }
    }
}

void LocalContactsUnencryptedStorage::doDeinitialize()
{
    // The queries are destroyed before the base class runs its part, since a Qt connection should
    // have no live queries when it is closed or removed. A new cached query needs its reset here
    // as well.
    addPendingQuery_.reset();
    addQuery_.reset();
    confirmQuery_.reset();
    markRemovedQuery_.reset();
    removeMarkedQuery_.reset();
    containsQuery_.reset();
    unconfirmedQuery_.reset();
    countQuery_.reset();
    LocalContactsUnencryptedStorageInterface::doDeinitialize();
}

// There are no schema steps at version 0. As the table is created with IF NOT EXISTS, a changed
// column list would not reach existing databases without a step here.
bool LocalContactsUnencryptedStorage::migrate(int) { return true; }

int LocalContactsUnencryptedStorage::version() const { return 0; }

QStringList LocalContactsUnencryptedStorage::createTablesQueries() const
{
    return {QStringLiteral(
        "CREATE TABLE IF NOT EXISTS Contacts(hash TEXT PRIMARY KEY NOT NULL, status INTEGER DEFAULT 0)")};
}

}  // namespace zorvek
