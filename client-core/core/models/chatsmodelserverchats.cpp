/*
 * Turns chat data from the server into local chats. While members are unknown as contacts, an
 * entry waits in one of two queues and contactsToLoad_ holds the missing hashes; they are fetched
 * one at a time, and each answer completes the entries that are ready or starts the next fetch.
 * createChatV5 then finds the chat by its server id, gives the id to a one-to-one chat that has
 * none, or stores a new chat with its members in one transaction. After that it settles what
 * waited for the server id, such as cached requests, joins, callbacks and parked messages.
 */
#include "core/models/chatsmodel.h"

#include <QPointer>

// --- contact profiles before chats ---------------------------------------------

void ChatsModel::clearProfileLoading()
{
    // Forgets the bookkeeping of the fetches only: the two queues are left alone, so a caller that
    // gives up has to empty its queue as well. The created callbacks are dropped without being
    // run, and the cached row ids are forgotten without removing the requests they name.
    contactsToLoad_.clear();
    cachedRequestIds_.clear();
    chatCreatedCallbacks_.clear();
}

void ChatsModel::requestContactProfile(qint64 idOnServer, bool forChatsToCreate)
{
    // The members were listed in order; the hash lists the latest first.
    const QList<QByteArray> hashes = contactsToLoad_.values(idOnServer);
    // No hash left means there is nothing to ask for, and no answer will come to move the queue
    // on.
    if (hashes.isEmpty())
        return;
    // With members A, B and C listed in that order, values() gives C, B, A, so last() is A and the
    // fetches follow the member list.
    const QByteArray hash = hashes.last();
    // The pair goes before the request is made, so a member that cannot be loaded is not asked for
    // again by the loop in onContactProfileLoaded.
    contactsToLoad_.remove(idOnServer, hash);
    // The answer can come after the model is gone; the guarded pointer turns it into a no-op then.
    QPointer<ChatsModel> self(this);
    contactIdHashConverter_->getContactIdByHashWithCallback(
        hash,
        [self, forChatsToCreate](utility::optional<qint64> result) {
            if (self)
                self->onContactProfileLoaded(forChatsToCreate, result);
        },
        true);
}

// Continues the queue that forChatsToCreate names after one profile answer. Only one fetch runs
// for a queue at a time: the loop ends either with the queue empty or with a new request whose
// answer comes back here.
void ChatsModel::onContactProfileLoaded(bool forChatsToCreate, const utility::optional<qint64>& result)
{
    const int queued = forChatsToCreate ? chatsForCreate_.size() : chatsWaitingForContacts_.size();
    if (queued == 0) {
        qCWarning(lcChatsModel).noquote() << objectName() << "chatsForCreate_.isEmpty!";
        clearProfileLoading();
        return;
    }
    // The fetch was made for the entry at the head, so the answer is booked against that server
    // id.
    const qint64 head = forChatsToCreate ? chatsForCreate_.first().first : chatsWaitingForContacts_.first().first;
    if (result) {
        // The pair left when the request was made, but loadContactsThanCallback may have listed
        // the same hash again while the contact was still unknown. Removing it here saves a second
        // fetch.
        contactsToLoad_.remove(head, contactIdHashConverter_->getHashByContactId(*result));
    } else if (!stateDispatcher_->currentState()->isOnlineState()) {
        // Offline, the whole queue is given up, not just its head, and the callbacks in it are not
        // run.
        qCDebug(lcChatsModel).noquote() << objectName() << "contact profile loading failed, aborting chat creation!";
        if (forChatsToCreate)
            chatsForCreate_.clear();
        else
            chatsWaitingForContacts_.clear();
        clearProfileLoading();
        return;
    }
    // Online, a member that fails to load is skipped: its pair went with the request.
    // Every entry whose members are all known now completes, in queue order.
    while (forChatsToCreate ? !chatsForCreate_.isEmpty() : !chatsWaitingForContacts_.isEmpty()) {
        // The head is read afresh on each pass, because completing an entry can change the queue.
        const qint64 next = forChatsToCreate ? chatsForCreate_.first().first : chatsWaitingForContacts_.first().first;
        if (contactsToLoad_.contains(next)) {
            // The next entry still lacks a member: its fetch takes over, and the answer resumes
            // the loop from this entry.
            requestContactProfile(next, forChatsToCreate);
            return;
        }
        if (forChatsToCreate) {
            // Taken out before the chat is made, so the loop moves on even when createChatV5
            // returns early.
            const QPair<qint64, GetGroupChatResultParamsV4> entry = chatsForCreate_.takeFirst();
            createChatFromGroupChatInfo(entry.first, entry.second);
        } else {
            // Every callback waiting for this chat runs now, in the order they came.
            QList<AfterContactsLoadingCallback> callbacks;
            // With the queue (7, a), (9, b), (7, c) and next = 7, callbacks becomes a, c and only
            // (9, b) stays queued.
            for (auto it = chatsWaitingForContacts_.begin(); it != chatsWaitingForContacts_.end();) {
                if (it->first == next) {
                    callbacks.append(std::move(it->second));
                    it = chatsWaitingForContacts_.erase(it);
                } else {
                    ++it;
                }
            }
            // Run only after the queue has been swept: a callback may append to
            // chatsWaitingForContacts_, which would upset the iteration above.
            for (const AfterContactsLoadingCallback& callback : callbacks) {
                if (callback)
                    callback();
            }
        }
    }
}

void ChatsModel::loadContactsThanCallback(qint64 cachedId, qint64 idOnServer,
                                          const QList<GroupChatMemberInfo>& members,
                                          AfterContactsLoadingCallback callback)
{
    // A cachedId of 0 stands for no cached request. Several ids can gather under one chat;
    // dropCachedRequests removes them together.
    if (cachedId != 0)
        cachedRequestIds_[idOnServer].append(cachedId);
    // Members of the chat are being fetched already: the callback waits its turn.
    if (!contactsToLoad_.contains(idOnServer)) {
        // Only members without a contact are listed; findContactIdByHash is asked for visible
        // contacts here.
        for (const GroupChatMemberInfo& member : members) {
            ContactHashFilter filter;
            filter.hash = member.loginHash;
            filter.hidden = false;
            if (!contactIdHashConverter_->findContactIdByHash(filter))
                contactsToLoad_.insert(idOnServer, member.loginHash);
        }
        // With nothing missing the callback runs before this call returns, so callers must have
        // their own state ready first.
        if (!contactsToLoad_.contains(idOnServer)) {
            callback();
            return;
        }
    }
    chatsWaitingForContacts_.append(qMakePair(idOnServer, std::move(callback)));
    // Only the first entry starts a fetch. One that joins a queue in progress is reached by the
    // loop in onContactProfileLoaded; starting another here would break the one-at-a-time order.
    if (chatsWaitingForContacts_.size() == 1)
        requestContactProfile(idOnServer, false);
}

void ChatsModel::loadContactsAndCreateChat(qint64 cachedId, qint64 idOnServer, const ChatInfoParams& params)
{
    // The callback may run long after this call, so it holds its own copy of params. It stays in
    // this model's queue, which is why plain this is enough.
    loadContactsThanCallback(cachedId, idOnServer, params.members,
                             [this, idOnServer, params] { createChatV5(idOnServer, params); });
}

// --- chats from server data ----------------------------------------------------

void ChatsModel::createChatFromGroupChatInfo(qint64 idOnServer, const GetGroupChatResultParamsV4& info)
{
    // Only the name, image, members and properties come from the list; the other fields keep the
    // defaults of ChatInfoParams.
    ChatInfoParams params;
    params.chatName = QString::fromUtf8(info.chatName);
    params.image = info.image;
    params.members = info.members;
    params.properties = info.properties;
    // The list carries no creation date: an invalid one makes it now.
    createChatV5(idOnServer, params);
}

void ChatsModel::dropCachedRequests(qint64 idOnServer)
{
    // take() empties the entry, so a second call for the same chat removes nothing. The storage
    // failures in createChatV5 return before they get here and leave the ids listed.
    const QList<qint64> cached = cachedRequestIds_.take(idOnServer);
    for (qint64 rowId : cached)
        groupChatServerApi_->removeCachedRequest(rowId);
}

void ChatsModel::createChatV5(qint64 idOnServer, const ChatInfoParams& params)
{
    if (idOnServer == 0) {
        qCCritical(lcChatsModel).noquote() << objectName() << "createChatV5" << "idOnServer == 0";
        return;
    }
    // The chat is here already: nothing is stored again, and joins that waited for the id are
    // answered with this chat.
    if (const ChatPtr existing = chatsByIdOnServer_.value(idOnServer)) {
        dropCachedRequests(idOnServer);
        resolvePendingJoins(existing, idOnServer);
        return;
    }
    // The chat made here for the person's first text is the pair's chat; its
    // information can come before the answer that names it.
    if (const ChatPtr held = unnamedSingleChatFor(params)) {
        // Not stored, it stays unnamed: going online asks for its name again.
        if (!adoptSingleChatServerId(held, idOnServer, nullptr))
            return;
        // This information carries no history horizon, hence the nullptr above. onSingleChatNamed
        // sets the horizon later, when its answer names the same server id.
        dropCachedRequests(idOnServer);
        resolvePendingJoins(held, idOnServer);
        runChatCreatedCallbacks(idOnServer);
        return;
    }
    auto chat = std::make_shared<_Chat>();
    // The type, the hidden mark and the flags all come out of the low 32 bits. Temporary is not
    // among them and is taken from params on its own.
    CoreApi::decodeChatPropertiesBits(*chat, quint32(params.properties));
    chat->temporary = params.temporary;
    if (chat->type == 0 && params.members.isEmpty())
        qCCritical(lcChatsModel).noquote()
            << objectName() << "createChatV5"
            << "CoreApi::ChatType::Single, but emplty params.members list, chat id on server: " << idOnServer;

    NewChatInfo row;
    row.type = chat->type;
    row.idOnServer = idOnServer;
    row.chatName = params.chatName;
    row.chatAvatar = params.image;
    row.properties = chat->properties;
    row.parentUrl = QString::fromUtf8(params.parentUrl);
    row.referrer = QString::fromUtf8(params.referrer);
    row.hidden = chat->hidden;
    row.temporary = chat->temporary;
    // The chat and its members are stored together or not at all.
    chatsLocalStorage_->transaction();
    qint64 chatId = 0;
    if (!chatsLocalStorage_->addNewChat(row, &chatId)) {
        chatsLocalStorage_->rollback();
        // A null chat tells the waiting joins that the creation failed, so that they are answered
        // and not left to time out.
        resolvePendingJoins(nullptr, idOnServer);
        return;
    }
    // Has to be set before processChatMembers, which writes the mute and the role to storage under
    // chat.id.
    chat->id = chatId;
    chat->idOnServer = idOnServer;
    chat->chatName = params.chatName;
    chat->chatAvatar = params.image;
    chat->parentUrl = row.parentUrl;
    chat->referrer = row.referrer;
    chat->creationDate = params.date.isValid() ? params.date : QDateTime::currentDateTime();
    QList<ChatUserEntry> rows;
    // A hidden chat skips the member step altogether: rows stays empty and no invite is accepted.
    const bool acceptInvite = !chat->hidden && processChatMembers(*chat, params.members, rows);
    if (!rows.isEmpty() && !chatsLocalStorage_->addChatUsers(chatId, rows)) {
        chatsLocalStorage_->rollback();
        qCWarning(lcChatsModel).noquote() << objectName() << "createChatV5"
                                          << "storing the members failed, chat id on server:" << idOnServer;
        resolvePendingJoins(nullptr, idOnServer);
        return;
    }
    chatsLocalStorage_->commit();
    // Sent only after the commit, so no invite is accepted for a chat that was rolled back.
    if (acceptInvite)
        groupChatServerApi_->requestAcceptGroupChatInvite(idOnServer);
    appendChat(chat);

    if (chat->chatAvatar.isEmpty() && isGroup(*chat)) {
        QByteArray avatar;
        getChatBigAvatarV2(chatId, avatar);
    }
    dropCachedRequests(idOnServer);
    if (!chat->hidden) {
        emit callbackChatCreated(chatId, chat->creationDate);
        emit callbackGroupChatAdded(chatId);
    }
    runChatCreatedCallbacks(idOnServer);
    // Comes last, since the parked messages need the chat to be findable by its server id.
    chatsServiceMessages_->releaseChatPendingMessages(idOnServer, true);
}

// Finds the local one-to-one chat that this server information describes, or null. The information
// must be of type 0, not hidden, and list exactly one member besides the account itself.
ChatsModel::ChatPtr ChatsModel::unnamedSingleChatFor(const ChatInfoParams& params) const
{
    const quint32 bits = quint32(params.properties);
    if (CoreApi::chatTypeFromPropertiesBits(bits) != 0 || (bits & CoreApi::kChatHiddenBit) != 0)
        return nullptr;
    const QByteArray myHash = contactIdHashConverter_->getMyHash();
    ChatPtr held;
    // For {me, A} the result is A's chat if it has no server id yet. For {me, A, B} the loop
    // reaches B with held set and gives null, and {me} alone leaves held null.
    for (const GroupChatMemberInfo& member : params.members) {
        if (member.loginHash == myHash)
            continue;
        // More than one other member is no one-to-one chat.
        if (held)
            return nullptr;
        held = singleChatsByContactHash_.value(member.loginHash);
        if (!held || held->type != 0 || held->idOnServer != 0 || held->id == deviceBotChatId_)
            return nullptr;
    }
    return held;
}

// Fills chat.members and the rows to store from the same list, so memory and storage agree. The
// rows are only collected; createChatV5 writes them in its transaction. Returns whether the server
// has to be told that the account accepts the invite.
bool ChatsModel::processChatMembers(_Chat& chat, const QList<GroupChatMemberInfo>& members,
                                    QList<ChatUserEntry>& rows)
{
    const qint64 myId = contactIdHashConverter_->getMyContactId();
    bool acceptInvite = false;
    bool ownListed = false;
    for (const GroupChatMemberInfo& member : members) {
        const qint64 contactId = contactIdHashConverter_->getContactIdByHash(member.loginHash);
        // No contact could be made for the hash: a row for contact 0 would be no member.
        if (contactId == 0)
            continue;
        int role = member.role;
        // A plain member who has not accepted yet counts as pending; other roles are kept whatever
        // accepted says.
        if (role == CoreApi::ChatMemberUser && !member.accepted)
            role = CoreApi::ChatMemberPending;
        const QString description = QString::fromUtf8(member.description);
        if (contactId == myId) {
            ownListed = true;
            if (chatsLocalStorage_->setChatMuted(chat.id, member.muted))
                chat.muted = member.muted;
            else
                qCCritical(lcChatsModel).noquote()
                    << objectName() << "processChatMembers" << chat.id << member.muted << "Something wrong";
            // The account's own pending place in a group becomes full membership at once, and the
            // server is told unless flags[6] is set. In one-to-one and private chats the role
            // stays pending.
            if (role == CoreApi::ChatMemberPending && !isSingleOrPrivate(chat)) {
                acceptInvite = acceptInvite || !chat.properties.flags[6];
                role = CoreApi::ChatMemberUser;
                chatsLocalStorage_->setChatUserRole(chat.id, myId, role);
            }
        }
        rows.append(ChatUserEntry{contactId, role, description});
        chat.members.insert(contactId, ChatMemberInfo{role, description});
    }
    // Some lists leave the account out, and it is added as a plain member then. For type 3 with
    // flags[6] off this also asks for acceptance; with flags[6] on, the row is added without it.
    if (!ownListed && (chat.type == 3 || chat.properties.flags[6])) {
        acceptInvite = acceptInvite || !chat.properties.flags[6];
        rows.append(ChatUserEntry{myId, CoreApi::ChatMemberUser, QString()});
        chat.members.insert(myId, ChatMemberInfo{CoreApi::ChatMemberUser, QString()});
    }
    return acceptInvite;
}

// Answers every join and by-link request that waits for this server id. A null chat means it could
// not be made, and the answers carry chat id 0 with an error.
void ChatsModel::resolvePendingJoins(const ChatPtr& chat, qint64 idOnServer)
{
    // Taken out before any answer: a receiver may start a new join.
    QList<PendingJoinByKey> byKey;
    for (auto it = pendingJoinByKey_.begin(); it != pendingJoinByKey_.end();) {
        if (it->serverChatId == idOnServer) {
            byKey.append(*it);
            it = pendingJoinByKey_.erase(it);
        } else {
            ++it;
        }
    }
    QList<PendingJoinByUrl> byUrl;
    for (auto it = pendingJoinByUrl_.begin(); it != pendingJoinByUrl_.end();) {
        if (it->serverChatId == idOnServer) {
            byUrl.append(*it);
            it = pendingJoinByUrl_.erase(it);
        } else {
            ++it;
        }
    }
    for (const PendingJoinByKey& join : byKey) {
        // Stopped before the answer, so that the timeout does not answer the same join again.
        if (join.timer)
            join.timer->stop();
        // Only a temporary chat keeps how it was reached; joinKeyPresent tells the key form from
        // the link form.
        if (chat && chat->temporary) {
            chat->joinReferrerUrl = join.referrerUrl;
            chat->joinKey = join.key;
            chat->joinKeyPresent = true;
        }
        announceJoinByKey(chat ? chat->id : 0, chat ? CoreApi::GetChatOk : CoreApi::GetChatUnknownError);
    }
    for (const PendingJoinByUrl& join : byUrl) {
        if (join.timer)
            join.timer->stop();
        if (chat && chat->temporary) {
            chat->joinReferrerUrl = join.referrerUrl;
            chat->joinParentUrl = join.parentUrl;
            chat->joinKeyPresent = false;
        }
        announceJoinByUrl(chat ? chat->id : 0, chat ? CoreApi::GetChatOk : CoreApi::GetChatNetworkError);
    }
    // Asked separately from take(), because an entry may hold no timer and still needs its answer.
    if (pendingChatByUrl_.contains(idOnServer)) {
        if (const std::shared_ptr<SingleShotTimer> timer = pendingChatByUrl_.take(idOnServer))
            timer->stop();
        if (chat)
            emit callbackChatByUrlResult(chat->id, CoreApi::ChatByUrlOk);
        else
            emit callbackChatByUrlResult(0, CoreApi::ChatByUrlUnknownError);
    }
}
