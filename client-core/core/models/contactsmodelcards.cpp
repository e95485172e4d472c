/*
 * Changes names, photos and avatars of contacts, publishes the own card and takes in avatars from
 * the server. The update methods work on the cached contact and, depending on saveCard, also on
 * storage or the server's saved card. For the own card the cache can run ahead: storage keeps the
 * earlier images until publishing succeeds, and a failed attempt copies them back. Avatar requests
 * are tracked by hash in pendingUpdates_, and the result handlers take the entry out again
 * whatever the outcome.
 */
#include "core/models/contactsmodel.h"

// --- names, photos and saved cards ---------------------------------------------

int ContactsModel::updateContactNameStrings(qint64 contactId, const QString& name, const QString& company,
                                            bool saveCard)
{
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    // Storage comes first, so a refused write returns 2 with the cached name untouched and nobody
    // notified.
    if (!localContactsStorage_->setContactNameAndCompany(contactId, name, company))
        return 2;
    bool changed = false;
    // The two fields are handled apart, so that a saved edit marks just what it changed. If the
    // company alone differs, bit 16 is set and bit 8 stays as it was.
    if (contact->name != name) {
        contact->name = name;
        changed = true;
        if (saveCard && localContactsStorage_->setContactHiddenBit8(contactId, true))
            contact->nameFromCard = true;
    }
    if (contact->company != company) {
        contact->company = company;
        changed = true;
        if (saveCard && localContactsStorage_->setContactHiddenBit16(contactId, true))
            contact->companyFromCard = true;
    }
    // Saved even when unchanged: the server's copy may be older than ours.
    if (saveCard)
        contactsServerApi_->requestSaveContactVCard(getHashByContactId(contactId), makeCard(*contact, false),
                                                    contact->bigPhoto);
    if (changed)
        emit callbackContactChanged(contactId, CoreApi::ContactChangedField::NameOrCompany);
    return 0;
}

int ContactsModel::updateContactPhoto(qint64 contactId, const QByteArray& photo, bool saveCard, bool notify)
{
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    // An identical photo ends the call here, so neither storage nor listeners are touched, even
    // with saveCard set.
    if (contact->photo == photo)
        return 0;
    contact->photo = photo;
    // Without saveCard the photo changes in the cache alone. Storage then still has the previous
    // one, which onPublishMyVCardResultInternal relies on when it has to go back.
    if (saveCard) {
        if (localContactsStorage_->setContactHiddenBit32(contactId, true))
            contact->photoFromCard = true;
        localContactsStorage_->setContactPhoto(contactId, photo);
    }
    if (notify)
        emit callbackContactChanged(contactId, CoreApi::ContactChangedField::Photo);
    return 0;
}

int ContactsModel::updateContactAvatarV2(qint64 contactId, const QByteArray& bigPhoto, bool saveCard, bool notify)
{
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 1;
    // Set before the card is built, because makeCard works from the cached contact. Unlike
    // updateContactPhoto there is no comparison, so an equal image is saved and announced again.
    contact->bigPhoto = bigPhoto;
    if (saveCard) {
        localContactsStorage_->setContactBigPhoto(contactId, bigPhoto);
        contactsServerApi_->requestSaveContactVCard(getHashByContactId(contactId), makeCard(*contact, true),
                                                    bigPhoto);
    }
    // The large image has no change kind of its own here; listeners get the same Photo
    // notification as for the small one.
    if (notify)
        emit callbackContactChanged(contactId, CoreApi::ContactChangedField::Photo);
    return 0;
}

int ContactsModel::updateContactNameAnonymous(qint64 contactId, const QByteArray& hash,
                                              const QString& credentialText, bool& changed)
{
    // The result tells whether the contact exists, not whether a text was replaced: an unmatched
    // hash also gives 0. The changed argument is set to true on a replacement and otherwise left
    // alone, so the caller must initialise it to false.
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return 2;
    for (_ContactCredential& credential : contact->credentials) {
        if (credential.hash != hash)
            continue;
        // Replaces just an empty text, as hash-only contacts have, or the placeholder; a real
        // credential text is kept.
        if (credential.original.isEmpty() || credential.original == QLatin1String("Anonymous")) {
            credential.original = credentialText;
            localContactsStorage_->updateContactCredential(credential);
            changed = true;
        }
        break;
    }
    return 0;
}

// --- the own card --------------------------------------------------------------

void ContactsModel::requestPublishContactV2(qint64 contactId)
{
    qCDebug(lcContactsModel).noquote() << objectName() << "requestPublishContactV2";
    const ContactPtr contact = contactById(contactId);
    // Leaves before publishInProgress_ is set, since no server result would follow to clear it.
    if (!contact) {
        emit callbackPublishContactResult(CoreApi::PublishContactResult::UnknownError);
        return;
    }
    publishInProgress_ = true;
    setFetchingContactData(QStringLiteral("requestPublishContactV2"));
    const ContactsServerApiInterface::VCard card = makeCard(*contact, true);
    QList<QByteArray> hashes;
    // Collects the recipients by hash, not by contact, so an unblocked contact with two
    // credentials contributes two entries. Blocked contacts are left out, and the own hash is
    // added after the loop.
    for (auto it = contactsByHash_.cbegin(); it != contactsByHash_.cend(); ++it) {
        if (!it.value()->blocked)
            hashes.append(it.key());
    }
    hashes.append(getMyHash());
    // The cached large image may not have been loaded yet, so it is fetched before being handed to
    // the server.
    if (contact->bigPhoto.isEmpty())
        getContactBigPhoto(contactId, contact->bigPhoto);
    contactsServerApi_->publishMyVCard(card, contact->bigPhoto, hashes);
}

void ContactsModel::onPublishMyVCardResultInternal(ContactsServerApiInterface::PublishMyVCardResult result)
{
    using R = ContactsServerApiInterface::PublishMyVCardResult;
    const qint64 myId = getMyContactId();
    const ContactPtr me = contactById(myId);
    bool restore = false;
    // Now that the server has the images, the cached pair becomes the stored one and serves as the
    // fallback for the next attempt.
    if (result == R::Success) {
        if (me) {
            localContactsStorage_->setContactPhoto(myId, me->photo);
            localContactsStorage_->setContactBigPhoto(myId, me->bigPhoto);
        }
        emit callbackPublishContactResult(CoreApi::PublishContactResult::Ok);
        emit callbackMyProfileUpdated();
    } else if (result == R::AlreadyInProgress) {
        // A publication already under way is no failure, so the cached images stay as they are.
        emit callbackPublishContactResult(CoreApi::PublishContactResult::Pending);
    } else if (result == R::NetworkError) {
        emit callbackPublishContactResult(CoreApi::PublishContactResult::NetworkError);
        restore = true;
    } else {
        qCDebug(lcContactsModel).noquote() << objectName() << "onPublishMyVCardResultInternal UnknownError";
        emit callbackPublishContactResult(CoreApi::PublishContactResult::UnknownError);
        restore = true;
    }
    // Images that did not reach the server do not stay in the cache.
    if (restore && me) {
        // Storage still has the images from before the attempt. Listeners are told afterwards,
        // because they may be showing the rejected ones.
        QByteArray photo;
        QByteArray bigPhoto;
        localContactsStorage_->getContactPhoto(photo, myId);
        localContactsStorage_->getContactBigPhoto(bigPhoto, myId);
        me->photo = photo;
        me->bigPhoto = bigPhoto;
        emit callbackContactChanged(myId, CoreApi::ContactChangedField::Photo);
    }
    publishInProgress_ = false;
    clearFetchingContactDataWhenIdle();
}

// --- avatars -------------------------------------------------------------------

void ContactsModel::requestContactAvatar(qint64 contactId)
{
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return;
    const QByteArray hash = getRegisteredHash(*contact);
    // Without a registered credential there is nobody to ask.
    if (hash.isEmpty() || pendingUpdates_.contains(hash))
        return;
    setFetchingContactData(QStringLiteral("requestContactAvatar"));
    pendingUpdates_.insert(hash, contactId);
    // The flag picks the source: a photo supplied on this side is fetched from the saved contact
    // card, any other from the contact's own avatar.
    if (contact->photoFromCard)
        contactsServerApi_->requestGetContactAvatar(hash);
    else
        contactsServerApi_->requestUserAvatar(hash);
}

void ContactsModel::onGetUserAvatarResult(QByteArray loginHash, ContactsServerApiInterface::GetFromServerResult result,
                                          QByteArray avatar)
{
    const ContactPtr contact = contactByHash(loginHash);
    // Removed before the result is examined, so a failed request does not block later ones for
    // this hash.
    pendingUpdates_.remove(loginHash);
    if (result == ContactsServerApiInterface::Success) {
        if (contact) {
            localContactsStorage_->setContactBigPhoto(contact->id, avatar);
            // The avatar is stored in any case, but listeners hear of it only if it is not empty
            // and the contact also has a small photo.
            if (!contact->photo.isEmpty() && !avatar.isEmpty())
                emit callbackContactChanged(contact->id, CoreApi::ContactChangedField::Photo);
        } else {
            qCDebug(lcContactsModel).noquote() << objectName() << "onGetUserAvatarResult"
                                               << "Getting unknown user avatar ";
        }
    } else {
        qCDebug(lcContactsModel).noquote() << objectName() << "onGetUserAvatarResult"
                                           << "Unable to get user avatar " << int(result);
    }
    clearFetchingContactDataWhenIdle();
}

void ContactsModel::onGetContactAvatarResult(QByteArray loginHash,
                                             ContactsServerApiInterface::GetFromServerResult result, QByteArray avatar)
{
    if (result == ContactsServerApiInterface::Success) {
        const qint64 contactId = getContactIdByHash(loginHash);
        qCDebug(lcContactsModel).noquote() << objectName() << "onGetContactAvatarResult"
                                           << QString::fromLatin1(loginHash.toHex()) << contactId;
        // The contact may have been removed while the request was open; the avatar is then dropped
        // and the pending entry still cleared below.
        if (const ContactPtr contact = contactById(contactId)) {
            contact->bigPhoto = avatar;
            localContactsStorage_->setContactBigPhoto(contactId, avatar);
            emit callbackContactChanged(contactId, CoreApi::ContactChangedField::Photo);
        }
    }
    pendingUpdates_.remove(loginHash);
    clearFetchingContactDataWhenIdle();
}
