/*
 * Keeps the call history in one SQLite table and pages through it by id. Each operation binds its
 * values to a statement kept for it, runs it and finishes it. The page methods return ids alone,
 * and a caller loads a full record with the two lookups. createTables builds the indexes and then
 * subscribes to the driver's row changes, from which deletions become
 * callbackCallHistoryRecordDeleted. deleteAllCallRecords suspends that subscription while it runs.
 */
#include "core/storages/localcallsstorage.h"

#include "core/cryptocontainer/qsqlitedriver.h"
#include "core/storages/storagestatements.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

namespace {

Q_LOGGING_CATEGORY(lcCallsStorage, "c.calls.st")

const QString kCallsIndexByDirection =
    QStringLiteral("CREATE INDEX IF NOT EXISTS CallsIsIncomingDateTimeIndex ON Calls (id, isIncoming, dateTime);");
const QString kCallsIndexByResult =
    QStringLiteral("CREATE INDEX IF NOT EXISTS CallsCallResultDateTimeIndex ON Calls (callResult, dateTime);");

// The filter's condition for the page statements; empty for all calls.
QString callsFilterCondition(int kind)
{
    // The numbers are the kinds of callsStatementKind, not the values of the public filter. Each
    // placeholder named here must be bound in getCallIds under the same condition.
    switch (kind) {
    case 1: return QStringLiteral("isIncoming = :isIncoming");
    case 2: return QStringLiteral("callResult = :callResult");
    default: return QString();
    }
}

// Filters 1 and 2 share one statement and differ in the bound direction.
int callsStatementKind(int filter)
{
    // Maps AllCalls (0) to 0, IncomingCalls (1) and OutgoingCalls (2) to 1, and MissedCalls (3) to
    // 2. Any other number would also end up as 1, so getCallIds checks the range first.
    return filter == LocalCallsStorageInterface::AllCalls ? 0
           : filter == LocalCallsStorageInterface::MissedCalls ? 2
                                                                : 1;
}

// Pages follow (dateTime, id), newest first. After a cursor row come the rows
// older than it, and those of the same time with a smaller id; a cursor no
// longer stored falls back to the smaller ids.
QString callsPageStatement(int kind, bool since)
{
    QStringList conditions;
    const QString filter = callsFilterCondition(kind);
    if (!filter.isEmpty())
        conditions << filter;
    if (since) {
        // With a cursor row of time 500 and id 7, the first branch takes times below 500 and the
        // second takes time 500 with ids below 7. If row 7 is gone, both subqueries yield NULL,
        // neither branch holds, and the third takes ids below 7. The outer parentheses keep these
        // ORs together when a filter is joined with AND. All five placeholders carry the same id.
        conditions << QStringLiteral(
            "(dateTime < (SELECT dateTime FROM Calls WHERE id = :cursorA)"
            " OR (dateTime = (SELECT dateTime FROM Calls WHERE id = :cursorB) AND id < :cursorC)"
            " OR (NOT EXISTS (SELECT 1 FROM Calls WHERE id = :cursorD) AND id < :cursorE))");
    }
    QString statement = QStringLiteral("SELECT id FROM Calls");
    if (!conditions.isEmpty())
        statement += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // The id breaks ties between calls of the same time. Without it their order could change
    // between two statements, and a page boundary inside such a group could repeat or skip calls.
    return statement + QStringLiteral(" ORDER BY dateTime DESC, id DESC LIMIT :count");
}

}  // namespace

const QString LocalCallsStorage::kTableName = QStringLiteral("Calls");

LocalCallsStorage::LocalCallsStorage(std::shared_ptr<QThread> thread, QSqlDatabase database)
    : LocalCallsStorageInterface(std::move(database), QStringLiteral("LocalCallsStorage"))
{
    qRegisterMetaType<CoreApi::CallRecordEntity>("CoreApi::CallRecordEntity");
    // Without a thread the storage stays in the thread that created it.
    if (thread)
        moveToThread(thread.get());
}

LocalCallsStorage::~LocalCallsStorage()
{
    if (notificationsConnected_ && database_.isOpen())
        database_.driver()->unsubscribeFromNotification(kTableName);
}

bool LocalCallsStorage::addCallRecord(CoreApi::CallRecordEntity& record)
{
    // The unique callId column would take an empty id just once. The refusal leaves record.id as
    // it was, while a failed insert below sets it to 0.
    if (record.callId.isEmpty()) {
        qCWarning(lcCallsStorage) << objectName() << "addCallRecord" << "refused: empty call id";
        return false;
    }
    QSqlQuery& query = preparedQuery(
        insertQuery_, database_,
        QStringLiteral("INSERT INTO Calls(chatId, dateTime, duration, callResult, isIncoming, callId, messageId) "
                       "VALUES(:chatId, :dateTime, :duration, :callResult, :isIncoming, :callId, :messageId)"));
    query.bindValue(QStringLiteral(":chatId"), record.chatId);
    query.bindValue(QStringLiteral(":dateTime"), record.dateTime.toMSecsSinceEpoch());
    query.bindValue(QStringLiteral(":duration"), record.duration);
    query.bindValue(QStringLiteral(":callResult"), record.callResult);
    query.bindValue(QStringLiteral(":isIncoming"), record.isIncoming);
    query.bindValue(QStringLiteral(":callId"), record.callId);
    query.bindValue(QStringLiteral(":messageId"), record.messageId);
    const bool result = exec(query);
    // An insert fails, for example, when the callId is already stored. The new id must be read
    // before finish() makes the query inactive.
    record.id = result ? query.lastInsertId().toLongLong() : 0;
    query.finish();
    return result;
}

bool LocalCallsStorage::deleteCallRecord(qint64 id)
{
    QSqlQuery& query = preparedQuery(deleteByIdQuery_, database_, QStringLiteral("DELETE FROM Calls WHERE id=:id"));
    query.bindValue(QStringLiteral(":id"), id);
    // True means the statement ran, even if no row had this id. A row that did go is announced
    // through the driver's notification, not from here.
    const bool result = exec(query);
    query.finish();
    return result;
}

bool LocalCallsStorage::deleteChatCallRecords(qint64 chatId)
{
    QSqlQuery& query =
        preparedQuery(deleteByChatQuery_, database_, QStringLiteral("DELETE FROM Calls WHERE chatId=:chatId"));
    query.bindValue(QStringLiteral(":chatId"), chatId);
    const bool result = exec(query);
    query.finish();
    return result;
}

bool LocalCallsStorage::deleteAllCallRecords()
{
    QSqlDriver* driver = database_.driver();
    // The driver reports deleted rows one by one. Without the subscription the whole history goes
    // with no signal per row. It is taken up again after the delete whether that succeeded or not,
    // or later deletions would stay silent.
    driver->unsubscribeFromNotification(kTableName);
    QSqlQuery& query = preparedQuery(deleteAllQuery_, database_, QStringLiteral("DELETE FROM Calls"));
    const bool result = exec(query);
    query.finish();
    subscribeToCallsNotifications();
    return result;
}

bool LocalCallsStorage::setCallMessageId(qint64 id, qint64 messageId)
{
    QSqlQuery& query = preparedQuery(setMessageIdQuery_, database_,
                                     QStringLiteral("UPDATE Calls SET messageId = :messageId WHERE id=:id"));
    query.bindValue(QStringLiteral(":messageId"), messageId);
    query.bindValue(QStringLiteral(":id"), id);
    const bool result = exec(query);
    query.finish();
    return result;
}

QList<qint64> LocalCallsStorage::getCallIdsPage(int filter, qint64 count)
{
    // The cursor value 0 is not used, as the statement without a cursor has no placeholder for it.
    return getCallIds(false, 0, filter, count);
}

QList<qint64> LocalCallsStorage::getCallIdsPageSince(qint64 sinceId, int filter, qint64 count)
{
    return getCallIds(true, sinceId, filter, count);
}

QList<qint64> LocalCallsStorage::getCallIds(bool since, qint64 sinceId, int filter, qint64 count)
{
    QList<qint64> ids;
    // Keeps the kind within the three slots of each array. It also stops a filter such as 7, which
    // would pick the direction statement and leave :isIncoming unbound.
    if (filter < AllCalls || filter > MissedCalls)
        return ids;
    const int kind = callsStatementKind(filter);
    // Three kinds, each with and without a cursor, give six different texts. A slot must be used
    // with one text only, so both choices go into picking it.
    std::unique_ptr<QSqlQuery>& slot = since ? pageSinceQueries_[kind] : pageQueries_[kind];
    QSqlQuery& query = preparedQuery(slot, database_, callsPageStatement(kind, since));
    // Incoming and outgoing calls share a prepared statement, so the direction has to be bound
    // anew on every call. Otherwise the value of the previous page would still apply.
    if (filter == IncomingCalls || filter == OutgoingCalls)
        query.bindValue(QStringLiteral(":isIncoming"), filter == IncomingCalls);
    if (filter == MissedCalls)
        query.bindValue(QStringLiteral(":callResult"), kMissedCallResult);
    if (since) {
        for (const char* cursor : {":cursorA", ":cursorB", ":cursorC", ":cursorD", ":cursorE"})
            query.bindValue(QLatin1String(cursor), sinceId);
    }
    query.bindValue(QStringLiteral(":count"), count);
    // A failed statement gives an empty list, which a caller cannot tell from the end of the
    // history.
    if (exec(query)) {
        while (query.next())
            ids.append(query.value(0).toLongLong());
    }
    // Resets the statement, so that a page cut short by LIMIT or an error leaves no open read on
    // the table.
    query.finish();
    return ids;
}

utility::optional<CoreApi::CallRecordEntity> LocalCallsStorage::getCallRecordById(qint64 id)
{
    QSqlQuery& query =
        preparedQuery(byIdQuery_, database_, QStringLiteral("SELECT * FROM Calls WHERE id = :localCallID"));
    query.bindValue(QStringLiteral(":localCallID"), id);
    return lookUp(query);
}

utility::optional<CoreApi::CallRecordEntity> LocalCallsStorage::getCallRecordByCallId(const QString& callId)
{
    QSqlQuery& query =
        preparedQuery(byCallIdQuery_, database_, QStringLiteral("SELECT * FROM Calls WHERE callId = :callId"));
    query.bindValue(QStringLiteral(":callId"), callId);
    return lookUp(query);
}

// Expects a query whose values are already bound. The result is empty both when no row matches and
// when the statement fails. The record is copied out before finish(), which ends access to the
// row.
utility::optional<CoreApi::CallRecordEntity> LocalCallsStorage::lookUp(QSqlQuery& query)
{
    utility::optional<CoreApi::CallRecordEntity> record;
    if (exec(query) && query.next())
        record = readCallRecord(query);
    query.finish();
    return record;
}

CoreApi::CallRecordEntity LocalCallsStorage::readCallRecord(const QSqlQuery& query)
{
    CoreApi::CallRecordEntity record;
    // Columns are read by name because their order differs between databases: a new table has
    // callId and messageId before callResult, while a migrated one has them at the end, where
    // ALTER TABLE puts them.
    record.id = query.value(QStringLiteral("id")).toLongLong();
    record.chatId = query.value(QStringLiteral("chatId")).toLongLong();
    record.messageId = query.value(QStringLiteral("messageId")).toLongLong();
    record.dateTime = QDateTime::fromMSecsSinceEpoch(query.value(QStringLiteral("dateTime")).toLongLong());
    record.duration = query.value(QStringLiteral("duration")).toInt();
    record.isIncoming = query.value(QStringLiteral("isIncoming")).toBool();
    record.callResult = query.value(QStringLiteral("callResult")).toInt();
    record.callId = query.value(QStringLiteral("callId")).toString();
    return record;
}

bool LocalCallsStorage::createTables()
{
    if (!AbstractLocalStorage::createTables())
        return false;
    bool indexesCreated = true;
    // A failure here is remembered instead of returned at once, so that the second index is tried
    // as well and both errors reach the log.
    if (!execStatement(kCallsIndexByDirection)) {
        qCCritical(lcCallsStorage) << objectName() << "unable to create index CallsIsIncomingDateTimeIndex";
        indexesCreated = false;
    }
    if (!execStatement(kCallsIndexByResult)) {
        qCCritical(lcCallsStorage) << objectName() << "unable to create index CallsCallResultDateTimeIndex";
        return false;
    }
    if (!indexesCreated)
        return false;
    // The result is not passed on: with a driver of another class the history still works, but its
    // deletions raise no signal.
    subscribeToCallsNotifications();
    return true;
}

bool LocalCallsStorage::subscribeToCallsNotifications()
{
    QSqlDriver* driver = database_.driver();
    driver->subscribeToNotification(kTableName);
    auto* own = qobject_cast<QSQLiteDriver*>(driver);
    if (!own) {
        qCCritical(lcCallsStorage) << objectName()
                                   << "unable to connect to QSQLiteDriver notifications in localcallstorage";
        return false;
    }
    // deleteAllCallRecords comes through here again each time. A second connection of the lambda
    // would emit every deletion twice, and Qt cannot detect duplicate connections of lambdas.
    if (!notificationsConnected_) {
        connect(own, &QSQLiteDriver::sqliteNotification, this,
                [this](const QString& name, QSQLiteDriver::NotificationType type, quint64 rowId) {
                    onSqliteNotification(name, type, rowId);
                });
        notificationsConnected_ = true;
    }
    return true;
}

void LocalCallsStorage::onSqliteNotification(const QString& name, int type, quint64 rowId)
{
    // Inserts and updates are ignored, as are other tables reported by the same driver. id is an
    // INTEGER PRIMARY KEY, which SQLite makes an alias of the rowid, so the reported rowid is the
    // call's id.
    if (name == kTableName && type == QSQLiteDriver::Delete)
        emit callbackCallHistoryRecordDeleted(static_cast<qint64>(rowId));
}

bool LocalCallsStorage::hasColumn(const QString& column)
{
    QSqlQuery query(database_);
    query.prepare(QStringLiteral("PRAGMA table_info(Calls)"));
    bool found = false;
    if (exec(query)) {
        while (query.next()) {
            if (query.value(QStringLiteral("name")).toString() == column)
                found = true;
        }
    }
    query.finish();
    return found;
}

// A migration retried after a failed step finds the columns it already added.
bool LocalCallsStorage::addColumnIfMissing(const QString& column, const QString& definition)
{
    if (hasColumn(column))
        return true;
    // SQLite adds a NOT NULL column only with a non-null default, so the definition has to bring
    // one. For messageId the text becomes "ALTER TABLE Calls ADD COLUMN messageId INTEGER NOT NULL
    // DEFAULT 0".
    if (!execStatement(QStringLiteral("ALTER TABLE ") + kTableName + QStringLiteral(" ADD COLUMN ") + column
                       + QLatin1Char(' ') + definition)) {
        qCWarning(lcCallsStorage) << objectName() << "migration:" << lastError().text();
        return false;
    }
    return true;
}

bool LocalCallsStorage::migrate(int fromVersion)
{
    // Each case upgrades by one version and falls into the next: version 0 gets callId, messageId
    // and the indexes, version 2 only the indexes. A further step needs its own case before the
    // default and a higher version().
    switch (fromVersion) {
    case 0:
        // Calls stored before this column existed all get the empty callId. This works because the
        // added column carries no UNIQUE constraint, unlike the one of a new table.
        if (!addColumnIfMissing(QStringLiteral("callId"), QStringLiteral("TEXT NOT NULL DEFAULT ''")))
            return false;
        [[fallthrough]];
    case 1:
        if (!addColumnIfMissing(QStringLiteral("messageId"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")))
            return false;
        [[fallthrough]];
    case 2:
        for (const QString& statement : {kCallsIndexByDirection, kCallsIndexByResult}) {
            if (!execStatement(statement)) {
                qCWarning(lcCallsStorage) << objectName() << "migration:" << lastError().text();
                return false;
            }
        }
        return true;
    default:
        return true;
    }
}

int LocalCallsStorage::version() const
{
    return 3;
}

QStringList LocalCallsStorage::createTablesQueries() const
{
    // Where foreign keys are enabled on the connection, a call needs an existing chat and goes
    // when that chat is deleted. A change here reaches new databases only; existing ones need a
    // step in migrate.
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS ") + kTableName
            + QStringLiteral(" (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,chatId INTEGER NOT NULL,dateTime INTEGER "
                             "NOT NULL,duration INTEGER NOT NULL,isIncoming BOOL NOT NULL,callId TEXT NOT "
                             "NULL,messageId INTEGER NOT NULL,callResult INTEGER NOT NULL,FOREIGN KEY(chatId) "
                             "REFERENCES Chats(id) ON UPDATE CASCADE ON DELETE CASCADE,UNIQUE(callId))")};
}
