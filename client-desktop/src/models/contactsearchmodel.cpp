/*
 * Holds contact rows in an order the caller supplies through setContacts(), which fills an empty
 * model in one reset and otherwise removes and inserts only the rows that differ. Changed contacts
 * from the repository refresh their row but never move or remove it.
 */
#include "models/contactsearchmodel.h"

#include "repositories/contactrepository.h"
#include "serviceregistry.h"

#include "core/utils/dcheckmessage.h"

#include <QDebug>
#include <QSet>

#include <algorithm>

ContactSearchModel::ContactSearchModel(QObject* parent)
    : AbstractContactListModel(parent)
{
    setInitialized(true);
    setObjectName(QStringLiteral("ContactSearchModel"));
    qDebug() << "ContactSearchModel::makeConnections()" << this;
    if (const auto repository = ServiceRegistry::instance().get<ContactRepository>())
        connect(repository.get(), &ContactRepository::contactDataChanged, this,
                &ContactSearchModel::onContactDataChanged);
}

ContactSearchModel::~ContactSearchModel() = default;

void ContactSearchModel::onContactDataChanged(QSharedPointer<Contact> contact)
{
    if (contact && acceptsContactChange("onContactDataChanged", contact->id()))
        refreshContact(contact);
}

void ContactSearchModel::setContacts(const QList<qint64>& contactIds)
{
    if (rowCount() == 0) {
        QList<ContactMetaInformation> rows;
        rows.reserve(contactIds.size());
        // The name stays empty because the caller's order decides the places, not a sort by name.
        for (const qint64 id : contactIds)
            rows.append({id, QString()});
        beginResetModel();
        setItems(std::move(rows));
        endResetModel();
        return;
    }
    const QSet<qint64> wanted(contactIds.cbegin(), contactIds.cend());
    QSet<qint64> present;
    for (const ContactMetaInformation& item : items())
        present.insert(item.id);

    // Runs of rows to go, from the last row up, one announcement per run.
    int runEnd = -1;
    // Going upwards keeps the lower row numbers valid after each removal, and the extra pass at
    // row -1 closes a run that reaches row 0. With rows 1 2 3 4 5 and 1 and 4 wanted, row 4 goes
    // first, then rows 1 to 2 together.
    for (int row = rowCount() - 1; row >= -1; --row) {
        const bool goes = row >= 0 && !wanted.contains(items().at(row).id);
        if (goes) {
            if (runEnd == -1)
                runEnd = row;
            continue;
        }
        if (runEnd != -1) {
            beginRemoveRows(QModelIndex(), row + 1, runEnd);
            eraseItems(row + 1, runEnd);
            endRemoveRows();
            runEnd = -1;
        }
    }

    // Ascending positions put each new id after the ones before it: rows 1 4 and the list 1 7 4
    // insert 7 at row 1.
    for (int i = 0; i < contactIds.size(); ++i) {
        if (present.contains(contactIds.at(i)))
            continue;
        // A repeated id in the list leaves fewer rows than positions.
        const int row = std::min(i, rowCount());
        beginInsertRows(QModelIndex(), row, row);
        insertItem(row, {contactIds.at(i), QString()});
        endInsertRows();
    }
    DCHECK(contactIds.size() == rowCount()) << "Must have same size";
}
