#pragma once

#include "core/cryptocontainer/sqlite/sqliteresultbase.h"

#include <QMutex>

namespace zorvek {

class QSQLiteDriver;

// Result of the unencrypted driver; each result guards itself only.
class QSQLiteResult : public sqlite::SqliteResultBase
{
public:
    explicit QSQLiteResult(const QSQLiteDriver* db);

private:
    QMutex mutex_;
};

}  // namespace zorvek
