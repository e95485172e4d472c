/*
 * Defines an asynchronous contract: callers invoke a request slot, get nothing back from it, and
 * learn the outcome later from a signal. An opaque chosen by the caller links the two where the
 * request takes one; otherwise a chat id is the link, or there is none. The nested enumerations
 * reduce server codes and connection failures to a few outcomes that callers can switch on. A few
 * slots, such as the login check, return their value directly instead.
 */
#pragma once

#include "core/api/getlinkedchatinfobyurlresult.h"
#include "core/api/groupchatinforesult.h"
#include "core/api/screenshottakenrequest.h"
#include "core/components/corecomponent.h"
#include "core/controllers/chatresulttypes.h"
#include "core/controllers/ivurlinfo.h"
#include "core/network/chatcommentsinfoparams.h"
#include "core/network/chatinfoparams.h"
#include "core/network/checkandgetchatinfoifchangedresultparams.h"
#include "core/network/getgroupchatresultparamsv4.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// Everything about chats that is not a chat message, as the chats model
// reaches the front server: each request goes to the front connection and
// its answer comes back as a signal with a small result value.
class GroupChatServerApiInterface : public CoreComponent
{
    Q_OBJECT

public:
    // The same server code maps to different values in these enumerations: 0x40000020:1 is 2 here
    // but 1 in JoinUrlResult, and a network error is 3 here but 4 there. Never cast one
    // enumeration to another. They are unscoped, so the enumerators share the class scope and need
    // their distinct prefixes.
    enum CreateOrJoinNewGroupChatResult {
        CreateOrJoinOk = 0,
        CreateOrJoinNotAllowed = 1,    // 0x40000001:20
        CreateOrJoinInvalidLink = 2,   // 0x40000020:1
        CreateOrJoinNetworkError = 3,  // the connection's own failures and 0x40000002:56
        CreateOrJoinLinkUnavailable = 4,  // 0x40000020:5
        CreateOrJoinUnknownError = 5,
    };
    // Registers the names with the meta-object system, so that values can be logged as text and
    // stored in a QVariant. It must come after the enum it names.
    Q_ENUM(CreateOrJoinNewGroupChatResult)

    enum JoinUrlResult {
        JoinUrlOk = 0,
        JoinUrlInvalidChat = 1,    // 0x40000020:1
        JoinUrlNotAllowed = 2,     // 0x40000020:4
        JoinUrlUnavailable = 3,    // 0x40000020:5
        JoinUrlNetworkError = 4,
        JoinUrlUnknownError = 5,
    };
    Q_ENUM(JoinUrlResult)

    enum JoinToChatResult {
        // Has no values of its own for codes 4 and 5 of 0x40000020, which JoinUrlResult does tell
        // apart.
        JoinToChatOk = 0,
        JoinToChatInvalidChat = 1,  // 0x40000020:1
        JoinToChatNetworkError = 2,
        JoinToChatUnknownError = 3,
    };
    Q_ENUM(JoinToChatResult)

    // 1 to 5 are the server's 0x40000020 codes 1 to 5.
    enum WhichUrlResult {
        WhichUrlOk = 0,
        WhichUrlServerCode1 = 1,
        WhichUrlServerCode2 = 2,
        WhichUrlServerCode3 = 3,
        WhichUrlServerCode4 = 4,
        WhichUrlServerCode5 = 5,
        // The outcomes without a server number start after 5 to keep 1 to 5 equal to the codes:
        // code 3 becomes value 3. Only that range may be converted directly; a code 6 taken as it
        // is would read as a network error.
        WhichUrlNetworkError = 6,
        WhichUrlUnknownError = 7,
    };
    Q_ENUM(WhichUrlResult)

    using CoreComponent::CoreComponent;

public slots:
    // Each pair is a member's login hash followed by the description; both halves are QByteArray,
    // so a swapped pair still compiles.
    virtual void requestNewGroupChatV4(quint64 opaque, const QString& name, const QByteArray& bigAvatar,
                                       const QByteArray& smallAvatar,
                                       const QList<QPair<QByteArray, QByteArray>>& membersHashAndDescription,
                                       qint64 chatProperties, const QString& creatorDescription) = 0;
    virtual void requestCreateOrJoinNewGroupChat(quint64 opaque, const QString& parentUrl, const QString& referrer,
                                                 qint64 chatProperties, bool temporary) = 0;
    virtual void requestNewSingleChat(quint64 opaque, const QByteArray& otherLoginHash, qint64 chatProperties) = 0;
    // The chat id comes first here, but the opaque comes first in the next request. Both are
    // 64-bit integers that convert silently, so for chat 900 and opaque 7 this call is (900, 7)
    // and the next one starts (7, 900).
    virtual void requestGetGroupChatInfoV4(qint64 serverChatId, quint64 opaque) = 0;
    // The three hashes describe the members, small avatar and name the caller already holds, so
    // that the answer can be limited to what differs.
    virtual void requestCheckAndGetChatInfoIfChanged(quint64 opaque, qint64 groupId, quint64 knownMembersHash,
                                                     quint64 knownSmallAvatarHash, quint64 knownNameHash) = 0;
    virtual void requestLinkedChatInfoByUrl(const QString& url, quint64 opaque) = 0;
    virtual void requestChatCommentsInfoByUrl(const QString& url, quint64 opaque) = 0;
    virtual void requestGroupAvatarV2(qint64 groupId, quint64 opaque) = 0;
    virtual void requestUpdateChatName(qint64 groupId, quint64 opaque, const QString& name) = 0;
    // The caller supplies both sizes of the picture.
    virtual void requestUpdateGroupAvatarV2(qint64 groupId, quint64 opaque, const QByteArray& bigAvatar,
                                            const QByteArray& smallAvatar) = 0;
    virtual void requestAddNewGroupChatUser(qint64 groupId, quint64 opaque, const QByteArray& loginHash,
                                            const QByteArray& description) = 0;
    virtual void requestUpdateGroupChatMembers(qint64 groupId, quint64 opaque,
                                               const QList<QPair<QByteArray, QByteArray>>& membersToAdd) = 0;
    virtual void requestDeleteGroupChatUser(qint64 groupId, quint64 opaque, const QByteArray& loginHash) = 0;
    virtual void requestUpdateGroupChatMembers(qint64 groupId, quint64 opaque,
                                               const QList<QByteArray>& membersToRemove) = 0;
    // True asks for admin rights to be given, false for them to be taken away. The result signal
    // does not repeat the flag, so the caller must remember which it asked for.
    virtual void requestSetGroupChatAdmin(qint64 groupId, quint64 opaque, const QByteArray& loginHash, bool set) = 0;
    virtual void requestCloseGroupChat(qint64 groupId, quint64 opaque) = 0;
    virtual void requestUnsubscribeGroupChat(qint64 groupId, quint64 opaque) = 0;
    // Neither this request nor the mute request has a result signal, so a caller cannot wait for
    // its outcome here.
    virtual void requestAcceptGroupChatInvite(qint64 groupId) = 0;
    virtual void requestSetGroupChatMute(qint64 groupId, bool mute) = 0;
    virtual void requestUserGroupChats() = 0;
    // Has no result signal either. The status is a raw number on the way out, while incoming
    // activity is reported as CoreApi::ChatActivity.
    virtual void setGroupActivityStatus(qint64 serverGroupId, const QList<QByteArray>& receiversLoginHashes,
                                        quint16 status) = 0;
    virtual void sendPendingGroupChatInfoRequests(const QList<qint64>& chatIds) = 0;
    // Takes no opaque, so the information for a scheduled chat has to be recognised by its server
    // chat id.
    virtual void scheduleGroupChatInfoRequests(const QList<qint64>& chatIds) = 0;
    // Describes the moment of the call only; the connection can drop right after, so a request
    // made on a true answer may still end in a network error.
    virtual bool isLoggedIn() = 0;
    virtual bool removeCachedRequest(qint64 rowId) = 0;
    virtual void cacheRequest(const ScreenshotTakenRequest& request) = 0;
    virtual quint64 nextOpaque() = 0;
    virtual void requestShortUrlToChat(quint64 opaque, qint64 chatId) = 0;
    virtual void requestJoinToChat(quint64 opaque, qint64 chatId, qint64 key, const QString& referrer,
                                   bool temporary) = 0;
    // Selects chats by time instead of by id and takes no opaque, so a result cannot be tied to
    // one particular call.
    virtual void requestModifiedChatsInfo(const QDateTime& time) = 0;
    // The url is a QByteArray here, unlike the QString of the other url requests.
    virtual void requestWhichUrl(quint64 opaque, const QByteArray& url) = 0;
    // Needs both ids: the server knows the chat by the first, and the result signal names it by
    // the second.
    virtual void requestDeleteChat(qint64 serverGroupId, qint64 localChatId) = 0;
    virtual void requestDeleteChatForAll(qint64 serverGroupId, qint64 localChatId) = 0;

signals:
    // Where the first argument is named localChatId but the request took an
    // opaque, it carries the opaque: the callers use the local chat id as the
    // opaque of those requests.
    void callbackNewSingleChatResult(qint64 localChatId, qint64 serverChatId, CoreApi::NewChatResult result,
                                     qint64 messageHorizon, const QByteArray& serviceMessageHorizon);
    void callbackCreateGroupChatV3Result(qint64 localChatId, qint64 serverGroupId, CoreApi::NewChatResult result);
    // localChatId carries the server chat id of the answer.
    void callbackGetGroupChatInfoV4Result(GroupChatInfoResult result, qint64 cachedId, qint64 localChatId,
                                          const GetGroupChatResultParamsV4& params);
    // Look at fieldsPresence before reading params: a field that was not sent and one that was
    // sent empty can look alike.
    void callbackCheckAndGetChatInfoIfChangedResult(GroupChatInfoResult result, quint64 opaqueData,
                                                    uchar fieldsPresence,
                                                    const CheckAndGetChatInfoIfChangedResultParams& params);
    // Carries no opaque although the request takes one, so callers with several links under way
    // have to match by the chat id or the params. The comments variant below does return the
    // opaque.
    void callbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult result, qint64 serverChatId,
                                              const ChatInfoParams& params);
    void callbackGetChatCommentsInfoByUrlResult(GetLinkedChatInfoByUrlResult result, quint64 opaqueData,
                                                qint64 serverChatId, const ChatCommentsInfoParams& params);
    // cachedId carries the opaque, localChatId the group id of the answer.
    void callbackGetGroupBigAvatarV2Result(GroupChatInfoResult result, qint64 cachedId, qint64 localChatId,
                                           const QByteArray& groupChatBigAvatar);
    void callbackUpdateGroupChatNameResult(qint64 localChatId, CoreApi::UpdateChatResult result);
    void callbackUpdateGroupChatAvatarV2Result(qint64 localChatId, CoreApi::UpdateChatResult result);
    void callbackAddNewGroupChatUserResult(qint64 localChatId, CoreApi::UpdateChatResult result);
    void callbackDeleteGroupChatUserResult(qint64 localChatId, CoreApi::UpdateChatResult result);
    void callbackSetGroupChatAdminResult(qint64 localChatId, CoreApi::SetAdminResult result);
    // Serves both overloads of the members request without saying which, so the opaque has to tell
    // additions from removals.
    void callbackUpdateGroupChatMembersResult(quint64 opaqueData, CoreApi::UpdateChatMembersResult result);
    void callbackCloseGroupChatResult(qint64 localChatId, CoreApi::CloseChatResult result);
    void callbackLeaveGroupChatResult(qint64 localChatId, CoreApi::LeaveChatResult result);
    void callbackGroupChatActivityStatusNotify(qint64 serverGroupId, const QByteArray& loginHash,
                                               CoreApi::ChatActivity chatActivity);
    // Passes on the raw result code instead of an enumeration; check it before taking an empty
    // list to mean that the user has no chats. The ids are quint64 here but qint64 in the
    // requests.
    void callbackGetUserGroupChatsResult(const QList<quint64>& chatIds, quint64 resultCode);
    // Declared for the interface's users; never emitted.
    void callbackRequestedGroupCreated(qint64 groupId, const QByteArray& creatorHash);
    // Carries no ids, so a listener learns that scheduling took place but not for which chats.
    void callbackGroupsScheduled();
    void callbackChatScreenshotTakenResult(qint64 localChatId, CoreApi::ChatScreenshonTakenResult result);
    // The enum is written with its class name because string-based connections compare argument
    // types as text, and an unqualified name would not match from outside the class.
    void callbackJoinUrlResult(qint64 chatServerId, GroupChatServerApiInterface::JoinUrlResult result,
                               const QString& url);
    void callbackJoinToChatResult(quint64 opaqueData, GroupChatServerApiInterface::JoinToChatResult result);
    void callbackCreateOrJoinNewGroupChatResult(quint64 opaqueData,
                                                GroupChatServerApiInterface::CreateOrJoinNewGroupChatResult result,
                                                qint64 groupId);
    void callbackWhichUrlResult(quint64 opaqueData, GroupChatServerApiInterface::WhichUrlResult result,
                                const CoreApi::IVUrlInfo& info);
    // Here localChatId really is the local chat id, since the delete requests take that id and no
    // opaque. The same goes for the signal below.
    void callbackDeleteChatResult(qint64 localChatId, CoreApi::DeleteChatResult result);
    void callbackDeleteChatForAllResult(qint64 localChatId, CoreApi::DeleteChatResult result);
};

using CreateOrJoinNewGroupChatResult = GroupChatServerApiInterface::CreateOrJoinNewGroupChatResult;
