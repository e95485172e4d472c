/*
 * Keeps the GUI side's chat records in a cache and fills them from the core's chats controller.
 * Readings are taken on the core thread into value structs, then posted to the repository's own
 * thread, where the mapper writes them into a record and a signal tells the receivers. Requests go
 * the other way, as functions run on the core thread, and their outcomes return through delegates
 * or controller callbacks. Handlers ending in _nonGUI run on the core thread: they may read the
 * controller but must leave the cache to the functions they post.
 */
#include "repositories/chatrepository.h"

#include "repositories/mapper.h"
#include "serviceregistry.h"
#include "services/applinkservice.h"

#include "core/utils/dcheckmessage.h"

#include <QThread>

Q_LOGGING_CATEGORY(lcChatRepository, "app.chatRepository", QtWarningMsg)

namespace {

// Compares the thread the controller object belongs to with the calling one. Code that reads chat
// data goes through this check so that a call from the GUI thread shows up at once.
void checkChatsThread(const CoreApi::ChatsGeneratedInterface& chats)
{
    DCHECK(chats.thread() == QThread::currentThread()) << "Can't fetch data from non-core thread";
}

// The core's form of a draft: an edit wins over a reply.
CoreApi::ChatDraftV2 chatDraftToCore(const ChatDraft& draft)
{
    CoreApi::ChatDraftV2 core;
    core.text = draft.text;
    core.textEntities = draft.textEntities;
    if (draft.editMessageId != 0) {
        core.type = 1;
        core.messageId = draft.editMessageId;
    } else if (draft.replyMessageId != 0) {
        // A reply to message 7 with no edit becomes type 2 with messageId 7. A draft with neither
        // id keeps the type and messageId a new ChatDraftV2 starts with.
        core.type = 2;
        core.messageId = draft.replyMessageId;
    }
    return core;
}

QString ivForCommentsChatResultName(CoreApi::IVForCommentsChatResult result)
{
    switch (result) {
    case CoreApi::IVForCommentsChatOk:
        return QStringLiteral("Ok");
    case CoreApi::IVForCommentsChatInvalidId:
        return QStringLiteral("InvalidId");
    case CoreApi::IVForCommentsChatInvalidReferrer:
        return QStringLiteral("InvalidReferrer");
    case CoreApi::IVForCommentsChatNetworkError:
        return QStringLiteral("NetworkError");
    }
    // Reached only for a number outside the four cases, which a variable of an enum type can still
    // hold. The switch has no default label, so a compiler can warn when an enumerator is added
    // and not named here.
    return QStringLiteral("::CoreApi::IVForCommentsChatResult(<Invalid>)");
}

// The callbacks' result enums: 0 is success in each.
template <typename Result>
bool succeeded(Result result)
{
    return static_cast<int>(result) == 0;
}

const QByteArray kChatRepositoryLabel = QByteArrayLiteral("ChatRepository");

}  // namespace

// Core thread: the name a chat's row shows.
CoreApi::StringResult readChatName(CoreApi::ChatsGeneratedInterface& chats, qint64 chatId,
                                   const CoreApi::ChatTypeResultV2& type)
{
    // A type that could not be read falls to getChatName(), because namedByIVTitle() demands the
    // code Ok before it looks at the flags.
    return ChatPropertyFlags::namedByIVTitle(type) ? chats.getChatIVTitle(chatId) : chats.getChatName(chatId);
}

// The chats model reserves the id once the container is open.
void chatRepositoryReadDeviceBotChatId(CoreApi::ChatsGeneratedInterface& chats)
{
    const CoreApi::Int64Result id = chats.getDeviceBotChatId();
    // A failed reading leaves the stored id as it was, so an id learned earlier is not wiped by a
    // later error.
    if (id.code == CoreApi::APIResult::Ok)
        Chat::deviceBotChatId.store(id.value);
}

// Each reading keeps its own result code in the record, so one that fails does not stop the
// others. The caller must be on the core thread; the finished struct holds values only and can
// then be handed to another thread.
ChatDTO buildChatDTO(CoreApi::ChatsGeneratedInterface& chats, qint64 chatId)
{
    checkChatsThread(chats);
    ChatDTO dto;
    dto.chatId = chatId;
    // Read before the name, since the type and its flags decide which of the two names
    // readChatName() asks for.
    dto.chatType = chats.getChatTypeV2(chatId);
    dto.name = readChatName(chats, chatId, dto.chatType);
    dto.avatarIsEmpty = chats.isChatSmallAvatarEmpty(chatId);
    dto.unreadMessageCount = chats.getChatUnreadMessageCount(chatId);
    dto.unreadMentionCount = chats.getChatUnreadMentionCount(chatId);
    dto.muted = chats.getChatMuted(chatId);
    dto.draft = chats.getChatDraftV2Struct(chatId);
    dto.creationDate = chats.getChatCreationDate(chatId);
    dto.memberIds = chats.getChatMembersList(chatId);
    dto.joined = chats.getChatJoined(chatId);
    if (dto.memberIds.status == 0) {
        dto.memberInfos.reserve(dto.memberIds.list.size());
        // qAsConst picks the const iterators. A plain range loop over the non-const member could
        // detach the implicitly shared list and copy it.
        for (const qint64 memberId : qAsConst(dto.memberIds.list))
            dto.memberInfos.append(chats.getChatMemberInfo(chatId, memberId));
    }
    // A core started before the sign-in knew no device-bot chat yet; the
    // first chat loaded after it learns it, or that chat would show as an
    // ordinary one that takes texts until the next start.
    if (Chat::deviceBotChatId.load() == 0)
        chatRepositoryReadDeviceBotChatId(chats);
    return dto;
}

ChatRepository::ChatRepository(std::shared_ptr<CoreService> core, QObject* parent)
    : CoreRepository(std::move(core), QStringLiteral("ChatRepository"), parent)
{
    // Qt copies the arguments of a queued signal through their registered metatypes, and a type it
    // does not know keeps the call from being delivered. The registrations therefore stand ahead
    // of attachCore(). A new type in a queued signal needs a line here too.
    qRegisterMetaType<QSharedPointer<Chat>>();
    qRegisterMetaType<ChatDTO>();
    qRegisterMetaType<QList<ChatMetaInfoDTO>>();
    qRegisterMetaType<CoreApi::NewChatResult>();
    qRegisterMetaType<CoreApi::DeleteChatResult>();
    qRegisterMetaType<CoreApi::CloseChatResult>();
    qRegisterMetaType<CoreApi::LeaveChatResult>();
    qRegisterMetaType<CoreApi::SetAdminResult>();
    qRegisterMetaType<CoreApi::UpdateChatResult>();
    qRegisterMetaType<CoreApi::ChatJoinUrlResult>();
    qRegisterMetaType<CoreApi::ChatDraftV2>();
    qRegisterMetaType<CoreApi::ChatMemberRole>();
    // The controller's signals name these with a leading "::"; a queued
    // delivery looks them up by that name.
    qRegisterMetaType<CoreApi::DeleteChatResult>("::CoreApi::DeleteChatResult");
    qRegisterMetaType<CoreApi::ChatMemberRole>("::CoreApi::ChatMemberRole");
    qRegisterMetaType<qlonglong>();
    qRegisterMetaType<ResolvedUrlInfo>();
    attachCore();
    cache_.setMaxCost(1000);
}

// Done in this destructor's body, while cache_ and the other members still exist: the handlers
// connected to the core capture this and use them.
ChatRepository::~ChatRepository() { detachCore(); }

std::shared_ptr<CoreApi::ChatsGeneratedInterface> ChatRepository::chats() const
{
    return manager(&CoreService::chatsManager);
}

// Direct connections serve the handlers that must read the controller in the thread that emits,
// before they post to the repository. Queued ones serve handlers that need no further reading from
// the core and work on the cached records. Returns false, with nothing connected, while there is
// no controller.
bool ChatRepository::connectCoreSignals()
{
    const auto chats = this->chats();
    if (!chats)
        return false;
    // Set ahead of the first connection. A direct handler can fire as soon as it is connected, and
    // with no source stored signalSource() would return null and the notification would be
    // dropped.
    signalSource_ = chats;
    using NewChat = CoreApi::NewChatResult;
    using Close = CoreApi::CloseChatResult;
    using Leave = CoreApi::LeaveChatResult;
    using Update = CoreApi::UpdateChatResult;
    // A plain notification carries no result, so it is given 0, the success value, and shares the
    // handler of the result callbacks. A created single chat 12 thus arrives as (12, NewChat(0)),
    // just like a successful answer to a group creation.
    const auto newChat = [this](qlonglong id) { onCallbackNewChatResult_nonGUI(id, NewChat(0)); };
    const auto newChatResult = [this](qlonglong id, NewChat r) { onCallbackNewChatResult_nonGUI(id, r); };
    const auto members = [this](qlonglong id) { onCallbackChatMembersChanged_nonGUI(id); };
    connectDirect(chats, &Chats::callbackSingleChatCreated, newChat);
    connectDirect(chats, &Chats::callbackGroupChatCreated, newChat);
    connectDirect(chats, &Chats::callbackCreateGroupChatResult, newChatResult);
    connectDirect(chats, &Chats::callbackCreateGroupChatV3Result, newChatResult);
    connectDirect(chats, &Chats::callbackAddMembersToChat, members);
    connectDirect(chats, &Chats::callbackRemoveMembersFromChat, members);
    // The second argument is dropped: the handler reads the whole member list again and need not
    // know who left.
    connectDirect(chats, &Chats::callbackMemberLeftChat, [members](qlonglong id, qlonglong) { members(id); });
    connectDirect(chats, &Chats::callbackMemberJoined,
                  [this](qlonglong id, qlonglong contactId) { onCallbackMemberJoined_nonGUI(id, contactId); });
    connectDirect(chats, &Chats::callbackSetChatAdminResult,
                  [this](qlonglong id, CoreApi::SetAdminResult r) { onCallbackSetChatAdminResult_nonGUI(id, r); });
    connectDirect(chats, &Chats::callbackSetChatAdmin,
                  [this](qlonglong id, qlonglong contactId, CoreApi::ChatMemberRole role) {
                      onCallbackSetChatAdmin_nonGUI(id, contactId, role);
                  });
    connectDirect(chats, &Chats::callbackChatClosed,
                  [this](qlonglong id) { onCallbackCloseChatResult_nonGUI(id, Close(0)); });
    connectDirect(chats, &Chats::callbackCloseChatResult,
                  [this](qlonglong id, Close r) { onCallbackCloseChatResult_nonGUI(id, r); });
    connectDirect(chats, &Chats::callbackKickedFromChat,
                  [this](qlonglong id) { onCallbackKickFromChatResult_nonGUI(id, Leave(0)); });
    connectDirect(chats, &Chats::callbackLeaveChatResult,
                  [this](qlonglong id, Leave r) { onCallbackLeaveChatResult_nonGUI(id, r); });
    connectDirect(chats, &Chats::callbackDeleteAndLeaveChatResult,
                  [this](qlonglong id, Leave r) { onCallbackDeleteAndLeaveChatResult_nonGUI(id, r); });
    connectDirect(chats, &Chats::callbackDeleteAndCloseChatResult,
                  [this](qlonglong id, Close r) { onCallbackDeleteAndCloseChatResult_nonGUI(id, r); });
    connectDirect(chats, &Chats::callbackUpdateChatName,
                  [this](qlonglong id) { onCallbackUpdateChatNameResult_nonGUI(id, Update(0)); });
    connectDirect(chats, &Chats::callbackUpdateChatNameResult,
                  [this](qlonglong id, Update r) { onCallbackUpdateChatNameResult_nonGUI(id, r); });
    connectDirect(chats, &Chats::callbackUpdateChatAvatar,
                  [this](qlonglong id) { onCallbackUpdateChatAvatarResult_nonGUI(id, Update(0)); });
    connectDirect(chats, &Chats::callbackUpdateChatAvatarV2Result,
                  [this](qlonglong id, Update r) { onCallbackUpdateChatAvatarResult_nonGUI(id, r); });
    connectDirect(chats, &Chats::callbackUpdateChatNameAndAvatar,
                  [this](qlonglong id) { onCallbackUpdateChatNameAndAvatarResult_nonGUI(id, Update(0)); });
    connectDirect(chats, &Chats::callbackUpdateChatNameAndAvatarV2Result,
                  [this](qlonglong id, Update r) { onCallbackUpdateChatNameAndAvatarResult_nonGUI(id, r); });
    connectDirect(chats, &Chats::callbackChatMuteChanged,
                  [this](qlonglong id) { onCallbackChatMuteChanged_nonGUI(id); });
    connectDirect(chats, &Chats::callbackUpdateChatUnread,
                  [this](qlonglong id) { onCallbackUpdateChatUnread_nonGUI(id); });
    connectQueued(chats, &Chats::callbackDeleteChatResult, this, &ChatRepository::onCallbackDeleteChatResult);
    connectQueued(chats, &Chats::callbackChatDeletedOnOtherDevice, this,
                  &ChatRepository::onCallbackChatDeletedOnOtherDevice);
    connectQueued(chats, &Chats::callbackChatClosedAndDeleted, this, &ChatRepository::onCallbackChatClosedAndDeleted);
    connectQueued(chats, &Chats::callbackChatDraftChanged, this, &ChatRepository::onChatDraftChanged);
    connectAutomatic(chats, &Chats::callbackMyChatRoleChanged, this, &ChatRepository::onMyChatRoleChanged);
    connectAutomatic(chats, &Chats::callbackTotalUnreadMessagesCountChanged, this,
                     &ChatRepository::totalUnreadMessageCountChanged);
    return true;
}

void ChatRepository::coreHasStarted()
{
    // Done before anything is asked of the started core. A record still marked as loading from the
    // earlier run could otherwise wait for an answer that no longer comes; should that answer
    // arrive after all, handleChatData() accepts it.
    cache_.resetLoading();
    onCoreStarted();
}

// Learns the device-bot id as early as possible. If this reading fails, or gives 0, buildChatDTO()
// tries again with each chat it reads until the id is known.
void ChatRepository::onCoreStarted() { postToCore(chats(), chatRepositoryReadDeviceBotChatId, false); }

QSharedPointer<Chat> ChatRepository::getChatById(qint64 chatId)
{
    // The result can be null or a record that is not loaded yet, so a handler that depends on its
    // contents tests both, as onChatDraftChanged() does. findCachedChat() only looks into the
    // cache.
    return entityById(cache_, chatId, lcChatRepository(), Q_FUNC_INFO);
}

QSharedPointer<Chat> ChatRepository::findCachedChat(qint64 chatId) { return cache_.find(chatId); }

void ChatRepository::load(QSharedPointer<Chat> chat)
{
    if (!chat)
        return logInvalidRequest(lcChatRepository(), Q_FUNC_INFO);
    // The builder runs on the core thread and its record comes back to handleChatData(). The chat
    // travels along as a weak pointer, so a load under way does not by itself keep alive a record
    // nobody holds any more.
    loadEntity(chat, chats(), &buildChatDTO,
               [this](const ChatDTO& dto, const QWeakPointer<Chat>& loading) { handleChatData(dto, loading); });
}

// Gives the reading to the record that asked for it, if adopt() still yields one, else to a cached
// record of the same chat that is itself waiting. chatDataLoaded goes out in either case, and also
// when no record took the data, so a receiver must not take the signal as proof that a record was
// filled.
void ChatRepository::handleChatData(const ChatDTO& dto, const QWeakPointer<Chat>& loading)
{
    if (const QSharedPointer<Chat> held = cache_.adopt(loading)) {
        // A start of the core may have reset it meanwhile; the record is this
        // load's answer all the same.
        if (!held->isLoading())
            held->setLoading();
        mapChat(held, dto);
    } else if (const QSharedPointer<Chat> cached = cache_.find(dto.chatId)) {
        // A cached record that is not loading is left alone: this reading was made for another
        // object and may be older than what the record already shows.
        if (cached->isLoading())
            mapChat(cached, dto);
    }
    emit chatDataLoaded(dto.chatId);
}

QList<ChatMetaInfoDTO> ChatRepository::readChatMetaInfo(CoreApi::ChatsGeneratedInterface& chats)
{
    QList<ChatMetaInfoDTO> list;
    const QList<qint64> ids = chats.getChatsList();
    list.reserve(ids.size());
    // Each id yields one entry, in the controller's order, even when some of its readings failed.
    // The failures stay visible as codes inside the entry, so the length of the result equals that
    // of the id list.
    for (const qint64 id : ids) {
        checkChatsThread(chats);
        ChatMetaInfoDTO info;
        info.chatId = id;
        info.creationDate = chats.getChatCreationDate(id);
        const CoreApi::Int64Result lastMessage = chats.getChatLastMessageId(id);
        if (lastMessage.code == CoreApi::APIResult::Ok)
            info.lastMessageDate = chats.getMessageDateTime(lastMessage.value);
        else
            info.lastMessageDate.code = lastMessage.code;
        // The list's own search matches every chat by name at once, without
        // loading the chats the repository does not keep.
        info.name = readChatName(chats, id, chats.getChatTypeV2(id));
        list.append(info);
    }
    return list;
}

QList<qint64> ChatRepository::readFilteredChats(CoreApi::ChatsGeneratedInterface& chats, const QString& filter)
{
    // The private chat is displayed under a translated text that Chat::name() returns in place of
    // the stored name. It is passed along with the filter so that a search can take the displayed
    // text into account.
    return chats.getChatsListFiltered2(filter, Chat::privateChatName());
}

void ChatRepository::requestChatList()
{
    // The first function reads on the core thread, the second receives the ids together with the
    // repository. It uses that parameter instead of capturing this.
    readFor(
        this, chats(), [](CoreApi::ChatsGeneratedInterface& m) { return m.getChatsList(); },
        [](ChatRepository& repository, const QList<qint64>& ids) { emit repository.chatListLoaded(ids); });
}

void ChatRepository::clearCache() { cache_.clear(); }

void ChatRepository::setAppLinkService(AppLinkService* service) { appLinkService_ = service; }

void ChatRepository::setChatService(IChatService* service) { chatService_ = service; }

// Requests.

void ChatRepository::requestCloseChat(qint64 chatId)
{
    // Like the other plain requests, this returns no outcome. Success or failure shows up later
    // through the callbacks wired in connectCoreSignals(), and the cached record is not changed
    // here.
    requestOnCore([chatId](Chats& chats) { chats.requestCloseChat(chatId); });
}

void ChatRepository::requestDeleteChat(qint64 chatId)
{
    requestOnCore([chatId](Chats& chats) { chats.requestDeleteChat(chatId); });
}

void ChatRepository::requestDeleteAndCloseChat(qint64 chatId)
{
    requestOnCore([chatId](Chats& chats) { chats.requestDeleteAndCloseChat(chatId); });
}

void ChatRepository::requestLeaveChat(qint64 chatId)
{
    requestOnCore([chatId](Chats& chats) { chats.requestLeaveChat(chatId); });
}

void ChatRepository::requestAddMembersToChat(qint64 chatId, const QList<qint64>& contactIds)
{
    // The list is captured by value: the function may run on the core thread after the caller's
    // reference has ended. For a QList that copy only shares the data.
    requestOnCore([chatId, contactIds](Chats& chats) { chats.requestAddMembersToChat(chatId, contactIds); });
}

void ChatRepository::requestRemoveMembersFromChat(qint64 chatId, const QList<qint64>& contactIds)
{
    requestOnCore([chatId, contactIds](Chats& chats) { chats.requestRemoveMembersFromChat(chatId, contactIds); });
}

void ChatRepository::requestSetChatAdmin(qint64 chatId, qint64 contactId, bool set)
{
    requestOnCore([chatId, contactId, set](Chats& chats) { chats.requestSetChatAdmin(chatId, contactId, set); });
}

void ChatRepository::requestUpdateChatName(qint64 chatId, const QString& name)
{
    requestOnCore([chatId, name](Chats& chats) { chats.requestUpdateChatName(chatId, name); });
}

void ChatRepository::requestUpdateChatAvatar(qint64 chatId, const QByteArray& smallAvatar,
                                             const QByteArray& bigAvatar)
{
    requestOnCore([chatId, smallAvatar, bigAvatar](Chats& chats) {
        // The core call takes the big avatar first, whereas this method takes the small one first.
        // Both are QByteArray, so the compiler would not notice if the two were exchanged.
        chats.requestUpdateChatAvatarV2(chatId, bigAvatar, smallAvatar);
    });
}

void ChatRepository::requestUpdateChatNameAndAvatar(qint64 chatId, const QString& name, const QByteArray& smallAvatar,
                                                    const QByteArray& bigAvatar)
{
    requestOnCore([chatId, name, smallAvatar, bigAvatar](Chats& chats) {
        // Big before small here as well, the reverse of this method's own parameters.
        chats.requestUpdateChatNameAndAvatarV2(chatId, name, bigAvatar, smallAvatar);
    });
}

void ChatRepository::requestChatInfoUpdate(qint64 chatId)
{
    requestOnCore([chatId](Chats& chats) { chats.requestChatInfoUpdate(chatId); });
}

void ChatRepository::requestTotalUnreadMessageCount()
{
    // signalRelay() is called in the capture, so on the calling thread. The core-thread function
    // then emits through that relay.
    requestOnCore([this, relay = signalRelay()](Chats& chats) {
        const int count = chats.getTotalUnreadMessagesCount();
        // Emitted right here; receivers on the GUI thread get it queued.
        relay->forward([&] { emit totalUnreadMessageCountChanged(count); });
    });
}

void ChatRepository::requestChatJoinUrl(qint64 chatId)
{
    // The answer carries a result and a link but no chat id, so the id is captured to tell
    // receivers which request it belongs to.
    const CoreApi::ChatJoinUrlResultDelegate answer(
        this, [this, chatId](CoreApi::ChatJoinUrlResult result, const QString& url) {
            emit chatJoinUrl(chatId, result, url);
        });
    requestOnCore([chatId, answer](Chats& chats) { chats.requestChatJoinUrl(chatId, answer); });
}

void ChatRepository::requestIVForCommentsChat(qint64 chatId)
{
    const CoreApi::IVForCommentsChatResultDelegate answer(
        this, [this, chatId](CoreApi::IVForCommentsChatResult result, const CoreApi::IVUrlInfo& info) {
            // Only a successful answer produces a signal. Any other result ends in the log, so
            // receivers of chatIVInfoLoaded cannot count on one signal per request.
            if (result == CoreApi::IVForCommentsChatOk) {
                emit chatIVInfoLoaded(chatId, ResolvedUrlInfo(info));
                return;
            }
            qCWarning(lcChatRepository).noquote()
                << QStringLiteral("Unable to get IV info for %1:%2").arg(chatId).arg(ivForCommentsChatResultName(result));
        });
    requestOnCore([chatId, answer](Chats& chats) { chats.requestIVForCommentsChat(chatId, answer); });
}

void ChatRepository::requestClearChatMessages(qint64 chatId)
{
    // clearChatMessages() returns its outcome directly, on the core thread. The delegate, bound to
    // the repository, brings that bool back to handleClearChatMessages(), the one place that emits
    // the result.
    const Delegate<void(bool)> answer(this, [this, chatId](bool ok) { handleClearChatMessages(chatId, ok); });
    requestOnCore([chatId, answer](Chats& chats) { answer(chats.clearChatMessages(chatId)); });
}

void ChatRepository::handleClearChatMessages(qint64 chatId, bool ok)
{
    if (!ok)
        qWarning().noquote() << "handleClearChatMessages" << QStringLiteral("Failed to clear messages for chat#%1").arg(chatId);
    // Sent for failure too, with ok false, so that a receiver waiting for the end of the operation
    // gets its answer.
    emit clearChatMessagesResult(getChatById(chatId), ok);
}

void ChatRepository::updateChatDraft(qint64 chatId, const ChatDraft& draft)
{
    // The cached record is not touched here. It changes when the core reports a draft through
    // callbackChatDraftChanged and onChatDraftChanged() maps it; a refused update is only logged
    // and the record keeps its former draft.
    requestOnCore([chatId, draft](Chats& chats) {
        if (!chats.updateChatDraftV2Struct(chatId, chatDraftToCore(draft)))
            qCWarning(lcChatRepository) << "Unable to update chat draft!";
    });
}

void ChatRepository::requestProcessUrl(const QString& url)
{
    if (url.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "Internal error";
        return;
    }
    const CoreApi::ProcessUrlResultDelegate answer(
        this, [this](CoreApi::ProcessUrlResult result, const CoreApi::ProcessUrlInfo& info) {
            // Tested when the answer arrives, not when the request is made, because the service is
            // supplied separately through setAppLinkService(). With none set the answer is
            // dropped.
            if (appLinkService_)
                appLinkService_->onProcessUrlResult(result, info);
        });
    requestOnCore([url, answer](Chats& chats) { chats.requestProcessUrl(url, answer); });
}

void ChatRepository::requestOpenChatByJoinUrl(const QString& url, qint64 messageId)
{
    const CoreApi::GetChatByJoinUrlResultDelegate answer(this, [this](CoreApi::GetChatResult result, qint64 chatId) {
        // 3 is a chat the core knows already: it is opened all the same.
        if ((result == 0 || result == 3) && appLinkService_)
            emit appLinkService_->openChat(Int64(chatId));
    });
    // The message's link is made here, when a join link asks for it: kept
    // with every message it was some 200 bytes each, for every chat's last
    // message too.
    requestOnCore([url, messageId, answer](Chats& chats) {
        QString referrer;
        // An id of 0 means that the link was not opened from a message. In that case, and when the
        // message's link cannot be read, the referrer stays empty and the join request is still
        // sent.
        if (messageId != 0) {
            const CoreApi::StringResult link = chats.getReferrerToMessage(messageId);
            if (link.code == CoreApi::APIResult::Ok)
                referrer = link.value;
        }
        chats.requestGetChatByJoinUrl(url, referrer, false, answer);
    });
}

// Core notifications.

std::shared_ptr<CoreApi::ChatsGeneratedInterface> ChatRepository::signalSource() const
{
    // The lock gives the handler a shared pointer, which keeps the controller alive until the
    // handler is done with it. Once the controller is gone the result is null, and handlers that
    // need it return without posting anything.
    const auto chats = signalSource_.lock();
    if (chats)
        checkChatsThread(*chats);
    return chats;
}

// Hands fn to the repository as its receiver. It outlives the frame of the handler that made it,
// so whatever it needs must be captured by value, never by reference to a local reading.
template <typename Fn>
void ChatRepository::postHere(Fn fn, bool labelled)
{
    postFunc(this, std::move(fn), labelled ? kChatRepositoryLabel : QByteArray());
}

// Reads the ids and the member records on the core thread, then posts both lists for mapping.
// chatMembersChanged goes out only if mapChatMembers() returns true. If the id list cannot be
// read, nothing is posted and the cached members stay as they are.
void ChatRepository::postMembersRefresh(Chats& chats, qint64 chatId)
{
    const CoreApi::Int64ListResult ids = chats.getChatMembersList(chatId);
    if (ids.status != 0)
        return;
    QList<CoreApi::ChatMemberInfoResult> infos;
    infos.reserve(ids.list.size());
    // The infos follow the order of the ids: for ids 5 and 9 the first info belongs to 5 and the
    // second to 9. The mapper receives the two lists side by side, so neither may skip an entry.
    for (const qint64 memberId : ids.list)
        infos.append(chats.getChatMemberInfo(chatId, memberId));
    postHere(
        [this, chatId, ids, infos] {
            if (mapChatMembers(cache_.find(chatId), ids, infos))
                emit chatMembersChanged(chatId);
        },
        true);
}

void ChatRepository::onCallbackNewChatResult_nonGUI(qlonglong chatId, CoreApi::NewChatResult result)
{
    const auto chats = signalSource();
    if (!chats)
        return;
    // The handler is already on the core thread, so the full record is read at once and the new
    // chat needs no separate load. This happens whatever the result says.
    const ChatDTO dto = buildChatDTO(*chats, chatId);
    postHere(
        [this, chatId, result, dto] {
            const QSharedPointer<Chat> chat = getChatById(chatId);
            // Only a record that has not been loaded takes the reading; one that is loading or
            // loaded keeps its own. It is marked as loading first, the state in which
            // handleChatData() also hands records to mapChat(). The signal follows in every case,
            // even with a null chat.
            if (chat && chat->isNotLoaded()) {
                chat->setLoading();
                mapChat(chat, dto);
            }
            emit newChatResult(chat, result);
        },
        true);
}

void ChatRepository::onCallbackDeleteChatResult(qlonglong chatId, CoreApi::DeleteChatResult result)
{
    emit deleteChatResult(getChatById(chatId), result);
}

void ChatRepository::onCallbackChatDeletedOnOtherDevice(qlonglong chatId)
{
    // Reported with result 0, as if this client's own request had succeeded, so receivers handle
    // both kinds of deletion in one way.
    emit deleteChatResult(getChatById(chatId), CoreApi::DeleteChatResult(0));
}

void ChatRepository::onCallbackChatClosedAndDeleted(qlonglong chatId)
{
    emit chatClosedAndDeletedNotify(getChatById(chatId));
}

void ChatRepository::onCallbackChatMembersChanged_nonGUI(qlonglong chatId)
{
    if (const auto chats = signalSource())
        postMembersRefresh(*chats, chatId);
}

void ChatRepository::onCallbackMemberJoined_nonGUI(qlonglong chatId, qlonglong)
{
    // The contact id is not needed, since the refresh reads the entire member list.
    onCallbackChatMembersChanged_nonGUI(chatId);
}

void ChatRepository::onCallbackSetChatAdmin_nonGUI(qlonglong chatId, qlonglong, CoreApi::ChatMemberRole)
{
    onCallbackChatMembersChanged_nonGUI(chatId);
}

// Common path of the close, leave and set-admin results. On success the member refresh is posted
// ahead of the announcement, so that the cached members are brought up to date before receivers
// hear of the result. On failure only the announcement is posted.
template <typename Result, typename Announce>
void ChatRepository::announceResult(qlonglong chatId, Result result, Announce announce)
{
    const auto chats = signalSource();
    if (!chats)
        return;
    if (succeeded(result))
        postMembersRefresh(*chats, chatId);
    postHere(std::move(announce), true);
}

void ChatRepository::onCallbackCloseChatResult_nonGUI(qlonglong chatId, CoreApi::CloseChatResult result)
{
    announceResult(chatId, result, [this, chatId, result] { emit closeGroupResult(getChatById(chatId), result); });
}

void ChatRepository::onCallbackLeaveChatResult_nonGUI(qlonglong chatId, CoreApi::LeaveChatResult result)
{
    announceResult(chatId, result, [this, chatId, result] {
        // Emitted before the deletion below, so receivers learn of the leave while the chat has
        // not yet been reported as deleted.
        emit leaveGroupResult(getChatById(chatId), result);
        // A chat the user has left is gone for this client.
        if (succeeded(result))
            onCallbackDeleteChatResult(chatId, CoreApi::DeleteChatResult(0));
    });
}

// Being removed by someone else is no answer to a request of this user, so no leaveGroupResult is
// sent: only the member list is refreshed.
void ChatRepository::onCallbackKickFromChatResult_nonGUI(qlonglong chatId, CoreApi::LeaveChatResult result)
{
    const auto chats = signalSource();
    if (chats && succeeded(result))
        postMembersRefresh(*chats, chatId);
}

// Takes the result as an int so that the close and the leave enums can share it. The test sits in
// the posted function, so a failure posts one that does nothing.
void ChatRepository::postDeletionOnSuccess(qlonglong chatId, int result)
{
    postHere(
        [this, chatId, result] {
            if (result == 0)
                onCallbackDeleteChatResult(chatId, CoreApi::DeleteChatResult(0));
        },
        true);
}

void ChatRepository::onCallbackDeleteAndCloseChatResult_nonGUI(qlonglong chatId, CoreApi::CloseChatResult result)
{
    // Checked here as well, although the close handler checks for itself: postDeletionOnSuccess()
    // does not, and without this return a deletion would be announced for a close that had been
    // dropped.
    if (!signalSource())
        return;
    onCallbackCloseChatResult_nonGUI(chatId, result);
    postDeletionOnSuccess(chatId, int(result));
}

void ChatRepository::onCallbackDeleteAndLeaveChatResult_nonGUI(qlonglong chatId, CoreApi::LeaveChatResult result)
{
    if (!signalSource())
        return;
    // The leave announces the deletion too: receivers see it twice.
    onCallbackLeaveChatResult_nonGUI(chatId, result);
    // For result 0 the signals are leaveGroupResult, deleteChatResult and deleteChatResult again.
    // For any other result only leaveGroupResult goes out.
    postDeletionOnSuccess(chatId, int(result));
}

void ChatRepository::onCallbackSetChatAdminResult_nonGUI(qlonglong chatId, CoreApi::SetAdminResult result)
{
    announceResult(chatId, result, [this, chatId, result] { emit setChatAdminResult(getChatById(chatId), result); });
}

// Serves the name, the avatar and the combined update; the two flags say which parts to read and
// map. Both the plain notification, passed with result 0, and the answer to a request end here.
void ChatRepository::refreshAfterUpdate(qlonglong chatId, CoreApi::UpdateChatResult result, bool name, bool avatar)
{
    const auto chats = signalSource();
    if (!chats)
        return;
    // Read even for a failed update; the reading is then not used.
    CoreApi::StringResult newName;
    CoreApi::BoolResult avatarIsEmpty;
    if (name)
        newName = chats->getChatName(chatId);
    if (avatar)
        avatarIsEmpty = chats->isChatSmallAvatarEmpty(chatId);
    postHere([this, chatId, result, name, avatar, newName, avatarIsEmpty] {
        // A failed update leaves the record untouched and is reported by chat id alone, without
        // the result code.
        if (!succeeded(result)) {
            emit chatUpdateError(chatId);
            return;
        }
        // The two parts are judged separately: a combined update in which mapChatName() returns
        // true and mapChatAvatar() false sends chatNameChanged only.
        const QSharedPointer<Chat> chat = cache_.find(chatId);
        if (name && mapChatName(chat, newName))
            emit chatNameChanged(chatId);
        if (avatar && mapChatAvatar(chat, avatarIsEmpty))
            emit chatAvatarUrlChanged(chatId);
    });
}

void ChatRepository::onCallbackUpdateChatNameResult_nonGUI(qlonglong chatId, CoreApi::UpdateChatResult result)
{
    refreshAfterUpdate(chatId, result, true, false);
}

void ChatRepository::onCallbackUpdateChatAvatarResult_nonGUI(qlonglong chatId, CoreApi::UpdateChatResult result)
{
    refreshAfterUpdate(chatId, result, false, true);
}

void ChatRepository::onCallbackUpdateChatNameAndAvatarResult_nonGUI(qlonglong chatId,
                                                                    CoreApi::UpdateChatResult result)
{
    refreshAfterUpdate(chatId, result, true, true);
}

void ChatRepository::onCallbackChatMuteChanged_nonGUI(qlonglong chatId)
{
    const auto chats = signalSource();
    if (!chats)
        return;
    // The callback names the chat but not the new state, so the state is read here and carried by
    // value into the posted function.
    const CoreApi::BoolResult muted = chats->getChatMuted(chatId);
    postHere([this, chatId, muted] {
        if (mapChatMuted(cache_.find(chatId), muted))
            emit chatMutedChanged(chatId);
    });
}

void ChatRepository::onCallbackUpdateChatUnread_nonGUI(qlonglong chatId)
{
    const auto chats = signalSource();
    if (!chats)
        return;
    const CoreApi::IntResult messages = chats->getChatUnreadMessageCount(chatId);
    const CoreApi::IntResult mentions = chats->getChatUnreadMentionCount(chatId);
    postHere([this, chatId, messages, mentions] {
        // One signal covers both counters, so a receiver that shows mentions has to read that
        // count again on chatUnreadMessageCountChanged too.
        if (mapChatUnreadCounts(cache_.find(chatId), messages, mentions))
            emit chatUnreadMessageCountChanged(chatId);
    });
}

void ChatRepository::onChatDraftChanged(qlonglong chatId, CoreApi::ChatDraftV2 draft)
{
    const QSharedPointer<Chat> chat = getChatById(chatId);
    // A chat still to be loaded reads its draft then.
    if (!chat || !chat->isLoaded())
        return;
    // The draft arrives with the signal, without a result code. It is wrapped as a successful
    // reading because mapChatDraft() takes the form a load delivers, so both ways share one
    // mapping.
    CoreApi::ChatDraftV2Result result;
    result.code = CoreApi::APIResult::Ok;
    result.draft = draft;
    mapChatDraft(chat, result);
    emit chatDraftChanged(chatId);
}

void ChatRepository::onMyChatRoleChanged(qlonglong chatId, CoreApi::ChatMemberRole newRole)
{
    // Only exclusion matters here; a change to any other role leaves the draft in place.
    if (newRole != CoreApi::ChatMemberExcluded)
        return;
    // The service is supplied through setChatService(). Without it the draft cannot be cleared
    // this way, so the omission is logged as critical and the draft stays.
    if (!chatService_) {
        qCCritical(lcChatRepository) << objectName() << "onMyChatRoleChanged" << "Chat service is not available";
        return;
    }
    // What the user had typed in a chat they may no longer write to goes.
    chatService_->updateChatDraft(chatId, ChatDraft());
}
