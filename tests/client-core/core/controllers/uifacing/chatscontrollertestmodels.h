#pragma once

// The chats controller's neighbours for its tests: a chats model over a table
// of chats, a messages model that records what the wiring hands it, and a
// contacts model with photos, flags and colours.

#include "support/fakechatinfo.h"
#include "support/fakechatsmodel.h"
#include "support/fakeusermessagesmodel.h"
#include "support/inmemorycontactsmodel.h"

#include <QHash>
#include <QObject>
#include <QSet>

class ChatsControllerTestChatsModel : public FakeChatsModel, public FakeChatInfo
{
    Q_OBJECT

public:
    // The list order; FakeChatInfo::chats holds type, server id and name.
    QList<qint64> order;
    QHash<qint64, qint64> peers;
    QHash<qint64, QByteArray> smallAvatars;
    QHash<qint64, QByteArray> bigAvatars;
    QSet<qint64> notJoined;
    int totalUnread = 0;
    // "idOnServer key referrer flag" of each join request; a set answer is
    // given inside the call.
    QStringList joinRequests;
    utility::optional<QPair<qint64, CoreApi::GetChatResult>> joinAnswer;

    void requestJoinToChat(qint64 idOnServer, qint64 key, const QString& referrerUrl, bool flag) override
    {
        joinRequests << QStringLiteral("%1 %2 %3 %4").arg(idOnServer).arg(key).arg(referrerUrl).arg(flag);
        if (joinAnswer.has_value())
            emit callbackJoinToChatResult(joinAnswer.value().first, joinAnswer.value().second);
    }
    // "url referrer flag" of each parent-URL request and the chat of each join
    // by chat id; their answers are emitted by the test.
    QStringList parentUrlRequests;
    QList<qint64> joinByChatIdRequests;
    int requestGetChatByParentUrl(const QString& normalizedUrl, const QString& referrerUrl, bool flag) override
    {
        parentUrlRequests << QStringLiteral("%1 %2 %3").arg(normalizedUrl, referrerUrl).arg(flag);
        return 0;
    }
    void requestJoinChatByChatId(qint64 chatId) override { joinByChatIdRequests << chatId; }
    // Per chat, the member ids in the model's order with their roles and texts.
    QHash<qint64, QList<qint64>> members;
    QHash<qint64, ChatMembers> memberInfos;

    Chat& add(qint64 chatId, int type, qint64 idOnServer = 0, qint64 peer = 0)
    {
        order << chatId;
        if (type == 0 || type == 2)
            peers[chatId] = peer;
        return addChat(chatId, type, idOnServer);
    }

    using FakeChatInfo::getChatIdOnServer;
    using FakeChatInfo::getChatName;

    void getChatsList(QList<qint64>& ids) override { ids = order; }
    bool containsChat(qint64 chatId) override { return chats.contains(chatId); }
    int getTotalUnreadMessagesCount() override { return totalUnread; }
    int getSingleChatPeerId(qint64 chatId, qint64& contactId) override
    {
        if (!peers.contains(chatId))
            return chats.contains(chatId) ? 3 : 1;
        contactId = peers.value(chatId);
        return 0;
    }
    int getChatType(qint64 chatId, int& type, CoreApi::ChatProperties&) override
    {
        if (!chats.contains(chatId))
            return 1;
        type = chats.value(chatId).type;
        return 0;
    }
    int getChatName(qint64 chatId, QString& name) override
    {
        if (!chats.contains(chatId))
            return 1;
        name = chats.value(chatId).name;
        return 0;
    }
    int getChatIdOnServer(qint64 chatId, qint64& idOnServer) override
    {
        if (!chats.contains(chatId))
            return 1;
        idOnServer = chats.value(chatId).idOnServer;
        return 0;
    }
    // Per chat, the stored referrer URL (a held chat without one has an empty one).
    QHash<qint64, QString> referrerUrls;
    int getChatReferrerUrl(qint64 chatId, QString& url) override
    {
        if (!chats.contains(chatId))
            return 1;
        url = referrerUrls.value(chatId);
        return 0;
    }
    // The local id of a chat by its server id; single and private chats have none.
    int getChatId(qint64 idOnServer, qint64& chatId) override
    {
        for (auto it = chats.constBegin(); it != chats.constEnd(); ++it) {
            if (it->idOnServer != 0 && it->idOnServer == idOnServer) {
                chatId = it.key();
                return 0;
            }
        }
        return 1;
    }
    // Per chat, the stored draft; each stored draft in call order.
    QHash<qint64, CoreApi::ChatDraftV2> drafts;
    QList<QPair<qint64, CoreApi::ChatDraftV2>> storedDrafts;
    int getChatDraftV2Struct(qint64 chatId, CoreApi::ChatDraftV2& draft) override
    {
        if (!chats.contains(chatId))
            return 1;
        draft = drafts.value(chatId);
        return 0;
    }
    bool updateChatDraftV2Struct(qint64 chatId, const CoreApi::ChatDraftV2& draft) override
    {
        if (!chats.contains(chatId))
            return false;
        drafts[chatId] = draft;
        storedDrafts.append({chatId, draft});
        emit callbackChatDraftChanged(chatId, draft);
        return true;
    }
    int getChatJoined(qint64 chatId, bool& temporary) override
    {
        if (!chats.contains(chatId))
            return 1;
        temporary = notJoined.contains(chatId);
        return 0;
    }
    int getChatSmallAvatarV2(qint64 chatId, QByteArray& avatar) override
    {
        if (!chats.contains(chatId))
            return 1;
        avatar = smallAvatars.value(chatId);
        return 0;
    }
    int getChatBigAvatarV2(qint64 chatId, QByteArray& avatar) override
    {
        if (!chats.contains(chatId))
            return 1;
        avatar = bigAvatars.value(chatId, smallAvatars.value(chatId));
        return 0;
    }

    int getChatMembersList(qint64 chatId, QList<qint64>& ids) override
    {
        if (!chats.contains(chatId))
            return 1;
        ids = members.value(chatId);
        return 0;
    }
    int getChatMemberRoleInChat(qint64 chatId, qint64 contactId, int& role) override
    {
        ChatMemberInfo info;
        const int result = getChatMemberInfo(chatId, contactId, info);
        if (result == 0)
            role = info.role;
        return result;
    }
    int getChatMemberInfo(qint64 chatId, qint64 contactId, ChatMemberInfo& info) override
    {
        if (!chats.contains(chatId))
            return 1;
        if (!memberInfos.value(chatId).contains(contactId))
            return 2;
        info = memberInfos.value(chatId).value(contactId);
        return 0;
    }

    // --- group chats, links and drafts -----------------------------------------
    struct CreateGroupChatRequest
    {
        QList<CoreApi::ContactIdWithDescription> members;
        QString name;
        QByteArray bigAvatar;
        QByteArray smallAvatar;
        CoreApi::ChatProperties properties;
    };
    QList<CreateGroupChatRequest> createRequests;
    // The local id the next creation reserves.
    qint64 nextGroupChatId = 700;
    // The id requestOpenSingleChat stores a new single chat under.
    qint64 newSingleChatId = 0;
    // "name arguments..." of each request the model does not answer itself, in call order.
    QStringList groupRequests;
    QList<OpenSingleChatResultDelegate> openSingleChatDelegates;
    // Answer given at once to the member delegates.
    CoreApi::UpdateChatMembersResult membersAnswer = CoreApi::UpdateChatMembersOk;
    qint64 requestCreateGroupChat(const QList<CoreApi::ContactIdWithDescription>& members, const QString& chatName,
                                  const QByteArray& bigAvatar, const QByteArray& smallAvatar,
                                  const CoreApi::ChatProperties& properties) override
    {
        createRequests.append({members, chatName, bigAvatar, smallAvatar, properties});
        return nextGroupChatId++;
    }
    // The single or private chat whose peer is the contact.
    int getSingleChatId(qint64 contactId, qint64& chatId) override
    {
        for (auto it = peers.constBegin(); it != peers.constEnd(); ++it) {
            if (it.value() == contactId) {
                chatId = it.key();
                return 0;
            }
        }
        return 1;
    }
    qint64 requestOpenSingleChat(qint64 contactId) override
    {
        groupRequests << QStringLiteral("requestOpenSingleChat %1").arg(contactId);
        return newSingleChatId;
    }
    void requestOpenSingleChatV2(qint64 contactId, OpenSingleChatResultDelegate delegate) override
    {
        groupRequests << QStringLiteral("requestOpenSingleChatV2 %1").arg(contactId);
        openSingleChatDelegates.append(delegate);
    }
    void requestAddMembersToChatV3(qint64 chatId, const QList<CoreApi::ContactIdWithDescription>& members,
                                   ChatMembersResultDelegate delegate) override
    {
        QStringList described;
        for (const CoreApi::ContactIdWithDescription& member : members)
            described << QStringLiteral("%1:%2").arg(member.contactId).arg(member.description);
        groupRequests << QStringLiteral("requestAddMembersToChatV3 %1 %2").arg(chatId).arg(described.join(','));
        delegate(membersAnswer);
    }
    void requestRemoveMembersFromChatV2(qint64 chatId, const QList<qint64>& contactIds,
                                        ChatMembersResultDelegate delegate) override
    {
        QStringList described;
        for (const qint64 contactId : contactIds)
            described << QString::number(contactId);
        groupRequests << QStringLiteral("requestRemoveMembersFromChatV2 %1 %2").arg(chatId).arg(described.join(','));
        delegate(membersAnswer);
    }
    void requestSetChatAdmin(qint64 chatId, qint64 contactId, bool set) override
    {
        groupRequests << QStringLiteral("requestSetChatAdmin %1 %2 %3").arg(chatId).arg(contactId).arg(set);
    }
    void requestUpdateChatName(qint64 chatId, const QString& name) override
    {
        groupRequests << QStringLiteral("requestUpdateChatName %1 %2").arg(chatId).arg(name);
    }
    void requestUpdateChatAvatarV2(qint64 chatId, const QByteArray& bigAvatar, const QByteArray& smallAvatar) override
    {
        groupRequests << QStringLiteral("requestUpdateChatAvatarV2 %1 %2 %3")
                             .arg(chatId)
                             .arg(QString::fromLatin1(bigAvatar), QString::fromLatin1(smallAvatar));
    }
    void requestUpdateChatNameAndAvatarV2(qint64 chatId, const QString& name, const QByteArray& bigAvatar,
                                          const QByteArray& smallAvatar) override
    {
        groupRequests << QStringLiteral("requestUpdateChatNameAndAvatarV2 %1 %2 %3 %4")
                             .arg(chatId)
                             .arg(name, QString::fromLatin1(bigAvatar), QString::fromLatin1(smallAvatar));
    }
    void requestChatInfoUpdate(qint64 chatId) override
    {
        groupRequests << QStringLiteral("requestChatInfoUpdate %1").arg(chatId);
    }
    // A chat the model does not hold is answered inside the call, as the model does.
    void requestChatJoinUrl(qint64 chatId) override
    {
        groupRequests << QStringLiteral("requestChatJoinUrl %1").arg(chatId);
        if (!chats.contains(chatId))
            emit callbackJoinUrlResult(chatId, CoreApi::ChatJoinUrlUnknownChat, QString());
    }
    void requestChatByUrl(const QString& normalizedUrl) override
    {
        groupRequests << QStringLiteral("requestChatByUrl %1").arg(normalizedUrl);
    }
    void requestChatCommentsInfoByUrl(const QString& normalizedUrl) override
    {
        groupRequests << QStringLiteral("requestChatCommentsInfoByUrl %1").arg(normalizedUrl);
    }

    // --- sending and chat attributes ---------------------------------------------
    // Each call is recorded; an attribute is stored when the chat is held and
    // attributesStored is set.
    QList<QPair<qint64, int>> activityStatuses;
    bool activityStatusSent = true;
    QList<qint64> screenshotChats;
    QStringList attributeUpdates;
    bool attributesStored = true;

    bool sendChatActivityStatus(qint64 chatId, CoreApi::ChatActivity status) override
    {
        activityStatuses.append({chatId, int(status)});
        return activityStatusSent;
    }
    void sendChatScreenshotTaken(qint64 chatId) override { screenshotChats << chatId; }
    bool updateChatSenderDisplayName(qint64 chatId, const QString& name) override
    {
        return updateAttribute(QStringLiteral("senderDisplayName %1 %2").arg(chatId).arg(name), chatId);
    }
    bool setChatMuted(qint64 chatId, bool muted) override
    {
        return updateAttribute(QStringLiteral("muted %1 %2").arg(chatId).arg(muted), chatId);
    }
    bool updateChatMissedCallsCount(qint64 chatId, int count) override
    {
        return updateAttribute(QStringLiteral("missedCalls %1 %2").arg(chatId).arg(count), chatId);
    }

    // Chat upkeep and the relay's requests. Creation dates per chat; the
    // unread counters are FakeChatInfo's, kept as the model keeps them. Each
    // close, delete, leave and first-version member request is recorded as
    // "operation chatId [contactId]"; a deletion for all answers within the
    // call, as the model does.
    QHash<qint64, QDateTime> creationDates;
    QStringList requests;

    int getChatUnreadMessageCount(qint64 chatId, int& count) override
    {
        return answerForHeldChat(chatId, chats.value(chatId).unread, count);
    }
    int getChatUnreadMentionCount(qint64 chatId, int& count) override
    {
        return answerForHeldChat(chatId, chats.value(chatId).mentions, count);
    }
    int getChatCreationDate(qint64 chatId, QDateTime& date) override
    {
        return answerForHeldChat(chatId, creationDates.value(chatId), date);
    }
    // An unread count of 0 clears the mentions; a change is announced.
    bool setChatUnreadCounters(qint64 chatId, int unread, int mentions, const QList<qint64>& mentionIds) override
    {
        if (!chats.contains(chatId))
            return false;
        const Chat before = chats.value(chatId);
        FakeChatInfo::setChatUnreadCounters(chatId, unread, unread == 0 ? 0 : mentions,
                                            unread == 0 ? QList<qint64>() : mentionIds);
        const Chat& after = chats[chatId];
        if (before.unread != after.unread || before.mentions != after.mentions || before.mentionIds != after.mentionIds)
            emit callbackChatUnreadChanged(chatId);
        return true;
    }
    bool addChatUnreadCounters(qint64 chatId, int unreadDelta, int mentionsDelta) override
    {
        if (!chats.contains(chatId))
            return false;
        calls.record(QStringLiteral("addChatUnreadCounters"), {chatId, unreadDelta, mentionsDelta});
        const Chat chat = chats.value(chatId);
        return setChatUnreadCounters(chatId, qMax(0, qMax(0, chat.unread) + unreadDelta),
                                     qMax(0, qMax(0, chat.mentions) + mentionsDelta), chat.mentionIds);
    }

    void requestCloseChat(qint64 chatId) override { requests << QStringLiteral("requestCloseChat %1").arg(chatId); }
    void requestDeleteChat(qint64 chatId) override { requests << QStringLiteral("requestDeleteChat %1").arg(chatId); }
    void requestLeaveChat(qint64 chatId) override { requests << QStringLiteral("requestLeaveChat %1").arg(chatId); }
    // Not for a chat it does not hold, nor for the private chat.
    void requestDeleteChatForAll(qint64 chatId) override
    {
        requests << QStringLiteral("requestDeleteChatForAll %1").arg(chatId);
        const bool refused = !chats.contains(chatId) || chats.value(chatId).type == 2;
        emit callbackChatDeletedForAllResult(chatId, refused ? CoreApi::DeleteChatResult::InvalidId
                                                             : CoreApi::DeleteChatResult::Ok);
    }
    void requestAddMembersToChat(qint64 chatId, const CoreApi::ContactIdWithDescription& member) override
    {
        requests << QStringLiteral("requestAddMembersToChat %1 %2 %3").arg(chatId).arg(member.contactId)
                        .arg(member.description);
    }
    void requestRemoveMembersFromChat(qint64 chatId, qint64 contactId) override
    {
        requests << QStringLiteral("requestRemoveMembersFromChat %1 %2").arg(chatId).arg(contactId);
    }

    // 0 with the value for a held chat, 1 with the output untouched otherwise.
    template <typename Value>
    int answerForHeldChat(qint64 chatId, const Value& value, Value& out)
    {
        if (!chats.contains(chatId))
            return 1;
        out = value;
        return 0;
    }

signals:
    void callbackUserJoinedMessengerServiceMessageRecieved(qlonglong chatId);

private:
    bool updateAttribute(const QString& update, qint64 chatId)
    {
        attributeUpdates << update;
        return chats.contains(chatId) && attributesStored;
    }
};

class ChatsControllerTestMessagesModel : public FakeUserMessagesModel
{
    Q_OBJECT

public:
    QList<QPair<qint64, qint64>> droppedChats;

public slots:
    void dropChatFromCache(qlonglong chatId, qlonglong serverId) { droppedChats.append({chatId, serverId}); }
};

class ChatsControllerTestContactsModel : public InMemoryContactsModel
{
public:
    QSet<qint64> blocked;
    QHash<qint64, QByteArray> photos;
    // Missing: the big photo is neither cached nor stored (result 3).
    QHash<qint64, QByteArray> bigPhotos;
    QHash<qint64, qint64> colorIds;
    QHash<qint64, QByteArray> hashes;
    QList<qint64> rememberedBigPhotos;
    QList<qint64> avatarRequests;
    // By card hash: addTemporaryContact's answer and the contact id it gives.
    QHash<QByteArray, QPair<int, qint64>> temporaryContacts;

    int addTemporaryContact(const QByteArray& hash, const QByteArray&, qint64& contactId) override
    {
        const QPair<int, qint64> answer = temporaryContacts.value(hash, {2, 0});
        contactId = answer.second;
        return answer.first;
    }

    int isContactBlocked(qint64 contactId, bool& isBlocked) override
    {
        if (!contacts.contains(contactId))
            return 1;
        isBlocked = blocked.contains(contactId);
        return 0;
    }
    int inContactsList(qint64 contactId, bool& hidden) override
    {
        if (!contacts.contains(contactId))
            return 1;
        hidden = contacts.value(contactId).hidden;
        return 0;
    }
    int getContactPhoto(qint64 contactId, QByteArray& photo) override
    {
        if (!contacts.contains(contactId))
            return 1;
        photo = photos.value(contactId);
        return 0;
    }
    int getContactBigPhoto(qint64 contactId, QByteArray& photo) override
    {
        if (!contacts.contains(contactId))
            return 1;
        if (!bigPhotos.contains(contactId)) {
            photo = photos.value(contactId);
            return 3;
        }
        photo = bigPhotos.value(contactId);
        return 0;
    }
    int getContactColorId(qint64 contactId, qint64& colorId) override
    {
        if (!colorIds.contains(contactId))
            return 1;
        colorId = colorIds.value(contactId);
        return 0;
    }
    int getContactHash(qint64 contactId, QByteArray& hash) override
    {
        if (!hashes.contains(contactId))
            return 1;
        hash = hashes.value(contactId);
        return 0;
    }
    void rememberContactBigPhoto(qint64 contactId) override { rememberedBigPhotos << contactId; }
    // (contact id, activity) of each sendMyActivityToContact, answered with activityResult.
    QList<QPair<qint64, int>> activitySends;
    int activityResult = 0;
    int sendMyActivityToContact(qint64 contactId, CoreApi::ChatActivity activity) override
    {
        activitySends.append({contactId, int(activity)});
        return activityResult;
    }
    void requestContactAvatar(qint64 contactId) override { avatarRequests << contactId; }
};

#include "core/storages/storagepackerinterface.h"
#include "core/storages/storagerestorerinterface.h"

// Writes packBytes into the file it is given and answers packSucceeds.
class ChatsControllerTestPacker : public StoragePackerInterface
{
public:
    QByteArray packBytes = QByteArrayLiteral("contacts pack");
    bool packSucceeds = false;
    // The path of each file packed into.
    QStringList packedPaths;

    bool pack(CoreApi::FileGeneratedInterface& file) override
    {
        packedPaths << file.filePath();
        file.write(packBytes);
        return packSucceeds;
    }
};

// Reads the whole file it is given and answers restoreSucceeds.
class ChatsControllerTestRestorer : public StorageRestorerInterface
{
public:
    bool restoreSucceeds = false;
    // The bytes of each file restored from.
    QList<QByteArray> restoredBytes;

    bool restore(CoreApi::FileGeneratedInterface& file) override
    {
        QByteArray bytes;
        for (CoreApi::FileByteArrayResult part = file.read(65536);
             part.status == int(CoreApi::FileOpStatus::Ok) && !part.value.isEmpty(); part = file.read(65536))
            bytes += part.value;
        restoredBytes << bytes;
        return restoreSucceeds;
    }
};
