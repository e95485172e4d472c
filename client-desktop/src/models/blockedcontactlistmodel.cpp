/*
 * Shows contacts that arrive as bare ids. The contact service answers load with the ids, and
 * onDataLoaded turns them into Contact objects through the repository within one model reset.
 * Later repository changes are matched to rows by id and only refresh rows already held; a row
 * leaves after a successful unblock. busy_ spans each request and keeps a second one from
 * starting, and loaded_ ends fetching after the first answer.
 */
#include "models/blockedcontactlistmodel.h"

#include "repositories/contactrepository.h"
#include "serviceregistry.h"
#include "services/servicelookup.h"
#include "services/icontactservice.h"

#include <QDebug>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBlockedContactListModel, "app.blockedContactListModel", QtWarningMsg)

namespace {
constexpr char kNoContactsRepository[] = "Unable to access contacts repository";
constexpr char kNoContactService[] = "Contact service is not available!";
}  // namespace

BlockedContactListModel::BlockedContactListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

BlockedContactListModel::~BlockedContactListModel() = default;

int BlockedContactListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : contacts_.size();
}

QVariant BlockedContactListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= contacts_.size())
        return {};
    // No null check is needed: onDataLoaded and onContactDataChanged never store a null contact.
    const QSharedPointer<Contact>& contact = contacts_.at(index.row());
    switch (role) {
    case ContactIdRole:
        return QVariant::fromValue(Int64(contact->id()));
    case AvatarUrlRole:
        return contact->avatarUrl();
    case DisplayNameRole:
        return contact->displayName();
    default:
        return {};
    }
}

QHash<int, QByteArray> BlockedContactListModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {ContactIdRole, QByteArrayLiteral("contactId")},
        {AvatarUrlRole, QByteArrayLiteral("avatarUrl")},
        {DisplayNameRole, QByteArrayLiteral("displayName")},
    };
    return names;
}

bool BlockedContactListModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !loaded_; }

void BlockedContactListModel::fetchMore(const QModelIndex& parent)
{
    // canFetchMore stays true until the answer is in, so a view may ask again meanwhile; busy_
    // stops a second request.
    if (!parent.isValid() && !loaded_ && !busy_)
        load();
}

void BlockedContactListModel::load()
{
    setBusy(true);
    const auto repository = ServiceRegistry::instance().get<ContactRepository>();
    if (!repository) {
        qCCritical(lcBlockedContactListModel) << Q_FUNC_INFO << kNoContactsRepository;
        return;
    }
    IContactService* service = ContactServiceLookup::current();
    if (!service) {
        qCCritical(lcBlockedContactListModel) << Q_FUNC_INFO << kNoContactService;
        return;
    }
    // Unique, so a repeated load would not double the updates. Qt supports this flag for member
    // function slots, not for lambdas.
    connect(repository.get(), &ContactRepository::contactDataChanged, this,
            &BlockedContactListModel::onContactDataChanged, Qt::UniqueConnection);
    service->requestBlockedContactList(
        BlockedContactsListDelegate(this, [this](QList<qint64> ids) { onDataLoaded(ids); }));
}

void BlockedContactListModel::onDataLoaded(QList<qint64> contactList)
{
    const auto repository = ServiceRegistry::instance().get<ContactRepository>();
    if (!repository) {
        qCCritical(lcBlockedContactListModel) << Q_FUNC_INFO << kNoContactsRepository;
        return;
    }
    beginResetModel();
    contacts_.clear();
    for (const qint64 id : contactList) {
        // An id the repository does not know gets no row: of 7, 8 and 9 with 8 unknown, two rows
        // remain.
        QSharedPointer<Contact> contact = repository->getContactById(id);
        if (!contact)
            continue;
        repository->load(contact);
        contacts_.append(contact);
    }
    endResetModel();
    // Set after an empty answer too, so an empty list is not asked for again. It comes before busy
    // drops, so a busyChanged handler that calls fetchMore starts no new load.
    loaded_ = true;
    setBusy(false);
}

// Linear search by contact id; -1 when the contact has no row, which callers must check.
int BlockedContactListModel::rowOf(qint64 contactId) const
{
    for (int row = 0; row < contacts_.size(); ++row) {
        if (contacts_.at(row)->id() == contactId)
            return row;
    }
    return -1;
}

void BlockedContactListModel::onContactDataChanged(QSharedPointer<Contact> contact)
{
    if (!contact)
        return;
    const int row = rowOf(contact->id());
    if (row == -1)
        return;
    // The repository may hand out a new object for the id.
    contacts_[row] = contact;
    const QModelIndex changed = index(row);
    // An empty role list tells views that all roles may have changed.
    emit dataChanged(changed, changed, {});
}

void BlockedContactListModel::unblock(Int64 contactId)
{
    if (busy_)
        return;
    // Looked up before busy is raised, so a missing service leaves the flag as it was and no
    // result is signalled.
    IContactService* service = ContactServiceLookup::current();
    if (!service) {
        qCCritical(lcBlockedContactListModel) << Q_FUNC_INFO << kNoContactService;
        return;
    }
    setBusy(true);
    service->requestUpdateContactBlocked(contactId, false,
                                         ContactResultDelegate(this, [this](qint64 id, bool succeeded) {
                                             onContactUnblockFinished(id, succeeded);
                                         }));
}

void BlockedContactListModel::onContactUnblockFinished(qlonglong contactId, bool succeeded)
{
    if (succeeded) {
        const int row = rowOf(contactId);
        if (row != -1) {
            beginRemoveRows(QModelIndex(), row, row);
            contacts_.removeAt(row);
            endRemoveRows();
        }
    }
    // The row is gone before the result is announced, and busy drops last: a handler that calls
    // unblock directly from this signal is still ignored.
    emit contactUnblockedResult(succeeded);
    setBusy(false);
}

void BlockedContactListModel::setBusy(bool busy)
{
    // Calls should alternate between true and false. A repeated value is logged, yet still stored
    // and announced.
    if (busy == busy_)
        qCritical() << Q_FUNC_INFO << "Incoherent busy change!";
    busy_ = busy;
    emit busyChanged();
}
