#pragma once

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QStringList>

#include <memory>

class AbstractLocalStorage;
class QSqlDatabase;

// A statement a storage keeps: prepared on the connection on first use. A
// forward-only statement keeps no copy of the rows already read.
QSqlQuery& preparedQuery(std::unique_ptr<QSqlQuery>& query, const QSqlDatabase& database, const QString& statement,
                         bool forwardOnly = false);

// Statement runs of the storages that report a failure as a critical line of
// the storage's object name, the operation and the error text.

// Runs the query through the storage's exec.
bool execLogged(AbstractLocalStorage& storage, QSqlQuery& query, const QLoggingCategory& category,
                const char* operation);

// Runs creation statements in order through the storage's statement runner,
// without a transaction or a version record; stops at the first failure.
bool createTablesLogged(AbstractLocalStorage& storage, const QStringList& statements,
                        const QLoggingCategory& category);
