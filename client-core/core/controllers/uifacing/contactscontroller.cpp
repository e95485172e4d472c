/*
 * Turns contact calls from the user interface into calls on the contacts model, and the model's
 * integer results into result records, booleans, ids and signals. Model signals are passed on as
 * the controller's own once doInitialize has succeeded, and methods that change a contact emit
 * further ones after the model accepts the change. Slow or shared work is posted: record data is
 * read on the controller's thread and delivered on uiInterchangeThread_, where the sorted view
 * model is also built. disposersMutex_ guards the view model pointer and the list of
 * record-request disposers, the state these jobs share with the rest of the class.
 */
#include "core/controllers/uifacing/contactscontroller.h"

#include "core/api/contactsserverapiinterface.h"
#include "core/components/dependentcomponents.h"
#include "core/components/postfunc.h"
#include "core/components/safeqthread.h"
#include "core/datamodels/contactsrecordviewmodel.h"
#include "core/datamodels/disposerimpl.h"
#include "core/models/accountmodelinternalinterface.h"
#include "core/models/contacthashfilter.h"
#include "core/models/contactsmodelinterface.h"
#include "core/utils/dcheckmessage.h"

#include <QLoggingCategory>
#include <QMultiMap>
#include <QThread>

namespace {

Q_LOGGING_CATEGORY(lcContactsController, "c.cntcs.cn")

template <typename Result, typename Value>
Result contactsControllerResult(int modelResult, const Value& value)
{
    // On a non-zero model result the value is left as the record's own default, and whatever the
    // model may have written is dropped. Different failure numbers all become InvalidId, so
    // callers that must tell them apart have to look at the model result themselves.
    Result result;
    if (modelResult == 0) {
        result.code = CoreApi::APIResult::Ok;
        result.value = value;
    } else {
        result.code = CoreApi::APIResult::InvalidId;
    }
    return result;
}

// A model look-up as the interface's result record.
template <typename Result, typename Value>
Result contactsControllerRead(ContactsModelInterface& model, int (ContactsModelInterface::*get)(qint64, Value&),
                              qint64 id)
{
    // Value is deduced from the second parameter of the member function passed in, so
    // getContactName gives a QString and isContactBlocked a bool. The braces zero plain types,
    // which would otherwise be indeterminate if the model returned without writing.
    Value value{};
    const int modelResult = (model.*get)(id, value);
    return contactsControllerResult<Result>(modelResult, value);
}

}  // namespace

namespace CoreApi {

ContactsController::ContactsController(const std::shared_ptr<QThread>& thread,
                                       std::shared_ptr<SafeQThread> uiInterchangeThread,
                                       std::shared_ptr<AccountModelInternalInterface> accountModel,
                                       std::shared_ptr<ContactsModelInterface> contactsModel)
    : ContactsGeneratedInterface(true)
    , uiInterchangeThread_(std::move(uiInterchangeThread))
    , accountModel_(std::move(accountModel))
    , contactsModel_(std::move(contactsModel))
{
    setObjectName(QStringLiteral("ContactsController"));
    // After the move, queued signals and events for this object are handled on the given thread.
    // With a null thread the controller stays on the thread that created it.
    if (thread)
        moveToThread(thread.get());
    // Qt can queue a call between threads only if it can copy the arguments by a registered type
    // name. Without these registrations a queued call carrying one of the delegates would be
    // dropped with a warning.
    qRegisterMetaType<AddContactByHashResultDelegate>("AddContactByHashResultDelegate");
    qRegisterMetaType<BlockedContactsListDelegate>("BlockedContactsListDelegate");
    qRegisterMetaType<ImportContactsFromAddressbookDelegate>("ImportContactsFromAddressbookDelegate");
}

ContactsController::~ContactsController() = default;

bool ContactsController::doInitialize()
{
    // Checked before anything is connected, so an attempt made while the model is not ready leaves
    // no connections behind and a later attempt does not double them.
    if (!dependentComponentsReady({contactsModel_.get()}))
        return false;
    using M = ContactsModelInterface;
    using C = ContactsController;
    const M* model = contactsModel_.get();
    // Most of these join a model signal straight to the controller's signal of the same meaning,
    // so listeners need to know only the controller. The handles are kept in connections_.
    connections_ << connect(model, &M::callbackContactSearchResult, this, &C::callbackContactSearchResult)
                 << connect(model, &M::callbackPublishContactResult, this, &C::callbackPublishContactResult)
                 << connect(model, &M::callbackUserActivityReceived, this, &C::callbackUserActivityReceived)
                 << connect(model, &M::callbackContactUpdateResult, this, &C::onCallbackContactUpdateResult)
                 << connect(model, &M::callbackContactChanged, this, &C::callbackContactChanged)
                 << connect(model, &M::callbackContactAdded, this, &C::callbackContactAdded)
                 << connect(model, &M::callbackContactRemoved, this, &C::callbackContactRemoved)
                 << connect(model, &M::callbackUserJoinedMessenger, this, &C::callbackUserJoinedMessenger);
    return ContactsGeneratedInterface::doInitialize();
}

void ContactsController::doDeinitialize()
{
    {
        // The lock covers only the two shared members and is released before the base class is
        // called. The list holds weak references, so clearing it forgets the record requests but
        // does not cancel jobs already posted. A view model that a listener still holds outlives
        // the reset.
        std::lock_guard<std::mutex> lock(disposersMutex_);
        recordRequestDisposers_.clear();
        sortedByNameViewModel_.reset();
    }
    ContactsGeneratedInterface::doDeinitialize();
}

void ContactsController::onCallbackContactUpdateResult(qlonglong contactId, UpdateContactResult result)
{
    emit callbackContactUpdateResult(contactId, result);
}

bool ContactsController::isNotMe(qint64 contactId)
{
    // Asks the model, not the account model that getMyContactId uses. The answer is handed back to
    // the model as a flag with name and picture updates.
    return contactId != contactsModel_->getMyContactId();
}

// --- avatars -------------------------------------------------------------------

qint64 ContactsController::getSmallAvatarMaxSize()
{
    return kSmallAvatarMaxSize;
}

qint64 ContactsController::getBigAvatarMaxSize()
{
    return kBigAvatarMaxSize;
}

BoolResult ContactsController::isContactSmallAvatarEmpty(qint64 contactId)
{
    // A failed read leaves an empty array, so value is then true together with a code other than
    // Ok. Only the pair of both tells a contact without a picture from an unknown one.
    const ByteArrayResult avatar = getContactSmallAvatarV2(contactId);
    BoolResult result;
    result.code = avatar.code;
    result.value = avatar.value.isEmpty();
    return result;
}

bool ContactsController::updateContactPhoto(qlonglong contactId, utility::optional<QByteArray> encodedImage)
{
    // A missing image and an empty one reach the model as the same empty array, so the model
    // cannot tell them apart.
    return contactsModel_->updateContactPhoto(contactId, encodedImage ? *encodedImage : QByteArray(),
                                              isNotMe(contactId), true) == 0;
}

UpdateAvatarResult ContactsController::updateContactAvatarV2(qlonglong contactId,
                                                             utility::optional<QByteArray> encodedBigAvatar,
                                                             utility::optional<QByteArray> encodedSmallAvatar)
{
    // Both sizes are checked before either picture is written, so an oversized one leaves the
    // contact unchanged. A picture of exactly the maximum size passes, and a missing one is not
    // measured.
    if ((encodedSmallAvatar && encodedSmallAvatar->size() > getSmallAvatarMaxSize())
        || (encodedBigAvatar && encodedBigAvatar->size() > getBigAvatarMaxSize()))
        return UpdateAvatarResult::AvatarOversize;
    const bool notMe = isNotMe(contactId);
    const int r1 = contactsModel_->updateContactPhoto(
        contactId, encodedSmallAvatar ? *encodedSmallAvatar : QByteArray(), notMe, false);
    const int r2 = contactsModel_->updateContactAvatarV2(contactId, encodedBigAvatar ? *encodedBigAvatar : QByteArray(),
                                                         notMe, true);
    // Both writes are always attempted, and their results are then combined: 0 and 0 give Ok, 1
    // and 1 give IdNotFound. A mixed pair such as 0 and 1 gives UnknownError, as does a result of
    // 2 from either call.
    if (r1 == 0)
        return r2 == 0 ? UpdateAvatarResult::Ok : UpdateAvatarResult::UnknownError;
    return r1 == 1 && r2 == 1 ? UpdateAvatarResult::IdNotFound : UpdateAvatarResult::UnknownError;
}

ByteArrayResult ContactsController::getContactBigAvatarV2(qlonglong contactId)
{
    QByteArray photo;
    const int result = contactsModel_->getContactBigPhoto(contactId, photo);
    if (result == 0)
        return contactsControllerResult<ByteArrayResult>(0, photo);
    // On result 3 the model is asked to request the avatar and the small one is returned in the
    // meantime. A caller can therefore get Ok with the small picture, and may get the big one on a
    // later call.
    if (result == 3) {
        contactsModel_->requestContactAvatar(contactId);
        return getContactSmallAvatarV2(contactId);
    }
    // The 1 stands for any non-zero result here; contactsControllerResult turns it into InvalidId.
    return contactsControllerResult<ByteArrayResult>(1, QByteArray());
}

ByteArrayResult ContactsController::getContactSmallAvatarV2(qlonglong contactId)
{
    // The small avatar is the same stored picture that the model calls the photo, so
    // updateContactPhoto changes what this returns.
    return getContactPhoto(contactId);
}

// --- adding --------------------------------------------------------------------

void ContactsController::showAgainIfHidden(qint64 contactId)
{
    bool hidden = false;
    // A hidden contact is still known to the model but was absent from the visible list, so
    // bringing it back is announced as an addition. A visible or unknown contact causes no signal.
    if (contactsModel_->inContactsList(contactId, hidden) == 0 && hidden) {
        contactsModel_->updateContactHidden(contactId, false, false);
        emit callbackContactAdded(contactId);
    }
}

void ContactsController::fillAnonymousName(qint64 contactId, const QString& original)
{
    bool changed = false;
    // The model looks the credential up by its hash and reports through changed whether the name
    // was altered. Adding the same contact again therefore does not send needless change notices.
    contactsModel_->updateContactNameAnonymous(contactId, makeLoginHash(original), original, changed);
    if (changed)
        emit callbackContactChanged(contactId, ContactChangedField::NameOrCompany);
}

qlonglong ContactsController::addNewContact(QList<Credential> credentials)
{
    qint64 contactId = 0;
    const int result = contactsModel_->addNewContact(credentials, contactId);
    // Result 0 means a new contact and 1 one that already exists, whose id the model has also
    // filled in. For a hidden existing contact with two credentials, callbackContactAdded goes out
    // once, followed by at most two name changes. Other results return 0, which callers have to
    // read as no contact.
    if (result == 0) {
        emit callbackContactAdded(contactId);
    } else if (result == 1) {
        showAgainIfHidden(contactId);
        for (const Credential& credential : qAsConst(credentials))
            fillAnonymousName(contactId, credential.original);
    } else {
        return 0;
    }
    return contactId;
}

qlonglong ContactsController::addNewRegisteredContact(QString credentialOriginal)
{
    Credential credential;
    credential.type = 0;
    credential.original = credentialOriginal;
    qint64 contactId = 0;
    const int result = contactsModel_->addNewRegisteredContact(credential, contactId);
    if (result == 0) {
        emit callbackContactAdded(contactId);
    } else if (result == 1) {
        showAgainIfHidden(contactId);
        fillAnonymousName(contactId, credentialOriginal);
        // Starts as true so that only a successful read that finds false leads to the update. A
        // contact already marked as registered gets no second notice.
        bool registered = true;
        if (contactsModel_->isContactRegistered(contactId, registered) == 0 && !registered) {
            contactsModel_->updateCredentialRegistered(makeLoginHash(credentialOriginal), true);
            emit callbackContactChanged(contactId, ContactChangedField::Registered);
        }
    } else {
        return 0;
    }
    return contactId;
}

bool ContactsController::addFoundContact(qlonglong contactId)
{
    if (contactsModel_->addFoundContact(contactId) != 0)
        return false;
    QList<qint64> removed;
    // The model fills the list with the ids that it takes out of the contact list, and each is
    // announced so that views can drop its row. This happens only after the found contact was
    // accepted.
    contactsModel_->removeContactsFromList(removed);
    for (qint64 id : qAsConst(removed))
        emit callbackContactRemoved(id);
    return true;
}

qlonglong ContactsController::addRegisteredContactFullData(const Credential& credential, QString name,
                                                           QString company, utility::optional<QByteArray> encodedImage)
{
    QList<Credential> own;
    const qint64 myId = contactsModel_->getMyContactId();
    contactsModel_->getContactKnownCredentials(myId, own);
    // Adding one's own credential creates nothing and returns one's own id. Only the first known
    // credential is compared, and as an exact string, so another spelling of it does not match.
    if (!own.isEmpty() && own.first().original == credential.original)
        return myId;
    qint64 contactId = 0;
    // The empty last argument is the place of the big avatar, which only the V2 method supplies.
    // If the model does not set contactId, the method returns 0.
    contactsModel_->addRegisteredContactFullData(credential, name, company, encodedImage, contactId, {});
    return contactId;
}

qlonglong ContactsController::addRegisteredContactFullDataV2(const Credential& credential, QString name,
                                                             QString company,
                                                             utility::optional<QByteArray> encodedBigAvatar,
                                                             utility::optional<QByteArray> encodedSmallAvatar)
{
    QList<Credential> own;
    const qint64 myId = contactsModel_->getMyContactId();
    contactsModel_->getContactKnownCredentials(myId, own);
    if (!own.isEmpty() && own.first().original == credential.original)
        return myId;
    qint64 contactId = 0;
    const int result = contactsModel_->addRegisteredContactFullData(credential, name, company, encodedSmallAvatar,
                                                                    contactId, encodedBigAvatar);
    // Results 0 and 1 both mark the credential as imported; other results leave it unmarked. The
    // id is returned in either case.
    if (result == 0 || result == 1)
        contactsModel_->markCredentialImported(credential.original);
    return contactId;
}

void ContactsController::addContactByHash(QByteArray hash, AddContactByHashResultDelegate delegate)
{
    // Shared because the handler must disconnect itself, yet the connection handle exists only
    // after connect has returned.
    auto holder = std::make_shared<QMetaObject::Connection>();
    // Disconnecting is not enough by itself to ensure one answer, as a signal may already be
    // queued for this object. The flag makes later deliveries return at once.
    auto answered = std::make_shared<bool>(false);
    // True only while the model's search call is running. A result delivered during that call is
    // taken as this search's own without any further look-up.
    auto insideCall = std::make_shared<bool>(true);
    // The handler and answer share this one delegate, so it is not copied for each of them and is
    // released once.
    auto pending = std::make_shared<AddContactByHashResultDelegate>(std::move(delegate));
    const auto answer = [holder, answered, pending](AddContactByHashResult result, qint64 id) {
        *answered = true;
        // The flag is set and the connection cut before the delegate runs, so a search result that
        // arrives while the delegate is working cannot answer a second time.
        QObject::disconnect(*holder);
        pending->callAndRelease(result, id);
    };
    *holder = connect(
        contactsModel_.get(), &ContactsModelInterface::callbackContactSearchResult, this,
        [this, hash, answer, answered, insideCall](qlonglong contactId, SearchContactResult result) {
            if (*answered)
                return;
            // Only this search's own answer counts: others may run for
            // other hashes at the same time.
            bool ours = *insideCall;
            // A result with an id belongs to this call if the searched hash resolves to the same
            // contact. If searches for hashes A and B run together and B yields contact 7, the
            // handler for A finds no owner or another id, ignores the signal and stays connected.
            if (contactId >= 0 && !ours) {
                ContactHashFilter filter;
                filter.hash = hash;
                const utility::optional<qint64> owner = contactsModel_->findContactIdByHash(filter);
                ours = owner && *owner == contactId;
            } else if (!ours) {
                // A negative id names no contact to compare, so the test is whether the model
                // still has this hash under way. Once it has not, the result is taken as the
                // answer for this hash.
                ours = !contactsModel_->isContactSearchPending(hash);
            }
            if (!ours)
                return;
            switch (result) {
            case SearchContactResult::Exist:
                answer(AddContactByHashResult::Exist, contactId);
                break;
            case SearchContactResult::Found: {
                // The contact was found but is not yet in the list, so it is added here. Results 0
                // and 2 both count as added, whereas the controller's own addFoundContact accepts
                // only 0.
                const int added = contactsModel_->addFoundContact(contactId);
                answer(added == 0 || added == 2 ? AddContactByHashResult::Added : AddContactByHashResult::UnknownError,
                       contactId);
                break;
            }
            case SearchContactResult::NotFound:
                answer(AddContactByHashResult::NotFound, -1);
                break;
            // Pending is a final answer for this delegate: the handler disconnects, and a result
            // that comes later is not passed on to it.
            case SearchContactResult::Pending:
                answer(AddContactByHashResult::Pending, -1);
                break;
            default:
                answer(AddContactByHashResult::UnknownError, -1);
                break;
            }
        });
    // Must come after connect, since the model may answer before this call returns and the signal
    // would otherwise be missed.
    contactsModel_->requestContactSearchByHash(hash, QString());
    *insideCall = false;
}

// --- removing and flags ----------------------------------------------------------

bool ContactsController::removeContact(qlonglong contactId)
{
    // An unknown contact and one already hidden both return false, so removing the same contact
    // twice announces it only once.
    bool hidden = false;
    if (contactsModel_->inContactsList(contactId, hidden) != 0 || hidden)
        return false;
    // Removal hides the contact and clears its block, rather than deleting its data, which is why
    // adding it again can simply show it. The block is touched only if hiding succeeded, and the
    // signal waits for both.
    if (contactsModel_->updateContactHidden(contactId, true, false) != 0
        || contactsModel_->updateContactBlocked(contactId, false, true) != 0)
        return false;
    emit callbackContactRemoved(contactId);
    return true;
}

bool ContactsController::updateContactNameStrings(qlonglong contactId, QString name, QString company)
{
    return contactsModel_->updateContactNameStrings(contactId, name, company, isNotMe(contactId)) == 0;
}

bool ContactsController::updateContactAuthorized(qlonglong contactId, bool value)
{
    if (contactsModel_->updateContactAuthorized(contactId, value) != 0)
        return false;
    bool hidden = false;
    // A hidden contact returns to the list whichever value is set. Its addition is announced
    // before the Authorized change, so listeners already have the contact when the change reaches
    // them.
    if (contactsModel_->inContactsList(contactId, hidden) == 0 && hidden
        && contactsModel_->updateContactHidden(contactId, false, false) == 0)
        emit callbackContactAdded(contactId);
    emit callbackContactChanged(contactId, ContactChangedField::Authorized);
    return true;
}

bool ContactsController::updateContactBlocked(qlonglong contactId, bool value)
{
    // The hidden flag follows the block: true blocks and hides, false unblocks and shows. Only a
    // Blocked change is emitted, not a removal or addition, so a listener has to read the flags
    // again, as followContacts does.
    if (contactsModel_->updateContactBlocked(contactId, value, false) != 0
        || contactsModel_->updateContactHidden(contactId, value, false) != 0)
        return false;
    emit callbackContactChanged(contactId, ContactChangedField::Blocked);
    return true;
}

bool ContactsController::updateContactFavorites(qlonglong contactId, bool value)
{
    if (contactsModel_->updateContactFavorites(contactId, value) != 0)
        return false;
    // The old value is not compared, so setting the same value again still emits whenever the
    // model returns 0. The same holds for the invited flag below.
    emit callbackContactChanged(contactId, ContactChangedField::Favorites);
    return true;
}

bool ContactsController::updateContactInvited(qlonglong contactId, bool value)
{
    if (contactsModel_->updateContactInvited(contactId, value) != 0)
        return false;
    emit callbackContactChanged(contactId, ContactChangedField::Invited);
    return true;
}

// --- lists -----------------------------------------------------------------------

QList<qint64> ContactsController::getContactsList()
{
    QList<qint64> ids;
    contactsModel_->getContactsList(ids);
    return ids;
}

QList<qint64> ContactsController::getContactsListFiltered(QString filter)
{
    QList<qint64> ids;
    contactsModel_->getContactsListFiltered(filter, ids);
    return ids;
}

QList<qint64> ContactsController::getContactsListSorted(SortingOrder order)
{
    QList<qint64> ids;
    // An empty filter makes this the unfiltered form of the same model call that
    // getContactsListFilteredSorted uses.
    contactsModel_->getContactsListSorted(ids, order, QString());
    return ids;
}

QList<qint64> ContactsController::getContactsListFilteredSorted(QString filter, SortingOrder order)
{
    QList<qint64> ids;
    contactsModel_->getContactsListSorted(ids, order, filter);
    return ids;
}

QList<qint64> ContactsController::getBlockedContactsList(BlockedContactsListDelegate blockedListDelegate)
{
    QList<qint64> ids;
    // There are two answers: the returned list holds what the model put into ids before this call
    // came back, while the delegate receives the list passed to the callback.
    contactsModel_->requestBlockedContactsList(ids, [blockedListDelegate](const QList<qint64>& list) mutable {
        blockedListDelegate.callAndRelease(list);
    });
    return ids;
}

void ContactsController::requestBlockedContactsList()
{
    QList<qint64> ignored;
    // The callback may outlive the controller, so it holds a guarded pointer that becomes null on
    // destruction. The list filled at once is dropped, because this form answers by signal only.
    const QPointer<ContactsController> self(this);
    contactsModel_->requestBlockedContactsList(ignored, [self](const QList<qint64>& list) {
        if (self)
            emit self->callbackBlockedContactsListResult(list);
    });
}

// --- getters ---------------------------------------------------------------------

qlonglong ContactsController::getMyContactId()
{
    // Without an account the id is 0, the same value that the adding methods return for failure.
    if (!accountModel_ || !accountModel_->hasAccount())
        return 0;
    return accountModel_->getMyContactId();
}

StringResult ContactsController::getContactName(qlonglong contactId)
{
    return contactsControllerRead<StringResult>(*contactsModel_, &ContactsModelInterface::getContactName, contactId);
}

StringResult ContactsController::getContactCompany(qlonglong contactId)
{
    return contactsControllerRead<StringResult>(*contactsModel_, &ContactsModelInterface::getContactCompany, contactId);
}

StringResult ContactsController::getContactDisplayName(qlonglong contactId)
{
    return contactsControllerRead<StringResult>(*contactsModel_, &ContactsModelInterface::getContactDisplayName, contactId);
}

ByteArrayResult ContactsController::getContactPhoto(qlonglong contactId)
{
    return contactsControllerRead<ByteArrayResult>(*contactsModel_, &ContactsModelInterface::getContactPhoto, contactId);
}

CredentialListResult ContactsController::getContactKnownCredentials(qlonglong contactId)
{
    QList<Credential> value;
    // The helper takes value by reference and reads it only after the model call has filled it, so
    // the order of the two arguments does not matter here, unlike in inContactsList.
    return contactsControllerResult<CredentialListResult>(contactsModel_->getContactKnownCredentials(contactId, value),
                                                          value);
}

ByteArrayResult ContactsController::getContactHash(qlonglong contactId)
{
    return contactsControllerRead<ByteArrayResult>(*contactsModel_, &ContactsModelInterface::getContactHash, contactId);
}

BoolResult ContactsController::isContactRegistered(qlonglong contactId)
{
    return contactsControllerRead<BoolResult>(*contactsModel_, &ContactsModelInterface::isContactRegistered, contactId);
}

BoolResult ContactsController::isContactAuthorized(qlonglong contactId)
{
    return contactsControllerRead<BoolResult>(*contactsModel_, &ContactsModelInterface::isContactAuthorized, contactId);
}

BoolResult ContactsController::isContactBlocked(qlonglong contactId)
{
    return contactsControllerRead<BoolResult>(*contactsModel_, &ContactsModelInterface::isContactBlocked, contactId);
}

BoolResult ContactsController::isContactFavorites(qlonglong contactId)
{
    return contactsControllerRead<BoolResult>(*contactsModel_, &ContactsModelInterface::isContactFavorites, contactId);
}

BoolResult ContactsController::isContactInvited(qlonglong contactId)
{
    return contactsControllerRead<BoolResult>(*contactsModel_, &ContactsModelInterface::isContactInvited, contactId);
}

BoolResult ContactsController::inContactsList(qlonglong contactId)
{
    // The model reports whether a contact is hidden and the interface whether it is listed, hence
    // the negation: hidden false gives value true. On failure the negated value is not copied into
    // the result.
    bool hidden = true;
    // Read before the negation is taken: the order of a call's arguments is
    // the compiler's to choose.
    const int modelResult = contactsModel_->inContactsList(contactId, hidden);
    return contactsControllerResult<BoolResult>(modelResult, !hidden);
}

ContactInfoResult ContactsController::getContactInfo(qlonglong contactId)
{
    return contactsControllerRead<ContactInfoResult>(*contactsModel_, &ContactsModelInterface::getContactInfo, contactId);
}

Int64Result ContactsController::getContactColorId(qlonglong chatId)
{
    return contactsControllerRead<Int64Result>(*contactsModel_, &ContactsModelInterface::getContactColorId, chatId);
}

Int64Result ContactsController::getSupportContactId()
{
    // An absent support contact gives InvalidId with -1, not the record's default value that the
    // other getters leave on failure.
    const utility::optional<qint64> id = contactsModel_->getSupportContactId();
    Int64Result result;
    result.code = id ? APIResult::Ok : APIResult::InvalidId;
    result.value = id ? *id : -1;
    return result;
}

// --- requests --------------------------------------------------------------------

void ContactsController::requestContactSearch(QString credential)
{
    qCDebug(lcContactsController).noquote() << objectName() << "ContactsController::requestContactSearch"
                                            << credential;
    // The same model request as the V2 method, with needIgnoreMyContact fixed to false.
    contactsModel_->requestContactSearch(credential, false);
}

void ContactsController::requestContactSearchV2(QString credential, bool needIgnoreMyContact)
{
    qCDebug(lcContactsController).noquote() << objectName() << "requestContactSearchV2" << needIgnoreMyContact;
    contactsModel_->requestContactSearch(credential, needIgnoreMyContact);
}

APIResult ContactsController::sendMyActivityToContact(qlonglong contactId, ChatActivity activity)
{
    return contactsModel_->sendMyActivityToContact(contactId, activity) == 0 ? APIResult::Ok : APIResult::InvalidId;
}

void ContactsController::requestPublishMyContactV2()
{
    contactsModel_->requestPublishContactV2(getMyContactId());
}

void ContactsController::requestContactUpdate(qlonglong contactId)
{
    contactsModel_->requestContactUpdate(contactId);
}

// --- address-book import ---------------------------------------------------------

void ContactsController::sendImportContactsFromAddressbook(qlonglong contactsCount, QString contactsData,
                                                           ImportContactsFromAddressbookDelegate delegate)
{
    qCDebug(lcContactsController).noquote() << objectName() << "sendImportContactsFromAddressbook" << contactsCount
                                            << contactsData.size();
    // The queue is appended to on the controller's own thread, so a call from another thread posts
    // itself there and returns. If the controller is gone by then, the request is dropped and its
    // delegate is not called.
    if (QThread::currentThread() != thread()) {
        const QPointer<ContactsController> self(this);
        postFunc(this, [self, contactsCount, contactsData, delegate]() {
            if (self)
                self->sendImportContactsFromAddressbook(contactsCount, contactsData, delegate);
        });
        return;
    }
    imports_.append(PendingImport{contactsCount, contactsData, delegate});
    // Only the request that finds the queue empty starts at once. Of three calls in a row the
    // first starts, and the others see sizes 2 and 3 and wait for the result handler. The model's
    // result signal names no request, so running one at a time is what ties a result to the first
    // entry.
    if (imports_.size() == 1)
        startNextImport();
}

void ContactsController::startNextImport()
{
    // Copied out of the queue because the direct connection lets the handler run inside the model
    // call below, where it removes the very entry these values came from.
    const qint64 contactsCount = imports_.first().contactsCount;
    const QString contactsData = imports_.first().contactsData;
    auto holder = std::make_shared<QMetaObject::Connection>();
    *holder = connect(
        contactsModel_.get(), &ContactsModelInterface::callbackImportContactsFromAddressbookResult, this,
        [this, holder](bool ok, qlonglong importedContactsCount) {
            qCDebug(lcContactsController).noquote() << objectName() << "operator ()"
                                                    << "call delegate";
            // Cut before the next import starts, or this handler would also catch that import's
            // result and take a second entry from the queue.
            QObject::disconnect(*holder);
            if (imports_.isEmpty())
                return;
            PendingImport done = imports_.takeFirst();
            done.delegate.callAndRelease(ok, importedContactsCount);
            if (!imports_.isEmpty())
                startNextImport();
        },
        Qt::DirectConnection);
    int sent = 0;
    // The queue moves on when the result signal arrives, not when this call returns; sent is only
    // logged.
    contactsModel_->sendImportContactsFromAddressbook(contactsCount, contactsData, sent);
    qCDebug(lcContactsController).noquote() << objectName() << "sendImportContactsFromAddressbook"
                                            << "sent" << sent;
}

// --- the sorted view model -------------------------------------------------------

void ContactsController::requestSortedByNameContactsRecordsDataVM(
    std::shared_ptr<GetRecordListDataViewModelListener> callback)
{
    bool built = false;
    {
        // Held just for the check, not while names are read from the model. The answer can be out
        // of date by the time the job runs, so the job checks again.
        std::lock_guard<std::mutex> lock(disposersMutex_);
        built = bool(sortedByNameViewModel_);
    }
    QList<QPair<QChar, qint64>> pairs;
    if (!built) {
        const QList<qint64> ids = getContactsList();
        pairs.reserve(ids.size());
        for (qint64 id : ids) {
            const StringResult name = getContactDisplayName(id);
            if (name.code != APIResult::Ok)
                continue;
            // The first character of the display name is the sort key, taken as it is, so "anna"
            // and "Anna" get different keys. A contact with an empty name gets the null character
            // and sorts before the others; one whose name cannot be read is left out.
            pairs.append({name.value.isEmpty() ? QChar(0) : name.value.at(0), id});
        }
    }
    // Only a controller held by a shared pointer can be kept by the job.
    const std::shared_ptr<ContactsController> self = weak_from_this().lock();
    // In either case nothing is posted and the callback is not called. The shared pointer matters
    // because the job uses the controller's members later, on another thread.
    if (!uiInterchangeThread_ || !self)
        return;
    postFunc(uiInterchangeThread_, [self, callback, pairs]() {
        std::shared_ptr<RecordListDataViewModel> viewModel;
        std::shared_ptr<ContactsRecordViewModel> created;
        {
            std::lock_guard<std::mutex> lock(self->disposersMutex_);
            // Two requests may both have found no view model and posted a job. The first job
            // builds it; the second finds it here, ignores its own pairs and hands out the same
            // object.
            if (!self->sortedByNameViewModel_) {
                QMultiMap<QChar, qint64> byCharacter;
                // A new entry goes before those of its character.
                for (const QPair<QChar, qint64>& pair : pairs)
                    byCharacter.insert(pair.first, pair.second);
                created = std::make_shared<ContactsRecordViewModel>(byCharacter);
                self->sortedByNameViewModel_ = created;
            }
            viewModel = self->sortedByNameViewModel_;
        }
        // Only the job that built the view model connects it, so each contact signal reaches it
        // once. This and the callback run after the lock is released, since the mutex is not
        // recursive and a listener may call straight back into the controller.
        if (created)
            self->followContacts(created);
        if (callback)
            callback->onRecordListDataViewModel(viewModel);
    });
}

void ContactsController::followContacts(const std::shared_ptr<ContactsRecordViewModel>& viewModel)
{
    // The handlers hold a weak pointer so that the connections do not keep the view model alive
    // after the controller and its listeners have let go of it.
    const std::weak_ptr<ContactsRecordViewModel> weak = viewModel;
    // The connections end with the first notice after the view model is gone.
    const auto connections = std::make_shared<QVector<QMetaObject::Connection>>();
    // Runs on the view model's thread while it lives.
    const auto onViewModel = [weak, connections](std::function<void(ContactsRecordViewModel&)> call) {
        const std::shared_ptr<ContactsRecordViewModel> vm = weak.lock();
        if (!vm) {
            // The vector is shared because it is filled after this function object is made.
            // Whichever of the three handlers first finds the view model gone cuts all the
            // connections.
            for (const QMetaObject::Connection& connection : qAsConst(*connections))
                QObject::disconnect(connection);
            return;
        }
        // The view model can also vanish between posting and running, so the job locks the weak
        // pointer again before it makes the call.
        postFunc(vm.get(), [weak, call]() {
            if (const std::shared_ptr<ContactsRecordViewModel> alive = weak.lock())
                call(*alive);
        });
    };
    *connections << connect(this, &ContactsController::callbackContactRemoved, this,
            [onViewModel](qlonglong id) { onViewModel([id](ContactsRecordViewModel& vm) { vm.onContactRemoved(id); }); });
    *connections << connect(this, &ContactsController::callbackContactAdded, this, [this, onViewModel](qlonglong id) {
        // The name is read here and copied into the job, so the view model's thread does not have
        // to query the contacts model. A contact without a name gets no row by this path until a
        // change brings one.
        const StringResult name = getContactDisplayName(id);
        if (name.code != APIResult::Ok || name.value.isEmpty())
            return;
        const QString displayName = name.value;
        onViewModel([id, displayName](ContactsRecordViewModel& vm) { vm.onContactAdded(id, displayName); });
    });
    *connections << connect(this, &ContactsController::callbackContactChanged, this,
            [this, onViewModel](qlonglong id, ContactChangedField) {
                bool hidden = false;
                bool blocked = false;
                // Both flags are read afresh, since the signal tells only that something changed.
                // After an unblocking, for example, hidden and blocked are both false, the contact
                // has no row, and it is added below.
                if (contactsModel_->inContactsList(id, hidden) != 0 || contactsModel_->isContactBlocked(id, blocked) != 0)
                    return;
                if (hidden || blocked) {
                    // Whether the contact has a row is asked inside the job, because rows may
                    // change on the view model's thread before the job runs. A contact that has
                    // none needs no removal.
                    onViewModel([id](ContactsRecordViewModel& vm) {
                        if (vm.indexPathOfRecord(id))
                            vm.onContactRemoved(id);
                    });
                    return;
                }
                const StringResult name = getContactDisplayName(id);
                if (name.code != APIResult::Ok || name.value.isEmpty())
                    return;
                const QString displayName = name.value;
                // An existing row is updated and a missing one added, so one change signal also
                // serves contacts that have just become visible or received their first name.
                onViewModel([id, displayName](ContactsRecordViewModel& vm) {
                    if (vm.indexPathOfRecord(id))
                        vm.onContactChanged(id, displayName);
                    else
                        vm.onContactAdded(id, displayName);
                });
            });
}

// --- record data -----------------------------------------------------------------

std::shared_ptr<Disposer> ContactsController::requestContactRecordData(
    qint64 contactId, const std::shared_ptr<GetContactRecordListener>& listener)
{
    const auto disposer = std::make_shared<DisposerImpl>();
    {
        // Recorded before the job is posted, so cancelAllContactRecordRequests can reach the
        // request from the start. The list keeps only a weak reference.
        std::lock_guard<std::mutex> lock(disposersMutex_);
        recordRequestDisposers_.append(disposer);
    }
    const std::shared_ptr<CancellationTokenImpl> token = disposer->cancellationToken();
    const QPointer<ContactsController> self(this);
    // The job holds the disposer, so the weak entry stays usable while the request runs even if
    // the caller drops the returned pointer. The method itself returns before anything has been
    // read.
    postFunc(this, [self, contactId, token, listener, disposer]() {
        if (!self || token->isCancelled())
            return;
        ContactRecordData record;
        record.contactId = contactId;
        // A name that cannot be read leaves the optional unset, which differs from a name that is
        // empty. The photo works the same way, while the display name and company simply stay
        // empty strings.
        const StringResult name = self->getContactName(contactId);
        if (name.code == APIResult::Ok)
            record.name = name.value;
        // The token is tested between look-ups so that a cancelled request stops reading the model
        // early, for instance when a list row has scrolled out of view.
        if (token->isCancelled())
            return;
        const CredentialListResult credentials = self->getContactKnownCredentials(contactId);
        // A contact is expected to have at least one known credential, and the first is the one
        // shown. Otherwise the record keeps type 0 and an empty credential.
        if (credentials.code != APIResult::Ok || credentials.value.isEmpty()) {
            DCHECK(false);
        } else {
            record.credentialType = credentials.value.first().type;
            record.credential = credentials.value.first().original;
        }
        if (token->isCancelled())
            return;
        const StringResult displayName = self->getContactDisplayName(contactId);
        if (displayName.code == APIResult::Ok)
            record.displayName = displayName.value;
        if (token->isCancelled())
            return;
        const StringResult company = self->getContactCompany(contactId);
        if (company.code == APIResult::Ok)
            record.company = company.value;
        if (token->isCancelled())
            return;
        const ByteArrayResult photo = self->getContactPhoto(contactId);
        if (photo.code == APIResult::Ok)
            record.photo = photo.value;
        // Without an interchange thread there is nowhere to deliver the record, so the listener is
        // not called.
        if (token->isCancelled() || !self->uiInterchangeThread_)
            return;
        postFunc(self->uiInterchangeThread_, [record, listener, token, disposer]() {
            // Tested once more on the delivering thread, as the request may be cancelled while the
            // finished record waits in the queue.
            if (!token->isCancelled() && listener)
                listener->onContactRecordData(record, token);
        });
    });
    return disposer;
}

void ContactsController::cancelAllContactRecordRequests()
{
    QVector<std::weak_ptr<Disposer>> disposers;
    {
        std::lock_guard<std::mutex> lock(disposersMutex_);
        // The swap empties the shared list under the lock, and disposing happens after it is
        // released, so code run by dispose can use the controller without deadlock. Requests made
        // from now on go into the fresh list and are not cancelled.
        disposers.swap(recordRequestDisposers_);
    }
    // Goes from the newest request to the oldest. An entry that no longer locks belongs to a
    // request whose job and caller have both let go, so there is nothing to cancel.
    for (int i = disposers.size() - 1; i >= 0; --i) {
        if (const std::shared_ptr<Disposer> disposer = disposers.at(i).lock())
            disposer->dispose();
    }
}

}  // namespace CoreApi
