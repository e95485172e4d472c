/*
 * Joins two shared helpers behind the group-chat interface: a front connection that carries the
 * requests and a storage that keeps those which must survive until an answer comes. A public slot
 * hands its request to the connection, and the answer returns to a private callback slot, where
 * the opaque ties it to the request and the raw code has yet to become one of the small results
 * that the interface's signals carry. What must be remembered between the two steps sits in the
 * maps at the end of the class.
 */
#pragma once

#include "core/api/groupchatserverapiinterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/cachedrequest.h"
#include "core/storages/cachedrequesttags.h"

#include <QHash>
#include <QMap>
#include <QLoggingCategory>
#include <QPair>

#include <memory>

// Forward declarations suffice for these three because the class holds and passes them just
// through std::shared_ptr, which accepts an incomplete type. The connection interface is included
// in full, since its nested ConnectionState enum appears in a slot signature and cannot be named
// through a forward declaration.
class CoreThread;
class FrontendConnection;
class LocalCachedRequestsStorage;

// This only declares the category; exactly one source file has to define it with
// Q_LOGGING_CATEGORY, or the link fails.
Q_DECLARE_LOGGING_CATEGORY(lcGroupChatServerApi)

// The group-chat server API over the front connection. Some requests are
// stored in the cached-requests storage before they are sent, with the row
// id as their opaque, and are sent again after every login until the server
// has answered them; the schedule of group-chat information requests lives
// there too.
class GroupChatServerAPI : public GroupChatServerApiInterface
{
    Q_OBJECT

public:
    GroupChatServerAPI(const std::shared_ptr<CoreThread>& thread, std::shared_ptr<FrontendConnection> frontendConnection,
                       std::shared_ptr<LocalCachedRequestsStorage> cachedRequestsStorage);
    ~GroupChatServerAPI() override;

    // The rows of a tag; from another thread than the storage's, through a
    // blocking queued call.
    QList<CachedRequest> cachedRequestsByTag(CachedRequestTags tag);
    // Rows of tags 3 and 4 as (row id, the number their bytes hold).
    QList<QPair<qint64, qint64>> cachedIdRequestsByTag(CachedRequestTags tag);

    // Row id -> (row id, server chat id), walked in row order: the chats are
    // asked for in the order they were scheduled.
    const QMap<qint64, QPair<qint64, qint64>>& scheduledInfoRequests() const { return scheduledInfoRequests_; }
    // Opaque -> (opaque, server chat id).
    const QHash<qint64, QPair<qint64, qint64>>& inFlightInfoRequests() const { return inFlightInfoRequests_; }
    // Starts as true, and the class offers no public setter for it.
    bool fetchUserGroupChatsAtLogin() const { return fetchUserGroupChatsAtLogin_; }

public slots:
    void requestNewGroupChatV4(quint64 opaque, const QString& name, const QByteArray& bigAvatar,
                               const QByteArray& smallAvatar,
                               const QList<QPair<QByteArray, QByteArray>>& membersHashAndDescription,
                               qint64 chatProperties, const QString& creatorDescription) override;
    void requestCreateOrJoinNewGroupChat(quint64 opaque, const QString& parentUrl, const QString& referrer,
                                         qint64 chatProperties, bool temporary) override;
    void requestNewSingleChat(quint64 opaque, const QByteArray& otherLoginHash, qint64 chatProperties) override;
    void requestGetGroupChatInfoV4(qint64 serverChatId, quint64 opaque) override;
    void requestCheckAndGetChatInfoIfChanged(quint64 opaque, qint64 groupId, quint64 knownMembersHash,
                                             quint64 knownSmallAvatarHash, quint64 knownNameHash) override;
    void requestLinkedChatInfoByUrl(const QString& url, quint64 opaque) override;
    void requestChatCommentsInfoByUrl(const QString& url, quint64 opaque) override;
    void requestGroupAvatarV2(qint64 groupId, quint64 opaque) override;
    void requestUpdateChatName(qint64 groupId, quint64 opaque, const QString& name) override;
    void requestUpdateGroupAvatarV2(qint64 groupId, quint64 opaque, const QByteArray& bigAvatar,
                                    const QByteArray& smallAvatar) override;
    void requestAddNewGroupChatUser(qint64 groupId, quint64 opaque, const QByteArray& loginHash,
                                    const QByteArray& description) override;
    // The two overloads of this name differ only in the list's element type: pairs add members,
    // bare hashes remove them. A call with a plain {} is ambiguous, so pass a typed list.
    void requestUpdateGroupChatMembers(qint64 groupId, quint64 opaque,
                                       const QList<QPair<QByteArray, QByteArray>>& membersToAdd) override;
    void requestDeleteGroupChatUser(qint64 groupId, quint64 opaque, const QByteArray& loginHash) override;
    void requestUpdateGroupChatMembers(qint64 groupId, quint64 opaque,
                                       const QList<QByteArray>& membersToRemove) override;
    void requestSetGroupChatAdmin(qint64 groupId, quint64 opaque, const QByteArray& loginHash, bool set) override;
    void requestCloseGroupChat(qint64 groupId, quint64 opaque) override;
    void requestUnsubscribeGroupChat(qint64 groupId, quint64 opaque) override;
    // Takes no opaque from the caller: the request is of the stored kind, so its row id fills that
    // role. The same holds for the mute request below.
    void requestAcceptGroupChatInvite(qint64 groupId) override;
    void requestSetGroupChatMute(qint64 groupId, bool mute) override;
    void requestUserGroupChats() override;
    void setGroupActivityStatus(qint64 serverGroupId, const QList<QByteArray>& receiversLoginHashes,
                                quint16 status) override;
    void sendPendingGroupChatInfoRequests(const QList<qint64>& chatIds) override;
    void scheduleGroupChatInfoRequests(const QList<qint64>& chatIds) override;
    bool isLoggedIn() override;
    // Takes the storage row id, not a chat id; both are qint64, so the compiler will not catch a
    // mix-up.
    bool removeCachedRequest(qint64 rowId) override;
    void cacheRequest(const ScreenshotTakenRequest& request) override;
    // Storage row ids and the callers' local chat ids serve as opaques too, so two requests of
    // different kinds can carry the same number. Match an answer by its callback as well as by its
    // opaque.
    quint64 nextOpaque() override;
    void requestShortUrlToChat(quint64 opaque, qint64 chatId) override;
    void requestJoinToChat(quint64 opaque, qint64 chatId, qint64 key, const QString& referrer,
                           bool temporary) override;
    void requestModifiedChatsInfo(const QDateTime& time) override;
    void requestWhichUrl(quint64 opaque, const QByteArray& url) override;
    void requestDeleteChat(qint64 serverGroupId, qint64 localChatId) override;
    void requestDeleteChatForAll(qint64 serverGroupId, qint64 localChatId) override;

    // Not part of the interface, so it can be reached only through this concrete type.
    void updateSheduledGroupChatsInfoRequests();

private slots:
    void onCallbackNewSingleChatResult(quint64 opaque, quint64 code, qint64 chatId, qint64 messageHorizon,
                                       const QByteArray& serviceMessageHorizon);
    void onCallbackCreateGroupChatV3Result(quint64 opaque, quint64 code, qint64 groupId);
    void onCallbackCloseGroupChatResult(quint64 opaque, quint64 code);
    void onCallbackGetGroupChatV4Result(quint64 opaque, quint64 code, qint64 groupId,
                                        const GetGroupChatResultParamsV4& params);
    void onCallbackCheckAndGetChatInfoIfChangedResult(quint64 opaque, quint64 code, uchar fieldsPresence,
                                                      const CheckAndGetChatInfoIfChangedResultParams& params);
    void onCallbackGetLinkedChatInfoByUrlResult(quint64 opaque, quint64 code, qint64 groupId,
                                                const ChatInfoParams& params);
    void onCallbackGetChatCommentsInfoResult(quint64 opaque, quint64 code, qint64 groupId,
                                             const ChatCommentsInfoParams& params);
    void onCallbackGetGroupChatAvatarV2Result(quint64 opaque, quint64 code, qint64 groupId, const QByteArray& avatar);
    void onCallbackUnsubscribeGroupChatResult(quint64 opaque, quint64 code);
    void onCallbackAcceptGroupChatInviteResult(quint64 opaque, quint64 code, qint64 serverGroupId);
    void onCallbackSetGroupChatMuteResult(quint64 opaque, quint64 code);
    void onCallbackSetGroupChatAdminResult(quint64 opaque, quint64 code);
    // The arguments do not say whether members were added or removed; only the opaque can lead
    // back to the request that was made.
    void onCallbackUpdateGroupChatMembersResult(quint64 opaque, quint64 code);
    void onCallbackDeleteGroupChatUserResult(quint64 opaque, quint64 code);
    void onCallbackAddNewGroupChatUserResult(quint64 opaque, quint64 code);
    void onCallbackUpdateGroupChatAvatarV2Result(quint64 opaque, quint64 code);
    void onCallbackUpdateGroupChatNameResult(quint64 opaque, quint64 code);
    // Reports another member's activity and not the outcome of a request, hence no opaque and no
    // code. The raw status has to become a CoreApi::ChatActivity before the interface's signal can
    // carry it.
    void onCallbackGroupChatActivityStatusChanged(const QByteArray& loginHash, qint64 serverGroupId, ushort status);
    void onCallbackGetUserGroupChatsResult(quint64 opaque, quint64 code, const QList<quint64>& chatIds);
    // Concerns the connection itself, not a request or a chat.
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onCallbackScreenshotTakenResult(quint64 opaque, quint64 code);
    void onCallbackJoinUrlResult(quint64 opaque, quint64 code, qint64 chatServerId, const QByteArray& url);
    void onCallbackJoinToChatResult(quint64 opaque, quint64 code);
    // Has the same values to deliver as callbackCreateOrJoinNewGroupChatResult, despite the
    // different name: an opaque, an outcome and a group id.
    void onCallbackGetOrCreateChatByUrlResult(quint64 opaque, quint64 code, qint64 groupId);
    // The separate type and url have to be put together into one CoreApi::IVUrlInfo for the
    // signal.
    void onCallbackWhichUrlResult(quint64 opaque, quint64 code, int type, const QByteArray& url);
    void onCallbackDeleteChatResult(quint64 opaque, quint64 code);
    void onCallbackDeleteChatForAllResult(quint64 opaque, quint64 code);

protected:
    bool doInitialize() override;

private:
    // Queues a request on the front connection's thread.
    template <typename Call>
    void onConnection(Call call);
    // The row must exist before the request is sent, because its id goes out as the opaque. Row 41
    // is sent with opaque 41, and the answer with opaque 41 leads back to row 41; a resend after
    // login reuses the same number, so no second key is needed.
    void sendCachedAcceptInvite(qint64 rowId, qint64 groupId);
    // Carries the wanted state and not a toggle, so sending the same row twice asks for the same
    // end state.
    void sendCachedMute(qint64 rowId, qint64 groupId, bool mute);
    void sendCachedScreenshot(qint64 rowId, const ScreenshotTakenRequest& request);
    // Shared by both delete answers, which arrive with the same arguments; forAll tells which of
    // the two it was.
    void finishDeleteAnswer(const char* name, quint64 opaque, quint64 code, bool forAll);
    // The connection's failures of a chat-information request take it off
    // the schedule, so that the walk goes on with the next chat.
    void dropFailedInfoRequest(quint64 opaque);

    std::shared_ptr<FrontendConnection> frontendConnection_;
    std::shared_ptr<LocalCachedRequestsStorage> cachedRequestsStorage_;
    // A QMap because iteration must follow ascending row ids; a QHash would lose that order. The
    // value repeats the key so that an entry can be passed on alone: row 12 for chat 900 is stored
    // as 12 -> (12, 900). The public accessor returns this live map by reference, so copy it
    // before doing anything that may change the schedule.
    QMap<qint64, QPair<qint64, qint64>> scheduledInfoRequests_;
    // Looked up by opaque with no order needed, so a hash is enough. Opaques are quint64 in the
    // slots but qint64 as keys here, so insert and look up with the same conversion.
    QHash<qint64, QPair<qint64, qint64>> inFlightInfoRequests_;
    // A delete answer brings just an opaque and a code, while its signal must name the local chat,
    // so that link has to be kept until the answer arrives.
    QHash<qint64, qint64> pendingDeleteRequests_;
    QHash<qint64, ScreenshotTakenRequest> pendingScreenshotRequests_;
    bool fetchUserGroupChatsAtLogin_ = true;
};
