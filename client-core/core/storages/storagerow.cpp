#include "storagerow.h"

#include <QSqlQuery>
#include <QtSql/private/qsqlcachedresult_p.h>

namespace {

// The row a cached result keeps, reached through its protected accessors.
struct StorageRowCachedResult : QSqlCachedResult
{
    static const QVector<QVariant>* rowOf(const QSqlResult* result, int& columns)
    {
        auto* cached = dynamic_cast<QSqlCachedResult*>(const_cast<QSqlResult*>(result));
        if (!cached)
            return nullptr;
        columns = (cached->*(&StorageRowCachedResult::colCount))();
        return &(cached->*(&StorageRowCachedResult::cache))();
    }
};

}  // namespace

StorageRow::StorageRow(const QSqlQuery& query) : query_(query)
{
    // A forward-only cache holds just the current row, column by column; one
    // that seeks keeps many and is read through value().
    if (query.isActive() && query.isForwardOnly())
        row_ = StorageRowCachedResult::rowOf(query.result(), columns_);
    if (row_ && row_->size() != columns_)
        row_ = nullptr;
}

const QVariant& StorageRow::checkedAt(int column)
{
    // The first row read is read both ways once: a result that hands out
    // other values than it keeps is read through value() from then on.
    if (row_ && !checked_) {
        checked_ = true;
        for (int c = 0; c < columns_ && row_; ++c) {
            const QVariant handed = query_.value(c);
            const QVariant& kept = row_->at(c);
            if (handed.userType() != kept.userType() || handed.isNull() != kept.isNull() || handed != kept)
                row_ = nullptr;
        }
    }
    if (row_ && column >= 0 && column < columns_)
        return (*row_)[column];
    copy_ = query_.value(column);
    return copy_;
}
