#pragma once

#include "core/api/groupchatserverapiinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/chatsservicemessagesinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/storages/_chat.h"
#include "core/storages/chatslocalstorageinterface.h"

#include <QByteArray>
#include <QHash>
#include <QList>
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

    qint64 requestOpenSingleChat(qint64 contactId) override;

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
    void onCallbackCreateGroupChatV3Result(qint64 localChatId, qint64 serverGroupId, CoreApi::NewChatResult result);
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

private:
    using ChatPtr = std::shared_ptr<_Chat>;

    ChatPtr findChat(qint64 chatId) const { return chats_.value(chatId); }
    void appendChat(const ChatPtr& chat);
    // Drops the chat from the caches (the storage keeps it).
    void removeChat(qint64 chatId);
    void publishGroupOperationState();
    void loadChats();
    void loadDeviceBotChatId();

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

    bool renameInProgress_ = false;
    bool avatarUpdateInProgress_ = false;
    bool nameAndAvatarUpdateInProgress_ = false;
    bool setAdminInProgress_ = false;
    bool groupChatCreationInProgress_ = false;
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
    // Member additions and removals in flight, by request id: the local chat id.
    QHash<quint64, qint64> memberUpdateRequests_;

    std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi_;
    QStringList channelsToSubscribe_;

    qint64 deviceBotChatId_ = 0;
};
