/*
 * Serves the overridden calls from an ordered map of contacts keyed by id, which a test fills,
 * inspects and sets to fail through public fields. Calls that change or request something log
 * their arguments before doing anything else, so refused attempts show up too, while getters leave
 * no line. Methods that return a status give 0 for success and 2 for a failure switched on by a
 * flag; 1 means an unknown id, except when adding, where it means the credential is already held.
 */
#pragma once

// The contacts model's own-contact and self-contact operations over contacts
// held in memory, with failures on demand; every call that changes something
// is recorded. Header-only: only tests that link the models use it.

#include "support/fakecontactsmodel.h"

#include <QMap>
#include <QStringList>

class InMemoryContactsModel : public FakeContactsModel
{
public:
    struct Contact
    {
        QString name;
        QString displayName;
        QString company;
        QList<CoreApi::Credential> credentials;
        bool hidden = false;
    };

    qint64 getMyContactId() override { return myContactId; }
    QByteArray getMyHash() override { return myHash; }
    void onProfileUpdatedV2(QByteArray userHash, QByteArray vCard) override
    {
        calls << QStringLiteral("onProfileUpdatedV2 %1 %2").arg(QString::fromLatin1(userHash.toHex()),
                                                                  QString::fromUtf8(vCard));
    }
    // Searches the contacts in id order for the same type and original. A match hands back its id
    // with 1 before failAdding is looked at, so that flag stops only new credentials; contactId
    // then keeps the caller's value.
    int addNewRegisteredContact(const CoreApi::Credential& credential, qint64& contactId) override
    {
        calls << QStringLiteral("addNewRegisteredContact %1 %2").arg(credential.type).arg(credential.original);
        for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
            for (const CoreApi::Credential& known : it.value().credentials) {
                if (known.type == credential.type && known.original == credential.original) {
                    contactId = it.key();
                    return 1;
                }
            }
        }
        if (failAdding)
            return 2;
        // The counter rises first, so the first id made is 101 by default. A test that seeds
        // contacts itself must keep lastContactId at or above their ids, or the credential would
        // join an existing contact.
        contactId = ++lastContactId;
        contacts[contactId].credentials.append(credential);
        return 0;
    }
    int removeContact(qint64 contactId) override
    {
        calls << QStringLiteral("removeContact %1").arg(contactId);
        return contacts.remove(contactId) ? 0 : 1;
    }
    int updateContactHidden(qint64 contactId, bool hidden, bool local) override
    {
        calls << QStringLiteral("updateContactHidden %1 %2 %3").arg(contactId).arg(hidden).arg(local);
        // Checked before operator[] below, which would insert an empty contact for an unknown id.
        if (!contacts.contains(contactId))
            return 1;
        if (failHiding)
            return 2;
        contacts[contactId].hidden = hidden;
        return 0;
    }
    int updateContactNameStrings(qint64 contactId, const QString& name, const QString& company,
                                 bool saveCard) override
    {
        // Name and company go in with one arg call, so a place marker inside the name is not
        // filled with the company.
        calls << QStringLiteral("updateContactNameStrings %1 %2 %3 %4").arg(contactId).arg(name, company).arg(saveCard);
        if (!contacts.contains(contactId))
            return 1;
        if (failNameUpdates)
            return 2;
        contacts[contactId].name = name;
        contacts[contactId].company = company;
        return 0;
    }
    int getContactName(qint64 contactId, QString& name) override
    {
        return read(contactId, [&](const Contact& c) { name = c.name; });
    }
    int getContactDisplayName(qint64 contactId, QString& name) override
    {
        return read(contactId, [&](const Contact& c) { name = c.displayName; });
    }
    int getContactCompany(qint64 contactId, QString& company) override
    {
        return read(contactId, [&](const Contact& c) { company = c.company; });
    }
    int getContactKnownCredentials(qint64 contactId, QList<CoreApi::Credential>& credentials) override
    {
        return read(contactId, [&](const Contact& c) { credentials = c.credentials; });
    }
    void requestPublishContactV2(qint64 contactId) override
    {
        calls << QStringLiteral("requestPublishContactV2 %1").arg(contactId);
    }
    // Answers at once with contactUpdateSucceeds.
    void requestContactUpdate(qint64 contactId, std::function<void(bool)> onDone) override
    {
        calls << QStringLiteral("requestContactUpdate %1").arg(contactId);
        if (onDone)
            onDone(contactUpdateSucceeds);
    }

    QMap<qint64, Contact> contacts;
    qint64 lastContactId = 100;
    qint64 myContactId = 0;
    QByteArray myHash;
    bool failAdding = false;
    bool failHiding = false;
    bool failNameUpdates = false;
    bool contactUpdateSucceeds = true;
    QStringList calls;

private:
    // Looks up without inserting. For an unknown id fill does not run, so the getter's output
    // keeps its old value.
    template <typename Fill>
    int read(qint64 contactId, Fill fill)
    {
        auto it = contacts.constFind(contactId);
        if (it == contacts.constEnd())
            return 1;
        fill(it.value());
        return 0;
    }
};
