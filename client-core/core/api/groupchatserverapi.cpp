/*
 * Turns group-chat operations into calls on the front connection and maps the connection's numeric
 * answers to typed results, which it emits as signals. A request captures its arguments by value
 * and goes through onConnection to the connection's thread; the answer returns as a signal to an
 * onCallback slot here. Operations that must survive a lost connection are first written to the
 * cached requests storage, and the row id then serves as the request's opaque, so an answer leads
 * back to its row. When the connection goes Online the stored rows are sent again. Scheduled chat
 * information requests use the same rows but go out one at a time, paced by
 * callbackGroupsScheduled.
 */
#include "core/api/groupchatserverapi.h"

#include "core/components/corethread.h"
#include "core/components/dependentcomponents.h"
#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"
#include "core/network/frontstreambytes.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "core/utils/threadsanitizer.h"

#include <QDataStream>
#include <QSet>
#include <QStringList>
#include <QThread>

// The GROUP_API_LOG macro that writes to this category calls objectName(), so it works only inside
// member functions; the free helpers below cannot use it.
Q_LOGGING_CATEGORY(lcGroupChatServerApi, "c.chats.ap")

#define GROUP_API_LOG qCDebug(lcGroupChatServerApi).noquote() << objectName()

namespace {

using GroupChatFrontResults = FrontendConnectionInterface;

// The connection's own failure of a dropped connection or a wrong state.
bool groupChatNetFailure(quint64 code)
{
    // A time-out is left out on purpose of the mapping: callers that use this test alone report
    // LocalResultTimedOut as an unknown error or handle it in a branch of their own.
    return code == GroupChatFrontResults::LocalResultDropped || code == GroupChatFrontResults::LocalResultWrongState;
}

// The same, or a time-out.
bool groupChatNetOrTimeout(quint64 code)
{
    return groupChatNetFailure(code) || code == GroupChatFrontResults::LocalResultTimedOut;
}

// An answer of the server rather than of the connection itself, whose
// category 0x40000010 has bit 4 set.
bool groupChatServerAnswered(quint64 code)
{
    // Success counts as an answer too: 0 >> 32 is 0 and has no bit 4. A refusal such as
    // 0x40000001:20 gives 0x40000001 & 0x10 = 0, hence true, while category 0x40000010 gives 0x10,
    // hence false. The accept-invite and mute answers use this to decide whether a stored row is
    // finished.
    return ((code >> 32) & 0x10) == 0;
}

// Packs a category and a value into the single 64-bit code that the connection reports, category
// in the upper half.
constexpr quint64 groupChatCode(quint32 category, quint32 value)
{
    // The cast must come before the shift, since shifting a 32-bit number by 32 is undefined. For
    // category 0x40000002 and value 27 the result is 0x400000020000001B.
    return (quint64(category) << 32) | value;
}

// These codes are compared whole, so the same value under another category does not match. Which
// of them a result recognises differs from one answer to the next; a code that a mapping does not
// list ends as its unknown error.
constexpr quint64 kGroupChatNotAllowed = groupChatCode(0x40000001, 20);
constexpr quint64 kGroupChatNotFound = groupChatCode(0x40000002, 27);
constexpr quint64 kGroupChatInsufficientPrivileges = groupChatCode(0x40000002, 41);
constexpr quint64 kGroupChatLastAdmin = groupChatCode(0x40000002, 42);
constexpr quint64 kGroupChatLinkUnavailable = groupChatCode(0x40000002, 55);
constexpr quint64 kGroupChatLinkNetwork = groupChatCode(0x40000002, 56);
constexpr quint64 kGroupChatCommentsInvalid = groupChatCode(0x40000002, 57);

// Codes of the category used by the link and join answers. The same value can be read differently
// by each of them, so the values are passed as plain numbers at the point of use.
constexpr quint64 groupChatLinkCode(quint32 value)
{
    return groupChatCode(0x40000020, value);
}

// Has no network result: a dropped connection, a wrong state or a time-out would come out as
// UnknownError. The three answer slots that use it therefore filter those codes out before they
// call it.
GroupChatInfoResult groupChatInfoResult(quint64 code)
{
    if (code == 0)
        return GroupChatInfoResult::Ok;
    if (code == kGroupChatNotFound)
        return GroupChatInfoResult::ChatNotFound;
    if (code == kGroupChatNotAllowed)
        return GroupChatInfoResult::NotAllowed;
    return GroupChatInfoResult::UnknownError;
}

// The close, leave and administrator results: success, the one refusal the
// request has, a network failure or anything else.
template <typename Result>
Result groupChatRefusableResult(quint64 code, quint64 refusalCode, Result refusal)
{
    // Result is deduced from the refusal argument, and the enum must have Ok, NetworkError and
    // UnknownError members. A time-out or a duplicate opaque falls through to UnknownError,
    // because groupChatNetFailure covers neither.
    if (code == 0)
        return Result::Ok;
    if (code == refusalCode)
        return refusal;
    if (groupChatNetFailure(code))
        return Result::NetworkError;
    return Result::UnknownError;
}

// Shared by the name, avatar, add-user and delete-user answers, so a change here alters all four.
// A duplicate opaque means that a request with this number is already under way and is reported as
// such; a time-out becomes the unknown error.
CoreApi::UpdateChatResult groupChatUpdateResult(quint64 code)
{
    if (code == 0)
        return CoreApi::UpdateChatOk;
    if (code == kGroupChatInsufficientPrivileges)
        return CoreApi::UpdateChatInsufficientPrivileges;
    if (code == GroupChatFrontResults::LocalResultDuplicateOpaque)
        return CoreApi::UpdateChatRequestInProgress;
    if (groupChatNetFailure(code))
        return CoreApi::UpdateChatNetworkError;
    return CoreApi::UpdateChatUnknownError;
}

// The stored form of rows that hold a single id, for example 1234 as the text "1234".
// cachedIdRequestsByTag parses it back in base 10, so the two must change together.
QByteArray groupChatDecimal(qint64 value)
{
    return QByteArray::number(value);
}

}  // namespace

// A null thread leaves the object on the thread that creates it. Otherwise it moves to the given
// thread, and slots connected to it with the default connection type run there from then on.
GroupChatServerAPI::GroupChatServerAPI(const std::shared_ptr<CoreThread>& thread,
                                       std::shared_ptr<FrontendConnection> frontendConnection,
                                       std::shared_ptr<LocalCachedRequestsStorage> cachedRequestsStorage)
    : GroupChatServerApiInterface(true)
    , frontendConnection_(std::move(frontendConnection))
    , cachedRequestsStorage_(std::move(cachedRequestsStorage))
{
    // The name comes first because the log lines of this class start with objectName().
    setObjectName(QStringLiteral("GroupChatServerAPI"));
    if (thread)
        moveToThread(thread.get());
    // Qt can carry an argument through a queued connection only if its type is registered, and
    // signals here may cross threads. The names for CachedRequestTags and QList<CachedRequest>
    // also serve the call by name in cachedRequestsByTag. A new signal argument type needs its own
    // line here.
    qRegisterMetaType<CoreApi::CloseChatResult>("CoreApi::CloseChatResult");
    qRegisterMetaType<QList<quint64>>("QList<quint64>");
    qRegisterMetaType<QList<QPair<QByteArray, QByteArray>>>("QList<QPair<QByteArray,QByteArray>>");
    qRegisterMetaType<CachedRequestTags>("CachedRequestTags");
    qRegisterMetaType<QList<CachedRequest>>("QList<CachedRequest>");
    qRegisterMetaType<GroupChatInfoResult>("GroupChatInfoResult");
    qRegisterMetaType<CoreApi::NewChatResult>("CoreApi::NewChatResult");
    qRegisterMetaType<CreateOrJoinNewGroupChatResult>("CreateOrJoinNewGroupChatResult");
    qRegisterMetaType<GetLinkedChatInfoByUrlResult>("GetLinkedChatInfoByUrlResult");
    qRegisterMetaType<ChatCommentsInfoParams>("ChatCommentsInfoParams");
    qRegisterMetaType<ChatInfoParams>("ChatInfoParams");
    qRegisterMetaType<CoreApi::UpdateChatResult>("CoreApi::UpdateChatResult");
    // The other types of the signals, for receivers on other threads.
    qRegisterMetaType<CoreApi::UpdateChatMembersResult>("CoreApi::UpdateChatMembersResult");
    qRegisterMetaType<CoreApi::LeaveChatResult>("CoreApi::LeaveChatResult");
    qRegisterMetaType<CoreApi::SetAdminResult>("CoreApi::SetAdminResult");
    qRegisterMetaType<CoreApi::DeleteChatResult>("CoreApi::DeleteChatResult");
    qRegisterMetaType<CoreApi::ChatScreenshonTakenResult>("CoreApi::ChatScreenshonTakenResult");
    qRegisterMetaType<CoreApi::ChatActivity>("CoreApi::ChatActivity");
    qRegisterMetaType<CoreApi::IVUrlInfo>("CoreApi::IVUrlInfo");
    qRegisterMetaType<GetGroupChatResultParamsV4>("GetGroupChatResultParamsV4");
    qRegisterMetaType<CheckAndGetChatInfoIfChangedResultParams>("CheckAndGetChatInfoIfChangedResultParams");
}

GroupChatServerAPI::~GroupChatServerAPI()
{
    // Written at critical level, so the end of the object shows in the log even where debug output
    // of the category is off.
    qCCritical(lcGroupChatServerApi).noquote() << objectName() << "~GroupChatServerAPI";
}

// Connects the answers of the front connection to this object's slots once both components it
// depends on are ready.
bool GroupChatServerAPI::doInitialize()
{
    // Returning before the first connect means that a failed attempt leaves no connections behind,
    // so a later attempt does not have answers delivered twice.
    if (!dependentComponentsReady({frontendConnection_.get(), cachedRequestsStorage_.get()}))
        return false;

    FrontendConnectionInterface* c = frontendConnection_.get();
    using F = FrontendConnectionInterface;
    using A = GroupChatServerAPI;
    // With the default connection type the slots run on this object's thread, whichever thread the
    // connection emits from. The handles are kept in connections_. A request whose answer is
    // missing from this list would be sent, but its result would never reach a receiver of this
    // class.
    connections_ << connect(c, &F::callbackNewSingleChatResult, this, &A::onCallbackNewSingleChatResult)
                 << connect(c, &F::callbackNewGroupChatV4Result, this, &A::onCallbackCreateGroupChatV3Result)
                 << connect(c, &F::callbackCloseGroupChatResult, this, &A::onCallbackCloseGroupChatResult)
                 << connect(c, &F::callbackGetGroupChatV4Result, this, &A::onCallbackGetGroupChatV4Result)
                 << connect(c, &F::callbackCheckAndGetChatInfoIfChangedResult, this,
                            &A::onCallbackCheckAndGetChatInfoIfChangedResult)
                 << connect(c, &F::callbackGetLinkedChatInfoByUrlResult, this,
                            &A::onCallbackGetLinkedChatInfoByUrlResult)
                 << connect(c, &F::callbackGetChatCommentsInfoResult, this, &A::onCallbackGetChatCommentsInfoResult)
                 << connect(c, &F::callbackGetGroupAvatarV2Result, this, &A::onCallbackGetGroupChatAvatarV2Result)
                 << connect(c, &F::callbackUnsubscribeGroupChatResult, this, &A::onCallbackUnsubscribeGroupChatResult)
                 << connect(c, &F::callbackAcceptGroupChatInviteResult, this,
                            &A::onCallbackAcceptGroupChatInviteResult)
                 << connect(c, &F::callbackSetGroupChatMuteResult, this, &A::onCallbackSetGroupChatMuteResult)
                 << connect(c, &F::callbackSetGroupChatAdminResult, this, &A::onCallbackSetGroupChatAdminResult)
                 << connect(c, &F::callbackUpdateGroupChatMembersResult, this,
                            &A::onCallbackUpdateGroupChatMembersResult)
                 << connect(c, &F::callbackExcludeGroupChatUserResult, this, &A::onCallbackDeleteGroupChatUserResult)
                 << connect(c, &F::callbackAddNewGroupChatUserResult, this, &A::onCallbackAddNewGroupChatUserResult)
                 << connect(c, &F::callbackUpdateGroupChatAvatarV2Result, this,
                            &A::onCallbackUpdateGroupChatAvatarV2Result)
                 << connect(c, &F::callbackUpdateGroupChatNameResult, this, &A::onCallbackUpdateGroupChatNameResult)
                 << connect(c, &F::callbackGroupChatActivityStatusChanged, this,
                            &A::onCallbackGroupChatActivityStatusChanged)
                 << connect(c, &F::callbackGetUserGroupChatsResult, this, &A::onCallbackGetUserGroupChatsResult)
                 << connect(c, &F::callbackConnectionStateChanged, this, &A::onConnectionStateChanged)
                 << connect(c, &F::callbackScreenshotTakenResult, this, &A::onCallbackScreenshotTakenResult)
                 << connect(c, &F::callbackGetShortUrlToChatResult, this, &A::onCallbackJoinUrlResult)
                 << connect(c, &F::callbackJoinToChatResult, this, &A::onCallbackJoinToChatResult)
                 << connect(c, &F::callbackCreateOrJoinNewGroupChatResult, this,
                            &A::onCallbackGetOrCreateChatByUrlResult)
                 << connect(c, &F::callbackWhichUrlResult, this, &A::onCallbackWhichUrlResult)
                 << connect(c, &F::callbackDeleteGroupChatResult, this, &A::onCallbackDeleteChatResult)
                 << connect(c, &F::callbackDeleteChatForAllResult, this, &A::onCallbackDeleteChatForAllResult);
    return GroupChatServerApiInterface::doInitialize();
}

// The single way by which requests reach the connection. The callable is copied into the queued
// call, so it must own what it uses: the request methods capture by value, since references to
// their parameters would dangle by the time it runs.
template <typename Call>
void GroupChatServerAPI::onConnection(Call call)
{
    // The local shared pointer is captured as well and keeps the connection alive until the call
    // has run, even if this object is destroyed in between.
    std::shared_ptr<FrontendConnection> connection = frontendConnection_;
    // Without a connection the request is dropped silently, and no result signal follows.
    if (!connection)
        return;
    // Built on the connection's thread, after this operation has returned.
    QMetaObject::invokeMethod(
        connection.get(), tsanQueued([connection, call] { call(*connection); }), Qt::AutoConnection);
}

// --- requests ----------------------------------------------------------------

void GroupChatServerAPI::requestNewGroupChatV4(quint64 opaque, const QString& name, const QByteArray& bigAvatar,
                                               const QByteArray& smallAvatar,
                                               const QList<QPair<QByteArray, QByteArray>>& membersHashAndDescription,
                                               qint64 chatProperties, const QString& creatorDescription)
{
    // Text is converted to UTF-8 here, before the call is queued, so the lambda holds finished
    // byte arrays that share nothing with the caller's strings. The other requests with text do
    // the same.
    const QByteArray utf8Name = name.toUtf8();
    const QByteArray description = creatorDescription.toUtf8();
    onConnection([=](FrontendConnection& c) {
        c.sendNewGroupChatV4(opaque, utf8Name, bigAvatar, smallAvatar, membersHashAndDescription, chatProperties,
                             description);
    });
}

void GroupChatServerAPI::requestCreateOrJoinNewGroupChat(quint64 opaque, const QString& parentUrl,
                                                         const QString& referrer, qint64 chatProperties,
                                                         bool temporary)
{
    // The lambda takes its own copy of this structure, so it has to be filled completely before
    // onConnection.
    CreateOrJoinNewGroupChatData data;
    data.parentUrl = parentUrl.toUtf8();
    data.referrer = referrer.toUtf8();
    data.chatPropertiesBits = chatProperties;
    data.temporary = temporary;
    onConnection([=](FrontendConnection& c) { c.sendCreateOrJoinNewGroupChat(opaque, data); });
}

void GroupChatServerAPI::requestNewSingleChat(quint64 opaque, const QByteArray& otherLoginHash, qint64 chatProperties)
{
    onConnection([=](FrontendConnection& c) { c.sendNewSingleChat(opaque, otherLoginHash, chatProperties); });
}

// Ignores a second request with the same opaque until the first has been answered. The check is by
// opaque and not by chat: two requests for one chat with different opaques both go out.
void GroupChatServerAPI::requestGetGroupChatInfoV4(qint64 serverChatId, quint64 opaque)
{
    // This is what lets sendPendingGroupChatInfoRequests run repeatedly while an answer is
    // awaited. If row 5 is in flight and comes up again as opaque 5, the call ends here instead of
    // sending a duplicate.
    if (inFlightInfoRequests_.contains(qint64(opaque)))
        return;
    // Recorded before sending, so the entry is in place when the answer arrives and removes it.
    inFlightInfoRequests_.insert(qint64(opaque), {qint64(opaque), serverChatId});
    onConnection([=](FrontendConnection& c) { c.sendGetGroupChatV4(opaque, serverChatId); });
}

// Keeps no record of the request. If the connection drops or times out, the answer slot emits no
// result for this opaque, so a caller must not wait for one without limit.
void GroupChatServerAPI::requestCheckAndGetChatInfoIfChanged(quint64 opaque, qint64 groupId, quint64 knownMembersHash,
                                                             quint64 knownSmallAvatarHash, quint64 knownNameHash)
{
    GROUP_API_LOG << "requestCheckAndGetChatInfoIfChanged" << groupId << QString::number(opaque, 16);
    onConnection([=](FrontendConnection& c) {
        c.sendCheckAndGetChatInfoIfChanged(opaque, groupId, knownMembersHash, knownSmallAvatarHash, knownNameHash);
    });
}

// The opaque goes to the connection but is not part of callbackGetLinkedChatInfoByUrlResult, so a
// receiver cannot tell two simultaneous link requests apart by it.
void GroupChatServerAPI::requestLinkedChatInfoByUrl(const QString& url, quint64 opaque)
{
    const QByteArray utf8 = url.toUtf8();
    onConnection([=](FrontendConnection& c) { c.sendGetLinkedChatInfoByUrl(opaque, utf8); });
}

// Unlike the request for a linked chat, the result signal of this one carries the opaque back.
void GroupChatServerAPI::requestChatCommentsInfoByUrl(const QString& url, quint64 opaque)
{
    const QByteArray utf8 = url.toUtf8();
    onConnection([=](FrontendConnection& c) { c.sendGetChatCommentsInfoByUrl(opaque, utf8); });
}

void GroupChatServerAPI::requestGroupAvatarV2(qint64 groupId, quint64 opaque)
{
    onConnection([=](FrontendConnection& c) { c.sendGetGroupAvatarV2(opaque, groupId); });
}

void GroupChatServerAPI::requestUpdateChatName(qint64 groupId, quint64 opaque, const QString& name)
{
    GROUP_API_LOG << "requestUpdateChatName" << groupId << QString::number(opaque, 16);
    const QByteArray utf8 = name.toUtf8();
    onConnection([=](FrontendConnection& c) { c.sendUpdateGroupName(opaque, groupId, utf8); });
}

void GroupChatServerAPI::requestUpdateGroupAvatarV2(qint64 groupId, quint64 opaque, const QByteArray& bigAvatar,
                                                    const QByteArray& smallAvatar)
{
    onConnection([=](FrontendConnection& c) { c.sendUpdateGroupAvatarV2(opaque, groupId, bigAvatar, smallAvatar); });
}

void GroupChatServerAPI::requestAddNewGroupChatUser(qint64 groupId, quint64 opaque, const QByteArray& loginHash,
                                                    const QByteArray& description)
{
    onConnection([=](FrontendConnection& c) { c.sendAddNewGroupChatUserV2(opaque, groupId, loginHash, description); });
}

// Adds members: the list of members to remove is sent empty. The overload that removes members
// uses the same connection call with the lists the other way round, and both are answered by
// onCallbackUpdateGroupChatMembersResult, so only the opaque tells them apart.
void GroupChatServerAPI::requestUpdateGroupChatMembers(qint64 groupId, quint64 opaque,
                                                       const QList<QPair<QByteArray, QByteArray>>& membersToAdd)
{
    onConnection([=](FrontendConnection& c) { c.sendUpdateGroupChatMembers(opaque, groupId, membersToAdd, {}); });
}

void GroupChatServerAPI::requestDeleteGroupChatUser(qint64 groupId, quint64 opaque, const QByteArray& loginHash)
{
    onConnection([=](FrontendConnection& c) { c.sendDeleteGroupChatUser(opaque, groupId, loginHash); });
}

void GroupChatServerAPI::requestUpdateGroupChatMembers(qint64 groupId, quint64 opaque,
                                                       const QList<QByteArray>& membersToRemove)
{
    onConnection([=](FrontendConnection& c) { c.sendUpdateGroupChatMembers(opaque, groupId, {}, membersToRemove); });
}

void GroupChatServerAPI::requestSetGroupChatAdmin(qint64 groupId, quint64 opaque, const QByteArray& loginHash,
                                                  bool set)
{
    onConnection([=](FrontendConnection& c) { c.sendSetGroupChatAdmin(opaque, groupId, loginHash, set); });
}

void GroupChatServerAPI::requestCloseGroupChat(qint64 groupId, quint64 opaque)
{
    onConnection([=](FrontendConnection& c) { c.sendCloseGroupChat(opaque, groupId); });
}

void GroupChatServerAPI::requestUnsubscribeGroupChat(qint64 groupId, quint64 opaque)
{
    onConnection([=](FrontendConnection& c) { c.sendUnsubscribeGroupChat(opaque, groupId); });
}

void GroupChatServerAPI::requestUserGroupChats()
{
    // Opaque 0: the connection draws a fresh one.
    onConnection([](FrontendConnection& c) { c.sendGetUserGroupChats(0); });
}

// Takes no opaque and stores nothing, so a status that cannot be sent is not repeated later.
void GroupChatServerAPI::setGroupActivityStatus(qint64 serverGroupId, const QList<QByteArray>& receiversLoginHashes,
                                                quint16 status)
{
    onConnection(
        [=](FrontendConnection& c) { c.sendGroupActivityStatus(receiversLoginHashes, serverGroupId, status); });
}

// Asks the connection for its state at the time of the call, so the answer may be out of date by
// the time a request is sent. Without a connection it is false.
bool GroupChatServerAPI::isLoggedIn()
{
    return frontendConnection_ && frontendConnection_->state() == FrontendConnectionInterface::LoggedIn;
}

// Lets a receiver of callbackGetGroupChatInfoV4Result discard the row whose id came with the
// result, since the answer slot leaves it stored. This touches the storage only and leaves the
// schedule in memory as it is. False without a storage.
bool GroupChatServerAPI::removeCachedRequest(qint64 rowId)
{
    return cachedRequestsStorage_ && cachedRequestsStorage_->removeRequestById(rowId);
}

// Returns 0 when there is no connection, so 0 does not identify a request.
quint64 GroupChatServerAPI::nextOpaque()
{
    return frontendConnection_ ? frontendConnection_->nextOpaque() : 0;
}

void GroupChatServerAPI::requestShortUrlToChat(quint64 opaque, qint64 chatId)
{
    onConnection([=](FrontendConnection& c) { c.sendGetShortUrlToChat(opaque, chatId); });
}

void GroupChatServerAPI::requestJoinToChat(quint64 opaque, qint64 chatId, qint64 key, const QString& referrer,
                                           bool temporary)
{
    const QByteArray utf8 = referrer.toUtf8();
    onConnection([=](FrontendConnection& c) { c.sendJoinToChat(opaque, chatId, key, utf8, temporary); });
}

// The opaque is drawn here and not returned, so the caller cannot match an answer to this
// particular call.
void GroupChatServerAPI::requestModifiedChatsInfo(const QDateTime& time)
{
    const quint64 opaque = nextOpaque();
    onConnection([=](FrontendConnection& c) { c.getModifiedChatsInfoV4(opaque, time); });
}

void GroupChatServerAPI::requestWhichUrl(quint64 opaque, const QByteArray& url)
{
    onConnection([=](FrontendConnection& c) { c.sendWhichUrl(opaque, url, QByteArray()); });
}

// --- cached requests -----------------------------------------------------------

QList<CachedRequest> GroupChatServerAPI::cachedRequestsByTag(CachedRequestTags tag)
{
    // Without a storage the callers see an empty list, the same as when nothing is stored.
    if (!cachedRequestsStorage_)
        return {};
    // The direct call is required here and not merely faster: a blocking queued call to the
    // current thread would wait for itself for ever.
    if (QThread::currentThread() == cachedRequestsStorage_->thread())
        return cachedRequestsStorage_->getRequestsByTag(tag);
    QList<CachedRequest> rows;
    // Blocks until the storage's thread has run the method, so that thread needs a running event
    // loop and must not be waiting for this one. The method is looked up by name at run time:
    // renaming it or changing its types is not noticed by the compiler, and rows would then stay
    // empty.
    QMetaObject::invokeMethod(cachedRequestsStorage_.get(), "getRequestsByTag", Qt::BlockingQueuedConnection,
                              Q_RETURN_ARG(QList<CachedRequest>, rows), Q_ARG(CachedRequestTags, tag));
    return rows;
}

// Returns pairs of row id and the id stored in the row, in the order the storage gives them. Meant
// only for tags whose rows hold decimal text, which are the accepted invites and the chat
// information requests; the other tags hold binary streams.
QList<QPair<qint64, qint64>> GroupChatServerAPI::cachedIdRequestsByTag(CachedRequestTags tag)
{
    QList<QPair<qint64, qint64>> rows;
    for (const CachedRequest& row : cachedRequestsByTag(tag)) {
        bool ok = false;
        const qint64 id = row.request.toLongLong(&ok, 10);
        // A row such as "12a" fails the conversion. It is logged and skipped, not removed, so it
        // is met again at the next read, but it does not hold up the rows after it.
        if (!ok) {
            qCWarning(lcGroupChatServerApi).noquote() << objectName() << "unreadable cached request" << row.id;
            continue;
        }
        rows.append({row.id, id});
    }
    return rows;
}

// The row id doubles as the opaque. That is how the answer finds the row to remove, and it holds
// across restarts, because a replay sends the same number again. The mute, screenshot and delete
// requests work the same way.
void GroupChatServerAPI::sendCachedAcceptInvite(qint64 rowId, qint64 groupId)
{
    onConnection([=](FrontendConnection& c) { c.sendAcceptGroupChatInvite(quint64(rowId), groupId); });
}

void GroupChatServerAPI::sendCachedMute(qint64 rowId, qint64 groupId, bool mute)
{
    onConnection([=](FrontendConnection& c) { c.sendSetGroupChatMute(quint64(rowId), groupId, mute); });
}

void GroupChatServerAPI::sendCachedScreenshot(qint64 rowId, const ScreenshotTakenRequest& request)
{
    const qint64 serverChatId = request.serverChatId;
    const QByteArray loginHash = request.loginHash;
    onConnection([=](FrontendConnection& c) { c.sendScreenshotTaken(quint64(rowId), serverChatId, loginHash); });
}

void GroupChatServerAPI::requestAcceptGroupChatInvite(qint64 groupId)
{
    // Storing comes before sending for two reasons: the send needs the row id as its opaque, and a
    // request lost with the connection is still there to be repeated when it is Online again.
    const qint64 rowId = cachedRequestsStorage_->addNewRequest(CachedAcceptGroupChatInvite, groupChatDecimal(groupId));
    GROUP_API_LOG << "requestAcceptGroupChatInvite" << rowId << groupId;
    sendCachedAcceptInvite(rowId, groupId);
}

void GroupChatServerAPI::requestSetGroupChatMute(qint64 groupId, bool mute)
{
    // The chat id is followed by the flag, and onConnectionStateChanged reads them back in this
    // order and with these widths. Writer and reader must change together, or stored rows are
    // rejected as unreadable.
    const qint64 rowId = cachedRequestsStorage_->addNewRequest(
        CachedSetGroupChatMute, frontStreamBytes([&](QDataStream& s) { s << qint64(groupId) << mute; }));
    GROUP_API_LOG << "requestSetGroupChatMute" << "Caching req for Mute & queue it to server " << rowId << groupId
                  << mute;
    sendCachedMute(rowId, groupId, mute);
}

// Stores the deletion, remembers the local chat id for the answer and sends the request. Only the
// server's id travels to the connection.
void GroupChatServerAPI::requestDeleteChat(qint64 serverGroupId, qint64 localChatId)
{
    const qint64 rowId = cachedRequestsStorage_->addNewRequest(
        CachedDeleteChat, frontStreamBytes([&](QDataStream& s) { s << qint64(serverGroupId) << qint64(localChatId); }));
    GROUP_API_LOG << "requestDeleteChat" << "serverGroupId:" << serverGroupId << "localChatId:" << localChatId;
    // The answer brings back the opaque but no chat id, so the local id is kept under the row id.
    // It must be in place before the request is sent. The map lives in memory only: after a
    // restart the replayed deletion finds no entry.
    pendingDeleteRequests_.insert(rowId, localChatId);
    onConnection([=](FrontendConnection& c) { c.sendDeleteGroupChat(quint64(rowId), serverGroupId); });
}

// Differs from requestDeleteChat in the tag and the connection call. The separate tag matters at
// replay, where it alone decides whether a stored deletion is sent for this user or for all.
void GroupChatServerAPI::requestDeleteChatForAll(qint64 serverGroupId, qint64 localChatId)
{
    const qint64 rowId = cachedRequestsStorage_->addNewRequest(
        CachedDeleteChatForAll,
        frontStreamBytes([&](QDataStream& s) { s << qint64(serverGroupId) << qint64(localChatId); }));
    GROUP_API_LOG << "requestDeleteChatForAll" << "serverGroupId:" << serverGroupId << "localChatId:" << localChatId;
    pendingDeleteRequests_.insert(rowId, localChatId);
    onConnection([=](FrontendConnection& c) { c.sendDeleteChatForAll(quint64(rowId), serverGroupId); });
}

void GroupChatServerAPI::cacheRequest(const ScreenshotTakenRequest& request)
{
    const qint64 rowId = cachedRequestsStorage_->addNewRequest(
        CachedScreenshotTaken, frontStreamBytes([&](QDataStream& s) {
            // The order is local chat, server chat, login hash, and the replay in
            // onConnectionStateChanged reads exactly that.
            s << qint64(request.localChatId) << qint64(request.serverChatId) << request.loginHash;
        }));
    GROUP_API_LOG << "cacheRequest" << rowId << request.localChatId << request.serverChatId;
    // onCallbackScreenshotTakenResult rejects an answer whose opaque is not in this map, so the
    // entry has to be made before sending.
    pendingScreenshotRequests_.insert(rowId, request);
    sendCachedScreenshot(rowId, request);
}

// --- the schedule of chat information --------------------------------------------

void GroupChatServerAPI::scheduleGroupChatInfoRequests(const QList<qint64>& chatIds)
{
    QStringList ids;
    for (qint64 id : chatIds)
        ids << QString::number(id);
    GROUP_API_LOG << "scheduleGroupChatInfoRequests" << ids.join(QLatin1Char(','));
    // One transaction covers the whole list, so the rows are written together and not committed
    // one by one.
    cachedRequestsStorage_->transaction();
    for (qint64 id : chatIds)
        cachedRequestsStorage_->addNewRequest(CachedGroupChatInfoRequest, groupChatDecimal(id));
    cachedRequestsStorage_->commit();
    // With the chats now scheduled, later Online states no longer request the user's chat list.
    fetchUserGroupChatsAtLogin_ = false;
    // Must follow the commit, as it reads the rows back from the storage.
    updateSheduledGroupChatsInfoRequests();
}

// Rebuilds the schedule from the stored rows, keyed by row id and with one row for each chat.
// Entries that dropFailedInfoRequest removed from memory come back here, because their rows are
// still stored.
void GroupChatServerAPI::updateSheduledGroupChatsInfoRequests()
{
    scheduledInfoRequests_.clear();
    const QList<QPair<qint64, qint64>> rows = cachedIdRequestsByTag(CachedGroupChatInfoRequest);
    GROUP_API_LOG << "updateSheduledGroupChatsInfoRequests" << "in_db:" << rows.size();
    QSet<qint64> seen;
    for (const auto& row : rows) {
        // The first row of a chat wins and later ones are deleted from the storage. From rows (5,
        // 100), (6, 100) and (8, 200) the schedule keeps 5 and 8, and row 6 is removed.
        if (seen.contains(row.second)) {
            cachedRequestsStorage_->removeRequestById(row.first);
            continue;
        }
        seen.insert(row.second);
        scheduledInfoRequests_.insert(row.first, row);
    }
    // Emitted even when the schedule is empty, so receivers cannot take it as proof that something
    // is waiting.
    emit callbackGroupsScheduled();
}

// Drops the chats in chatIds from the schedule and its storage, then sends one request for the
// first chat that is left. An answered chat stays scheduled until it is listed here or a rebuild
// no longer finds its row, so a caller has to list the chats it is done with, or the same one is
// requested again.
void GroupChatServerAPI::sendPendingGroupChatInfoRequests(const QList<qint64>& chatIds)
{
    const QSet<qint64> skip(chatIds.begin(), chatIds.end());
    QStringList schedule;
    for (const auto& entry : scheduledInfoRequests_)
        schedule << QString::number(entry.first) + ":" + QString::number(entry.second);
    GROUP_API_LOG << "sendPendingGroupChatInfoRequests" << schedule.join(QLatin1Char(' '));
    for (auto it = scheduledInfoRequests_.begin(); it != scheduledInfoRequests_.end();) {
        const qint64 rowId = it.value().first;
        const qint64 chatId = it.value().second;
        // With the schedule 5 for chat 100 and 8 for chat 200, and chatIds holding 100, row 5 is
        // deleted in both places and chat 200 is requested with opaque 8. The iterator returned by
        // erase keeps the loop valid.
        if (skip.contains(chatId)) {
            cachedRequestsStorage_->removeRequestById(rowId);
            it = scheduledInfoRequests_.erase(it);
            continue;
        }
        requestGetGroupChatInfoV4(chatId, quint64(rowId));
        // One request at a time: the answer emits callbackGroupsScheduled, and a receiver's next
        // call here moves the schedule on.
        return;
    }
}

// Forgets a failed request in memory but leaves its row stored. The chat is thus passed over for
// now and scheduled again at the next rebuild. Clearing the in-flight entry is needed as well, or
// the repeated request with the same opaque would be ignored.
void GroupChatServerAPI::dropFailedInfoRequest(quint64 opaque)
{
    inFlightInfoRequests_.remove(qint64(opaque));
    scheduledInfoRequests_.remove(qint64(opaque));
}

// --- login ---------------------------------------------------------------------

void GroupChatServerAPI::onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state)
{
    if (state != FrontendConnectionInterface::Online)
        return;

    for (const auto& row : cachedIdRequestsByTag(CachedAcceptGroupChatInvite))
        sendCachedAcceptInvite(row.first, row.second);

    for (const CachedRequest& row : cachedRequestsByTag(CachedSetGroupChatMute)) {
        FrontBodyReader body(row.request);
        const qint64 groupId = body.readInt64();
        const bool mute = body.readBool();
        // The row must be consumed to its last byte. A short or overlong one is logged and skipped
        // before any of its values are used, and it stays in the storage.
        if (!body.finishedExactly()) {
            qCWarning(lcGroupChatServerApi).noquote() << objectName() << "unreadable cached request" << row.id;
            continue;
        }
        GROUP_API_LOG << "GroupChatAPI::onCallbackLoginOK. extracted cached req for Mute & queue it to server "
                      << row.id << groupId << mute;
        sendCachedMute(row.id, groupId, mute);
    }

    for (const CachedRequest& row : cachedRequestsByTag(CachedScreenshotTaken)) {
        FrontBodyReader body(row.request);
        ScreenshotTakenRequest request;
        request.localChatId = body.readInt64();
        request.serverChatId = body.readInt64();
        request.loginHash = body.readByteArray();
        if (!body.finishedExactly()) {
            qCWarning(lcGroupChatServerApi).noquote() << objectName() << "unreadable cached request" << row.id;
            continue;
        }
        // After a restart the map is empty, so the entry is restored from the row; without it the
        // answer to the replayed request would be rejected as unknown.
        pendingScreenshotRequests_.insert(row.id, request);
        sendCachedScreenshot(row.id, request);
    }

    // Also emits callbackGroupsScheduled, which is what sets the stored chat information requests
    // going again after a reconnect.
    updateSheduledGroupChatsInfoRequests();
    if (fetchUserGroupChatsAtLogin_)
        requestUserGroupChats();

    // Both kinds of deletion have the same row layout, so one loop reads them and the tag picks
    // the call. The local id has to be read although it is not used, since finishedExactly would
    // otherwise reject the row.
    for (const CachedRequestTags tag : {CachedDeleteChat, CachedDeleteChatForAll}) {
        for (const CachedRequest& row : cachedRequestsByTag(tag)) {
            FrontBodyReader body(row.request);
            const qint64 serverGroupId = body.readInt64();
            body.readInt64();  // the local chat id, known only to this run's own requests
            if (!body.finishedExactly()) {
                qCWarning(lcGroupChatServerApi).noquote() << objectName() << "unreadable cached request" << row.id;
                continue;
            }
            const quint64 opaque = quint64(row.id);
            if (tag == CachedDeleteChat)
                onConnection([=](FrontendConnection& c) { c.sendDeleteGroupChat(opaque, serverGroupId); });
            else
                onConnection([=](FrontendConnection& c) { c.sendDeleteChatForAll(opaque, serverGroupId); });
        }
    }
}

// --- answers -------------------------------------------------------------------

void GroupChatServerAPI::onCallbackNewSingleChatResult(quint64 opaque, quint64 code, qint64 chatId,
                                                       qint64 messageHorizon, const QByteArray& serviceMessageHorizon)
{
    // Here a time-out counts as a network error, unlike in the answer for a new group chat.
    const CoreApi::NewChatResult r = code == 0                    ? CoreApi::NewChatOk
                                     : groupChatNetOrTimeout(code) ? CoreApi::NewChatNetworkError
                                                                   : CoreApi::NewChatUnknownError;
    emit callbackNewSingleChatResult(qint64(opaque), chatId, r, messageHorizon, serviceMessageHorizon);
}

void GroupChatServerAPI::onCallbackCreateGroupChatV3Result(quint64 opaque, quint64 code, qint64 groupId)
{
    // A time-out is not taken for a network failure here: the group may exist.
    const CoreApi::NewChatResult r = code == 0                  ? CoreApi::NewChatOk
                                     : groupChatNetFailure(code) ? CoreApi::NewChatNetworkError
                                                                 : CoreApi::NewChatUnknownError;
    emit callbackCreateGroupChatV3Result(qint64(opaque), groupId, r);
}

void GroupChatServerAPI::onCallbackCloseGroupChatResult(quint64 opaque, quint64 code)
{
    // CloseChatResult is deduced from the refusal passed in. The leave and administrator answers
    // call the same helper with their own refusals: for leaving it is the last administrator's
    // code, for the administrator right the insufficient privileges.
    emit callbackCloseGroupChatResult(
        qint64(opaque), groupChatRefusableResult(code, kGroupChatInsufficientPrivileges,
                                                 CoreApi::CloseChatResult::InsufficientPrivileges));
}

void GroupChatServerAPI::onCallbackUnsubscribeGroupChatResult(quint64 opaque, quint64 code)
{
    emit callbackLeaveGroupChatResult(
        qint64(opaque), groupChatRefusableResult(code, kGroupChatLastAdmin, CoreApi::LeaveChatResult::LastAdminError));
}

void GroupChatServerAPI::onCallbackSetGroupChatAdminResult(quint64 opaque, quint64 code)
{
    emit callbackSetGroupChatAdminResult(
        qint64(opaque), groupChatRefusableResult(code, kGroupChatInsufficientPrivileges,
                                                 CoreApi::SetAdminResult::InsufficientPrivileges));
}

void GroupChatServerAPI::onCallbackUpdateGroupChatMembersResult(quint64 opaque, quint64 code)
{
    // Starts from the unknown error, so a code that no branch names keeps it. A time-out is a
    // network error here, whereas the answers mapped by groupChatUpdateResult report it as
    // unknown.
    CoreApi::UpdateChatMembersResult r = CoreApi::UpdateChatMembersUnknownError;
    if (code == 0)
        r = CoreApi::UpdateChatMembersOk;
    else if (code == kGroupChatInsufficientPrivileges)
        r = CoreApi::UpdateChatMembersInsufficientPrivileges;
    else if (groupChatNetOrTimeout(code))
        r = CoreApi::UpdateChatMembersNetworkError;
    emit callbackUpdateGroupChatMembersResult(opaque, r);
}

void GroupChatServerAPI::onCallbackUpdateGroupChatNameResult(quint64 opaque, quint64 code)
{
    emit callbackUpdateGroupChatNameResult(qint64(opaque), groupChatUpdateResult(code));
}

void GroupChatServerAPI::onCallbackUpdateGroupChatAvatarV2Result(quint64 opaque, quint64 code)
{
    emit callbackUpdateGroupChatAvatarV2Result(qint64(opaque), groupChatUpdateResult(code));
}

void GroupChatServerAPI::onCallbackAddNewGroupChatUserResult(quint64 opaque, quint64 code)
{
    emit callbackAddNewGroupChatUserResult(qint64(opaque), groupChatUpdateResult(code));
}

void GroupChatServerAPI::onCallbackDeleteGroupChatUserResult(quint64 opaque, quint64 code)
{
    emit callbackDeleteGroupChatUserResult(qint64(opaque), groupChatUpdateResult(code));
}

// Passes the server's answers on and holds back those of the connection itself, which say nothing
// about the chat.
void GroupChatServerAPI::onCallbackCheckAndGetChatInfoIfChangedResult(
    quint64 opaque, quint64 code, uchar fieldsPresence, const CheckAndGetChatInfoIfChangedResultParams& params)
{
    if (code == GroupChatFrontResults::LocalResultDuplicateOpaque || groupChatNetFailure(code))
        return;
    // No result is emitted for a time-out, only the signal that makes receivers go on with the
    // schedule.
    if (code == GroupChatFrontResults::LocalResultTimedOut) {
        emit callbackGroupsScheduled();
        return;
    }
    emit callbackCheckAndGetChatInfoIfChangedResult(groupChatInfoResult(code), opaque, fieldsPresence, params);
}

void GroupChatServerAPI::onCallbackGetGroupChatAvatarV2Result(quint64 opaque, quint64 code, qint64 groupId,
                                                              const QByteArray& avatar)
{
    // The receiver hears nothing of these failures, so a missing avatar answer does not mean that
    // the chat has none.
    if (code == GroupChatFrontResults::LocalResultDuplicateOpaque || groupChatNetOrTimeout(code))
        return;
    emit callbackGetGroupBigAvatarV2Result(groupChatInfoResult(code), qint64(opaque), groupId,
                                           avatar);
}

// Ends one chat information request and lets the schedule move on. The stored row is left alone in
// every case; only the entries in memory change here.
void GroupChatServerAPI::onCallbackGetGroupChatV4Result(quint64 opaque, quint64 code, qint64 groupId,
                                                        const GetGroupChatResultParamsV4& params)
{
    GROUP_API_LOG << "onCallbackGetGroupChatV4Result" << "resultCode:" << QString::number(code, 16)
                  << "opaque:" << QString::number(opaque, 16);
    // The earlier request with this opaque is still awaiting its answer, so its in-flight entry
    // has to stay.
    if (code == GroupChatFrontResults::LocalResultDuplicateOpaque)
        return;
    // Nothing is emitted here, so the schedule is not driven on over a broken connection. The row
    // is scheduled again when the connection is next Online.
    if (groupChatNetFailure(code)) {
        dropFailedInfoRequest(opaque);
        return;
    }
    // After a time-out the connection may still work, so the signal is emitted and the next chat
    // can be tried; this one waits for the next rebuild.
    if (code == GroupChatFrontResults::LocalResultTimedOut) {
        dropFailedInfoRequest(opaque);
        emit callbackGroupsScheduled();
        return;
    }
    const GroupChatInfoResult r = groupChatInfoResult(code);
    // Tells a scheduled request, whose opaque is a row id, from a direct one. Receivers get the
    // row id in the first case and 0 in the second, so a value other than 0 can be handed to
    // removeCachedRequest.
    const bool cached = cachedRequestsStorage_->isRequestExist(qint64(opaque));
    // Has to come before the signals: a receiver connected directly may request again at once, and
    // a leftover entry would swallow a request with the same opaque.
    inFlightInfoRequests_.remove(qint64(opaque));
    if (cached)
        GROUP_API_LOG << "request:" << QString::number(opaque, 16) << "groupId:" << groupId
                      << "result:" << int(r);
    emit callbackGetGroupChatInfoV4Result(r, cached ? qint64(opaque) : 0, groupId, params);
    // Comes after the result, so that a directly connected receiver has dealt with this chat
    // before it asks for the next one.
    emit callbackGroupsScheduled();
}

void GroupChatServerAPI::onCallbackGetLinkedChatInfoByUrlResult(quint64, quint64 code, qint64 groupId,
                                                                const ChatInfoParams& params)
{
    using R = GetLinkedChatInfoByUrlResult;
    // Two codes lead to LinkUnavailable and four to NetworkError, including the server's own
    // 0x40000002:56. The group id and the parameters are passed on whatever the result, so
    // receivers should look at the result first.
    R r = R::UnknownError;
    if (code == 0)
        r = R::Ok;
    else if (code == kGroupChatNotAllowed)
        r = R::NotAllowed;
    else if (code == groupChatLinkCode(1))
        r = R::InvalidLink;
    else if (groupChatNetOrTimeout(code) || code == kGroupChatLinkNetwork)
        r = R::NetworkError;
    else if (code == kGroupChatLinkUnavailable || code == groupChatLinkCode(5))
        r = R::LinkUnavailable;
    emit callbackGetLinkedChatInfoByUrlResult(r, groupId, params);
}

void GroupChatServerAPI::onCallbackGetChatCommentsInfoResult(quint64 opaque, quint64 code, qint64 groupId,
                                                             const ChatCommentsInfoParams& params)
{
    using R = GetLinkedChatInfoByUrlResult;
    // The result type is shared with the linked chat answer but the codes are not: the 0x40000020
    // category and 0x40000002:56 are not recognised here and end as UnknownError.
    R r = R::UnknownError;
    if (code == 0)
        r = R::Ok;
    else if (code == kGroupChatNotAllowed)
        r = R::NotAllowed;
    else if (code == kGroupChatCommentsInvalid)
        r = R::InvalidLink;
    else if (groupChatNetOrTimeout(code))
        r = R::NetworkError;
    else if (code == kGroupChatLinkUnavailable)
        r = R::LinkUnavailable;
    emit callbackGetChatCommentsInfoByUrlResult(r, opaque, groupId, params);
}

void GroupChatServerAPI::onCallbackGetOrCreateChatByUrlResult(quint64 opaque, quint64 code, qint64 groupId)
{
    // Close to the linked chat mapping, except that only 0x40000020:5 means an unavailable link;
    // 0x40000002:55 is an unknown error here.
    CreateOrJoinNewGroupChatResult r = CreateOrJoinUnknownError;
    if (code == 0)
        r = CreateOrJoinOk;
    else if (code == kGroupChatNotAllowed)
        r = CreateOrJoinNotAllowed;
    else if (code == groupChatLinkCode(1))
        r = CreateOrJoinInvalidLink;
    else if (groupChatNetOrTimeout(code) || code == kGroupChatLinkNetwork)
        r = CreateOrJoinNetworkError;
    else if (code == groupChatLinkCode(5))
        r = CreateOrJoinLinkUnavailable;
    emit callbackCreateOrJoinNewGroupChatResult(opaque, r, groupId);
}

void GroupChatServerAPI::onCallbackJoinToChatResult(quint64 opaque, quint64 code)
{
    // Of the link category only value 1 has a result of its own; the others, such as 5, are
    // reported as unknown.
    const JoinToChatResult r = code == 0                       ? JoinToChatOk
                               : code == groupChatLinkCode(1)    ? JoinToChatInvalidChat
                               : groupChatNetOrTimeout(code)     ? JoinToChatNetworkError
                                                                 : JoinToChatUnknownError;
    emit callbackJoinToChatResult(opaque, r);
}

void GroupChatServerAPI::onCallbackJoinUrlResult(quint64, quint64 code, qint64 chatServerId, const QByteArray& url)
{
    // Only success carries a URL. The failures below emit an empty string, but still with the chat
    // id, by which the receiver matches the answer, since the opaque is not passed on.
    if (code == 0) {
        emit callbackJoinUrlResult(chatServerId, JoinUrlOk, QString::fromUtf8(url));
        return;
    }
    JoinUrlResult r = JoinUrlUnknownError;
    if (code == groupChatLinkCode(1))
        r = JoinUrlInvalidChat;
    else if (code == groupChatLinkCode(4))
        r = JoinUrlNotAllowed;
    else if (code == groupChatLinkCode(5))
        r = JoinUrlUnavailable;
    else if (groupChatNetOrTimeout(code))
        r = JoinUrlNetworkError;
    emit callbackJoinUrlResult(chatServerId, r, QString());
}

void GroupChatServerAPI::onCallbackWhichUrlResult(quint64 opaque, quint64 code, int type, const QByteArray& url)
{
    if (code == 0) {
        CoreApi::IVUrlInfo info;
        info.ivUrl = QString::fromUtf8(url);
        info.type = type;
        emit callbackWhichUrlResult(opaque, WhichUrlOk, info);
        return;
    }
    WhichUrlResult r = WhichUrlUnknownError;
    // The five link codes are turned into results by number: 0x4000002000000003 & 0xFFFFFFFF is 3,
    // which becomes WhichUrlResult(3). The enum's values 1 to 5 must therefore stay equal to the
    // server's; reordering them would compile and give wrong results.
    if (code >= groupChatLinkCode(1) && code <= groupChatLinkCode(5))
        r = WhichUrlResult(int(code & 0xFFFFFFFFu));
    else if (groupChatNetOrTimeout(code))
        r = WhichUrlNetworkError;
    emit callbackWhichUrlResult(opaque, r, CoreApi::IVUrlInfo());
}

void GroupChatServerAPI::onCallbackGroupChatActivityStatusChanged(const QByteArray& loginHash, qint64 serverGroupId,
                                                                  ushort status)
{
    emit callbackGroupChatActivityStatusNotify(serverGroupId, loginHash, CoreApi::ChatActivity(status));
}

void GroupChatServerAPI::onCallbackGetUserGroupChatsResult(quint64 opaque, quint64 code, const QList<quint64>& chatIds)
{
    QStringList ids;
    for (quint64 id : chatIds)
        ids << QString::number(id);
    GROUP_API_LOG << "onCallbackGetUserGroupChatsResult" << QString::number(code, 16) << QString::number(opaque, 16)
                  << ids.join(QLatin1Char(','));
    // The code is passed on unmapped, and the list goes with it on failure too, so the receiver
    // has to check for 0 itself.
    emit callbackGetUserGroupChatsResult(chatIds, code);
}

void GroupChatServerAPI::onCallbackAcceptGroupChatInviteResult(quint64 opaque, quint64 code, qint64)
{
    // Any answer of the server settles the request, a refusal included, so the row goes. After a
    // failure of the connection itself, such as a time-out, it stays and is sent again at the next
    // Online state. No signal reports the outcome.
    if (groupChatServerAnswered(code))
        cachedRequestsStorage_->removeRequestById(qint64(opaque));
}

void GroupChatServerAPI::onCallbackSetGroupChatMuteResult(quint64 opaque, quint64 code)
{
    GROUP_API_LOG << "onCallbackSetGroupChatMuteResult" << QString::number(opaque, 16) << QString::number(code, 16);
    // The same rule as for accepted invites: the row is kept only when the server has not
    // answered.
    if (groupChatServerAnswered(code))
        cachedRequestsStorage_->removeRequestById(qint64(opaque));
}

// Finds the local chat by the opaque and reports the outcome for it. The entry in memory is used
// up by any answer, while the row is removed only on success; after any other code the row stays,
// and the next Online state restores the entry and sends it again.
void GroupChatServerAPI::onCallbackScreenshotTakenResult(quint64 opaque, quint64 code)
{
    GROUP_API_LOG << "onCallbackScreenshotTakenResult" << QString::number(opaque, 16) << QString::number(code, 16);
    const auto it = pendingScreenshotRequests_.find(qint64(opaque));
    if (it == pendingScreenshotRequests_.end()) {
        qCCritical(lcGroupChatServerApi).noquote().nospace()
            << objectName() << " invalid opaqueData rcvd: " << opaque << " result: " << code;
        return;
    }
    // Copied before the erase, which invalidates the iterator; the local chat id is still needed
    // for the signal.
    const ScreenshotTakenRequest request = it.value();
    pendingScreenshotRequests_.erase(it);
    CoreApi::ChatScreenshonTakenResult r = CoreApi::ChatScreenshotTakenFailed;
    if (code == 0) {
        cachedRequestsStorage_->removeRequestById(qint64(opaque));
        r = CoreApi::ChatScreenshotTakenOk;
    } else if (groupChatNetOrTimeout(code)) {
        r = CoreApi::ChatScreenshotTakenNetworkError;
    }
    emit callbackChatScreenshotTakenResult(request.localChatId, r);
}

// Common end of both kinds of deletion. Success and the two final refusals remove the row and the
// entry in memory; any other code, such as a time-out, keeps both, so the deletion is repeated at
// the next Online state and can still report its local chat.
void GroupChatServerAPI::finishDeleteAnswer(const char* name, quint64 opaque, quint64 code, bool forAll)
{
    GROUP_API_LOG << name << "opaque:" << QString::number(opaque, 16) << "result:" << QString::number(code, 16);
    // Stays 0 for every failure, so a receiver learns the chat only from a successful answer.
    qint64 localChatId = 0;
    CoreApi::DeleteChatResult r = CoreApi::DeleteChatResult::UnknownError;
    if (code == 0) {
        cachedRequestsStorage_->removeRequestById(qint64(opaque));
        // take reads and removes the entry in one step. For a deletion replayed after a restart
        // there is no entry and it yields 0, so Ok can arrive with local chat id 0.
        localChatId = pendingDeleteRequests_.take(qint64(opaque));
        r = CoreApi::DeleteChatResult::Ok;
    } else if (code == kGroupChatInsufficientPrivileges || code == kGroupChatNotFound) {
        // The server gives the right at no later login either, and a group
        // that is gone or not the user's stays so: sent again, the request
        // would be refused at every one.
        cachedRequestsStorage_->removeRequestById(qint64(opaque));
        pendingDeleteRequests_.remove(qint64(opaque));
    }
    // The two signals carry the same values; the flag only chooses which receivers are told.
    if (forAll)
        emit callbackDeleteChatForAllResult(localChatId, r);
    else
        emit callbackDeleteChatResult(localChatId, r);
}

void GroupChatServerAPI::onCallbackDeleteChatResult(quint64 opaque, quint64 code)
{
    // The name is used for the log line alone; the last argument decides which signal is emitted.
    finishDeleteAnswer("onCallbackDeleteChatResult", opaque, code, false);
}

void GroupChatServerAPI::onCallbackDeleteChatForAllResult(quint64 opaque, quint64 code)
{
    finishDeleteAnswer("onCallbackDeleteChatForAllResult", opaque, code, true);
}

#undef GROUP_API_LOG
