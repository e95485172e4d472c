#include "models/abstractcontactlistmodel.h"

#include "int64.h"
#include "models/contactlistmodelroles.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"

#include "core/utils/dcheckmessage.h"

#include <algorithm>

Q_LOGGING_CATEGORY(lcContactListModel, "com.zorvek.models.ContactListModel", QtDebugMsg)

namespace {

const QHash<int, QByteArray>& contactRoleNames()
{
    static const QHash<int, QByteArray> names{
        {ContactListModelRoles::ContactIdRole, QByteArrayLiteral("contactId")},
        {ContactListModelRoles::NameRole, QByteArrayLiteral("contactName")},
        {ContactListModelRoles::CompanyNameRole, QByteArrayLiteral("contactCompanyName")},
        {ContactListModelRoles::AvatarUrlRole, QByteArrayLiteral("contactAvatarUrl")},
        {ContactListModelRoles::CredentialsRole, QByteArrayLiteral("contactCredentials")},
    };
    return names;
}

// Writes after which the rows are indexed anew rather than looked for around
// their last places.
constexpr int kMaxShifts = 64;

int lowerBound(const QList<ContactMetaInformation>& items, const ContactMetaInformation& item)
{
    return static_cast<int>(std::lower_bound(items.cbegin(), items.cend(), item, contactItemLess) - items.cbegin());
}

}  // namespace

AbstractContactListModel::AbstractContactListModel(QObject* parent)
    : QAbstractListModel(parent)
{
    setObjectName(QStringLiteral("AbstractContactListModel"));
}

AbstractContactListModel::~AbstractContactListModel() = default;

void AbstractContactListModel::clear()
{
    initialized_ = false;
    setItems({});
    contactCache_.clear();
}

qint64 AbstractContactListModel::contactIdAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= items_.size())
        return 0;
    return items_.at(index.row()).id;
}

int AbstractContactListModel::indexOfContact(qint64 contactId) const
{
    if (!indexed_)
        indexRows();
    const auto found = rowOfId_.find(contactId);
    if (found == rowOfId_.end())
        return -1;
    const int from = std::max(0, *found - shifts_);
    const int to = std::min(items_.size() - 1, *found + shifts_);
    // Upwards: the first row of a repeated id comes first.
    for (int row = from; row <= to; ++row) {
        if (items_.at(row).id == contactId) {
            *found = row;
            return row;
        }
    }
    DCHECK(false) << "Must find a listed contact near its last row";
    strayIds_ = true;
    indexRows();
    return rowOfId_.value(contactId, -1);
}

void AbstractContactListModel::indexRows() const
{
    // The places of listed ids are overwritten, not made again: a hash made
    // anew costs an allocation per row, and renames index anew every few
    // dozen writes. Only ids that may be gone make it start empty.
    if (strayIds_) {
        rowOfId_.clear();
        rowOfId_.reserve(items_.size());
        strayIds_ = false;
    }
    // From the last row up, so a repeated id ends on its first row.
    for (int row = items_.size() - 1; row >= 0; --row)
        rowOfId_[items_.at(row).id] = row;
    repeatedIds_ = rowOfId_.size() < items_.size();
    shifts_ = 0;
    indexed_ = true;
}

void AbstractContactListModel::rowsShifted(int count)
{
    shifts_ += count;
    if (shifts_ > kMaxShifts)
        indexed_ = false;
}

// The index is only kept while indexed: the next look-up builds it anew
// otherwise, and a model that never looks a contact up never pays for it.
void AbstractContactListModel::setItems(QList<ContactMetaInformation> items)
{
    items_ = std::move(items);
    rowOfId_.clear();
    strayIds_ = false;
    indexed_ = false;
}

void AbstractContactListModel::insertItem(int row, const ContactMetaInformation& item)
{
    // An append moves no other row.
    if (row < items_.size())
        rowsShifted(1);
    items_.insert(row, item);
    if (!indexed_)
        return;
    const auto found = rowOfId_.find(item.id);
    if (found == rowOfId_.end())
        rowOfId_.insert(item.id, row);
    else
        indexed_ = false;
}

void AbstractContactListModel::moveItem(int from, int to)
{
    items_.move(from, to);
    rowsShifted(1);
    // The others moved by one at most; this one is known.
    if (indexed_ && !repeatedIds_)
        rowOfId_[items_.at(to).id] = to;
    else
        indexed_ = false;
}

void AbstractContactListModel::eraseItems(int first, int last)
{
    // A removed repeated id may still have a row: indexed anew then.
    if (repeatedIds_)
        indexed_ = false;
    if (indexed_) {
        for (int row = first; row <= last; ++row)
            rowOfId_.remove(items_.at(row).id);
    } else if (!rowOfId_.isEmpty()) {
        strayIds_ = true;
    }
    items_.erase(items_.begin() + first, items_.begin() + last + 1);
    rowsShifted(last - first + 1);
}

int AbstractContactListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : items_.size();
}

QVariant AbstractContactListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const QSharedPointer<Contact> contact = contactAt(index);
    if (!contact)
        return {};
    switch (role) {
    case ContactListModelRoles::ContactIdRole:
        return QVariant::fromValue(Int64(contact->id()));
    case ContactListModelRoles::NameRole:
        return contact->displayName();
    case ContactListModelRoles::CompanyNameRole:
        return contact->companyName();
    case ContactListModelRoles::AvatarUrlRole:
        return contact->avatarUrl();
    case ContactListModelRoles::CredentialsRole:
        return contact->credentials();
    default:
        return {};
    }
}

QHash<int, QByteArray> AbstractContactListModel::roleNames() const { return contactRoleNames(); }

bool AbstractContactListModel::onFullContactListLoaded(const QList<ContactMetaInformation>& list)
{
    DCHECK(!initialized_) << "Must be initialized with full contact list data only once";
    if (initialized_) {
        qCWarning(lcContactListModel) << "onFullContactListLoaded" << "signal is ignored in initialized state";
        return false;
    }
    DCHECK(items_.isEmpty()) << "Must be empty";
    if (!items_.isEmpty()) {
        qCWarning(lcContactListModel) << "onFullContactListLoaded" << "signal is ignored due to logic error";
        return false;
    }
    if (!list.isEmpty()) {
        QList<ContactMetaInformation> sorted = list;
        std::stable_sort(sorted.begin(), sorted.end(), contactItemLess);
        beginInsertRows(QModelIndex(), 0, sorted.size() - 1);
        setItems(std::move(sorted));
        endInsertRows();
    }
    DCHECK(rowCount() == items_.size()) << "Must be same";
    initialized_ = true;
    return true;
}

void AbstractContactListModel::onAddContact(QSharedPointer<Contact> contact)
{
    if (contact)
        insertContact({contact->id(), contact->displayName()});
}

void AbstractContactListModel::onDeleteContact(QSharedPointer<Contact> contact)
{
    if (contact)
        removeContact(contact->id());
}

bool AbstractContactListModel::acceptsContactChange(const char* operation, qint64 contactId) const
{
    if (initialized_)
        return true;
    qCWarning(lcContactListModel) << operation << "contactId#" << contactId
                                  << "signal is ignored in uninitialized state";
    return false;
}

bool AbstractContactListModel::insertContact(const ContactMetaInformation& item)
{
    if (!acceptsContactChange("insertContact", item.id))
        return false;
    // A contact announced twice keeps one row.
    if (indexOfContact(item.id) != -1)
        return moveContact(item);
    const int row = lowerBound(items_, item);
    qCDebug(lcContactListModel) << "insertContact" << "contactId#" << item.id << "row" << row;
    beginInsertRows(QModelIndex(), row, row);
    insertItem(row, item);
    endInsertRows();
    return true;
}

bool AbstractContactListModel::moveContact(const ContactMetaInformation& item)
{
    if (!initialized_) {
        qCWarning(lcContactListModel) << "moveContact" << "is ignored in uninitialized state";
        return false;
    }
    const int row = indexOfContact(item.id);
    if (row == -1) {
        qCWarning(lcContactListModel) << "moveContact" << "contactId#" << item.id
                                      << "signal is ignored contact not found in contact list";
        return false;
    }
    if (items_.at(row) == item)
        return true;
    const int target = lowerBound(items_, item);
    // Names stay out of the log.
    qCDebug(lcContactListModel) << "moveContact" << "contactId#" << item.id << "was:" << row << "become:" << target;
    items_[row] = item;
    if (beginMoveRows(QModelIndex(), row, row, QModelIndex(), target)) {
        // The others are sorted and ids are unique, so the one item moved to
        // its lower bound is the sorted order: no need to sort the range.
        moveItem(row, target > row ? target - 1 : target);
        endMoveRows();
    } else {
        // The row stays where it is: only its data changed.
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {});
    }
    return true;
}

bool AbstractContactListModel::removeContact(qint64 contactId)
{
    if (!acceptsContactChange("removeContact", contactId))
        return false;
    const int row = indexOfContact(contactId);
    if (row == -1) {
        qCWarning(lcContactListModel) << "removeContact" << "contactId#" << contactId
                                      << "signal is ignored due to contact not present in contact list";
        return false;
    }
    const int countBefore = rowCount();
    beginRemoveRows(QModelIndex(), row, row);
    eraseItems(row, row);
    endRemoveRows();
    DCHECK(countBefore == rowCount() + 1) << "Must be same";
    return true;
}

void AbstractContactListModel::removeAllRows()
{
    if (rowCount() < 1)
        return;
    beginRemoveRows(QModelIndex(), 0, rowCount() - 1);
    setItems({});
    endRemoveRows();
}

QSharedPointer<Contact> AbstractContactListModel::contactAt(const QModelIndex& index) const
{
    const qint64 id = contactIdAt(index);
    if (id == 0)
        return {};
    const auto cached = contactCache_.find(id);
    if (cached != contactCache_.end()) {
        // A row shown again after its removal refreshes from its new place.
        if (!cached->index.isValid())
            cached->index = QPersistentModelIndex(index);
        return cached->contact;
    }
    const auto repository = ServiceRegistry::instance().get<ContactRepository>();
    if (!repository)
        return {};
    QSharedPointer<Contact> contact = repository->getContactById(id);
    if (!contact)
        return {};
    repository->load(contact);
    contactCache_.insert(id, {contact, QPersistentModelIndex(index)});
    return contact;
}

void AbstractContactListModel::refreshContact(const QSharedPointer<Contact>& contact)
{
    const auto cached = contactCache_.find(contact->id());
    if (cached == contactCache_.end())
        return;
    // The repository may have made a new object for the id since.
    cached->contact = contact;
    if (!cached->index.isValid())
        return;
    const QModelIndex changed = cached->index;
    emit dataChanged(changed, changed, {});
}

void AbstractContactListModel::appendItem(const ContactMetaInformation& item)
{
    const int row = items_.size();
    beginInsertRows(QModelIndex(), row, row);
    insertItem(row, item);
    endInsertRows();
}
