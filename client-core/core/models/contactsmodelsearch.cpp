/*
 * Looks people up on the server by login text or hash and applies the user cards that come back.
 * Each request leaves its hash in pendingSearches_ or pendingUpdates_, and
 * onGetUserVCardResultInternal uses the hash of the answer to route the card to
 * processAsSearchResult, processAsUpdateResult or both. Callers learn the outcome through
 * callbackContactSearchResult and callbackContactUpdateResult. Flags in the contact decide which
 * card fields may replace stored ones. The last two methods carry chat activity in either
 * direction.
 */
#include "core/models/contactsmodel.h"

namespace {

const char* contactsModelSearchResultName(CoreApi::SearchContactResult result)
{
    switch (result) {
    case CoreApi::SearchContactResult::Exist:
        return "Exist";
    case CoreApi::SearchContactResult::Found:
        return "Found";
    case CoreApi::SearchContactResult::NotFound:
        return "NotFound";
    case CoreApi::SearchContactResult::Pending:
        return "Pending";
    default:
        return "UnknownError";
    }
}

// Retries of an update the server answered with a transient failure.
constexpr int kContactsModelUpdateRetries = 4;

}  // namespace

// --- searches ------------------------------------------------------------------

void ContactsModel::requestContactSearch(const QString& credential, bool ignoreSelf)
{
    // Text for which normalizePhoneNumber returns nothing is used as typed, but in lower case:
    // "Anna" and "ANNA" then give the same hash and share one pending search.
    const QString normalized = normalizePhoneNumber(credential, true);
    const QString text = (normalized.isEmpty() ? credential : normalized).toLower();
    const QByteArray hash = makeLoginHash(text);
    if (ignoreSelf && hash == getMyHash()) {
        emit callbackContactSearchResult(-1, CoreApi::SearchContactResult::NotFound);
        return;
    }
    requestContactSearchByHash(hash, text);
}

void ContactsModel::requestContactSearchByHash(const QByteArray& hash, const QString& credential)
{
    // Looked up before the pending check, because a repeated search still reports the id of a
    // contact already known.
    const ContactPtr contact = contactByHash(hash);
    if (pendingSearches_.contains(hash)) {
        emit callbackContactSearchResult(contact ? contact->id : -1, CoreApi::SearchContactResult::Pending);
        return;
    }
    // Set in memory only. processAsSearchResult reads it to decide whether a known contact takes
    // names and photo from the card.
    if (contact)
        contact->lookupPending = true;
    setFetchingContactData(QStringLiteral("requestContactSearchByHash"));
    // Entered before the request so that the answer finds it. The key is the hash even when the
    // request itself is made with the text.
    pendingSearches_.insert(hash, credential);
    if (!credential.isEmpty())
        contactsServerApi_->requestUserVCard(credential);
    else
        contactsServerApi_->requestUserVCard(hash);
}

bool ContactsModel::isContactSearchPending(const QByteArray& hash)
{
    return pendingSearches_.contains(hash);
}

// --- card results --------------------------------------------------------------

void ContactsModel::onGetUserVCardResultInternal(QByteArray loginHash,
                                                 ContactsServerApiInterface::GetFromServerResult result,
                                                 ContactsServerApiInterface::VCard vCard)
{
    qCDebug(lcContactsModel).noquote() << objectName() << "ContactsModel::onGetUserVCardResultInternal"
                                       << QString::fromLatin1(loginHash.left(8).toHex()) + QStringLiteral("...")
                                       << vCard.name;
    if (loginHash.isEmpty()) {
        qCWarning(lcContactsModel).noquote() << objectName() << "onGetUserVCardResultInternal unprocessed";
    } else {
        // One answer can serve both an update and a search for the same hash. The update runs
        // first and may clear lookupPending, in which case the search only refreshes the
        // credentials.
        if (pendingUpdates_.contains(loginHash)) {
            const qint64 contactId = pendingUpdates_.value(loginHash);
            // Removed before processing: a retry calls requestContactUpdate for the same contact,
            // and a leftover entry would turn it away as AlreadyRequested.
            pendingUpdates_.remove(loginHash);
            processAsUpdateResult(contactId, vCard, result);
        }
        if (pendingSearches_.contains(loginHash)) {
            pendingSearches_.remove(loginHash);
            processAsSearchResult(vCard, result);
        }
    }
    if (pendingUpdates_.isEmpty()) {
        // Updates queued by onStateChanged go out one after another. With 5, 9 and 12 queued and
        // only 12 still flagged needsUpdate, 5 and 9 are dropped and 12 is requested.
        while (!updateQueue_.isEmpty()) {
            const ContactPtr next = contactById(updateQueue_.takeFirst());
            if (next && next->needsUpdate) {
                requestContactUpdate(next->id);
                break;
            }
        }
    }
    clearFetchingContactDataWhenIdle();
}

void ContactsModel::applyCardNames(const _Contact& contact, const ContactsServerApiInterface::VCard& card)
{
    // A field marked as coming from the contact card wins over the user card. With nameFromCard
    // set and companyFromCard clear, the name stays and a new company is still accepted.
    const QString name = contact.nameFromCard ? contact.name : card.name;
    const QString company = contact.companyFromCard ? contact.company : card.company;
    if ((name != contact.name && !contact.nameFromCard) || (company != contact.company && !contact.companyFromCard))
        updateContactNameStrings(contact.id, name, company, false);
}

void ContactsModel::applyCardPhoto(_Contact& contact, const ContactsServerApiInterface::VCard& card)
{
    // An empty card photo counts as a change and clears the stored one, unless the photo is marked
    // as coming from the contact card.
    if (card.photo == contact.photo || contact.photoFromCard)
        return;
    contact.photo = card.photo;
    // The big photo belongs to the picture being replaced, so it is emptied in storage and in
    // memory before the change is announced.
    localContactsStorage_->setContactBigPhoto(contact.id, QByteArray());
    localContactsStorage_->setContactPhoto(contact.id, card.photo);
    avatarRequests_.remove(contact.id);
    contact.bigPhoto.clear();
    emit callbackContactChanged(contact.id, CoreApi::ContactChangedField::Photo);
}

// Turns one answer for contactId into an UpdateContactResult and, on success, writes the card into
// the contact. The result signal goes out at the end, except on a retry, which returns early and
// leaves the reply to the repeated request.
void ContactsModel::processAsUpdateResult(qint64 contactId, const ContactsServerApiInterface::VCard& card,
                                          ContactsServerApiInterface::GetFromServerResult result)
{
    using R = CoreApi::UpdateContactResult;
    R outcome = R::Applied;
    switch (result) {
    case ContactsServerApiInterface::Success:
        break;
    case ContactsServerApiInterface::NotFound:
        outcome = R::NotFound;
        break;
    case ContactsServerApiInterface::AlreadyRequested:
        outcome = R::AlreadyRequested;
        break;
    case ContactsServerApiInterface::UnknownError:
        if (contactId != 0) {
            // The count is kept per contact and starts at 0. Once it exceeds the limit, the update
            // is reported as Failed.
            const int retries = updateRetries_.value(contactId);
            if (retries <= kContactsModelUpdateRetries) {
                updateRetries_.insert(contactId, retries + 1);
                requestContactUpdate(contactId);
                return;
            }
        }
        outcome = R::Failed;
        break;
    default:
        outcome = R::Failed;
        break;
    }

    if (result == ContactsServerApiInterface::Success) {
        ContactPtr found;
        // The contact is found through the card rather than through contactId, so that a card
        // belonging to somebody else is noticed below. The first credential with a known hash
        // decides; if there is none, the outcome is NotFound.
        for (const ContactsServerApiInterface::VCardCredential& credential : card.credentials) {
            found = contactByHash(credential.hash);
            if (found)
                break;
        }
        if (!found) {
            outcome = R::NotFound;
        } else {
            qCDebug(lcContactsModel).noquote() << objectName() << "ContactsModel::processAsUpdateResult contactId:"
                                               << contactId << "existContactId:" << found->id
                                               << "hidden:" << found->hidden;
            if (found->id != contactId) {
                qCWarning(lcContactsModel).noquote()
                    << objectName() << "processAsUpdateResult updatingContactId != received vcard contactId";
                outcome = R::Failed;
            } else {
                _Contact& contact = *found;
                // The user's own contact keeps its credentials. For others the card's list
                // replaces the one in memory, and contactsByHash_ is extended so that later
                // lookups by these hashes reach this contact.
                if (contact.id != getMyContactId()) {
                    contact.credentials.clear();
                    for (const ContactsServerApiInterface::VCardCredential& credential : card.credentials) {
                        const _ContactCredential stored{contact.id, credential.hash, credential.original,
                                                        credential.type, true};
                        localContactsStorage_->updateContactCredential(stored);
                        contact.credentials.append(stored);
                        contactsByHash_.insert(credential.hash, found);
                    }
                    contact.registered = !contact.credentials.isEmpty();
                }
                // Must be tested before needsUpdate is cleared below: a contact still carrying the
                // flag takes no names from this card.
                if (!contact.needsUpdate)
                    applyCardNames(contact, card);
                applyCardPhoto(contact, card);
                if (contact.lookupPending && localContactsStorage_->setContactHiddenBit2(contact.id, false))
                    contact.lookupPending = false;
                // A hidden contact that was waiting for this update becomes visible here, and is
                // announced only if both storage writes succeed. Without needsUpdate a hidden
                // contact stays hidden.
                if (contact.needsUpdate && localContactsStorage_->setContactHiddenBit4(contact.id, false)) {
                    contact.needsUpdate = false;
                    if (contact.hidden && localContactsStorage_->setContactHiddenBit1(contact.id, false)) {
                        contact.hidden = false;
                        qCDebug(lcContactsModel).noquote() << objectName() << "processAsUpdateResult"
                                                           << "callbackContactAdded";
                        emit callbackContactAdded(contact.id);
                    }
                }
            }
        }
    }
    emit callbackContactUpdateResult(contactId, outcome);
}

void ContactsModel::processAsSearchResult(const ContactsServerApiInterface::VCard& card,
                                          ContactsServerApiInterface::GetFromServerResult result)
{
    using S = CoreApi::SearchContactResult;
    qCDebug(lcContactsModel).noquote() << objectName() << "ContactsModel::processAsSearchResult" << card.name
                                       << int(result);
    qint64 contactId = -1;
    // Stands for network failures and for a contact that could not be added; the id then stays -1.
    S outcome = S::UnknownError;
    if (result == ContactsServerApiInterface::NotFound) {
        outcome = S::NotFound;
    } else if (result == ContactsServerApiInterface::AlreadyRequested) {
        outcome = S::Pending;
    } else if (result == ContactsServerApiInterface::Success) {
        ContactPtr found;
        for (const ContactsServerApiInterface::VCardCredential& credential : card.credentials) {
            found = contactByHash(credential.hash);
            if (found)
                break;
        }
        if (found) {
            // A contact whose lookup is still open takes names and photo from the card. A settled
            // one only has the card's credentials passed on and marked as registered.
            if (found->lookupPending) {
                const QString name = found->nameFromCard ? found->name : card.name;
                const QString company = found->companyFromCard ? found->company : card.company;
                updateContactNameStrings(found->id, name, company, false);
                applyCardPhoto(*found, card);
                if (localContactsStorage_->setContactHiddenBit2(found->id, false))
                    found->lookupPending = false;
            } else {
                for (const ContactsServerApiInterface::VCardCredential& credential : card.credentials) {
                    bool changed = false;
                    updateContactNameAnonymous(found->id, credential.hash, credential.original, changed);
                    updateCredentialRegistered(credential.hash, true);
                }
            }
            // Exist is left for contacts that are visible and not marked found. One added by an
            // earlier search is hidden and marked found, so searching for it again gives Found.
            outcome = (found->found || found->hidden) ? S::Found : S::Exist;
            contactId = found->id;
        } else {
            QList<CoreApi::Credential> texts;
            QList<QByteArray> hashes;
            for (const ContactsServerApiInterface::VCardCredential& credential : card.credentials) {
                if (!credential.original.isEmpty())
                    texts.append(CoreApi::Credential{credential.type, credential.original});
                else if (!credential.hash.isEmpty())
                    hashes.append(credential.hash);
            }
            qint64 newId = 0;
            // Zero means success. The start value remains when the card has neither a text nor a
            // hash to add, so no contact is made and the outcome stays UnknownError.
            int added = 2;
            if (!texts.isEmpty())
                added = addNewContactHere(texts, true, newId);
            else if (!hashes.isEmpty())
                added = addNewContactWithHashOnly(hashes.first(), newId);
            if (added == 0) {
                // The support contact is recognised by the text of the first credential. Its id is
                // remembered instead of marking it found, but it is stored hidden like other new
                // results.
                if (!card.credentials.isEmpty() && card.credentials.first().original == kSupportLogin) {
                    hasSupportContact_ = true;
                    supportContactId_ = newId;
                    qCDebug(lcContactsModel).noquote() << objectName() << "processAsSearchResult"
                                                       << "support contact id: " << newId << card.name
                                                       << card.photo.size();
                } else {
                    updateContactFound(newId, true);
                }
                updateContactHidden(newId, true, false);
                updateContactNameStrings(newId, card.name, card.company, false);
                if (const ContactPtr contact = contactById(newId)) {
                    contact->photo = card.photo;
                    localContactsStorage_->setContactPhoto(newId, card.photo);
                }
                outcome = S::Found;
                contactId = newId;
            }
        }
    }
    qCDebug(lcContactsModel).noquote() << objectName() << "ContactsModel::processAsSearchResult end. Emiting "
                                       << contactId << contactsModelSearchResultName(outcome);
    emit callbackContactSearchResult(contactId, outcome);
}

// --- activity ------------------------------------------------------------------

void ContactsModel::onUserActivityReceivedInternal(QByteArray senderHash, CoreApi::ChatActivity activity)
{
    if (const ContactPtr contact = contactByHash(senderHash))
        emit callbackUserActivityReceived(contact->id, activity);
}

// Returns 1 for an unknown id, 2 when the contact has no registered hash to address, and 0 once
// the activity was handed to the server interface, which says nothing about delivery.
int ContactsModel::sendMyActivityToContact(qint64 contactId, CoreApi::ChatActivity activity)
{
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    const QByteArray hash = getRegisteredHash(*contact);
    if (contact->credentials.isEmpty() || hash.isEmpty())
        return 2;
    contactsServerApi_->setActivityStatus(hash, activity);
    return 0;
}
