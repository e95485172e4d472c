#include "sqlitestatement.h"

#include "core/cryptocontainer/securefs/sfsmutexlock.h"
#include "sqlitesupport.h"

#include <QDateTime>
#include <QSqlField>
#include <QTime>

#include <algorithm>
#include <cstring>

namespace zorvek {
namespace sqlite {

void SqliteStatement::finalize()
{
    if (!stmt_)
        return;
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

void SqliteStatement::clear()
{
    finalize();
    record_.clear();
    recordNames_.clear();
    recordStorage_.clear();
    columnsStale_ = true;
    firstRow_.clear();
    skippedStatus_ = false;
    skipRow_ = false;
}

bool SqliteStatement::prepare(sqlite3* db, const QString& query, QSqlError* error)
{
    const void* tail = nullptr;
    const int rc = sqlite3_prepare16_v2(db, query.constData(), (query.size() + 1) * int(sizeof(QChar)),
                                        &stmt_, &tail);
    if (rc != SQLITE_OK) {
        *error = makeError(db, QStringLiteral("Unable to execute statement"), QSqlError::StatementError, rc);
        finalize();
        return false;
    }
    if (tail && !QString(reinterpret_cast<const QChar*>(tail)).trimmed().isEmpty()) {
        *error = makeError(db, QStringLiteral("Unable to execute multiple statements at a time"),
                           QSqlError::StatementError, SQLITE_MISUSE);
        finalize();
        return false;
    }
    return true;
}

bool SqliteStatement::reset(sqlite3* db, QSqlError* error)
{
    skippedStatus_ = false;
    skipRow_ = false;
    columnsStale_ = true;
    const int rc = sqlite3_reset(stmt_);
    if (rc != SQLITE_OK) {
        *error = makeError(db, QStringLiteral("Unable to reset statement"), QSqlError::StatementError, rc);
        finalize();
        return false;
    }
    return true;
}

bool SqliteStatement::bind(sqlite3* db, const QVector<QVariant>& values, QSqlError* error)
{
    const int count = sqlite3_bind_parameter_count(stmt_);
    if (count != values.size()) {
        *error = QSqlError(QStringLiteral("Parameter count mismatch"), QString(), QSqlError::StatementError);
        return false;
    }
    // A statement without result columns runs to its end in the exec that
    // binds it, while the caller's values are alive: its blobs (a file's
    // blocks) need no copy of their own. A query's are read again as it steps.
    const sqlite3_destructor_type blobLifetime = sqlite3_column_count(stmt_) == 0 ? SQLITE_STATIC : SQLITE_TRANSIENT;
    for (int i = 0; i < count; ++i) {
        const QVariant& value = values.at(i);
        const int position = i + 1;
        int rc = SQLITE_OK;
        if (value.isNull()) {
            rc = sqlite3_bind_null(stmt_, position);
        } else {
            switch (value.userType()) {
            case QMetaType::QByteArray: {
                const QByteArray& bytes = *static_cast<const QByteArray*>(value.constData());
                rc = sqlite3_bind_blob(stmt_, position, bytes.constData(), bytes.size(), blobLifetime);
                break;
            }
            case QMetaType::Int:
            case QMetaType::Bool:
                rc = sqlite3_bind_int(stmt_, position, value.toInt());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(stmt_, position, value.toDouble());
                break;
            case QMetaType::UInt:
            case QMetaType::LongLong:
                rc = sqlite3_bind_int64(stmt_, position, value.toLongLong());
                break;
            case QMetaType::ULongLong:
                rc = sqlite3_bind_int64(stmt_, position, static_cast<sqlite3_int64>(value.toULongLong()));
                break;
            case QMetaType::QDateTime: {
                const QString text = value.toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
                rc = sqlite3_bind_text16(stmt_, position, text.utf16(), text.size() * int(sizeof(QChar)),
                                         SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QTime: {
                const QString text = value.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
                rc = sqlite3_bind_text16(stmt_, position, text.utf16(), text.size() * int(sizeof(QChar)),
                                         SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QString text = value.toString();
                rc = sqlite3_bind_text16(stmt_, position, text.utf16(), text.size() * int(sizeof(QChar)),
                                         SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK) {
            *error = makeError(db, QStringLiteral("Unable to bind parameters"), QSqlError::StatementError, rc);
            finalize();
            return false;
        }
    }
    return true;
}

void SqliteStatement::initColumns(bool emptyResultSet, const Hooks& hooks)
{
    columnsStale_ = false;
    const int columns = sqlite3_column_count(stmt_);
    if (columns <= 0) {
        record_.clear();
        recordNames_.clear();
        recordStorage_.clear();
        return;
    }
    hooks.initColumns(columns);
    bool same = recordNames_.size() == columns;
    for (int i = 0; same && i < columns; ++i) {
        const int storage = emptyResultSet ? -1 : sqlite3_column_type(stmt_, i);
        const char* name = sqlite3_column_name(stmt_, i);
        same = storage == recordStorage_.at(i) && name && std::strcmp(recordNames_.at(i).constData(), name) == 0;
    }
    if (same)
        return;
    record_.clear();
    recordNames_.clear();
    recordStorage_.clear();
    for (int i = 0; i < columns; ++i) {
        const char* rawName = sqlite3_column_name(stmt_, i);
        recordNames_.append(QByteArray(rawName ? rawName : ""));
        recordStorage_.append(emptyResultSet ? -1 : sqlite3_column_type(stmt_, i));
        const QString name =
            QString(reinterpret_cast<const QChar*>(sqlite3_column_name16(stmt_, i))).remove(QLatin1Char('"'));
        const void* table = sqlite3_column_table_name16(stmt_, i);
        const QString tableName = table ? QString(reinterpret_cast<const QChar*>(table)) : QString();
        const QString declared = QString::fromUtf8(sqlite3_column_decltype(stmt_, i));
        const int storage = emptyResultSet ? -1 : sqlite3_column_type(stmt_, i);
        QVariant::Type type = QVariant::Invalid;
        if (!declared.isEmpty()) {
            type = columnType(declared);
        } else {
            switch (storage) {
            case SQLITE_INTEGER: type = QVariant::Int; break;
            case SQLITE_FLOAT: type = QVariant::Double; break;
            case SQLITE_BLOB: type = QVariant::ByteArray; break;
            case SQLITE_TEXT: type = QVariant::String; break;
            default: type = QVariant::Invalid; break;
            }
        }
        QSqlField field(name, type, tableName);
        field.setSqlType(storage);
        record_.append(field);
    }
}

bool SqliteStatement::fetchNext(sqlite3* db, QVector<QVariant>& values, int index, bool initial,
                                QSql::NumericalPrecisionPolicy policy, const Hooks& hooks)
{
    if (skipRow_) {
        // The row the execution already stepped to.
        skipRow_ = false;
        for (int i = 0; i < firstRow_.size(); ++i)
            values[i + index] = firstRow_.at(i);
        return skippedStatus_;
    }
    skipRow_ = initial;
    if (initial) {
        firstRow_.clear();
        firstRow_.resize(stmt_ ? sqlite3_column_count(stmt_) : 0);
    }
    if (!stmt_) {
        // No row waits to be handed out: a later execution of a statement
        // that never prepared must fail again, not return a stale row.
        skipRow_ = false;
        hooks.setLastError(QSqlError(QStringLiteral("Unable to fetch row"), QStringLiteral("No query"),
                                     QSqlError::ConnectionError));
        hooks.setAfterLastRow();
        return false;
    }
    const int rc = sqlite3_step(stmt_);
    switch (rc) {
    case SQLITE_ROW:
        if (columnsStale_)
            initColumns(false, hooks);
        if (index < 0 && !initial)
            return true;
        readRow(values.data() + index, policy);
        return true;
    case SQLITE_DONE:
        if (columnsStale_)
            initColumns(true, hooks);
        hooks.setAfterLastRow();
        sqlite3_reset(stmt_);
        return false;
    case SQLITE_CONSTRAINT:
    case SQLITE_ERROR: {
        // The detailed code comes from the reset.
        const int detail = sqlite3_reset(stmt_);
        hooks.setLastError(makeError(db, QStringLiteral("Unable to fetch row"), QSqlError::StatementError, detail));
        hooks.setAfterLastRow();
        return false;
    }
    default:
        hooks.setLastError(makeError(db, QStringLiteral("Unable to fetch row"), QSqlError::StatementError, rc));
        sqlite3_reset(stmt_);
        hooks.setAfterLastRow();
        return false;
    }
}

void SqliteStatement::readRow(QVariant* out, QSql::NumericalPrecisionPolicy policy)
{
    sqlite3* db = sqlite3_db_handle(stmt_);
    // Every sqlite3_column_* call takes the connection's mutex (on a connection
    // that has one), which costs more than reading most values. The row is
    // read under one hold of that recursive mutex instead, through the
    // columns' values: sqlite3_value_* on them is safe only while it is held.
    const SfsMutexLock lock(sqlite3_db_mutex(db));
    const int columns = record_.count();
    for (int i = 0; i < columns; ++i) {
        sqlite3_value* value = sqlite3_column_value(stmt_, i);
        QVariant& cell = out[i];
        switch (sqlite3_value_type(value)) {
        case SQLITE_BLOB: {
            const void* blob = sqlite3_value_blob(value);
            failedAllocation(db, i);
            cell.setValue(QByteArray(static_cast<const char*>(blob), sqlite3_value_bytes(value)));
            break;
        }
        case SQLITE_INTEGER:
            cell.setValue(static_cast<qint64>(sqlite3_value_int64(value)));
            break;
        case SQLITE_FLOAT:
            switch (policy) {
            case QSql::LowPrecisionInt32: cell.setValue(sqlite3_value_int(value)); break;
            case QSql::LowPrecisionInt64: cell.setValue(static_cast<qint64>(sqlite3_value_int64(value))); break;
            default: cell.setValue(sqlite3_value_double(value)); break;
            }
            break;
        case SQLITE_NULL:
            cell = QVariant(QVariant::String);
            break;
        default:
            cell.setValue(valueText(db, value, i));
            break;
        }
    }
}

QString SqliteStatement::valueText(sqlite3* db, sqlite3_value* value, int column) const
{
    // Text is taken as its UTF-8 bytes, without the terminated copy SQLite
    // makes for sqlite3_value_text: the byte count converts text stored
    // otherwise to UTF-8, and a text's blob is the text as it then is. ASCII,
    // the usual case, is taken as it is; other text goes through SQLite's
    // conversion to UTF-16, so that it reads exactly as before.
    const int size = sqlite3_value_bytes(value);
    if (!failedAllocation(db, column)) {
        if (size == 0) {
            // Empty, not null; shared, like every empty string.
            static const QString empty = QString::fromLatin1("", 0);
            return empty;
        }
        const auto* text = static_cast<const char*>(sqlite3_value_blob(value));
        if (std::all_of(text, text + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return QString::fromLatin1(text, size);
    }
    const void* text16 = sqlite3_value_text16(value);
    failedAllocation(db, column);
    const int size16 = sqlite3_value_bytes16(value);
    failedAllocation(db, column);
    return QString(static_cast<const QChar*>(text16), size16 / int(sizeof(QChar)));
}

bool SqliteStatement::failedAllocation(sqlite3* db, int column) const
{
    // A value read that converts or copies can fail to allocate. The column
    // calls hand such a failure to the statement and the connection at once
    // (the next step fails with it); a column call does the same here. It
    // changes nothing when no allocation failed.
    if (sqlite3_errcode(db) != SQLITE_NOMEM)
        return false;
    sqlite3_column_type(stmt_, column);
    return true;
}

void SqliteStatement::fetchFirst(sqlite3* db, QSql::NumericalPrecisionPolicy policy, const Hooks& hooks)
{
    skippedStatus_ = fetchNext(db, firstRow_, 0, true, policy, hooks);
}

}  // namespace sqlite
}  // namespace zorvek
