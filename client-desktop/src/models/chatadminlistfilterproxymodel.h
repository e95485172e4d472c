#pragma once

#include <QSortFilterProxyModel>

// A chat's member list reduced to its administrators. GUI thread.
class ChatAdminListFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ChatAdminListFilterProxyModel(QObject* parent = nullptr);
    ~ChatAdminListFilterProxyModel() override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};
