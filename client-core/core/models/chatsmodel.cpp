#include "core/models/chatsmodel.h"

#include "core/api/serviceinfoapiinterface.h"
#include "core/components/corethread.h"
#include "core/components/dependentcomponents.h"
#include "core/storages/localsettingsstorage.h"
#include "core/utils/qtsingleshottimer.h"

#include <QPointer>
#include <QSet>
#include <QStringList>

#include <algorithm>

Q_LOGGING_CATEGORY(lcChatsModel, "c.chats.md")

namespace {

constexpr char kChatsModelSpecialIdsSection[] = "specialChatIdsSection";
constexpr char kChatsModelDeviceBotKey[] = "deviceBotChatId";

QString chatsModelIdList(const QList<qint64>& ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts << QString::number(id);
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

}  // namespace

ChatsModel::ChatsModel(const std::shared_ptr<CoreThread>& thread,
                       std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher,
                       std::shared_ptr<GroupChatServerApiInterface> groupChatServerApi,
                       std::shared_ptr<ChatsServiceMessagesInterface> chatsServiceMessages,
                       std::shared_ptr<ChatsLocalStorageInterface> chatsLocalStorage,
                       std::shared_ptr<ContactIdHashConverterInterface> contactIdHashConverter,
                       std::shared_ptr<LocalSettingsStorage> localSettingsStorage,
                       std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi)
    : ChatsModelInterface(true)
    , groupChatServerApi_(std::move(groupChatServerApi))
    , chatsServiceMessages_(std::move(chatsServiceMessages))
    , chatsLocalStorage_(std::move(chatsLocalStorage))
    , contactIdHashConverter_(std::move(contactIdHashConverter))
    , localSettingsStorage_(std::move(localSettingsStorage))
    , stateDispatcher_(std::move(stateDispatcher))
    , serviceInfoApi_(std::move(serviceInfoApi))
{
    timerFactory_ = QtSingleShotTimer::factory();
    setObjectName(QStringLiteral("ChatsModel"));
    if (thread)
        moveToThread(thread.get());
    qRegisterMetaType<GetGroupChatResultParamsV4>("GetGroupChatResultParamsV4");
    qRegisterMetaType<CheckAndGetChatInfoIfChangedResultParams>("CheckAndGetChatInfoIfChangedResultParams");
    qRegisterMetaType<CoreApi::ChatDraftV2>("::CoreApi::ChatDraftV2");
    qRegisterMetaType<CoreApi::ChatDraftV2>("const ::CoreApi::ChatDraftV2&");
    qRegisterMetaType<CoreApi::ChatProperties>("const ::CoreApi::ChatTypeProperties&");
}

ChatsModel::~ChatsModel() = default;

// --- lifecycle -----------------------------------------------------------------

bool ChatsModel::doInitialize()
{
    if (!dependentComponentsReady({groupChatServerApi_.get(), chatsServiceMessages_.get(), chatsLocalStorage_.get(),
                                   contactIdHashConverter_.get(), stateDispatcher_.get()}))
        return false;

    using G = GroupChatServerApiInterface;
    using S = ChatsServiceMessagesInterface;
    using M = ChatsModel;
    const G* api = groupChatServerApi_.get();
    const S* service = chatsServiceMessages_.get();
    connections_ << connect(api, &G::callbackCreateGroupChatV3Result, this, &M::onCallbackCreateGroupChatV3Result)
                 << connect(api, &G::callbackGetGroupChatInfoV4Result, this, &M::onCallbackGetGroupChatInfoV4Result)
                 << connect(api, &G::callbackCheckAndGetChatInfoIfChangedResult, this,
                            &M::onCallbackCheckAndGetChatInfoIfChangedResult)
                 << connect(api, &G::callbackGetLinkedChatInfoByUrlResult, this,
                            &M::onCallbackGetLinkedChatInfoByUrlResult)
                 << connect(api, &G::callbackGetGroupBigAvatarV2Result, this,
                            &M::onCallbackGetGroupChatBigAvatarV2Result)
                 << connect(api, &G::callbackCloseGroupChatResult, this, &M::onCallbackCloseGroupChatResult)
                 << connect(api, &G::callbackLeaveGroupChatResult, this, &M::onCallbackLeaveGroupChatResult)
                 << connect(api, &G::callbackUpdateGroupChatNameResult, this, &M::onCallbackUpdateGroupChatNameResult)
                 << connect(api, &G::callbackUpdateGroupChatAvatarV2Result, this,
                            &M::onCallbackUpdateGroupChatAvatarV2Result)
                 << connect(api, &G::callbackAddNewGroupChatUserResult, this, &M::onCallbackAddNewGroupChatUserResult)
                 << connect(api, &G::callbackDeleteGroupChatUserResult, this, &M::onCallbackDeleteGroupChatUserResult)
                 << connect(api, &G::callbackSetGroupChatAdminResult, this, &M::onCallbackSetChatAdminResult)
                 << connect(api, &G::callbackUpdateGroupChatMembersResult, this,
                            &M::onCallbackUpdateGroupChatMembersResult)
                 << connect(api, &G::callbackGetUserGroupChatsResult, this, &M::onCallbackGetUserGroupChatsResult)
                 << connect(api, &G::callbackGroupsScheduled, this, &M::onGroupsScheduled)
                 << connect(api, &G::callbackChatScreenshotTakenResult, this, &M::onChatScreenshonTakenResult)
                 << connect(api, &G::callbackJoinUrlResult, this, &M::onCallbackJoinUrlResult)
                 << connect(api, &G::callbackJoinToChatResult, this, &M::onCallbackJoinToChatResult)
                 << connect(api, &G::callbackCreateOrJoinNewGroupChatResult, this,
                            &M::onCallbackGetOrCreateChatByUrlResult)
                 << connect(api, &G::callbackGetChatCommentsInfoByUrlResult, this,
                            &M::onCallbackGetChatCommentsInfoByUrlResult)
                 << connect(service, &S::callbackCreated, this, &M::onCallbackCreated)
                 << connect(service, &S::callbackCreatedV2, this, &M::onCallbackCreatedV2)
                 << connect(service, &S::callbackUserAdded, this, &M::onCallbackUserAdded)
                 << connect(service, &S::callbackUserRemoved, this, &M::onCallbackUserRemoved)
                 << connect(service, &S::callbackLeaved, this, &M::onCallbackLeaved)
                 << connect(service, &S::callbackNameChanged, this, &M::onCallbackNameChanged)
                 << connect(service, &S::callbackAvatarChanged, this, &M::onCallbackAvatarChanged)
                 << connect(service, &S::callbackSetRights, this, &M::onCallbackSetRights)
                 << connect(service, &S::callbackYouAdded, this, &M::onCallbackYouAdded)
                 << connect(service, &S::callbackExcluded, this, &M::onCallbackExcluded)
                 << connect(service, &S::callbackUserJoined, this, &M::onCallbackUserJoined)
                 << connect(service, &S::callbackClosed, this, &M::onCallbackClosed)
                 << connect(service, &S::callbackGroupChatMuteChanged, this, &M::onCallbackGroupChatMuteChanged)
                 << connect(service, &S::callbackMessageFromUnknownGroupChat, this, &M::onMessageFromUnknownGroupChat)
                 << connect(service, &S::callbackVoiceCallService, this, &M::callbackChatCallService)
                 << connect(stateDispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged, this,
                            &M::onStateChanged)
                 << connect(this, &M::callbackGroupChatAdded, this, &M::onCallbackGroupChatAdded)
                 << connect(api, &G::callbackNewSingleChatResult, this,
                            [this](qlonglong opaque, qlonglong serverChatId, CoreApi::NewChatResult result,
                                   qlonglong messageHorizon, const QByteArray& serviceMessageHorizon) {
                                onSingleChatNamed(quint64(opaque), serverChatId, result, messageHorizon,
                                                  serviceMessageHorizon);
                            });
    // The service-information API is optional: its channel list then never comes.
    if (serviceInfoApi_)
        connections_ << connect(serviceInfoApi_.get(), &ServiceInfoApiInterface::callbackChannelsToSubscribeReceived,
                                this, &M::onCallbackChannelsToSubscribeReceived);
    connections_ << connect(api, &G::callbackWhichUrlResult, this, &M::onCallbackWhichUrlResult)
                 << connect(service, &S::callbackGroupChatDeletedByServiceMessage, this,
                            &M::onCallbackGroupChatDeletedByServiceMessage)
                 << connect(service, &S::callbackGroupChatDeletedByAdminServiceMessage, this,
                            &M::onCallbackClosedAndDeleted)
                 << connect(service, &S::callbackSingleChatMessagesDeletedByServiceMessage, this,
                            &M::onCallbackSingleChatMessagesDeletedByServiceMessage)
                 << connect(service, &S::callbackUserJoinedMessengerServiceMessageRecieved, this,
                            &M::onCallbackUserJoinedMessengerServiceMessageRecieved)
                 << connect(service, &S::callbackNewDeviceAuthorized, this, &M::onCallbackNewDeviceAuthorized)
                 << connect(chatsLocalStorage_.get(), &ChatsLocalStorageInterface::callbackChatFirstMessagesUpdatedViaImport,
                            this, &M::onCallbackChatFirstMessagesUpdatedViaImport)
                 << connect(api, &G::callbackGroupChatActivityStatusNotify, this,
                            &M::onCallbackGroupChatActivityStatusNotify);

    loadChats();
    loadDeviceBotChatId();
    joinTemporaryByKeyInProgress_ = false;
    joinTemporaryByUrlInProgress_ = false;
    return ChatsModelInterface::doInitialize();
}

void ChatsModel::loadChats()
{
    QList<_Chat> loaded;
    if (!chatsLocalStorage_->loadAllChats(loaded, true))
        return;
    const qint64 myId = contactIdHashConverter_->getMyContactId();
    for (_Chat& chat : loaded) {
        if (chat.type == 0 && chat.members.size() == 1) {
            if (chat.members.constBegin().key() == myId)
                chat.type = 2;
            else
                chat.members.insert(myId, ChatMemberInfo{CoreApi::ChatMemberUser, QString()});
        }
        // A storage that reads them with the row hands them over already.
        if (chat.firstMessages.chatId != chat.id) {
            const QPair<qint64, QString> first = chatsLocalStorage_->getChatFirstMessages(chat.id);
            chat.firstMessages = ChatFirstMessagesInfo{chat.id, first.first, first.second};
        }
        const auto cached = std::make_shared<_Chat>(std::move(chat));
        appendChat(cached);
        // The system chat of an earlier session is used again.
        if (isSystemChat(*cached))
            chatsByIdOnServer_.insert(0, cached);
    }
}

void ChatsModel::loadDeviceBotChatId()
{
    if (!localSettingsStorage_)
        return;
    const QString section = QLatin1String(kChatsModelSpecialIdsSection);
    const QString key = QLatin1String(kChatsModelDeviceBotKey);
    deviceBotChatId_ = localSettingsStorage_->getValue(section, key).toLongLong();
    if (deviceBotChatId_ != 0)
        return;
    // The id is only reserved: the bot's chat row is made when the bot speaks.
    qint64 reserved = 0;
    if (chatsLocalStorage_->reserveNextChatId(reserved) && reserved != 0) {
        deviceBotChatId_ = reserved;
        localSettingsStorage_->setValue(section, key, reserved);
    }
}

void ChatsModel::doDeinitialize()
{
    const bool wasBusy = isGroupOperationInProgress();
    chats_.clear();
    unreadBeforeBatch_.clear();
    unreadTallies_.clear();
    chatsByIdOnServer_.clear();
    singleChatsByContactId_.clear();
    singleChatsByContactHash_.clear();
    openSingleChatRequests_.clear();
    qDeleteAll(openSingleChatContexts_);
    openSingleChatContexts_.clear();
    singleChatsBeingNamed_.clear();
    renameInProgress_ = false;
    avatarUpdateInProgress_ = false;
    nameAndAvatarUpdateInProgress_ = false;
    setAdminInProgress_ = false;
    groupChatCreationInProgress_.clear();
    creationNoticesOnHold_.clear();
    closeInProgress_ = false;
    leaveInProgress_ = false;
    memberUpdateRequests_.clear();
    chatOfOperation_.clear();
    bigAvatarFetches_.clear();
    pendingName_.clear();
    pendingSmallAvatar_.clear();
    pendingBigAvatar_.clear();
    // Waiting callbacks are dropped unrun: their chats belong to this container.
    clearProfileLoading();
    chatsWaitingForContacts_.clear();
    chatsForCreate_.clear();
    chatInfoCheckRequests_.clear();
    chatInfoCheckMembers_.clear();
    profileRetryTimers_.clear();
    onlineState_ = false;
    // Nothing of one container may reach the next.
    clearJoins();
    channelsToSubscribe_.clear();
    deviceBotChatId_ = 0;
    if (wasBusy && stateDispatcher_)
        stateDispatcher_->setFetchingGroupsDataState(false);
    ChatsModelInterface::doDeinitialize();
}

// --- caches --------------------------------------------------------------------

void ChatsModel::appendChat(const ChatPtr& chat)
{
    chats_.insert(chat->id, chat);
    if (chat->idOnServer != 0)
        chatsByIdOnServer_.insert(chat->idOnServer, chat);
    if (chat->hidden || chat->type != 0) {
        if (chat->type == 2) {
            singleChatsByContactId_.insert(contactIdHashConverter_->getMyContactId(), chat);
            singleChatsByContactHash_.insert(contactIdHashConverter_->getMyHash(), chat);
        }
        return;
    }
    qint64 peer = 0;
    const int result = getSingleChatPeerId(chat->id, peer);
    if (result != 0) {
        qCCritical(lcChatsModel).noquote() << objectName() << "appendChat"
                                           << "gettint single chat member error: " << result;
        return;
    }
    singleChatsByContactId_.insert(peer, chat);
    singleChatsByContactHash_.insert(contactIdHashConverter_->getHashByContactId(peer), chat);
}

void ChatsModel::removeChat(qint64 chatId)
{
    const ChatPtr chat = chats_.take(chatId);
    if (!chat)
        return;
    if (chat->idOnServer != 0 && chatsByIdOnServer_.value(chat->idOnServer) == chat)
        chatsByIdOnServer_.remove(chat->idOnServer);
    for (auto it = singleChatsByContactId_.begin(); it != singleChatsByContactId_.end();) {
        if (it.value() == chat)
            it = singleChatsByContactId_.erase(it);
        else
            ++it;
    }
    for (auto it = singleChatsByContactHash_.begin(); it != singleChatsByContactHash_.end();) {
        if (it.value() == chat)
            it = singleChatsByContactHash_.erase(it);
        else
            ++it;
    }
    emit chatRemovedInternal(chat->id, chat->idOnServer);
}

bool ChatsModel::isGroupOperationInProgress() const
{
    return renameInProgress_ || avatarUpdateInProgress_ || nameAndAvatarUpdateInProgress_ || setAdminInProgress_
           || !groupChatCreationInProgress_.isEmpty() || closeInProgress_ || leaveInProgress_ || !memberUpdateRequests_.isEmpty()
           || !openSingleChatRequests_.isEmpty();
}

void ChatsModel::publishGroupOperationState()
{
    stateDispatcher_->setFetchingGroupsDataState(isGroupOperationInProgress());
}

// --- opening a single chat -----------------------------------------------------

qint64 ChatsModel::requestOpenSingleChat(qint64 contactId)
{
    if (const ChatPtr existing = singleChatsByContactId_.value(contactId)) {
        emit callbackOpenSingleChatResult(existing->id, CoreApi::NewChatOk);
        return existing->id;
    }
    qint64 newId = 0;
    if (!chatsLocalStorage_->addNewSingleChat(contactId, newId)) {
        emit callbackOpenSingleChatResult(-1, CoreApi::NewChatUnknownError);
        return -1;
    }
    const bool own = contactId == contactIdHashConverter_->getMyContactId();
    auto chat = std::make_shared<_Chat>(newId, own ? 2 : 0);
    chat->members.insert(contactId, ChatMemberInfo{CoreApi::ChatMemberUser, QString()});
    appendChat(chat);
    emit callbackChatCreated(newId, chat->creationDate);
    emit callbackOpenSingleChatResult(newId, CoreApi::NewChatOk);
    // Offline, going online names it.
    if (onlineState_)
        nameSingleChatOnServer(*chat);
    return newId;
}

// --- ChatsModelInterface queries -----------------------------------------------

int ChatsModel::getChatMembersList(qint64 chatId, QList<qint64>& ids)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat)
        return 1;
    const QList<qint64> members = chat->members.keys();
    qCDebug(lcChatsModel).noquote() << objectName() << "getChatMembersList" << chat->properties.flags[2]
                                    << chatsModelIdList(members);
    ids.append(members);
    // Flag 2 hides the account from the member list unless it is an admin.
    const qint64 myId = contactIdHashConverter_->getMyContactId();
    const auto own = chat->members.constFind(myId);
    if (chat->properties.flags[2] && own != chat->members.constEnd() && own->role != CoreApi::ChatMemberAdmin)
        ids.removeOne(myId);
    return 0;
}

int ChatsModel::getSingleChatPeerId(qint64 chatId, qint64& contactId)
{
    const qint64 myId = contactIdHashConverter_->getMyContactId();
    if (isChatPrivate(chatId)) {
        contactId = myId;
        return 0;
    }
    if (!isChatSingle(chatId))
        return 3;
    QList<qint64> members;
    const int result = getChatMembersList(chatId, members);
    if (result != 0)
        return result;
    if (members.isEmpty()) {
        qCWarning(lcChatsModel).noquote().nospace()
            << objectName() << " getChatMembersList return empty members list for single chat, chatid=" << chatId;
        return 3;
    }
    for (qint64 member : members) {
        if (member != myId) {
            contactId = member;
            return 0;
        }
    }
    qCWarning(lcChatsModel).noquote().nospace()
        << objectName() << " getChatMembersList return list with only my contactId, chatid=" << chatId;
    return 3;
}

int ChatsModel::getSingleChatId(qint64 contactId, qint64& chatId)
{
    const ChatPtr chat = singleChatsByContactId_.value(contactId);
    if (!chat)
        return 1;
    chatId = chat->id;
    return 0;
}

int ChatsModel::getChatMemberRoleInChat(qint64 chatId, qint64 contactId, int& role)
{
    ChatMemberInfo info;
    const int result = getChatMemberInfo(chatId, contactId, info);
    if (result == 0)
        role = info.role;
    return result;
}

int ChatsModel::getChatMemberInfo(qint64 chatId, qint64 contactId, ChatMemberInfo& info)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat)
        return 1;
    const auto member = chat->members.constFind(contactId);
    if (member == chat->members.constEnd())
        return 2;
    info = *member;
    return 0;
}

bool ChatsModel::updateChatMissedCallsCount(qint64 chatId, int count)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat || !chatsLocalStorage_->setChatMissedCallsCount(chatId, count))
        return false;
    chat->missedCallsCount = count;
    return true;
}

bool ChatsModel::updateChatSenderDisplayName(qint64 chatId, const QString& name)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat || !chatsLocalStorage_->setChatSenderDisplayName(chatId, name))
        return false;
    chat->senderDisplayName = name;
    return true;
}

bool ChatsModel::updateChatDraftV2Struct(qint64 chatId, const CoreApi::ChatDraftV2& draft)
{
    CoreApi::ChatDraftV2 stored = draft;
    if (stored.type == CoreApi::ChatDraftPlain)
        stored.messageId = 0;
    const ChatPtr chat = findChat(chatId);
    if (!chat || !chatsLocalStorage_->setChatDraft(chatId, stored))
        return false;
    chat->draft = stored;
    emit callbackChatDraftChanged(chatId, stored);
    return true;
}

void ChatsModel::getVisibleChatIds(QList<qint64>& ids)
{
    for (const ChatPtr& chat : qAsConst(chats_)) {
        if (!chat->hidden && !chat->temporary)
            ids.append(chat->id);
    }
}

namespace {

// A one-to-one chat is addressed by its peer: the chat a received message
// opened has no server id and still belongs in the list.
bool chatsModelIsOneToOne(const _Chat& chat)
{
    return chat.type == 0 || chat.type == 2;
}

}  // namespace

void ChatsModel::getChatsList(QList<qint64>& ids)
{
    if (!chatsLocalStorage_->getChatIdsOrderedByLastMessage(ids)) {
        qCWarning(lcChatsModel).noquote() << objectName() << "getChatsListOrdered, getChatsIdsOrdered failed!";
        return;
    }
    // Always filtered: a storage order that happens to cover every cached chat
    // still holds the hidden and temporary ones.
    const QSet<qint64> listed(ids.cbegin(), ids.cend());
    QSet<qint64> dropped;
    QList<qint64> appended;
    for (const ChatPtr& chat : qAsConst(chats_)) {
        if (!listed.contains(chat->id)) {
            if (!chat->hidden && !chat->temporary && chat->idOnServer != 0)
                appended.append(chat->id);
        } else if (chat->hidden || chat->temporary
                   || (chat->idOnServer == 0 && !chat->properties.flags[11] && !chatsModelIsOneToOne(*chat))) {
            dropped.insert(chat->id);
        }
    }
    if (!dropped.isEmpty())
        ids.erase(std::remove_if(ids.begin(), ids.end(), [&](qint64 id) { return dropped.contains(id); }), ids.end());
    ids.append(appended);
}

int ChatsModel::getChatName(qint64 chatId, QString& name)
{
    return readChat(chatId, name, [](const _Chat& chat) { return chat.chatName; });
}

int ChatsModel::getChatSmallAvatarV2(qint64 chatId, QByteArray& avatar)
{
    return readChat(chatId, avatar, [](const _Chat& chat) { return chat.chatAvatar; });
}

int ChatsModel::getChatBigAvatarV2(qint64 chatId, QByteArray& avatar)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat)
        return 1;
    if (!chat->chatBigAvatar.isEmpty()) {
        avatar = chat->chatBigAvatar;
        return 0;
    }
    qCDebug(lcChatsModel).noquote() << objectName() << "getChatBigAvatarV2"
                                    << "local chatId:" << chatId << "groupChatBigAvatar is empty.";
    if (!bigAvatarFetches_.contains(chatId)) {
        const quint64 opaque = operationOpaque(chatId);
        bigAvatarFetches_.insert(chatId, opaque);
        groupChatServerApi_->requestGroupAvatarV2(chat->idOnServer, opaque);
    }
    avatar = chat->chatAvatar;
    return 0;
}

void ChatsModel::onCallbackGetGroupChatBigAvatarV2Result(GroupChatInfoResult result, qint64 opaque,
                                                         qint64 localChatId, const QByteArray& groupChatBigAvatar)
{
    Q_UNUSED(localChatId)
    const qint64 cachedId = takeOperationChat(opaque);
    bigAvatarFetches_.remove(cachedId);
    switch (result) {
    case GroupChatInfoResult::Ok:
        if (const ChatPtr chat = findChat(cachedId)) {
            chat->chatBigAvatar = groupChatBigAvatar;
            chatsLocalStorage_->setChatBigAvatar(cachedId, groupChatBigAvatar);
            if (chat->chatAvatar.isEmpty() && !groupChatBigAvatar.isEmpty()) {
                chat->chatAvatar = groupChatBigAvatar;
                chatsLocalStorage_->setChatAvatar(cachedId, groupChatBigAvatar);
            }
        }
        if (!groupChatBigAvatar.isEmpty())
            emit callbackChatBigAvatarLoaded(cachedId);
        break;
    case GroupChatInfoResult::ChatNotFound:
        qCDebug(lcChatsModel).noquote() << objectName()
                                        << "onCallbackGetGroupChatBigAvatarV2Result USER NOT EXIST ERROR: " << cachedId;
        break;
    case GroupChatInfoResult::NotAllowed:
        qCDebug(lcChatsModel).noquote() << objectName() << "onCallbackGetGroupChatBigAvatarV2Result DB ERROR: "
                                        << cachedId;
        break;
    default:
        qCDebug(lcChatsModel).noquote() << objectName() << "onCallbackGetGroupChatBigAvatarV2Result UNKNOWN ERROR: "
                                        << cachedId;
        break;
    }
    publishGroupOperationState();
}

quint64 ChatsModel::operationOpaque(qint64 chatId)
{
    const quint64 opaque = groupChatServerApi_->nextOpaque();
    chatOfOperation_.insert(opaque, chatId);
    return opaque;
}

qint64 ChatsModel::takeOperationChat(qint64 opaque)
{
    const auto found = chatOfOperation_.find(quint64(opaque));
    // An opaque this model did not draw names the chat itself.
    if (found == chatOfOperation_.end())
        return opaque;
    const qint64 chatId = *found;
    chatOfOperation_.erase(found);
    return chatId;
}

int ChatsModel::getChatDraftV2Struct(qint64 chatId, CoreApi::ChatDraftV2& draft)
{
    return readChat(chatId, draft, [](const _Chat& chat) { return chat.draft; });
}

int ChatsModel::getChatMuted(qint64 chatId, bool& muted)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat)
        return 1;
    muted = chat->type != 2 && chat->muted;
    return 0;
}

int ChatsModel::getChatIdOnServer(qint64 chatId, qint64& idOnServer)
{
    return readChat(chatId, idOnServer, [](const _Chat& chat) { return chat.idOnServer; });
}

int ChatsModel::getChatId(qint64 idOnServer, qint64& chatId)
{
    const ChatPtr chat = chatsByIdOnServer_.value(idOnServer);
    if (!chat)
        return 1;
    chatId = chat->id;
    return 0;
}

int ChatsModel::getDeviceBotChatId(qint64& chatId)
{
    if (deviceBotChatId_ == 0)
        return 1;
    chatId = deviceBotChatId_;
    return 0;
}

int ChatsModel::getChatUnreadMessageCount(qint64 chatId, int& count)
{
    return readChat(chatId, count, [](const _Chat& chat) { return chat.unreadMessagesCount; });
}

int ChatsModel::getChatUnreadMentionCount(qint64 chatId, int& count)
{
    return readChat(chatId, count, [](const _Chat& chat) { return chat.unreadMentionsCount; });
}

int ChatsModel::getChatMissedCallsCount(qint64 chatId, int& count)
{
    return readChat(chatId, count, [](const _Chat& chat) { return chat.missedCallsCount; });
}

int ChatsModel::getChatType(qint64 chatId, int& type, CoreApi::ChatProperties& properties)
{
    const _Chat* chat = peekChat(chatId);
    if (!chat)
        return 1;
    type = chat->type;
    properties = chat->properties;
    return 0;
}

int ChatsModel::getChatCreationDate(qint64 chatId, QDateTime& date)
{
    // The storage loads the instant in UTC.
    return readChat(chatId, date, [](const _Chat& chat) { return chat.creationDate.toLocalTime(); });
}

int ChatsModel::getChatReferrerUrl(qint64 chatId, QString& url)
{
    return readChat(chatId, url, [](const _Chat& chat) { return chat.referrer; });
}

int ChatsModel::getChatJoined(qint64 chatId, bool& temporary)
{
    return readChat(chatId, temporary, [](const _Chat& chat) { return chat.temporary; });
}

bool ChatsModel::containsChat(qint64 chatId) { return chats_.contains(chatId); }

int ChatsModel::getTotalUnreadMessagesCount()
{
    int total = 0;
    for (const ChatPtr& chat : qAsConst(chats_)) {
        if (chat->unreadMessagesCount > 0 && !chat->muted && !chat->hidden)
            total += chat->unreadMessagesCount;
    }
    return total;
}

int ChatsModel::addChatMissedCallMessage(qint64 chatId, const QString& text, bool flag, qint64& messageId)
{
    if (!chats_.contains(chatId))
        return 1;
    messageId = chatsServiceMessages_->addMissedCallMessage(chatId, text, flag);
    return 0;
}

int ChatsModel::addChatConferenceCallStartedMessage(qint64 chatId, qint64& messageId)
{
    if (!chats_.contains(chatId))
        return 1;
    messageId = chatsServiceMessages_->addConferenceCallStartedMessage(chatId);
    return 0;
}

// --- ChatInfoInterface ---------------------------------------------------------

bool ChatsModel::isChatPrivate(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat)
        return false;
    if (chat->type == 2)
        return true;
    return chat->type == 0 && chat->members.size() == 1
           && chat->members.constBegin().key() == contactIdHashConverter_->getMyContactId();
}

bool ChatsModel::isChatSingle(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        qCDebug(lcChatsModel).noquote().nospace() << objectName() << " isChatSingle chat not found, chatid=" << chatId;
        return false;
    }
    return chat->type == 0;
}

bool ChatsModel::isChatHidden(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        qCDebug(lcChatsModel).noquote().nospace()
            << objectName() << " isChatHidden chat not found, chatid=" << chatId;
        return false;
    }
    return chat->hidden;
}

bool ChatsModel::isGroupOrChannelWithFlag5(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    return chat && (chat->type == 1 || chat->type == 3) && chat->properties.flags[5];
}

bool ChatsModel::isChannelWithFlag6(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    return chat && chat->type == 3 && chat->properties.flags[6];
}

bool ChatsModel::getChatFlag11(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    return chat && chat->properties.flags[11];
}

qint64 ChatsModel::getGroupChatId(qint64 idOnServer)
{
    const auto found = chatsByIdOnServer_.constFind(idOnServer);
    const _Chat* chat = found == chatsByIdOnServer_.constEnd() ? nullptr : found->get();
    if (!chat) {
        qCWarning(lcChatsModel).noquote().nospace()
            << objectName() << " getGroupChatId chat not found, chatIdOnServer=" << idOnServer;
        return 0;
    }
    return chat->id;
}

qint64 ChatsModel::getChatIdOnServer(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        qCWarning(lcChatsModel).noquote().nospace()
            << objectName() << " getChatIdOnServer chat not found, chatId=" << chatId;
        return 0;
    }
    return chat->idOnServer;
}

qint64 ChatsModel::getSingleChatIdByLoginHash(const QByteArray& loginHash, bool& created)
{
    if (const ChatPtr chat = singleChatsByContactHash_.value(loginHash)) {
        created = false;
        return chat->id;
    }
    const qint64 contactId = contactIdHashConverter_->getContactIdByHash(loginHash);
    if (contactId == 0) {
        // No contact could be made for the hash: a chat without a peer would be no chat.
        created = false;
        qCWarning(lcChatsModel).noquote() << objectName() << "getSingleChatIdByLoginHash no contact for the hash";
        return 0;
    }
    created = true;
    const qint64 chatId = requestOpenSingleChat(contactId);
    // Made for what arrived (a first message, a notice), not asked for by the
    // user: announced like a chat the server made, or no list would show it.
    if (chatId > 0)
        emit callbackGroupChatAdded(chatId);
    return chatId;
}

qint64 ChatsModel::findSingleChatIdByLoginHash(const QByteArray& loginHash)
{
    const ChatPtr chat = singleChatsByContactHash_.value(loginHash);
    return chat ? chat->id : 0;
}

QList<QByteArray> ChatsModel::getMembersHashes(qint64 chatId)
{
    QList<QByteArray> hashes;
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        qCWarning(lcChatsModel).noquote().nospace()
            << objectName() << " getMembersHashes chat not found, chatId=" << chatId;
        return hashes;
    }
    // The account comes last, whatever the hash order: callers take the first
    // of a one-to-one chat as its other party, to address and encrypt for.
    const qint64 myId = contactIdHashConverter_->getMyContactId();
    for (auto it = chat->members.constBegin(); it != chat->members.constEnd(); ++it) {
        if (it.key() != myId)
            hashes.append(contactIdHashConverter_->getHashByContactId(it.key()));
    }
    if (chat->members.contains(myId))
        hashes.append(contactIdHashConverter_->getHashByContactId(myId));
    return hashes;
}

int ChatsModel::getMemberRoleByLoginHash(qint64 chatId, const QByteArray& loginHash)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat || loginHash.isEmpty())
        return -1;
    for (auto it = chat->members.constBegin(); it != chat->members.constEnd(); ++it) {
        if (contactIdHashConverter_->getHashByContactId(it.key()) == loginHash)
            return it->role;
    }
    return -1;
}

QString ChatsModel::getSenderDisplayName(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        qCWarning(lcChatsModel).noquote().nospace()
            << objectName() << " getSenderDisplayName chat not found, chatId=" << chatId;
        return QString();
    }
    return chat->senderDisplayName;
}

QString ChatsModel::getChatName(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        qCWarning(lcChatsModel).noquote().nospace() << objectName() << " getChatName chat not found, chatId=" << chatId;
        return QString();
    }
    return chat->chatName;
}

ChatKnownCertificates ChatsModel::getChatKnownCertificates(qint64 chatId)
{
    ChatKnownCertificates certificates;
    chatsLocalStorage_->getChatKnownCertificates(chatId, certificates);
    return certificates;
}

bool ChatsModel::setChatKnownCertificates(qint64 chatId, const ChatKnownCertificates& certificates)
{
    return chatsLocalStorage_->setChatKnownCertificates(chatId, certificates);
}

bool ChatsModel::setChatModifiedTimestamp(qint64 chatId, const QDateTime& timestamp)
{
    return chatsLocalStorage_->setChatModifiedTimestamp(chatId, timestamp);
}

bool ChatsModel::setChatFirstMessages(const ChatFirstMessagesInfo& info)
{
    if (const ChatPtr chat = findChat(info.chatId))
        chat->firstMessages = info;
    chatsLocalStorage_->setChatFirstMessages(info.chatId, info.firstMessageId, info.firstServiceMessage);
    return true;
}

ChatFirstMessagesInfo ChatsModel::getChatFirstMessages(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    return chat ? chat->firstMessages : ChatFirstMessagesInfo();
}

bool ChatsModel::setChatLastServiceMessageId(qint64 chatId, const QString& serviceMessageId)
{
    chatsLocalStorage_->setChatLastServiceMessageId(chatId, serviceMessageId);
    return true;
}

QString ChatsModel::getChatLastServiceMessageId(qint64 chatId)
{
    return chatsLocalStorage_->getChatLastServiceMessageId(chatId);
}

QDateTime ChatsModel::getMaxChatsModifiedTimestamp() { return chatsLocalStorage_->getMaxChatsModifiedTimestamp(); }

bool ChatsModel::setChatLastReadServerMessageId(qint64 chatId, qint64 messageId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat || messageId <= chat->lastReadServerMessageId)
        return false;
    chat->lastReadServerMessageId = messageId;
    chatsLocalStorage_->setChatLastReadServerMessageId(chatId, messageId);
    return true;
}

qint64 ChatsModel::getChatLastReadServerMessageId(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    return chat ? chat->lastReadServerMessageId : 0;
}

bool ChatsModel::setChatUnreadCounters(qint64 chatId, int unread, int mentions, const QList<qint64>& mentionIds)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat || chat->hidden)
        return false;
    keepUnreadForRollback(*chat);
    chatsLocalStorage_->transaction();
    bool changed = false;
    const int unreadBefore = chat->unreadMessagesCount;
    const int mentionsBefore = chat->unreadMentionsCount;
    if (unread != chat->unreadMessagesCount && chatsLocalStorage_->setChatUnreadMessagesCount(chatId, unread)) {
        chat->unreadMessagesCount = unread;
        changed = true;
    }
    const int effectiveMentions = unread != 0 ? mentions : 0;
    if (effectiveMentions != -1 && effectiveMentions != chat->unreadMentionsCount
        && chatsLocalStorage_->setChatUnreadMentions(chatId, effectiveMentions, mentionIds)) {
        chat->unreadMentionsCount = effectiveMentions;
        chat->unreadMentionMessageIds = mentionIds;
        changed = true;
    }
    tallyUnreadMove(chatId, chat->unreadMessagesCount - unreadBefore, chat->unreadMentionsCount - mentionsBefore);
    chatsLocalStorage_->commit();
    // Inside a batch the counters are told once they are committed.
    if (changed)
        chatsLocalStorage_->afterCommit([this, chatId] { emit callbackChatUnreadChanged(chatId); });
    return true;
}

bool ChatsModel::addChatUnreadCounters(qint64 chatId, int unreadDelta, int mentionsDelta)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat)
        return false;
    keepUnreadForRollback(*chat);
    if (chat->unreadMessagesCount < 0)
        chat->unreadMessagesCount = 0;
    if (chat->unreadMentionsCount < 0) {
        chat->unreadMentionsCount = 0;
        chat->unreadMentionMessageIds.clear();
    }
    const int unread = qMax(0, chat->unreadMessagesCount + unreadDelta);
    const int mentions = qMax(0, chat->unreadMentionsCount + mentionsDelta);
    return setChatUnreadCounters(chatId, unread, mentions == chat->unreadMentionsCount ? -1 : mentions,
                                 chat->unreadMentionMessageIds);
}

bool ChatsModel::addChatUnreadMentions(qint64 chatId, int delta)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat)
        return false;
    keepUnreadForRollback(*chat);
    if (chat->unreadMentionsCount < 0) {
        chat->unreadMentionsCount = 0;
        chat->unreadMentionMessageIds.clear();
    }
    int count = chat->unreadMentionsCount + delta;
    QList<qint64> ids = chat->unreadMentionMessageIds;
    if (count < 0) {
        ids.clear();
        count = 0;
    }
    if (!chatsLocalStorage_->setChatUnreadMentions(chatId, count, ids))
        return false;
    tallyUnreadMove(chatId, 0, count - chat->unreadMentionsCount);
    chat->unreadMentionsCount = count;
    chat->unreadMentionMessageIds = ids;
    chatsLocalStorage_->afterCommit([this, chatId] { emit callbackChatUnreadChanged(chatId); });
    return true;
}

void ChatsModel::keepUnreadForRollback(const _Chat& chat)
{
    // Memory would otherwise keep counts the storage does not hold, and the
    // next change would store its sum on top of them.
    if (unreadBeforeBatch_.contains(chat.id))
        return;
    const qint64 chatId = chat.id;
    unreadBeforeBatch_.insert(
        chatId, UnreadCounters{chat.unreadMessagesCount, chat.unreadMentionsCount, chat.unreadMentionMessageIds});
    chatsLocalStorage_->ifNotStored([model = QPointer<ChatsModel>(this), chatId] {
        if (model)
            model->restoreUnread(chatId);
    });
    // Outside a batch this runs at once: the write's own result tells.
    chatsLocalStorage_->afterCommit([model = QPointer<ChatsModel>(this), chatId] {
        if (model)
            model->unreadBeforeBatch_.remove(chatId);
    });
}

void ChatsModel::startUnreadTally(qint64 idOnServer)
{
    unreadTallies_.insert(idOnServer, {});
}

UnreadTally ChatsModel::takeUnreadTally(qint64 idOnServer, qint64 chatId)
{
    return unreadTallies_.take(idOnServer).value(chatId);
}

void ChatsModel::tallyUnreadMove(qint64 chatId, int unreadMove, int mentionsMove)
{
    if (unreadMove == 0 && mentionsMove == 0)
        return;
    for (QHash<qint64, UnreadTally>& tally : unreadTallies_) {
        UnreadTally& moves = tally[chatId];
        moves.unread += unreadMove;
        moves.mentions += mentionsMove;
    }
}

void ChatsModel::restoreUnread(qint64 chatId)
{
    // Gone with the end of the session: the chat was read anew since.
    const auto kept = unreadBeforeBatch_.find(chatId);
    if (kept == unreadBeforeBatch_.end())
        return;
    const UnreadCounters before = kept.value();
    unreadBeforeBatch_.erase(kept);
    const ChatPtr chat = findChat(chatId);
    if (!chat)
        return;
    tallyUnreadMove(chatId, before.messages - chat->unreadMessagesCount, before.mentions - chat->unreadMentionsCount);
    chat->unreadMessagesCount = before.messages;
    chat->unreadMentionsCount = before.mentions;
    chat->unreadMentionMessageIds = before.mentionIds;
    // A list may have read a count inside the batch.
    emit callbackChatUnreadChanged(chatId);
}

qint64 ChatsModel::getChatFirstUnreadMentionId(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    return chat && !chat->unreadMentionMessageIds.isEmpty() ? chat->unreadMentionMessageIds.first() : 0;
}

bool ChatsModel::addChatUnreadMention(qint64 chatId, qint64 messageId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat)
        return false;
    keepUnreadForRollback(*chat);
    chat->unreadMentionMessageIds.append(messageId);
    chatsLocalStorage_->setChatUnreadMentions(chatId, chat->unreadMentionsCount, chat->unreadMentionMessageIds);
    return true;
}

bool ChatsModel::removeChatUnreadMention(qint64 chatId, qint64 messageId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat || !chat->unreadMentionMessageIds.contains(messageId))
        return false;
    keepUnreadForRollback(*chat);
    chat->unreadMentionMessageIds.removeAll(messageId);
    chatsLocalStorage_->setChatUnreadMentions(chatId, chat->unreadMentionsCount, chat->unreadMentionMessageIds);
    return true;
}

void ChatsModel::acceptGroupChatInvite(std::shared_ptr<_Chat> chat)
{
    if (chat && !chat->properties.flags[6])
        groupChatServerApi_->requestAcceptGroupChatInvite(chat->idOnServer);
}
