#pragma once

#include "core/components/corecomponent.h"
#include "core/datamodels/credential.h"
#include "core/models/contactrecoveryprogress.h"
#include "core/models/contactsmodeltypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The contacts model as the account import and the accounts controller see
// it. Lives on the core execution thread and is called there directly.
// Look-ups answer 0 with the out-argument written, 1 for an unknown contact
// id (the out-argument left as it was).
class ContactsModelInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // Asks the server for the contacts changed since the last synchronisation;
    // progress comes as callbackContactsRecoveryProgressChanged.
    virtual void requestContactList() = 0;

    virtual qint64 getMyContactId() = 0;
    virtual QByteArray getMyHash() = 0;
    // 0 created, 1 known (id written), 2 failure.
    virtual int addNewRegisteredContact(const CoreApi::Credential& credential, qint64& contactId) = 0;
    // 0 removed, 1 unknown, 2 a storage step failed and nothing changed.
    virtual int removeContact(qint64 contactId) = 0;
    // 0 done, 1 unknown contact, 2 the storage refused. A local change
    // leaves the server's contact list alone.
    virtual int updateContactHidden(qint64 contactId, bool hidden, bool local) = 0;
    // With saveCard the contact's private card is saved on the server too.
    virtual int updateContactNameStrings(qint64 contactId, const QString& name, const QString& company,
                                         bool saveCard) = 0;
    virtual int getContactName(qint64 contactId, QString& name) = 0;
    virtual int getContactDisplayName(qint64 contactId, QString& name) = 0;
    virtual int getContactCompany(qint64 contactId, QString& company) = 0;
    virtual int getContactKnownCredentials(qint64 contactId, QList<CoreApi::Credential>& credentials) = 0;
    // The outcome comes as callbackPublishContactResult.
    virtual void requestPublishContactV2(qint64 contactId) = 0;
    // onDone(true) once the card was applied, false on any failure.
    virtual void requestContactUpdate(qint64 contactId, std::function<void(bool)> onDone) = 0;

public slots:
    virtual void onProfileUpdatedV2(QByteArray userHash, QByteArray vCard) = 0;

signals:
    void callbackContactsRecoveryProgressChanged(ContactRecoveryProgress progress);
    void callbackPublishContactResult(CoreApi::PublishContactResult result);
};
