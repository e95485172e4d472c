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
    QList<ContactMetaInformation>& rows = items();
    if (rows.isEmpty()) {
        beginResetModel();
        for (const qint64 id : contactIds)
            rows.append({id, QString()});
        endResetModel();
        return;
    }
    const QSet<qint64> wanted(contactIds.cbegin(), contactIds.cend());
    QSet<qint64> present;
    for (const ContactMetaInformation& item : rows)
        present.insert(item.id);

    // Runs of rows to go, from the last row up, one announcement per run.
    int runEnd = -1;
    for (int row = rows.size() - 1; row >= -1; --row) {
        const bool goes = row >= 0 && !wanted.contains(rows.at(row).id);
        if (goes) {
            if (runEnd == -1)
                runEnd = row;
            continue;
        }
        if (runEnd != -1) {
            beginRemoveRows(QModelIndex(), row + 1, runEnd);
            rows.erase(rows.begin() + row + 1, rows.begin() + runEnd + 1);
            endRemoveRows();
            runEnd = -1;
        }
    }

    for (int i = 0; i < contactIds.size(); ++i) {
        if (present.contains(contactIds.at(i)))
            continue;
        // A repeated id in the list leaves fewer rows than positions.
        const int row = std::min(i, static_cast<int>(rows.size()));
        beginInsertRows(QModelIndex(), row, row);
        rows.insert(row, {contactIds.at(i), QString()});
        endInsertRows();
    }
    DCHECK(contactIds.size() == rowCount()) << "Must have same size";
}
