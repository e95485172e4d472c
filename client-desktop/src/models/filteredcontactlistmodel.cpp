/*
 * Narrows the contact list to the contacts that match the search text, leaving out a set of
 * ignored ids. The text goes to the provider, whose answer arrives through setVisibleContacts();
 * until then, or when the answer is empty, filterAcceptsRow() matches names itself. Changes to the
 * text, the answer or the ignored ids all end in invalidateFilter(), which tests the rows again.
 */
#include "models/filteredcontactlistmodel.h"

#include "int64.h"
#include "models/contactlistmodel.h"
#include "models/contactlistmodelroles.h"
#include "providers/filteredcontactlistprovider.h"

#include "core/utils/dcheckmessage.h"
#include "core/utils/qtsingleshottimer.h"

FilteredContactListModel::FilteredContactListModel(QObject* parent)
    : FilteredContactListModel(QtSingleShotTimer::factory(), parent)
{
}

FilteredContactListModel::FilteredContactListModel(const SingleShotTimer::Factory& timerFactory, QObject* parent)
    : QSortFilterProxyModel(parent)
    , provider_(new FilteredContactListProvider(timerFactory, this))
{
    setObjectName(QStringLiteral("FilteredContactListModel"));
    // With this off, changed data in the source does not make the proxy test its rows again by
    // itself.
    setDynamicSortFilter(false);
    connect(provider_, &FilteredContactListProvider::loaded, this, &FilteredContactListModel::setVisibleContacts);
    // One pass can insert and remove several ranges, so the count is compared with the one last
    // told: a reset from five rows to five others announces nothing.
    const auto tellCount = [this] {
        if (rowCount() == toldCount_)
            return;
        toldCount_ = rowCount();
        emit countChanged();
    };
    connect(this, &QAbstractItemModel::rowsInserted, this, tellCount);
    connect(this, &QAbstractItemModel::rowsRemoved, this, tellCount);
    connect(this, &QAbstractItemModel::modelReset, this, tellCount);
    connect(this, &QAbstractItemModel::layoutChanged, this, tellCount);
}

FilteredContactListModel::~FilteredContactListModel() = default;

void FilteredContactListModel::setSourceModel(QAbstractItemModel* model)
{
    if (!model) {
        sourceContactModel_ = nullptr;
        QSortFilterProxyModel::setSourceModel(nullptr);
        return;
    }
    auto* contacts = qobject_cast<ContactListModel*>(model);
    if (!contacts) {
        DCHECK(false) << "Source model must be ContactListModel";
        return;
    }
    // Set before the base call: its reset runs tellCount, whose rowCount() already filters the
    // rows, and filterAcceptsRow() refuses every row while this is null.
    sourceContactModel_ = contacts;
    QSortFilterProxyModel::setSourceModel(contacts);
    invalidateFilter();
}

QString FilteredContactListModel::filterString() const { return provider_->filterString(); }

QVariantList FilteredContactListModel::ignoredContactIds() const
{
    QVariantList ids;
    ids.reserve(ignoredContactIds_.size());
    for (const qint64 id : ignoredContactIds_)
        ids.append(QVariant::fromValue<qlonglong>(id));
    return ids;
}

void FilteredContactListModel::setIgnoredContactIds(const QVariantList& ids)
{
    ignoredContactIds_.clear();
    for (const QVariant& id : ids) {
        // An id may come as Int64 or as anything that converts to a number: "42" gives 42, while
        // "abc" is stored as 0.
        if (id.userType() == qMetaTypeId<Int64>()) {
            ignoredContactIds_.append(id.value<Int64>());
            continue;
        }
        bool ok = false;
        const qint64 value = id.toLongLong(&ok);
        ignoredContactIds_.append(ok ? value : 0);
    }
    invalidateFilter();
}

void FilteredContactListModel::setFilterString(QString string)
{
    // The text comes first, because clearing the former answer filters at once and must match
    // against the new text.
    provider_->setFilterString(string);
    setVisibleContacts({});
}

void FilteredContactListModel::setVisibleContacts(QList<qint64> accepted)
{
    if (!sourceContactModel_)
        return;
    visibleContactIds_ = QSet<qint64>(accepted.cbegin(), accepted.cend());
    invalidateFilter();
}

bool FilteredContactListModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const ContactListModel* source = sourceContactModel_;
    if (!source)
        return false;
    const QModelIndex row = source->index(sourceRow, 0, sourceParent);
    const qint64 id = source->contactIdAt(row);
    if (!provider_->hasFilter())
        return !ignoredContactIds_.contains(id);
    if (ignoredContactIds_.contains(id))
        return false;
    // An empty set cannot be told from a missing answer, so both go on to the names.
    if (!visibleContactIds_.isEmpty())
        return visibleContactIds_.contains(id);
    // Before the core's answer only rows already shown are matched: matching
    // the others would load every contact.
    if (id == 0 || !source->hasCachedContact(id))
        return false;
    // The text may stand anywhere in either field: "ann" finds "Joanna".
    const QString filter = provider_->filterString();
    return source->data(row, ContactListModelRoles::NameRole).toString().contains(filter, Qt::CaseInsensitive)
        || source->data(row, ContactListModelRoles::CompanyNameRole).toString().contains(filter, Qt::CaseInsensitive);
}
