/*
 * Looks for the row a forward-only query's driver keeps in place; without one, reads fall back to
 * QSqlQuery::value.
 */
#include "storagerow.h"

#include "core/cryptocontainer/sqlite/sqliteresultbase.h"

#include <QSqlQuery>

StorageRow::StorageRow(const QSqlQuery& query) : query_(query)
{
    if (query.isActive() && query.isForwardOnly()) {
        if (const auto* result = dynamic_cast<const zorvek::sqlite::SqliteResultBase*>(query.result()))
            row_ = result->forwardOnlyRow(&columns_);
    }
}

// The reference points at copy_, so it holds only until the next call.
const QVariant& StorageRow::handedOut(int column)
{
    copy_ = query_.value(column);
    return copy_;
}
