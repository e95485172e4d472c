#pragma once

#include "core/api/groupchatserverapiinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/chatsservicemessagesinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/pendingjoinbykey.h"
#include "core/models/pendingjoinbyurl.h"
#include "core/utils/singleshottimer.h"
#include "core/storages/_chat.h"
#include "core/storages/chatslocalstorageinterface.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <memory>

class CoreThread;
class LocalSettingsStorage;
class ServiceInfoApiInterface;

Q_DECLARE_LOGGING_CATEGORY(lcChatsModel)

// Every chat of the signed-in account, kept in memory and indexed by local
// id, server id, and for single chats by peer contact id and login hash. It
// is the one writer of chat state: it writes through the chats storage first
// and announces each change with its signals.
class ChatsModel : public ChatsModelInterface, public ChatInfoInterface
{
    Q_OBJECT

public:
    static constexpr qint64 kBigAvatarMaxSize = 1049076;
    static constexpr qint64 kSmallAvatarMaxSize = 58100;

    ChatsModel(const std::shared_ptr<CoreThread>& thread,
               std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
               std::shared_ptr<GroupChatServerApiInterface> groupChatServerApi,
               std::shared_ptr<ChatsServiceMessagesInterface> chatsServiceMessages,
               std::shared_ptr<ChatsLocalStorageInterface> chatsLocalStorage,
               std::shared_ptr<ContactIdHashConverterInterface> contactIdHashConverter,
               std::shared_ptr<LocalSettingsStorage> localSettingsStorage,
               std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi);
    ~ChatsModel() override;

    // ChatsModelInterface queries and setters.
    int getChatMembersList(qint64 chatId, QList<qint64>& ids) override;
    int getSingleChatPeerId(qint64 chatId, qint64& contactId) override;
    int getSingleChatId(qint64 contactId, qint64& chatId) override;
    int getChatMemberRoleInChat(qint64 chatId, qint64 contactId, int& role) override;
    int getChatMemberInfo(qint64 chatId, qint64 contactId, ChatMemberInfo& info) override;
    bool updateChatMissedCallsCount(qint64 chatId, int count) override;
    bool updateChatSenderDisplayName(qint64 chatId, const QString& name) override;
    bool updateChatDraftV2Struct(qint64 chatId, const CoreApi::ChatDraftV2& draft) override;
    void getVisibleChatIds(QList<qint64>& ids) override;
    void getChatsList(QList<qint64>& ids) override;
    int getChatName(qint64 chatId, QString& name) override;
    int getChatSmallAvatarV2(qint64 chatId, QByteArray& avatar) override;
    int getChatBigAvatarV2(qint64 chatId, QByteArray& avatar) override;
    int getChatDraftV2Struct(qint64 chatId, CoreApi::ChatDraftV2& draft) override;
    int getChatMuted(qint64 chatId, bool& muted) override;
    int getChatIdOnServer(qint64 chatId, qint64& idOnServer) override;
    int getChatId(qint64 idOnServer, qint64& chatId) override;
    int getDeviceBotChatId(qint64& chatId) override;
    int getChatUnreadMessageCount(qint64 chatId, int& count) override;
    int getChatUnreadMentionCount(qint64 chatId, int& count) override;
    int getChatMissedCallsCount(qint64 chatId, int& count) override;
    int getChatType(qint64 chatId, int& type, CoreApi::ChatProperties& properties) override;
    int getChatCreationDate(qint64 chatId, QDateTime& date) override;
    int getChatReferrerUrl(qint64 chatId, QString& url) override;
    int getChatJoined(qint64 chatId, bool& temporary) override;
    bool containsChat(qint64 chatId) override;
    int getTotalUnreadMessagesCount() override;
    int addChatMissedCallMessage(qint64 chatId, const QString& text, bool flag, qint64& messageId) override;
    int addChatConferenceCallStartedMessage(qint64 chatId, qint64& messageId) override;
    qint64 getChatSmallAvatarMaxSize() override { return kSmallAvatarMaxSize; }
    qint64 getChatBigAvatarMaxSize() override { return kBigAvatarMaxSize; }

    // ChatInfoInterface.
    bool isChatPrivate(qint64 chatId) override;
    bool isChatSingle(qint64 chatId) override;
    bool isChatHidden(qint64 chatId) override;
    bool isGroupOrChannelWithFlag5(qint64 chatId) override;
    bool isChannelWithFlag6(qint64 chatId) override;
    bool getChatFlag11(qint64 chatId) override;
    qint64 getGroupChatId(qint64 idOnServer) override;
    qint64 getChatIdOnServer(qint64 chatId) override;
    qint64 getSingleChatIdByLoginHash(const QByteArray& loginHash, bool& created) override;
    qint64 findSingleChatIdByLoginHash(const QByteArray& loginHash) override;
    QList<QByteArray> getMembersHashes(qint64 chatId) override;
    int getMemberRoleByLoginHash(qint64 chatId, const QByteArray& loginHash) override;
    QString getSenderDisplayName(qint64 chatId) override;
    QString getChatName(qint64 chatId) override;
    ChatKnownCertificates getChatKnownCertificates(qint64 chatId) override;
    bool setChatKnownCertificates(qint64 chatId, const ChatKnownCertificates& certificates) override;
    bool setChatModifiedTimestamp(qint64 chatId, const QDateTime& timestamp) override;
    bool setChatFirstMessages(const ChatFirstMessagesInfo& info) override;
    ChatFirstMessagesInfo getChatFirstMessages(qint64 chatId) override;
    bool setChatLastServiceMessageId(qint64 chatId, const QString& serviceMessageId) override;
    QString getChatLastServiceMessageId(qint64 chatId) override;
    QDateTime getMaxChatsModifiedTimestamp() override;
    bool setChatLastReadServerMessageId(qint64 chatId, qint64 messageId) override;
    qint64 getChatLastReadServerMessageId(qint64 chatId) override;
    bool setChatUnreadCounters(qint64 chatId, int unread, int mentions, const QList<qint64>& mentionIds) override;
    bool addChatUnreadCounters(qint64 chatId, int unreadDelta, int mentionsDelta) override;
    bool addChatUnreadMentions(qint64 chatId, int delta) override;
    qint64 getChatFirstUnreadMentionId(qint64 chatId) override;
    bool addChatUnreadMention(qint64 chatId, qint64 messageId) override;
    bool removeChatUnreadMention(qint64 chatId, qint64 messageId) override;
    void startUnreadTally(qint64 idOnServer) override;
    UnreadTally takeUnreadTally(qint64 idOnServer, qint64 chatId) override;

    qint64 requestOpenSingleChat(qint64 contactId) override;
    void requestOpenSingleChatV2(qint64 contactId, OpenSingleChatResultDelegate delegate) override;
    qint64 requestCreateGroupChat(const QList<CoreApi::ContactIdWithDescription>& members, const QString& chatName,
                                  const QByteArray& bigAvatar, const QByteArray& smallAvatar,
                                  const CoreApi::ChatProperties& properties) override;
    void requestDeleteChat(qint64 chatId) override;
    void requestDeleteChatForAll(qint64 chatId) override;
    void requestCloseChat(qint64 chatId) override;
    void requestLeaveChat(qint64 chatId) override;
    void requestUpdateChatName(qint64 chatId, const QString& name) override;
    void requestUpdateChatAvatarV2(qint64 chatId, const QByteArray& bigAvatar, const QByteArray& smallAvatar) override;
    void requestUpdateChatNameAndAvatarV2(qint64 chatId, const QString& name, const QByteArray& bigAvatar,
                                          const QByteArray& smallAvatar) override;
    void requestAddMembersToChat(qint64 chatId, const CoreApi::ContactIdWithDescription& member) override;
    void requestAddMembersToChatV3(qint64 chatId, const QList<CoreApi::ContactIdWithDescription>& members,
                                   ChatMembersResultDelegate delegate) override;
    void requestRemoveMembersFromChat(qint64 chatId, qint64 contactId) override;
    void requestRemoveMembersFromChatV2(qint64 chatId, const QList<qint64>& contactIds,
                                        ChatMembersResultDelegate delegate) override;
    void requestSetChatAdmin(qint64 chatId, qint64 contactId, bool set) override;
    void requestUserGroupChats() override;
    // Sends hashes of what the chat holds; the server answers with what changed.
    void requestChatInfoUpdate(qint64 chatId) override;
    bool sendChatActivityStatus(qint64 chatId, CoreApi::ChatActivity status) override;
    bool setChatMuted(qint64 chatId, bool muted) override;
    void sendChatScreenshotTaken(qint64 chatId) override;
    void requestChatJoinUrl(qint64 chatId) override;
    void requestJoinToChat(qint64 idOnServer, qint64 key, const QString& referrerUrl, bool flag) override;
    int requestGetChatByParentUrl(const QString& normalizedUrl, const QString& referrerUrl, bool join) override;
    void requestJoinChatByChatId(qint64 chatId) override;
    void requestChatByUrl(const QString& normalizedUrl) override;
    void requestChatCommentsInfoByUrl(const QString& normalizedUrl) override;

    // The join time-outs; Qt timers unless a test drives time.
    void setTimerFactory(SingleShotTimer::Factory factory) { timerFactory_ = std::move(factory); }

    using AfterContactsLoadingCallback = std::function<void()>;
    // Runs the callback once every member of the chat is known to the contacts model.
    void loadContactsThanCallback(qint64 cachedId, qint64 idOnServer, const QList<GroupChatMemberInfo>& members,
                                  AfterContactsLoadingCallback callback);
    void loadContactsAndCreateChat(qint64 cachedId, qint64 idOnServer, const ChatInfoParams& params);

    // Trimmed, without control characters.
    static QString sanitizeChatName(const QString& name);

    bool isGroupOperationInProgress() const;

public slots:
    virtual void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);
    virtual void onGroupsScheduled();
    // Reached only through the meta-object system.
    void acceptGroupChatInvite(std::shared_ptr<_Chat> chat);

signals:
    void callbackUserJoinedMessengerServiceMessageRecieved(qlonglong chatId);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onCallbackCreateGroupChatV3Result(qint64 opaque, qint64 serverGroupId, CoreApi::NewChatResult result);
    void onCallbackGetGroupChatInfoV4Result(GroupChatInfoResult result, qint64 cachedId, qint64 serverChatId,
                                            const GetGroupChatResultParamsV4& params);
    void onCallbackCheckAndGetChatInfoIfChangedResult(GroupChatInfoResult result, quint64 opaqueData,
                                                      uchar fieldsPresence,
                                                      const CheckAndGetChatInfoIfChangedResultParams& params);
    void onCallbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult result, qint64 serverChatId,
                                                const ChatInfoParams& params);
    void onCallbackGetGroupChatBigAvatarV2Result(GroupChatInfoResult result, qint64 cachedId, qint64 localChatId,
                                                 const QByteArray& groupChatBigAvatar);
    void onCallbackCloseGroupChatResult(qint64 localChatId, CoreApi::CloseChatResult result);
    void onCallbackLeaveGroupChatResult(qint64 localChatId, CoreApi::LeaveChatResult result);
    void onCallbackUpdateGroupChatNameResult(qint64 localChatId, CoreApi::UpdateChatResult result);
    void onCallbackUpdateGroupChatAvatarV2Result(qint64 localChatId, CoreApi::UpdateChatResult result);
    void onCallbackAddNewGroupChatUserResult(qint64 requestId, CoreApi::UpdateChatResult result);
    void onCallbackDeleteGroupChatUserResult(qint64 requestId, CoreApi::UpdateChatResult result);
    void onCallbackSetChatAdminResult(qint64 localChatId, CoreApi::SetAdminResult result);
    void onCallbackUpdateGroupChatMembersResult(quint64 opaqueData, CoreApi::UpdateChatMembersResult result);
    void onCallbackGetUserGroupChatsResult(const QList<quint64>& chatIds, quint64 resultCode);
    void onChatScreenshonTakenResult(qint64 localChatId, CoreApi::ChatScreenshonTakenResult result);
    void onCallbackJoinUrlResult(qint64 chatServerId, GroupChatServerApiInterface::JoinUrlResult result,
                                 const QString& url);
    void onCallbackJoinToChatResult(quint64 opaqueData, GroupChatServerApiInterface::JoinToChatResult result);
    void onCallbackGetOrCreateChatByUrlResult(quint64 opaqueData,
                                              GroupChatServerApiInterface::CreateOrJoinNewGroupChatResult result,
                                              qint64 groupId);
    void onCallbackGetChatCommentsInfoByUrlResult(GetLinkedChatInfoByUrlResult result, quint64 opaqueData,
                                                  qint64 serverChatId, const ChatCommentsInfoParams& params);
    void onCallbackWhichUrlResult(quint64 opaqueData, GroupChatServerApiInterface::WhichUrlResult result,
                                  const CoreApi::IVUrlInfo& info);

    void onCallbackCreated(qlonglong idOnServer, QByteArray creatorHash, QList<QPair<QByteArray, QByteArray>> members,
                           QString chatName, QByteArray chatAvatar, QDateTime date, qlonglong properties,
                           QByteArray parentUrl, QByteArray referrer, std::function<void()> onSuccess);
    void onCallbackCreatedV2(qlonglong idOnServer, QByteArray creatorHash, ChatInfoParams params,
                             std::function<void()> onSuccess);
    void onCallbackUserAdded(qlonglong idOnServer, QByteArray initiatorHash, QByteArray addedHash,
                             QString addedDescription, QDateTime date, std::function<void()> onSuccess,
                             bool forceContact);
    void onCallbackUserRemoved(qlonglong idOnServer, QByteArray initiatorHash, QByteArray removedHash, QDateTime date);
    void onCallbackLeaved(qlonglong idOnServer, QByteArray leavedHash, QDateTime date);
    void onCallbackNameChanged(qlonglong idOnServer, QByteArray initiatorHash, QString name, QDateTime date);
    void onCallbackAvatarChanged(qlonglong idOnServer, QByteArray initiatorHash, QByteArray avatar, QDateTime date);
    void onCallbackSetRights(qlonglong idOnServer, QByteArray initiatorHash, QByteArray memberHash,
                             CoreApi::ChatMemberRole role, QDateTime date, std::function<void()> onSuccess,
                             QList<QPair<QByteArray, quint8>> membersNotAdminWithRole);
    void onCallbackYouAdded(qlonglong idOnServer, QByteArray addedHash, ChatInfoParams params,
                            std::function<void()> onSuccess);
    void onCallbackExcluded(qlonglong idOnServer, QByteArray initiatorHash, QDateTime date);
    void onCallbackUserJoined(qlonglong idOnServer, QByteArray initiatorHash, QDateTime date);
    void onCallbackClosed(qlonglong idOnServer, QByteArray initiatorHash, QDateTime date);
    void onCallbackGroupChatMuteChanged(qlonglong chatId, bool muted);
    void onMessageFromUnknownGroupChat(qlonglong idOnServer);
    void onCallbackGroupChatAdded(qlonglong chatId);
    void onCallbackChannelsToSubscribeReceived(QStringList channelsUrls);
    void onCallbackGroupChatDeletedByServiceMessage(qlonglong chatServerId);
    void onCallbackClosedAndDeleted(qlonglong chatServerId);
    void onCallbackSingleChatMessagesDeletedByServiceMessage(QByteArray contactHash);
    void onCallbackUserJoinedMessengerServiceMessageRecieved(QByteArray joinedUserLoginHash,
                                                            std::function<void()> onSuccess);
    void onCallbackNewDeviceAuthorized(QByteArray botsLoginHash, std::function<void()> onSuccess);
    void onCallbackChatFirstMessagesUpdatedViaImport(const QList<ChatFirstMessagesInfo>& info);
    void onCallbackGroupChatActivityStatusNotify(qint64 serverGroupId, const QByteArray& loginHash,
                                                 CoreApi::ChatActivity status);

private:
    using ChatPtr = std::shared_ptr<_Chat>;

    ChatPtr findChat(qint64 chatId) const { return chats_.value(chatId); }
    // For reading only: no reference is taken.
    const _Chat* peekChat(qint64 chatId) const
    {
        const auto found = chats_.constFind(chatId);
        return found == chats_.constEnd() ? nullptr : found->get();
    }
    // The query convention: 1 for an unknown chat, else the value written and 0.
    template <typename Value, typename Read>
    int readChat(qint64 chatId, Value& value, Read read) const
    {
        const _Chat* chat = peekChat(chatId);
        if (!chat)
            return 1;
        value = read(*chat);
        return 0;
    }
    // The member change of that request id, taken out of the requests in flight.
    bool takeMemberUpdate(quint64 requestId, MemberUpdateRequest& request);
    CoreApi::DeleteChatResult deleteChatEverywhere(qint64 chatId, bool forAll);
    void finishSingleMemberUpdate(quint64 requestId, CoreApi::UpdateChatResult result, bool adding);
    void appendChat(const ChatPtr& chat);
    // Drops the chat from the caches (the storage keeps it).
    void removeChat(qint64 chatId);
    void publishGroupOperationState();
    void loadChats();
    void loadDeviceBotChatId();
    bool isGroup(const _Chat& chat) const { return chat.type == 1 || chat.type == 3; }
    bool isSingleOrPrivate(const _Chat& chat) const { return chat.type == 0 || chat.type == 2; }
    void onNewSingleChatResult(qint64 contactId, const ChatPtr& chat, qint64 serverChatId,
                               CoreApi::NewChatResult result, qint64 messageHorizon,
                               const QByteArray& serviceMessageHorizon);
    // A single chat made here for a message has no server id, yet the
    // account's other devices and the server name it by that id (its read
    // position, its mute): the server is asked for the pair's chat.
    void nameSingleChatOnServer(const _Chat& chat);
    void onSingleChatNamed(quint64 opaque, qint64 serverChatId, CoreApi::NewChatResult result, qint64 messageHorizon,
                           const QByteArray& serviceMessageHorizon);
    // Stores and indexes the id with the history horizons (when the answer
    // carries them), then settles what waited for it.
    bool adoptSingleChatServerId(const ChatPtr& chat, qint64 serverChatId, const ChatFirstMessagesInfo* horizon);
    // The single chat held here with the one other member of a one-to-one
    // chat from server data, while it has no server id yet; null otherwise.
    ChatPtr unnamedSingleChatFor(const ChatInfoParams& params) const;
    QList<QPair<QByteArray, QByteArray>> createGroupChatLocally(qint64 chatId,
                                                                const QList<CoreApi::ContactIdWithDescription>& members,
                                                                const QString& name, const QByteArray& smallAvatar,
                                                                const QByteArray& bigAvatar,
                                                                const CoreApi::ChatProperties& properties);
    bool createGroupChatResultOkHandler(qint64 localChatId, qint64 serverGroupId);
    bool updateGroupChatAvatarResultOkHandler(qint64 chatId);
    void applyAddedMembers(const MemberUpdateRequest& request);
    void applyRemovedMembers(const MemberUpdateRequest& request);
    qint64 recordMemberUpdate(MemberUpdateRequest request);

    // Chats from server data.
    void createChatV5(qint64 idOnServer, const ChatInfoParams& params);
    void createChatFromGroupChatInfo(qint64 idOnServer, const GetGroupChatResultParamsV4& info);
    // Returns whether the account's invitation is to be accepted.
    bool processChatMembers(_Chat& chat, const QList<GroupChatMemberInfo>& members, QList<ChatUserEntry>& rows);
    void dropCachedRequests(qint64 idOnServer);
    void resolvePendingJoins(const ChatPtr& chat, qint64 idOnServer);
    void requestContactProfile(qint64 idOnServer, bool forChatsToCreate);
    void onContactProfileLoaded(bool forChatsToCreate, const utility::optional<qint64>& result);
    void clearProfileLoading();
    void runChatCreatedCallbacks(qint64 idOnServer);
    void waitForChat(qint64 idOnServer, std::function<void()> callback);
    bool isQueuedForCreate(qint64 idOnServer) const;

    // Chat information synchronisation.
    struct ChatInfoCheckMembers
    {
        int pending = 0;
        QSet<qint64> listed;
    };
    void applyCheckedMembers(const ChatPtr& chat, quint64 opaque, const QList<GroupChatMemberInfo>& members);
    void addCheckedMember(const ChatPtr& chat, qint64 contactId, int role, const QString& description);
    void onContactProfileLoadedForCheckedChat(quint64 opaque, const ChatPtr& chat, int role,
                                              const QString& description, const utility::optional<qint64>& result);
    void removeUnlistedMembers(const ChatPtr& chat, const QSet<qint64>& listed);

    // Chat changes from service messages.
    bool isChatBeingCreated(qint64 idOnServer) const;
    bool holdOwnCreationNotice(const QByteArray& creatorHash, std::function<void()> replay);
    void releaseCreationNotices();
    void createChatForNotice(qint64 idOnServer, const QByteArray& creatorHash, const QDateTime& date,
                             const ChatInfoParams& params, std::function<void()> onSuccess);
    static bool isSystemChat(const _Chat& chat);
    // A notice for a temporary chat joins it unless the notice is temporary too.
    void confirmTemporaryChat(_Chat& chat, bool stillTemporary);

    // Membership and rights from service messages.
    struct UserAddedNotice
    {
        qint64 idOnServer = 0;
        QByteArray initiatorHash;
        QByteArray addedHash;
        QString addedDescription;
        QDateTime date;
        std::function<void()> onSuccess;
    };
    struct SetRightsNotice
    {
        qint64 idOnServer = 0;
        QByteArray initiatorHash;
        QByteArray memberHash;
        CoreApi::ChatMemberRole role = CoreApi::ChatMemberUser;
        QDateTime date;
        std::function<void()> onSuccess;
        QList<QPair<QByteArray, quint8>> membersNotAdminWithRole;
    };
    void applyUserAdded(const UserAddedNotice& notice, bool forceContact, int failures);
    void applySetRights(const SetRightsNotice& notice, int failures);
    // Loads the profile, then reruns the notice; a profile that keeps failing
    // is given up after a bounded number of runs, at once when logged out.
    void retryAfterProfile(const QByteArray& hash, int failures, std::function<void(int)> rerun);
    void refillChatFromParams(const ChatPtr& chat, const QList<GroupChatMemberInfo>& members, const QString& name,
                              const QByteArray& avatar, const QByteArray& initiatorHash, const QDateTime& date);
    // Adds the member with the role, or gives an existing entry that role.
    void setMemberEntry(_Chat& chat, qint64 contactId, int role);
    void setOwnRoleKeepingEntry(_Chat& chat, int role);
    // The account excluded from the chat of that server id, or null.
    ChatPtr excludeAccount(qint64 idOnServer);

    // Links and joining.
    void doProcessAutoJoinChannelsList();
    void requestJoinToChatInternal(qint64 idOnServer, qint64 key, const QString& referrerUrl, bool flag,
                                   const QString& autoJoinUrl);
    void markChannelJoined(const QString& url);
    void announceJoinByKey(qint64 chatId, CoreApi::GetChatResult result);
    void announceJoinByUrl(qint64 chatId, CoreApi::GetChatResult result);
    void onJoinByKeyTimeout(quint64 opaque);
    void onJoinByUrlTimeout(quint64 opaque);
    quint64 operationOpaque(qint64 chatId);
    qint64 takeOperationChat(qint64 opaque);
    void onChatByUrlTimeout(qint64 serverChatId);
    std::shared_ptr<SingleShotTimer> armJoinTimer(std::function<void()> onTimeout);
    void clearJoins();
    // The counters a batch changes go back with its rollback.
    void keepUnreadForRollback(const _Chat& chat);
    void tallyUnreadMove(qint64 chatId, int unreadMove, int mentionsMove);
    void restoreUnread(qint64 chatId);

    std::shared_ptr<GroupChatServerApiInterface> groupChatServerApi_;
    std::shared_ptr<ChatsServiceMessagesInterface> chatsServiceMessages_;
    std::shared_ptr<ChatsLocalStorageInterface> chatsLocalStorage_;
    std::shared_ptr<ContactIdHashConverterInterface> contactIdHashConverter_;
    std::shared_ptr<LocalSettingsStorage> localSettingsStorage_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;

    QHash<qint64, ChatPtr> chats_;
    QHash<qint64, ChatPtr> chatsByIdOnServer_;
    QHash<qint64, ChatPtr> singleChatsByContactId_;
    QHash<QByteArray, ChatPtr> singleChatsByContactHash_;
    QHash<qint64, QList<OpenSingleChatResultDelegate>> openSingleChatRequests_;
    // The one-shot connection of each open-single-chat request, by contact id.
    QHash<qint64, QObject*> openSingleChatContexts_;
    // The single chats whose server id is asked for: local chat id by the
    // request's opaque, drawn from the connection so that it never meets a
    // cached request's row id.
    QHash<quint64, qint64> singleChatsBeingNamed_;

    bool renameInProgress_ = false;
    bool avatarUpdateInProgress_ = false;
    bool nameAndAvatarUpdateInProgress_ = false;
    bool setAdminInProgress_ = false;
    // Group creations waiting for the server: the chat by its request's id.
    QHash<quint64, qint64> groupChatCreationInProgress_;
    // Creation notices of the account's own groups that came while a creation
    // awaited its answer, replayed once an answer comes.
    QList<std::function<void()>> creationNoticesOnHold_;
    bool closeInProgress_ = false;
    bool leaveInProgress_ = false;
    QString pendingName_;
    QByteArray pendingSmallAvatar_;
    QByteArray pendingBigAvatar_;
    qint64 pendingAdminContactId_ = 0;
    bool pendingAdminFlag_ = false;

    bool onlineState_ = false;
    bool joinTemporaryByKeyInProgress_ = false;
    bool joinTemporaryByUrlInProgress_ = false;
    QHash<quint64, MemberUpdateRequest> memberUpdateRequests_;
    // The chat of each operation in flight by the fresh opaque it travels
    // under: two operations on one chat, or a chat id equal to another
    // request's opaque, never meet in the connection's table of opaques.
    QHash<quint64, qint64> chatOfOperation_;
    // The big-avatar fetch in flight per chat: a second ask joins it.
    QHash<qint64, quint64> bigAvatarFetches_;

    QMultiHash<qint64, QByteArray> contactsToLoad_;
    // Work waiting for the chat of a server id, in the order it came.
    QHash<qint64, QList<std::function<void()>>> chatCreatedCallbacks_;
    quint64 lastProfileRetry_ = 0;
    QHash<quint64, std::shared_ptr<SingleShotTimer>> profileRetryTimers_;
    QList<QPair<qint64, GetGroupChatResultParamsV4>> chatsForCreate_;
    QList<QPair<qint64, AfterContactsLoadingCallback>> chatsWaitingForContacts_;
    QHash<qint64, QList<qint64>> cachedRequestIds_;
    QHash<quint64, qint64> chatInfoCheckRequests_;
    QHash<quint64, ChatInfoCheckMembers> chatInfoCheckMembers_;

    QHash<quint64, PendingJoinByKey> pendingJoinByKey_;
    QHash<quint64, PendingJoinByUrl> pendingJoinByUrl_;
    // Chats by URL the server named, waiting for their creation, each under a time-out.
    QHash<qint64, std::shared_ptr<SingleShotTimer>> pendingChatByUrl_;
    QHash<quint64, QString> chatCommentsInfoRequests_;

    std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi_;
    QStringList channelsToSubscribe_;
    QHash<quint64, QString> whichUrlRequests_;
    SingleShotTimer::Factory timerFactory_;

    qint64 deviceBotChatId_ = 0;

    struct UnreadCounters
    {
        int messages = 0;
        int mentions = 0;
        QList<qint64> mentionIds;
    };
    // Per chat, the counters before the open batch first changed them.
    QHash<qint64, UnreadCounters> unreadBeforeBatch_;
    // By the server id of a held change record: per chat, the moves since it came.
    QHash<qint64, QHash<qint64, UnreadTally>> unreadTallies_;
};
