/*
 * Keeps record ids in named sections and tells a listener how the list changes. The ids live in
 * the ordered map sections_, while index_ leads from an id to its Section, so both must change
 * together under the write lock. The slots take notificationOrder_, change the data under lock_,
 * release lock_ and only then send the finished path through the forwarding methods to the
 * listener. Methods ending in Locked expect lock_ to be held and do not take it. Positions are not
 * stored but counted from the map on request.
 */
#include "core/datamodels/recordlistdataviewmodelabscract.h"

#include "core/utils/dcheckmessage.h"

#include <algorithm>

using CoreApi::ListRecordIndexPath;

// The map's comparator keeps a pointer to this model and calls the virtual compareSectionIds, so a
// subclass can change the section order.
RecordListDataViewModelAbscract::RecordListDataViewModelAbscract(qint32 listType)
    : listType_(listType)
    , sections_(SectionLess{this})
{
}

RecordListDataViewModelAbscract::~RecordListDataViewModelAbscract() = default;

void RecordListDataViewModelAbscract::setListener(std::shared_ptr<CoreApi::RecordListDataListener> listener)
{
    std::shared_ptr<CoreApi::RecordListDataListener> previous;
    {
        std::unique_lock<std::shared_mutex> lock(lock_);
        previous = std::exchange(listener_, std::move(listener));
    }
    // The previous listener is released outside the lock: its destruction may
    // call back into the model.
}

qint64 RecordListDataViewModelAbscract::recordsCount() const
{
    std::shared_lock<std::shared_mutex> lock(lock_);
    return recordsCountLocked();
}

qint64 RecordListDataViewModelAbscract::sectionsCount() const
{
    std::shared_lock<std::shared_mutex> lock(lock_);
    return static_cast<qint64>(sections_.size());
}

utility::optional<ListRecordIndexPath> RecordListDataViewModelAbscract::indexPathOfRecord(qint64 recordId) const
{
    std::shared_lock<std::shared_mutex> lock(lock_);
    return pathOfLocked(recordId);
}

// Walks the sections and subtracts each size until the rest falls inside one. With sections of 2
// and 3 records, index 3 becomes 1 in the second section and gives its second record; index 5 runs
// through both and gives an empty result.
utility::optional<qint64> RecordListDataViewModelAbscract::recordIdAt(qint64 listIndex) const
{
    std::shared_lock<std::shared_mutex> lock(lock_);
    if (listIndex < 0)
        return {};
    qint64 position = listIndex;
    for (const auto& entry : sections_) {
        const auto count = static_cast<qint64>(entry.second.records.size());
        if (position < count)
            return entry.second.records[static_cast<size_t>(position)];
        position -= count;
    }
    return {};
}

utility::optional<QString> RecordListDataViewModelAbscract::sectionIdAt(qint64 sectionIndex) const
{
    std::shared_lock<std::shared_mutex> lock(lock_);
    if (sectionIndex < 0 || sectionIndex >= static_cast<qint64>(sections_.size()))
        return {};
    return std::next(sections_.begin(), static_cast<std::ptrdiff_t>(sectionIndex))->second.id;
}

utility::optional<QString> RecordListDataViewModelAbscract::sectionIdAt(const qint32& sectionIndex) const
{
    // Takes no lock here: the overload it calls does, and a std::shared_mutex must not be locked
    // again by a thread that already holds it.
    return sectionIdAt(static_cast<qint64>(sectionIndex));
}

QList<qint64> RecordListDataViewModelAbscract::recordIds() const
{
    std::shared_lock<std::shared_mutex> lock(lock_);
    QList<qint64> ids;
    ids.reserve(static_cast<int>(recordsCountLocked()));
    for (const auto& entry : sections_) {
        for (qint64 id : entry.second.records)
            ids.append(id);
    }
    return ids;
}

void RecordListDataViewModelAbscract::removeRecord(qint64 recordId) { onRecordRemoved(recordId); }

void RecordListDataViewModelAbscract::close()
{
    std::shared_ptr<CoreApi::RecordListDataListener> listener;
    {
        std::unique_lock<std::shared_mutex> lock(lock_);
        disconnect();
        // Moved out so that the listener is released when the function returns, after the lock is
        // gone; its destructor may then call the model without a deadlock.
        listener = std::move(listener_);
        clearLocked();
    }
}

void RecordListDataViewModelAbscract::recordChanged(const ListRecordIndexPath& path) { notifyChanged(path); }
void RecordListDataViewModelAbscract::recordInserted(const ListRecordIndexPath& path) { notifyInserted(path); }
void RecordListDataViewModelAbscract::recordRangeInserted(const QList<ListRecordIndexPath>& paths)
{
    notifyRangeInserted(paths);
}
void RecordListDataViewModelAbscract::recordDeleted(const ListRecordIndexPath& path) { notifyDeleted(path); }
void RecordListDataViewModelAbscract::reloadList() { notifyReloadList(); }

// The index returned is the position after insertion, so the first record of an empty section gets
// 1 - 1 = 0. An override may refuse a record with inserted false; both callers then leave it out
// of index_.
RecordListDataViewModelAbscract::Insertion RecordListDataViewModelAbscract::insertRecordIntoSection(Section& section,
                                                                                                   qint64 recordId)
{
    section.records.push_back(recordId);
    return {true, static_cast<qint64>(section.records.size()) - 1};
}

// Lower-casing puts "b" before "C", which plain code order (98 against 67) would reverse. Ids that
// differ only in case share one section, which keeps the spelling it was created with. An override
// must stay a consistent order, as the map relies on it.
int RecordListDataViewModelAbscract::compareSectionIds(const QString& a, const QString& b) const
{
    const int order = QString::compare(a.toLower(), b.toLower(), Qt::CaseSensitive);
    if (order == 0)
        return 0;
    return order < 0 ? 1 : 2;
}

void RecordListDataViewModelAbscract::addRecords(const QString& sectionId, const QList<qint64>& recordIds)
{
    if (recordIds.isEmpty())
        return;
    Section* section = findOrCreateSectionLocked(sectionId);
    if (!section)
        return;
    for (qint64 id : recordIds) {
        if (index_.contains(id))
            continue;
        if (insertRecordIntoSection(*section, id).inserted)
            index_.insert(id, section);
    }
    // A section created for ids that were all present already stays empty.
    if (section->records.empty())
        sections_.erase(section->id);
}

// For a known id the given sectionId is ignored and the record stays where it is.
// notificationOrder_ stays held while the listener is told; it is recursive, so a listener may
// call removeRecord from its notification.
void RecordListDataViewModelAbscract::onRecordAdded(qint64 recordId, QString sectionId)
{
    std::lock_guard<std::recursive_mutex> order(notificationOrder_);
    utility::optional<ListRecordIndexPath> changed;
    utility::optional<ListRecordIndexPath> inserted;
    {
        std::unique_lock<std::shared_mutex> lock(lock_);
        if (index_.contains(recordId)) {
            changed = pathOfLocked(recordId);
        } else if (Section* section = findOrCreateSectionLocked(sectionId)) {
            qint64 sectionIndex = 0;
            qint64 recordsBefore = 0;
            // Counts the sections and records ahead of the target section. With 4 and 2 records
            // ahead and an insertion at index 1, the path gets section index 2 and list index 4 +
            // 2 + 1 = 7.
            for (const auto& entry : sections_) {
                if (&entry.second == section)
                    break;
                ++sectionIndex;
                recordsBefore += static_cast<qint64>(entry.second.records.size());
            }
            const Insertion insertion = insertRecordIntoSection(*section, recordId);
            if (insertion.inserted) {
                index_.insert(recordId, section);
                inserted = ListRecordIndexPath{sectionIndex, insertion.indexInSection,
                                               recordsBefore + insertion.indexInSection, recordId};
            } else if (section->records.empty()) {
                sections_.erase(section->id);
            }
        }
    }
    if (changed)
        recordChanged(*changed);
    if (inserted)
        recordInserted(*inserted);
}

void RecordListDataViewModelAbscract::onRecordChanged(qint64 recordId)
{
    std::lock_guard<std::recursive_mutex> order(notificationOrder_);
    // The lookup takes and releases the read lock by itself; notificationOrder_ keeps the other
    // slots from moving the record before the listener is told.
    const utility::optional<ListRecordIndexPath> path = indexPathOfRecord(recordId);
    if (path)
        recordChanged(*path);
}

void RecordListDataViewModelAbscract::onRecordRemoved(qint64 recordId)
{
    std::lock_guard<std::recursive_mutex> order(notificationOrder_);
    utility::optional<ListRecordIndexPath> removed;
    {
        std::unique_lock<std::shared_mutex> lock(lock_);
        // The path must be taken before the erase, for it names the position the record had. An
        // unknown id ends here without a notification.
        removed = pathOfLocked(recordId);
        if (!removed)
            return;
        Section* section = index_.take(recordId);
        section->records.erase(section->records.begin() + static_cast<std::ptrdiff_t>(removed->indexInSection));
        // Only an empty section may be erased, since index_ holds raw pointers to the sections of
        // its records. Pointers to the other sections stay valid, as std::map does not move its
        // nodes.
        if (section->records.empty())
            sections_.erase(section->id);
    }
    recordDeleted(*removed);
}

// index_ gives the section, the walk over the map its position, and the search the place inside
// it. The third record of the second section, after a first section of 2, gets section index 1,
// index 2 in the section and list index 2 + 2 = 4.
utility::optional<ListRecordIndexPath> RecordListDataViewModelAbscract::pathOfLocked(qint64 recordId) const
{
    const Section* section = index_.value(recordId, nullptr);
    if (!section)
        return {};
    ListRecordIndexPath path;
    path.recordId = recordId;
    for (const auto& entry : sections_) {
        if (&entry.second == section)
            break;
        ++path.sectionIndex;
        path.listIndex += static_cast<qint64>(entry.second.records.size());
    }
    const auto found = std::find(section->records.begin(), section->records.end(), recordId);
    path.indexInSection = static_cast<qint64>(found - section->records.begin());
    path.listIndex += path.indexInSection;
    return path;
}

// Correct only while index_ holds exactly one entry for each record in the sections.
qint64 RecordListDataViewModelAbscract::recordsCountLocked() const { return index_.size(); }

RecordListDataViewModelAbscract::Section* RecordListDataViewModelAbscract::findSectionLocked(const QString& sectionId)
{
    auto found = sections_.find(sectionId);
    return found == sections_.end() ? nullptr : &found->second;
}

RecordListDataViewModelAbscract::Section* RecordListDataViewModelAbscract::findOrCreateSectionLocked(
    const QString& sectionId)
{
    if (Section* existing = findSectionLocked(sectionId))
        return existing;
    auto created = sections_.emplace(sectionId, Section{sectionId, this, {}});
    DCHECK(created.second) << "";
    return created.second ? &created.first->second : nullptr;
}

const RecordListDataViewModelAbscract::Section* RecordListDataViewModelAbscract::firstSectionLocked() const
{
    return sections_.empty() ? nullptr : &sections_.begin()->second;
}

void RecordListDataViewModelAbscract::clearLocked()
{
    index_.clear();
    sections_.clear();
}

// Copies the pointer under the lock, which keeps the listener alive through the call that follows
// even when setListener or close swaps it meanwhile.
std::shared_ptr<CoreApi::RecordListDataListener> RecordListDataViewModelAbscract::currentListener() const
{
    std::shared_lock<std::shared_mutex> lock(lock_);
    return listener_;
}

void RecordListDataViewModelAbscract::notifyChanged(const ListRecordIndexPath& path)
{
    if (auto listener = currentListener())
        listener->recordChanged(path);
}

void RecordListDataViewModelAbscract::notifyInserted(const ListRecordIndexPath& path)
{
    if (auto listener = currentListener())
        listener->recordInserted(path);
}

void RecordListDataViewModelAbscract::notifyRangeInserted(const QList<ListRecordIndexPath>& paths)
{
    if (auto listener = currentListener())
        listener->recordRangeInserted(paths);
}

void RecordListDataViewModelAbscract::notifyDeleted(const ListRecordIndexPath& path)
{
    if (auto listener = currentListener())
        listener->recordDeleted(path);
}

void RecordListDataViewModelAbscract::notifyReloadList()
{
    if (auto listener = currentListener())
        listener->reloadList();
}
