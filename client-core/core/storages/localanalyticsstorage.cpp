/*
 * Keeps analytics events as rows of one table: addEvent() inserts a row and hands its id back in
 * the event, loadEvents() reads the rows into a list, and removeEvent() deletes one by that id.
 * The column eventString came later than the others, so createTables() inspects the real table and
 * adds the column through migrate() before inserts and selects depend on it.
 */
#include "localanalyticsstorage.h"

#include "core/storages/storagelog.h"
#include "core/storages/storagestatements.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

namespace {

// IF NOT EXISTS leaves an older table as it is, without eventString; createTables() therefore
// checks the columns afterwards.
const char kEventsCreateTable[] =
    "CREATE TABLE IF NOT EXISTS Events( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, type TEXT, properties TEXT, "
    "dateTime INTEGER,  eventString TEXT)";
// SQLite accepts a new NOT NULL column only with a default that is not NULL; existing rows then
// read as having an empty eventString.
const char kEventsAddEventString[] = "ALTER TABLE Events ADD COLUMN eventString TEXT NOT NULL DEFAULT '';";
const char kEventsInsert[] =
    "INSERT INTO Events (type, properties, dateTime, eventString) VALUES (:type, :properties, :dateTime, "
    ":eventString)";
const char kEventsDelete[] = "DELETE FROM Events WHERE id = :eventId";
const char kEventsSelect[] = "SELECT id, type, properties, dateTime, eventString FROM Events;";

}  // namespace

LocalAnalyticsStorage::LocalAnalyticsStorage(const std::shared_ptr<QThread>& thread, QSqlDatabase database)
    : LocalAnalyticsStorageInterface(std::move(database))
{
    // Without a thread the object stays on the one that created it.
    if (thread)
        moveToThread(thread.get());
}

bool LocalAnalyticsStorage::addEvent(LocalAnalyticsEvent& event)
{
    QSqlQuery query(database_);
    query.prepare(QString::fromLatin1(kEventsInsert));
    query.bindValue(QStringLiteral(":type"), event.type);
    query.bindValue(QStringLiteral(":properties"), event.properties);
    // Stored as milliseconds since 1970-01-01 UTC, so one second past that moment is 1000;
    // loadEvents() reverses it.
    query.bindValue(QStringLiteral(":dateTime"), event.dateTime.toMSecsSinceEpoch());
    // A migrated table has eventString NOT NULL: an absent string is stored
    // as an empty text, as a fresh table would read it back.
    query.bindValue(QStringLiteral(":eventString"),
                    event.eventString.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(event.eventString));
    if (!execLogged(*this, query, lcStorage(), "addEvent"))
        return false;
    event.id = query.lastInsertId().toLongLong();
    return true;
}

bool LocalAnalyticsStorage::removeEvent(qint64 eventId)
{
    // The number of deleted rows is not examined here, so an id without a row is not reported
    // separately.
    QSqlQuery query(database_);
    query.prepare(QString::fromLatin1(kEventsDelete));
    query.bindValue(QStringLiteral(":eventId"), eventId);
    return execLogged(*this, query, lcStorage(), "removeEvent");
}

QList<LocalAnalyticsEvent> LocalAnalyticsStorage::loadEvents()
{
    QSqlQuery query(database_);
    query.prepare(QString::fromLatin1(kEventsSelect));
    QList<LocalAnalyticsEvent> events;
    // A failed select gives the same empty list as an empty table; the caller cannot tell them
    // apart by the result.
    if (!execLogged(*this, query, lcStorage(), "loadEvents"))
        return events;
    while (query.next()) {
        LocalAnalyticsEvent event;
        // The positions follow the column list of kEventsSelect and must change together with it.
        event.id = query.value(0).toLongLong();
        event.type = query.value(1).toByteArray();
        event.properties = query.value(2).toByteArray();
        event.dateTime = QDateTime::fromMSecsSinceEpoch(query.value(3).toLongLong());
        event.eventString = query.value(4).toByteArray();
        events.append(event);
    }
    return events;
}

bool LocalAnalyticsStorage::createTables()
{
    if (!createTablesLogged(*this, createTablesQueries(), lcStorage()))
        return false;
    // A table of an older build lacks eventString, and every insert would
    // fail on it.
    if (!database_.record(QStringLiteral("Events")).contains(QStringLiteral("eventString")) && !migrate(0)) {
        qCCritical(lcStorage) << objectName() << lastError().text();
        return false;
    }
    return true;
}

bool LocalAnalyticsStorage::migrate(int fromVersion)
{
    if (fromVersion == 0)
        return execStatement(QString::fromLatin1(kEventsAddEventString));
    return true;
}

int LocalAnalyticsStorage::version() const { return 1; }

QStringList LocalAnalyticsStorage::createTablesQueries() const { return {QString::fromLatin1(kEventsCreateTable)}; }
