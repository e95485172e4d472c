/*
 * Applies server notices about group chat membership and roles to the chat in memory, to local
 * storage and to outgoing signals. Handlers look the chat up by its server id and turn contact
 * hashes into local ids before changing anything. Added and rights notices are packed into a
 * struct, because they may have to run again from the start once a chat or a contact profile
 * arrives. Such reruns go through waitForChat or retryAfterProfile and carry a failure count. The
 * account's own entry is handled apart from other members: exclusion marks it rather than deleting
 * it, and later notices read that mark to restore the chat.
 */
#include "core/models/chatsmodel.h"

#include <QPointer>

#include <algorithm>

// Membership and rights from service messages.

namespace {

// Runs of one notice against a profile that does not load before it gives up.
constexpr int kMembershipProfileRuns = 3;
// Multiplied by the number of failures so far: the first failure waits 2000, the second 4000, and
// the third ends the attempts without a timer.
constexpr int kMembershipRetryBaseMs = 2000;

// Empty when no contact matches. With includeHidden false, a hidden contact counts as not found,
// so the caller goes on to load the profile.
utility::optional<qint64> membershipFindContact(ContactIdHashConverterInterface& contacts, const QByteArray& hash,
                                                bool includeHidden)
{
    ContactHashFilter filter;
    filter.hash = hash;
    if (!includeHidden)
        filter.hidden = false;
    return contacts.findContactIdByHash(filter);
}

}  // namespace

// Asks for the contact behind the hash and then calls rerun with the failure count the next run
// must carry. Giving up only writes a log line: rerun is not called, so the notice's onSuccess
// never runs.
void ChatsModel::retryAfterProfile(const QByteArray& hash, int failures, std::function<void(int)> rerun)
{
    QPointer<ChatsModel> self(this);
    contactIdHashConverter_->getContactIdByHashWithCallback(
        hash,
        [self, failures, rerun](utility::optional<qint64> result) {
            // The answer can arrive after the model is destroyed, so the guarded pointer is tested
            // before any member is touched.
            if (!self)
                return;
            // Success passes the count on unchanged instead of resetting it. A rights notice
            // needing several profiles therefore shares one budget: one failure for the initiator
            // and two for the member add up to three and end it.
            if (result) {
                rerun(failures);
                return;
            }
            const int failed = failures + 1;
            if (!self->groupChatServerApi_->isLoggedIn() || failed >= kMembershipProfileRuns) {
                qCDebug(lcChatsModel).noquote() << self->objectName()
                                                << "contact profile loading failed, aborting user adding!";
                return;
            }
            // A fresh key per timer lets retries of different notices wait side by side and lets
            // each one remove just its own timer.
            const quint64 key = ++self->lastProfileRetry_;
            std::shared_ptr<SingleShotTimer> timer =
                self->timerFactory_(kMembershipRetryBaseMs * failed, [self, key, failed, rerun] {
                    if (!self)
                        return;
                    // The timer is dropped only after its run: rerun may arm another.
                    const std::shared_ptr<SingleShotTimer> done = self->profileRetryTimers_.take(key);
                    rerun(failed);
                });
            // The map keeps the timer alive after this callback returns. Insertion comes before
            // start so that the timer's handler finds its key.
            self->profileRetryTimers_.insert(key, timer);
            timer->start();
        },
        false);
}

// Brings a member to the given role, adding the entry with an empty description if it is missing.
// An existing description is kept, and an equal role causes no write, so repeating the call is
// harmless.
void ChatsModel::setMemberEntry(_Chat& chat, qint64 contactId, int role)
{
    const auto entry = chat.members.find(contactId);
    if (entry == chat.members.end()) {
        chatsLocalStorage_->addChatUsers(chat.id, {ChatUserEntry{contactId, role, QString()}});
        chat.members.insert(contactId, ChatMemberInfo{role, QString()});
    } else if (entry->role != role) {
        chatsLocalStorage_->setChatUserRole(chat.id, contactId, role);
        entry->role = role;
    }
}

// Sets the account's own role and creates the entry if there is none, so afterwards the chat
// always has an own entry to read the role from. Unlike setMemberEntry, it writes to storage even
// when the role is unchanged.
void ChatsModel::setOwnRoleKeepingEntry(_Chat& chat, int role)
{
    const qint64 myId = contactIdHashConverter_->getMyContactId();
    if (chat.members.contains(myId)) {
        chatsLocalStorage_->setChatUserRole(chat.id, myId, role);
        chat.members[myId].role = role;
    } else {
        chatsLocalStorage_->addChatUsers(chat.id, {ChatUserEntry{myId, role, QString()}});
        chat.members.insert(myId, ChatMemberInfo{role, QString()});
    }
}

// --- added ---------------------------------------------------------------------

void ChatsModel::onCallbackUserAdded(qlonglong idOnServer, QByteArray initiatorHash, QByteArray addedHash,
                                     QString addedDescription, QDateTime date, std::function<void()> onSuccess,
                                     bool forceContact)
{
    // The arguments are bundled so that a lambda can hold the whole notice for a later run; the
    // failure count starts at zero.
    applyUserAdded(UserAddedNotice{idOnServer, initiatorHash, addedHash, addedDescription, date, onSuccess},
                   forceContact, 0);
}

// Runs from the top on every attempt, and nothing is changed until both the chat and the added
// contact are known. forceContact also accepts hidden contacts.
void ChatsModel::applyUserAdded(const UserAddedNotice& notice, bool forceContact, int failures)
{
    const ChatPtr chat = chatsByIdOnServer_.value(notice.idOnServer);
    if (!chat) {
        // Read before this notice starts its own wait, so it tells whether the chat was already on
        // its way. If it was, no second info request is sent below.
        const bool fetching = chatCreatedCallbacks_.contains(notice.idOnServer) || isChatBeingCreated(notice.idOnServer);
        QPointer<ChatsModel> self(this);
        // The rerun happens only if the chat is now registered; otherwise the notice would find no
        // chat and start waiting again.
        waitForChat(notice.idOnServer, [self, notice, forceContact, failures] {
            if (self && self->chatsByIdOnServer_.contains(notice.idOnServer))
                self->applyUserAdded(notice, forceContact, failures);
        });
        if (!fetching)
            groupChatServerApi_->requestGetGroupChatInfoV4(notice.idOnServer, quint64(notice.idOnServer));
        return;
    }
    const utility::optional<qint64> added =
        membershipFindContact(*contactIdHashConverter_, notice.addedHash, forceContact);
    if (!added) {
        QPointer<ChatsModel> self(this);
        // After the profile load the search includes hidden contacts, whatever forceContact was on
        // this run.
        retryAfterProfile(notice.addedHash, failures, [self, notice](int failed) {
            if (self)
                self->applyUserAdded(notice, true, failed);
        });
        return;
    }
    const qint64 addedId = *added;
    const qint64 myId = contactIdHashConverter_->getMyContactId();
    // Someone who adds themselves is a user at once; someone added by another starts as pending.
    const int role = notice.addedHash == notice.initiatorHash ? CoreApi::ChatMemberUser : CoreApi::ChatMemberPending;
    // Only a missing or an excluded entry takes the new role and description. A repeated notice
    // for a present member, say an admin, leaves both as they are, though the added signal is
    // still sent.
    auto entry = chat->members.find(addedId);
    if (entry == chat->members.end()) {
        chatsLocalStorage_->addChatUsers(chat->id, {ChatUserEntry{addedId, role, notice.addedDescription}});
        entry = chat->members.insert(addedId, ChatMemberInfo{role, notice.addedDescription});
    } else if (entry->role == CoreApi::ChatMemberExcluded) {
        chatsLocalStorage_->setChatUserRole(chat->id, addedId, role);
        chatsLocalStorage_->setChatUserDescription(chat->id, addedId, notice.addedDescription);
        *entry = ChatMemberInfo{role, notice.addedDescription};
    }
    // An invitation of the account is accepted on its behalf. With flags[6] set no accept request
    // is sent, but the account still becomes a user. The local role changes at once, without
    // waiting for the server's answer.
    if (entry->role == CoreApi::ChatMemberPending && addedId == myId) {
        if (!chat->properties.flags[6])
            groupChatServerApi_->requestAcceptGroupChatInvite(chat->idOnServer);
        chatsLocalStorage_->setChatUserRole(chat->id, myId, CoreApi::ChatMemberUser);
        chatsLocalStorage_->setChatUserDescription(chat->id, myId, notice.addedDescription);
        *entry = ChatMemberInfo{CoreApi::ChatMemberUser, notice.addedDescription};
        emit callbackMyChatRoleChanged(chat->id, CoreApi::ChatMemberUser);
    }
    // This point is not reached while the notice is waiting for a chat or a profile, so onSuccess
    // means the membership has been applied.
    if (notice.onSuccess)
        notice.onSuccess();
    emit callbackMemberToChatAdded(chat->id, addedId, contactIdHashConverter_->getContactIdByHash(notice.initiatorHash),
                                   notice.date, true);
}

// A known chat is refilled only if the account was excluded from it; an unknown one is created
// from params or requested from the server.
void ChatsModel::onCallbackYouAdded(qlonglong idOnServer, QByteArray addedHash, ChatInfoParams params,
                                    std::function<void()> onSuccess)
{
    const ChatPtr chat = chatsByIdOnServer_.value(idOnServer);
    qCDebug(lcChatsModel).noquote() << objectName() << "onCallbackYouAdded" << "found:" << bool(chat)
                                    << "members:" << params.members.size() << "server id:" << idOnServer
                                    << "properties:" << params.properties << "temporary:" << params.temporary;
    const qint64 myId = contactIdHashConverter_->getMyContactId();
    if (chat) {
        // An own entry in any other role means the account is already in the chat, so the member
        // list is left alone.
        const auto own = chat->members.constFind(myId);
        if (own != chat->members.constEnd() && own->role == CoreApi::ChatMemberExcluded) {
            qCDebug(lcChatsModel).noquote() << objectName() << "onCallbackYouAdded" << "updated member role";
            QPointer<ChatsModel> self(this);
            // Contacts are loaded first because the refill maps members to local ids. By then the
            // chat may have been deleted or replaced, so it must still be the same object under
            // its id.
            loadContactsThanCallback(0, idOnServer, params.members, [self, chat, params, addedHash] {
                if (self && self->findChat(chat->id) == chat)
                    self->refillChatFromParams(chat, params.members, params.chatName, params.image, addedHash,
                                               params.date);
            });
        }
        // Neither this nor onSuccess waits for the refill started above, which may finish later.
        confirmTemporaryChat(*chat, params.temporary);
        if (onSuccess)
            onSuccess();
        return;
    }
    // Run newest first: the signal comes before onSuccess.
    waitForChat(idOnServer, onSuccess);
    QPointer<ChatsModel> self(this);
    const QDateTime date = params.date;
    waitForChat(idOnServer, [self, idOnServer, myId, addedHash, date] {
        if (self)
            emit self->callbackMemberToChatAdded(self->getGroupChatId(idOnServer), myId,
                                                 self->contactIdHashConverter_->getContactIdByHash(addedHash), date,
                                                 true);
    });
    // Creating the chat directly needs both members and a name; with either missing, the full info
    // is requested instead. The callbacks registered above wait for the chat in both cases.
    if (params.members.isEmpty() || params.chatName.isEmpty())
        groupChatServerApi_->requestGetGroupChatInfoV4(idOnServer, quint64(idOnServer));
    else
        loadContactsAndCreateChat(0, idOnServer, params);
}

// Replaces the members, name and avatar of a chat the account returns to. Storage is written
// first, then the chat's name and avatar in memory, and signals follow each change so that
// listeners read the new values.
void ChatsModel::refillChatFromParams(const ChatPtr& chat, const QList<GroupChatMemberInfo>& members,
                                      const QString& name, const QByteArray& avatar, const QByteArray& initiatorHash,
                                      const QDateTime& date)
{
    // Old entries, including the account's excluded one, must go before the new list is processed
    // into the chat and rows.
    chat->members.clear();
    QList<ChatUserEntry> rows;
    const bool acceptInvite = processChatMembers(*chat, members, rows);
    // Compared now, while the chat still holds the old avatar; the result steers both the storage
    // write and the signal below.
    const bool avatarChanged = chat->chatAvatar != avatar;
    // One transaction covers deleting and adding the members, so storage is not left with an
    // emptied member list in between.
    chatsLocalStorage_->transaction();
    chatsLocalStorage_->deleteChatUsers(chat->id);
    chatsLocalStorage_->addChatUsers(chat->id, rows);
    chatsLocalStorage_->setChatName(chat->id, name);
    if (avatarChanged) {
        chatsLocalStorage_->setChatAvatar(chat->id, avatar);
        // The big avatar belongs to the old picture, so it is emptied here and in memory when the
        // picture changes.
        chatsLocalStorage_->setChatBigAvatar(chat->id, QByteArray());
    }
    chatsLocalStorage_->commit();
    if (acceptInvite)
        groupChatServerApi_->requestAcceptGroupChatInvite(chat->idOnServer);
    if (chat->chatName != name) {
        chat->chatName = name;
        // Zero and a null date stand in for an initiator and a time, as the name change comes from
        // the refill and not from a notice of its own.
        emit callbackChatNameUpdated(chat->id, 0, QDateTime());
    }
    if (avatarChanged) {
        chat->chatAvatar = avatar;
        chat->chatBigAvatar.clear();
        emit callbackChatAvatarUpdated(chat->id, 0, QDateTime());
    }
    emit callbackChatMembersUpdated(chat->id);
    emit callbackMemberToChatAdded(chat->id, contactIdHashConverter_->getMyContactId(),
                                   contactIdHashConverter_->getContactIdByHash(initiatorHash), date, true);
}

// --- removed, left, excluded, closed, joined -------------------------------------

void ChatsModel::onCallbackUserRemoved(qlonglong idOnServer, QByteArray initiatorHash, QByteArray removedHash,
                                       QDateTime date)
{
    const ChatPtr chat = chatsByIdOnServer_.value(idOnServer);
    if (!chat)
        return;
    const qint64 removedId = contactIdHashConverter_->getContactIdByHash(removedHash);
    // Someone who is not in the list is ignored, so a repeated removal of another member gives no
    // second signal. The account's entry stays, so a repeat about the account does signal again.
    if (!chat->members.contains(removedId))
        return;
    const qint64 initiatorId = contactIdHashConverter_->getContactIdByHash(initiatorHash);
    if (removedId == contactIdHashConverter_->getMyContactId()) {
        // The account's entry stays while the chat stays.
        setOwnRoleKeepingEntry(*chat, CoreApi::ChatMemberExcluded);
        emit callbackMemberFromChatRemoved(chat->id, removedId, initiatorId, date, true);
        emit callbackMyChatRoleChanged(chat->id, CoreApi::ChatMemberExcluded);
        return;
    }
    // Other members lose their entry entirely, unlike the account, whose excluded role is what
    // later lets an added notice restore it.
    chat->members.remove(removedId);
    chatsLocalStorage_->removeChatUsers(chat->id, {removedId});
    emit callbackMemberFromChatRemoved(chat->id, removedId, initiatorId, date, true);
}

void ChatsModel::onCallbackLeaved(qlonglong idOnServer, QByteArray leavedHash, QDateTime date)
{
    const ChatPtr chat = chatsByIdOnServer_.value(idOnServer);
    if (!chat)
        return;
    const qint64 leavedId = contactIdHashConverter_->getContactIdByHash(leavedHash);
    if (leavedId == contactIdHashConverter_->getMyContactId()) {
        // Storage goes first: if the delete fails, the chat stays in memory and no signal is sent,
        // so the two do not drift apart.
        if (!chatsLocalStorage_->deleteChat(chat->id))
            return;
        removeChat(chat->id);
        emit callbackChatDeletedOnOtherDevice(chat->id);
        return;
    }
    // The removal count doubles as the membership test: zero means the contact was not in the
    // list, so storage and listeners are left alone.
    if (chat->members.remove(leavedId) == 0)
        return;
    chatsLocalStorage_->removeChatUsers(chat->id, {leavedId});
    emit callbackMemberFromChatLeaved(chat->id, leavedId, date);
}

// Shared step for being excluded and for a closed chat. Returns null for an unknown chat, which
// keeps the caller silent; otherwise the role signal is sent before the caller's own signal. A
// missing own entry is created as excluded.
ChatsModel::ChatPtr ChatsModel::excludeAccount(qint64 idOnServer)
{
    const ChatPtr chat = chatsByIdOnServer_.value(idOnServer);
    if (!chat)
        return nullptr;
    setOwnRoleKeepingEntry(*chat, CoreApi::ChatMemberExcluded);
    emit callbackMyChatRoleChanged(chat->id, CoreApi::ChatMemberExcluded);
    return chat;
}

void ChatsModel::onCallbackExcluded(qlonglong idOnServer, QByteArray initiatorHash, QDateTime date)
{
    if (const ChatPtr chat = excludeAccount(idOnServer))
        emit callbackKickedFromChat(chat->id, contactIdHashConverter_->getContactIdByHash(initiatorHash), date);
}

void ChatsModel::onCallbackClosed(qlonglong idOnServer, QByteArray initiatorHash, QDateTime date)
{
    if (const ChatPtr chat = excludeAccount(idOnServer))
        emit callbackChatClosed(chat->id, contactIdHashConverter_->getContactIdByHash(initiatorHash), date);
}

void ChatsModel::onCallbackUserJoined(qlonglong idOnServer, QByteArray initiatorHash, QDateTime date)
{
    const ChatPtr chat = chatsByIdOnServer_.value(idOnServer);
    if (!chat)
        return;
    // The initiator is the one who joined, so this single hash gives the contact to add.
    const qint64 contactId = contactIdHashConverter_->getContactIdByHash(initiatorHash);
    const auto entry = chat->members.find(contactId);
    if (entry == chat->members.end()) {
        chatsLocalStorage_->addChatUsers(chat->id, {ChatUserEntry{contactId, CoreApi::ChatMemberUser, QString()}});
        chat->members.insert(contactId, ChatMemberInfo{CoreApi::ChatMemberUser, QString()});
    } else {
        // Joining sets the user role over whatever was there, such as pending or excluded, and
        // keeps the description.
        chatsLocalStorage_->setChatUserRole(chat->id, contactId, CoreApi::ChatMemberUser);
        entry->role = CoreApi::ChatMemberUser;
    }
    if (contactId == contactIdHashConverter_->getMyContactId())
        emit callbackMyChatRoleChanged(chat->id, CoreApi::ChatMemberUser);
    emit callbackMemberJoined(chat->id, contactId, date);
}

// --- rights --------------------------------------------------------------------

void ChatsModel::onCallbackSetRights(qlonglong idOnServer, QByteArray initiatorHash, QByteArray memberHash,
                                     CoreApi::ChatMemberRole role, QDateTime date, std::function<void()> onSuccess,
                                     QList<QPair<QByteArray, quint8>> membersNotAdminWithRole)
{
    // Bundled like an added notice, so that a missing profile can start the whole run again with
    // its failure count.
    applySetRights(SetRightsNotice{idOnServer, initiatorHash, memberHash, role, date, onSuccess,
                                   membersNotAdminWithRole},
                   0);
}

// With flags[2] unset, this is a plain role change of a known member. With it set, the member list
// depends on whether the account is an admin, so a role change can also add or remove entries.
void ChatsModel::applySetRights(const SetRightsNotice& notice, int failures)
{
    const ChatPtr chat = chatsByIdOnServer_.value(notice.idOnServer);
    if (!chat)
        return;
    const qint64 myId = contactIdHashConverter_->getMyContactId();
    if (!chat->properties.flags[2]) {
        const qint64 memberId = contactIdHashConverter_->getContactIdByHash(notice.memberHash);
        const qint64 initiatorId = contactIdHashConverter_->getContactIdByHash(notice.initiatorHash);
        const auto entry = chat->members.find(memberId);
        // Memory and signals follow only if storage accepted the role. onSuccess runs either way,
        // even when the member is unknown.
        if (entry != chat->members.end() && chatsLocalStorage_->setChatUserRole(chat->id, memberId, notice.role)) {
            entry->role = notice.role;
            if (memberId == myId)
                emit callbackMyChatRoleChanged(chat->id, notice.role);
            emit callbackSetChatAdmin(chat->id, memberId, initiatorId, notice.role, notice.date);
        }
        if (notice.onSuccess)
            notice.onSuccess();
        return;
    }

    QPointer<ChatsModel> self(this);
    // Starts the entire notice again once the profile is there. The callers return straight after
    // it, so onSuccess is left to the run that completes.
    const auto retry = [this, self, notice, failures](const QByteArray& hash) {
        retryAfterProfile(hash, failures, [self, notice](int failed) {
            if (self)
                self->applySetRights(notice, failed);
        });
    };
    // Both contacts are resolved before any change, because either lookup may end this run.
    const utility::optional<qint64> initiator = membershipFindContact(*contactIdHashConverter_, notice.initiatorHash, false);
    if (!initiator)
        return retry(notice.initiatorHash);
    const utility::optional<qint64> member = membershipFindContact(*contactIdHashConverter_, notice.memberHash, false);
    if (!member)
        return retry(notice.memberHash);
    const qint64 initiatorId = *initiator;
    const qint64 memberId = *member;

    if (notice.role == CoreApi::ChatMemberAdmin) {
        setMemberEntry(*chat, memberId, CoreApi::ChatMemberAdmin);
        // The notice brings the roles of further members along with the promotion. If the second
        // contact is missing, the first is already stored; the rerun finds its role equal and
        // skips it. Signals wait until after the loop, so they are not sent twice.
        for (const auto& pair : notice.membersNotAdminWithRole) {
            const utility::optional<qint64> id = membershipFindContact(*contactIdHashConverter_, pair.first, false);
            if (!id)
                return retry(pair.first);
            // The lowest bit wins: 1 or 3 gives admin, 2 gives user, and 0 or 4 gives pending.
            const int newRole = (pair.second & 0x1)   ? CoreApi::ChatMemberAdmin
                                : (pair.second & 0x2) ? CoreApi::ChatMemberUser
                                                      : CoreApi::ChatMemberPending;
            setMemberEntry(*chat, *id, newRole);
        }
        if (memberId == myId)
            emit callbackMyChatRoleChanged(chat->id, CoreApi::ChatMemberAdmin);
        // The last argument is false for additions and removals that follow from a rights change;
        // the handlers for real joins and removals pass true.
        emit callbackMemberToChatAdded(chat->id, memberId, initiatorId, notice.date, false);
        emit callbackSetChatAdmin(chat->id, memberId, initiatorId, CoreApi::ChatMemberAdmin, notice.date);
    } else {
        const auto own = chat->members.constFind(myId);
        // A missing own entry counts as admin. The value is taken before any role changes, since
        // the branches depend on what the account was until now.
        const bool accountIsAdmin = own == chat->members.constEnd() || own->role == CoreApi::ChatMemberAdmin;
        if (accountIsAdmin && memberId == myId) {
            // The account leaves the admins: the chat keeps only the admins it can see.
            chatsLocalStorage_->deleteChatAdmins(chat->id);
            // The keys are copied because the loop removes entries, and sorting sends the signals
            // in ascending id order. With 3 as user, 5 as the account and 7 as admin, only 3 is
            // removed.
            QList<qint64> ids = chat->members.keys();
            std::sort(ids.begin(), ids.end());
            for (qint64 id : ids) {
                if (id == myId || chat->members.value(id).role == CoreApi::ChatMemberAdmin)
                    continue;
                chat->members.remove(id);
                emit callbackMemberFromChatRemoved(chat->id, id, initiatorId, notice.date, false);
            }
            emit callbackSetChatAdmin(chat->id, myId, initiatorId, notice.role, notice.date);
            // The account's entry survives with its new role, even though listeners are also told
            // below that it was removed.
            setOwnRoleKeepingEntry(*chat, notice.role);
            emit callbackMemberFromChatRemoved(chat->id, myId, initiatorId, notice.date, false);
            emit callbackMyChatRoleChanged(chat->id, notice.role);
        } else if (accountIsAdmin) {
            // An admin account keeps the demoted member in the list and only changes the role,
            // adding the entry if it was missing.
            setMemberEntry(*chat, memberId, notice.role);
            emit callbackSetChatAdmin(chat->id, memberId, initiatorId, notice.role, notice.date);
        } else if (memberId == myId) {
            // Not admin and demoted: the account keeps its entry as a user.
            setOwnRoleKeepingEntry(*chat, CoreApi::ChatMemberUser);
            emit callbackSetChatAdmin(chat->id, memberId, initiatorId, notice.role, notice.date);
            emit callbackMyChatRoleChanged(chat->id, CoreApi::ChatMemberUser);
        } else if (chat->members.remove(memberId) != 0) {
            // For an account that is not an admin, a demoted member disappears from the list. If
            // the member was not there, nothing is stored or signalled.
            chatsLocalStorage_->removeChatUsers(chat->id, {memberId});
            emit callbackSetChatAdmin(chat->id, memberId, initiatorId, notice.role, notice.date);
            emit callbackMemberFromChatRemoved(chat->id, memberId, initiatorId, notice.date, false);
        }
    }
    // Runs after promotion and demotion alike, including a demotion that matched no entry.
    if (notice.onSuccess)
        notice.onSuccess();
}
