/*
 * Brings the locally cached group chats in line with the server. Unknown ids from the group list
 * lead to info requests; each info answer either creates the chat at once or queues it until its
 * members' profiles are loaded. For a chat already cached, hashes of its members, avatar and name
 * are sent, and the answer's changed fields are written to storage and memory and then signalled.
 * Requests and answers are paired by opaque numbers held in maps. Going online clears the creation
 * queue and its companions before the group requests are sent again.
 */
#include "core/models/chatsmodel.h"

#include "core/utils/cityhash.h"

#include <QPointer>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

quint64 chatsSyncCityHash64(const QByteArray& bytes)
{
    return cityHash64(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The first 8 bytes of a login hash as a little-endian number; a shorter
// hash is padded with zeros.
quint64 chatsSyncHashPrefix(const QByteArray& loginHash)
{
    // The byte order is fixed, so the number is the same on every host: a hash of the two bytes 01
    // 02 gives 0x0201, that is 513.
    uchar prefix[8] = {};
    // A longer hash counts with its first 8 bytes only; the limit also keeps the copy inside
    // prefix.
    std::memcpy(prefix, loginHash.constData(), size_t(qMin(loginHash.size(), 8)));
    return qFromLittleEndian<quint64>(prefix);
}

}  // namespace

// --- the group list ------------------------------------------------------------

void ChatsModel::onCallbackGetUserGroupChatsResult(const QList<quint64>& chatIds, quint64 resultCode)
{
    if (resultCode != 0) {
        publishGroupOperationState();
        return;
    }
    QList<qint64> unknown;
    for (quint64 id : chatIds) {
        if (!chatsByIdOnServer_.contains(qint64(id)))
            unknown.append(qint64(id));
    }
    if (!unknown.isEmpty()) {
        publishGroupOperationState();
        groupChatServerApi_->scheduleGroupChatInfoRequests(unknown);
    }
    // Also reached when the list brought nothing new, so requests that are already pending still
    // go out.
    onGroupsScheduled();
}

void ChatsModel::onGroupsScheduled()
{
    // Key 0 holds the local system chat, no group of the server.
    QList<qint64> known = chatsByIdOnServer_.keys();
    known.removeAll(0);
    groupChatServerApi_->sendPendingGroupChatInfoRequests(known);
}

void ChatsModel::onCallbackGetGroupChatInfoV4Result(GroupChatInfoResult result, qint64 cachedId, qint64 serverChatId,
                                                    const GetGroupChatResultParamsV4& params)
{
    qCDebug(lcChatsModel).noquote() << objectName() << "onCallbackGetGroupChatInfoV4Result" << cachedId
                                    << serverChatId << "resultCode:" << int(result);
    publishGroupOperationState();
    // Not found is final: the cached request is dropped and the waiting callbacks run, though no
    // chat will be created. Other failures return further down and leave both in place.
    if (result == GroupChatInfoResult::ChatNotFound) {
        if (cachedId != 0)
            groupChatServerApi_->removeCachedRequest(cachedId);
        chatsServiceMessages_->releaseChatPendingMessages(serverChatId, false);
        runChatCreatedCallbacks(serverChatId);
        return;
    }
    if (result != GroupChatInfoResult::Ok)
        return;
    // Done ahead of the early return below, so a repeated answer for a chat already in line still
    // has its cached id recorded. An id of 0 means there is no cached request.
    if (cachedId != 0)
        cachedRequestIds_[serverChatId].append(cachedId);
    // Already waiting for member profiles; the profile in flight has left
    // contactsToLoad_, so the queue is asked as well.
    if (contactsToLoad_.contains(serverChatId) || isQueuedForCreate(serverChatId))
        return;
    // A hidden chat skips the member lookup, so unknown members do not hold up its creation.
    if (!(params.properties & CoreApi::kChatHiddenBit)) {
        for (const GroupChatMemberInfo& member : params.members) {
            ContactHashFilter filter;
            filter.hash = member.loginHash;
            filter.hidden = false;
            if (!contactIdHashConverter_->findContactIdByHash(filter))
                contactsToLoad_.insert(serverChatId, member.loginHash);
        }
    }
    if (contactsToLoad_.contains(serverChatId)) {
        chatsForCreate_.append(qMakePair(serverChatId, params));
        // A size of 1 means no other chat was in line, so the profile requests have to be started
        // here. A chat that joins as second only waits in the queue.
        if (chatsForCreate_.size() == 1)
            requestContactProfile(serverChatId, true);
        return;
    }
    createChatFromGroupChatInfo(serverChatId, params);
}

bool ChatsModel::isQueuedForCreate(qint64 idOnServer) const
{
    return std::any_of(chatsForCreate_.cbegin(), chatsForCreate_.cend(),
                       [idOnServer](const QPair<qint64, GetGroupChatResultParamsV4>& entry) {
                           return entry.first == idOnServer;
                       });
}

void ChatsModel::runChatCreatedCallbacks(qint64 idOnServer)
{
    // Newest first: a notice that leaves a signal and its onSuccess relies on
    // the signal coming first.
    const QList<std::function<void()>> callbacks = chatCreatedCallbacks_.take(idOnServer);
    // Registered as A, B, C, they run as C, B, A.
    for (auto it = callbacks.crbegin(); it != callbacks.crend(); ++it) {
        // Calling an empty std::function would throw.
        if (*it)
            (*it)();
    }
}

void ChatsModel::waitForChat(qint64 idOnServer, std::function<void()> callback)
{
    // The order of appending matters, since runChatCreatedCallbacks() walks the list backwards. A
    // callback still waiting when the model next goes online is dropped.
    chatCreatedCallbacks_[idOnServer].append(std::move(callback));
}

// --- the change check ----------------------------------------------------------

void ChatsModel::requestChatInfoUpdate(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat || !isGroup(*chat))
        return;
    const quint64 opaque = groupChatServerApi_->nextOpaque();
    // Stored before the request is sent, so that the answer can be led back to the local chat id.
    chatInfoCheckRequests_.insert(opaque, chatId);
    // An excluded own entry is left out: were she added back while this device
    // missed the notice, the server's list would hash the same, the check would
    // answer "unchanged" and her role would never come back.
    const qint64 myId = contactIdHashConverter_->getMyContactId();
    const auto own = chat->members.constFind(myId);
    const bool ownExcluded = own != chat->members.constEnd() && own->role == CoreApi::ChatMemberExcluded;
    // XOR makes the result independent of the order in which members are walked: prefixes 5 and 3
    // give 6 either way. With no members it stays 0.
    quint64 membersHash = 0;
    for (auto it = chat->members.constBegin(); it != chat->members.constEnd(); ++it) {
        if (!(ownExcluded && it.key() == myId))
            membersHash ^= chatsSyncHashPrefix(contactIdHashConverter_->getHashByContactId(it.key()));
    }
    groupChatServerApi_->requestCheckAndGetChatInfoIfChanged(opaque, chat->idOnServer, membersHash,
                                                             chatsSyncCityHash64(chat->chatAvatar),
                                                             chatsSyncCityHash64(chat->chatName.toUtf8()));
}

void ChatsModel::onCallbackCheckAndGetChatInfoIfChangedResult(GroupChatInfoResult result, quint64 opaqueData,
                                                              uchar fieldsPresence,
                                                              const CheckAndGetChatInfoIfChangedResultParams& params)
{
    qCDebug(lcChatsModel).noquote() << "ChatsModel::onCallbackCheckAndGetChatInfoIfChangedResult opaque:"
                                    << opaqueData << "result:" << int(result)
                                    << "fields:" << QString::number(fieldsPresence, 16);
    const auto request = chatInfoCheckRequests_.find(opaqueData);
    if (request == chatInfoCheckRequests_.end())
        return;
    // Copied first, because erasing invalidates the iterator. The entry goes before the result is
    // looked at, so a failed answer uses up its request too.
    const qint64 chatId = request.value();
    chatInfoCheckRequests_.erase(request);
    const ChatPtr chat = findChat(chatId);
    if (!chat || result != GroupChatInfoResult::Ok || fieldsPresence == 0)
        return;

    // The bits are independent, and one answer may carry several of them.
    if (fieldsPresence & CheckAndGetChatInfoIfChangedResultParams::MembersPresent)
        applyCheckedMembers(chat, opaqueData, params.members);
    if (fieldsPresence & CheckAndGetChatInfoIfChangedResultParams::NamePresent) {
        chat->chatName = QString::fromUtf8(params.chatName);
        chatsLocalStorage_->setChatName(chatId, chat->chatName);
        emit callbackChatNameUpdated(chatId, 0, QDateTime());
    }
    if (fieldsPresence & CheckAndGetChatInfoIfChangedResultParams::ImagePresent) {
        chat->chatAvatar = params.image;
        chatsLocalStorage_->setChatAvatar(chatId, chat->chatAvatar);
        // The big avatar belongs to the former picture, so it is emptied in memory and in storage.
        chat->chatBigAvatar.clear();
        chatsLocalStorage_->setChatBigAvatar(chatId, QByteArray());
        emit callbackChatAvatarUpdated(chatId, 0, QDateTime());
    }
    // Handled after the members, so the exclusion is written over a role the list may just have
    // given the account.
    if (fieldsPresence & CheckAndGetChatInfoIfChangedResultParams::ChatClosed) {
        setOwnRoleKeepingEntry(*chat, CoreApi::ChatMemberExcluded);
        emit callbackMyChatRoleChanged(chatId, CoreApi::ChatMemberExcluded);
        emit callbackChatClosed(chatId, 0, QDateTime());
    }
}

void ChatsModel::addCheckedMember(const ChatPtr& chat, qint64 contactId, int role, const QString& description)
{
    const auto existing = chat->members.find(contactId);
    if (existing == chat->members.end()) {
        // Storage and memory are both updated before the signal, so a receiver that looks the
        // member up finds it.
        chatsLocalStorage_->addChatUsers(chat->id, {ChatUserEntry{contactId, role, description}});
        chat->members.insert(contactId, ChatMemberInfo{role, description});
        emit callbackMemberToChatAdded(chat->id, contactId, 0, QDateTime(), false);
        return;
    }
    // Only an excluded member takes the server's entry again; a pending one
    // stays pending until it accepts.
    if (existing->role != CoreApi::ChatMemberExcluded)
        return;
    // Reached with a local role of 2 only: listed as 1, the member becomes 1 again. A local 3 has
    // returned above unchanged.
    chatsLocalStorage_->setChatUserRole(chat->id, contactId, role);
    chatsLocalStorage_->setChatUserDescription(chat->id, contactId, description);
    existing->role = role;
    existing->description = description;
}

void ChatsModel::applyCheckedMembers(const ChatPtr& chat, quint64 opaque, const QList<GroupChatMemberInfo>& members)
{
    ChatInfoCheckMembers state;
    // Points into the caller's list, so it is valid during this call only; the callbacks below get
    // copies of role and description.
    QList<const GroupChatMemberInfo*> unknown;
    for (const GroupChatMemberInfo& member : members) {
        ContactHashFilter filter;
        filter.hash = member.loginHash;
        filter.hidden = false;
        const utility::optional<qint64> contactId = contactIdHashConverter_->findContactIdByHash(filter);
        if (!contactId) {
            unknown.append(&member);
            continue;
        }
        state.listed.insert(*contactId);
        addCheckedMember(chat, *contactId, member.role, QString::fromUtf8(member.description));
    }
    // With every member known, the removal can run at once and no state is stored.
    if (unknown.isEmpty()) {
        removeUnlistedMembers(chat, state.listed);
        return;
    }
    // The whole list is recorded before any profile is asked for: the
    // removal of absent members must see every member the server named.
    state.pending = unknown.size();
    // Must be in the map before the first request, since each answer looks its state up by opaque
    // and is ignored without it. With five members listed and two unknown, listed starts with
    // three ids and pending with 2.
    chatInfoCheckMembers_.insert(opaque, state);
    // The model may be gone by the time a profile arrives; the pointer is then null and the answer
    // is dropped.
    QPointer<ChatsModel> self(this);
    for (const GroupChatMemberInfo* member : unknown) {
        const int role = member->role;
        const QString description = QString::fromUtf8(member->description);
        contactIdHashConverter_->getContactIdByHashWithCallback(
            member->loginHash,
            [self, opaque, chat, role, description](utility::optional<qint64> result) {
                if (self)
                    self->onContactProfileLoadedForCheckedChat(opaque, chat, role, description, result);
            },
            true);
    }
}

void ChatsModel::onContactProfileLoadedForCheckedChat(quint64 opaque, const ChatPtr& chat, int role,
                                                      const QString& description,
                                                      const utility::optional<qint64>& result)
{
    const auto state = chatInfoCheckMembers_.find(opaque);
    if (state == chatInfoCheckMembers_.end())
        return;
    // A chat deleted meanwhile takes no rows; the check still counts down.
    const bool cached = findChat(chat->id) == chat;
    if (result && cached) {
        state->listed.insert(*result);
        addCheckedMember(chat, *result, role, description);
    }
    // A failed profile counts as well, otherwise the removal would never be reached. With pending
    // at 2, the first answer returns here and the second goes on.
    if (--state->pending > 0)
        return;
    // Copied because erasing destroys the entry that holds it.
    const QSet<qint64> listed = state->listed;
    chatInfoCheckMembers_.erase(state);
    if (cached)
        removeUnlistedMembers(chat, listed);
}

void ChatsModel::removeUnlistedMembers(const ChatPtr& chat, const QSet<qint64>& listed)
{
    const qint64 myId = contactIdHashConverter_->getMyContactId();
    // A copy of the keys, so members can be removed while looping.
    QList<qint64> ids = chat->members.keys();
    // Makes the order of the signals fixed: with members 9, 3 and 7 and only 3 listed, 7 is
    // removed first, then 9.
    std::sort(ids.begin(), ids.end());
    for (qint64 id : ids) {
        if (listed.contains(id))
            continue;
        // The account's entry stays while the chat stays: a chat without it
        // would count the account as admin.
        if (id == myId) {
            // Already excluded, so a further check does not signal the same exclusion again.
            if (chat->members.value(myId).role == CoreApi::ChatMemberExcluded)
                continue;
            setOwnRoleKeepingEntry(*chat, CoreApi::ChatMemberExcluded);
            emit callbackMemberFromChatRemoved(chat->id, id, 0, QDateTime(), false);
            emit callbackMyChatRoleChanged(chat->id, CoreApi::ChatMemberExcluded);
            continue;
        }
        chatsLocalStorage_->removeChatUsers(chat->id, {id});
        chat->members.remove(id);
        emit callbackMemberFromChatRemoved(chat->id, id, 0, QDateTime(), false);
    }
}

// --- going online ----------------------------------------------------------------

void ChatsModel::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state)
{
    // A null state counts as offline.
    const bool online = state && state->isOnlineState();
    if (online == onlineState_)
        return;
    onlineState_ = online;
    // Going offline only records the flag; leftovers of the session are cleared on the next change
    // to online.
    if (!online)
        return;
    // Fetches of the last session are not answered any more.
    for (const quint64 opaque : qAsConst(bigAvatarFetches_))
        chatOfOperation_.remove(opaque);
    bigAvatarFetches_.clear();
    // Waiting callbacks are dropped unrun: the server sends their chats again.
    chatCreatedCallbacks_.clear();
    // The queue and contactsToLoad_ have to be emptied together. A leftover queue entry would keep
    // the size from being 1, so no profile request would start for a new chat; a leftover contact
    // would make the chat's next info answer return early.
    chatsForCreate_.clear();
    contactsToLoad_.clear();
    cachedRequestIds_.clear();
    // Asked again: an answer of the last session does not come any more.
    singleChatsBeingNamed_.clear();
    for (const ChatPtr& chat : qAsConst(chats_))
        nameSingleChatOnServer(*chat);
    // Comes after the clearing, so new answers meet empty queues.
    onGroupsScheduled();
    doProcessAutoJoinChannelsList();
}

void ChatsModel::onCallbackChatFirstMessagesUpdatedViaImport(const QList<ChatFirstMessagesInfo>& info)
{
    for (const ChatFirstMessagesInfo& entry : info) {
        // Entries for chats that are not cached are skipped; for the others the whole previous
        // value is replaced, in memory only.
        if (const ChatPtr chat = findChat(entry.chatId))
            chat->firstMessages = entry;
    }
}
