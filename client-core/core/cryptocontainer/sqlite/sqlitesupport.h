#pragma once

#include <sqlite3.h>

#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlIndex>
#include <QString>
#include <QVariant>

#include <memory>

class QSqlQuery;

Q_DECLARE_OPAQUE_POINTER(sqlite3*)
Q_DECLARE_METATYPE(sqlite3*)
Q_DECLARE_OPAQUE_POINTER(sqlite3_stmt*)
Q_DECLARE_METATYPE(sqlite3_stmt*)

// What the program's two Qt Sql drivers for SQLite share.
namespace zorvek {
namespace sqlite {

struct ConnectOptions
{
    int busyTimeout = 5000;
    bool readOnly = false;
    bool uriNames = false;
    bool sharedCache = false;
};

ConnectOptions parseConnectOptions(const QString& options);

// A QSqlError with the connection's own message and the code as native code.
QSqlError makeError(sqlite3* db, const QString& text, QSqlError::ErrorType type, int code);

// Qt's mapping of declared column types.
QVariant::Type columnType(const QString& declaredType);

QString escapeIdentifier(const QString& identifier);

// The statement listing the tables of the given kinds; empty for none.
QString tablesStatement(QSql::TableType type);

// Columns of a table from its table_info PRAGMA.
QSqlIndex tableInfo(QSqlQuery& query, const QString& tableName, bool onlyPrimaryIndex);

// The driver operations both drivers implement alike, over `driver`'s own
// results.
QStringList tables(const QSqlDriver* driver, QSql::TableType type);
QSqlIndex tableColumns(const QSqlDriver* driver, const QString& tableName, bool onlyPrimaryIndex);
// Runs "BEGIN", "COMMIT" or "ROLLBACK" in `query`, a query of the driver's
// own that keeps the statement prepared between runs (created on first use);
// on failure `error` gets `failure` with the statement's database text.
bool transactionStatement(const QSqlDriver* driver, std::unique_ptr<QSqlQuery>& query, const QString& statement,
                          const QString& failure, QSqlError* error);

using UpdateHook = void (*)(void*, int, const char*, const char*, sqlite3_int64);

// Qt's subscription rules: one update hook for all subscribed names,
// installed with the first and removed with the last.
bool subscribe(bool open, sqlite3* db, QStringList& names, const QString& name, UpdateHook hook, void* argument);
bool unsubscribe(bool open, sqlite3* db, QStringList& names, const QString& name);

// A mark of the content of the connection's database: it changes with every
// row written through the connection (also inside an open transaction) and
// with every commit of another connection and every schema change; a rollback does not
// change it, so a mark taken inside a transaction may name content that a
// rollback throws away. False when the connection is no open connection of
// the program's own SQLite drivers; `inTransaction` tells whether one is open.
struct ContentChangeMark
{
    qint64 changes = 0;
    qint64 dataVersion = 0;
    qint64 schemaVersion = 0;
    bool operator==(const ContentChangeMark& other) const
    {
        return changes == other.changes && dataVersion == other.dataVersion && schemaVersion == other.schemaVersion;
    }
    bool operator!=(const ContentChangeMark& other) const { return !(*this == other); }
};
bool contentChangeMark(const QSqlDatabase& database, ContentChangeMark& mark, bool* inTransaction = nullptr);

// Statements every connection runs right after it opens: the defaults the
// storages rely on, which Debian's SQLite does not build in.
bool applyConnectionDefaults(sqlite3* db);

// The library's own settings, made once, before the encrypting layer
// registers and before the first connection opens; where something else in
// the process started SQLite first, they are refused and a warning logged.
void configureLibraryOnce();

}  // namespace sqlite
}  // namespace zorvek
