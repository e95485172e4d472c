/*
 * Carries out the user's operations on existing chats, from deleting, closing and leaving to
 * names, avatars, members, admin rights, mute, activity and screenshot notices. An operation that
 * waits for the server is checked first and refused at once by signal or delegate, or else marked
 * as running and sent under a fresh opaque. Its result method turns the opaque back into the
 * request's chat, updates memory and storage, and announces the outcome. Names, avatars and admin
 * changes sit in single pending fields, so a second one is refused while the first runs; member
 * changes are kept per request and can overlap. Deletion and muting don't wait: storage changes
 * first, and a storage failure stops the rest.
 */
#include "core/api/messages/records/messagerecordutils.h"
#include "core/models/chatsmodel.h"

// --- removal -------------------------------------------------------------------

CoreApi::DeleteChatResult ChatsModel::deleteChatEverywhere(qint64 chatId, bool forAll)
{
    // Shared by both kinds of deletion. The result tells only how the local deletion went, as the
    // server's answer is not awaited. An unknown chat is InvalidId, and so is the private chat
    // when it is to be deleted for all.
    const ChatPtr chat = findChat(chatId);
    // The private chat has no one else to delete it for.
    if (!chat || (forAll && chat->type == 2))
        return CoreApi::DeleteChatResult::InvalidId;
    // Storage goes first: if it fails, the server has not been asked and the chat is still in the
    // caches, so the deletion can be tried again.
    if (!chatsLocalStorage_->deleteChat(chatId))
        return CoreApi::DeleteChatResult::UnknownError;
    // One removed from a group, or whose group was closed, has no right to
    // delete it for the others: the server would refuse that at every login.
    // Her own deletion still reaches her other devices.
    if (forAll && isGroup(*chat)) {
        // Narrows the request rather than refusing it. With forAll true and the account's role
        // excluded, forAll becomes false and the plain deletion is sent; with any other role, or
        // no entry for the account, it stays true. A single chat never gets here and keeps what
        // the caller asked for.
        const auto own = chat->members.constFind(contactIdHashConverter_->getMyContactId());
        forAll = own == chat->members.constEnd() || own->role != CoreApi::ChatMemberExcluded;
    }
    if (forAll)
        groupChatServerApi_->requestDeleteChatForAll(chat->idOnServer, chatId);
    else
        groupChatServerApi_->requestDeleteChat(chat->idOnServer, chatId);
    removeChat(chatId);
    return CoreApi::DeleteChatResult::Ok;
}

void ChatsModel::requestDeleteChat(qint64 chatId)
{
    // The deletion runs while the signal's arguments are evaluated, so on Ok the chat is already
    // gone from storage and caches when listeners are called.
    emit callbackChatDeletedResult(chatId, deleteChatEverywhere(chatId, false));
}

void ChatsModel::requestDeleteChatForAll(qint64 chatId)
{
    // Listeners get this signal with Ok even when the request was narrowed to the account's own
    // deletion.
    emit callbackChatDeletedForAllResult(chatId, deleteChatEverywhere(chatId, true));
}

// --- close and leave -----------------------------------------------------------

void ChatsModel::requestCloseChat(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        emit callbackChatClosedResult(chatId, CoreApi::CloseChatResult::InvalidId);
        return;
    }
    // Only types 1 and 3 can be closed. Here an unknown chat and a chat of the wrong type get
    // different results, while requestLeaveChat answers InvalidId to both.
    if (!isGroup(*chat)) {
        emit callbackChatClosedResult(chatId, CoreApi::CloseChatResult::UnknownError);
        return;
    }
    // An account missing from the members counts as the admin.
    const auto own = chat->members.constFind(contactIdHashConverter_->getMyContactId());
    if (own != chat->members.constEnd() && own->role != CoreApi::ChatMemberAdmin) {
        emit callbackChatClosedResult(chatId, CoreApi::CloseChatResult::InsufficientPrivileges);
        return;
    }
    // The flag goes up and the state is published before sending, so the operation already shows
    // as running whenever the answer comes.
    closeInProgress_ = true;
    publishGroupOperationState();
    groupChatServerApi_->requestCloseGroupChat(chat->idOnServer, operationOpaque(chatId));
}

void ChatsModel::onCallbackCloseGroupChatResult(qint64 opaque, CoreApi::CloseChatResult result)
{
    const qint64 localChatId = takeOperationChat(opaque);
    closeInProgress_ = false;
    const ChatPtr chat = findChat(localChatId);
    // A closed chat stays in memory and storage, with the account marked as excluded, whereas
    // leaving deletes the chat. That role is what later makes deleteChatEverywhere turn a deletion
    // for all into the account's own.
    if (result == CoreApi::CloseChatResult::Ok && chat) {
        const qint64 myId = contactIdHashConverter_->getMyContactId();
        chatsLocalStorage_->setChatUserRole(localChatId, myId, CoreApi::ChatMemberExcluded);
        // The index operator adds an entry when the account is missing from the members, a case
        // requestCloseChat lets through.
        chat->members[myId].role = CoreApi::ChatMemberExcluded;
        emit callbackMyChatRoleChanged(localChatId, CoreApi::ChatMemberExcluded);
        emit callbackChatClosedResult(localChatId, CoreApi::CloseChatResult::Ok);
        publishGroupOperationState();
        return;
    }
    publishGroupOperationState();
    emit callbackChatClosedResult(localChatId, result);
}

void ChatsModel::requestLeaveChat(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat || !isGroup(*chat)) {
        emit callbackLeaveChatResult(chatId, CoreApi::LeaveChatResult::InvalidId);
        return;
    }
    leaveInProgress_ = true;
    publishGroupOperationState();
    groupChatServerApi_->requestUnsubscribeGroupChat(chat->idOnServer, operationOpaque(chatId));
}

void ChatsModel::onCallbackLeaveGroupChatResult(qint64 opaque, CoreApi::LeaveChatResult result)
{
    const qint64 localChatId = takeOperationChat(opaque);
    leaveInProgress_ = false;
    // Storage is touched only when the server agreed, and the caches follow only when storage
    // deleted the chat. Otherwise the chat would vanish from memory and come back at the next load
    // from storage.
    if (result == CoreApi::LeaveChatResult::Ok && chatsLocalStorage_->deleteChat(localChatId))
        removeChat(localChatId);
    publishGroupOperationState();
    emit callbackLeaveChatResult(localChatId, result);
}

// --- name and avatar -----------------------------------------------------------

void ChatsModel::requestUpdateChatName(qint64 chatId, const QString& name)
{
    // One rename or avatar change runs at a time over all chats, not per chat: the new values wait
    // in single pending fields, and a second request would overwrite what the first one's answer
    // is about to apply.
    if (renameInProgress_ || avatarUpdateInProgress_) {
        emit callbackUpdateChatNameResult(chatId, CoreApi::UpdateChatRequestInProgress);
        return;
    }
    // Cleaned before the length check, so the length that counts is that of the text really sent:
    // a name of nothing but spaces is checked as an empty one. The name is kept because the result
    // brings back only the opaque and a code.
    pendingName_ = sanitizeChatName(name);
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        emit callbackUpdateChatNameResult(chatId, CoreApi::UpdateChatInvalidId);
        return;
    }
    // Result 6 is the refusal for types 0 and 2 throughout the name, avatar and single-member
    // requests; 7 stands for a name of invalid length and 8 for an avatar over its limit.
    if (isSingleOrPrivate(*chat)) {
        emit callbackUpdateChatNameResult(chatId, CoreApi::UpdateChatResult(6));
        return;
    }
    if (!CoreApi::ApiV2::isValidDisplayNameLength(pendingName_)) {
        emit callbackUpdateChatNameResult(chatId, CoreApi::UpdateChatResult(7));
        return;
    }
    renameInProgress_ = true;
    publishGroupOperationState();
    groupChatServerApi_->requestUpdateChatName(chat->idOnServer, operationOpaque(chatId), pendingName_);
}

void ChatsModel::requestUpdateChatAvatarV2(qint64 chatId, const QByteArray& bigAvatar, const QByteArray& smallAvatar)
{
    if (avatarUpdateInProgress_ || renameInProgress_) {
        emit callbackUpdateChatAvatarV2Result(chatId, CoreApi::UpdateChatRequestInProgress);
        return;
    }
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        emit callbackUpdateChatAvatarV2Result(chatId, CoreApi::UpdateChatInvalidId);
        return;
    }
    if (isSingleOrPrivate(*chat)) {
        emit callbackUpdateChatAvatarV2Result(chatId, CoreApi::UpdateChatResult(6));
        return;
    }
    // The limits are inclusive and either picture can fail the request: a big avatar of 1049076
    // bytes passes and one of 1049077 is refused, as is a small one of 58101.
    if (bigAvatar.size() > kBigAvatarMaxSize || smallAvatar.size() > kSmallAvatarMaxSize) {
        emit callbackUpdateChatAvatarV2Result(chatId, CoreApi::UpdateChatResult(8));
        return;
    }
    avatarUpdateInProgress_ = true;
    pendingBigAvatar_ = bigAvatar;
    pendingSmallAvatar_ = smallAvatar;
    publishGroupOperationState();
    groupChatServerApi_->requestUpdateGroupAvatarV2(chat->idOnServer, operationOpaque(chatId), pendingBigAvatar_,
                                                    pendingSmallAvatar_);
}

void ChatsModel::requestUpdateChatNameAndAvatarV2(qint64 chatId, const QString& name, const QByteArray& bigAvatar,
                                                  const QByteArray& smallAvatar)
{
    // The combined update uses both flags and all the pending fields, so either kind of change in
    // progress keeps it out.
    if (avatarUpdateInProgress_ || renameInProgress_) {
        emit callbackUpdateChatNameAndAvatarV2Result(chatId, CoreApi::UpdateChatRequestInProgress);
        return;
    }
    pendingName_ = sanitizeChatName(name);
    const ChatPtr chat = findChat(chatId);
    // The first failing check decides the refusal. The test for an unknown chat must stay first,
    // since the next one dereferences the pointer. Both avatars are checked here, before the name
    // is sent, so an oversized picture can't leave the update half done.
    CoreApi::UpdateChatResult refusal = CoreApi::UpdateChatOk;
    if (!chat)
        refusal = CoreApi::UpdateChatInvalidId;
    else if (isSingleOrPrivate(*chat))
        refusal = CoreApi::UpdateChatResult(6);
    else if (!CoreApi::ApiV2::isValidDisplayNameLength(pendingName_))
        refusal = CoreApi::UpdateChatResult(7);
    else if (bigAvatar.size() > kBigAvatarMaxSize || smallAvatar.size() > kSmallAvatarMaxSize)
        refusal = CoreApi::UpdateChatResult(8);
    if (refusal != CoreApi::UpdateChatOk) {
        emit callbackUpdateChatNameAndAvatarV2Result(chatId, refusal);
        return;
    }
    qCDebug(lcChatsModel).noquote() << objectName() << "requestUpdateChatNameAndAvatarV2"
                                    << "sending chatsApi_->requestUpdateChatName"
                                    << "server chatId:" << chat->idOnServer << "localChatId:" << chatId;
    // All three flags are needed: the first lets the name's result through, the second lets the
    // avatar's result through and keeps other updates out between the two steps, and the third
    // makes both results report through the combined signal.
    renameInProgress_ = true;
    avatarUpdateInProgress_ = true;
    nameAndAvatarUpdateInProgress_ = true;
    pendingBigAvatar_ = bigAvatar;
    pendingSmallAvatar_ = smallAvatar;
    publishGroupOperationState();
    // The avatar follows once the name is taken.
    groupChatServerApi_->requestUpdateChatName(chat->idOnServer, operationOpaque(chatId), pendingName_);
}

void ChatsModel::onCallbackUpdateGroupChatNameResult(qint64 opaque, CoreApi::UpdateChatResult result)
{
    const qint64 localChatId = takeOperationChat(opaque);
    // A result that comes when no rename is running is dropped without a signal, as there is no
    // pending name to apply.
    if (!renameInProgress_)
        return;
    renameInProgress_ = false;
    const ChatPtr chat = findChat(localChatId);
    if (result == CoreApi::UpdateChatOk && chat) {
        // Takes the cleaned text that was sent, not the caller's original, so this device shows
        // the same name the server was given.
        chat->chatName = pendingName_;
        chatsLocalStorage_->setChatName(localChatId, chat->chatName);
        pendingName_.clear();
        // In a combined update this is only the halfway point. Nothing is announced yet, and
        // avatarUpdateInProgress_ is still set, so the avatar goes out under a new opaque and its
        // result ends the update.
        if (nameAndAvatarUpdateInProgress_) {
            qCDebug(lcChatsModel).noquote() << objectName() << "onCallbackUpdateGroupChatNameResult"
                                            << "result: OK"
                                            << "sending chatsApi_->requestUpdateChatAvatarV2 serverChatId"
                                            << chat->idOnServer << "localChatId:" << localChatId;
            groupChatServerApi_->requestUpdateGroupAvatarV2(chat->idOnServer, operationOpaque(localChatId),
                                                            pendingBigAvatar_, pendingSmallAvatar_);
        } else {
            emit callbackUpdateChatNameResult(localChatId, CoreApi::UpdateChatOk);
        }
        publishGroupOperationState();
        return;
    }
    // The name failed, so the avatar is never sent and no avatar result will come to lower these
    // flags. Leaving them set would refuse each later rename and avatar change as still in
    // progress.
    if (nameAndAvatarUpdateInProgress_) {
        nameAndAvatarUpdateInProgress_ = false;
        avatarUpdateInProgress_ = false;
        emit callbackUpdateChatNameAndAvatarV2Result(localChatId, result);
    } else {
        emit callbackUpdateChatNameResult(localChatId, result);
    }
    publishGroupOperationState();
}

void ChatsModel::onCallbackUpdateGroupChatAvatarV2Result(qint64 opaque, CoreApi::UpdateChatResult result)
{
    const qint64 localChatId = takeOperationChat(opaque);
    if (!avatarUpdateInProgress_)
        return;
    avatarUpdateInProgress_ = false;
    if (result == CoreApi::UpdateChatOk) {
        qCDebug(lcChatsModel).noquote() << objectName() << "onCallbackUpdateGroupChatAvatarV2Result"
                                        << "result OK.";
        // The chat may have been removed while the request was on its way. The server's Ok then
        // has nothing to apply to and is reported as an unknown error.
        if (!updateGroupChatAvatarResultOkHandler(localChatId))
            result = CoreApi::UpdateChatUnknownError;
    }
    // Ends both a plain avatar change and the second half of a combined one. If the avatar fails
    // in a combined update, the name set in the first half stays, and the one result reported is
    // the avatar's failure.
    if (nameAndAvatarUpdateInProgress_) {
        nameAndAvatarUpdateInProgress_ = false;
        emit callbackUpdateChatNameAndAvatarV2Result(localChatId, result);
    } else {
        emit callbackUpdateChatAvatarV2Result(localChatId, result);
    }
    publishGroupOperationState();
}

bool ChatsModel::updateGroupChatAvatarResultOkHandler(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat)
        return false;
    // Sizes only: avatar bytes stay out of the log.
    qCDebug(lcChatsModel).noquote() << objectName() << "updateGroupChatAvatarResultOkHandler"
                                    << "localChatId:" << chatId
                                    << "updating chatSmallAvatar & chatBigAvatar in model and storage"
                                    << "smallAva" << pendingSmallAvatar_.size() << "bigAva:" << pendingBigAvatar_.size();
    chat->chatAvatar = pendingSmallAvatar_;
    chat->chatBigAvatar = pendingBigAvatar_;
    chatsLocalStorage_->setChatAvatar(chatId, chat->chatAvatar);
    chatsLocalStorage_->setChatBigAvatar(chatId, chat->chatBigAvatar);
    // Cleared only after both were copied to the chat. When an avatar update fails they keep their
    // bytes until the next accepted request overwrites them.
    pendingSmallAvatar_.clear();
    pendingBigAvatar_.clear();
    return true;
}

// --- members -------------------------------------------------------------------

qint64 ChatsModel::recordMemberUpdate(MemberUpdateRequest request)
{
    // The opaque is the key under which the result finds the request again, so the request has to
    // be recorded before it is sent: a result with an unknown key is ignored. Callers cast the
    // returned value back to quint64, which restores the same number.
    const quint64 opaque = groupChatServerApi_->nextOpaque();
    memberUpdateRequests_.insert(opaque, std::move(request));
    publishGroupOperationState();
    return qint64(opaque);
}

void ChatsModel::requestAddMembersToChat(qint64 chatId, const CoreApi::ContactIdWithDescription& member)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        emit callbackAddMemberToChatResult(chatId, CoreApi::UpdateChatInvalidId);
        return;
    }
    if (isSingleOrPrivate(*chat)) {
        emit callbackAddMemberToChatResult(chatId, CoreApi::UpdateChatResult(6));
        return;
    }
    // The fields are given by position: chat, delegate, members to add, members to remove. The
    // delegate is empty because a single member's change is answered by signals, and
    // finishSingleMemberUpdate never calls it.
    const qint64 opaque = recordMemberUpdate(MemberUpdateRequest{chatId, {}, {member}, {}});
    groupChatServerApi_->requestAddNewGroupChatUser(chat->idOnServer, quint64(opaque),
                                                    contactIdHashConverter_->getHashByContactId(member.contactId),
                                                    member.description.toUtf8());
}

void ChatsModel::requestRemoveMembersFromChat(qint64 chatId, qint64 contactId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        emit callbackRemoveMemberFromChatResult(chatId, CoreApi::UpdateChatInvalidId);
        return;
    }
    if (isSingleOrPrivate(*chat)) {
        emit callbackRemoveMemberFromChatResult(chatId, CoreApi::UpdateChatResult(6));
        return;
    }
    const qint64 opaque = recordMemberUpdate(MemberUpdateRequest{chatId, {}, {}, {contactId}});
    groupChatServerApi_->requestDeleteGroupChatUser(chat->idOnServer, quint64(opaque),
                                                    contactIdHashConverter_->getHashByContactId(contactId));
}

void ChatsModel::requestAddMembersToChatV3(qint64 chatId, const QList<CoreApi::ContactIdWithDescription>& members,
                                           ChatMembersResultDelegate delegate)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        delegate(CoreApi::UpdateChatMembersInvalidId);
        return;
    }
    if (isSingleOrPrivate(*chat)) {
        delegate(CoreApi::UpdateChatMembersNotForSingleChat);
        return;
    }
    // The type of the list picks the overload: pairs of hash and description add members, while
    // the plain hashes in requestRemoveMembersFromChatV2 remove them.
    QList<QPair<QByteArray, QByteArray>> pairs;
    for (const CoreApi::ContactIdWithDescription& member : members)
        pairs.append(
            qMakePair(contactIdHashConverter_->getHashByContactId(member.contactId), member.description.toUtf8()));
    // The delegate is moved into the recorded request here, so it must not be used below this
    // line.
    const qint64 opaque = recordMemberUpdate(MemberUpdateRequest{chatId, std::move(delegate), members, {}});
    groupChatServerApi_->requestUpdateGroupChatMembers(chat->idOnServer, quint64(opaque), pairs);
}

void ChatsModel::requestRemoveMembersFromChatV2(qint64 chatId, const QList<qint64>& contactIds,
                                                ChatMembersResultDelegate delegate)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        delegate(CoreApi::UpdateChatMembersInvalidId);
        return;
    }
    if (isSingleOrPrivate(*chat)) {
        emit callbackRemoveMemberFromChatResult(chatId, CoreApi::UpdateChatResult(6));
        return;
    }
    QList<QByteArray> hashes;
    for (qint64 contactId : contactIds)
        hashes.append(contactIdHashConverter_->getHashByContactId(contactId));
    const qint64 opaque = recordMemberUpdate(MemberUpdateRequest{chatId, std::move(delegate), {}, contactIds});
    groupChatServerApi_->requestUpdateGroupChatMembers(chat->idOnServer, quint64(opaque), hashes);
}

void ChatsModel::applyAddedMembers(const MemberUpdateRequest& request)
{
    const ChatPtr chat = findChat(request.chatId);
    if (!chat)
        return;
    // A new member starts as pending. The insert replaces an existing entry, so an excluded member
    // who is added again goes back to pending. The signal is sent once per member, so adding three
    // members gives three signals, besides the single call of a bulk request's delegate.
    for (const CoreApi::ContactIdWithDescription& member : request.membersToAdd) {
        chat->members.insert(member.contactId, ChatMemberInfo{CoreApi::ChatMemberPending, member.description});
        chatsLocalStorage_->addChatUsers(request.chatId,
                                         {ChatUserEntry{member.contactId, CoreApi::ChatMemberPending, member.description}});
        emit callbackAddMemberToChatResult(request.chatId, CoreApi::UpdateChatOk);
    }
}

void ChatsModel::applyRemovedMembers(const MemberUpdateRequest& request)
{
    const ChatPtr chat = findChat(request.chatId);
    if (!chat)
        return;
    // Contacts no longer in the list are harmless to remove from memory, and their removal is
    // still announced, so each id asked for gets its signal.
    for (qint64 contactId : request.membersToRemove) {
        chat->members.remove(contactId);
        chatsLocalStorage_->removeChatUsers(request.chatId, {contactId});
        emit callbackRemoveMemberFromChatResult(request.chatId, CoreApi::UpdateChatOk);
    }
}

// Hands the request over to the caller and forgets it, so a second result with the same id finds
// nothing and changes nothing. On false the caller's request is left as it was.
bool ChatsModel::takeMemberUpdate(quint64 requestId, MemberUpdateRequest& request)
{
    const auto found = memberUpdateRequests_.find(requestId);
    if (found == memberUpdateRequests_.end())
        return false;
    request = std::move(*found);
    memberUpdateRequests_.erase(found);
    return true;
}

void ChatsModel::finishSingleMemberUpdate(quint64 requestId, CoreApi::UpdateChatResult result, bool adding)
{
    MemberUpdateRequest request;
    if (!takeMemberUpdate(requestId, request))
        return;
    // Both steps can run for either kind of change, because a request fills only one of the two
    // lists and the loop over the empty one does nothing. The adding flag matters only for
    // choosing the failure signal.
    if (result == CoreApi::UpdateChatOk) {
        applyAddedMembers(request);
        applyRemovedMembers(request);
    } else if (adding) {
        // Every failure of a single member's change reads the same to the user.
        emit callbackAddMemberToChatResult(request.chatId, CoreApi::UpdateChatUnknownError);
    } else {
        emit callbackRemoveMemberFromChatResult(request.chatId, CoreApi::UpdateChatUnknownError);
    }
    publishGroupOperationState();
}

void ChatsModel::onCallbackAddNewGroupChatUserResult(qint64 requestId, CoreApi::UpdateChatResult result)
{
    finishSingleMemberUpdate(quint64(requestId), result, true);
}

void ChatsModel::onCallbackDeleteGroupChatUserResult(qint64 requestId, CoreApi::UpdateChatResult result)
{
    finishSingleMemberUpdate(quint64(requestId), result, false);
}

void ChatsModel::onCallbackUpdateGroupChatMembersResult(quint64 opaqueData, CoreApi::UpdateChatMembersResult result)
{
    MemberUpdateRequest request;
    if (!takeMemberUpdate(opaqueData, request))
        return;
    if (result == CoreApi::UpdateChatMembersOk) {
        applyAddedMembers(request);
        applyRemovedMembers(request);
    }
    // Called after the members were applied, so the delegate sees the new list, and after the
    // request left the table, so it may start another member change. It gets the server's own
    // result, unlike the single-member signals.
    request.delegate(result);
    publishGroupOperationState();
}

// --- administrators ------------------------------------------------------------

void ChatsModel::requestSetChatAdmin(qint64 chatId, qint64 contactId, bool set)
{
    // One admin change runs at a time over all chats, since the contact and the direction wait in
    // single fields for the answer.
    if (setAdminInProgress_) {
        emit callbackSetChatAdminResult(chatId, CoreApi::SetAdminResult::Pending);
        return;
    }
    const ChatPtr chat = findChat(chatId);
    if (!chat) {
        emit callbackSetChatAdminResult(chatId, CoreApi::SetAdminResult::InvalidChatId);
        return;
    }
    if (isSingleOrPrivate(*chat)) {
        emit callbackSetChatAdminResult(chatId, CoreApi::SetAdminResult::NotForSingleChat);
        return;
    }
    // The role is checked against the local list before anything is sent. With set true, a pending
    // member or a present admin gets WrongCurrentRole; with set false, only an admin passes.
    const auto member = chat->members.constFind(contactId);
    if (member == chat->members.constEnd()) {
        emit callbackSetChatAdminResult(chatId, CoreApi::SetAdminResult::InvalidContactId);
        return;
    }
    // Only a user becomes admin, only an admin becomes user again.
    if (member->role != (set ? CoreApi::ChatMemberUser : CoreApi::ChatMemberAdmin)) {
        emit callbackSetChatAdminResult(chatId, CoreApi::SetAdminResult::WrongCurrentRole);
        return;
    }
    pendingAdminContactId_ = contactId;
    pendingAdminFlag_ = set;
    setAdminInProgress_ = true;
    publishGroupOperationState();
    groupChatServerApi_->requestSetGroupChatAdmin(chat->idOnServer, operationOpaque(chatId),
                                                  contactIdHashConverter_->getHashByContactId(contactId), set);
}

void ChatsModel::onCallbackSetChatAdminResult(qint64 opaque, CoreApi::SetAdminResult result)
{
    const qint64 localChatId = takeOperationChat(opaque);
    if (!setAdminInProgress_)
        return;
    setAdminInProgress_ = false;
    const ChatPtr chat = findChat(localChatId);
    // The member may have been removed while the request was on its way. Without this check the
    // index operator below would bring the contact back into the list.
    if (result == CoreApi::SetAdminResult::Ok && chat && chat->members.contains(pendingAdminContactId_)) {
        const int role = pendingAdminFlag_ ? CoreApi::ChatMemberAdmin : CoreApi::ChatMemberUser;
        // Memory takes the new role only once storage has it, so the two don't drift apart.
        if (chatsLocalStorage_->setChatUserRole(localChatId, pendingAdminContactId_, role)) {
            chat->members[pendingAdminContactId_].role = role;
            if (pendingAdminContactId_ == contactIdHashConverter_->getMyContactId())
                emit callbackMyChatRoleChanged(localChatId, CoreApi::ChatMemberRole(role));
        }
    }
    emit callbackSetChatAdminResult(localChatId, result);
    publishGroupOperationState();
}

void ChatsModel::requestUserGroupChats() { groupChatServerApi_->requestUserGroupChats(); }

// --- activity, mute and screenshots --------------------------------------------

bool ChatsModel::sendChatActivityStatus(qint64 chatId, CoreApi::ChatActivity status)
{
    const ChatPtr chat = findChat(chatId);
    // Narrower than isGroup: type 3 also counts as a group there, but no activity status is sent
    // for it.
    if (chat && chat->type == 1) {
        // The list is built from the members as held now, without a filter on their role and
        // without leaving out the account itself.
        QList<QByteArray> hashes;
        for (auto it = chat->members.constBegin(); it != chat->members.constEnd(); ++it)
            hashes.append(contactIdHashConverter_->getHashByContactId(it.key()));
        groupChatServerApi_->setGroupActivityStatus(chat->idOnServer, hashes, quint16(status));
    }
    return false;
}

void ChatsModel::onCallbackGroupChatActivityStatusNotify(qint64 serverGroupId, const QByteArray& loginHash,
                                                         CoreApi::ChatActivity status)
{
    // The server names the chat by its own id, while listeners get the local one. A chat not held
    // here yields a null pointer and the notice is dropped.
    const ChatPtr chat = chatsByIdOnServer_.value(serverGroupId);
    if (!chat)
        return;
    const qint64 contactId = contactIdHashConverter_->getContactIdByHash(loginHash);
    // Only a contact in the member list is announced, so a status from someone already removed
    // here is not shown.
    if (chat->members.contains(contactId))
        emit callbackChatActivityStatusChanged(chat->id, contactId, status);
}

bool ChatsModel::setChatMuted(qint64 chatId, bool muted)
{
    const ChatPtr chat = findChat(chatId);
    // The storage call runs only for a known chat. If it fails, memory is unchanged, nothing is
    // sent, and the caller learns of it from the return value, without a signal.
    if (!chat || !chatsLocalStorage_->setChatMuted(chatId, muted))
        return false;
    chat->muted = muted;
    groupChatServerApi_->requestSetGroupChatMute(chat->idOnServer, muted);
    // The account's other devices learn it from a service message.
    chatsServiceMessages_->sendGroupChatMuteChanged(chat->idOnServer, muted ? 1u : 0u);
    emit callbackChatMuteChanged(chatId);
    return true;
}

void ChatsModel::sendChatScreenshotTaken(qint64 chatId)
{
    const ChatPtr chat = findChat(chatId);
    if (!chat)
        return;
    if (chat->properties.flags[3]) {
        qCWarning(lcChatsModel).noquote() << objectName()
                                          << "ChatModel::sendChatScreenshotTaken into channel. Silent it.";
        return;
    }
    // Both ids travel in the request: the server knows the chat by one, and
    // onChatScreenshonTakenResult works with the other, the local one.
    groupChatServerApi_->cacheRequest(ScreenshotTakenRequest{chatId, chat->idOnServer, QByteArray()});
}
