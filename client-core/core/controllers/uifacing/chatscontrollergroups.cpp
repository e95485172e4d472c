/*
 * Creates group chats and channels, opens single chats, changes members and chat details, and
 * resolves links, with the chats model doing the work. The creation variants all end in
 * createGroupChat and differ only in the members, avatars and property flags they fill in. Most
 * other calls pass straight through, but the link requests keep the callers' delegates here and
 * match them to the model's later answers. Join links are matched by chat id, chats by URL run one
 * at a time, and comments information is matched by URL and a hook number. In each case the
 * request is stored and hooked before the model is called, since an answer may come inside that
 * call.
 */
#include "core/controllers/uifacing/chatscontroller.h"

#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"

#include <QPointer>

#include <initializer_list>

namespace CoreApi {

namespace {

// The flags the fixed creation variants set; every other flag stays clear.
ChatProperties chatsGroupsPreset(std::initializer_list<int> flags)
{
    // Each number is an index into the flags array, so it must be below the array's size. {0, 2,
    // 5, 6} sets those four and leaves 1, 3 and 4 clear.
    ChatProperties properties;
    for (const int flag : flags)
        properties.flags[size_t(flag)] = true;
    return properties;
}

QList<ContactIdWithDescription> chatsGroupsMembersOf(const QList<qint64>& contactIds)
{
    // Order and duplicates are kept as given, and each member gets an empty description.
    QList<ContactIdWithDescription> members;
    members.reserve(contactIds.size());
    for (const qint64 contactId : contactIds)
        members.append({contactId, QString()});
    return members;
}

}  // namespace

// --- creation -------------------------------------------------------------------

qlonglong ChatsController::createGroupChat(const QList<ContactIdWithDescription>& members, const QString& chatName,
                                           const QByteArray& bigAvatar, const QByteArray& smallAvatar,
                                           const ChatProperties& properties)
{
    // The model's id is the key of the outcome, which arrives later also for a failure.
    return chatsModel->requestCreateGroupChat(members, chatName, bigAvatar, smallAvatar, properties);
}

qlonglong ChatsController::requestCreateGroupChatV2(QList<qint64> members, QString chatName)
{
    // The empty braces stand for no avatars and default properties. The variants below replace one
    // or more of them with the caller's values.
    return createGroupChat(chatsGroupsMembersOf(members), chatName, {}, {}, {});
}

qlonglong ChatsController::requestCreateGroupChatWithAvatarV2(QList<qint64> members, QString chatName,
                                                              QByteArray groupChatBigAvatar,
                                                              QByteArray groupChatSmallAvatar)
{
    return createGroupChat(chatsGroupsMembersOf(members), chatName, groupChatBigAvatar, groupChatSmallAvatar, {});
}

qlonglong ChatsController::requestCreateGroupChatV3(QList<qint64> members, QString chatName,
                                                    const ChatProperties& properties)
{
    return createGroupChat(chatsGroupsMembersOf(members), chatName, {}, {}, properties);
}

qlonglong ChatsController::requestCreateGroupChatWithAvatarV3(QList<qint64> members, QString chatName,
                                                              QByteArray groupChatBigAvatar,
                                                              QByteArray groupChatSmallAvatar,
                                                              const ChatProperties& properties)
{
    return createGroupChat(chatsGroupsMembersOf(members), chatName, groupChatBigAvatar, groupChatSmallAvatar,
                           properties);
}

qlonglong ChatsController::requestCreateGroupChatV4(QList<ContactIdWithDescription> members, QString chatName,
                                                    const ChatProperties& properties)
{
    return createGroupChat(members, chatName, {}, {}, properties);
}

qlonglong ChatsController::requestCreateGroupChatWithAvatarV4(QList<ContactIdWithDescription> members,
                                                              QString chatName, QByteArray groupChatBigAvatar,
                                                              QByteArray groupChatSmallAvatar,
                                                              const ChatProperties& properties)
{
    return createGroupChat(members, chatName, groupChatBigAvatar, groupChatSmallAvatar, properties);
}

qlonglong ChatsController::requestCreateChannelWithAvatar(QList<qint64> members, QString chatName,
                                                          QByteArray groupChatBigAvatar,
                                                          QByteArray groupChatSmallAvatar)
{
    // Sets flags 0 to 4. The unencrypted channel below takes the same five and adds 5 and 6.
    return createGroupChat(chatsGroupsMembersOf(members), chatName, groupChatBigAvatar, groupChatSmallAvatar,
                           chatsGroupsPreset({0, 1, 2, 3, 4}));
}

qlonglong ChatsController::requestCreateUnencryptedChannel(QList<qint64> members, QString chatName,
                                                           QByteArray groupChatBigAvatar,
                                                           QByteArray groupChatSmallAvatar)
{
    return createGroupChat(chatsGroupsMembersOf(members), chatName, groupChatBigAvatar, groupChatSmallAvatar,
                           chatsGroupsPreset({0, 1, 2, 3, 4, 5, 6}));
}

qlonglong ChatsController::requestCreateUnencryptedFreeToJoinGroupChat(QList<qint64> members, QString chatName,
                                                                       QByteArray groupChatBigAvatar,
                                                                       QByteArray groupChatSmallAvatar)
{
    // Shares flags 5 and 6 with the unencrypted channel but leaves out 1, 3 and 4.
    return createGroupChat(chatsGroupsMembersOf(members), chatName, groupChatBigAvatar, groupChatSmallAvatar,
                           chatsGroupsPreset({0, 2, 5, 6}));
}

// The fifth versions are the fourth under another name.
qlonglong ChatsController::requestCreateGroupChatV5(QList<ContactIdWithDescription> members, QString chatName,
                                                    const ChatProperties& properties)
{
    // Goes through the fourth version, so a change made there applies to both names.
    return requestCreateGroupChatV4(members, chatName, properties);
}

qlonglong ChatsController::requestCreateGroupChatWithAvatarV5(QList<ContactIdWithDescription> members,
                                                              QString chatName, QByteArray groupChatBigAvatar,
                                                              QByteArray groupChatSmallAvatar,
                                                              const ChatProperties& properties)
{
    return requestCreateGroupChatWithAvatarV4(members, chatName, groupChatBigAvatar, groupChatSmallAvatar,
                                              properties);
}

// --- single chats -----------------------------------------------------------------

qlonglong ChatsController::requestOpenSingleChat(qlonglong contactId)
{
    qint64 chatId = 0;
    // Zero means that the chat is already known. The signal is then emitted before this method
    // returns, so a directly connected receiver runs before the caller has the id.
    if (chatsModel->getSingleChatId(contactId, chatId) == 0) {
        emit callbackOpenSingleChatResult(chatId);
        return chatId;
    }
    return chatsModel->requestOpenSingleChat(contactId);
}

void ChatsController::requestOpenSingleChatV2(qlonglong contactId, OpenSingleChatResultDelegate delegate)
{
    qint64 chatId = 0;
    // For a known chat the delegate is answered inside this call, and callbackOpenSingleChatResult
    // is not emitted here. Otherwise the delegate passes to the model and nothing is kept in this
    // class.
    if (chatsModel->getSingleChatId(contactId, chatId) == 0) {
        delegate.callAndRelease(OpenSingleChatOk, chatId);
        return;
    }
    chatsModel->requestOpenSingleChatV2(contactId, delegate);
}

// --- members, administrators, names and avatars ------------------------------------

void ChatsController::requestAddMembersToChatV3(qlonglong chatId, QList<ContactIdWithDescription> members,
                                                ChatMembersResultDelegate delegate)
{
    // The model takes the whole list at once: the member queue is not involved.
    chatsModel->requestAddMembersToChatV3(chatId, members, delegate);
}

void ChatsController::requestRemoveMembersFromChatV2(qlonglong chatId, QList<qint64> contactIds,
                                                     ChatMembersResultDelegate delegate)
{
    // The delegate goes to the model here too, so dropPendingLinkRequests has no effect on it.
    chatsModel->requestRemoveMembersFromChatV2(chatId, contactIds, delegate);
}

void ChatsController::requestSetChatAdmin(qlonglong chatId, qlonglong contactId, bool set)
{
    chatsModel->requestSetChatAdmin(chatId, contactId, set);
}

void ChatsController::requestUpdateChatName(qlonglong chatId, QString groupChatName)
{
    chatsModel->requestUpdateChatName(chatId, groupChatName);
}

void ChatsController::requestUpdateChatAvatarV2(qlonglong chatId, QByteArray groupChatBigAvatar,
                                                QByteArray groupChatSmallAvatar)
{
    chatsModel->requestUpdateChatAvatarV2(chatId, groupChatBigAvatar, groupChatSmallAvatar);
}

void ChatsController::requestUpdateChatNameAndAvatarV2(qlonglong chatId, QString groupChatName,
                                                       QByteArray groupChatBigAvatar, QByteArray groupChatSmallAvatar)
{
    chatsModel->requestUpdateChatNameAndAvatarV2(chatId, groupChatName, groupChatBigAvatar, groupChatSmallAvatar);
}

void ChatsController::requestChatInfoUpdate(qlonglong chatId)
{
    chatsModel->requestChatInfoUpdate(chatId);
}

// --- join links -------------------------------------------------------------------

void ChatsController::requestChatJoinUrl(qlonglong chatId, ChatJoinUrlResultDelegate delegate)
{
    // Hooked before the call: for a chat it does not hold the model answers inside it.
    if (pendingJoinUrls.isEmpty())
        joinUrlHook = connect(chatsModel.get(), &ChatsModelInterface::callbackJoinUrlResult, this,
                              &ChatsController::onJoinUrlAnswered, Qt::DirectConnection);
    // Added after the test for an empty map, which would otherwise never hold, and before the
    // request, whose answer may look it up at once. Delegates of one chat wait in a list, and each
    // sends its own request to the model.
    pendingJoinUrls[chatId].append(delegate);
    chatsModel->requestChatJoinUrl(chatId);
}

void ChatsController::onJoinUrlAnswered(qlonglong chatId, ChatJoinUrlResult result, const QString& url)
{
    // The signal serves all chats, so an answer for a chat that nobody here is waiting for is
    // ignored.
    const auto waiting = pendingJoinUrls.find(chatId);
    if (waiting == pendingJoinUrls.end())
        return;
    // The oldest delegate of the chat takes the answer: of two requests for chat 5, the first
    // answer goes to the first caller.
    ChatJoinUrlResultDelegate delegate = waiting->takeFirst();
    // No empty list stays in the map, so an empty map means that no request is waiting and the
    // hook can go.
    if (waiting->isEmpty())
        pendingJoinUrls.erase(waiting);
    if (pendingJoinUrls.isEmpty())
        disconnect(joinUrlHook);
    // Called last, when map and hook already agree. The caller may ask for another link from
    // inside it, and that request then hooks the signal again if the map was emptied.
    delegate.callAndRelease(result, url);
}

// --- chats by URL -----------------------------------------------------------------

void ChatsController::requestChatByUrl(QString normalizedUrl, ChatByUrlResultDelegate delegate)
{
    pendingChatsByUrl.append({normalizedUrl, delegate});
    // The model's answer carries no URL, so two requests under way could not be told apart. A size
    // of one means that nothing was under way. Later requests wait until onChatByUrlAnswered sends
    // them.
    if (pendingChatsByUrl.size() == 1)
        sendChatByUrlRequest();
}

void ChatsController::sendChatByUrlRequest()
{
    // Connected anew for each request and before it is sent, so that an answer given inside the
    // call is not missed.
    chatByUrlHook = connect(chatsModel.get(), &ChatsModelInterface::callbackChatByUrlResult, this,
                            &ChatsController::onChatByUrlAnswered, Qt::DirectConnection);
    chatsModel->requestChatByUrl(pendingChatsByUrl.first().normalizedUrl);
}

void ChatsController::onChatByUrlAnswered(qlonglong chatId, ChatByUrlResult result)
{
    // The next send connects again. If this connection stayed, one answer would be handled twice
    // and take two entries off the queue.
    disconnect(chatByUrlHook);
    if (pendingChatsByUrl.isEmpty())
        return;
    // The first entry is the request under way and stays in the queue until its answer, which is
    // what the size test in requestChatByUrl relies on.
    PendingChatByUrl answered = pendingChatsByUrl.takeFirst();
    // Decided before the answer: a request the caller makes from inside it goes out by itself.
    const bool moreWaiting = !pendingChatsByUrl.isEmpty();
    answered.delegate.callAndRelease(result, chatId);
    // With A answered and B waiting, B is sent here. With nothing waiting, a request made inside
    // the answer found an empty queue and was already sent, so sending here as well would put it
    // out twice.
    if (moreWaiting)
        sendChatByUrlRequest();
}

void ChatsController::requestChatByUrlCommentsCount(QString, ChatByUrlCommentsCountResultDelegate delegate)
{
    delegate.callAndRelease(ChatByUrlCommentsCountOk, 10);
}

// --- comments information by URL --------------------------------------------------

void ChatsController::requestChatCommentsInfoByUrl(QString normalizedUrl,
                                                   ChatCommentsInfoByUrlResultDelegate delegate)
{
    // Creates the entry on the first request for this URL. Entries are kept per URL, so different
    // URLs can be under way together.
    PendingCommentsInfo& pending = pendingCommentsInfo[normalizedUrl];
    pending.delegates.append(delegate);
    // Only the first request sets the hook. Later ones for the same URL just join the list, and
    // the handler for each is set once the answer before it has come.
    if (pending.delegates.size() == 1)
        hookChatCommentsInfo(normalizedUrl);
    chatsModel->requestChatCommentsInfoByUrl(normalizedUrl);
}

void ChatsController::hookChatCommentsInfo(const QString& normalizedUrl)
{
    // One handler per URL at a time, so that one answer of the model serves one request.
    const quint64 hook = ++lastCommentsInfoHook;
    // The number marks the handler that may answer for this entry now. Setting a new one makes
    // each earlier handler for the URL stale.
    pendingCommentsInfo[normalizedUrl].hook = hook;
    // The handler is tied to the models and may be called after the controller is gone, so it
    // holds a guarded pointer that turns null instead of a bare this.
    QPointer<ChatsController> self(this);
    ChatCommentsInfoByUrlHandler::connectTo(
        chatsModel.get(), contactsModel.get(), normalizedUrl,
        ChatCommentsInfoByUrlResultDelegate::direct(
            [self, hook, normalizedUrl](ChatCommentsInfoByUrlResult result, int count, const QList<qint64>& ids) {
                if (!self)
                    return;
                const auto pending = self->pendingCommentsInfo.find(normalizedUrl);
                // Ignores a handler whose entry was dropped or replaced. If hook 1 is dropped and
                // a new request for the same URL sets hook 2, a late answer to hook 1 finds number
                // 2 and leaves the new caller waiting for its own.
                if (pending == self->pendingCommentsInfo.end() || pending->hook != hook)
                    return;
                ChatCommentsInfoByUrlResultDelegate answered = pending->delegates.takeFirst();
                // An entry lives only while somebody waits. With two requests for one URL, hook 1
                // serves the first, then a new hook is set for the second, whose request has
                // already been sent.
                if (pending->delegates.isEmpty())
                    self->pendingCommentsInfo.erase(pending);
                else
                    self->hookChatCommentsInfo(normalizedUrl);
                // Answered last, after the entry is erased or hooked again, so a request made from
                // inside the delegate starts from a consistent entry.
                answered.callAndRelease(result, count, ids);
            }));
}

void ChatsController::dropPendingLinkRequests()
{
    // Forgets every waiting link request without calling its delegate. Disconnecting a connection
    // that is already gone does nothing, so this can be called at any time, also with nothing
    // waiting.
    disconnect(joinUrlHook);
    pendingJoinUrls.clear();
    disconnect(chatByUrlHook);
    pendingChatsByUrl.clear();
    // The handlers of these requests are not disconnected, but find no entry and return. The hook
    // counter is not reset here, so a later request cannot get the number of an old handler.
    pendingCommentsInfo.clear();
}

}  // namespace CoreApi
