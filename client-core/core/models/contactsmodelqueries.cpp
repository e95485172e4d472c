/*
 * Answers questions about contacts, mostly from the model's in-memory cache. Single-value getters
 * find the contact by id and share one template that copies a field out or returns 1. The list
 * functions walk contactsById_ and append matching ids to the caller's list, which they do not
 * clear first. Conversions from a hash start at contactByHash, and getContactIdByHash goes further
 * by adding a contact when none is found. Local storage backs up the big photo look-up, and the
 * server is asked for the block list.
 */
#include "core/models/contactsmodel.h"

#include "core/utils/dcheckmessage.h"

#include <algorithm>

namespace {

// The member pointer selects which field to copy, so the getters differ only in that argument. A
// null contact gives 1 and leaves out untouched, which lets callers preset a default.
template <typename T>
int contactsModelReadField(const std::shared_ptr<_Contact>& contact, T& out, T _Contact::*field)
{
    if (!contact)
        return 1;
    out = (*contact).*field;
    return 0;
}

}  // namespace

int ContactsModel::isContactBlocked(qint64 contactId, bool& blocked)
{
    return contactsModelReadField(contactById(contactId), blocked, &_Contact::blocked);
}

int ContactsModel::getContactName(qint64 contactId, QString& name)
{
    return contactsModelReadField(contactById(contactId), name, &_Contact::name);
}

int ContactsModel::getContactDisplayName(qint64 contactId, QString& name)
{
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    name = displayName(*contact);
    return 0;
}

int ContactsModel::getContactCompany(qint64 contactId, QString& company)
{
    return contactsModelReadField(contactById(contactId), company, &_Contact::company);
}

int ContactsModel::getContactPhoto(qint64 contactId, QByteArray& photo)
{
    return contactsModelReadField(contactById(contactId), photo, &_Contact::photo);
}

// Tries the big photo in memory, then the one in local storage, and finally falls back to the
// small photo with code 3. A contact without a small photo gets 0 and an empty array, so 0 alone
// does not mean there is an image.
int ContactsModel::getContactBigPhoto(qint64 contactId, QByteArray& photo)
{
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    // Without a small photo there is no big one.
    if (contact->photo.isEmpty() || !contact->bigPhoto.isEmpty()) {
        photo = contact->photo.isEmpty() ? contact->photo : contact->bigPhoto;
        return 0;
    }
    // Read into a local first, so photo is written only once the storage has delivered something.
    // The bytes are not kept on the contact, so the next call reads the storage again.
    QByteArray stored;
    if (localContactsStorage_->getContactBigPhoto(stored, contactId) && !stored.isEmpty()) {
        photo = stored;
        return 0;
    }
    photo = contact->photo;
    return 3;
}

int ContactsModel::getContactKnownCredentials(qint64 contactId, QList<CoreApi::Credential>& credentials)
{
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    // Appends to the caller's list without clearing it; pass an empty list to get this contact's
    // credentials alone.
    for (const _ContactCredential& credential : qAsConst(contact->credentials))
        credentials.append(CoreApi::Credential{credential.type, credential.original});
    return 0;
}

int ContactsModel::getContactHash(qint64 contactId, QByteArray& hash)
{
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    // An empty hash means no registered credential; hash is then left as it was, so the caller
    // must check for 2 before using it.
    const QByteArray registered = getRegisteredHash(*contact);
    if (registered.isEmpty())
        return 2;
    hash = registered;
    return 0;
}

int ContactsModel::isContactRegistered(qint64 contactId, bool& registered)
{
    return contactsModelReadField(contactById(contactId), registered, &_Contact::registered);
}

int ContactsModel::isContactAuthorized(qint64 contactId, bool& authorized)
{
    return contactsModelReadField(contactById(contactId), authorized, &_Contact::authorized);
}

int ContactsModel::isContactFavorites(qint64 contactId, bool& favorites)
{
    return contactsModelReadField(contactById(contactId), favorites, &_Contact::favorites);
}

int ContactsModel::isContactInvited(qint64 contactId, bool& invited)
{
    return contactsModelReadField(contactById(contactId), invited, &_Contact::invited);
}

int ContactsModel::inContactsList(qint64 contactId, bool& hidden)
{
    return contactsModelReadField(contactById(contactId), hidden, &_Contact::hidden);
}

int ContactsModel::isContactLookupPending(qint64 contactId, bool& lookupPending)
{
    return contactsModelReadField(contactById(contactId), lookupPending, &_Contact::lookupPending);
}

int ContactsModel::getContactLastRegisteredQuery(qint64 contactId, QDateTime& date)
{
    return contactsModelReadField(contactById(contactId), date, &_Contact::lastRegisteredQuery);
}

int ContactsModel::getContactColorId(qint64 contactId, qint64& colorId)
{
    return contactsModelReadField(contactById(contactId), colorId, &_Contact::colorId);
}

int ContactsModel::getContactInfo(qint64 contactId, CoreApi::ContactInfo& info)
{
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    info.contactId = contact->id;
    info.name = contact->name;
    info.displayName = displayName(*contact);
    // Must follow the displayName assignment above, because it tests that value. A contact counts
    // as unknown while its lookup is pending, even if it already has a name.
    info.isUnknown = (contact->lookupPending || info.displayName.isEmpty()) ? 1 : 0;
    info.company = contact->company;
    // Cleared because info may be reused from an earlier call, and the loop below only appends.
    info.credentials.clear();
    for (const _ContactCredential& credential : qAsConst(contact->credentials))
        info.credentials.append(CoreApi::Credential{credential.type, credential.original});
    info.registered = contact->registered;
    info.authorized = contact->authorized;
    info.favorites = contact->favorites;
    info.invited = contact->invited;
    info.blocked = contact->blocked;
    return 0;
}

// --- lists ---------------------------------------------------------------------

void ContactsModel::getContactsList(QList<qint64>& out)
{
    // The loop runs over a copied list of shared pointers, so the contacts stay alive for its
    // duration whatever happens to the map.
    const QList<ContactPtr> snapshot = contactsById_.values();
    for (const ContactPtr& contact : snapshot) {
        if (!contact->hidden && !contact->blocked)
            out.append(contact->id);
    }
}

void ContactsModel::getContactsListFiltered(const QString& filter, QList<qint64>& out)
{
    // Typing "8 912 345" gives "912345", which is found inside a credential stored as
    // "79123456789". Text that is not a number gives an empty string, and each use below checks
    // for that, since contains() with an empty string is true for every contact.
    const QString normalized = normalizePhoneNumber(filter, false);
    const QList<ContactPtr> snapshot = contactsById_.values();
    for (const ContactPtr& contact : snapshot) {
        if (contact->hidden || contact->blocked)
            continue;
        const QString name = displayName(*contact);
        // Only the first credential is looked at, and only if it has type 1. An empty filter still
        // lists every visible contact, through the name test below.
        const bool phoneMatches = !normalized.isEmpty() && !contact->credentials.isEmpty()
                                  && contact->credentials.first().type == 1
                                  && contact->credentials.first().original.contains(normalized);
        if ((!normalized.isEmpty() && name.contains(normalized)) || name.contains(filter, Qt::CaseInsensitive)
            || contact->company.contains(filter, Qt::CaseInsensitive) || phoneMatches)
            out.append(contact->id);
    }
}

void ContactsModel::getContactsListSorted(QList<qint64>& out, CoreApi::SortingOrder order, const QString& filter)
{
    const QString normalized = normalizePhoneNumber(filter, false);
    const QList<ContactPtr> snapshot = contactsById_.values();
    for (const ContactPtr& contact : snapshot) {
        if (contact->hidden || contact->blocked)
            continue;
        const auto has = [](const QString& text, const QString& part) {
            return text.contains(part, Qt::CaseInsensitive);
        };
        bool take = has(contact->name, filter) || has(contact->company, filter)
                    || (!normalized.isEmpty() && has(contact->name, normalized));
        if (!take) {
            // The display name is worked out only when the stored name and company did not match.
            const QString name = displayName(*contact);
            take = (!normalized.isEmpty() && has(name, normalized)) || has(name, filter);
        }
        if (!take) {
            for (const _ContactCredential& credential : qAsConst(contact->credentials)) {
                // Looks through all credentials of type 1, comparing them with the filter as typed
                // rather than with its normalized digits.
                if (credential.type == 1 && has(credential.original, filter)) {
                    take = true;
                    break;
                }
            }
        }
        if (take)
            out.append(contact->id);
    }

    // Each name is lowered once; ids not cached sort by an empty name.
    QHash<qint64, QString> lowered;
    // Built for the whole of out, since ids from before the call are sorted too. The comparisons
    // then need no contact look-up, and a repeated id is resolved once.
    lowered.reserve(out.size());
    for (qint64 id : qAsConst(out)) {
        if (!lowered.contains(id)) {
            const ContactPtr contact = contactById(id);
            lowered.insert(id, contact ? displayName(*contact).toLower() : QString());
        }
    }
    // Names compare by character code, not by locale rules, and std::sort does not keep the order
    // of equal names. Ids that are not cached come first when ascending and last when descending.
    // Any other order value leaves out unsorted.
    if (order == CoreApi::SortingOrder::Ascending) {
        std::sort(out.begin(), out.end(),
                  [&lowered](qint64 a, qint64 b) { return lowered.value(a) < lowered.value(b); });
    } else if (order == CoreApi::SortingOrder::Descending) {
        std::sort(out.begin(), out.end(),
                  [&lowered](qint64 a, qint64 b) { return lowered.value(b) < lowered.value(a); });
    }
}

void ContactsModel::requestBlockedContactsList(QList<qint64>& out, std::function<void(const QList<qint64>&)> delegate)
{
    // Queued before the request is sent, so it is already in place when the answer arrives. A null
    // delegate is not stored, but the request still goes out.
    if (delegate)
        blockedListDelegates_.append(std::move(delegate));
    for (const ContactPtr& contact : qAsConst(contactsById_)) {
        if (contact->blocked)
            out.append(contact->id);
    }
    contactsServerApi_->requestBlockedContactsList(0);
}

// --- conversions ---------------------------------------------------------------

QByteArray ContactsModel::getHashByContactId(qint64 contactId)
{
    // Takes the hash of the first credential whether or not it is registered; getContactHash is
    // the one that insists on a registered credential.
    const ContactPtr contact = contactById(contactId);
    if (!contact || contact->credentials.isEmpty()) {
        DCHECK(false) << "Could not find a registered contact";
        return QByteArray();
    }
    return contact->credentials.first().hash;
}

// Finds or creates: an unknown hash is added as a new contact and its card is requested, so this
// look-up can change the model. Use findContactIdByHash or getContactIdAndNameByHash to look
// without adding. Returns 0 when the contact could not be added.
qint64 ContactsModel::getContactIdByHash(const QByteArray& hash)
{
    if (const ContactPtr contact = contactByHash(hash))
        return contact->id;
    qint64 contactId = 0;
    if (addNewContactWithHashOnly(hash, contactId) != 0)
        return 0;
    requestContactUpdate(contactId);
    return contactId;
}

ContactIdAndName ContactsModel::getContactIdAndNameByHash(const QByteArray& hash)
{
    // Unlike getContactIdByHash, an unknown hash adds nothing and gives a default-constructed
    // result.
    const ContactPtr contact = contactByHash(hash);
    if (!contact)
        return ContactIdAndName{};
    return ContactIdAndName{contact->id, displayName(*contact)};
}

bool ContactsModel::isContactBlockedByHash(const QByteArray& hash)
{
    const ContactPtr contact = contactByHash(hash);
    // An unknown hash counts as not blocked.
    return contact && contact->blocked;
}

utility::optional<qint64> ContactsModel::findContactIdByHash(const ContactHashFilter& filter)
{
    const ContactPtr contact = contactByHash(filter.hash);
    if (!contact)
        return {};
    // The own contact is returned before the filter is applied, so its flags never exclude it.
    if (contact->id == getMyContactId())
        return contact->id;
    // An unset condition is ignored, and each one that is set must equal the contact's flag. With
    // hidden set to false and the rest unset, a hidden contact gives an empty result and a visible
    // one its id.
    if ((filter.hidden && *filter.hidden != contact->hidden)
        || (filter.authorized && *filter.authorized != contact->authorized)
        || (filter.lookupPending && *filter.lookupPending != contact->lookupPending))
        return {};
    return contact->id;
}

qint64 ContactsModel::getMyContactId()
{
    // 0 stands for no own contact while there is no account model.
    return accountModel_ ? accountModel_->getMyContactId() : 0;
}

QByteArray ContactsModel::getMyHash()
{
    return getHashByContactId(getMyContactId());
}

qint64 ContactsModel::getMyDeviceHash()
{
    return accountModel_ ? accountModel_->getMyDeviceHash() : 0;
}

int ContactsModel::getContactIdByMaskedHash(const QByteArray& maskedHash, qint64& contactId)
{
    // Only a whole login hash can be unmasked.
    if (maskedHash.size() != 32 || !accountModel_)
        return 1;
    // Relies on masking being its own inverse: applying it again with the same session salt gives
    // back the login hash, which can then be looked up.
    const ContactPtr contact = contactByHash(ContactsModel::maskedHash(maskedHash, accountModel_->getSessionSalt()));
    if (!contact)
        return 1;
    contactId = contact->id;
    return 0;
}

// --- other values --------------------------------------------------------------

void ContactsModel::rememberContactBigPhoto(qint64 contactId)
{
    QByteArray photo;
    // The return code is ignored on purpose of storage: the small photo is remembered when there
    // is no big one, and an empty array for an unknown contact.
    getContactBigPhoto(contactId, photo);
    avatarRequests_.insert(contactId, photo);
}

bool ContactsModel::markCredentialImported(const QString& credential)
{
    return localContactsStorage_->setContactsSyncStatus(credential, 2);
}

utility::optional<qint64> ContactsModel::getSupportContactId()
{
    // A separate flag tells whether the id is set, so no id value has to mean "none".
    if (!hasSupportContact_)
        return {};
    return supportContactId_;
}

const ContactRecoveryProgress& ContactsModel::getContactsRecoveryProgress()
{
    // Returns a reference to the model's own member: it follows later changes and must not outlive
    // the model, so copy it to keep a snapshot.
    return recoveryProgress_;
}
