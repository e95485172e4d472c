/*
 * Brings the contact cache up for a session, takes it down again and holds the helpers that read
 * it. doInitialize connects the server's answers, then has loadContacts fill the id and hash
 * tables from storage, and looks for the support contact only once they are filled. doDeinitialize
 * empties these tables and the search, update and fetch queues, so that the next session loads its
 * contacts afresh. The lookup helpers signal a miss by a null pointer or an empty value, and the
 * last two methods raise and clear the dispatcher's fetching flag around server requests.
 */
#include "core/models/contactsmodel.h"

#include "core/api/messages/records/messagerecordutils.h"
#include "core/components/corethread.h"
#include "core/components/dependentcomponents.h"
#include "core/components/platforminterface.h"
#include "core/storages/errorsreportsapiinterface.h"
#include "core/storages/localsettingsstorage.h"

#include <QCryptographicHash>
#include <QtEndian>

Q_LOGGING_CATEGORY(lcContactsModel, "c.cntcs.md")

const QString ContactsModel::kNotLoadedName = QStringLiteral("Not Loaded");
const QString ContactsModel::kSupportLogin = QStringLiteral("support_bot");

// The initialisers follow the order in which the header declares the members, not the order of the
// parameters, because C++ initialises members in declaration order.
ContactsModel::ContactsModel(const std::shared_ptr<CoreThread>& thread,
                             std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                             std::shared_ptr<ContactsServerApiInterface> contactsServerApi,
                             std::shared_ptr<LocalContactsStorageInterface> localContactsStorage,
                             std::shared_ptr<zorvek::LocalContactsUnencryptedStorageInterface> unencryptedContactsStorage,
                             std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel,
                             std::shared_ptr<LocalSettingsStorage> settingsStorage,
                             std::shared_ptr<ErrorsReportsApiInterface> errorsReports,
                             std::shared_ptr<CoreApi::PlatformInterface> platform)
    : ContactsModelInterface(true)
    , contactsServerApi_(std::move(contactsServerApi))
    , localContactsStorage_(std::move(localContactsStorage))
    , unencryptedContactsStorage_(std::move(unencryptedContactsStorage))
    , accountModel_(std::move(accountModel))
    , settingsStorage_(std::move(settingsStorage))
    , stateDispatcher_(std::move(stateDispatcher))
    , errorsReports_(std::move(errorsReports))
    , platform_(std::move(platform))
{
    setObjectName(QStringLiteral("ContactsModel"));
    // Without a thread the model stays on the one that constructed it. Moving it here makes queued
    // slots run on the core thread, and it must not have a QObject parent by then, since Qt
    // refuses to move a child.
    if (thread)
        moveToThread(thread.get());
    // Connected here rather than in doInitialize, so a request raised before or during
    // initialisation is still noted. The direct connection sets the flag before the storage's emit
    // returns, on whichever thread emits.
    if (localContactsStorage_) {
        connect(localContactsStorage_.get(), &LocalContactsStorageInterface::callbackNeedUpdateOwnVcard, this,
                [this]() { ownCardPublishPending_ = true; }, Qt::DirectConnection);
    }
}

ContactsModel::~ContactsModel()
{
    qCCritical(lcContactsModel).noquote() << objectName() << "~ContactsModel";
}

bool ContactsModel::doInitialize()
{
    // Checked before anything is connected or loaded, so a refused start leaves no connections
    // behind. The account model is not in this list; loadContacts tests it for null itself.
    if (!dependentComponentsReady({contactsServerApi_.get(), unencryptedContactsStorage_.get(),
                                   localContactsStorage_.get(), settingsStorage_.get(), stateDispatcher_.get()}))
        return false;

    using A = ContactsServerApiInterface;
    // Both handlers of callbackGetUserVCardResult are queued, and Qt delivers queued calls to one
    // receiver in connection order. Changing the type of just one of them could reverse the order
    // they rely on.
    const A* api = contactsServerApi_.get();
    using M = ContactsModel;
    // The card results reach the update and search handling first; the
    // contact-list synchronisation connects its own handler after it.
    connections_ << connect(stateDispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged, this,
                            &M::onStateChanged)
                 << connect(api, &A::callbackGetUserVCardResult, this, &M::onGetUserVCardResultInternal,
                            Qt::QueuedConnection)
                 << connect(api, &A::callbackPublishMyVCardResult, this, &M::onPublishMyVCardResultInternal)
                 << connect(api, &A::callbackUserActivityReceived, this, &M::onUserActivityReceivedInternal)
                 << connect(api, &A::callbackBlockedContactsListReceived, this, &M::onBlockedContactsListReceived)
                 << connect(api, &A::callbackAddContactToBlockListResult, this, &M::onAddContactToBlockListResult)
                 << connect(api, &A::callbackRemoveContactFromBlockListResult, this,
                            &M::onRemoveContactFromBlockListResult)
                 << connect(api, &A::callbackGetUserAvatarResult, this, &M::onGetUserAvatarResult)
                 << connect(api, &A::callbackGetContactAvatarResult, this, &M::onGetContactAvatarResult,
                            Qt::QueuedConnection)
                 << connect(api, &A::callbackGetUserVCardResult, this, &M::onGetUserVCardResult, Qt::QueuedConnection)
                 << connect(api, &A::callbackGetContactListResult, this, &M::onGetContactListResult,
                            Qt::QueuedConnection)
                 << connect(api, &A::callbackGetContactVCardResult, this, &M::onGetContactVCardResult,
                            Qt::QueuedConnection)
                 << connect(api, &A::callbackImportContactsFromAddressbookResult, this,
                            &M::ImportContactsFromAddressbookResult, Qt::QueuedConnection);

    qRegisterMetaType<ContactRecoveryProgress>("ContactRecoveryProgress");
    // Must precede loadContacts, or the contacts being deleted from storage would still enter the
    // cache.
    localContactsStorage_->deleteFoundContacts();
    loadContacts();

    avatarRequests_.reserve(10);
    // A publish left open by an earlier session would otherwise keep
    // clearFetchingContactDataWhenIdle from ever clearing the flag.
    publishInProgress_ = false;

    // The lookup reads only the cache, so it has to follow loadContacts; a miss leaves the support
    // id as it was.
    if (const ContactPtr support = contactByHash(makeLoginHash(kSupportLogin))) {
        qCDebug(lcContactsModel).noquote() << objectName() << "doInitialize"
                                           << "support contact id: " << support->id << support->name
                                           << support->photo.size();
        hasSupportContact_ = true;
        supportContactId_ = support->id;
    } else {
        qCDebug(lcContactsModel).noquote() << objectName() << "doInitialize"
                                           << "no support contact available";
    }

    // The state signal reports changes only, so a state entered before the connection was made has
    // to be read here.
    if (const auto state = stateDispatcher_->currentState())
        importingAccountData_ = state->isImportingAccountDataState();
    return ContactsModelInterface::doInitialize();
}

void ContactsModel::loadContacts()
{
    // Without an account model the salt is 0, and the hashes below are then built with that value.
    const qint64 salt = accountModel_ ? accountModel_->getSessionSalt() : 0;
    QList<_Contact> loaded;
    localContactsStorage_->loadAllContacts(loaded);
    QSet<QByteArray> saltedHashes;
    QList<qint64> notLoaded;
    for (_Contact& record : loaded) {
        const ContactPtr contact = std::make_shared<_Contact>(std::move(record));
        for (const _ContactCredential& credential : qAsConst(contact->credentials)) {
            qCDebug(lcContactsModel).noquote() << objectName() << "load contact from local contact storage"
                                               << "===========================================" << contact->id
                                               << QString::fromLatin1(credential.hash.toHex());
            // A contact with three credentials gets three keys to the same record, so a change
            // made through one is seen through the others. If two contacts carry the same hash,
            // the one loaded last keeps the key.
            contactsByHash_.insert(credential.hash, contact);
            // The colour derives from the registered hash; with several registered credentials the
            // last one decides.
            if (credential.registered)
                contact->colorId = CoreApi::ApiV2::positiveCityHash64(credential.hash);
            // Every credential of a blocked contact is included, registered or not.
            if (contact->blocked)
                saltedHashes.insert(saltedHash(credential.hash, salt));
        }
        contactsById_.insert(contact->id, contact);
        if (contact->name == kNotLoadedName)
            notLoaded.append(contact->id);
    }
    // Asked for once the cache is whole, so that a card answered at once
    // finds its contact.
    for (qint64 id : qAsConst(notLoaded))
        requestContactUpdate(id);
    // Passed on even when empty, so the storage is also checked when no contact is blocked.
    unencryptedContactsStorage_->checkConsistency(saltedHashes);
}

void ContactsModel::doDeinitialize()
{
    contactsByHash_.clear();
    contactsById_.clear();
    pendingSearches_.clear();
    pendingUpdates_.clear();
    updateRetries_.clear();
    blockedAccumulator_.clear();
    updateQueue_.clear();
    avatarRequests_.clear();
    // A pass of the contact list cut by the end of the session: its card is
    // never answered, and its entries and time stamps are of this account.
    currentRecord_ = {};
    currentRecordFailed_ = false;
    queuedHashes_.clear();
    fetchQueue_.clear();
    recoveryProgress_ = ContactRecoveryProgress();
    online_ = false;
    hasSupportContact_ = false;
    supportContactId_ = -1;
    // Differs from the -1 that stands for a missing support contact.
    lastTemporaryContactId_ = -2;
    ContactsModelInterface::doDeinitialize();
}

// --- helpers -------------------------------------------------------------------

ContactsModel::ContactPtr ContactsModel::contactById(qint64 contactId) const
{
    return contactsById_.value(contactId);
}

ContactsModel::ContactPtr ContactsModel::contactByHash(const QByteArray& hash) const
{
    return contactsByHash_.value(hash);
}

QString ContactsModel::displayName(const _Contact& contact) const
{
    // The name wins; otherwise the first credential with readable text is shown. A contact known
    // only by hash yields an empty string.
    if (!contact.name.isEmpty())
        return contact.name;
    for (const _ContactCredential& credential : contact.credentials) {
        if (!credential.original.isEmpty())
            return credential.original;
    }
    return QString();
}

QByteArray ContactsModel::getRegisteredHash(const _Contact& contact) const
{
    // The first registered credential in list order is taken, as in getRegisteredCredential, so
    // the two results belong to the same credential.
    for (const _ContactCredential& credential : contact.credentials) {
        if (credential.registered)
            return credential.hash;
    }
    return QByteArray();
}

QString ContactsModel::getRegisteredCredential(const _Contact& contact) const
{
    for (const _ContactCredential& credential : contact.credentials) {
        if (credential.registered)
            return credential.original;
    }
    return QString();
}

qint64 ContactsModel::visibleContactsCount() const
{
    qint64 count = 0;
    // Counts over the id table, because the hash table would count a contact once per credential
    // and miss one that has none.
    for (const ContactPtr& contact : contactsById_) {
        if (!contact->hidden)
            ++count;
    }
    return count;
}

QByteArray ContactsModel::saltedHash(const QByteArray& loginHash, qint64 salt)
{
    // The salt is appended as decimal text, so 25 adds the two characters "25". The result is 32
    // hex characters; changing the format or the salt would make keys already stored unmatchable.
    return QCryptographicHash::hash(loginHash + QByteArray::number(salt), QCryptographicHash::Md5).toHex();
}

QByteArray ContactsModel::maskedHash(const QByteArray& hash, qint64 salt)
{
    char block[16];
    qToLittleEndian<qint64>(salt, block);
    qToLittleEndian<qint64>(salt, block + 8);
    // With salt 1, block bytes 0 and 8 are 1 and the rest 0, so only the lowest bit of hash bytes
    // 0, 8, 16 and 24 flips. Applying the same salt again restores the hash. Shorter input is
    // masked over its own length, and bytes from the 33rd on stay unchanged.
    QByteArray result = hash;
    for (int i = 0; i < result.size() && i < 32; ++i)
        result[i] = char(result.at(i) ^ block[i % 16]);
    return result;
}

ContactsServerApiInterface::VCard ContactsModel::makeCard(const _Contact& contact, bool withCredentials) const
{
    ContactsServerApiInterface::VCard card;
    card.name = contact.name;
    card.company = contact.company;
    card.photo = contact.photo;
    // Left out, the card's credential list stays empty and only name, company and photo are
    // filled.
    if (withCredentials) {
        for (const _ContactCredential& credential : contact.credentials)
            card.credentials.append({credential.original, credential.hash, credential.type});
    }
    return card;
}

void ContactsModel::setFetchingContactData(const QString& operation)
{
    stateDispatcher_->setOperation(operation);
    stateDispatcher_->setFetchingContactDataState(true);
}

void ContactsModel::clearFetchingContactDataWhenIdle()
{
    // Call this after taking the finished request out of its table; while its entry is still there
    // the flag stays raised. One request ending therefore does not hide another that is still
    // running.
    if (pendingSearches_.isEmpty() && pendingUpdates_.isEmpty() && !publishInProgress_)
        stateDispatcher_->setFetchingContactDataState(false);
}
