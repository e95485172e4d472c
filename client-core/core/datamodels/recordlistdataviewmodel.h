#pragma once

#include "core/datamodels/listrecordindexpath.h"
#include "core/utils/optional.h"

#include <QList>
#include <QString>

#include <memory>

namespace CoreApi {

class RecordListDataListener;

// A sectioned, ordered list of record ids that the core hands to the desktop.
// The core changes it on its own thread; readers read it from theirs.
class RecordListDataViewModel
{
public:
    virtual ~RecordListDataViewModel() = default;

    // 0 the contact list, 1 the call history.
    virtual qint32 listType() const = 0;
    // The model keeps the listener alive; nothing is sent for records present.
    virtual void setListener(std::shared_ptr<RecordListDataListener> listener) = 0;
    virtual qint64 recordsCount() const = 0;
    virtual qint64 sectionsCount() const = 0;
    virtual utility::optional<ListRecordIndexPath> indexPathOfRecord(qint64 recordId) const = 0;
    // Empty outside 0 to recordsCount() - 1.
    virtual utility::optional<qint64> recordIdAt(qint64 listIndex) const = 0;
    // Empty outside 0 to sectionsCount() - 1.
    virtual utility::optional<QString> sectionIdAt(qint64 sectionIndex) const = 0;
    virtual utility::optional<QString> sectionIdAt(const qint32& sectionIndex) const = 0;
    // Sections in order, each section's records in order.
    virtual QList<qint64> recordIds() const = 0;
    virtual void removeRecord(qint64 recordId) = 0;
    // Detaches the model: drops the listener and every record, notifying nothing.
    virtual void close() = 0;
};

}  // namespace CoreApi
