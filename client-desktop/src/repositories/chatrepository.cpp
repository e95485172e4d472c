#include "repositories/chatrepository.h"

#include "repositories/mapper.h"

#include "core/utils/dcheckmessage.h"

#include <QThread>

Q_LOGGING_CATEGORY(lcChatRepository, "app.chatRepository", QtWarningMsg)

namespace {

void checkChatsThread(const CoreApi::ChatsGeneratedInterface& chats)
{
    DCHECK(chats.thread() == QThread::currentThread()) << "Can't fetch data from non-core thread";
}

}  // namespace

ChatDTO buildChatDTO(CoreApi::ChatsGeneratedInterface& chats, qint64 chatId)
{
    checkChatsThread(chats);
    ChatDTO dto;
    dto.chatId = chatId;
    dto.chatType = chats.getChatTypeV2(chatId);
    dto.name = ChatPropertyFlags::namedByIVTitle(dto.chatType) ? chats.getChatIVTitle(chatId)
                                                                : chats.getChatName(chatId);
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
        for (const qint64 memberId : qAsConst(dto.memberIds.list))
            dto.memberInfos.append(chats.getChatMemberInfo(chatId, memberId));
    }
    return dto;
}

ChatRepository::ChatRepository(std::shared_ptr<CoreService> core, QObject* parent)
    : CoreRepository(std::move(core), QStringLiteral("ChatRepository"), parent)
{
    qRegisterMetaType<QSharedPointer<Chat>>();
    qRegisterMetaType<ChatDTO>();
    qRegisterMetaType<QList<ChatMetaInfoDTO>>();
    qRegisterMetaType<CoreApi::NewChatResult>();
    qRegisterMetaType<CoreApi::DeleteChatResult>();
    qRegisterMetaType<CoreApi::CloseChatResult>();
    qRegisterMetaType<CoreApi::LeaveChatResult>();
    qRegisterMetaType<CoreApi::SetAdminResult>();
    qRegisterMetaType<ResolvedUrlInfo>();
    attachCore();
    cache_.setMaxCost(1000);
}

ChatRepository::~ChatRepository() { detachCore(); }

std::shared_ptr<CoreApi::ChatsGeneratedInterface> ChatRepository::chats() const
{
    return manager(&CoreService::chatsManager);
}

bool ChatRepository::connectCoreSignals()
{
    // The chats controller's notifications are connected here once they are
    // handled; until then the repository only needs the manager to be there.
    return chats() != nullptr;
}

void ChatRepository::coreHasStarted()
{
    cache_.resetLoading();
    onCoreStarted();
}

void ChatRepository::onCoreStarted()
{
    postToCore(
        chats(),
        [](CoreApi::ChatsGeneratedInterface& chats) {
            const CoreApi::Int64Result id = chats.getDeviceBotChatId();
            if (id.code == CoreApi::APIResult::Ok)
                Chat::deviceBotChatId.store(id.value);
        },
        false);
}

QSharedPointer<Chat> ChatRepository::getChatById(qint64 chatId)
{
    return entityById(cache_, chatId, lcChatRepository(), Q_FUNC_INFO);
}

void ChatRepository::load(QSharedPointer<Chat> chat)
{
    if (!chat)
        return logInvalidRequest(lcChatRepository(), Q_FUNC_INFO);
    loadEntity(chat, chats(), &buildChatDTO,
               [this](const ChatDTO& dto, const QWeakPointer<Chat>& loading) { handleChatData(dto, loading); });
}

void ChatRepository::handleChatData(const ChatDTO& dto, const QWeakPointer<Chat>& loading)
{
    if (const QSharedPointer<Chat> held = cache_.adopt(loading)) {
        // A start of the core may have reset it meanwhile; the record is this
        // load's answer all the same.
        if (!held->isLoading())
            held->setLoading();
        mapChat(held, dto);
    } else if (const QSharedPointer<Chat> cached = cache_.find(dto.chatId)) {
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
        list.append(info);
    }
    return list;
}

QList<qint64> ChatRepository::readFilteredChats(CoreApi::ChatsGeneratedInterface& chats, const QString& filter)
{
    return chats.getChatsListFiltered2(filter, Chat::privateChatName());
}

void ChatRepository::requestChatList()
{
    readFor(
        this, chats(), [](CoreApi::ChatsGeneratedInterface& m) { return m.getChatsList(); },
        [](ChatRepository& repository, const QList<qint64>& ids) { emit repository.chatListLoaded(ids); });
}

void ChatRepository::clearCache() { cache_.clear(); }
