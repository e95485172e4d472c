#include "core/models/contactsmodel.h"

#include "core/api/messages/records/messagerecordutils.h"

int ContactsModel::addNewContactWithHashOnly(const QByteArray& hash, qint64& contactId)
{
    if (const ContactPtr known = contactByHash(hash)) {
        contactId = known->id;
        return 1;
    }
    qint64 newId = 0;
    if (!localContactsStorage_->addNewContactWithCredentialHashOnly(hash, newId))
        return 2;
    const ContactPtr contact = std::make_shared<_Contact>();
    contact->id = newId;
    contact->colorId = CoreApi::ApiV2::positiveCityHash64(hash);
    contact->registered = true;
    contact->hidden = true;
    contact->lookupPending = true;
    contact->credentials.append(_ContactCredential{newId, hash, QString(), 3, true});
    contactsById_.insert(newId, contact);
    contactsByHash_.insert(hash, contact);
    contactId = newId;
    updateContactNameStrings(newId, kNotLoadedName, QString(), false);
    return 0;
}

qint64 ContactsModel::getContactIdByHashWithName(const QByteArray& hash, const QString& name, const QString& company)
{
    if (const ContactPtr known = contactByHash(hash))
        return known->id;
    qint64 contactId = 0;
    if (addNewContactWithHashOnly(hash, contactId) != 0)
        return 0;
    localContactsStorage_->setContactNameAndCompany(contactId, name, company);
    localContactsStorage_->setContactHiddenBit2(contactId, false);
    const ContactPtr contact = contactById(contactId);
    contact->name = name;
    contact->company = company;
    contact->lookupPending = false;
    return contactId;
}
