#pragma once

#include "models/abstractcontactlistmodel.h"

// Contacts in an order given from outside (a contact search's result, the
// mention suggestions). GUI thread.
class ContactSearchModel : public AbstractContactListModel
{
    Q_OBJECT

public:
    explicit ContactSearchModel(QObject* parent = nullptr);
    ~ContactSearchModel() override;

    // The rows become the ids in their order; rows of ids kept from before
    // stay and are not announced again.
    void setContacts(const QList<qint64>& contactIds);

protected slots:
    void onContactDataChanged(QSharedPointer<Contact> contact);
};
