/*
 * Prepares statements lazily and runs them through a storage, turning failures into critical log
 * lines and a false result.
 */
#include "storagestatements.h"

#include "core/storages/abstractlocalstorage.h"

#include <QSqlError>

// The database, the text and the mode count only on the first call; later calls return the held
// query unchanged. Reset the pointer to prepare another statement.
QSqlQuery& preparedQuery(std::unique_ptr<QSqlQuery>& query, const QSqlDatabase& database, const QString& statement,
                         bool forwardOnly)
{
    if (!query) {
        query = std::make_unique<QSqlQuery>(database);
        // Has to be set before prepare, so that the driver can choose how it keeps rows.
        query->setForwardOnly(forwardOnly);
        query->prepare(statement);
    }
    return *query;
}

bool execLogged(AbstractLocalStorage& storage, QSqlQuery& query, const QLoggingCategory& category,
                const char* operation)
{
    if (storage.exec(query))
        return true;
    qCCritical(category) << storage.objectName() << operation << query.lastError().text();
    return false;
}

// Statements that ran before a failing one are not undone here.
bool createTablesLogged(AbstractLocalStorage& storage, const QStringList& statements,
                        const QLoggingCategory& category)
{
    for (const QString& statement : statements) {
        if (!storage.execStatement(statement)) {
            qCCritical(category) << storage.objectName() << storage.lastError().text();
            return false;
        }
    }
    return true;
}
