/*
 * Turns contact requests from any thread into signals to the front connection, and the
 * connection's answers into typed results. Public calls first move to this object's own thread, so
 * the caches and maps of pending requests need no lock. Card and avatar requests are matched to
 * their answers by an opaque number whose entry is removed when the answer comes. Changes to the
 * server contact list are stored before they are sent, with the row id as opaque, and are sent
 * again each time the connection goes online until the server answers with success. Address-book
 * imports are cut into parts and counted back per session.
 */
#include "core/api/contactsserverapi.h"

#include "core/api/vcarddata.h"
#include "core/components/blockingcall.h"
#include "core/components/corethread.h"
#include "core/components/dependentcomponents.h"
#include "core/components/postfunc.h"
#include "core/network/frontpacketwriter.h"
#include "core/network/frontstreambytes.h"
#include "core/storages/cachedrequesttags.h"
#include "core/storages/localcachedrequestsstorageinterface.h"

#include <QDataStream>
#include <QThread>

Q_LOGGING_CATEGORY(lcContactsServerApi, "c.cntcs.ap")

#define CONTACTS_API_LOG qCDebug(lcContactsServerApi).noquote()

namespace {

// A server result holds a category in its upper 32 bits and a code in the lower 32. Category
// 0x40000002 with code 28 gives 0x400000020000001C. The constant has to be 64 bits wide, or the
// shift by 32 would be undefined.
constexpr quint64 kContactsFrontServerCategory = 0x40000002ull;
constexpr quint64 kContactsNoSuchUser = (kContactsFrontServerCategory << 32) | 28;
constexpr quint64 kContactsRejected = (kContactsFrontServerCategory << 32) | 20;
constexpr quint64 kContactsBlockRefused = (kContactsFrontServerCategory << 32) | 45;
// The limit, in milliseconds, for each blocking call into the storage's thread. This object's
// thread handles nothing else while it waits.
constexpr int kContactsStorageStartTimeoutMs = 30000;

// Results that mean the request got no answer over the connection. LocalResultDuplicateOpaque is
// left out on purpose of the mapping: the callers that care turn it into a result of their own.
bool isContactsNetworkFailure(quint64 result)
{
    return result == FrontendConnectionInterface::LocalResultDropped
           || result == FrontendConnectionInterface::LocalResultTimedOut
           || result == FrontendConnectionInterface::LocalResultWrongState;
}

// For the log: the first 8 bytes as 16 hex digits. The dots are added even if the hash is no
// longer than that.
QString contactsShortHash(const QByteArray& hash)
{
    return QString::fromLatin1(hash.left(8).toHex()) + QStringLiteral("...");
}

// Lower-case hex for the log, so 28 becomes 0x1c.
QString contactsHexResult(quint64 result)
{
    return QStringLiteral("0x") + QString::number(result, 16);
}

}  // namespace

ContactsServerApi::ContactsServerApi(const std::shared_ptr<CoreThread>& thread,
                                     std::shared_ptr<FrontendConnectionInterface> frontendConnection,
                                     std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequests)
    : ContactsServerApiInterface(true)
    , frontendConnection_(std::move(frontendConnection))
    , cachedRequests_(std::move(cachedRequests))
{
    // From here on thread() is the given thread, which is what forwardedToOwnThread compares with
    // and where queued signals are delivered. Without a thread the object stays on the one that
    // created it.
    if (thread)
        moveToThread(thread.get());
    // Qt can queue a signal across threads only if it knows the argument types by name. Without
    // these lines a queued delivery of such an argument is dropped with a warning at run time, not
    // refused by the compiler.
    qRegisterMetaType<GetFromServerResult>("GetFromServerResult");
    qRegisterMetaType<PublishMyVCardResult>("PublishMyVCardResult");
    qRegisterMetaType<VCard>("VCard");
    qRegisterMetaType<QList<ContactListRecord>>("QList<ContactListRecord>");
    qRegisterMetaType<ImportContactsSessionRequest>("ImportContactsSessionRequest");
}

ContactsServerApi::~ContactsServerApi() = default;

// --- results ---------------------------------------------------------------

ContactsServerApi::GetFromServerResult ContactsServerApi::toGetFromServerResult(quint64 result)
{
    // Each value is compared whole, category included, so a code 28 of another category is not
    // NotFound but UnknownError. 0x4000000200000014, code 20 of this category, becomes Rejected.
    if (result == 0)
        return Success;
    if (result == kContactsNoSuchUser)
        return NotFound;
    if (result == FrontendConnectionInterface::LocalResultDuplicateOpaque)
        return AlreadyRequested;
    if (result == kContactsRejected)
        return Rejected;
    if (isContactsNetworkFailure(result))
        return NetworkError;
    return UnknownError;
}

// The refusal code counts as Rejected only for an addition. The same code on a listing or a
// removal is UnknownError, and so is a network failure, since this result is not told apart here.
ContactsServerApi::BlockListResult ContactsServerApi::toBlockListResult(quint64 result, bool adding)
{
    if (result == 0)
        return BlockListResult::Success;
    if (adding && result == kContactsBlockRefused)
        return BlockListResult::Rejected;
    return BlockListResult::UnknownError;
}

// Server codes are not distinguished for a publish: apart from success, a duplicate opaque and the
// network failures, every result becomes UnknownError.
ContactsServerApi::PublishMyVCardResult ContactsServerApi::toPublishMyVCardResult(quint64 result)
{
    if (result == 0)
        return PublishMyVCardResult::Success;
    if (result == FrontendConnectionInterface::LocalResultDuplicateOpaque)
        return PublishMyVCardResult::AlreadyInProgress;
    if (isContactsNetworkFailure(result))
        return PublishMyVCardResult::NetworkError;
    return PublishMyVCardResult::UnknownError;
}

// --- lifecycle -------------------------------------------------------------

bool ContactsServerApi::doInitialize()
{
    // Checked before the first connect, so a refused start leaves no connections behind.
    if (!dependentComponentsReady({frontendConnection_.get(), cachedRequests_.get()}))
        return false;

    FrontendConnectionInterface* c = frontendConnection_.get();
    using F = FrontendConnectionInterface;
    // Requests leave as signals of this object and answers come back as signals of the connection.
    // With Qt's automatic connection type each is queued when the receiver lives on another
    // thread, so each side runs on its own. The handles are collected in connections_; a new
    // connect belongs there too.
    connections_ << connect(c, &F::callbackGetUserVCardResult, this, &ContactsServerApi::onGetUserVCardResultInternal);
    connections_ << connect(c, &F::callbackGetUserAvatarResult, this, &ContactsServerApi::onGetUserAvatarResultInternal);
    connections_ << connect(c, &F::callbackSetUserVCardV2Result, this,
                            &ContactsServerApi::onPublishMyVCardResultInternal);
    connections_ << connect(c, &F::callbackContactActivityStatusChanged, this,
                            &ContactsServerApi::onContactActivityStatusChangedInternal);
    connections_ << connect(this, &ContactsServerApi::sendGetUserVCardV2, c, &F::sendGetUserVCardV2);
    connections_ << connect(this, &ContactsServerApi::sendSetUserVCardV2, c, &F::sendSetUserVCardV2);
    connections_ << connect(this, &ContactsServerApi::sendGetUserAvatar, c, &F::sendGetUserAvatar);
    connections_ << connect(this, &ContactsServerApi::sendActivityStatus, c, &F::sendActivityStatus);
    connections_ << connect(this, &ContactsServerApi::sendGetBlockedContactsList, c, &F::sendGetBlockedContactsList);
    connections_ << connect(this, &ContactsServerApi::sendAddContactToBlockList, c, &F::sendAddContactToBlockList);
    connections_ << connect(this, &ContactsServerApi::sendRemoveContactFromBlockList, c,
                            &F::sendRemoveContactFromBlockList);
    connections_ << connect(c, &F::callbackBlockedContactsListReceived, this,
                            &ContactsServerApi::onCallbackBlockedContactsListReceived);
    connections_ << connect(c, &F::callbackAddContactToBlockListResult, this,
                            &ContactsServerApi::onCallbackAddContactToBlockListResult);
    connections_ << connect(c, &F::callbackRemoveContactFromBlockListResult, this,
                            &ContactsServerApi::onCallbackRemoveContactFromBlockListResult);
    // Going online is what triggers the resending of the stored contact list changes.
    connections_ << connect(c, &F::callbackConnectionStateChanged, this, &ContactsServerApi::onConnectionStateChanged);
    connections_ << connect(this, &ContactsServerApi::sendAddToContactList, c, &F::sendAddToContactList);
    connections_ << connect(this, &ContactsServerApi::sendRemoveFromContactList, c, &F::sendRemoveFromContactList);
    connections_ << connect(this, &ContactsServerApi::sendGetContactList, c, &F::sendGetContactList);
    connections_ << connect(c, &F::callbackAddToContactListResult, this,
                            &ContactsServerApi::onCallbackAddToContactListResult);
    connections_ << connect(c, &F::callbackRemoveFromContactListResult, this,
                            &ContactsServerApi::onCallbackRemoveFromContactListResult);
    connections_ << connect(c, &F::callbackGetContactListResult, this,
                            &ContactsServerApi::onCallbackGetContactListResult);
    connections_ << connect(this, &ContactsServerApi::sendSaveContactVCard, c, &F::sendSaveContactVCard);
    connections_ << connect(this, &ContactsServerApi::sendGetContactVCard, c, &F::sendGetContactVCard);
    connections_ << connect(this, &ContactsServerApi::sendGetContactAvatar, c, &F::sendGetContactAvatar);
    connections_ << connect(c, &F::callbackSaveContactVCardResult, this,
                            &ContactsServerApi::onCallbackSaveContactVCardResult);
    connections_ << connect(c, &F::callbackGetContactVCardResult, this,
                            &ContactsServerApi::onCallbackGetContactVCardResult);
    connections_ << connect(c, &F::callbackGetContactAvatarResult, this,
                            &ContactsServerApi::onCallbackGetContactAvatarResult);
    connections_ << connect(c, &F::callbackImportContactsResult, this,
                            &ContactsServerApi::onCallbackImportContactsResult);
    // The base class finishes last, when the signals are already wired.
    return ContactsServerApiInterface::doInitialize();
}

void ContactsServerApi::doDeinitialize()
{
    // An answer that arrives after this finds no entry and is dropped without a signal. The stored
    // contact list requests are not touched here; they wait in the storage for the next time
    // online.
    vCardCache_.clear();
    avatarCache_.clear();
    // The connection drops their requests unanswered with the session: kept,
    // a contact's card would be refused as already requested from then on.
    pendingContactRequests_.clear();
    // With the flag cleared, the next session can publish at once, and a late answer to the old
    // publish is ignored.
    publishOpaque_ = 0;
    publishPending_ = false;
    ContactsServerApiInterface::doDeinitialize();
}

// Returns true if the call was handed over, and the caller must then return at once. The posted
// function calls the same public method again, which this time finds itself on the right thread,
// gets false and does the work. The function outlives the caller's frame, so it must capture its
// arguments by value.
bool ContactsServerApi::forwardedToOwnThread(std::function<void()> call)
{
    if (QThread::currentThread() == thread())
        return false;
    postFunc(this, std::move(call));
    return true;
}

// --- cached requests -------------------------------------------------------

qint64 ContactsServerApi::storeCachedRequest(int tag, const QByteArray& request)
{
    // Adds the request on the storage's own thread and waits for the row id, which the callers use
    // as the opaque of the request. That is how an answer, even one to a resend, leads back to its
    // row.
    LocalCachedRequestsStorageInterface* storage = cachedRequests_.get();
    const auto add = [storage, tag, &request] { return storage->addNewRequest(CachedRequestTags(tag), request); };
    if (storage->thread() == QThread::currentThread())
        return add();
    qint64 id = 0;
    // 0 means that no row id was obtained. The callers still send the request, with 0 as its
    // opaque.
    if (!invokeBlockedQueuedConnectionWithoutDeadlock(storage, add, &id, kContactsStorageStartTimeoutMs))
        return 0;
    return id;
}

void ContactsServerApi::removeCachedRequest(qint64 id)
{
    // The id is the opaque of a successful answer, which is the row id storeCachedRequest gave
    // out. The removal also runs on the storage's thread, and its outcome is not checked: a row
    // that stays is sent again the next time online.
    LocalCachedRequestsStorageInterface* storage = cachedRequests_.get();
    const auto remove = [storage, id] { return storage->removeRequestById(id); };
    if (storage->thread() == QThread::currentThread())
        remove();
    else
        invokeBlockedQueuedConnectionWithoutDeadlock(storage, remove, kContactsStorageStartTimeoutMs);
}

QList<QByteArray> ContactsServerApi::cachedRequestsWithTag(int tag, QList<qint64>* ids)
{
    // Fills two parallel lists: ids at index i is the row of the body returned at index i. The ids
    // are appended, so the caller has to pass an empty list for the indexes to match.
    LocalCachedRequestsStorageInterface* storage = cachedRequests_.get();
    const auto read = [storage, tag] { return storage->getRequestsByTag(CachedRequestTags(tag)); };
    // Stays empty if the storage cannot be reached in time. Nothing is resent then, and the rows
    // remain for a later attempt.
    QList<CachedRequest> requests;
    if (storage->thread() == QThread::currentThread())
        requests = read();
    else if (!invokeBlockedQueuedConnectionWithoutDeadlock(storage, read, &requests, kContactsStorageStartTimeoutMs))
        requests.clear();
    QList<QByteArray> bodies;
    for (const CachedRequest& request : requests) {
        ids->append(request.id);
        bodies.append(request.request);
    }
    return bodies;
}

// --- user vCards and avatars -----------------------------------------------

void ContactsServerApi::requestUserVCard(const QString& login)
{
    if (forwardedToOwnThread([this, login] { requestUserVCard(login); }))
        return;
    // The login goes along with its hash so that it is at hand when the card is parsed.
    requestUserInternal(UserRequest::VCard, makeLoginHash(login), login);
}

void ContactsServerApi::requestUserVCard(const QByteArray& loginHash)
{
    if (forwardedToOwnThread([this, loginHash] { requestUserVCard(loginHash); }))
        return;
    // Only the hash is known here, so the parser later gets an empty login.
    requestUserInternal(UserRequest::VCard, loginHash, QString());
}

// Common path of card and avatar requests. Each kind has its own cache, so a card and an avatar of
// the same user may be under way together, while a second request of the same kind is answered
// with AlreadyRequested and never reaches the connection.
void ContactsServerApi::requestUserInternal(UserRequest kind, const QByteArray& loginHash, const QString& login)
{
    const bool avatar = kind == UserRequest::Avatar;
    LoginHashOpaquesCache& cache = avatar ? avatarCache_ : vCardCache_;
    if (cache.contains(loginHash)) {
        if (avatar)
            emit callbackGetUserAvatarResult(loginHash, AlreadyRequested, QByteArray());
        else
            emit callbackGetUserVCardResult(loginHash, AlreadyRequested, VCard());
        return;
    }
    const quint64 opaque = frontendConnection_->nextOpaque();
    // Entered before the signal goes out, because the answer is recognised by this entry alone.
    cache.insert(loginHash, opaque, login);
    if (avatar)
        emit sendGetUserAvatar(opaque, loginHash);
    else
        emit sendGetUserVCardV2(opaque, loginHash);
}

void ContactsServerApi::onGetUserVCardResultInternal(qulonglong opaqueData, qulonglong result, const QByteArray& vCard)
{
    CONTACTS_API_LOG << "ContactsServerApi::onGetUserVCardResultInternal opaque:" << opaqueData
                     << "result: " + QString::number(result, 16) << "vCardData.size: " << vCard.size();
    // Taking the entry also removes it, before the result is emitted. A receiver may therefore
    // request the same user again from within its handler without getting AlreadyRequested.
    const std::optional<LoginHashOpaquesCache::Entry> entry = vCardCache_.take(opaqueData);
    // A card answered without data is no such user. A failure that carries
    // no data (a time-out, a drop) keeps its own result.
    if (vCard.isEmpty() && result == 0)
        result = kContactsNoSuchUser;
    // The opaque is not one of the pending ones, for example because doDeinitialize has emptied
    // the cache.
    if (!entry)
        return;
    // The data is parsed only on success; otherwise an empty card goes with the result. An answer
    // with result 0 and no data was changed above to 0x400000020000001C, so it arrives as
    // NotFound.
    const VCard card = result == 0 ? VCardData::parseUserVCard(vCard, entry->loginHash, entry->login) : VCard();
    emit callbackGetUserVCardResult(entry->loginHash, toGetFromServerResult(result), card);
}

void ContactsServerApi::requestUserAvatar(const QString& login)
{
    if (forwardedToOwnThread([this, login] { requestUserAvatar(login); }))
        return;
    requestUserInternal(UserRequest::Avatar, makeLoginHash(login), login);
}

void ContactsServerApi::requestUserAvatar(const QByteArray& loginHash)
{
    if (forwardedToOwnThread([this, loginHash] { requestUserAvatar(loginHash); }))
        return;
    requestUserInternal(UserRequest::Avatar, loginHash, QString());
}

void ContactsServerApi::onGetUserAvatarResultInternal(qulonglong opaqueData, qulonglong result,
                                                      const QByteArray& avatar)
{
    // Unlike for a card, an empty avatar with result 0 is passed on as Success.
    const std::optional<LoginHashOpaquesCache::Entry> entry = avatarCache_.take(opaqueData);
    if (entry)
        emit callbackGetUserAvatarResult(entry->loginHash, toGetFromServerResult(result), avatar);
}

// --- own vCard -------------------------------------------------------------

void ContactsServerApi::publishMyVCard(const ContactsServerApiInterface::VCard& vCard, const QByteArray& encodedAvatar,
                                       const QList<QByteArray>& contactsHashes)
{
    if (forwardedToOwnThread([=] { publishMyVCard(vCard, encodedAvatar, contactsHashes); }))
        return;
    // One publish at a time. The second one is refused, not queued, so its card is not sent.
    if (publishPending_) {
        emit callbackPublishMyVCardResult(PublishMyVCardResult::AlreadyInProgress);
        return;
    }
    // Encoded before the pending flag is set: a card that yields no data is answered at once and
    // does not block the next publish.
    const QByteArray data = VCardData::make(vCard);
    if (data.isEmpty()) {
        emit callbackPublishMyVCardResult(PublishMyVCardResult::UnknownError);
        return;
    }
    publishPending_ = true;
    // Never one of the connection's own ids, which have the top bit set.
    publishOpaque_ = quint64(reinterpret_cast<quintptr>(this)) & ~(quint64(1) << 63);
    emit sendSetUserVCardV2(publishOpaque_, data, encodedAvatar, contactsHashes);
}

void ContactsServerApi::onPublishMyVCardResultInternal(qulonglong opaqueData, qulonglong result)
{
    // The opaque derives from this object's address, so it is the same for each of its publishes.
    // The flag is what makes a repeated answer, or one after doDeinitialize, go unnoticed.
    if (!publishPending_ || opaqueData != publishOpaque_)
        return;
    // Cleared before the signal, so that a receiver can publish again from its handler.
    publishPending_ = false;
    emit callbackPublishMyVCardResult(toPublishMyVCardResult(result));
}

// --- activity --------------------------------------------------------------

void ContactsServerApi::setActivityStatus(const QByteArray& receiverHash, CoreApi::ChatActivity activity)
{
    if (forwardedToOwnThread([=] { setActivityStatus(receiverHash, activity); }))
        return;
    // Nothing is stored or awaited for an activity: one sent while offline is not repeated by this
    // class. The enum is 16 bits wide, so the cast loses nothing.
    emit sendActivityStatus(receiverHash, ushort(activity));
}

void ContactsServerApi::onContactActivityStatusChangedInternal(const QByteArray& senderHash, ushort status)
{
    // The enum has a fixed 16-bit type, so a value without a named constant is valid and passes
    // through unchanged.
    emit callbackUserActivityReceived(senderHash, CoreApi::ChatActivity(status));
}

// --- block list ------------------------------------------------------------

void ContactsServerApi::requestBlockedContactsList(quint64 opaqueData)
{
    // For the block list the caller picks the opaque and gets it back with the result. Nothing is
    // kept here, so requests are neither checked for duplicates nor resent, and telling answers
    // apart is up to the caller.
    if (forwardedToOwnThread([=] { requestBlockedContactsList(opaqueData); }))
        return;
    emit sendGetBlockedContactsList(opaqueData);
}

void ContactsServerApi::addContactToBlockList(quint64 opaqueData, const QByteArray& loginHash)
{
    if (forwardedToOwnThread([=] { addContactToBlockList(opaqueData, loginHash); }))
        return;
    emit sendAddContactToBlockList(opaqueData, loginHash);
}

void ContactsServerApi::removeContactFromBlockList(quint64 opaqueData, const QByteArray& loginHash)
{
    if (forwardedToOwnThread([=] { removeContactFromBlockList(opaqueData, loginHash); }))
        return;
    emit sendRemoveContactFromBlockList(opaqueData, loginHash);
}

void ContactsServerApi::onCallbackBlockedContactsListReceived(qulonglong opaqueData, qulonglong result,
                                                              const QByteArrayList& blockedContacts)
{
    // The flag is false because a listing cannot be refused the way an addition can; the refusal
    // code would come out as UnknownError.
    emit callbackBlockedContactsListReceived(opaqueData, toBlockListResult(result, false), blockedContacts);
}

void ContactsServerApi::onCallbackAddContactToBlockListResult(qulonglong opaqueData, qulonglong result)
{
    // The one place that passes true, which lets code 45 through as Rejected.
    emit callbackAddContactToBlockListResult(opaqueData, toBlockListResult(result, true));
}

void ContactsServerApi::onCallbackRemoveContactFromBlockListResult(qulonglong opaqueData, qulonglong result)
{
    emit callbackRemoveContactFromBlockListResult(opaqueData, toBlockListResult(result, false));
}

// --- conversions -----------------------------------------------------------

ContactsServerApiInterface::VCard ContactsServerApi::parseVCard(const QByteArray& data)
{
    return VCardData::parse(data);
}

QByteArray ContactsServerApi::makeVCardData(const ContactsServerApiInterface::VCard& vCard)
{
    // An empty result means the card could not be encoded; publishMyVCard and
    // requestSaveContactVCard both test for that.
    return VCardData::make(vCard);
}

// --- server contact list ---------------------------------------------------

void ContactsServerApi::requestAddToContactList(const QByteArray& contactLoginHash)
{
    if (forwardedToOwnThread([=] { requestAddToContactList(contactLoginHash); }))
        return;
    CONTACTS_API_LOG << "requestAddToContactList" << contactLoginHash.toHex();
    // Stored first and sent second: the row id is needed as the opaque, and a change whose sending
    // or answer is lost is still there to be sent again. The body is just the hash in stream form,
    // and onConnectionStateChanged must read it in the same form.
    const qint64 rowId =
        storeCachedRequest(CachedAddToContactList, frontStreamBytes([&](QDataStream& s) { s << contactLoginHash; }));
    emit sendAddToContactList(quint64(rowId), contactLoginHash);
}

void ContactsServerApi::requestRemoveFromContactList(const QByteArray& contactLoginHash)
{
    if (forwardedToOwnThread([=] { requestRemoveFromContactList(contactLoginHash); }))
        return;
    CONTACTS_API_LOG << "requestRemoveFromContactList" << contactsShortHash(contactLoginHash);
    // Same scheme as for an addition, under a tag of its own. The body does not say what kind of
    // change it is, so the tag alone decides how the row is read and sent later.
    const qint64 rowId = storeCachedRequest(CachedRemoveFromContactList,
                                            frontStreamBytes([&](QDataStream& s) { s << contactLoginHash; }));
    emit sendRemoveFromContactList(quint64(rowId), contactLoginHash);
}

void ContactsServerApi::requestSaveContactVCard(const QByteArray& loginHash,
                                                const ContactsServerApiInterface::VCard& vCard,
                                                const QByteArray& encodedAvatar)
{
    if (forwardedToOwnThread([=] { requestSaveContactVCard(loginHash, vCard, encodedAvatar); }))
        return;
    CONTACTS_API_LOG << "requestSaveContactVCard" << contactsShortHash(loginHash);
    const QByteArray data = VCardData::make(vCard);
    // Left before anything is stored, so a card that cannot be encoded does not end up as a row to
    // be resent.
    if (data.isEmpty())
        return;
    // Hash, card data and avatar, in this order. Rows written earlier are read back by
    // onConnectionStateChanged, so a change of fields or order has to fit both sides and the rows
    // already stored.
    const qint64 rowId = storeCachedRequest(
        CachedSaveContactVCard, frontStreamBytes([&](QDataStream& s) { s << loginHash << data << encodedAvatar; }));
    emit sendSaveContactVCard(quint64(rowId), loginHash, data, encodedAvatar);
}

void ContactsServerApi::onCallbackAddToContactListResult(qulonglong opaqueData, qulonglong resultCode)
{
    CONTACTS_API_LOG << "onCallbackAddToContactListResult" << opaqueData << contactsHexResult(resultCode);
    // The opaque is the row id. After any other result the row stays and the request goes out
    // again the next time the connection is online. The result itself is not reported further.
    if (resultCode == 0)
        removeCachedRequest(qint64(opaqueData));
}

void ContactsServerApi::onCallbackRemoveFromContactListResult(qulonglong opaqueData, qulonglong resultCode)
{
    CONTACTS_API_LOG << "onCallbackRemoveFromContactListResult" << opaqueData << contactsHexResult(resultCode);
    // As for additions, only success drops the row.
    if (resultCode == 0)
        removeCachedRequest(qint64(opaqueData));
}

void ContactsServerApi::onCallbackSaveContactVCardResult(qulonglong opaqueData, qulonglong resultCode)
{
    CONTACTS_API_LOG << "onCallbackSaveContactVCardResult" << "opaque:" << opaqueData
                     << "result:" << QString::number(resultCode, 16);
    // Until this succeeds the row keeps the encoded card and avatar, so a resend does not need the
    // original data from the caller.
    if (resultCode == 0)
        removeCachedRequest(qint64(opaqueData));
}

void ContactsServerApi::onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state)
{
    // Other states are ignored: the rows stay in the storage, and requests made meanwhile add
    // theirs.
    if (state != FrontendConnectionInterface::Online)
        return;
    QList<qint64> addIds;
    QList<qint64> removeIds;
    QList<qint64> saveIds;
    // All three kinds are read before the first send. Each read may block this thread until the
    // storage answers.
    const QList<QByteArray> adds = cachedRequestsWithTag(CachedAddToContactList, &addIds);
    const QList<QByteArray> removes = cachedRequestsWithTag(CachedRemoveFromContactList, &removeIds);
    const QList<QByteArray> saves = cachedRequestsWithTag(CachedSaveContactVCard, &saveIds);
    // A QDataStream cannot be copied, so the lambda hands it out by pointer. The temporary pointer
    // lives to the end of the statement that uses it, which covers a whole chain of reads.
    const auto reader = [](const QByteArray& bytes) {
        auto stream = std::make_unique<QDataStream>(bytes);
        // Has to be the version the bytes were written with, as the encoding of a type may differ
        // between stream versions.
        stream->setVersion(FrontPacketWriter::kStreamVersion);
        return stream;
    };
    // The row id serves as opaque again. With rows 5 and 9, two requests go out under 5 and 9; if
    // 5 succeeds and 9 fails, row 5 is removed and row 9 is sent once more at the next change to
    // online. A request still unanswered from before is also repeated, under its old opaque.
    for (int i = 0; i < adds.size(); ++i) {
        QByteArray hash;
        *reader(adds.at(i)) >> hash;
        emit sendAddToContactList(quint64(addIds.at(i)), hash);
    }
    for (int i = 0; i < removes.size(); ++i) {
        QByteArray hash;
        *reader(removes.at(i)) >> hash;
        emit sendRemoveFromContactList(quint64(removeIds.at(i)), hash);
    }
    // The fields come out in the order requestSaveContactVCard wrote them. The card is already
    // encoded and is passed on as it is.
    for (int i = 0; i < saves.size(); ++i) {
        QByteArray hash;
        QByteArray vCard;
        QByteArray avatar;
        *reader(saves.at(i)) >> hash >> vCard >> avatar;
        emit sendSaveContactVCard(quint64(saveIds.at(i)), hash, vCard, avatar);
    }
}

// --- contact vCards and avatars --------------------------------------------

void ContactsServerApi::requestGetContactVCard(const QByteArray& loginHash)
{
    if (forwardedToOwnThread([=] { requestGetContactVCard(loginHash); }))
        return;
    CONTACTS_API_LOG << "requestGetContactVCard" << loginHash.toHex();
    // One request per contact at a time, whichever kind is pending.
    for (const QByteArray& pending : qAsConst(pendingContactRequests_)) {
        // The map is keyed by opaque, so a contact can only be found by comparing the values one
        // by one. An avatar request under way for the contact therefore also leads to
        // AlreadyRequested here.
        if (pending == loginHash) {
            emit callbackGetContactVCardResult(loginHash, AlreadyRequested, VCard());
            return;
        }
    }
    const quint64 opaque = frontendConnection_->nextOpaque();
    // Entered before the signal is emitted, since an answer without an entry is dropped.
    pendingContactRequests_.insert(opaque, loginHash);
    emit sendGetContactVCard(opaque, loginHash);
}

void ContactsServerApi::requestGetContactAvatar(const QByteArray& loginHash)
{
    if (forwardedToOwnThread([=] { requestGetContactAvatar(loginHash); }))
        return;
    CONTACTS_API_LOG << "requestGetContactAvatar" << loginHash.toHex();
    const quint64 opaque = frontendConnection_->nextOpaque();
    // Card and avatar requests share this map; the opaque keeps their entries apart, and each
    // answer handler removes just the entry it was called for.
    pendingContactRequests_.insert(opaque, loginHash);
    emit sendGetContactAvatar(opaque, loginHash);
}

void ContactsServerApi::onCallbackGetContactVCardResult(qulonglong opaqueData, qulonglong resultCode,
                                                        const QByteArray& vCard)
{
    const auto it = pendingContactRequests_.find(opaqueData);
    CONTACTS_API_LOG << "onCallbackGetContactVCardResult" << opaqueData << contactsHexResult(resultCode)
                     << vCard.size() << (it != pendingContactRequests_.end());
    // Nobody is waiting for this opaque any more, for instance after doDeinitialize or when the
    // answer has already been handled.
    if (it == pendingContactRequests_.end())
        return;
    // The hash is copied out first because erasing invalidates the iterator. With the entry gone
    // before the signal, a receiver can ask for the same contact again right away.
    const QByteArray hash = it.value();
    pendingContactRequests_.erase(it);
    // The data is parsed whatever the result, so a receiver has to look at the result before it
    // uses the card.
    emit callbackGetContactVCardResult(hash, toGetFromServerResult(resultCode), VCardData::parse(vCard));
}

void ContactsServerApi::onCallbackGetContactAvatarResult(qulonglong opaqueData, qulonglong resultCode,
                                                         const QByteArray& avatar)
{
    CONTACTS_API_LOG << "onCallbackGetContactAvatarResult" << opaqueData << contactsHexResult(resultCode)
                     << avatar.size();
    const auto it = pendingContactRequests_.find(opaqueData);
    if (it == pendingContactRequests_.end())
        return;
    // Same order as for the card: copy, erase, then emit.
    const QByteArray hash = it.value();
    pendingContactRequests_.erase(it);
    emit callbackGetContactAvatarResult(hash, toGetFromServerResult(resultCode), avatar);
}

void ContactsServerApi::requestGetContactList(quint64 lastUpdateTimestamp)
{
    if (forwardedToOwnThread([=] { requestGetContactList(lastUpdateTimestamp); }))
        return;
    // The opaque is not remembered. Several list requests may run at once, and each answer is
    // passed on as it comes.
    emit sendGetContactList(frontendConnection_->nextOpaque(), lastUpdateTimestamp);
}

void ContactsServerApi::onCallbackGetContactListResult(qulonglong opaqueData, qulonglong resultCode,
                                                       const QList<ContactListRecord>& contacts)
{
    CONTACTS_API_LOG << "onCallbackGetContactListResult" << opaqueData << contactsHexResult(resultCode);
    // The signal carries no opaque, so a receiver cannot tell from it which request the list
    // belongs to.
    emit callbackGetContactListResult(contacts, toGetFromServerResult(resultCode));
}

// --- address-book import ---------------------------------------------------

void ContactsServerApi::importContactsFromAddressbook(const ImportContactsSessionRequest& request)
{
    if (forwardedToOwnThread([=] { importContactsFromAddressbook(request); }))
        return;
    sendImportContactsFromAddressbookInternal(request);
}

void ContactsServerApi::sendImportContactsFromAddressbookInternal(const ImportContactsSessionRequest& request)
{
    CONTACTS_API_LOG << "ContactsServerApi::sendImportContactsFromAddressbookInternal sessionId:" << request.sessionId
                     << "contactsCount:" << request.contactsCount;
    // With no contacts there is no part to send, and no result is emitted either.
    if (request.contactsCount <= 0)
        return;
    // Rounded up: exactly ImportPartSize contacts make one part, one contact more makes two.
    const qint64 totalParts = request.contactsCount / ImportPartSize + (request.contactsCount % ImportPartSize ? 1 : 0);
    // A part count travels in 8 signed bits: a larger address book goes in
    // several sessions of at most 127 parts, session k under the id of its
    // first part, so that every part of the import keeps the opaque
    // sessionId + its index.
    for (qint64 first = 0; first < totalParts; first += ImportMaxPartsPerSession) {
        // With 300 parts and session id 1000 the loop runs for first = 0, 127 and 254. It makes
        // sessions 1000, 1127 and 1254 with 127, 127 and 46 parts, and the opaques run without a
        // gap from 1000 to 1299. Imports whose ranges of ids overlap would replace each other's
        // entries, so the caller has to space its session ids by the number of parts.
        const qint64 parts = qMin<qint64>(ImportMaxPartsPerSession, totalParts - first);
        // Shared by the entries of all its parts, which count into it together; it is freed with
        // the last of them.
        auto session = std::make_shared<ImportContactsSessionRequestInfo>();
        session->sessionId = request.sessionId + first;
        // What is left after the earlier sessions, capped at what this one can carry, so the last
        // session may hold fewer contacts than its parts have room for.
        session->contactsCount = qMin<qint64>(request.contactsCount - first * ImportPartSize, parts * ImportPartSize);
        session->partsCount = qint8(parts);
        for (qint64 i = 0; i < parts; ++i) {
            // An index into the lists of the whole import, not of this session. In the session
            // that starts at part 127, part 2 begins at 129 times ImportPartSize.
            const qint64 from = (first + i) * ImportPartSize;
            ImportContactsSessionRequestNetworkData part;
            part.opaque = quint64(session->sessionId + i);
            part.sessionId = session->sessionId;
            // The number for the whole import, repeated unchanged in every part.
            part.normalizedPhonesCount = request.normalizedPhonesCount;
            part.partsCount = session->partsCount;
            // Counts from 0 within the session and stays below 127, so it fits into 8 signed bits.
            part.partNumber = qint8(i);
            // The lists need not be equally long: one that ends before this part gives an empty
            // slice, and mid() cuts the last slice to what is there.
            const auto slice = [from](const QList<QByteArray>& list) {
                return from < list.size() ? list.mid(int(from), ImportPartSize) : QList<QByteArray>();
            };
            part.hashList = slice(request.hashList);
            part.phoneList = slice(request.phoneList);
            part.textList1 = slice(request.textList1);
            part.textList2 = slice(request.textList2);
            // Taken from the hashes really in the slice, not from the count in the request.
            part.contactsCount = part.hashList.size();
            // Registered before the part is posted, so that its answer finds the session.
            importSessions_.insert(part.opaque, session);
            // The posted function holds the connection weakly: it does not keep it alive while
            // waiting in the queue, and does nothing if the connection has gone by then. The part
            // is captured by value, as the loop's copy is gone by the time it is sent.
            std::weak_ptr<FrontendConnectionInterface> connection = frontendConnection_;
            postFunc(frontendConnection_.get(), [connection, part] {
                if (auto c = connection.lock())
                    c->sendImportContacts(part);
            });
        }
    }
}

void ContactsServerApi::onCallbackImportContactsResult(qulonglong opaqueData, qulonglong resultCode,
                                                       qlonglong sessionId, signed char partNumber,
                                                       qlonglong importedContactsCount,
                                                       qlonglong potentialContactsCount)
{
    CONTACTS_API_LOG << "ContactServerAPI::onCallbackImportContactsResult opaque:" << opaqueData
                     << "result:" << resultCode << "sessionId:" << sessionId << "partNumber:" << int(partNumber)
                     << "imported:" << importedContactsCount << "potential:" << potentialContactsCount;
    // The entry is looked up by opaque alone; the part number from the answer is used just for the
    // log.
    const auto it = importSessions_.find(opaqueData);
    if (it == importSessions_.end()) {
        qCWarning(lcContactsServerApi) << "onCallbackImportContactsResult"
                                       << "malformed opaque data, part number: " << int(partNumber);
        return;
    }
    // A copy of the shared pointer, because erasing the entry may release the last other reference
    // while the session is still needed below.
    const std::shared_ptr<ImportContactsSessionRequestInfo> session = it.value();
    // Handled before the session id is compared, since the id in a failed answer need not be set.
    // Only this part's entry goes: the other parts are still awaited, and each that fails emits a
    // result of its own. The failed part is never counted, so the session can no longer reach
    // Success.
    if (resultCode != 0) {
        importSessions_.erase(it);
        CONTACTS_API_LOG << "ContactsServerApi::onCallbackImportContactsResult:"
                         << "error: " + contactsHexResult(resultCode);
        // The session's own id: a failure the connection reports itself
        // carries none.
        emit callbackImportContactsFromAddressbookResult(session->sessionId,
                                                         isContactsNetworkFailure(resultCode) ? NetworkError
                                                                                              : UnknownError,
                                                         0, 0, qint64(resultCode));
        return;
    }
    // A successful answer has to name the session its opaque belongs to. If it does not, the part
    // is given up as failed and its numbers are not added.
    if (sessionId != session->sessionId) {
        importSessions_.erase(it);
        qCWarning(lcContactsServerApi) << "ContactsServerApi::onCallbackImportContactsResult: malformed session id: "
                                       << sessionId;
        emit callbackImportContactsFromAddressbookResult(session->sessionId, UnknownError, 0, 0, 0);
        return;
    }
    // A part answered twice counts once: its entry goes with its answer.
    importSessions_.erase(it);
    // Parts may be answered in any order. In a session of three parts that import 40, 35 and 0
    // contacts, the third answer brings the count to 3 and the total to 75, and the result goes
    // out.
    ++session->receivedParts;
    session->importedTotal += importedContactsCount;
    // Each session reports once when complete, so an import of 300 parts gives three successes
    // under three ids. The imported count is the sum over the parts, while the potential count is
    // the one from the answer that came last.
    if (session->receivedParts == session->partsCount)
        emit callbackImportContactsFromAddressbookResult(session->sessionId, Success, session->importedTotal,
                                                         potentialContactsCount, 0);
}
