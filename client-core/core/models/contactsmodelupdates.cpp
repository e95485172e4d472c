/*
 * Requests user cards for known contacts and reacts to notices and state changes that call for
 * one. Requests pass through requestContactUpdate(contactId), which defers them while offline,
 * picks the credential and refuses duplicates; the result arrives as callbackContactUpdateResult.
 * The callback variants build on that signal. onStateChanged starts the flagged updates and
 * replays the deferred ones.
 */
#include "core/models/contactsmodel.h"

// --- card requests -------------------------------------------------------------

void ContactsModel::requestContactUpdate(qint64 contactId)
{
    // No result is emitted for a deferred update; callers hear of it after onStateChanged has
    // replayed it.
    if (!online_) {
        // Kept across a restart of the model: asked for once, not once per start.
        if (!deferredUpdates_.contains(contactId))
            deferredUpdates_.append(contactId);
        return;
    }
    const ContactPtr contact = contactById(contactId);
    if (!contact) {
        emit callbackContactUpdateResult(contactId, CoreApi::UpdateContactResult::NotFound);
        return;
    }
    QByteArray hash = getRegisteredHash(*contact);
    if (hash.isEmpty()) {
        // A single unregistered credential is tried as if registered. With two unregistered ones
        // nothing tells which to ask for, so the result is NoCredential.
        if (contact->credentials.size() != 1 || contact->credentials.first().registered) {
            emit callbackContactUpdateResult(contactId, CoreApi::UpdateContactResult::NoCredential);
            return;
        }
        hash = contact->credentials.first().hash;
        updateCredentialRegistered(hash, true);
    }
    if (pendingUpdates_.contains(hash)) {
        emit callbackContactUpdateResult(contactId, CoreApi::UpdateContactResult::AlreadyRequested);
        return;
    }
    setFetchingContactData(QStringLiteral("requestContactUpdate"));
    // Keyed by hash even if the text is sent below, because the answer is matched by its login
    // hash.
    pendingUpdates_.insert(hash, contactId);
    const QString credential = getRegisteredCredential(*contact);
    if (!credential.isEmpty())
        contactsServerApi_->requestUserVCard(credential);
    else
        contactsServerApi_->requestUserVCard(hash);
}

void ContactsModel::requestContactUpdate(qint64 contactId, std::function<void(bool)> onDone)
{
    // Connected before the request is made, since requestContactUpdate can emit NotFound or
    // NoCredential before it returns. The shared holder lets the lambda drop its own connection,
    // so onDone runs once.
    if (onDone) {
        auto holder = std::make_shared<QMetaObject::Connection>();
        *holder = connect(this, &ContactsModelInterface::callbackContactUpdateResult, this,
                          [holder, contactId, onDone](qlonglong id, CoreApi::UpdateContactResult result) {
                              // AlreadyRequested is not an outcome: the request under way will
                              // still deliver one for this contact.
                              if (id != contactId || result == CoreApi::UpdateContactResult::AlreadyRequested)
                                  return;
                              QObject::disconnect(*holder);
                              onDone(result == CoreApi::UpdateContactResult::Applied);
                          });
    }
    requestContactUpdate(contactId);
}

void ContactsModel::addContactByHashWithCallback(const QByteArray& hash,
                                                 std::function<void(utility::optional<qint64>)> onResult,
                                                 bool keepHidden)
{
    ContactPtr contact = contactByHash(hash);
    // A settled contact is answered at once, before this method returns, without asking the
    // server.
    if (contact && !contact->lookupPending) {
        if (contact->hidden && !keepHidden && updateContactHidden(contact->id, false, false) == 0)
            emit callbackContactAdded(contact->id);
        if (onResult)
            onResult(contact->id);
        return;
    }
    qint64 contactId = contact ? contact->id : 0;
    if (!contact && addNewContactWithHashOnly(hash, contactId) != 0) {
        if (onResult)
            onResult({});
        return;
    }
    if (!onResult) {
        requestContactUpdate(contactId);
        return;
    }
    // The contact is shown only after its card was applied; a failed update yields an empty
    // optional.
    requestContactUpdate(contactId, [this, contactId, onResult, keepHidden](bool applied) {
        if (!applied) {
            onResult({});
            return;
        }
        if (!keepHidden && updateContactHidden(contactId, false, false) == 0)
            emit callbackContactAdded(contactId);
        onResult(contactId);
    });
}

void ContactsModel::getContactIdByHashWithCallback(const QByteArray& hash,
                                                   std::function<void(utility::optional<qint64>)> onResult,
                                                   bool keepHidden)
{
    addContactByHashWithCallback(hash, std::move(onResult), keepHidden);
}

// --- service-message notices ---------------------------------------------------

void ContactsModel::onProfileUpdated(QByteArray userHash)
{
    if (const ContactPtr contact = contactByHash(userHash))
        requestContactUpdate(contact->id);
}

void ContactsModel::onProfileUpdatedV2(QByteArray userHash, QByteArray vCard)
{
    qCDebug(lcContactsModel).noquote() << objectName() << "onProfileUpdatedV2";
    // A pushed card takes the same path as a server answer, so it also emits
    // callbackContactUpdateResult and completes callers waiting for this contact.
    if (const ContactPtr contact = contactByHash(userHash))
        processAsUpdateResult(contact->id, contactsServerApi_->parseVCard(vCard), ContactsServerApiInterface::Success);
}

void ContactsModel::onUserJoinedMessenger(QByteArray joinedUserLoginHash, QByteArray joinedUserVCard)
{
    const qint64 contactId = getContactIdByHash(joinedUserLoginHash);
    if (!joinedUserVCard.isEmpty())
        onProfileUpdatedV2(joinedUserLoginHash, joinedUserVCard);
    const ContactPtr contact = contactById(contactId);
    if (!contact)
        return;
    // Must follow the card processing above, which can make the contact visible.
    if (localContactsStorage_->setContactHiddenBit1(contactId, true))
        contact->hidden = true;
    if (localContactsStorage_->setContactHiddenBit2(contactId, false))
        contact->lookupPending = false;
    emit callbackUserJoinedMessenger(contact->credentials.isEmpty() ? QString()
                                                                    : contact->credentials.first().original);
}

// --- core state ----------------------------------------------------------------

void ContactsModel::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> newState)
{
    if (!newState)
        return;
    const bool online = newState->isOnlineState();
    if (online != online_) {
        online_ = online;
        if (online) {
            requestContactList();
            if (ownCardPublishPending_) {
                requestPublishContactV2(getMyContactId());
                ownCardPublishPending_ = false;
            }
            // Rebuilt from the flags on each change to online. Only the first update is sent here;
            // onGetUserVCardResultInternal takes the next once none is pending.
            updateQueue_.clear();
            for (const ContactPtr& contact : qAsConst(contactsById_)) {
                if (contact->needsUpdate)
                    updateQueue_.append(contact->id);
            }
            if (!updateQueue_.isEmpty() && pendingUpdates_.isEmpty())
                requestContactUpdate(updateQueue_.takeFirst());
        }
    }
    importingAccountData_ = newState->isImportingAccountDataState();
    if (!importingAccountData_ && online_) {
        // Copied and cleared first, because requestContactUpdate may append to the same list while
        // the loop runs.
        const QList<qint64> deferred = deferredUpdates_;
        deferredUpdates_.clear();
        for (qint64 id : deferred)
            requestContactUpdate(id);
    }
}
