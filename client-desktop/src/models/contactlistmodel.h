#pragma once

#include "models/abstractcontactlistmodel.h"

class ContactListMetaInfoProvider;

// The user's whole contact list, sorted: loaded once on the view's first
// fetchMore, then kept in step with the repository's added, removed and
// changed contacts. GUI thread.
class ContactListModel : public AbstractContactListModel
{
    Q_OBJECT

public:
    explicit ContactListModel(QObject* parent = nullptr);
    ~ContactListModel() override;

    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

protected slots:
    void onContactDataChanged(QSharedPointer<Contact> contact);

private:
    void makeConnections();

    ContactListMetaInfoProvider* const provider_;
};
