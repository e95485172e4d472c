/*
 * Runs SQL statements in order through the SQLite C API and turns the first failure into text.
 * writePlain removes the file at the path, opens a new database there, hands it to execAll and
 * closes it whatever the outcome; a statement's error wins over a failed close.
 */
#include "olderdatabase.h"

#include <QFile>

#include <sqlite3.h>

namespace olderdatabase {

QString execAll(sqlite3* db, const QStringList& statements)
{
    for (const QString& statement : statements) {
        char* message = nullptr;
        if (sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
            const QString error = statement + QStringLiteral(": ") + QString::fromUtf8(message);
            sqlite3_free(message);
            return error;
        }
    }
    return QString();
}

QString writePlain(const QString& path, const QStringList& statements)
{
    QFile::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before the close.
        const QString error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return QStringLiteral("open: ") + error;
    }
    const QString error = execAll(db, statements);
    if (sqlite3_close(db) != SQLITE_OK && error.isEmpty())
        return QStringLiteral("close failed");
    return error;
}

}  // namespace olderdatabase
