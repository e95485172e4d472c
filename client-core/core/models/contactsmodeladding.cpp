/*
 * Creates contacts from a login hash, from credentials, from card data or from a full set of
 * details, and keeps local storage, the in-memory maps and the server's contact list in step.
 * Apart from temporary contacts, a new contact is written to storage first, since storage hands
 * out the id under which the maps then hold it. The methods that create contacts answer 0 for
 * added, 1 for already known and 2 for failed, while addFoundContact has codes of its own.
 * Additions from credentials are moved to the model's thread before they touch the maps.
 */
#include "core/models/contactsmodel.h"

#include "core/api/messages/records/messagerecordutils.h"
#include "core/components/blockingcall.h"

#include <QDataStream>
#include <QThread>

// For a hash whose credential text is not known yet. The contact starts hidden, with lookupPending
// set and a placeholder name. When storage refuses it, contactId is left as the caller passed it.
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
    // Has to follow the two inserts, because updateContactNameStrings finds the contact by id. The
    // last argument keeps the placeholder from being sent to the server as a saved card.
    updateContactNameStrings(newId, kNotLoadedName, QString(), false);
    return 0;
}

// An existing contact keeps its own name; the given name and company go to a newly made one alone.
// The return value 0 stands for failure here, not for an id.
qint64 ContactsModel::getContactIdByHashWithName(const QByteArray& hash, const QString& name, const QString& company)
{
    if (const ContactPtr known = contactByHash(hash))
        return known->id;
    qint64 contactId = 0;
    if (addNewContactWithHashOnly(hash, contactId) != 0)
        return 0;
    localContactsStorage_->setContactNameAndCompany(contactId, name, company);
    // Bit 2 is the stored counterpart of lookupPending, so it is cleared together with the cached
    // flag below.
    localContactsStorage_->setContactHiddenBit2(contactId, false);
    const ContactPtr contact = contactById(contactId);
    contact->name = name;
    contact->company = company;
    contact->lookupPending = false;
    return contactId;
}

// --- from credentials ----------------------------------------------------------

namespace {

constexpr int kContactsModelBlockingStartMs = 30000;
// A result callers never read as created or existing.
constexpr int kContactsModelAddFailed = 2;

}  // namespace

int ContactsModel::addNewContact(const QList<CoreApi::Credential>& credentials, qint64& contactId)
{
    return addNewContactFromAnyThread(credentials, false, contactId);
}

int ContactsModel::addNewRegisteredContact(const CoreApi::Credential& credential, qint64& contactId)
{
    return addNewContactFromAnyThread({credential}, true, contactId);
}

// Runs the addition directly when already on the model's thread, where waiting for a queued call
// would block the very thread that has to run it. Other threads queue the work and wait for its
// result.
int ContactsModel::addNewContactFromAnyThread(const QList<CoreApi::Credential>& credentials, bool registered,
                                              qint64& contactId)
{
    if (QThread::currentThread() == thread())
        return addNewContactHere(credentials, registered, contactId);
    // Starts as failed, so that a call that did not run cannot pass for 0, created. The lambda
    // writes to this variable and to contactId by reference, so both must outlive it.
    int result = kContactsModelAddFailed;
    if (!invokeBlockedQueuedConnectionWithoutDeadlock(
            this, [&]() { return addNewContactHere(credentials, registered, contactId); }, &result,
            kContactsModelBlockingStartMs))
        return kContactsModelAddFailed;
    return result;
}

// The first non-empty credential that is already known decides the outcome, and the rest of the
// list is not added. With credentials a and b where b is known, contactId becomes b's contact, the
// result is 1 and a is not stored.
int ContactsModel::addNewContactHere(const QList<CoreApi::Credential>& credentials, bool registered,
                                     qint64& contactId)
{
    for (const CoreApi::Credential& credential : credentials) {
        if (credential.original.isEmpty())
            continue;
        const ContactPtr known = contactByHash(makeLoginHash(credential.original));
        if (!known)
            continue;
        contactId = known->id;
        // The cached flag follows only when storage accepted the new value, so the two do not
        // drift apart.
        if (known->registered != registered && localContactsStorage_->setContactRegistered(known->id, registered))
            known->registered = registered;
        return 1;
    }
    qint64 newId = 0;
    if (!localContactsStorage_->addNewContact(credentials, newId))
        return 2;
    localContactsStorage_->setContactRegistered(newId, registered);
    const ContactPtr contact = std::make_shared<_Contact>();
    contact->id = newId;
    contact->registered = registered;
    contactsById_.insert(newId, contact);
    // Two usable credentials give two keys in contactsByHash_ that share one contact. The colour
    // is overwritten in each round and so comes from the last non-empty credential.
    for (const CoreApi::Credential& credential : credentials) {
        if (credential.original.isEmpty())
            continue;
        const QByteArray hash = makeLoginHash(credential.original);
        contact->credentials.append(_ContactCredential{newId, hash, credential.original, credential.type, registered});
        contactsByHash_.insert(hash, contact);
        contact->colorId = CoreApi::ApiV2::positiveCityHash64(hash);
    }
    contactId = newId;
    return 0;
}

// --- temporary, full-data and found contacts -----------------------------------

int ContactsModel::addTemporaryContact(const QByteArray& hash, const QByteArray& cardData, qint64& contactId)
{
    if (hash.isEmpty())
        return 2;
    if (const ContactPtr known = contactByHash(hash)) {
        contactId = known->id;
        return 1;
    }
    // The fields must be read in the order and with the stream version they were written in. The
    // leading byte is read just to move past it.
    QDataStream stream(cardData);
    stream.setVersion(QDataStream::Qt_5_4);  // version 16
    qint8 unused = 0;
    QString name;
    QString company;
    QByteArray photo;
    stream >> unused >> name >> company >> photo;
    // QDataStream holds on to its first error, so one check after the four reads covers them all.
    // Empty or truncated card data ends here, before an id is used up.
    if (stream.status() != QDataStream::Ok)
        return 2;
    // Temporary ids count downwards, so -5 is followed by -6. The contact lives in memory alone;
    // nothing is written to storage.
    contactId = --lastTemporaryContactId_;
    const ContactPtr contact = std::make_shared<_Contact>();
    contact->id = contactId;
    contact->colorId = CoreApi::ApiV2::positiveCityHash64(hash);
    contact->name = name;
    contact->company = company;
    contact->photo = photo;
    contact->registered = true;
    contact->hidden = true;
    contact->lookupPending = true;
    contact->credentials.append(_ContactCredential{contactId, hash, QString(), 3, true});
    contactsById_.insert(contactId, contact);
    return 0;
}

// While any request in pendingUpdates_ is unanswered, the id waits in updateQueue_ instead of
// starting another request.
void ContactsModel::queueOrRequestUpdate(qint64 contactId)
{
    if (!pendingUpdates_.isEmpty())
        updateQueue_.append(contactId);
    else
        requestContactUpdate(contactId);
}

// Takes one of three paths. A visible contact is merely refreshed from the server and gives 1,
// with the supplied details ignored; a hidden one is filled in and revealed; an unknown one is
// created. The last two share the steps at the end and give 0.
int ContactsModel::addRegisteredContactFullData(const CoreApi::Credential& credential, const QString& name,
                                                const QString& company, const utility::optional<QByteArray>& photo,
                                                qint64& contactId, const utility::optional<QByteArray>& bigPhoto)
{
    const QByteArray hash = makeLoginHash(credential.original);
    const bool hasPhoto = photo && !photo->isEmpty();
    ContactPtr contact = contactByHash(hash);
    if (contact) {
        contactId = contact->id;
        if (!contact->hidden) {
            requestContactUpdate(contactId);
            return 1;
        }
        // Groups the writes that turn a hidden contact into a visible one, so that storage does
        // not keep a half-filled contact.
        localContactsStorage_->transaction();
        localContactsStorage_->updateContact(contactId, credential, name, company,
                                             hasPhoto ? photo : utility::optional<QByteArray>());
        if (bigPhoto)
            localContactsStorage_->setContactBigPhoto(contactId, *bigPhoto);
        // Both comparisons must come before the assignments, or no change would ever be seen.
        const bool nameChanged = contact->name != name;
        const bool companyChanged = contact->company != company;
        contact->name = name;
        contact->company = company;
        if (nameChanged || companyChanged)
            emit callbackContactChanged(contactId, CoreApi::ContactChangedField::NameOrCompany);
        if (hasPhoto && *photo != contact->photo) {
            contact->photo = *photo;
            if (bigPhoto)
                contact->bigPhoto = *bigPhoto;
            emit callbackContactChanged(contactId, CoreApi::ContactChangedField::Photo);
        }
        // A contact made from a hash alone has an empty credential text and a stand-by type, so
        // the real ones are filled in now that they are known.
        for (_ContactCredential& stored : contact->credentials) {
            if (stored.hash == hash) {
                stored.original = credential.original;
                stored.type = credential.type;
                break;
            }
        }
        localContactsStorage_->setContactFound(contactId, false);
        localContactsStorage_->setContactHiddenBit2(contactId, false);
        contact->found = false;
        contact->lookupPending = false;
        if (contact->photo.isEmpty()) {
            localContactsStorage_->setContactHiddenBit4(contactId, true);
            contact->needsUpdate = true;
            queueOrRequestUpdate(contactId);
        }
        localContactsStorage_->setContactHiddenBit1(contactId, false);
        contact->hidden = false;
        localContactsStorage_->commit();
        // Sent after the commit, when both storage and cache already show the contact as visible.
        emit callbackContactAdded(contactId);
    } else {
        qint64 newId = 0;
        if (!localContactsStorage_->addNewContact(credential, name, company, photo, newId))
            return 2;
        contactId = newId;
        if (bigPhoto)
            localContactsStorage_->setContactBigPhoto(newId, *bigPhoto);
        contact = std::make_shared<_Contact>();
        contact->id = newId;
        contact->colorId = CoreApi::ApiV2::positiveCityHash64(hash);
        contact->name = name;
        contact->company = company;
        contact->photo = photo.value_or(QByteArray());
        contact->bigPhoto = bigPhoto.value_or(QByteArray());
        contact->registered = true;
        contact->credentials.append(_ContactCredential{newId, hash, credential.original, credential.type, true});
        contactsById_.insert(newId, contact);
        contactsByHash_.insert(hash, contact);
        // Without a photo the contact is marked as needing an update, in storage and cache, and
        // the server is asked for its data.
        const bool needsUpdate = contact->photo.isEmpty();
        if (localContactsStorage_->setContactHiddenBit4(newId, needsUpdate))
            contact->needsUpdate = needsUpdate;
        if (needsUpdate)
            queueOrRequestUpdate(newId);
        if (localContactsStorage_->setContactHiddenBit1(newId, false))
            contact->hidden = false;
        emit callbackContactAdded(newId);
    }

    // What the user supplied is kept over the contact's public card.
    if (!name.isEmpty() && localContactsStorage_->setContactHiddenBit8(contactId, true))
        contact->nameFromCard = true;
    if (!company.isEmpty() && localContactsStorage_->setContactHiddenBit16(contactId, true))
        contact->companyFromCard = true;
    if (hasPhoto) {
        if (localContactsStorage_->setContactHiddenBit32(contactId, true))
            contact->photoFromCard = true;
    } else {
        requestContactUpdate(contactId);
    }
    contactsServerApi_->requestAddToContactList(hash);
    ContactsServerApiInterface::VCard card;
    card.name = name;
    card.company = company;
    card.photo = photo.value_or(QByteArray());
    contactsServerApi_->requestSaveContactVCard(hash, card, bigPhoto.value_or(QByteArray()));
    return 0;
}

// Turns a search result or a hidden contact into a regular one. An unknown id gives 1; the own
// contact, or one that is neither found nor hidden, gives 2.
int ContactsModel::addFoundContact(qint64 contactId)
{
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    if (contactId == getMyContactId() || (!contact->found && !contact->hidden))
        return 2;
    contactsServerApi_->requestAddToContactList(getHashByContactId(contactId));
    updateContactFound(contactId, false);
    // Passed as local because the request to add the contact has already gone out above; otherwise
    // it would be sent twice. The unblocking below is not local and does reach the server.
    updateContactHidden(contactId, false, true);
    updateContactBlocked(contactId, false, false);
    emit callbackContactAdded(contactId);
    return 0;
}

// Can be run repeatedly: a contact that already exists gives 1 and keeps its present name, since
// names are set for newly created ones alone.
void ContactsModel::addPredefinedContacts()
{
    static const QList<CoreApi::Credential> predefined{
        {0, QStringLiteral("alexander")}, {0, QStringLiteral("maria")}, {0, QStringLiteral("nikolai")}};
    for (const CoreApi::Credential& credential : predefined) {
        qint64 contactId = 0;
        const int result = addNewRegisteredContact(credential, contactId);
        if (result == 0)
            updateContactNameStrings(contactId, credential.original, QStringLiteral("Zorvek"), false);
        else if (result != 1)
            qCWarning(lcContactsModel).noquote() << objectName() << "Predefined contact add error, credential="
                                                 << credential.original;
    }
}
