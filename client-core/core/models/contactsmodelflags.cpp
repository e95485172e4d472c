#include "core/models/contactsmodel.h"

int ContactsModel::updateContactHidden(qint64 contactId, bool hidden, bool local)
{
    qCDebug(lcContactsModel).noquote() << objectName() << "ContactsModel::updateContactHidden contactId" << contactId
                                       << "value" << hidden << "local" << local;
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    if (contact->hidden == hidden)
        return 0;
    if (!localContactsStorage_->setContactHiddenBit1(contactId, hidden))
        return 2;
    const QByteArray hash = getHashByContactId(contactId);
    if (hidden) {
        localContactsStorage_->deleteContactSyncByLoginHash(hash);
        contact->hidden = true;
        if (!local)
            contactsServerApi_->requestRemoveFromContactList(hash);
    } else {
        contact->hidden = false;
        if (!local)
            contactsServerApi_->requestAddToContactList(hash);
    }
    return 0;
}

int ContactsModel::updateCredentialRegistered(const QByteArray& hash, bool registered)
{
    const ContactPtr contact = contactByHash(hash);
    if (!contact)
        return 1;
    if (!localContactsStorage_->setCredentialRegistered(hash, registered))
        return 2;
    contact->registered = registered;
    for (_ContactCredential& credential : contact->credentials) {
        if (credential.hash == hash)
            credential.registered = registered;
    }
    return 0;
}
