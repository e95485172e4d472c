#include "sqlitesupport.h"

#include "sqlitedriverbase.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QStringList>

namespace zorvek {
namespace sqlite {

// Options are separated by semicolons and unknown ones are ignored. "QSQLITE_BUSY_TIMEOUT = 250"
// is cut to "= 250", then to "250". Without an equals sign or a valid number, the timeout keeps
// its previous value, 5000 unless an earlier item set it.
ConnectOptions parseConnectOptions(const QString& options)
{
    ConnectOptions result;
    const QStringList items = options.split(QLatin1Char(';'));
    const QLatin1String busyTimeout("QSQLITE_BUSY_TIMEOUT");
    for (const QString& raw : items) {
        const QString item = raw.trimmed();
        if (item.startsWith(busyTimeout)) {
            const QString rest = item.mid(busyTimeout.size()).trimmed();
            if (rest.startsWith(QLatin1Char('='))) {
                bool ok = false;
                const int value = rest.mid(1).trimmed().toInt(&ok);
                if (ok)
                    result.busyTimeout = value;
            }
        } else if (item == QLatin1String("QSQLITE_OPEN_READONLY")) {
            result.readOnly = true;
        } else if (item == QLatin1String("QSQLITE_OPEN_URI")) {
            result.uriNames = true;
        } else if (item == QLatin1String("QSQLITE_ENABLE_SHARED_CACHE")) {
            result.sharedCache = true;
        }
    }
    return result;
}

QSqlError makeError(sqlite3* db, const QString& text, QSqlError::ErrorType type, int code)
{
    // The message is copied at once, because SQLite may overwrite its buffer on the next call on
    // this connection. Without a connection the database text stays empty and only the code tells
    // what failed.
    const QString message =
        db ? QString(reinterpret_cast<const QChar*>(sqlite3_errmsg16(db))) : QString();
    return QSqlError(text, message, type, QString::number(code));
}

// Apart from numeric, names must match in full, ignoring case: "NUMERIC(10,2)" gives Double, while
// "varchar(20)" or an undeclared type falls through to String.
QVariant::Type columnType(const QString& declaredType)
{
    const QString type = declaredType.toLower();
    if (type == QLatin1String("integer") || type == QLatin1String("int"))
        return QVariant::Int;
    if (type == QLatin1String("double") || type == QLatin1String("float") || type == QLatin1String("real")
        || type.startsWith(QLatin1String("numeric"))) {
        return QVariant::Double;
    }
    if (type == QLatin1String("blob"))
        return QVariant::ByteArray;
    if (type == QLatin1String("boolean") || type == QLatin1String("bool"))
        return QVariant::Bool;
    return QVariant::String;
}

QString escapeIdentifier(const QString& identifier)
{
    QString result = identifier;
    // Empty names and names that already start or end with a quote are returned unchanged, so an
    // escaped name is not escaped twice.
    if (!identifier.isEmpty() && !identifier.startsWith(QLatin1Char('"'))
        && !identifier.endsWith(QLatin1Char('"'))) {
        // Inner quotes are doubled before the outer ones go on, or the outer pair would be doubled
        // too. The dots come last: main.calls becomes "main.calls" in quotes and then
        // "main"."calls", two identifiers instead of one.
        result.replace(QLatin1Char('"'), QLatin1String("\"\""));
        result.prepend(QLatin1Char('"')).append(QLatin1Char('"'));
        result.replace(QLatin1Char('.'), QLatin1String("\".\""));
    }
    return result;
}

QString tablesStatement(QSql::TableType type)
{
    // One arg() call fills both %1 places, so the main and the temporary schema are filtered
    // alike.
    const QString statement = QStringLiteral(
        "SELECT name FROM sqlite_master WHERE %1 UNION ALL SELECT name FROM sqlite_temp_master WHERE %1");
    if ((type & QSql::Tables) && (type & QSql::Views))
        return statement.arg(QLatin1String("type='table' OR type='view'"));
    if (type & QSql::Tables)
        return statement.arg(QLatin1String("type='table'"));
    if (type & QSql::Views)
        return statement.arg(QLatin1String("type='view'"));
    return QString();
}

QSqlIndex tableInfo(QSqlQuery& query, const QString& tableName, bool onlyPrimaryIndex)
{
    QString schema;
    QString table = tableName;
    const int separator = tableName.indexOf(QLatin1Char('.'));
    if (separator > -1) {
        schema = tableName.left(separator).append(QLatin1Char('.'));
        table = tableName.mid(separator + 1);
    }
    query.exec(QLatin1String("PRAGMA ") + schema + QLatin1String("table_info (") + escapeIdentifier(table)
               + QLatin1Char(')'));
    QSqlIndex index;
    while (query.next()) {
        const bool primary = query.value(5).toInt() != 0;
        if (onlyPrimaryIndex && !primary)
            continue;
        const QString typeName = query.value(2).toString().toLower();
        QString defaultValue = query.value(4).toString();
        // The default arrives as SQL text, so a string literal loses its outer quotes: for 'new'
        // the last quote is at 4 and mid(1, 3) leaves new. Unquoted defaults such as 0 stay as
        // they are.
        if (!defaultValue.isEmpty() && defaultValue.at(0) == QLatin1Char('\'')) {
            const int end = defaultValue.lastIndexOf(QLatin1Char('\''));
            if (end > 0)
                defaultValue = defaultValue.mid(1, end - 1);
        }
        QSqlField field(query.value(1).toString(), columnType(typeName), tableName);
        // SQLite fills in a rowid alias by itself, and that takes the exact type INTEGER; a key
        // declared INT is no alias and is not marked.
        if (primary && typeName == QLatin1String("integer"))
            field.setAutoValue(true);
        field.setRequired(query.value(3).toInt() != 0);
        field.setDefaultValue(defaultValue);
        index.append(field);
    }
    return index;
}

QStringList tables(const QSqlDriver* driver, QSql::TableType type)
{
    QStringList result;
    if (!driver->isOpen())
        return result;
    // The query takes ownership of the new result. Forward-only mode spares caching rows that are
    // read just once.
    QSqlQuery query(driver->createResult());
    query.setForwardOnly(true);
    const QString statement = tablesStatement(type);
    if (!statement.isEmpty() && query.exec(statement)) {
        while (query.next())
            result.append(query.value(0).toString());
    }
    // sqlite_master has no row describing itself, so it is added by hand. With only SystemTables
    // asked for, the statement is empty and this is the whole list.
    if (type & QSql::SystemTables)
        result.append(QStringLiteral("sqlite_master"));
    return result;
}

QSqlIndex tableColumns(const QSqlDriver* driver, const QString& tableName, bool onlyPrimaryIndex)
{
    if (!driver->isOpen())
        return QSqlIndex();
    // Delimiters are removed here because tableInfo looks for the schema's dot in the plain name
    // and does its own quoting.
    QString table = tableName;
    if (driver->isIdentifierEscaped(table, QSqlDriver::TableName))
        table = driver->stripDelimiters(table, QSqlDriver::TableName);
    QSqlQuery query(driver->createResult());
    query.setForwardOnly(true);
    return tableInfo(query, table, onlyPrimaryIndex);
}

// Once the query exists, the statement argument is no longer looked at, so BEGIN, COMMIT and
// ROLLBACK each need a query holder of their own. A driver that is not open returns false and
// leaves the error untouched.
bool transactionStatement(const QSqlDriver* driver, std::unique_ptr<QSqlQuery>& query, const QString& statement,
                          const QString& failure, QSqlError* error)
{
    if (!driver->isOpen() || driver->isOpenError())
        return false;
    // Parsing the statement again costs more than running it.
    if (!query) {
        auto prepared = std::make_unique<QSqlQuery>(driver->createResult());
        prepared->setForwardOnly(true);
        if (!prepared->prepare(statement)) {
            *error = QSqlError(failure, prepared->lastError().databaseText(), QSqlError::TransactionError);
            return false;
        }
        // Stored only after a successful prepare, so a failed one is tried afresh on the next
        // call.
        query = std::move(prepared);
    }
    if (query->exec())
        return true;
    *error = QSqlError(failure, query->lastError().databaseText(), QSqlError::TransactionError);
    return false;
}

bool subscribe(bool open, sqlite3* db, QStringList& names, const QString& name, UpdateHook hook, void* argument)
{
    if (!open) {
        qWarning("Database not open.");
        return false;
    }
    if (names.contains(name)) {
        qWarning("Already subscribing to '%s'.", qPrintable(name));
        return false;
    }
    names << name;
    // SQLite keeps a single update hook per connection. Only the first name installs it, so the
    // hook and argument passed with later names have no effect.
    if (names.count() == 1)
        sqlite3_update_hook(db, hook, argument);
    return true;
}

bool unsubscribe(bool open, sqlite3* db, QStringList& names, const QString& name)
{
    if (!open) {
        qWarning("Database not open.");
        return false;
    }
    if (!names.contains(name)) {
        qWarning("Not subscribed to '%s'.", qPrintable(name));
        return false;
    }
    names.removeAll(name);
    // The hook stays while other names remain, since they all depend on it.
    if (names.isEmpty())
        sqlite3_update_hook(db, nullptr, nullptr);
    return true;
}

bool applyConnectionDefaults(sqlite3* db)
{
    return sqlite3_exec(db, "PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY;", nullptr, nullptr, nullptr)
           == SQLITE_OK;
}

// The initializer of the local static runs once even when threads call at the same time. A refusal
// is remembered too, so later calls neither retry nor warn again.
void configureLibraryOnce()
{
    // Debian builds SQLite without lookaside memory, so every allocation of
    // a statement reaches malloc, and with memory statistics on (the
    // default) each one takes a process-wide mutex: about 170 a small file
    // written to the container. Nothing reads the statistics.
    // Refused (SQLITE_MISUSE) once the library is started: whatever first
    // touches it must call this before.
    static const int configured = [] {
        const int rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        if (rc != SQLITE_OK)
            qWarning("SQLite: its memory statistics stay on, the library refused the setting (%d)", rc);
        return rc;
    }();
    Q_UNUSED(configured)
}

bool contentChangeMark(const QSqlDatabase& database, ContentChangeMark& mark, bool* inTransaction)
{
    // Only a connection of the program's own drivers: their handle is of the
    // SQLite this program links, which another driver's need not be.
    const auto* driver = qobject_cast<const SqliteDriverBase*>(database.driver());
    if (!driver || !database.isOpen())
        return false;
    const QVariant handle = driver->handle();
    // The type name is checked before the cast below, which reads the variant's storage as a
    // sqlite3 pointer and would be undefined for another type.
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    if (!db)
        return false;
    // The data version pragma, unlike the file control of the same name,
    // looks at the file again: another connection's commit shows only when it
    // is read anew. Schema changes (a dropped table) count no rows.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT * FROM pragma_data_version, pragma_schema_version", -1, &statement, nullptr)
        != SQLITE_OK)
        return false;
    const bool read = sqlite3_step(statement) == SQLITE_ROW;
    ContentChangeMark next;
    // The columns must be read before the statement is finalized. The change count covers this
    // connection's own writes, which its data version does not show: three inserted rows move it
    // from 10 to 13.
    if (read)
        next = ContentChangeMark{sqlite3_total_changes64(db), sqlite3_column_int64(statement, 0),
                                 sqlite3_column_int64(statement, 1)};
    sqlite3_finalize(statement);
    if (!read)
        return false;
    // Assigned only after a complete read, so on failure the caller's earlier mark stays usable
    // for comparison.
    mark = next;
    // SQLite leaves autocommit mode at BEGIN and returns to it at commit or rollback, so 0 means a
    // transaction is open.
    if (inTransaction)
        *inTransaction = sqlite3_get_autocommit(db) == 0;
    return true;
}

}  // namespace sqlite
}  // namespace zorvek
