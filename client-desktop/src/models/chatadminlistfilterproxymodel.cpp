/*
 * Passes on the source rows whose ChatContactRole value equals Chat::Admin; the proxy base class
 * calls the test for each source row.
 */
#include "models/chatadminlistfilterproxymodel.h"

#include "models/contactlistmodelroles.h"
#include "repositories/chat.h"

ChatAdminListFilterProxyModel::ChatAdminListFilterProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setObjectName(QStringLiteral("ChatAdminListFilterProxyModel"));
}

ChatAdminListFilterProxyModel::~ChatAdminListFilterProxyModel() = default;

bool ChatAdminListFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex row = sourceModel()->index(sourceRow, 0, sourceParent);
    // An invalid value becomes 0 in toInt() and is compared like any other role.
    return sourceModel()->data(row, ContactListModelRoles::ChatContactRole).toInt() == Chat::Admin;
}
