#pragma once

#include <QString>
#include <QStringList>

struct sqlite3;

// Writing databases as older builds left them, for the fixture generators.
namespace olderdatabase {

// Runs the statements in order on an open database; an empty string, or the
// statement that failed with the database's error. The database stays open.
QString execAll(sqlite3* db, const QStringList& statements);

// Writes a plain SQLite file at path afresh from the statements; an empty
// string on success, otherwise what failed.
QString writePlain(const QString& path, const QStringList& statements);

}  // namespace olderdatabase
