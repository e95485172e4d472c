/*
 * Applies to the local chats what service messages report about whole chats, and makes chats that
 * a notice or a message needs. A creation notice goes through fixed steps: a chat known by its
 * server id ends it, a notice of the account's own group is held while a creation is unanswered,
 * and one for a chat on its way waits for that chat. Only after these does createChatForNotice
 * start a new one; taking the steps in another order could make the same chat twice. Other changes
 * look the chat up, update memory and storage, and then signal the result.
 */
#include "core/models/chatsmodel.h"

#include <QPointer>

#include <algorithm>
#include <utility>

// Chat-wide changes that service messages of other devices and members report.

namespace {

constexpr quint32 kServiceChatsDeviceBotProperties = 0x1203;
constexpr quint32 kServiceChatsSystemProperties = 0x1000;
// The name is also how isSystemChat recognises the chat, so a changed text would no longer match
// chats stored under the present one.
constexpr char kServiceChatsSystemName[] = "%system%";
constexpr char kServiceChatsBotName[] = "Device Bot";
constexpr char kServiceChatsBotCompany[] = "Zorvek";

}  // namespace

bool ChatsModel::isChatBeingCreated(qint64 idOnServer) const
{
    // The hashes alone do not tell: requestContactProfile takes a pair out when it asks for it, so
    // during the last fetch a chat can show only in a queue.
    if (contactsToLoad_.contains(idOnServer) || isQueuedForCreate(idOnServer))
        return true;
    return std::any_of(chatsWaitingForContacts_.cbegin(), chatsWaitingForContacts_.cend(),
                       [idOnServer](const QPair<qint64, AfterContactsLoadingCallback>& entry) {
                           return entry.first == idOnServer;
                       });
}

// Returns true when the notice has been taken over, and the caller must then stop. The replay is
// moved into the list only in that case; otherwise the caller goes on with its own arguments.
bool ChatsModel::holdOwnCreationNotice(const QByteArray& creatorHash, std::function<void()> replay)
{
    // The account's own group has no server id here until the creation's
    // answer: a notice that came first would make and store a second chat.
    if (groupChatCreationInProgress_.isEmpty()
        || creatorHash != contactIdHashConverter_->getHashByContactId(contactIdHashConverter_->getMyContactId()))
        return false;
    // The replay runs the slot again from its start, so a chat that has its server id by then is
    // found by the first look-up.
    creationNoticesOnHold_.append(std::move(replay));
    return true;
}

void ChatsModel::releaseCreationNotices()
{
    // A notice of a creation still unanswered is held again.
    const QList<std::function<void()>> held = std::exchange(creationNoticesOnHold_, {});
    // Runs over the list taken out above, since a replay can put itself back into
    // creationNoticesOnHold_ during the loop.
    for (const std::function<void()>& replay : held)
        replay();
}

// Announces a temporary chat that a creation notice confirms, and does nothing for a chat that is
// not temporary.
void ChatsModel::confirmTemporaryChat(_Chat& chat, bool stillTemporary)
{
    if (!chat.temporary)
        return;
    // The mark is cleared in memory only if storage took the change, so the two do not part. The
    // signal below goes out either way.
    if (!stillTemporary && chatsLocalStorage_->setChatTemporary(chat.id, false))
        chat.temporary = false;
    emit callbackGroupChatAdded(chat.id);
}

void ChatsModel::createChatForNotice(qint64 idOnServer, const QByteArray& creatorHash, const QDateTime& date,
                                     const ChatInfoParams& params, std::function<void()> onSuccess)
{
    // Announced once the chat exists; onSuccess also when it never comes to be.
    QPointer<ChatsModel> self(this);
    // Registered before the creation starts: when all members are known already,
    // loadContactsAndCreateChat makes the chat before it returns, and a callback added afterwards
    // would miss it.
    waitForChat(idOnServer, [self, idOnServer, creatorHash, date, onSuccess] {
        if (!self)
            return;
        // Looked up again and not assumed, because the wait also ends when the creation has
        // failed; no signal is sent then.
        if (const ChatPtr created = self->chatsByIdOnServer_.value(idOnServer))
            emit self->callbackGroupChatCreated(created->id,
                                                self->contactIdHashConverter_->getContactIdByHash(creatorHash), date);
        if (onSuccess)
            onSuccess();
    });
    // A notice without the member list or the name cannot make the chat: the
    // server's full record does.
    if (params.members.isEmpty() || params.chatName.isEmpty())
        groupChatServerApi_->requestGetGroupChatInfoV4(idOnServer, quint64(idOnServer));
    else
        loadContactsAndCreateChat(0, idOnServer, params);
}

// Handles a creation notice that brings its data as ChatInfoParams. Unlike onCallbackCreated, it
// also settles the temporary mark of a chat that is here already.
void ChatsModel::onCallbackCreatedV2(qlonglong idOnServer, QByteArray creatorHash, ChatInfoParams params,
                                     std::function<void()> onSuccess)
{
    if (const ChatPtr chat = chatsByIdOnServer_.value(idOnServer)) {
        confirmTemporaryChat(*chat, params.temporary);
        if (onSuccess)
            onSuccess();
        return;
    }
    // The lambda holds copies of all arguments, since the notice may be replayed long after this
    // call has returned.
    if (holdOwnCreationNotice(creatorHash, [this, idOnServer, creatorHash, params, onSuccess] {
            onCallbackCreatedV2(idOnServer, creatorHash, params, onSuccess);
        }))
        return;
    // Its continuation files the notice in the chat: it waits for the chat
    // that is on its way, or the notice would land in no chat.
    if (isChatBeingCreated(idOnServer)) {
        // No second creation is started here; the continuation just joins those waiting for this
        // server id.
        waitForChat(idOnServer, std::move(onSuccess));
        return;
    }
    createChatForNotice(idOnServer, creatorHash, params.date, params, std::move(onSuccess));
}

// Handles a creation notice that brings its data as separate arguments: it gathers them into
// ChatInfoParams and then takes the same path as onCallbackCreatedV2.
void ChatsModel::onCallbackCreated(qlonglong idOnServer, QByteArray creatorHash,
                                   QList<QPair<QByteArray, QByteArray>> members, QString chatName,
                                   QByteArray chatAvatar, QDateTime date, qlonglong properties, QByteArray parentUrl,
                                   QByteArray referrer, std::function<void()> onSuccess)
{
    if (chatsByIdOnServer_.contains(idOnServer)) {
        if (onSuccess)
            onSuccess();
        return;
    }
    if (holdOwnCreationNotice(creatorHash, [=] {
            onCallbackCreated(idOnServer, creatorHash, members, chatName, chatAvatar, date, properties, parentUrl,
                              referrer, onSuccess);
        }))
        return;
    if (isChatBeingCreated(idOnServer)) {
        waitForChat(idOnServer, std::move(onSuccess));
        return;
    }
    ChatInfoParams params;
    params.chatName = chatName;
    params.image = chatAvatar;
    params.properties = properties;
    params.parentUrl = parentUrl;
    params.referrer = referrer;
    for (const auto& pair : members) {
        GroupChatMemberInfo member;
        member.loginHash = pair.first;
        member.description = pair.second;
        // The pairs carry no roles, so the creator becomes admin and everyone else pending. For
        // creator X and members X, Y and this account, X is admin and Y pending;
        // processChatMembers then turns the account's own pending place in a group into a plain
        // membership.
        member.role = pair.first == creatorHash ? CoreApi::ChatMemberAdmin : CoreApi::ChatMemberPending;
        params.members.append(member);
    }
    createChatForNotice(idOnServer, creatorHash, date, params, std::move(onSuccess));
}

void ChatsModel::onCallbackNameChanged(qlonglong idOnServer, QByteArray initiatorHash, QString name, QDateTime date)
{
    // A rename for a chat that is not here is dropped; nothing is kept for later.
    const ChatPtr chat = chatsByIdOnServer_.value(idOnServer);
    if (!chat)
        return;
    chat->chatName = name;
    chatsLocalStorage_->setChatName(chat->id, name);
    // Sent even when the name is the same as before, because the signal also reports who renamed
    // the chat and when.
    emit callbackChatNameUpdated(chat->id, contactIdHashConverter_->getContactIdByHash(initiatorHash), date);
}

void ChatsModel::onCallbackAvatarChanged(qlonglong idOnServer, QByteArray initiatorHash, QByteArray avatar,
                                         QDateTime date)
{
    const ChatPtr chat = chatsByIdOnServer_.value(idOnServer);
    if (!chat)
        return;
    qCDebug(lcChatsModel).noquote() << objectName() << "onCallbackAvatarChanged" << "serverChatId:" << idOnServer;
    // The stored pictures are touched only when the small one really differs, which keeps the big
    // one through a repeated notice.
    if (chat->chatAvatar != avatar) {
        qCDebug(lcChatsModel).noquote() << objectName() << "onCallbackAvatarChanged"
                                        << "chat->chatSmallAvatar != avatar really changed";
        chat->chatAvatar = avatar;
        chatsLocalStorage_->setChatAvatar(chat->id, avatar);
        // The big picture belongs to the old avatar, so it is emptied in memory and in storage
        // together with the change of the small one.
        chat->chatBigAvatar.clear();
        chatsLocalStorage_->setChatBigAvatar(chat->id, QByteArray());
    }
    emit callbackChatAvatarUpdated(chat->id, contactIdHashConverter_->getContactIdByHash(initiatorHash), date);
}

void ChatsModel::onCallbackGroupChatMuteChanged(qlonglong chatId, bool muted)
{
    // This id is the local one, unlike the server ids that the neighbouring slots receive.
    const ChatPtr chat = findChat(chatId);
    if (!chat)
        return;
    // Storage goes first: if it refuses, the mark in memory stays as it was and no change is
    // signalled.
    if (!chatsLocalStorage_->setChatMuted(chat->id, muted)) {
        qCDebug(lcChatsModel).noquote() << objectName() << "onCallbackGroupChatMuteChanged" << "Something wrong";
        return;
    }
    chat->muted = muted;
    emit callbackChatMuteChanged(chat->id);
}

void ChatsModel::onCallbackClosedAndDeleted(qlonglong chatServerId)
{
    const ChatPtr chat = chatsByIdOnServer_.value(chatServerId);
    // A chat that storage cannot delete stays in the model too, and nothing is announced.
    if (!chat || !chatsLocalStorage_->deleteChat(chat->id))
        return;
    removeChat(chat->id);
    // The shared pointer taken above keeps the object alive after removeChat, so its id can still
    // be read.
    emit callbackChatClosedAndDeleted(chat->id);
}

void ChatsModel::onCallbackGroupChatDeletedByServiceMessage(qlonglong chatServerId)
{
    qint64 chatId = 0;
    // getChatId returns 0 when it finds the chat. A local id of 0 is refused as well, as it names
    // no chat.
    if (getChatId(chatServerId, chatId) != 0 || chatId == 0)
        return;
    removeChat(chatId);
    chatsLocalStorage_->deleteChat(chatId);
    emit callbackChatDeletedOnOtherDevice(chatId);
    qCDebug(lcChatsModel).noquote().nospace() << objectName() << " onCallbackGroupChatDeletedByServiceMessage"
                                              << " group id: " << chatServerId << " local id: " << chatId;
}

void ChatsModel::onCallbackSingleChatMessagesDeletedByServiceMessage(QByteArray contactHash)
{
    qint64 chatId = 0;
    if (getSingleChatId(contactIdHashConverter_->getContactIdByHash(contactHash), chatId) != 0 || chatId == 0)
        return;
    // The chat itself goes, not only its messages, so a later text from the contact needs a new
    // one.
    removeChat(chatId);
    chatsLocalStorage_->deleteChat(chatId);
    emit callbackChatDeletedOnOtherDevice(chatId);
    qCDebug(lcChatsModel).noquote().nospace() << objectName() << " onCallbackSingleChatMessagesDeletedByServiceMessage"
                                              << " contact hash: " << contactHash.toHex() << " local id: " << chatId;
}

void ChatsModel::onCallbackUserJoinedMessengerServiceMessageRecieved(QByteArray joinedUserLoginHash,
                                                                    std::function<void()> onSuccess)
{
    const qint64 contactId = contactIdHashConverter_->getContactIdByHash(joinedUserLoginHash);
    // The answer may come within this call, when the chat exists or the request cannot be made, or
    // later with the server's reply. Both ways end in the lambda.
    requestOpenSingleChatV2(contactId, OpenSingleChatResultDelegate::inPlace(
                                           this, [this, onSuccess](CoreApi::OpenSingleChatResult result, qint64 chatId) {
                                               // When the chat did not open, neither the signal nor
                                               // onSuccess follows.
                                               if (result != CoreApi::OpenSingleChatOk)
                                                   return;
                                               // The local id of the single chat that opened.
                                               emit callbackUserJoinedMessengerServiceMessageRecieved(chatId);
                                               if (onSuccess)
                                                   onSuccess();
                                           }));
}

// Makes the device bot's chat the first time a new device is reported. The chat is local only and
// uses the id held in deviceBotChatId_.
void ChatsModel::onCallbackNewDeviceAuthorized(QByteArray botsLoginHash, std::function<void()> onSuccess)
{
    const qint64 botId = contactIdHashConverter_->getContactIdByHashWithName(
        botsLoginHash, QLatin1String(kServiceChatsBotName), QLatin1String(kServiceChatsBotCompany));
    // Needs a contact for the bot and a chat id, both non-zero; a chat with the bot that exists
    // already is left as it is, so a repeated notice adds no second one.
    if (botId != 0 && deviceBotChatId_ != 0 && !singleChatsByContactId_.contains(botId)) {
        const CoreApi::ChatProperties properties = CoreApi::ChatProperties::fromBits(kServiceChatsDeviceBotProperties);
        // The server id is 0 and stays so: nameSingleChatOnServer and unnamedSingleChatFor both
        // pass over deviceBotChatId_.
        if (chatsLocalStorage_->addNewSingleChatWithId(deviceBotChatId_, 0, botId, properties)) {
            auto chat = std::make_shared<_Chat>();
            chat->id = deviceBotChatId_;
            chat->type = 0;
            chat->properties = properties;
            chat->members.insert(botId, ChatMemberInfo{CoreApi::ChatMemberUser, QString()});
            chat->creationDate = QDateTime::currentDateTime();
            appendChat(chat);
            emit callbackChatCreated(chat->id, chat->creationDate);
            emit callbackGroupChatAdded(chat->id);
        }
    }
    // Runs whether or not a chat was made, so a repeated notice is settled too.
    if (onSuccess)
        onSuccess();
}

// Finds a home for messages whose group is not known here. A non-zero id has the group's record
// fetched from the server; id 0 stands for the hidden system chat, which is made locally.
void ChatsModel::onMessageFromUnknownGroupChat(qlonglong idOnServer)
{
    if (idOnServer != 0) {
        // A waiting callback means that a chat for this id is expected already, so a burst of
        // messages from one group sends a single request.
        if (chatCreatedCallbacks_.contains(idOnServer))
            return;
        // Marks the fetch as under way.
        waitForChat(idOnServer, [] {});
        groupChatServerApi_->requestGetGroupChatInfoV4(idOnServer, quint64(idOnServer));
        return;
    }
    // Made once and then found under server id 0. If storage refuses it, the function returns and
    // the parked messages are not released.
    if (!chatsByIdOnServer_.contains(0)) {
        NewChatInfo row;
        row.type = 1;
        row.idOnServer = 0;
        row.chatName = QLatin1String(kServiceChatsSystemName);
        row.properties = CoreApi::ChatProperties::fromBits(kServiceChatsSystemProperties);
        row.hidden = true;
        row.temporary = false;
        qint64 chatId = 0;
        if (!chatsLocalStorage_->addNewChat(row, &chatId))
            return;
        auto chat = std::make_shared<_Chat>();
        chat->id = chatId;
        chat->type = 1;
        chat->hidden = true;
        chat->chatName = row.chatName;
        chat->properties = row.properties;
        // Only the server-id look-up of the messages model is to find it.
        chatsByIdOnServer_.insert(0, chat);
    }
    // Reached with a chat made just now or one found earlier, so messages parked under id 0 are
    // released in both cases.
    chatsServiceMessages_->releaseChatPendingMessages(0, true);
}

bool ChatsModel::isSystemChat(const _Chat& chat)
{
    // A server id of 0 is not enough by itself, since one-to-one chats not yet named by the server
    // have it too; the hidden mark, the type and the name set this chat apart.
    return chat.hidden && chat.idOnServer == 0 && chat.type == 1
           && chat.chatName == QLatin1String(kServiceChatsSystemName);
}

void ChatsModel::onChatScreenshonTakenResult(qint64 localChatId, CoreApi::ChatScreenshonTakenResult result)
{
    emit callbackChatScreenshotTakenResult(localChatId, result);
}
