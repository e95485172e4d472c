#include "fuzzcontactsdatabase.h"

#include "core/cryptocontainer/zorvek/qsqlitedriver.h"
#include "core/storages/localcontactsstorage.h"

#include <QSqlQuery>

#include <cstdlib>

QSqlDatabase openFuzzContactsDatabase(const QString& connectionName)
{
    QSqlDatabase database = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, connectionName);
    database.setDatabaseName(QStringLiteral(":memory:"));
    if (!database.open())
        std::abort();
    QSqlQuery(database).exec(QStringLiteral(
        "CREATE TABLE storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)"));
    LocalContactsStorage storage(nullptr, database);
    if (!storage.initialize())
        std::abort();
    return database;
}

void closeFuzzDatabase(const QString& connectionName)
{
    {
        QSqlDatabase database = QSqlDatabase::database(connectionName, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}
