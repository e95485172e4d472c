#pragma once

#include "core/datamodels/listrecordindexpath.h"

#include <QList>

namespace CoreApi {

// Implemented by the reader of a record list to follow its changes.
// Notifications come synchronously on the thread that changed the list.
class RecordListDataListener
{
public:
    virtual ~RecordListDataListener() = default;

    // A record's data changed; its position did not.
    virtual void recordChanged(const ListRecordIndexPath& path) = 0;
    virtual void recordInserted(const ListRecordIndexPath& path) = 0;
    // Several records inserted, one path each, in insertion order.
    virtual void recordRangeInserted(const QList<ListRecordIndexPath>& paths) = 0;
    // The record that was at that position has been removed.
    virtual void recordDeleted(const ListRecordIndexPath& path) = 0;
    // The reader must read the whole list again.
    virtual void reloadList() = 0;
};

}  // namespace CoreApi
