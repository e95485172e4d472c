#pragma once

#include "models/abstractcontactlistmodel.h"

// The participants of the current group call, added and removed one by one
// by the call presenter; ordered by contact id. GUI thread.
class GroupCallContactModel : public AbstractContactListModel
{
    Q_OBJECT

public:
    explicit GroupCallContactModel(QObject* parent = nullptr);
    ~GroupCallContactModel() override;

    void addContactById(qint64 contactId);

private:
    void onContactDataChanged(const QSharedPointer<Contact>& contact);
};
