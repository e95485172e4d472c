/*
 * Sends the service's notices and the API's answers to a chats model and checks what reaches
 * storage, the model's cache and its listeners. The model's signals are appended to chatSignals_,
 * and the continuation made by success() adds its label to the same list, so one comparison shows
 * the order of both. Tests clear that list between steps to look at one notice at a time. A notice
 * for a group that does not exist yet is held until the server's record or the missing profiles
 * arrive, and only then does its continuation run.
 */
#include "client-core/core/models/chatsmodelfixture.h"
#include "support/logcapture.h"

namespace {

class ChatsModelServiceChatsTest : public ChatsModelFixture
{
protected:
    // With members the notice is enough to make an unknown chat. With an empty list the model has
    // to ask the server for the group first.
    ChatInfoParams noticeParams(QList<GroupChatMemberInfo> members, bool temporary = false)
    {
        ChatInfoParams params;
        params.chatName = QStringLiteral("notice group");
        params.image = "avatar";
        params.members = std::move(members);
        params.temporary = temporary;
        params.date = QDateTime::fromMSecsSinceEpoch(1600000000000LL);
        return params;
    }
    // This is the server's answer to requestGetGroupChatInfoV4. It sets neither a date nor the
    // temporary flag, unlike the notice.
    GetGroupChatResultParamsV4 serverInfo(QList<GroupChatMemberInfo> members)
    {
        GetGroupChatResultParamsV4 info;
        info.chatName = "server group";
        info.image = "avatar";
        info.members = std::move(members);
        return info;
    }
    // Storage writes of these names join the signals, to show the order.
    void recordStorage(std::initializer_list<const char*> names)
    {
        // The names are copied because the hook runs long after this call, when the initializer
        // list's array no longer exists.
        QStringList watched;
        for (const char* name : names)
            watched << QLatin1String(name);
        // This replaces any hook set on the storage earlier. The prefix keeps storage writes apart
        // from signals in the shared list.
        storage_->calls.onRecord = [this, watched](const QString& name) {
            if (watched.contains(name))
                chatSignals_ << QStringLiteral("storage ") + name;
        };
    }
};

// Each server id is one case: 900 is a known temporary chat, 901 is unknown and sent without
// members, 902 does not exist on the server, and 903 brings its members along.
TEST_F(ChatsModelServiceChatsTest, CreatedNoticeForKnownTemporaryAndUnknownChats)
{
    ChatsModel& model = start();
    // Chats made from here get the local ids 51, 52 and 53.
    storage_->sequence = 50;
    // A temporary chat, as a join by link leaves it.
    emit api_->callbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult::Ok, 900,
                                                    noticeParams({serverMember(hashOf(5))}, true));
    ASSERT_EQ(model.getGroupChatId(900), 51);
    // Recording starts after chat 51 exists, so the signals of its creation stay out of the
    // comparisons.
    recordChatSignals(model);

    // The notice still says temporary, so the group is announced but its flag is not written.
    emit service_->callbackCreatedV2(900, hashOf(5), noticeParams({}, true), success());
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("group added 51"), QStringLiteral("onSuccess")}));
    EXPECT_EQ(storage_->calls.count(QStringLiteral("setChatTemporary")), 0);
    EXPECT_TRUE(storage_->rows[51].temporary);
    chatSignals_.clear();
    // Now the notice says the chat is permanent: the stored flag is cleared and the group is
    // announced again.
    emit service_->callbackCreatedV2(900, hashOf(5), noticeParams({}), success());
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("group added 51"), QStringLiteral("onSuccess")}));
    EXPECT_FALSE(storage_->rows[51].temporary);
    // This starts as true so that the false below must have come from the call.
    bool temporary = true;
    model.getChatJoined(51, temporary);
    EXPECT_FALSE(temporary);
    // No longer temporary: only onSuccess.
    chatSignals_.clear();
    emit service_->callbackCreatedV2(900, hashOf(5), noticeParams({}), success());
    EXPECT_EQ(chatSignals_, QStringList{QStringLiteral("onSuccess")});

    // Unknown without members: one request, and onSuccess once the chat exists.
    chatSignals_.clear();
    emit service_->callbackCreatedV2(901, hashOf(5), noticeParams({}), success());
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestGetGroupChatInfoV4")), (QList<QVariantList>{{901, quint64(901)}}));
    // The continuation is held while the server's record is on its way.
    EXPECT_TRUE(chatSignals_.isEmpty());
    // The record gives role 0 to the own account, yet the signal names 5 as the creator. That id
    // comes from the hash in the notice.
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 0, 901,
                                                serverInfo({serverMember(hashOf(kMyId), 0), serverMember(hashOf(5))}));
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("chat created 52"), QStringLiteral("group added 52"),
                                         QStringLiteral("group created 52 by 5"), QStringLiteral("onSuccess")}));

    // The server has no such group: only onSuccess.
    chatSignals_.clear();
    emit service_->callbackCreatedV2(902, hashOf(5), noticeParams({}), success());
    // An answer without a group still has to end the wait, or the notice would never be continued.
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::ChatNotFound, 0, 902, serverInfo({}));
    EXPECT_EQ(chatSignals_, QStringList{QStringLiteral("onSuccess")});

    // With its members the notice makes the chat; a second one while the
    // profiles load makes nothing and gets onSuccess once the chat exists.
    chatSignals_.clear();
    // The requests for 901 and 902 are dropped here, since the check below expects no request at
    // all for 903.
    api_->calls.clear();
    // hash-40 has no contact yet, which keeps the chat from being made while the second notice
    // arrives.
    emit service_->callbackCreatedV2(903, hashOf(5), noticeParams({serverMember(hashOf(kMyId)), serverMember("hash-40")}),
                                     success(QStringLiteral("first")));
    emit service_->callbackCreatedV2(903, hashOf(5), noticeParams({serverMember("hash-40")}),
                                     success(QStringLiteral("second")));
    EXPECT_TRUE(chatSignals_.isEmpty());
    EXPECT_TRUE(api_->calls.named(QStringLiteral("requestGetGroupChatInfoV4")).isEmpty());
    // Both notices name hash-40, but its profile is requested once.
    ASSERT_EQ(contacts_->profileRequests.size(), 1);
    // The contact must exist before the answer names its id, because the request's callback is
    // called directly here.
    contacts_->addContact(40, "hash-40");
    contacts_->profileRequests.first().second(qint64(40));
    // The second notice's continuation runs as soon as the chat is added, before the first notice
    // goes on to tell who created the group and runs its own.
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("chat created 53"), QStringLiteral("group added 53"),
                                         QStringLiteral("second"), QStringLiteral("group created 53 by 5"),
                                         QStringLiteral("first")}));
    // These are chats 51, 52 and 53. The repeated notices and the missing group 902 stored
    // nothing.
    EXPECT_EQ(storage_->calls.count(QStringLiteral("addNewChat")), 3);
}

// At sign-in the group's record from the server and its creation notice come
// close together. The notice's continuation files the notice in the group, so
// in either order it runs once the group exists and finds it.
TEST_F(ChatsModelServiceChatsTest, CreatedNoticeContinuesOnceItsChatExistsInEitherOrder)
{
    struct Order
    {
        const char* name;
        // True sends the server's record before the notice, false after it.
        bool recordFirst;
        qint64 idOnServer;
        // This differs in each round so that a profile has to be loaded again and the group really
        // waits.
        qint64 unknownMember;
        // This is the local id expected from the sequence: 51 in the first round and 52 in the
        // second.
        qint64 chatId;
    };
    ChatsModel& model = start();
    recordChatSignals(model);
    storage_->sequence = 50;
    // Both rounds share one model and one storage, so each needs its own server id and unknown
    // member.
    for (const Order& order : {Order{"notice, then the server's record", false, 1002, 41, 51},
                               Order{"the server's record, then the notice", true, 1003, 42, 52}}) {
        SCOPED_TRACE(order.name);
        chatSignals_.clear();
        // Dropping the earlier round's requests lets the answering loop below start from index 0.
        contacts_->profileRequests.clear();
        const QList<GroupChatMemberInfo> members{serverMember(hashOf(5), 0), serverMember(hashOf(kMyId)),
                                                 serverMember(hashOf(order.unknownMember))};
        const auto record = [&] {
            emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 0, order.idOnServer,
                                                        serverInfo(members));
        };
        // As the notice's own continuation, it looks its chat up when it runs.
        const auto notice = [&] {
            // The server id is copied into the continuation, which may run later than this call. A
            // lookup made before the group exists would give chat 0.
            emit service_->callbackCreatedV2(order.idOnServer, hashOf(5), noticeParams(members),
                                             [this, &model, id = order.idOnServer] {
                                                 chatSignals_ << QStringLiteral("onSuccess in %1")
                                                                     .arg(model.getGroupChatId(id));
                                             });
        };
        if (order.recordFirst) {
            record();
            notice();
        } else {
            notice();
            record();
        }
        // An unknown member's profile is loaded before the group is made.
        EXPECT_TRUE(chatSignals_.isEmpty()) << qPrintable(chatSignals_.join(QStringLiteral(", ")));
        // Without a pending profile the group would have been made at once, and the order of the
        // two messages would not be tested.
        ASSERT_FALSE(contacts_->profileRequests.isEmpty());
        // The size is read anew on each pass, so a request made in response to an answer is
        // answered too.
        for (int i = 0; i < contacts_->profileRequests.size(); ++i)
            answerProfile(i, order.unknownMember);
        // Made once, and the notice filed in it, never in chat 0. Only the
        // notice that makes the group tells who created it.
        QStringList expected{QStringLiteral("chat created %1").arg(order.chatId),
                             QStringLiteral("group added %1").arg(order.chatId)};
        if (!order.recordFirst)
            expected << QStringLiteral("group created %1 by 5").arg(order.chatId);
        expected << QStringLiteral("onSuccess in %1").arg(order.chatId);
        EXPECT_EQ(chatSignals_, expected) << qPrintable(chatSignals_.join(QStringLiteral(", ")));
        // The count is kept over both rounds: 51 - 50 = 1 chat after the first and 52 - 50 = 2
        // after the second. Two messages about one group therefore make one chat.
        EXPECT_EQ(storage_->calls.count(QStringLiteral("addNewChat")), order.chatId - 50);
    }
}

TEST_F(ChatsModelServiceChatsTest, OlderCreatedNoticeMakesTheCreatorAdminAndTheOthersPending)
{
    ChatsModel& model = start();
    storage_->sequence = 50;
    recordChatSignals(model);
    // This form of the notice pairs each hash with a description and carries no roles. The model
    // derives them: the creator's hash gets role 0 and the others get 3.
    emit service_->callbackCreated(904, hashOf(5), {{hashOf(5), "five"}, {hashOf(6), "six"}}, QStringLiteral("old"),
                                   "avatar", QDateTime(), 0, QByteArray(), QByteArray(), success());
    ASSERT_EQ(model.getGroupChatId(904), 51);
    EXPECT_EQ(storage_->rows[51].members.value(5), (ChatMemberInfo{0, QStringLiteral("five")}));
    EXPECT_EQ(storage_->rows[51].members.value(6), (ChatMemberInfo{3, QStringLiteral("six")}));
    EXPECT_EQ(chatSignals_.last(), QStringLiteral("onSuccess"));
    EXPECT_TRUE(chatSignals_.contains(QStringLiteral("group created 51 by 5")));

    // A second one while the first waits for a member's profile gets its
    // onSuccess once the chat exists.
    chatSignals_.clear();
    const QList<QPair<QByteArray, QByteArray>> members{{hashOf(5), "five"}, {"hash-40", "forty"}};
    // hash-40 is unknown, so this notice waits and the next one finds the group already being
    // made.
    emit service_->callbackCreated(906, hashOf(5), members, QStringLiteral("old"), "avatar", QDateTime(), 0,
                                   QByteArray(), QByteArray(), success(QStringLiteral("first")));
    emit service_->callbackCreated(906, hashOf(5), members, QStringLiteral("old"), "avatar", QDateTime(), 0,
                                   QByteArray(), QByteArray(), success(QStringLiteral("second")));
    EXPECT_TRUE(chatSignals_.isEmpty()) << qPrintable(chatSignals_.join(QStringLiteral(", ")));
    ASSERT_EQ(contacts_->profileRequests.size(), 1);
    answerProfile(0, qint64(40));
    // The order is the same as for the newer notice: the waiting second continuation comes before
    // the creator is announced.
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("chat created 52"), QStringLiteral("group added 52"),
                                         QStringLiteral("second"), QStringLiteral("group created 52 by 5"),
                                         QStringLiteral("first")}))
        << qPrintable(chatSignals_.join(QStringLiteral(", ")));
}

TEST_F(ChatsModelServiceChatsTest, NameAvatarAndMute)
{
    // The row has to be filled before start(), as the model compares later avatars with the one it
    // loaded.
    _Chat& row = putChat(20, 1, {{kMyId, 0}, {5, 1}}, 700);
    row.chatAvatar = "held";
    row.chatBigAvatar = "big";
    ChatsModel& model = start();
    recordChatSignals(model);
    // The calls made during start() are dropped so that the check for no storage calls covers the
    // first avatar notice alone.
    storage_->calls.clear();

    // The avatar is the one already held. Listeners are still told, but nothing is written.
    emit service_->callbackAvatarChanged(700, hashOf(5), "held", QDateTime());
    EXPECT_EQ(chatSignals_, QStringList{QStringLiteral("avatar 20 by 5")});
    EXPECT_TRUE(storage_->calls.isEmpty());
    emit service_->callbackAvatarChanged(700, hashOf(6), "fresh", QDateTime());
    EXPECT_EQ(storage_->rows[20].chatAvatar, QByteArray("fresh"));
    // The big avatar belonged to the former picture, so a new small one empties it.
    EXPECT_TRUE(storage_->rows[20].chatBigAvatar.isEmpty());
    QByteArray small;
    model.getChatSmallAvatarV2(20, small);
    // The cache has to follow the storage, so the model is asked as well as the row.
    EXPECT_EQ(small, QByteArray("fresh"));
    emit service_->callbackNameChanged(700, hashOf(5), QStringLiteral("renamed"), QDateTime());
    EXPECT_EQ(storage_->rows[20].chatName, QStringLiteral("renamed"));
    EXPECT_EQ(model.getChatName(20), QStringLiteral("renamed"));
    // Unknown chats: nothing.
    emit service_->callbackAvatarChanged(799, hashOf(5), "x", QDateTime());
    emit service_->callbackNameChanged(799, hashOf(5), QStringLiteral("x"), QDateTime());
    // The mute notice carries a local chat id, unlike the avatar and name notices, which carry the
    // server's. There is no chat 99.
    emit service_->callbackGroupChatMuteChanged(99, true);
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("avatar 20 by 5"), QStringLiteral("avatar 20 by 6"),
                                         QStringLiteral("name 20 by 5")}));

    chatSignals_.clear();
    emit service_->callbackGroupChatMuteChanged(20, true);
    EXPECT_EQ(chatSignals_, QStringList{QStringLiteral("mute 20")});
    EXPECT_TRUE(storage_->rows[20].muted);
    // When the write fails, the cached state must stay as it was and no signal may go out.
    storage_->calls.failing.insert(QStringLiteral("setChatMuted"));
    {
        LogCapture debug("c.chats.md", QtDebugMsg);
        emit service_->callbackGroupChatMuteChanged(20, false);
        EXPECT_EQ(debug.lines(), QStringList{QStringLiteral("ChatsModel onCallbackGroupChatMuteChanged Something wrong")});
    }
    // The one signal is from the earlier, successful change.
    EXPECT_EQ(chatSignals_.size(), 1);
    // This starts as false, so the true below shows that the model kept the state that is still
    // stored.
    bool muted = false;
    model.getChatMuted(20, muted);
    EXPECT_TRUE(muted);
}

TEST_F(ChatsModelServiceChatsTest, DeletionsChangeStorageCacheAndSignalsInOrder)
{
    // Chats 20 and 21 are groups, found by their server ids 700 and 701. Chat 11 is the single
    // chat with contact 5, found by that contact's hash.
    putChat(20, 1, {{kMyId, 0}, {5, 1}}, 700);
    putChat(21, 1, {{kMyId, 0}, {5, 1}}, 701);
    putChat(11, 0, {{5, 1}}, 600);
    ChatsModel& model = start();
    recordChatSignals(model);
    // This signal marks the moment a chat leaves the cache, which lets the list show whether that
    // comes before or after the storage write.
    QObject::connect(&model, &ChatsModel::chatRemovedInternal,
                     [this](qint64 chatId, qint64) { chatSignals_ << QStringLiteral("uncached %1").arg(chatId); });
    recordStorage({"deleteChat"});

    // The admin's deletion: nothing while the storage refuses it.
    storage_->calls.failing.insert(QStringLiteral("deleteChat"));
    emit service_->callbackGroupChatDeletedByAdminServiceMessage(700);
    // The hook records the refused call as well, so the attempt is visible. The cache is untouched
    // because the storage goes first here.
    EXPECT_EQ(chatSignals_, QStringList{QStringLiteral("storage deleteChat")});
    EXPECT_TRUE(model.containsChat(20));
    storage_->calls.failing.clear();
    chatSignals_.clear();
    // The same notice works once the storage accepts it: the row goes, then the cached chat, then
    // the listeners are told.
    emit service_->callbackGroupChatDeletedByAdminServiceMessage(700);
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("storage deleteChat"), QStringLiteral("uncached 20"),
                                         QStringLiteral("closed and deleted 20")}));
    EXPECT_FALSE(model.containsChat(20));
    EXPECT_FALSE(storage_->rows.contains(20));

    // Deleted on another device: out of the cache first.
    chatSignals_.clear();
    // The order is the reverse of the admin's deletion, with the cache cleared before the storage
    // is asked.
    emit service_->callbackGroupChatDeletedByServiceMessage(701);
    emit service_->callbackSingleChatMessagesDeletedByServiceMessage(hashOf(5));
    // No chat has server id 799 and contact 6 has no single chat, so these two notices must add
    // nothing to the list.
    emit service_->callbackGroupChatDeletedByServiceMessage(799);
    emit service_->callbackSingleChatMessagesDeletedByServiceMessage(hashOf(6));
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("uncached 21"), QStringLiteral("storage deleteChat"),
                                         QStringLiteral("deleted elsewhere 21"), QStringLiteral("uncached 11"),
                                         QStringLiteral("storage deleteChat"), QStringLiteral("deleted elsewhere 11")}));
    EXPECT_TRUE(storage_->rows.isEmpty());
    qint64 chatId = 0;
    // The call returns 1 because contact 5 no longer has a single chat.
    EXPECT_EQ(model.getSingleChatId(5, chatId), 1);
}

TEST_F(ChatsModelServiceChatsTest, UnknownGroupIsFetchedOnceAndServerIdZeroGoesToTheSystemChat)
{
    ChatsModel& model = start();
    storage_->sequence = 50;
    emit service_->callbackMessageFromUnknownGroupChat(905);
    // A second message while the request is pending must not ask the server again.
    emit service_->callbackMessageFromUnknownGroupChat(905);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestGetGroupChatInfoV4")), (QList<QVariantList>{{905, quint64(905)}}));
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 0, 905, serverInfo({serverMember(hashOf(5))}));
    EXPECT_EQ(model.getGroupChatId(905), 51);
    // The messages held for the group are released after its record arrives, under the server id
    // and not the local one.
    EXPECT_EQ(service_->calls.named(QStringLiteral("releaseChatPendingMessages")), (QList<QVariantList>{{905, true}}));

    service_->calls.clear();
    // Id 0 is not asked about. The model makes a hidden chat for it on the spot and releases the
    // held messages.
    emit service_->callbackMessageFromUnknownGroupChat(0);
    ASSERT_TRUE(storage_->rows.contains(52));
    const _Chat& system = storage_->rows[52];
    EXPECT_EQ(system.type, 1);
    EXPECT_TRUE(system.hidden);
    EXPECT_FALSE(system.temporary);
    EXPECT_EQ(system.properties.toBits(), 0x1000u);
    EXPECT_EQ(system.chatName, QStringLiteral("%system%"));
    EXPECT_EQ(model.getGroupChatId(0), 52);
    // The chat can be found by its server id, but containsChat does not report it, so the two
    // calls cannot replace each other here.
    EXPECT_FALSE(model.containsChat(52));
    EXPECT_EQ(service_->calls.named(QStringLiteral("releaseChatPendingMessages")), (QList<QVariantList>{{0, true}}));
    emit service_->callbackMessageFromUnknownGroupChat(0);
    // The two chats are the group 905 and the system chat. The second message made none, but it
    // did release the held messages again.
    EXPECT_EQ(storage_->calls.count(QStringLiteral("addNewChat")), 2);
    EXPECT_EQ(service_->calls.count(QStringLiteral("releaseChatPendingMessages")), 2);

    // The next session finds the stored one; it is no group to ask the server about.
    restart();
    EXPECT_EQ(model.getGroupChatId(0), 52);
    // Earlier calls are dropped so that the first one found below is from onGroupsScheduled.
    api_->calls.clear();
    model.onGroupsScheduled();
    EXPECT_EQ(api_->calls.named(QStringLiteral("sendPendingGroupChatInfoRequests")).first().first().value<QList<qint64>>(),
              QList<qint64>{905});
    emit service_->callbackMessageFromUnknownGroupChat(0);
    // The count has carried over from before the restart, so 2 means that no second system chat
    // was made.
    EXPECT_EQ(storage_->calls.count(QStringLiteral("addNewChat")), 2);
}

TEST_F(ChatsModelServiceChatsTest, DeviceBotChatAndUserJoinedMessenger)
{
    putChat(11, 0, {{5, 1}}, 600);
    ChatsModel& model = start();
    recordChatSignals(model);
    qint64 botChatId = 0;
    // The bot's chat has an id before the chat itself exists.
    ASSERT_EQ(model.getDeviceBotChatId(botChatId), 0);
    ASSERT_NE(botChatId, 0);

    emit service_->callbackNewDeviceAuthorized("bot-hash", success());
    EXPECT_EQ(contacts_->calls.named(QStringLiteral("getContactIdByHashWithName")),
              (QList<QVariantList>{{QByteArray("bot-hash"), QStringLiteral("Device Bot"), QStringLiteral("Zorvek")}}));
    const qint64 botId = contacts_->getContactIdByHash("bot-hash");
    // The chat is stored under the id that was handed out before, not under the next one from the
    // sequence, so an id fetched early stays valid.
    EXPECT_EQ(storage_->calls.named(QStringLiteral("addNewSingleChatWithId")),
              (QList<QVariantList>{{botChatId, 0, botId, 0x1203u}}));
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("chat created %1").arg(botChatId),
                                         QStringLiteral("group added %1").arg(botChatId), QStringLiteral("onSuccess")}));
    qint64 peer = 0;
    // The cached chat must name the bot's contact as its peer, just as the storage call did.
    ASSERT_EQ(model.getSingleChatPeerId(botChatId, peer), 0);
    EXPECT_EQ(peer, botId);
    chatSignals_.clear();
    // A repeated notice finds the chat and makes nothing, but its continuation still has to run.
    emit service_->callbackNewDeviceAuthorized("bot-hash", success());
    EXPECT_EQ(chatSignals_, QStringList{QStringLiteral("onSuccess")});
    EXPECT_EQ(storage_->calls.count(QStringLiteral("addNewSingleChatWithId")), 1);

    // The contact's single chat opens: the signal, then onSuccess.
    chatSignals_.clear();
    // Contact 5 already has chat 11, so no request to the server is needed before the signal.
    emit service_->callbackUserJoinedMessengerServiceMessageRecieved(hashOf(5), success());
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("user joined messenger 11"), QStringLiteral("onSuccess")}));
    // A chat the server refuses to open: nothing.
    chatSignals_.clear();
    storage_->sequence = 30;
    // Contact 6 has no single chat, so the model asks the server for one and holds both the signal
    // and the continuation.
    emit service_->callbackUserJoinedMessengerServiceMessageRecieved(hashOf(6), success());
    EXPECT_TRUE(chatSignals_.isEmpty());
    // The answer is matched to its request by the opaque value of the last one made. The error
    // drops the waiting notice without running its continuation.
    emit api_->callbackNewSingleChatResult(lastAskedOpaque("requestNewSingleChat"), 0, CoreApi::NewChatUnknownError,
                                           0, QByteArray());
    EXPECT_TRUE(chatSignals_.isEmpty());
}

}  // namespace
