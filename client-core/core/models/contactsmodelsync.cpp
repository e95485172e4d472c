/*
 * Brings the local contacts in line with the server's list, one card at a time. requestContactList
 * asks with the last stored timestamp, onGetContactListResult hides removed contacts and queues
 * the others, and fetchContact requests the card of the next entry. The two card handlers call
 * fetchContact again when the answer belongs to currentRecord_, until the queue is empty. A
 * failure stops this chain and leaves the queue in place. Progress is reported through
 * recoveryProgress_.
 */
#include "core/models/contactsmodel.h"

#include "core/storages/localsettingsstorage.h"

namespace {

constexpr char kContactsModelSyncSection[] = "Contacts";
constexpr char kContactsModelSyncTimestampKey[] = "SettingsContactsListLastUpdateTimestamp";

}  // namespace

// --- triggers ------------------------------------------------------------------

void ContactsModel::onContactUpdatedOnOtherDevice()
{
    qCDebug(lcContactsModel).noquote() << objectName() << "onContactUpdatedOnOtherDevice";
    if (!importingAccountData_)
        requestContactList();
}

void ContactsModel::onContactListImported()
{
    if (importingAccountData_)
        return;
    // Must be set before the list is requested: onGetContactListResult then passes over records
    // with flagBit2.
    contactListImported_ = true;
    requestContactList();
}

void ContactsModel::requestContactList()
{
    bool ok = false;
    quint64 timestamp = settingsStorage_->getValue(QLatin1String(kContactsModelSyncSection),
                                                   QLatin1String(kContactsModelSyncTimestampKey))
                            .toULongLong(&ok);
    // A stored value that does not convert to a number counts as 0.
    if (!ok)
        timestamp = 0;
    contactsServerApi_->requestGetContactList(timestamp);
}

// --- the server's list ---------------------------------------------------------

void ContactsModel::onGetContactListResult(QList<ContactListRecord> contacts,
                                           ContactsServerApiInterface::GetFromServerResult result)
{
    qCDebug(lcContactsModel).noquote() << objectName() << "onGetContactListResult"
                                       << "contacts.size:" << contacts.size() << "result:"
                                       << QString::number(int(result), 16);
    if (result != ContactsServerApiInterface::Success) {
        stopContactListSync(result);
        return;
    }
    recoveryProgress_.contactsCount = 0;
    recoveryProgress_.processedCount = 0;
    for (const ContactListRecord& record : qAsConst(contacts)) {
        const ContactPtr contact = contactByHash(record.loginHash);
        if (contactListImported_ && record.flagBit2())
            continue;
        // flagBit0 marks a removed contact. It is hidden rather than deleted, and its record is
        // neither counted nor queued, whether or not the contact was known.
        if (record.flagBit0()) {
            if (contact && !contact->hidden && localContactsStorage_->setContactHiddenBit1(contact->id, true)) {
                contact->hidden = true;
                emit callbackContactRemoved(contact->id);
            }
            continue;
        }
        ++recoveryProgress_.contactsCount;
        ContactListRecord entry;
        entry.loginHash = record.loginHash;
        entry.value = record.value;
        entry.setFlagBit0(record.flagBit0());
        entry.setFlagBit1(record.flagBit1());
        // queuedHashes_ mirrors fetchQueue_, so a hash listed again while it still waits is
        // fetched once. fetchContact removes it on taking the entry, after which it may be queued
        // anew.
        if (!queuedHashes_.contains(entry.loginHash)) {
            queuedHashes_.insert(entry.loginHash);
            fetchQueue_.append(entry);
        }
        // fetchContact needs a contact for every entry it takes, so an unknown hash gets one
        // before the queue is started.
        if (!contact) {
            qint64 contactId = 0;
            addNewContactWithHashOnly(record.loginHash, contactId);
        }
    }
    fetchContact();
}

void ContactsModel::fetchContact()
{
    qCDebug(lcContactsModel).noquote() << objectName() << "fetchContact" << fetchQueue_.size()
                                       << bool(currentRecord_);
    // The time stamp of an entry is stored only once its card was handled.
    if (currentRecord_ && !currentRecordFailed_) {
        // Skipped at the start of a first pass, when no entry is current, and after a failure. If
        // entries with values 100, 120 and 150 are fetched in that order and 120 fails, 100 stays
        // stored and the next list request sends 100.
        storeContactListTimestamp(currentRecord_->value);
        if (!currentRecord_->flagBit0())
            ++recoveryProgress_.processedCount;
    }
    currentRecordFailed_ = false;
    // Also reached when the server listed nothing new, so a pass without entries still reports
    // Finished.
    if (fetchQueue_.isEmpty()) {
        currentRecord_ = {};
        emitRecoveryProgress(ContactRecoveryProgress::Finished);
        return;
    }
    // Reported between entries only. With three entries handled in turn, InProgress goes out with
    // 1 and 2 processed, and Finished with 3.
    if (currentRecord_ && !currentRecord_->flagBit0())
        emitRecoveryProgress(ContactRecoveryProgress::InProgress);
    currentRecord_ = fetchQueue_.takeFirst();
    queuedHashes_.remove(currentRecord_->loginHash);

    const ContactPtr contact = contactByHash(currentRecord_->loginHash);
    if (!contact) {
        // The storage refused the hash-only contact: nothing would ever
        // answer this entry, so the pass stops and the next one asks again.
        stopContactListSync(ContactsServerApiInterface::UnknownError);
        return;
    }
    // flagBit1 selects the request and with it the handler that continues the pass:
    // onGetContactVCardResult for the contact card, onGetUserVCardResult for the user card.
    if (currentRecord_->flagBit1())
        contactsServerApi_->requestGetContactVCard(getHashByContactId(contact->id));
    else
        requestContactUpdate(contact->id);
}

void ContactsModel::stopContactListSync(ContactsServerApiInterface::GetFromServerResult result)
{
    // The entry stays current but is marked failed, so the next fetchContact does not store its
    // timestamp. A successful answer that still arrives for it clears the mark and resumes the
    // pass.
    if (currentRecord_)
        currentRecordFailed_ = true;
    emitRecoveryProgress(result == ContactsServerApiInterface::NetworkError ? ContactRecoveryProgress::ConnectingToServer
                                                                            : ContactRecoveryProgress::UnknownError);
}

void ContactsModel::storeContactListTimestamp(qint64 timestamp)
{
    settingsStorage_->setValue(QLatin1String(kContactsModelSyncSection), QLatin1String(kContactsModelSyncTimestampKey),
                               timestamp, false);
}

void ContactsModel::emitRecoveryProgress(int state)
{
    recoveryProgress_.state = state;
    emit callbackContactsRecoveryProgressChanged(recoveryProgress_);
}

// --- card results of the synchronisation --------------------------------------

void ContactsModel::onGetContactVCardResult(QByteArray loginHash, ContactsServerApiInterface::GetFromServerResult result,
                                            ContactsServerApiInterface::VCard vCard)
{
    if (result != ContactsServerApiInterface::Success) {
        stopContactListSync(result);
        return;
    }
    const qint64 contactId = getContactIdByHash(loginHash);
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return;

    // A card without credentials leaves the known ones untouched.
    if (!vCard.credentials.isEmpty()) {
        contact->credentials.clear();
        for (const ContactsServerApiInterface::VCardCredential& cardCredential : qAsConst(vCard.credentials)) {
            const _ContactCredential credential{contactId, cardCredential.hash, cardCredential.original,
                                                cardCredential.type, true};
            localContactsStorage_->updateContactCredential(credential);
            contact->credentials.append(credential);
            contactsByHash_.insert(credential.hash, contact);
        }
    }
    if (!vCard.photo.isEmpty()) {
        contact->photo = vCard.photo;
        // With this mark set, applyCardPhoto no longer replaces the photo by the one from the user
        // card.
        if (localContactsStorage_->setContactHiddenBit32(contactId, true))
            contact->photoFromCard = true;
        localContactsStorage_->setContactBigPhoto(contactId, QByteArray());
        contact->bigPhoto.clear();
        localContactsStorage_->setContactPhoto(contactId, vCard.photo);
    }
    if (!vCard.name.isEmpty() || !vCard.company.isEmpty()) {
        updateContactNameStrings(contactId, vCard.name, vCard.company, false);
        // Both marks are set even if only one of the two strings is filled. With name "Ann" and an
        // empty company, applyCardNames will not take a company from the user card either.
        if (localContactsStorage_->setContactHiddenBit8(contactId, true))
            contact->nameFromCard = true;
        if (localContactsStorage_->setContactHiddenBit16(contactId, true))
            contact->companyFromCard = true;
        // Names and photo together complete the lookup. If either is missing, the user card is
        // requested to fill the gap.
        if (!vCard.photo.isEmpty()) {
            if (localContactsStorage_->setContactHiddenBit2(contactId, false))
                contact->lookupPending = false;
        } else {
            requestContactUpdate(contactId);
        }
    } else {
        requestContactUpdate(contactId);
    }

    if (currentRecord_ && !currentRecord_->flagBit0() && contact->hidden) {
        if (localContactsStorage_->setContactHiddenBit1(contactId, false)) {
            contact->hidden = false;
            emit callbackContactAdded(contactId);
        }
    } else if (!contact->hidden) {
        emit callbackContactChanged(contactId, CoreApi::ContactChangedField::NameOrCompany);
        emit callbackContactChanged(contactId, CoreApi::ContactChangedField::Photo);
    }
    // Only the answer for the current entry moves the pass on; a card for another hash updates its
    // contact and nothing more.
    if (currentRecord_ && currentRecord_->loginHash == loginHash) {
        currentRecordFailed_ = false;
        fetchContact();
    }
}

// Advances the pass only; the content of the card is applied in onGetUserVCardResultInternal.
// Successful answers to searches, or to updates the pass has already moved beyond, return early.
void ContactsModel::onGetUserVCardResult(QByteArray loginHash, ContactsServerApiInterface::GetFromServerResult result,
                                         ContactsServerApiInterface::VCard vCard)
{
    Q_UNUSED(vCard)
    const bool inFlight = currentRecord_ && currentRecord_->loginHash == loginHash;
    if (result == ContactsServerApiInterface::Success) {
        if (!inFlight)
            return;
        const qint64 contactId = getContactIdByHash(loginHash);
        const ContactPtr contact = contactById(contactId);
        if (contact && !currentRecord_->flagBit0() && contact->hidden) {
            // A listed contact is shown again; the block list keeps its
            // authority on the server, so the unblocking stays local.
            if (contact->blocked)
                updateContactBlocked(contactId, false, true);
            if (localContactsStorage_->setContactHiddenBit1(contactId, false)) {
                contact->hidden = false;
                emit callbackContactAdded(contactId);
            }
        }
        currentRecordFailed_ = false;
        fetchContact();
        return;
    }
    // Counts as handled: the open flags are cleared, so onStateChanged does not queue the contact
    // again, and the pass goes on to the next entry.
    if (result == ContactsServerApiInterface::NotFound) {
        if (const ContactPtr contact = contactByHash(loginHash)) {
            if (contact->needsUpdate && localContactsStorage_->setContactHiddenBit4(contact->id, false))
                contact->needsUpdate = false;
            if (contact->lookupPending && localContactsStorage_->setContactHiddenBit2(contact->id, false))
                contact->lookupPending = false;
        }
        if (inFlight)
            currentRecordFailed_ = false;
        // The second condition starts entries that wait in the queue while none is current.
        if (inFlight || (!currentRecord_ && !fetchQueue_.isEmpty()))
            fetchContact();
        return;
    }
    // Failures of searches and updates outside the pass leave its progress alone.
    if (inFlight)
        stopContactListSync(result);
}
