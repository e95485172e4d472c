#include "core/api/messages/records/messagerecordutils.h"
#include "core/models/chatsmodel.h"

#include <QRegularExpression>

namespace {

constexpr quint32 kChatsModelSingleChatBits = 0x200;
constexpr quint32 kChatsModelPrivateChatBits = 0x600;

}  // namespace

QString ChatsModel::sanitizeChatName(const QString& name)
{
    static const QRegularExpression controls(QStringLiteral("\\a|\\cH|\\t|\\n|\\v|\\f|\\r|\\e|\\0"));
    QString cleaned = name.trimmed();
    cleaned.remove(controls);
    return cleaned;
}

void ChatsModel::requestOpenSingleChatV2(qint64 contactId, OpenSingleChatResultDelegate delegate)
{
    if (const ChatPtr existing = singleChatsByContactId_.value(contactId)) {
        delegate(CoreApi::OpenSingleChatOk, existing->id);
        return;
    }
    // One server request serves every caller for the contact.
    const auto waiting = openSingleChatRequests_.find(contactId);
    if (waiting != openSingleChatRequests_.end()) {
        waiting->append(delegate);
        return;
    }
    // The request id is the connection's own, not the reserved chat id: chat
    // ids and the cached requests' row ids are both small numbers, and the
    // connection refuses an id that is pending already.
    const quint64 opaque = groupChatServerApi_->nextOpaque();
    if (opaque == 0) {
        delegate(CoreApi::OpenSingleChatServerRefused, 0);
        return;
    }
    qint64 reserved = 0;
    if (!chatsLocalStorage_->reserveNextChatId(reserved)) {
        delegate(CoreApi::OpenSingleChatStorageFailed, 0);
        return;
    }
    openSingleChatRequests_.insert(contactId, {delegate});

    const bool own = contactId == contactIdHashConverter_->getMyContactId();
    auto chat = std::make_shared<_Chat>(reserved, own ? 2 : 0);
    chat->properties.flags[9] = true;
    chat->properties.flags[10] = own;
    chat->members.insert(contactId, ChatMemberInfo{CoreApi::ChatMemberUser, QString()});
    publishGroupOperationState();

    // The record waits with the connection, neither cached nor stored, until the answer.
    auto* context = new QObject(this);
    openSingleChatContexts_.insert(contactId, context);
    connect(groupChatServerApi_.get(), &GroupChatServerApiInterface::callbackNewSingleChatResult, context,
            [this, contactId, chat, opaque](qint64 answered, qint64 serverChatId, CoreApi::NewChatResult result,
                                            qint64 messageHorizon, const QByteArray& serviceMessageHorizon) {
                if (quint64(answered) == opaque)
                    onNewSingleChatResult(contactId, chat, serverChatId, result, messageHorizon,
                                          serviceMessageHorizon);
            });
    groupChatServerApi_->requestNewSingleChat(opaque, contactIdHashConverter_->getHashByContactId(contactId),
                                              own ? kChatsModelPrivateChatBits : kChatsModelSingleChatBits);
}

void ChatsModel::onNewSingleChatResult(qint64 contactId, const ChatPtr& chat, qint64 serverChatId,
                                       CoreApi::NewChatResult result, qint64 messageHorizon,
                                       const QByteArray& serviceMessageHorizon)
{
    if (QObject* context = openSingleChatContexts_.take(contactId)) {
        context->disconnect();
        disconnect(groupChatServerApi_.get(), nullptr, context, nullptr);
        context->deleteLater();
    }
    const QList<OpenSingleChatResultDelegate> delegates = openSingleChatRequests_.take(contactId);
    publishGroupOperationState();

    if (result != CoreApi::NewChatOk) {
        for (const OpenSingleChatResultDelegate& delegate : delegates)
            delegate(CoreApi::OpenSingleChatServerRefused, 0);
        return;
    }
    // A message from the contact made the chat here while the answer was on
    // its way: that chat stays the only one with the contact and takes the id.
    if (const ChatPtr made = singleChatsByContactId_.value(contactId)) {
        if (made->idOnServer == 0 && serverChatId != 0) {
            const ChatFirstMessagesInfo horizon{made->id, messageHorizon, QString::fromUtf8(serviceMessageHorizon)};
            adoptSingleChatServerId(made, serverChatId, &horizon);
        }
        for (const OpenSingleChatResultDelegate& delegate : delegates)
            delegate(CoreApi::OpenSingleChatOk, made->id);
        return;
    }
    if (!chatsLocalStorage_->addNewSingleChatWithId(chat->id, serverChatId, contactId, chat->properties)) {
        for (const OpenSingleChatResultDelegate& delegate : delegates)
            delegate(CoreApi::OpenSingleChatStorageFailed, 0);
        return;
    }
    chat->idOnServer = serverChatId;
    chat->creationDate = QDateTime::currentDateTime();
    appendChat(chat);
    for (const OpenSingleChatResultDelegate& delegate : delegates)
        delegate(CoreApi::OpenSingleChatOk, chat->id);
    setChatFirstMessages(ChatFirstMessagesInfo{chat->id, messageHorizon, QString::fromUtf8(serviceMessageHorizon)});
}

void ChatsModel::nameSingleChatOnServer(const _Chat& chat)
{
    // The device bot's chat is this client's own and has no chat on the server.
    if (chat.type != 0 || chat.hidden || chat.idOnServer != 0 || chat.id == deviceBotChatId_
        || singleChatsBeingNamed_.key(chat.id, 0) != 0)
        return;
    qint64 peer = 0;
    if (getSingleChatPeerId(chat.id, peer) != 0)
        return;
    const QByteArray hash = contactIdHashConverter_->getHashByContactId(peer);
    if (hash.isEmpty())
        return;
    const quint64 opaque = groupChatServerApi_->nextOpaque();
    if (opaque == 0)
        return;
    singleChatsBeingNamed_.insert(opaque, chat.id);
    // Opening the pair's chat there again makes no second one: the answer
    // names the chat the two already have.
    groupChatServerApi_->requestNewSingleChat(opaque, hash, kChatsModelSingleChatBits);
}

void ChatsModel::onSingleChatNamed(quint64 opaque, qint64 serverChatId, CoreApi::NewChatResult result,
                                   qint64 messageHorizon, const QByteArray& serviceMessageHorizon)
{
    const qint64 localChatId = singleChatsBeingNamed_.take(opaque);
    if (localChatId == 0)
        return;
    const ChatPtr chat = findChat(localChatId);
    if (!chat)
        return;
    const ChatFirstMessagesInfo horizon{chat->id, messageHorizon, QString::fromUtf8(serviceMessageHorizon)};
    if (chat->idOnServer != 0) {
        // The chat's information from the server gave it the id first, but
        // only this answer carries the history horizon.
        if (chat->idOnServer == serverChatId && result == CoreApi::NewChatOk)
            setChatFirstMessages(horizon);
        return;
    }
    if (result != CoreApi::NewChatOk || serverChatId == 0) {
        qCWarning(lcChatsModel).noquote() << objectName() << "onSingleChatNamed" << localChatId
                                          << "the server named no chat, result" << int(result);
        return;
    }
    adoptSingleChatServerId(chat, serverChatId, &horizon);
}

bool ChatsModel::adoptSingleChatServerId(const ChatPtr& chat, qint64 serverChatId,
                                         const ChatFirstMessagesInfo* horizon)
{
    if (chatsByIdOnServer_.contains(serverChatId)) {
        qCWarning(lcChatsModel).noquote() << objectName() << "adoptSingleChatServerId" << chat->id
                                          << "server id already held by another chat:" << serverChatId;
        return false;
    }
    if (!chatsLocalStorage_->setChatIdOnServer(chat->id, serverChatId)) {
        qCWarning(lcChatsModel).noquote() << objectName() << "adoptSingleChatServerId" << chat->id
                                          << "storing the server id failed:" << serverChatId;
        return false;
    }
    chat->idOnServer = serverChatId;
    chatsByIdOnServer_.insert(serverChatId, chat);
    // Paging asks for nothing older than the horizon: what the account
    // deleted before stays deleted.
    if (horizon)
        setChatFirstMessages(*horizon);
    // Messages parked under the id came while no chat here had it (one-to-one
    // texts come with chat 0): replayed, they would bring back what the
    // account deleted; paging from the horizon brings what is kept. The own
    // read pointer and chat changes kept for the id are this chat's.
    chatsServiceMessages_->dropChatPendingMessages(serverChatId);
    chatsServiceMessages_->releaseChatPendingMessages(serverChatId, true);
    // A mute made before went out for chat 0, which the server refuses.
    if (chat->muted) {
        groupChatServerApi_->requestSetGroupChatMute(serverChatId, true);
        chatsServiceMessages_->sendGroupChatMuteChanged(serverChatId, 1u);
    }
    return true;
}

qint64 ChatsModel::requestCreateGroupChat(const QList<CoreApi::ContactIdWithDescription>& members,
                                          const QString& chatName, const QByteArray& bigAvatar,
                                          const QByteArray& smallAvatar, const CoreApi::ChatProperties& properties)
{
    const QString name = sanitizeChatName(chatName);
    qint64 chatId = 0;
    CoreApi::NewChatResult refusal = CoreApi::NewChatOk;
    if (!chatsLocalStorage_->reserveNextChatId(chatId)) {
        chatId = 0;
        refusal = CoreApi::NewChatUnknownError;
    } else if (bigAvatar.size() > kBigAvatarMaxSize || smallAvatar.size() > kSmallAvatarMaxSize) {
        refusal = CoreApi::NewChatAvatarOversize;
    } else if (!CoreApi::ApiV2::isValidDisplayNameLength(name)) {
        refusal = CoreApi::NewChatUnacceptableGroupName;
    }
    // The request id is the connection's own, as for a single chat opened
    // on the server: a reserved chat id can equal a cached request's row id.
    const quint64 opaque = refusal == CoreApi::NewChatOk ? groupChatServerApi_->nextOpaque() : 0;
    if (refusal == CoreApi::NewChatOk && opaque == 0)
        refusal = CoreApi::NewChatNetworkError;
    if (refusal != CoreApi::NewChatOk) {
        emit callbackCreateGroupChatV3Result(chatId, refusal);
        return chatId;
    }
    const QList<QPair<QByteArray, QByteArray>> pairs =
        createGroupChatLocally(chatId, members, name, smallAvatar, bigAvatar, properties);
    groupChatCreationInProgress_.insert(opaque, chatId);
    publishGroupOperationState();
    groupChatServerApi_->requestNewGroupChatV4(opaque, name, bigAvatar, smallAvatar, pairs,
                                               qint64(properties.toBits()), QString());
    return chatId;
}

QList<QPair<QByteArray, QByteArray>> ChatsModel::createGroupChatLocally(
    qint64 chatId, const QList<CoreApi::ContactIdWithDescription>& members, const QString& name,
    const QByteArray& smallAvatar, const QByteArray& bigAvatar, const CoreApi::ChatProperties& properties)
{
    auto chat = std::make_shared<_Chat>(chatId, properties.flags[1] ? 3 : 1);
    chat->chatName = name;
    chat->chatAvatar = smallAvatar;
    chat->chatBigAvatar = bigAvatar;
    chat->properties = properties;
    chat->members.insert(contactIdHashConverter_->getMyContactId(), ChatMemberInfo{CoreApi::ChatMemberAdmin, QString()});
    QList<QPair<QByteArray, QByteArray>> pairs;
    for (const CoreApi::ContactIdWithDescription& member : members) {
        chat->members.insert(member.contactId, ChatMemberInfo{CoreApi::ChatMemberPending, member.description});
        pairs.append(qMakePair(contactIdHashConverter_->getHashByContactId(member.contactId),
                               member.description.toUtf8()));
    }
    appendChat(chat);
    return pairs;
}

void ChatsModel::onCallbackCreateGroupChatV3Result(qint64 opaque, qint64 serverGroupId,
                                                   CoreApi::NewChatResult result)
{
    // Another request's answer.
    const qint64 localChatId = groupChatCreationInProgress_.take(quint64(opaque));
    if (localChatId == 0)
        return;
    if (result != CoreApi::NewChatOk)
        removeChat(localChatId);
    else if (!createGroupChatResultOkHandler(localChatId, serverGroupId))
        result = CoreApi::NewChatUnknownError;
    releaseCreationNotices();
    emit callbackCreateGroupChatV3Result(localChatId, result);
    publishGroupOperationState();
}

bool ChatsModel::createGroupChatResultOkHandler(qint64 localChatId, qint64 serverGroupId)
{
    if (serverGroupId == 0) {
        qCCritical(lcChatsModel).noquote() << objectName() << "createGroupChatResultOkHandler"
                                           << "idOnServer == 0";
        return false;
    }
    const ChatPtr chat = findChat(localChatId);
    if (!chat)
        return false;
    QList<ChatUserEntry> users;
    for (auto it = chat->members.constBegin(); it != chat->members.constEnd(); ++it)
        users.append(ChatUserEntry{it.key(), it->role, it->description});
    // The chat and its members are stored together or not at all: a chat that
    // is not stored would be gone after a restart.
    chatsLocalStorage_->transaction();
    if (!chatsLocalStorage_->addNewChatWithId(chat->type, serverGroupId, chat->chatName, chat->chatAvatar,
                                              chat->properties, chat->id)
        || !chatsLocalStorage_->addChatUsers(chat->id, users)) {
        chatsLocalStorage_->rollback();
        qCWarning(lcChatsModel).noquote() << objectName() << "createGroupChatResultOkHandler"
                                          << "storing the chat failed, chatId:" << localChatId;
        removeChat(localChatId);
        return false;
    }
    chatsLocalStorage_->commit();
    chat->idOnServer = serverGroupId;
    chatsByIdOnServer_.insert(serverGroupId, chat);
    emit callbackChatCreated(chat->id, chat->creationDate);
    return true;
}
