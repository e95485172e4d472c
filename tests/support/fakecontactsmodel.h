#pragma once

// The contacts model without a server or contacts: requests are counted, the
// test emits the progress itself, and every other operation answers as for
// an unknown contact. Header-only: only tests that link the models use it.

#include "core/models/contactsmodelinterface.h"

class FakeContactsModel : public ContactsModelInterface
{
public:
    FakeContactsModel()
        : ContactsModelInterface(true)
    {
    }

    void requestContactList() override { ++contactListRequests; }

    int contactListRequests = 0;

    qint64 getMyContactId() override { return 0; }
    QByteArray getMyHash() override { return QByteArray(); }
    void onProfileUpdatedV2(QByteArray, QByteArray) override {}
    int addNewRegisteredContact(const CoreApi::Credential&, qint64&) override { return 2; }
    int removeContact(qint64) override { return 1; }
    int updateContactHidden(qint64, bool, bool) override { return 1; }
    int updateContactNameStrings(qint64, const QString&, const QString&, bool) override { return 1; }
    int getContactName(qint64, QString&) override { return 1; }
    int getContactDisplayName(qint64, QString&) override { return 1; }
    int getContactCompany(qint64, QString&) override { return 1; }
    int getContactKnownCredentials(qint64, QList<CoreApi::Credential>&) override { return 1; }
    void requestPublishContactV2(qint64) override {}
    void requestContactUpdate(qint64, std::function<void(bool)> onDone) override
    {
        if (onDone)
            onDone(false);
    }
};
