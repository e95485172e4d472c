#include "core/controllers/uifacing/chatscontroller.h"

#include "core/controllers/uifacing/chatscontrollerlookup.h"
#include "core/components/dependentcomponents.h"
#include "core/components/platforminterface.h"
#include "core/controllers/corestategeneratedinterface.h"
#include "core/controllers/statedispatcherinterface.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/accountmodelinternalinterface.h"
#include "core/models/callmodelinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/storages/storagepackerinterface.h"
#include "core/storages/storagerestorerinterface.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QThread>

Q_LOGGING_CATEGORY(lcChatsController, "c.chats.cn")

namespace CoreApi {

namespace {

// The avatars of this many chats at the top of the list are loaded ahead.
constexpr int kChatsControllerWarmUpAvatars = 10;

template <typename Enum>
void chatsControllerRegisterEnum(const char* qualifiedName)
{
    qRegisterMetaType<Enum>(qualifiedName);
    // The same type without the leading "::".
    qRegisterMetaType<Enum>(qualifiedName + 2);
}

}  // namespace

ChatsController::ChatsController(const std::shared_ptr<QThread>& thread,
                                 const std::shared_ptr<PlatformInterface>& platform,
                                 const std::shared_ptr<AccountModelInternalInterface>& accountModel,
                                 std::shared_ptr<ContactsModelInterface> contactsModel,
                                 std::shared_ptr<CoreComponent> contactsModelDependency,
                                 std::shared_ptr<ChatsModelInterface> chatsModel,
                                 std::shared_ptr<UserMessagesModelInterface> userMessagesModel,
                                 std::shared_ptr<CryptoContainerInterface> cryptoContainer,
                                 std::shared_ptr<CallModelInterface> callModel,
                                 std::shared_ptr<StoragePackerInterface> storagePacker,
                                 std::shared_ptr<StorageRestorerInterface> storageRestorer,
                                 const std::shared_ptr<StateDispatcherInterface>& stateDispatcher)
    : ChatsGeneratedInterface(true)
    , platform(platform)
    , accountModel(accountModel)
    , contactsModel(std::move(contactsModel))
    , contactsModelDependency(std::move(contactsModelDependency))
    , chatsModel(std::move(chatsModel))
    , userMessagesModel(std::move(userMessagesModel))
    , cryptoContainer(std::move(cryptoContainer))
    , callModel(std::move(callModel))
    , storagePacker(std::move(storagePacker))
    , storageRestorer(std::move(storageRestorer))
    , stateDispatcher(stateDispatcher)
    , sendingMessagesProxy(new DelegateProxy<const IntResult&, qint64, const QList<qint64>&>(this))
{
    if (thread)
        moveToThread(thread.get());
    chatsControllerRegisterEnum<NewChatResult>("::CoreApi::NewChatResult");
    chatsControllerRegisterEnum<LeaveChatResult>("::CoreApi::LeaveChatResult");
    chatsControllerRegisterEnum<DeleteChatResult>("::CoreApi::DeleteChatResult");
    chatsControllerRegisterEnum<CloseChatResult>("::CoreApi::CloseChatResult");
    chatsControllerRegisterEnum<UpdateChatResult>("::CoreApi::UpdateChatResult");
    chatsControllerRegisterEnum<SetAdminResult>("::CoreApi::SetAdminResult");
    chatsControllerRegisterEnum<ChatMemberRole>("::CoreApi::ChatMemberRole");
    qRegisterMetaType<ChatScreenshonTakenResult>("::CoreApi::ChatScreenshonTakenResult");
    qRegisterMetaType<MessagesIdsResult>("::CoreApi::MessagesIdsResult");
    qRegisterMetaType<StringResult>("::CoreApi::StringResult");
    qRegisterMetaType<BoolResult>("::CoreApi::BoolResult");
    qRegisterMetaType<ByteArrayResult>("::CoreApi::ByteArrayResult");
    qRegisterMetaType<ByteArrayOpResult>("::CoreApi::ByteArrayOpResult");
    qRegisterMetaType<DateTimeResult>("::CoreApi::DateTimeResult");
    qRegisterMetaType<IntResult>("::CoreApi::IntResult");
    qRegisterMetaType<Int64Result>("::CoreApi::Int64Result");
    qRegisterMetaType<Int64ListResult>("::CoreApi::Int64ListResult");
    // The further types the interface's signals carry, by the names they use.
    qRegisterMetaType<ChatDraftV2>();
    qRegisterMetaType<ChatDraftV2>("::CoreApi::ChatDraftV2");
    qRegisterMetaType<ChatActivity>("::CoreApi::ChatActivity");
    qRegisterMetaType<SendImageFormat>("::CoreApi::SendImageFormat");
    // The resize list also under the name the meta-object gives the return type.
    qRegisterMetaType<QList<ResizeInfoForSend>>();
    qRegisterMetaType<QList<ResizeInfoForSend>>("QList< ::CoreApi::ResizeInfoForSend>");
    qRegisterMetaType<ResizeDownloadingResult>("::CoreApi::ResizeDownloadingResult");
    qRegisterMetaType<SendBackupResult>("::CoreApi::SendBackupResult");
    qRegisterMetaType<RestoreBackupResult>("::CoreApi::RestoreBackupResult");
}

ChatsController::~ChatsController()
{
    qCritical() << "~ChatsController";
}

bool ChatsController::doInitialize()
{
    if (!dependentComponentsReady({contactsModel.get(), contactsModelDependency.get(), chatsModel.get(),
                                   userMessagesModel.get(), cryptoContainer.get(), callModel.get(),
                                   storagePacker.get(), storageRestorer.get()}))
        return false;

    connectModels();
    totalUnreadMessagesCount = chatsModel->getTotalUnreadMessagesCount();
    const QList<qint64> chats = getChatsList();
    for (int i = 0; i < chats.size() && i < kChatsControllerWarmUpAvatars; ++i)
        contactsModel->rememberContactBigPhoto(chats.at(i));
    previewNetworkManager = new QNetworkAccessManager(this);
    return ChatsGeneratedInterface::doInitialize();
}

void ChatsController::connectModels()
{
    using Chats = ChatsModelInterface;
    using Messages = UserMessagesModelInterface;
    using Self = ChatsController;
    Chats* chats = chatsModel.get();
    Messages* messages = userMessagesModel.get();

    connections_ << connect(chats, &Chats::callbackOpenSingleChatResult, this, &Self::onCallbackOpenSingleChatResult)
                 << connect(chats, &Chats::callbackCreateGroupChatV3Result, this,
                            &Self::onCallbackCreateGroupChatV3Result, Qt::QueuedConnection)
                 << connect(chats, &Chats::callbackChatBigAvatarLoaded, this, &Self::onCallbackChatBigAvatarLoaded)
                 << connect(chats, &Chats::callbackChatDeletedResult, this, &Self::onCallbackChatDeletedResult)
                 << connect(chats, &Chats::callbackChatDeletedForAllResult, this,
                            &Self::onCallbackChatDeletedForAllResult)
                 << connect(chats, &Chats::callbackChatClosedResult, this, &Self::onCallbackChatClosedResult)
                 << connect(chats, &Chats::callbackLeaveChatResult, this, &Self::onCallbackLeaveChatResult)
                 << connect(chats, &Chats::callbackUpdateChatNameResult, this, &Self::onCallbackUpdateChatNameResult)
                 << connect(chats, &Chats::callbackUpdateChatAvatarV2Result, this,
                            &Self::onCallbackUpdateChatAvatarV2Result)
                 << connect(chats, &Chats::callbackUpdateChatNameAndAvatarV2Result, this,
                            &Self::onCallbackUpdateChatNameAndAvatarV2Result)
                 << connect(chats, &Chats::callbackAddMemberToChatResult, this,
                            &Self::onCallbackAddMemberToChatResult)
                 << connect(chats, &Chats::callbackRemoveMemberFromChatResult, this,
                            &Self::onCallbackRemoveMemberFromChatResult)
                 << connect(chats, &Chats::callbackSetChatAdminResult, this, &Self::onCallbackSetChatAdminResult)
                 << connect(chats, &Chats::callbackChatActivityStatusChanged, this,
                            &Self::onCallbackChatActivityStatusChanged)
                 << connect(chats, &Chats::callbackGroupChatCreated, this, &Self::onCallbackGroupChatCreated)
                 << connect(chats, &Chats::callbackGroupChatAdded, this, &Self::onCallbackGroupChatAdded)
                 << connect(chats, &Chats::callbackChatClosed, this, &Self::onCallbackChatClosed)
                 << connect(chats, &Chats::callbackChatClosedAndDeleted, this, &Self::onCallbackChatClosedAndDeleted)
                 << connect(chats, &Chats::callbackKickedFromChat, this, &Self::onCallbackKickedFromChat)
                 << connect(chats, &Chats::callbackChatMembersUpdated, this, &Self::onCallbackChatMembersUpdated)
                 << connect(chats, &Chats::callbackChatNameUpdated, this, &Self::onCallbackChatNameUpdated)
                 << connect(chats, &Chats::callbackChatAvatarUpdated, this, &Self::onCallbackChatAvatarUpdated)
                 << connect(chats, &Chats::callbackChatUnreadChanged, this, &Self::onChatUnreadChanged)
                 << connect(chats, &Chats::callbackMemberToChatAdded, this, &Self::onCallbackMemberToChatAdded)
                 << connect(chats, &Chats::callbackMemberFromChatRemoved, this,
                            &Self::onCallbackMemberFromChatRemoved)
                 << connect(chats, &Chats::callbackMemberFromChatLeaved, this, &Self::onCallbackMemberFromChatLeaved)
                 << connect(chats, &Chats::callbackMemberJoined, this, &Self::onCallbackMemberJoined)
                 << connect(chats, &Chats::callbackSetChatAdmin, this, &Self::onCallbackSetChatAdmin)
                 << connect(chats, &Chats::callbackMyChatRoleChanged, this, &Self::callbackMyChatRoleChanged)
                 << connect(chats, &Chats::callbackChatCreated, this, &Self::onCallbackChatCreated)
                 << connect(chats, &Chats::callbackChatMuteChanged, this, &Self::onChatMuteChanged);

    connections_ << connect(messages, &Messages::callbackChatMessagesResult, this, &Self::onCallbackChatMessagesResult)
                 << connect(messages, &Messages::callbackChatMessagesFromMessageResult, this,
                            &Self::callbackChatMessagesFromMessageResult)
                 << connect(messages, &Messages::callbackChatSendingMessagesResult, this,
                            &Self::callbackChatSendingMessagesResult)
                 << connect(messages, &Messages::callbackChatFirstUnreadMessageResult, this,
                            &Self::callbackChatFirstUnreadMessageResult)
                 << connect(messages, &Messages::callbackMessageDeliveryStatusChanged, this,
                            &Self::onCallbackMessageDeliveryStatusChanged, Qt::QueuedConnection)
                 << connect(messages, &Messages::callbackMessageContentStateChanged, this,
                            &Self::onCallbackMessageContentStateChanged)
                 << connect(messages, &Messages::callbackMessageContentProgressChanged, this,
                            &Self::onCallbackMessageContentProgressChanged)
                 << connect(messages, &Messages::resizeDownloadingResult, this,
                            &Self::onCallbackResizeDownloadingResult)
                 << connect(messages, &Messages::callbackMessageResizeStateChanged, this,
                            &Self::callbackMessageResizeStateChanged)
                 << connect(messages, &Messages::callbackMessageResizeProgressChanged, this,
                            &Self::callbackMessageResizeProgressChanged)
                 << connect(messages, &Messages::callbackMessageAdded, this, &Self::onMessageAddedNotice)
                 << connect(messages, &Messages::callbackMessagesDeleted, this, &Self::onCallbackMessagesDeleted)
                 << connect(messages, &Messages::callbackMessageEdited, this, &Self::onCallbackMessageEdited)
                 << connect(messages, &Messages::callbackMessageChanged, this, &Self::callbackMessageChanged)
                 << connect(messages, &Messages::callbackMessageReplyContentChanged, this,
                            &Self::callbackMessageReplyContentChanged)
                 << connect(messages, &Messages::callbackChatLastMessageStatusChanged, this,
                            &Self::callbackChatLastMessageStatusChanged)
                 << connect(messages, &Messages::callbackLastMessageChanged, this, &Self::callbackLastMessageChanged);

    connections_ << connect(contactsModel.get(), &ContactsModelInterface::callbackUserActivityReceived, this,
                            &Self::onCallbackUserActivityReceived)
                 << connect(contactsModel.get(), &ContactsModelInterface::callbackContactChanged, this,
                            &Self::onCallbackContactChanged)
                 << connect(storagePacker.get(), &StoragePackerInterface::progressChanged, this,
                            &Self::callbackSendBackupProgress)
                 << connect(storageRestorer.get(), &StorageRestorerInterface::progressChanged, this,
                            &Self::callbackRestoreBackupProgress);
    // The state dispatcher is not a checked dependency: without one there is
    // no state to follow.
    if (stateDispatcher)
        connections_ << connect(stateDispatcher.get(), &StateDispatcherInterface::callbackStateChanged, this,
                                &Self::onCoreStateChanged, Qt::QueuedConnection);

    connections_ << connect(chats, &Chats::callbackChatDraftChanged, this, &Self::callbackChatDraftChanged)
                 << connect(messages, &ChatsServiceMessagesInterface::callbackScreenshotTaken, this,
                            &Self::onCallbackChatScreenshotTaken)
                 << connect(chats, &Chats::callbackChatScreenshotTakenResult, this,
                            &Self::onCallbackChatScreenshotTakenResult)
                 // The messages model forgets what it keeps for a removed chat.
                 << connect(chats, SIGNAL(chatRemovedInternal(qlonglong, qlonglong)), messages,
                            SLOT(dropChatFromCache(qlonglong, qlonglong)))
                 << connect(messages, &Messages::onlineMessagesModeRestored, this,
                            &Self::callbackOnlineMessagesModeRestored)
                 // The desktop hears of the deletion before the chat's messages go.
                 << connect(chats, &Chats::callbackChatDeletedOnOtherDevice, this,
                            &Self::callbackChatDeletedOnOtherDevice)
                 << connect(chats, &Chats::callbackChatDeletedOnOtherDevice, this,
                            &Self::onCallbackChatDeletedOnOtherDevice)
                 // Declared by the chats model itself, not by its interface.
                 << connect(chats, SIGNAL(callbackUserJoinedMessengerServiceMessageRecieved(qlonglong)), this,
                            SLOT(onCallbackUserJoinedMessengerServiceMessageRecieved(qlonglong)));
}

void ChatsController::doDeinitialize()
{
    totalUnreadMessagesCount = 0;
    pendingMembers.clear();
    // Without its queue no result could finish the operation, and every later
    // member request would be refused as busy.
    pendingMembersOperation = 0;
    pendingDeleteChats.clear();
    pendingDeleteAndLeaveChats.clear();
    pendingLeaveChats.clear();
    delete previewNetworkManager;
    previewNetworkManager = nullptr;
    deferredJoinTimer.reset();
    deferredJoinRequest = nullptr;
    dropPendingLinkRequests();
    dropPendingPreviewRequests();
    ChatsGeneratedInterface::doDeinitialize();
}

ChatInfoInterface* ChatsController::chatInfo() const
{
    return dynamic_cast<ChatInfoInterface*>(chatsModel.get());
}

// --- chat queries -------------------------------------------------------------

utility::optional<qint64> ChatsController::getSingleChatContactId(qint64 chatId)
{
    qint64 contactId = 0;
    const int result = chatsModel->getSingleChatPeerId(chatId, contactId);
    qCInfo(lcChatsController).noquote() << objectName() << "getSingleChatContactId" << contactId << result;
    if (result != 0)
        return {};
    return contactId;
}

QList<qint64> ChatsController::getChatsList()
{
    QList<qint64> ids;
    chatsModel->getChatsList(ids);
    return ids;
}

QList<qint64> ChatsController::getChatsListFiltered(QString filter)
{
    return getChatsListFiltered2(filter, QStringLiteral("Private messages"));
}

QList<qint64> ChatsController::getChatsListFiltered2(QString filter, QString privateChatName)
{
    const auto matches = [&filter](const QString& text) { return text.indexOf(filter, 0, Qt::CaseInsensitive) != -1; };
    const bool privateNameMatches = matches(privateChatName);
    ChatInfoInterface* info = chatInfo();
    QList<qint64> result;
    QList<Credential> credentials;
    for (const qint64 chatId : getChatsList()) {
        if (privateNameMatches && info && info->isChatPrivate(chatId)) {
            result << chatId;
            continue;
        }
        const StringResult name = getChatName(chatId);
        if (name.code != APIResult::Ok)
            qCDebug(lcChatsController).noquote() << objectName() << "getChatsListFiltered, getChatName failed chatId=" << chatId;
        else if (matches(name.value)) {
            result << chatId;
            continue;
        }
        const utility::optional<qint64> contactId = getSingleChatContactId(chatId);
        if (!contactId)
            continue;
        credentials.clear();
        if (contactsModel->getContactKnownCredentials(*contactId, credentials) != 0)
            continue;
        for (const Credential& credential : credentials) {
            if (matches(credential.original)) {
                result << chatId;
                break;
            }
        }
    }
    return result;
}

bool ChatsController::isChatPrivate(qlonglong chatId)
{
    ChatInfoInterface* info = chatInfo();
    return info && info->isChatPrivate(chatId);
}

BoolResult ChatsController::isSingleChatWithUnknownContact(qlonglong chatId)
{
    BoolResult answer;
    answer.code = APIResult::InvalidId;
    qint64 contactId = 0;
    if (chatsModel->getSingleChatPeerId(chatId, contactId) != 0)
        return answer;
    if (contactId == contactsModel->getMyContactId()) {
        answer.code = APIResult::Ok;
        return answer;
    }
    bool hidden = false;
    bool blocked = false;
    if (contactsModel->inContactsList(contactId, hidden) != 0 || contactsModel->isContactBlocked(contactId, blocked) != 0)
        return answer;
    answer.code = APIResult::Ok;
    answer.value = hidden && !blocked;
    return answer;
}

StringResult ChatsController::getChatName(qlonglong chatId)
{
    StringResult answer;
    answer.code = APIResult::InvalidId;
    const ChatTypeResult type = getChatType(chatId);
    if (type.code != APIResult::Ok)
        return answer;
    switch (type.type) {
    case GroupChat:
    case Channel:
        if (chatsModel->getChatName(chatId, answer.value) == 0)
            answer.code = APIResult::Ok;
        break;
    case SingleChat:
    case Private: {
        const utility::optional<qint64> contactId = getSingleChatContactId(chatId);
        if (contactId && contactsModel->getContactDisplayName(*contactId, answer.value) == 0)
            answer.code = APIResult::Ok;
        break;
    }
    }
    if (answer.code != APIResult::Ok)
        answer.value.clear();
    return answer;
}

IntResult ChatsController::getChatUnreadMessageCount(qlonglong chatId)
{
    return chatsControllerLookUp<IntResult, int>(
        [&](int& count) { return chatsModel->getChatUnreadMessageCount(chatId, count); });
}

IntResult ChatsController::getChatUnreadMentionCount(qlonglong chatId)
{
    return chatsControllerLookUp<IntResult, int>(
        [&](int& count) { return chatsModel->getChatUnreadMentionCount(chatId, count); });
}

IntResult ChatsController::getChatMissedCallsCount(qlonglong chatId)
{
    return chatsControllerLookUp<IntResult, int>(
        [&](int& count) { return chatsModel->getChatMissedCallsCount(chatId, count); });
}

ChatTypeResult ChatsController::getChatType(qlonglong chatId)
{
    const ChatTypeResultV2 full = getChatTypeV2(chatId);
    ChatTypeResult answer;
    answer.code = APIResult::InvalidId;
    answer.code = full.code;
    answer.type = full.type;
    return answer;
}

ChatTypeResultV2 ChatsController::getChatTypeV2(qlonglong chatId)
{
    ChatTypeResultV2 answer;
    answer.code = APIResult::InvalidId;
    int type = 0;
    ChatProperties properties;
    if (chatsModel->getChatType(chatId, type, properties) == 0) {
        answer.code = APIResult::Ok;
        answer.type = ChatType(type);
        answer.properties = properties;
    }
    return answer;
}

DateTimeResult ChatsController::getChatCreationDate(qlonglong chatId)
{
    return chatsControllerLookUp<DateTimeResult, QDateTime>(
        [&](QDateTime& date) { return chatsModel->getChatCreationDate(chatId, date); });
}

ChatDraftV2Result ChatsController::getChatDraftV2Struct(qlonglong chatId)
{
    ChatDraftV2Result answer;
    answer.code = APIResult::InvalidId;
    ChatDraftV2 draft;
    if (chatsModel->getChatDraftV2Struct(chatId, draft) == 0) {
        answer.code = APIResult::Ok;
        answer.draft = draft;
    }
    return answer;
}

BoolResult ChatsController::getChatMuted(qlonglong chatId)
{
    return chatsControllerLookUp<BoolResult, bool>([&](bool& muted) { return chatsModel->getChatMuted(chatId, muted); });
}

Int64Result ChatsController::getChatLastMessageId(qlonglong chatId)
{
    Int64Result answer;
    answer.code = APIResult::InvalidId;
    if (!chatsModel->containsChat(chatId))
        return answer;
    answer.code = APIResult::Ok;
    qint64 messageId = 0;
    if (userMessagesModel->getChatLastMessageId(chatId, messageId))
        answer.value = messageId;
    return answer;
}

ChatMessagesPlace ChatsController::getChatMessagesPlace(qlonglong chatId, qlonglong messageId)
{
    if (!chatsModel->containsChat(chatId))
        return {};
    return userMessagesModel->getChatMessagesPlace(chatId, messageId);
}

Int64Result ChatsController::getChatIdOnServer(qlonglong chatId)
{
    return chatsControllerLookUp<Int64Result, qint64>(
        [&](qint64& id) { return chatsModel->getChatIdOnServer(chatId, id); });
}

Int64Result ChatsController::getChatId(qlonglong idOnServer)
{
    return chatsControllerLookUp<Int64Result, qint64>(
        [&](qint64& id) { return chatsModel->getChatId(idOnServer, id); });
}

Int64Result ChatsController::getDeviceBotChatId()
{
    return chatsControllerLookUp<Int64Result, qint64>([&](qint64& id) { return chatsModel->getDeviceBotChatId(id); });
}

OptionalInt64Result ChatsController::getChatFirstUnreadMessage(qlonglong chatId)
{
    OptionalInt64Result answer;
    answer.code = APIResult::InvalidId;
    if (!chatsModel->containsChat(chatId)) {
        qCWarning(lcChatsController).noquote() << objectName() << "getChatFirstUnreadMessage unexist chat, chatId=" << chatId;
        return answer;
    }
    answer.code = APIResult::Ok;
    answer.value = userMessagesModel->getChatFirstUnreadMessage(chatId);
    answer.hasValue = answer.value != 0;
    return answer;
}

ByteArrayResult ChatsController::getChatSmallAvatarV2(qlonglong chatId)
{
    return getChatAvatar(chatId, false);
}

ByteArrayResult ChatsController::getChatBigAvatarV2(qlonglong chatId)
{
    return getChatAvatar(chatId, true);
}

ByteArrayResult ChatsController::getChatAvatar(qint64 chatId, bool big)
{
    ByteArrayResult answer;
    answer.code = APIResult::InvalidId;
    const ChatTypeResult type = getChatType(chatId);
    if (type.code != APIResult::Ok)
        return answer;
    switch (type.type) {
    case GroupChat:
    case Channel: {
        const int result = big ? chatsModel->getChatBigAvatarV2(chatId, answer.value)
                               : chatsModel->getChatSmallAvatarV2(chatId, answer.value);
        answer.code = result == 0 ? APIResult::Ok : APIResult::InvalidId;
        break;
    }
    case SingleChat:
    case Private: {
        const utility::optional<qint64> contactId = getSingleChatContactId(chatId);
        if (!contactId)
            break;
        if (!big) {
            if (contactsModel->getContactPhoto(*contactId, answer.value) == 0)
                answer.code = APIResult::Ok;
            break;
        }
        // 3: the big photo is neither cached nor stored; the small one stands in meanwhile.
        const int result = contactsModel->getContactBigPhoto(*contactId, answer.value);
        if (result == 3)
            contactsModel->requestContactAvatar(*contactId);
        if (result == 0 || result == 3)
            answer.code = APIResult::Ok;
        break;
    }
    }
    if (answer.code != APIResult::Ok)
        answer.value.clear();
    return answer;
}

BoolResult ChatsController::isChatSmallAvatarEmpty(qlonglong chatId)
{
    const ByteArrayResult avatar = getChatSmallAvatarV2(chatId);
    BoolResult answer;
    answer.code = APIResult::InvalidId;
    answer.code = avatar.code;
    answer.value = avatar.value.isEmpty();
    return answer;
}

Int64Result ChatsController::getChatColorId(qlonglong chatId)
{
    Int64Result answer;
    answer.code = APIResult::InvalidId;
    const ChatTypeResult type = getChatType(chatId);
    if (type.code != APIResult::Ok)
        return answer;
    answer.code = APIResult::Ok;
    switch (type.type) {
    case SingleChat:
    case Private: {
        qint64 contactId = 0;
        qint64 colorId = 0;
        if (chatsModel->getSingleChatPeerId(chatId, contactId) == 0 &&
            contactsModel->getContactColorId(contactId, colorId) == 0)
            answer.value = colorId;
        break;
    }
    case GroupChat:
    case Channel:
        answer.value = getChatIdOnServer(chatId).value;
        break;
    }
    return answer;
}

BoolResult ChatsController::getChatJoined(qlonglong chatId)
{
    BoolResult answer;
    answer.code = APIResult::InvalidId;
    bool notJoined = false;
    if (chatsModel->getChatJoined(chatId, notJoined) == 0) {
        answer.code = APIResult::Ok;
        answer.value = !notJoined;
    }
    return answer;
}

}  // namespace CoreApi
