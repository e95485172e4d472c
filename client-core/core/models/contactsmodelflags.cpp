/*
 * Switches the state flags of contacts, removes contacts and brings the local block marks in line
 * with the server's list. Flag changes go to storage first and reach the cache only when storage
 * accepts them; the common codes are 0 for done, 1 for an unknown contact and 2 for a storage
 * failure. Removal spans two storages and therefore works in a marking and a finishing phase. A
 * received block list may need contact data from the server first, so its delivery to the waiting
 * delegates can be delayed until the last such update has answered.
 */
#include "core/models/contactsmodel.h"

int ContactsModel::updateContactHidden(qint64 contactId, bool hidden, bool local)
{
    qCDebug(lcContactsModel).noquote() << objectName() << "ContactsModel::updateContactHidden contactId" << contactId
                                       << "value" << hidden << "local" << local;
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    // Nothing to change counts as success, and no request goes to the server for it.
    if (contact->hidden == hidden)
        return 0;
    if (!localContactsStorage_->setContactHiddenBit1(contactId, hidden))
        return 2;
    const QByteArray hash = getHashByContactId(contactId);
    if (hidden) {
        // With its synchronisation entry gone, the address-book entry no longer counts as already
        // sent, so a later import can offer it again.
        localContactsStorage_->deleteContactSyncByLoginHash(hash);
        contact->hidden = true;
        // With local set, the server is not told, which suits callers that send the request
        // themselves, such as addFoundContact.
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
    // The registered state is kept both on the contact and on the credential with this hash, so
    // both are brought up to date.
    contact->registered = registered;
    for (_ContactCredential& credential : contact->credentials) {
        if (credential.hash == hash)
            credential.registered = registered;
    }
    return 0;
}

// --- flags ---------------------------------------------------------------------

namespace {

// Storage first; the cache only once the storage took the value.
template <typename Store>
int contactsModelSetFlag(const std::shared_ptr<_Contact>& contact, bool value, bool _Contact::*field, Store store)
{
    // The null check comes before store(), so an unknown contact gives 1 without a write to
    // storage. The member pointer selects the flag, which lets one helper serve all the plain
    // yes-or-no fields.
    if (!contact)
        return 1;
    if (!store())
        return 2;
    (*contact).*field = value;
    return 0;
}

}  // namespace

int ContactsModel::updateContactAuthorized(qint64 contactId, bool authorized)
{
    // The helper runs the lambda before it returns, so capturing the arguments by reference holds.
    return contactsModelSetFlag(contactById(contactId), authorized, &_Contact::authorized, [&]() {
        return localContactsStorage_->setContactAuthorized(contactId, authorized);
    });
}

int ContactsModel::updateContactBlocked(qint64 contactId, bool blocked, bool local)
{
    const ContactPtr contact = contactById(contactId);
    const int result = contactsModelSetFlag(contact, blocked, &_Contact::blocked, [&]() {
        return localContactsStorage_->setContactBlocked(contactId, blocked);
    });
    // The order of the tests matters: an unknown contact has already given result 1, so the null
    // pointer is not followed. A contact without credentials is blocked locally, as there is no
    // hash to send.
    if (result != 0 || local || contact->credentials.isEmpty())
        return result;
    const QByteArray hash = contact->credentials.first().hash;
    if (blocked)
        contactsServerApi_->addContactToBlockList(0, hash);
    else
        contactsServerApi_->removeContactFromBlockList(0, hash);
    return 0;
}

int ContactsModel::updateContactFavorites(qint64 contactId, bool favorites)
{
    return contactsModelSetFlag(contactById(contactId), favorites, &_Contact::favorites, [&]() {
        return localContactsStorage_->setContactFavorite(contactId, favorites);
    });
}

int ContactsModel::updateContactInvited(qint64 contactId, bool invited)
{
    return contactsModelSetFlag(contactById(contactId), invited, &_Contact::invited, [&]() {
        return localContactsStorage_->setContactInvited(contactId, invited);
    });
}

int ContactsModel::updateContactFound(qint64 contactId, bool found)
{
    return contactsModelSetFlag(contactById(contactId), found, &_Contact::found, [&]() {
        return localContactsStorage_->setContactFound(contactId, found);
    });
}

int ContactsModel::updateContactLastRegisteredQuery(qint64 contactId)
{
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    if (!localContactsStorage_->setContactLastRegisteredQuery(contactId))
        return 2;
    // The field is a time, not a flag, so the shared helper does not fit. Storage is given no
    // time, and the cached one is taken here in UTC.
    contact->lastRegisteredQuery = QDateTime::currentDateTimeUtc();
    return 0;
}

// --- removal -------------------------------------------------------------------

int ContactsModel::removeContact(qint64 contactId)
{
    qCDebug(lcContactsModel).noquote() << objectName() << "removeContact";
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    // The two storages cannot share a transaction. The hashes in the unencrypted storage are
    // therefore marked while this one can still be rolled back, and the marked ones are removed
    // after the commit. The tests below stop at the first failure, so nothing is marked when
    // deleting the contact failed.
    localContactsStorage_->transaction();
    // A contact made without credentials has no synchronisation entries.
    const bool syncDeleted = contact->credentials.isEmpty()
                             || localContactsStorage_->deleteContactSyncByLoginHash(getHashByContactId(contactId));
    if (!syncDeleted || !localContactsStorage_->deleteContact(contactId)
        || !removeContactSaltedHashesBEGIN(*contact)) {
        localContactsStorage_->rollback();
        return 2;
    }
    localContactsStorage_->commit();
    removeContactSaltedHashesFINISH(*contact);
    contactsById_.remove(contactId);
    for (const _ContactCredential& credential : qAsConst(contact->credentials)) {
        // The hash may meanwhile lead to another contact, whose entry must stay. The local pointer
        // keeps the removed contact alive for this loop after contactsById_ has let go of it.
        if (contactsByHash_.value(credential.hash) == contact)
            contactsByHash_.remove(credential.hash);
    }
    return 0;
}

bool ContactsModel::removeContactSaltedHashesBEGIN(const _Contact& contact)
{
    qCDebug(lcContactsModel).noquote() << objectName() << "removeContactSaltedHashesBEGIN";
    return runSaltedHashPhase(contact, &zorvek::LocalContactsUnencryptedStorageInterface::markContactRemoved);
}

bool ContactsModel::removeContactSaltedHashesFINISH(const _Contact& contact)
{
    qCDebug(lcContactsModel).noquote() << objectName() << "removeContactSaltedHashesFINISH";
    return runSaltedHashPhase(contact, &zorvek::LocalContactsUnencryptedStorageInterface::removeMarkedContact);
}

// Applies one step to the salted hash of every credential, all or nothing: the first failure rolls
// back the earlier ones. Without credentials it commits an empty transaction and succeeds. Both
// phases must see the same salt, or the second would look for hashes the first did not mark.
bool ContactsModel::runSaltedHashPhase(const _Contact& contact,
                                       bool (zorvek::LocalContactsUnencryptedStorageInterface::*step)(const QByteArray&))
{
    const qint64 salt = accountModel_ ? accountModel_->getSessionSalt() : 0;
    unencryptedContactsStorage_->transaction();
    for (const _ContactCredential& credential : contact.credentials) {
        if (!((*unencryptedContactsStorage_).*step)(saltedHash(credential.hash, salt))) {
            unencryptedContactsStorage_->rollback();
            return false;
        }
    }
    unencryptedContactsStorage_->commit();
    return true;
}

void ContactsModel::removeContactsFromList(QList<qint64>& out)
{
    // The ids are gathered first because removeContact changes contactsById_, which must not
    // happen during a loop over it. The ids are added to whatever out already contains.
    QList<qint64> found;
    for (const ContactPtr& contact : qAsConst(contactsById_)) {
        if (contact->found)
            found.append(contact->id);
    }
    for (qint64 id : qAsConst(found)) {
        removeContact(id);
        out.append(id);
    }
}

// --- the server's block list ---------------------------------------------------

void ContactsModel::onBlockedContactsListReceived(qulonglong opaqueData,
                                                  ContactsServerApiInterface::BlockListResult result,
                                                  QByteArrayList blockList)
{
    Q_UNUSED(opaqueData)
    const quint64 generation = ++blockedListGeneration_;
    // A new answer discards the unfinished work of the previous one. The raised generation makes
    // update callbacks that are still open recognise themselves as outdated.
    blockedAccumulator_.clear();
    blockedUpdatesRunning_ = 0;
    if (result != ContactsServerApiInterface::BlockListResult::Success) {
        // Waiting callers get what is blocked here.
        for (const ContactPtr& contact : qAsConst(contactsById_)) {
            if (contact->blocked)
                blockedAccumulator_.append(contact->id);
        }
        deliverBlockedList();
        return;
    }

    // Starts with every hash blocked here and loses those the server names; what remains was
    // unblocked elsewhere. With A and D blocked here and the server listing A and B, D is left
    // over.
    QHash<QByteArray, ContactPtr> blockedHere;
    for (auto it = contactsByHash_.cbegin(); it != contactsByHash_.cend(); ++it) {
        if (it.value()->blocked)
            blockedHere.insert(it.key(), it.value());
    }
    QList<qint64> hashOnlyIds;
    for (const QByteArray& hash : qAsConst(blockList)) {
        if (const ContactPtr contact = contactByHash(hash)) {
            if (!contact->blocked && localContactsStorage_->setContactBlocked(contact->id, true))
                contact->blocked = true;
            blockedAccumulator_.append(contact->id);
        } else {
            qint64 contactId = 0;
            if (addNewContactWithHashOnly(hash, contactId) == 0) {
                // Passed as local, since the block came from the server and need not be sent back.
                // The id joins the result only after the contact's data has arrived.
                updateContactBlocked(contactId, true, true);
                hashOnlyIds.append(contactId);
            }
        }
        blockedHere.remove(hash);
    }

    // Unblocked on another device.
    QSet<qint64> unblocked;
    for (const ContactPtr& contact : qAsConst(blockedHere)) {
        // A contact with several credentials occurs here once per hash but must be handled and
        // announced once.
        if (!contact->blocked || unblocked.contains(contact->id))
            continue;
        unblocked.insert(contact->id);
        const bool wasHidden = contact->hidden;
        localContactsStorage_->transaction();
        localContactsStorage_->setContactBlocked(contact->id, false);
        if (wasHidden)
            localContactsStorage_->setContactHiddenBit1(contact->id, false);
        localContactsStorage_->commit();
        contact->blocked = false;
        contact->hidden = false;
        if (wasHidden)
            emit callbackContactAdded(contact->id);
    }

    // Set to the full number before the first request, because a callback may run at once.
    // Counting up along the way with three ids could reach zero after the first and deliver an
    // incomplete list.
    blockedUpdatesRunning_ = hashOnlyIds.size();
    for (qint64 contactId : qAsConst(hashOnlyIds)) {
        requestContactUpdate(contactId, [this, generation, contactId](bool applied) {
            if (generation != blockedListGeneration_)
                return;
            // A contact whose update was not applied is left out of the list, yet still counted
            // down, so that the waiting delegates get their answer.
            if (applied)
                blockedAccumulator_.append(contactId);
            if (--blockedUpdatesRunning_ == 0)
                deliverBlockedList();
        });
    }
    // With no updates started there is no callback to make the delivery.
    if (hashOnlyIds.isEmpty())
        deliverBlockedList();
}

void ContactsModel::deliverBlockedList()
{
    // The delegates are taken out before they are called, so one that registers a new delegate
    // neither disturbs the loop nor is answered with this list. The list is copied for a like
    // reason: a delegate may set off something that clears the accumulator.
    const auto delegates = std::move(blockedListDelegates_);
    blockedListDelegates_.clear();
    const QList<qint64> list = blockedAccumulator_;
    for (const auto& delegate : delegates)
        delegate(list);
}

void ContactsModel::onAddContactToBlockListResult(qulonglong opaqueData,
                                                  ContactsServerApiInterface::BlockListResult result)
{
    qCDebug(lcContactsModel).noquote() << objectName() << "onAddContactToBlockListResult" << opaqueData << int(result);
}

void ContactsModel::onRemoveContactFromBlockListResult(qulonglong opaqueData,
                                                       ContactsServerApiInterface::BlockListResult result)
{
    qCDebug(lcContactsModel).noquote() << objectName() << "onRemoveContactFromBlockListResult" << opaqueData
                                       << int(result);
}
