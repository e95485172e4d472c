/*
 * Drives a ChatsModel with the service's group membership notices and checks what it stores and
 * what it signals. Most tests put chats into the fake storage, start the model, emit notices and
 * then compare the stored rows and the ordered list chatSignals_. Notices name a chat by its
 * server id and people by hash, while rows and signals use local ids: server id 700 is chat 20,
 * and the account itself shows up as contact 1. Roles appear as plain numbers: 0 is admin, 1 user,
 * 2 excluded and 3 invited but not yet joined.
 */
#include "client-core/core/models/chatsmodelfixture.h"
#include "support/logcapture.h"
#include "support/manualtimerclock.h"

namespace {

using MembershipPairs = QList<QPair<QByteArray, quint8>>;

class ChatsModelMembershipTest : public ChatsModelFixture
{
protected:
    // Put stored chats and their properties in place before calling this, as the tests here do.
    // Recording begins only after start(), so signals from the start itself never reach
    // chatSignals_.
    ChatsModel& startMembership()
    {
        ChatsModel& model = start();
        // With the manual clock a retry delay passes only when a test calls advance(), so
        // back-offs can be checked without real waiting.
        model.setTimerFactory(clock_.factory());
        recordChatSignals(model);
        return model;
    }
    // Reads the storage row, not the model's cache. A contact that is missing gives a default
    // ChatMemberInfo, and operator[] creates a row for a chat that is missing, so tests check
    // absence with contains() instead.
    ChatMemberInfo stored(qint64 chatId, qint64 contactId) { return storage_->rows[chatId].members.value(contactId); }
    void added(qint64 idOnServer, qint64 initiator, const QByteArray& addedHash, const QString& description)
    {
        emit service_->callbackUserAdded(idOnServer, hashOf(initiator), addedHash, description, QDateTime(), success(),
                                         false);
    }
    // Takes raw hashes for both people, unlike added(), whose initiator is a contact id, so that a
    // test can name somebody the contacts do not know yet, such as "hash-50".
    void rights(qint64 idOnServer, const QByteArray& initiator, const QByteArray& member, CoreApi::ChatMemberRole role,
                const MembershipPairs& others = {})
    {
        emit service_->callbackSetRights(idOnServer, initiator, member, role, QDateTime(), success(), others);
    }

    ManualTimerClock clock_;
};

TEST_F(ChatsModelMembershipTest, UserAddedRoles)
{
    putChat(20, 1, {{kMyId, 0}, {5, 1}, {6, 2}}, 700);
    putChat(21, 1, {{kMyId, 3}, {5, 0}}, 701);
    _Chat& flag6 = putChat(22, 1, {{kMyId, 3}, {5, 0}}, 702);
    // 0x40 is bit 6 alone. Chats 21 and 22 are otherwise alike, so any difference between them
    // below comes from this flag.
    flag6.properties = CoreApi::ChatProperties::fromBits(0x40);
    ChatsModel& model = startMembership();

    // The four notices cover the role rules. Contact 7 is invited by 5 and gets role 3; 8 is its
    // own initiator, so it has joined and gets 1; 6 was excluded (2) and goes back to 3 with the
    // new description; 5 is a user already, so its role and empty description stay.
    added(700, 5, hashOf(7), QStringLiteral("seven"));
    added(700, 8, hashOf(8), QStringLiteral("eight"));
    added(700, 5, hashOf(6), QStringLiteral("six again"));
    added(700, 6, hashOf(5), QStringLiteral("ignored"));
    EXPECT_EQ(stored(20, 7), (ChatMemberInfo{3, QStringLiteral("seven")}));
    EXPECT_EQ(stored(20, 8), (ChatMemberInfo{1, QStringLiteral("eight")}));
    EXPECT_EQ(stored(20, 6), (ChatMemberInfo{3, QStringLiteral("six again")}));
    EXPECT_EQ(stored(20, 5), (ChatMemberInfo{1, QString()}));
    int role = -1;
    model.getChatMemberRoleInChat(20, 7, role);
    EXPECT_EQ(role, 3);
    // Each notice is signalled, including the last one, which changed nothing in the row.
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("onSuccess"), QStringLiteral("added 20 7 by 5 1"),
                                         QStringLiteral("onSuccess"), QStringLiteral("added 20 8 by 8 1"),
                                         QStringLiteral("onSuccess"), QStringLiteral("added 20 6 by 5 1"),
                                         QStringLiteral("onSuccess"), QStringLiteral("added 20 5 by 6 1")}));

    // The pending account accepts, unless flag 6 is set.
    chatSignals_.clear();
    added(701, 5, hashOf(kMyId), QStringLiteral("me"));
    added(702, 5, hashOf(kMyId), QStringLiteral("me"));
    // Only 701 is accepted, and by its server id. The account's role still goes from 3 to 1 in
    // both chats.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestAcceptGroupChatInvite")), (QList<QVariantList>{{701}}));
    EXPECT_EQ(stored(21, kMyId), (ChatMemberInfo{1, QStringLiteral("me")}));
    EXPECT_EQ(stored(22, kMyId), (ChatMemberInfo{1, QStringLiteral("me")}));
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("my role 21 1"), QStringLiteral("onSuccess"),
                                         QStringLiteral("added 21 1 by 5 1"), QStringLiteral("my role 22 1"),
                                         QStringLiteral("onSuccess"), QStringLiteral("added 22 1 by 5 1")}));
}

TEST_F(ChatsModelMembershipTest, UserAddedToAnUnknownChatWaitsForIt)
{
    ChatsModel& model = startMembership();
    // The next local chat id is the sequence plus one, so the chat made below becomes 51.
    storage_->sequence = 50;
    added(903, 5, hashOf(7), QStringLiteral("seven"));
    added(903, 5, hashOf(8), QStringLiteral("eight"));
    // Two notices for the same unknown chat lead to a single information request, and nothing is
    // signalled until its answer arrives.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestGetGroupChatInfoV4")), (QList<QVariantList>{{903, quint64(903)}}));
    EXPECT_TRUE(chatSignals_.isEmpty());
    GetGroupChatResultParamsV4 info;
    info.chatName = "group";
    info.members = {serverMember(hashOf(kMyId), 0), serverMember(hashOf(5), 0)};
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 0, 903, info);
    ASSERT_EQ(model.getGroupChatId(903), 51);
    // The answer lists only the account and contact 5. Contacts 7 and 8 come from the two waiting
    // notices, which are applied once the chat exists.
    EXPECT_EQ(stored(51, 7).role, 3);
    EXPECT_EQ(stored(51, 8).role, 3);
    // The first two signals, which precede the replayed notices, are skipped. The waiting notices
    // are expected in reverse order of arrival: 8 before 7.
    EXPECT_EQ(chatSignals_.mid(2), (QStringList{QStringLiteral("onSuccess"), QStringLiteral("added 51 8 by 5 1"),
                                                QStringLiteral("onSuccess"), QStringLiteral("added 51 7 by 5 1")}));
}

TEST_F(ChatsModelMembershipTest, YouAddedCreatesTheChatOrRefillsOneThatExcludedTheAccount)
{
    // Role 2 marks the account as excluded from this chat. Since the row still exists, the notice
    // for server id 700 must reuse chat 20 rather than make a second chat.
    _Chat& row = putChat(20, 1, {{kMyId, 2}, {5, 0}, {6, 1}}, 700);
    row.chatAvatar = "old";
    row.chatBigAvatar = "big";
    ChatsModel& model = startMembership();
    storage_->sequence = 50;

    ChatInfoParams params;
    params.chatName = QStringLiteral("again");
    params.image = "new";
    params.members = {serverMember(hashOf(kMyId), 1, "me"), serverMember(hashOf(5), 0), serverMember(hashOf(7), 1)};
    emit service_->callbackYouAdded(700, hashOf(5), params, success());
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("name 20 by 0"), QStringLiteral("avatar 20 by 0"),
                                         QStringLiteral("members updated 20"), QStringLiteral("added 20 1 by 5 1"),
                                         QStringLiteral("onSuccess")}));
    // The member list is replaced, not merged: 6 is missing from the notice and goes, 7 is new.
    // Sorting keeps the comparison independent of the container's key order.
    QList<qint64> members = storage_->rows[20].members.keys();
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (QList<qint64>{kMyId, 5, 7}));
    EXPECT_EQ(stored(20, kMyId), (ChatMemberInfo{1, QStringLiteral("me")}));
    EXPECT_EQ(storage_->rows[20].chatName, QStringLiteral("again"));
    // The notice brings a new small image but sets no big one, so the old big avatar must not
    // survive beside it.
    EXPECT_TRUE(storage_->rows[20].chatBigAvatar.isEmpty());

    // Unknown: created from the notice, the signal before onSuccess.
    chatSignals_.clear();
    emit service_->callbackYouAdded(904, hashOf(5), params, success());
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("chat created 51"), QStringLiteral("group added 51"),
                                         QStringLiteral("added 51 1 by 5 1"), QStringLiteral("onSuccess")}));
    // Refilling chat 20 used no number from the sequence, so this first new chat gets 51.
    EXPECT_EQ(model.getGroupChatId(904), 51);
}

TEST_F(ChatsModelMembershipTest, RemovedLeftExcludedClosedAndJoined)
{
    putChat(20, 1, {{kMyId, 0}, {5, 1}, {6, 3}, {7, 1}}, 700);
    putChat(21, 1, {{kMyId, 1}, {5, 0}}, 701);
    putChat(22, 1, {{kMyId, 1}, {5, 0}}, 702);
    ChatsModel& model = startMembership();

    emit service_->callbackUserRemoved(700, hashOf(6), hashOf(5), QDateTime());
    // Contact 8 is not a member, so this notice leaves no signal: four notices, three signals.
    emit service_->callbackUserRemoved(700, hashOf(6), hashOf(8), QDateTime());
    emit service_->callbackLeaved(700, hashOf(7), QDateTime());
    // Joining turns the pending role 3 into 1.
    emit service_->callbackUserJoined(700, hashOf(6), QDateTime());
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("removed 20 5 by 6 1"), QStringLiteral("left 20 7"),
                                         QStringLiteral("joined 20 6")}));
    EXPECT_FALSE(storage_->rows[20].members.contains(5));
    EXPECT_FALSE(storage_->rows[20].members.contains(7));
    EXPECT_EQ(stored(20, 6).role, 1);

    // The account removed keeps its entry as excluded.
    chatSignals_.clear();
    // Other members lose their entry when removed, as 5 did above. The account's own entry changes
    // to role 2 instead, and the chat stays in the model.
    emit service_->callbackUserRemoved(700, hashOf(6), hashOf(kMyId), QDateTime());
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("removed 20 1 by 6 1"), QStringLiteral("my role 20 2")}));
    EXPECT_EQ(stored(20, kMyId).role, 2);
    EXPECT_TRUE(model.containsChat(20));

    chatSignals_.clear();
    emit service_->callbackExcluded(701, hashOf(5), QDateTime());
    emit service_->callbackClosed(702, hashOf(5), QDateTime());
    // The chat was closed just before, which set the account's role to 2. Joining again brings it
    // back to 1, so this must follow the closing.
    emit service_->callbackUserJoined(702, hashOf(kMyId), QDateTime());
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("my role 21 2"), QStringLiteral("kicked 21 by 5"),
                                         QStringLiteral("my role 22 2"), QStringLiteral("closed 22 by 5"),
                                         QStringLiteral("my role 22 1"), QStringLiteral("joined 22 1")}));
    EXPECT_EQ(stored(21, kMyId).role, 2);

    // Leaving on another device deletes the chat.
    chatSignals_.clear();
    // The account is already excluded from chat 21 at this point, and its own leave notice still
    // removes the chat from both the model and the storage, with a signal of its own instead of
    // "left".
    emit service_->callbackLeaved(701, hashOf(kMyId), QDateTime());
    EXPECT_EQ(chatSignals_, QStringList{QStringLiteral("deleted elsewhere 21")});
    EXPECT_FALSE(model.containsChat(21));
    EXPECT_FALSE(storage_->rows.contains(21));
}

TEST_F(ChatsModelMembershipTest, RightsOnOrdinaryAndFlag2Chats)
{
    putChat(20, 1, {{kMyId, 1}, {5, 1}}, 700);
    // 0x4 is bit 2. The three flagged chats differ in the account's role before its notice: in 30
    // it rises from 1 to 0, in 31 it falls from 0 to 1, and in 32 it is 1 before and after.
    _Chat& made = putChat(30, 1, {{kMyId, 1}, {5, 0}, {6, 3}}, 730);
    made.properties = CoreApi::ChatProperties::fromBits(0x4);
    _Chat& demoted = putChat(31, 1, {{kMyId, 0}, {5, 0}, {6, 1}, {7, 3}}, 731);
    demoted.properties = CoreApi::ChatProperties::fromBits(0x4);
    _Chat& plain = putChat(32, 1, {{kMyId, 1}, {5, 0}, {6, 1}}, 732);
    plain.properties = CoreApi::ChatProperties::fromBits(0x4);
    ChatsModel& model = startMembership();

    // No chat has server id 799, so the notice produces no signal, not even onSuccess.
    rights(799, hashOf(5), hashOf(6), CoreApi::ChatMemberAdmin);
    EXPECT_TRUE(chatSignals_.isEmpty());

    rights(700, hashOf(5), hashOf(kMyId), CoreApi::ChatMemberAdmin);
    // Contact 8 is not in chat 20: the notice still ends in onSuccess, but without a "set admin"
    // signal.
    rights(700, hashOf(5), hashOf(8), CoreApi::ChatMemberAdmin);
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("my role 20 0"), QStringLiteral("set admin 20 1 by 5 role 0"),
                                         QStringLiteral("onSuccess"), QStringLiteral("onSuccess")}));
    EXPECT_EQ(stored(20, kMyId).role, 0);

    // Made admin on flag 2: the listed non-admins take their roles.
    chatSignals_.clear();
    // The numbers in the list are not the stored role numbers. As the checks show, 1 is stored as
    // 0, 2 as 1 and 0 as 3. Contact 6 was already stored as pending and is overwritten; 7 and 8
    // are new entries. None of the three gets a signal; only the account's change is announced.
    rights(730, hashOf(5), hashOf(kMyId), CoreApi::ChatMemberAdmin,
           {{hashOf(6), 1}, {hashOf(7), 2}, {hashOf(8), 0}});
    EXPECT_EQ(stored(30, 6).role, 0);
    EXPECT_EQ(stored(30, 7).role, 1);
    EXPECT_EQ(stored(30, 8).role, 3);
    EXPECT_EQ(stored(30, kMyId).role, 0);
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("my role 30 0"), QStringLiteral("added 30 1 by 5 0"),
                                         QStringLiteral("set admin 30 1 by 5 role 0"), QStringLiteral("onSuccess")}));

    // The admin account demoted sees only the admins.
    chatSignals_.clear();
    rights(731, hashOf(5), hashOf(kMyId), CoreApi::ChatMemberUser);
    // Contacts 6 (user) and 7 (pending) are dropped with a signal each, and admin 5 remains. The
    // account is also signalled as removed, although its entry stays with role 1.
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("removed 31 6 by 5 0"), QStringLiteral("removed 31 7 by 5 0"),
                                         QStringLiteral("set admin 31 1 by 5 role 1"),
                                         QStringLiteral("removed 31 1 by 5 0"), QStringLiteral("my role 31 1"),
                                         QStringLiteral("onSuccess")}));
    QList<qint64> members = storage_->rows[31].members.keys();
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (QList<qint64>{kMyId, 5}));
    EXPECT_EQ(stored(31, kMyId).role, 1);
    ChatMemberInfo gone;
    // A result other than 0 means the member was not found, so the model's cache has dropped
    // contact 6 along with the storage row.
    EXPECT_NE(model.getChatMemberInfo(31, 6, gone), 0);

    // Not admin: a demoted member drops out; the account itself stays as user.
    chatSignals_.clear();
    rights(732, hashOf(5), hashOf(6), CoreApi::ChatMemberUser);
    // The account was no admin before, so unlike in chat 31 no "removed" signal is sent for it.
    // Its role is signalled even though it was 1 already.
    rights(732, hashOf(5), hashOf(kMyId), CoreApi::ChatMemberUser);
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("set admin 32 6 by 5 role 1"),
                                         QStringLiteral("removed 32 6 by 5 0"), QStringLiteral("onSuccess"),
                                         QStringLiteral("set admin 32 1 by 5 role 1"), QStringLiteral("my role 32 1"),
                                         QStringLiteral("onSuccess")}));
    EXPECT_FALSE(storage_->rows[32].members.contains(6));
    EXPECT_EQ(stored(32, kMyId).role, 1);
}

TEST_F(ChatsModelMembershipTest, ProfileRetryIsBoundedAndGivesUpLoggedOut)
{
    _Chat& row = putChat(30, 1, {{kMyId, 0}, {5, 0}}, 730);
    row.properties = CoreApi::ChatProperties::fromBits(0x4);
    startMembership();

    // A profile that loads runs the notice again at once.
    rights(730, "hash-50", hashOf(5), CoreApi::ChatMemberAdmin);
    ASSERT_EQ(contacts_->profileRequests.size(), 1);
    EXPECT_EQ(contacts_->calls.named(QStringLiteral("getContactIdByHashWithCallback")).first(),
              (QVariantList{QByteArray("hash-50"), false}));
    // The contact must exist before the callback runs, because the repeated notice looks the hash
    // up again and needs to find id 50.
    contacts_->addContact(50, "hash-50");
    contacts_->profileRequests.at(0).second(qint64(50));
    EXPECT_EQ(chatSignals_.last(), QStringLiteral("onSuccess"));
    EXPECT_TRUE(chatSignals_.contains(QStringLiteral("set admin 30 5 by 50 role 0")));

    // Online, a failing profile is tried after a back-off, three runs in all.
    chatSignals_.clear();
    emit service_->callbackUserAdded(730, hashOf(5), "hash-51", QString(), QDateTime(), success(), false);
    ASSERT_EQ(contacts_->profileRequests.size(), 2);
    // An empty result stands for a profile that failed to load. The request count stays at 2 until
    // the clock moves, which shows that the retry is delayed rather than immediate.
    contacts_->profileRequests.at(1).second({});
    EXPECT_EQ(contacts_->profileRequests.size(), 2);
    clock_.advance(60000);
    ASSERT_EQ(contacts_->profileRequests.size(), 3);
    contacts_->profileRequests.at(2).second({});
    clock_.advance(60000);
    ASSERT_EQ(contacts_->profileRequests.size(), 4);
    {
        LogCapture debug("c.chats.md", QtDebugMsg);
        // This is the third failure for "hash-51", after the requests at index 1 and 2. The notice
        // is then dropped: advancing the clock again adds no request, and no signal was ever sent.
        contacts_->profileRequests.at(3).second({});
        EXPECT_TRUE(debug.lines().contains(
            QStringLiteral("ChatsModel contact profile loading failed, aborting user adding!")));
    }
    clock_.advance(60000);
    EXPECT_EQ(contacts_->profileRequests.size(), 4);
    EXPECT_TRUE(chatSignals_.isEmpty());

    // Logged out it gives up at the first failure.
    api_->loggedIn = false;
    // Here the unknown hash belongs to the member, not the initiator as in the first case; either
    // one makes the notice wait for a profile.
    rights(730, hashOf(5), "hash-52", CoreApi::ChatMemberAdmin);
    ASSERT_EQ(contacts_->profileRequests.size(), 5);
    LogCapture debug("c.chats.md", QtDebugMsg);
    contacts_->profileRequests.at(4).second({});
    // The rights notice gives up with the same log line as a user-added one, despite its wording,
    // and after one failure instead of three.
    EXPECT_EQ(debug.lines(), QStringList{QStringLiteral("ChatsModel contact profile loading failed, aborting user adding!")});
    clock_.advance(60000);
    EXPECT_EQ(contacts_->profileRequests.size(), 5);
    EXPECT_TRUE(chatSignals_.isEmpty());
}

}  // namespace
