/*
 * Fills the call list from two sides: pages of older calls through addRecords, single new calls
 * through onCallAdded. The bulkInsert_ flag tells insertRecordIntoSection which of the two is
 * running. Appending and reloading take notificationOrder_ first, change the records under lock_,
 * and notify after lock_ is released but with notificationOrder_ still held, so listeners can read
 * the list and hear of changes in order.
 */
#include "core/datamodels/callsrecordviewmodel.h"

#include "core/utils/dcheckmessage.h"

namespace {
constexpr qint32 kMissedCallResult = 5;
}

CallsRecordViewModel::CallsRecordViewModel(CoreApi::CallSelectType selectType, const QList<qint64>& callIds)
    : RecordListDataViewModelAbscract(kListType)
    , selectType_(selectType)
{
    bulkInsert_ = true;
    addRecords(QString(), callIds);
    bulkInsert_ = false;
}

void CallsRecordViewModel::appendRecords(const QList<qint64>& callIds)
{
    if (callIds.isEmpty())
        return;
    std::lock_guard<std::recursive_mutex> order(notificationOrder_);
    QList<qint64> added;
    qint64 before = 0;
    qint64 after = 0;
    {
        std::unique_lock<std::shared_mutex> lock(lock_);
        before = recordsCountLocked();
        // Skips ids already listed as well as repeats within the page itself.
        for (qint64 id : callIds) {
            if (!containsLocked(id) && !added.contains(id))
                added.append(id);
        }
        bulkInsert_ = true;
        addRecords(QString(), added);
        bulkInsert_ = false;
        after = recordsCountLocked();
    }
    // An id already present is skipped, so the list grew by less than the
    // page: the listener reloads rather than learn of rows it never got.
    if (after - before != callIds.size()) {
        DCHECK(false) << "";
        notifyReloadList();
        return;
    }
    if (added.isEmpty())
        return;
    QList<CoreApi::ListRecordIndexPath> paths;
    paths.reserve(added.size());
    // There is one section, so the index in the section equals the index in the list: after 50
    // records the first new path is {0, 50, 50, id}.
    for (int i = 0; i < added.size(); ++i)
        paths.append({0, before + i, before + i, added.at(i)});
    recordRangeInserted(paths);
}

utility::optional<qint64> CallsRecordViewModel::lastRecordId() const
{
    std::shared_lock<std::shared_mutex> lock(lock_);
    // Empty when there is no section yet or it holds no records; otherwise the last id is the
    // oldest.
    const Section* first = firstSectionLocked();
    if (!first || first->records.empty())
        return {};
    return first->records.back();
}

void CallsRecordViewModel::reloadList()
{
    std::lock_guard<std::recursive_mutex> order(notificationOrder_);
    {
        std::unique_lock<std::shared_mutex> lock(lock_);
        clearLocked();
    }
    notifyReloadList();
}

void CallsRecordViewModel::onCallAdded(qint64 callId, bool isIncoming, CoreApi::CallResult callResult)
{
    bool belongs = false;
    switch (static_cast<qint32>(selectType_)) {
    case CoreApi::AllCalls:
        belongs = true;
        break;
    case CoreApi::IncomingCalls:
        belongs = isIncoming;
        break;
    case CoreApi::OutgoingCalls:
        belongs = !isIncoming;
        break;
    case CoreApi::MissedCalls:
        belongs = static_cast<qint32>(callResult) == kMissedCallResult;
        break;
    // A select type outside the four known values accepts no new calls.
    default:
        break;
    }
    if (belongs)
        onRecordAdded(callId, QString());
}

CallsRecordViewModel::Insertion CallsRecordViewModel::insertRecordIntoSection(Section& section, qint64 recordId)
{
    if (bulkInsert_)
        return RecordListDataViewModelAbscract::insertRecordIntoSection(section, recordId);
    // A single new call is the newest, so it goes to the front and its index is 0.
    section.records.insert(section.records.begin(), recordId);
    return {true, 0};
}
