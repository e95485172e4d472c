/*
 * Answers contact lookups from two separate tables: names come only from what the test filled in,
 * while entities are made on first request and then shared, so asking for an entity never gives it
 * a name.
 */
#pragma once

#include "repositories/contact.h"
#include "ui/uicontactrepository.h"

#include <QHash>
#include <QList>

// Contact names by id; a contact without a name is not loaded. Loads are
// recorded.
class FakeUiContactRepository : public UiContactRepository
{
public:
    using UiContactRepository::UiContactRepository;

    QString getContactName(qint64 contactId) override { return names.value(contactId); }

    QSharedPointer<Contact> getContactById(qint64 contactId) override
    {
        if (contactId == 0)
            return {};
        // operator[] inserts a null pointer for a new id, and the reference lets the line below
        // fill that slot.
        QSharedPointer<Contact>& contact = contacts[contactId];
        if (!contact)
            contact = QSharedPointer<Contact>::create(contactId);
        return contact;
    }

    void load(QSharedPointer<Contact> contact) override { loads.append(contact ? contact->id() : 0); }

    QHash<qint64, QString> names;
    QHash<qint64, QSharedPointer<Contact>> contacts;
    QList<qint64> loads;
};
