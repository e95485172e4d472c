/*
 * Keeps settings as values under a section and a key in one SQLite table. Each value carries its
 * time of writing and a temporary flag, by which old temporary entries can be cleared. Reads,
 * writes and clearing each keep a prepared query in a member and finish it after use, so the next
 * call can bind it anew. increment builds on getValue and setValue inside a transaction, and
 * migrate brings a table of version 0 to the present columns.
 */
#include "localsettingsstorage.h"

#include "core/storages/storagestatements.h"
#include "core/utils/dcheckmessage.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QThread>

#include <limits>

namespace {

Q_LOGGING_CATEGORY(lcSettingsStorage, "c.stngs.st")

const char kCreateSettingsTable[] =
    "CREATE TABLE IF NOT EXISTS Settings(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, section TEXT NOT NULL, "
    "key TEXT NOT NULL, value TEXT, date INTEGER, isTemp INTEGER, UNIQUE(section,key))";

}  // namespace

// Without a thread the object stays with the thread that created it.
LocalSettingsStorage::LocalSettingsStorage(std::shared_ptr<QThread> thread, QSqlDatabase database)
    : AbstractLocalStorage(std::move(database), QStringLiteral("LocalSettingsStorage"))
{
    qCDebug(lcSettingsStorage) << "LocalSettingsStorage" << database_.databaseName();
    if (thread)
        moveToThread(thread.get());
}

LocalSettingsStorage::~LocalSettingsStorage() = default;

qint64 LocalSettingsStorage::currentMSecsSinceEpoch() const { return QDateTime::currentMSecsSinceEpoch(); }

// A missing key, a stored NULL and a failed query all give the same null QVariant.
QVariant LocalSettingsStorage::getValue(const QString& section, const QString& key)
{
    DCHECK(database_.isOpen());
    QSqlQuery& query = preparedQuery(getQuery_, database_,
                                     QStringLiteral("SELECT value FROM settings WHERE section = :section AND key = :key"));
    query.bindValue(QStringLiteral(":section"), section);
    query.bindValue(QStringLiteral(":key"), key);
    QVariant value;
    if (exec(query) && query.next())
        value = query.value(0);
    query.finish();
    return value;
}

// The UNIQUE(section,key) rule makes this overwrite: the old row is deleted and a new one
// inserted, with a new id, date and isTemp.
bool LocalSettingsStorage::setValue(const QString& section, const QString& key, const QVariant& value, bool isTemp)
{
    DCHECK(database_.isOpen());
    QSqlQuery& query = preparedQuery(setQuery_, database_,
                                     QStringLiteral("INSERT OR REPLACE INTO settings(section, key, value, date, isTemp) "
                                                    "VALUES(:section, :key, :value, :date, :isTemp)"));
    query.bindValue(QStringLiteral(":section"), section);
    query.bindValue(QStringLiteral(":key"), key);
    query.bindValue(QStringLiteral(":value"), value);
    // Stored in seconds; clearSectionOlderThan has to divide its limit the same way.
    query.bindValue(QStringLiteral(":date"), currentMSecsSinceEpoch() / 1000);
    query.bindValue(QStringLiteral(":isTemp"), isTemp);
    const bool result = exec(query);
    query.finish();
    return result;
}

// A missing or null value counts as zero, so the first call gives 1, and a stored "7" gives 8.
// Text that isn't a whole number fails and stays unchanged. Use count only when the result is
// true.
bool LocalSettingsStorage::increment(const QString& section, const QString& key, qint64& count)
{
    transaction();
    const QVariant stored = getValue(section, key);
    qint64 next = 1;
    if (!stored.isNull()) {
        bool whole = false;
        const qint64 current = stored.toString().toLongLong(&whole);
        // A count at the top of its range has no next value.
        if (!whole || current == std::numeric_limits<qint64>::max()) {
            rollback();
            return false;
        }
        next = current + 1;
    }
    count = next;
    // Stored as not temporary, so clearSectionOlderThan passes over counters.
    if (!setValue(section, key, QVariant::fromValue<qint64>(next), false)) {
        rollback();
        return false;
    }
    return commitOrRollback();
}

void LocalSettingsStorage::clearSection(const QString& section)
{
    QSqlQuery& query =
        preparedQuery(clearSectionQuery_, database_, QStringLiteral("DELETE FROM settings WHERE section = :section"));
    query.bindValue(QStringLiteral(":section"), section);
    exec(query);
    query.finish();
}

// Entries from the very second of the date stay, as do those whose isTemp is NULL, which is what
// rows from before the migration have.
void LocalSettingsStorage::clearSectionOlderThan(const QString& section, const QDateTime& date)
{
    QSqlQuery& query =
        preparedQuery(clearOlderQuery_, database_,
                      QStringLiteral("DELETE FROM settings WHERE section = :section AND isTemp = 1 AND date < :date"));
    query.bindValue(QStringLiteral(":section"), section);
    query.bindValue(QStringLiteral(":date"), date.toMSecsSinceEpoch() / 1000);
    exec(query);
    query.finish();
}

// Only version 0 lacks the two columns; a new table gets them from kCreateSettingsTable. Success
// leaves the transaction open on purpose.
bool LocalSettingsStorage::migrate(int fromVersion)
{
    if (fromVersion != 0)
        return true;
    // The version record and the commit of the base close this transaction,
    // so a failed step leaves the table as it was.
    transaction();
    QSqlQuery query(database_);
    bool ok = query.exec(QStringLiteral("ALTER TABLE Settings ADD COLUMN date INTEGER"));
    if (ok) {
        query.finish();
        ok = query.exec(QStringLiteral("ALTER TABLE Settings ADD COLUMN isTemp INTEGER"));
    }
    if (ok)
        return true;
    const QString error = query.lastError().text();
    if (!error.isEmpty())
        qCWarning(lcSettingsStorage) << objectName() << error;
    return false;
}

// Raise this together with a new step in migrate and the same change in kCreateSettingsTable.
int LocalSettingsStorage::version() const { return 1; }

QStringList LocalSettingsStorage::createTablesQueries() const { return {QString::fromLatin1(kCreateSettingsTable)}; }
