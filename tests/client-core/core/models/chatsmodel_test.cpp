/*
 * Checks the chats that ChatsModel keeps in memory: how they are loaded, what the queries answer,
 * and which changes are stored and announced. Most tests fill a fake storage with putChat() before
 * start(), because the model reads its chats when it initialises, and then compare return codes,
 * outputs, the fakes' call logs and signal spies. Naming a call in calls.failing makes the fake
 * refuse it, which shows whether memory runs ahead of the storage. One test uses real storages on
 * a database, since it needs a transaction that is rolled back.
 */
#include "client-core/core/models/chatsmodelfixture.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/localmessagesstorage.h"
#include "support/logcapture.h"
#include "support/refusedcommits.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <string>

namespace {

using ChatsModelLifecycleTest = ChatsModelFixture;
using ChatsModelQueryTest = ChatsModelFixture;

// One dependency of the model broken in one of two ways; the other dependencies stay those of the
// fixture.
struct ChatsModelInitCase
{
    // Becomes the last part of the test's name, so gtest needs it to be unique and made of
    // letters, digits and underscores.
    const char* name;
    int component;  // 0 API, 1 service messages, 2 storage, 3 contacts, 4 dispatcher
    bool missing;   // else present but not initialised
};

// The chats fixture supplies the test base, so only the parameter interface is added to it, which
// brings GetParam().
class ChatsModelInitTest : public ChatsModelFixture, public ::testing::WithParamInterface<ChatsModelInitCase>
{
};

TEST_P(ChatsModelInitTest, MissingOrUninitialisedComponentStopsBeforeConnectingOrLoading)
{
    const ChatsModelInitCase c = GetParam();
    // A chat for the load to find. If the model got as far as loading from the fixture's storage,
    // containsChat(10) below would be true.
    putChat(10, 1, {{kMyId, 0}}, 700);
    // Copies of the fixture's pointers: one of them is replaced for the model, while the fixture's
    // own objects remain for emitting signals and reading call logs.
    std::shared_ptr<GroupChatServerApiInterface> api = api_;
    std::shared_ptr<ChatsServiceMessagesInterface> service = service_;
    std::shared_ptr<ChatsLocalStorageInterface> storage = storage_;
    std::shared_ptr<ContactIdHashConverterInterface> contacts = contacts_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> dispatcher = dispatcher_;
    // The case that is not missing passes a newly made object on which initialize() is never
    // called.
    switch (c.component) {
    case 0:
        api = c.missing ? nullptr : std::make_shared<RecordingGroupChatServerApi>();
        break;
    case 1:
        service = c.missing ? nullptr : std::make_shared<FakeChatsServiceMessages>();
        break;
    case 2:
        storage = c.missing ? nullptr : std::make_shared<FakeChatsLocalStorage>();
        break;
    case 3:
        contacts = c.missing ? nullptr : std::make_shared<FakeContactIdHashConverter>(kMyId, hashOf(kMyId));
        break;
    default:
        dispatcher = c.missing ? nullptr : std::make_shared<CoreApi::StateDispatcher>(nullptr);
        break;
    }
    model_ = std::make_shared<ChatsModel>(nullptr, dispatcher, api, service, storage, contacts, settings_,
                                          serviceInfo_);
    QSignalSpy loaded(model_.get(), &ChatsModel::callbackChatBigAvatarLoaded);

    // The reason for the refusal is printed to stderr, so it is captured there; the check reports
    // the problem and initialize() returns false.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(model_->initialize());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string text = c.missing ? "an instance of a dependent core component has not been created"
                                       : "an instance of a dependent core component has not been initialized";
    EXPECT_NE(err.find("[DCHECK "), std::string::npos) << err;
    EXPECT_NE(err.find(text), std::string::npos) << err;

    EXPECT_EQ(storage_->calls.count(QStringLiteral("loadAllChats")), 0);
    EXPECT_FALSE(model_->containsChat(10));
    // No settings are written either, so no device bot id has been reserved and remembered.
    EXPECT_TRUE(settings_->values.isEmpty());
    // Nothing is connected: the fixture's API answer reaches no slot.
    emit api_->callbackGetGroupBigAvatarV2Result(GroupChatInfoResult::Ok, 10, 700, "big");
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(storage_->calls.count(QStringLiteral("setChatBigAvatar")), 0);
}

// Five components in two states give ten tests. The function at the end uses the name field, so a
// failing one is listed as ApiMissing or StorageDown, not by index.
INSTANTIATE_TEST_SUITE_P(
    Components, ChatsModelInitTest,
    ::testing::Values(ChatsModelInitCase{"ApiMissing", 0, true}, ChatsModelInitCase{"ApiDown", 0, false},
                      ChatsModelInitCase{"ServiceMissing", 1, true}, ChatsModelInitCase{"ServiceDown", 1, false},
                      ChatsModelInitCase{"StorageMissing", 2, true}, ChatsModelInitCase{"StorageDown", 2, false},
                      ChatsModelInitCase{"ContactsMissing", 3, true}, ChatsModelInitCase{"ContactsDown", 3, false},
                      ChatsModelInitCase{"DispatcherMissing", 4, true},
                      ChatsModelInitCase{"DispatcherDown", 4, false}),
    [](const ::testing::TestParamInfo<ChatsModelInitCase>& info) { return std::string(info.param.name); });

TEST_F(ChatsModelLifecycleTest, LoadingIndexesEachKindOfChat)
{
    // putChat() takes the local chat id, the stored type (0 one-to-one, 1 group), the members with
    // their roles, and for some chats the id on the server. It returns the stored row, so further
    // fields can be set before start().
    putChat(10, 0, {{kMyId, 1}});
    putChat(11, 0, {{5, 1}});
    putChat(12, 1, {{kMyId, 0}, {5, 1}});
    putChat(13, 1, {{kMyId, 0}, {6, 1}}, 700);
    putChat(14, 0, {{7, 1}}).hidden = true;
    putChat(15, 1, {});  // no members: an orphan the storage drops
    storage_->firstMessages.insert(11, qMakePair(qint64(33), QStringLiteral("svc-1")));
    ChatsModel& model = start();

    EXPECT_EQ(storage_->calls.count(QStringLiteral("loadAllChats")), 1);
    ASSERT_EQ(storage_->calls.named(QStringLiteral("loadAllChats")).first(), QVariantList{true});

    // Only the account: the private chat, under the own id and hash.
    int type = -1;
    CoreApi::ChatProperties properties;
    ASSERT_EQ(model.getChatType(10, type, properties), 0);
    // Stored as type 0 but given out as 2, because the account is the only member.
    EXPECT_EQ(type, 2);
    qint64 chatId = 0;
    ASSERT_EQ(model.getSingleChatId(kMyId, chatId), 0);
    EXPECT_EQ(chatId, 10);
    EXPECT_EQ(model.findSingleChatIdByLoginHash(hashOf(kMyId)), 10);
    EXPECT_TRUE(model.isChatPrivate(10));

    // Only the peer: the account joins in memory as a user, nothing is written.
    int role = -1;
    ASSERT_EQ(model.getChatMemberRoleInChat(11, kMyId, role), 0);
    EXPECT_EQ(role, 1);
    ASSERT_EQ(model.getSingleChatId(5, chatId), 0);
    EXPECT_EQ(chatId, 11);
    EXPECT_EQ(model.findSingleChatIdByLoginHash(hashOf(5)), 11);
    EXPECT_EQ(storage_->calls.count(QStringLiteral("addChatUsers")), 0);
    // The stored row still has its one member, although the model answers with two.
    EXPECT_EQ(storage_->rows[11].members.size(), 1);
    EXPECT_EQ(model.getChatFirstMessages(11), (ChatFirstMessagesInfo{11, 33, QStringLiteral("svc-1")}));

    // A group without a server id is known by local id only.
    EXPECT_TRUE(model.containsChat(12));
    // 0 means that a chat has no server id. It must not work as a key, or chat 12 would be found
    // by it; the answer is code 1.
    EXPECT_EQ(model.getChatId(0, chatId), 1);
    ASSERT_EQ(model.getChatId(700, chatId), 0);
    EXPECT_EQ(chatId, 13);
    EXPECT_EQ(model.getGroupChatId(700), 13);

    // A hidden single chat is not indexed by contact.
    EXPECT_TRUE(model.containsChat(14));
    // Chat 14 is in memory, yet both lookups by peer miss: the one by contact id returns code 1
    // and the one by login hash returns chat id 0.
    EXPECT_EQ(model.getSingleChatId(7, chatId), 1);
    EXPECT_EQ(model.findSingleChatIdByLoginHash(hashOf(7)), 0);

    EXPECT_FALSE(model.containsChat(15));
}

TEST_F(ChatsModelLifecycleTest, FailedLoadLeavesTheCachesEmptyButInitializes)
{
    putChat(11, 0, {{5, 1}});
    storage_->calls.failing.insert(QStringLiteral("loadAllChats"));
    ChatsModel& model = start();
    // A failed load does not make initialize() fail: the model runs with no chats.
    EXPECT_TRUE(model.isInitialized());
    EXPECT_FALSE(model.containsChat(11));
}

TEST_F(ChatsModelLifecycleTest, DeviceBotIdIsReservedOnceAndReadBackAtTheNextStart)
{
    // The next id the storage hands out is the sequence plus one, here 41.
    storage_->sequence = 40;
    ChatsModel& model = start();
    qint64 botId = 0;
    ASSERT_EQ(model.getDeviceBotChatId(botId), 0);
    EXPECT_EQ(botId, 41);
    EXPECT_EQ(settings_->values.value(qMakePair(QStringLiteral("specialChatIdsSection"),
                                                QStringLiteral("deviceBotChatId")))
                  .toLongLong(),
              41);
    // Only the id is taken from the chat sequence; no chat row is created for it.
    EXPECT_FALSE(storage_->rows.contains(41));

    restart();
    botId = 0;
    ASSERT_EQ(model.getDeviceBotChatId(botId), 0);
    EXPECT_EQ(botId, 41);
    // The fakes live on through the restart, so the counts cover both starts: one reservation and
    // one settings write in all. The second start took 41 from the settings.
    EXPECT_EQ(storage_->calls.count(QStringLiteral("reserveNextChatId")), 1);
    EXPECT_EQ(settings_->writes.size(), 1);
}

TEST_F(ChatsModelLifecycleTest, WithoutSettingsOrSequenceNoDeviceBotId)
{
    settings_ = nullptr;
    ChatsModel& model = start();
    // A value that a failed query must leave as it is: code 1 comes back and botId stays 5.
    qint64 botId = 5;
    EXPECT_EQ(model.getDeviceBotChatId(botId), 1);
    EXPECT_EQ(botId, 5);
    EXPECT_EQ(storage_->calls.count(QStringLiteral("reserveNextChatId")), 0);
    model.deInitialize();

    settings_ = std::make_shared<FakeLocalSettingsStorage>();
    storage_->calls.failing.insert(QStringLiteral("reserveNextChatId"));
    ChatsModel& again = start();
    EXPECT_EQ(again.getDeviceBotChatId(botId), 1);
    // Without a reserved id nothing is written to the settings.
    EXPECT_EQ(settings_->writes.size(), 0);
}

TEST_F(ChatsModelLifecycleTest, DeinitializationEmptiesTheCachesAndDisconnects)
{
    putChat(13, 1, {{kMyId, 0}}, 700);
    ChatsModel& model = start();
    model.deInitialize();
    EXPECT_FALSE(model.containsChat(13));
    qint64 botId = 0;
    EXPECT_EQ(model.getDeviceBotChatId(botId), 1);
    // The spy watches the model that has been shut down: an answer from the API must no longer
    // reach it, even for a chat it knew before.
    QSignalSpy loaded(&model, &ChatsModel::callbackChatBigAvatarLoaded);
    emit api_->callbackGetGroupBigAvatarV2Result(GroupChatInfoResult::Ok, 13, 700, "big");
    EXPECT_EQ(loaded.count(), 0);
}

TEST_F(ChatsModelQueryTest, MemberListsPeersAndTotals)
{
    // Chats 20 and 21 differ only in the account's role, 1 and 0. With flag 2 set, the member list
    // leaves the account out in the first and is complete in the second.
    _Chat& hiding = putChat(20, 1, {{kMyId, 1}, {5, 1}});
    hiding.properties.flags[2] = true;
    _Chat& hidingAdmin = putChat(21, 1, {{kMyId, 0}, {5, 1}});
    hidingAdmin.properties.flags[2] = true;
    putChat(10, 0, {{kMyId, 1}});
    putChat(11, 0, {{5, 1}}).unreadMessagesCount = 3;
    _Chat& muted = putChat(12, 0, {{6, 1}});
    muted.unreadMessagesCount = 4;
    muted.muted = true;
    _Chat& hidden = putChat(13, 0, {{7, 1}});
    hidden.unreadMessagesCount = 5;
    hidden.hidden = true;
    putChat(14, 1, {{kMyId, 0}}, 900).unreadMessagesCount = -2;
    putChat(15, 1, {{kMyId, 0}, {8, 3}}, 901).unreadMessagesCount = 7;
    putChat(16, 0, {}).hidden = true;
    // Written straight into the stored row, so that getChatMuted(10) below shows the model
    // answering false against the storage.
    storage_->rows[10].muted = true;
    ChatsModel& model = start();

    QList<qint64> ids;
    ASSERT_EQ(model.getChatMembersList(20, ids), 0);
    EXPECT_EQ(ids, QList<qint64>{5});
    ids.clear();
    ASSERT_EQ(model.getChatMembersList(21, ids), 0);
    // The order of the members is not promised, so the list is sorted before it is compared.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<qint64>{kMyId, 5}));

    qint64 peer = 0;
    ASSERT_EQ(model.getSingleChatPeerId(10, peer), 0);
    // In the private chat the account is its own peer.
    EXPECT_EQ(peer, kMyId);
    ASSERT_EQ(model.getSingleChatPeerId(11, peer), 0);
    EXPECT_EQ(peer, 5);
    // Code 3 stands both for a group and for an unknown chat.
    EXPECT_EQ(model.getSingleChatPeerId(15, peer), 3);
    EXPECT_EQ(model.getSingleChatPeerId(99, peer), 3);
    {
        // A hidden single chat may have lost every member.
        LogCapture warnings("c.chats.md", QtWarningMsg);
        EXPECT_EQ(model.getSingleChatPeerId(16, peer), 3);
        EXPECT_EQ(warnings.lines(),
                  QStringList{QStringLiteral(
                      "ChatsModel getChatMembersList return empty members list for single chat, chatid=16")});
    }
    // Still the peer of chat 11: the three failed queries in between did not touch the output.
    EXPECT_EQ(peer, 5);

    ChatMemberInfo info;
    // Code 0 means found, 2 a known chat without that member, and 1 an unknown chat.
    EXPECT_EQ(model.getChatMemberInfo(15, 8, info), 0);
    EXPECT_EQ(info.role, 3);
    EXPECT_EQ(model.getChatMemberInfo(15, 6, info), 2);
    EXPECT_EQ(model.getChatMemberInfo(99, 6, info), 1);

    // Chat 11 adds 3 and chat 15 adds 7. The 4 of the muted chat 12, the 5 of the hidden chat 13
    // and the negative count of chat 14 are left out.
    EXPECT_EQ(model.getTotalUnreadMessagesCount(), 3 + 7);

    // The private chat is never muted.
    bool isMuted = true;
    ASSERT_EQ(model.getChatMuted(10, isMuted), 0);
    EXPECT_FALSE(isMuted);
    ASSERT_EQ(model.getChatMuted(12, isMuted), 0);
    EXPECT_TRUE(isMuted);

    EXPECT_EQ(model.getChatSmallAvatarMaxSize(), 58100);
    EXPECT_EQ(model.getChatBigAvatarMaxSize(), 1049076);
}

TEST_F(ChatsModelQueryTest, MemberRoleByLoginHashIsMinusOneForNonMembers)
{
    putChat(15, 1, {{kMyId, 0}, {5, 1}, {8, 2}}, 901);
    ChatsModel& model = start();
    // 0 is a real role, here the account's own, so a non-member has to be told apart by -1.
    EXPECT_EQ(model.getMemberRoleByLoginHash(15, hashOf(kMyId)), 0);
    EXPECT_EQ(model.getMemberRoleByLoginHash(15, hashOf(5)), 1);
    EXPECT_EQ(model.getMemberRoleByLoginHash(15, hashOf(8)), 2);
    EXPECT_EQ(model.getMemberRoleByLoginHash(15, hashOf(6)), -1);
    EXPECT_EQ(model.getMemberRoleByLoginHash(15, QByteArray()), -1);
    EXPECT_EQ(model.getMemberRoleByLoginHash(99, hashOf(5)), -1);
}

// A one-to-one chat stored with its peer only gets the account added in
// memory at load; senders take the first hash as the peer to encrypt for, so
// the account must never come first, whatever the members' hash order.
TEST_F(ChatsModelQueryTest, MembersHashesNameTheAccountLast)
{
    // With a single chat, an order that depends on the hashes could be right by luck. 24 peers
    // with different hashes make that very unlikely. Their chats take the ids 30 to 53, clear of
    // the 10 and 20 used below.
    constexpr qint64 kFirstPeer = 100;
    constexpr int kChats = 24;
    for (int i = 0; i < kChats; ++i) {
        // The peer's id and hash have to be known to the converter before the model starts, as the
        // expected lists consist of these hashes.
        contacts_->addContact(kFirstPeer + i, hashOf(kFirstPeer + i));
        putChat(30 + i, 0, {{kFirstPeer + i, 1}});
    }
    putChat(20, 1, {{5, 1}, {kMyId, 0}, {6, 1}, {7, 1}, {8, 1}}, 900);
    putChat(10, 0, {{kMyId, 1}});
    ChatsModel& model = start();

    for (int i = 0; i < kChats; ++i)
        EXPECT_EQ(model.getMembersHashes(30 + i), (QList<QByteArray>{hashOf(kFirstPeer + i), hashOf(kMyId)}))
            << "chat " << 30 + i;
    // In a group only the last place is fixed. The account's hash is taken from there, and the
    // other four are sorted before they are compared.
    QList<QByteArray> group = model.getMembersHashes(20);
    ASSERT_EQ(group.size(), 5);
    EXPECT_EQ(group.takeLast(), hashOf(kMyId));
    std::sort(group.begin(), group.end());
    EXPECT_EQ(group, (QList<QByteArray>{hashOf(5), hashOf(6), hashOf(7), hashOf(8)}));
    // The private chat has no peer, so the account's own hash is the whole list.
    EXPECT_EQ(model.getMembersHashes(10), QList<QByteArray>{hashOf(kMyId)});
    EXPECT_TRUE(model.getMembersHashes(99).isEmpty());
}

TEST_F(ChatsModelQueryTest, CreationDateLoadedInUtcIsHandedOutInLocalTime)
{
    putChat(15, 1, {{kMyId, 0}}, 700).creationDate = QDateTime::fromMSecsSinceEpoch(1600000000200, Qt::UTC);
    ChatsModel& model = start();
    QDateTime date;
    ASSERT_EQ(model.getChatCreationDate(15, date), 0);
    EXPECT_EQ(date.toMSecsSinceEpoch(), 1600000000200);
    EXPECT_EQ(date.timeSpec(), Qt::LocalTime);
    // The expected offset is worked out for the same instant in the zone of the machine, so the
    // test does not depend on where it runs.
    EXPECT_EQ(date.offsetFromUtc(), QDateTime::fromMSecsSinceEpoch(1600000000200).offsetFromUtc());
}

TEST_F(ChatsModelQueryTest, UnknownChatsLeaveOutputsAlone)
{
    ChatsModel& model = start();
    // The outputs start with values a query would not give by default, so that a query that writes
    // despite its error code 1 is noticed.
    QString name = QStringLiteral("kept");
    int count = 9;
    qint64 id = 9;
    QDateTime date;
    EXPECT_EQ(model.getChatName(99, name), 1);
    EXPECT_EQ(model.getChatUnreadMessageCount(99, count), 1);
    EXPECT_EQ(model.getChatIdOnServer(99, id), 1);
    EXPECT_EQ(model.getChatCreationDate(99, date), 1);
    EXPECT_EQ(name, QStringLiteral("kept"));
    EXPECT_EQ(count, 9);
    EXPECT_EQ(id, 9);
    // The forms without an output cannot return a code; they give an empty value instead: 0, an
    // empty string or a default struct.
    EXPECT_EQ(model.getChatIdOnServer(99), 0);
    EXPECT_EQ(model.getChatName(99), QString());
    EXPECT_EQ(model.getChatFirstMessages(99), ChatFirstMessagesInfo());
    EXPECT_FALSE(model.updateChatMissedCallsCount(99, 1));
    EXPECT_EQ(model.addChatMissedCallMessage(99, QStringLiteral("{}"), true, id), 1);
    // The unknown chat is refused before the messages side is asked, so no call message is made
    // for it.
    EXPECT_TRUE(service_->calls.isEmpty());
    EXPECT_TRUE(storage_->calls.named(QStringLiteral("setChatMissedCallsCount")).isEmpty());
}

TEST_F(ChatsModelQueryTest, ChatsListLeavesOutHiddenTemporaryAndUnsyncedGroupChats)
{
    putChat(10, 0, {{5, 1}}, 600);                             // has messages
    putChat(11, 0, {{6, 1}}, 601).hidden = true;               // has messages, hidden
    putChat(12, 1, {{kMyId, 0}}, 700);                         // no messages, synced
    putChat(13, 1, {{kMyId, 0}});                              // has messages, no server id
    putChat(14, 1, {{kMyId, 0}}).properties.flags[11] = true;  // has messages, no server id, flag 11
    putChat(15, 1, {{kMyId, 0}});                              // no messages, no server id
    // A received message opened it: one-to-one, with messages, no server id.
    putChat(16, 0, {{7, 1}});
    // Every chat but 12 and 15 has messages; the order is the storage's.
    storage_->orderedByLastMessage = {14, 11, 16, 13, 10};
    ChatsModel& model = start();

    QList<qint64> ids;
    model.getChatsList(ids);
    // From the storage's order 14, 11, 16, 13, 10 the hidden 11 drops out, and so does 13, a group
    // without a server id. Flag 11 keeps 14 and being one-to-one keeps 16. Chat 12 has no messages
    // and follows at the end; 15 has neither messages nor a server id and is left out.
    EXPECT_EQ(ids, (QList<qint64>{14, 16, 10, 12}));

    // The storage covering every cached chat is filtered all the same.
    storage_->orderedByLastMessage = {14, 11, 16, 13, 10, 12, 15};
    ids.clear();
    model.getChatsList(ids);
    EXPECT_EQ(ids, (QList<qint64>{14, 16, 10, 12}));

    LogCapture warnings("c.chats.md", QtWarningMsg);
    // When the order cannot be read the list stays empty and a warning is logged. There is no
    // fallback to an unordered list.
    storage_->calls.failing.insert(QStringLiteral("getChatIdsOrderedByLastMessage"));
    ids.clear();
    model.getChatsList(ids);
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_EQ(warnings.lines(), QStringList{QStringLiteral("ChatsModel getChatsListOrdered, getChatsIdsOrdered failed!")});

    QList<qint64> visible;
    // This list leaves out only the hidden chat 11, so 13 and 15 are in it. It also works while
    // the ordering call of the storage is failing.
    model.getVisibleChatIds(visible);
    std::sort(visible.begin(), visible.end());
    EXPECT_EQ(visible, (QList<qint64>{10, 12, 13, 14, 15, 16}));
}

TEST_F(ChatsModelQueryTest, UnreadCountersWriteOnlyWhatChangesAndAnnounceIt)
{
    _Chat& chat = putChat(11, 0, {{5, 1}});
    chat.unreadMessagesCount = 2;
    chat.unreadMentionsCount = 1;
    chat.unreadMentionMessageIds = {70};
    putChat(13, 0, {{7, 1}}).hidden = true;
    ChatsModel& model = start();
    QSignalSpy changed(&model, &ChatsModel::callbackChatUnreadChanged);

    // mentions -1 with unread not 0: the mentions stay as they are.
    EXPECT_TRUE(model.setChatUnreadCounters(11, 4, -1, {}));
    // Each entry holds the arguments of one call: chat 11 was given the count 4, and nothing else
    // was written.
    EXPECT_EQ(storage_->calls.named(QStringLiteral("setChatUnreadMessagesCount")), (QList<QVariantList>{{11, 4}}));
    EXPECT_EQ(storage_->calls.count(QStringLiteral("setChatUnreadMentions")), 0);
    EXPECT_EQ(changed.count(), 1);

    // unread 0 stores 0 mentions whatever was asked.
    EXPECT_TRUE(model.setChatUnreadCounters(11, 0, 5, {80}));
    const QList<QVariantList> mentions = storage_->calls.named(QStringLiteral("setChatUnreadMentions"));
    ASSERT_EQ(mentions.size(), 1);
    // Asked for 5 mentions with message 80, the model stores 0. Only the chat id and the count are
    // compared here; the rest of the arguments is cut off by mid().
    EXPECT_EQ(mentions.first().mid(0, 2), (QVariantList{11, 0}));
    int count = -1;
    model.getChatUnreadMentionCount(11, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(changed.count(), 2);

    // The same values again: nothing written, nothing announced.
    storage_->calls.clear();
    EXPECT_TRUE(model.setChatUnreadCounters(11, 0, 0, {}));
    // The comparison is with the values in memory, so the storage is not called at all, not even
    // for a read.
    EXPECT_TRUE(storage_->calls.isEmpty());
    EXPECT_EQ(changed.count(), 2);

    // A failed write changes nothing and announces nothing.
    storage_->calls.failing.insert(QStringLiteral("setChatUnreadMessagesCount"));
    // The result is true although the write failed: it does not say that the counters were stored.
    // False is returned below for the hidden chat 13 and the unknown chat 99.
    EXPECT_TRUE(model.setChatUnreadCounters(11, 9, -1, {}));
    model.getChatUnreadMessageCount(11, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(changed.count(), 2);

    EXPECT_FALSE(model.setChatUnreadCounters(13, 1, 1, {}));
    EXPECT_FALSE(model.setChatUnreadCounters(99, 1, 1, {}));
}

TEST_F(ChatsModelQueryTest, UnreadDeltasStartFromZeroForNegativeCounts)
{
    _Chat& chat = putChat(11, 0, {{5, 1}});
    // A negative count is taken as 0 before the change is added, so -3 and +2 give 2, and the
    // mentions go from -1 with +1 to 1.
    chat.unreadMessagesCount = -3;
    chat.unreadMentionsCount = -1;
    chat.unreadMentionMessageIds = {70};
    ChatsModel& model = start();
    EXPECT_TRUE(model.addChatUnreadCounters(11, 2, 1));
    int count = 0;
    model.getChatUnreadMessageCount(11, count);
    EXPECT_EQ(count, 2);
    model.getChatUnreadMentionCount(11, count);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(model.addChatUnreadCounters(11, -5, 0));
    model.getChatUnreadMessageCount(11, count);
    // 2 less 5 stops at 0.
    EXPECT_EQ(count, 0);

    EXPECT_TRUE(model.addChatUnreadMentions(11, -4));
    model.getChatUnreadMentionCount(11, count);
    EXPECT_EQ(count, 0);
    // With no mentions left there is no first one either, and 0 stands for none; the stored id 70
    // is gone.
    EXPECT_EQ(model.getChatFirstUnreadMentionId(11), 0);

    EXPECT_TRUE(model.addChatUnreadMention(11, 81));
    EXPECT_TRUE(model.addChatUnreadMention(11, 82));
    // Mentions keep the order in which they were added, so 81 stays first until it is removed and
    // 82 then takes its place.
    EXPECT_EQ(model.getChatFirstUnreadMentionId(11), 81);
    EXPECT_TRUE(model.removeChatUnreadMention(11, 81));
    // Already removed, so there is nothing to change and the answer is false.
    EXPECT_FALSE(model.removeChatUnreadMention(11, 81));
    EXPECT_EQ(model.getChatFirstUnreadMentionId(11), 82);
}

// What a held change record is applied with: how each chat's counters moved
// since the record came, whatever moved them, and only the moves made.
TEST_F(ChatsModelQueryTest, AnUnreadTallyKeepsEachChatsMovesFromItsStartUntilItIsTaken)
{
    putChat(11, 0, {{5, 1}}).unreadMessagesCount = 2;
    putChat(12, 0, {{7, 1}});
    ChatsModel& model = start();
    EXPECT_TRUE(model.addChatUnreadCounters(11, 1, 0));  // before the tally
    // The number names the held record; takeUnreadTally() must be called with the same one.
    model.startUnreadTally(700);
    EXPECT_TRUE(model.addChatUnreadCounters(11, 1, 0));
    EXPECT_TRUE(model.addChatUnreadCounters(11, 1, 1));
    EXPECT_TRUE(model.addChatUnreadCounters(12, 3, 0));
    EXPECT_TRUE(model.setChatUnreadCounters(12, 1, -1, {}));  // read in part
    EXPECT_TRUE(model.addChatUnreadMentions(11, 2));
    EXPECT_TRUE(model.addChatUnreadCounters(12, -5, 0));  // down to 0, not below
    storage_->calls.failing.insert(QStringLiteral("setChatUnreadMessagesCount"));
    EXPECT_TRUE(model.addChatUnreadCounters(11, 4, 0));  // not stored: no move
    storage_->calls.failing.clear();

    const UnreadTally eleven = model.takeUnreadTally(700, 11);
    // The two steps of 1 made after the start count. The step before the tally and the refused 4
    // do not. The mentions are 1 from the second step and 2 from addChatUnreadMentions(), 3
    // together.
    EXPECT_EQ(eleven.unread, 2);
    EXPECT_EQ(eleven.mentions, 3);
    // Taken, it is over.
    EXPECT_EQ(model.takeUnreadTally(700, 12).unread, 0);

    model.startUnreadTally(701);
    EXPECT_TRUE(model.addChatUnreadCounters(12, 2, 0));
    EXPECT_EQ(model.takeUnreadTally(701, 12).unread, 2);
    // A newer record starts its tally anew.
    model.startUnreadTally(702);
    EXPECT_TRUE(model.addChatUnreadCounters(12, 1, 0));
    model.startUnreadTally(702);
    EXPECT_TRUE(model.addChatUnreadCounters(12, 1, 0));
    // Two steps of 1 were made under 702, but the second start dropped the first of them.
    EXPECT_EQ(model.takeUnreadTally(702, 12).unread, 1);
}

// Counters set inside a batch (the writes a received pack joins) go back with
// its rollback: the list would show a count the storage does not hold, and the
// next change would store its sum on top of it.
TEST_F(ChatsModelQueryTest, UnreadCountersOfARolledBackBatchGoBackWithIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("container.bin"));
    auto container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
    container->createContainer(path, QStringLiteral("secret"), 1048576);
    ASSERT_TRUE(container->isOpen());
    const QSqlDatabase db = container->database();
    // The model gets this real storage in place of the fake one. Its other dependencies are still
    // the fixture's.
    auto chats = std::make_shared<ChatsLocalStorage>(nullptr, db);
    auto contacts = std::make_shared<LocalContactsStorage>(nullptr, db);
    auto messages = std::make_shared<LocalMessagesStorage>(nullptr, db, container, nullptr);
    // The contacts and messages storages are never handed to the model. All three are initialised
    // on the database before the rows below are inserted straight into its tables.
    for (CoreComponent* component : std::initializer_list<CoreComponent*>{chats.get(), contacts.get(), messages.get()})
        ASSERT_TRUE(component->initialize());
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO Contacts(id) VALUES(5)")));
    ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO Chats(id, type) VALUES(11, 0)")));
    ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO ChatUsers(chatId, contactId, role) VALUES(11, 5, 1)")));
    // Ends the statement, so that it does not stay open on the connection during the transactions
    // below.
    query.finish();
    // Builds a new model on the same storage. It is used a second time later, to see what a fresh
    // start reads from the database.
    const auto startModel = [&] {
        model_ = std::make_shared<ChatsModel>(nullptr, dispatcher_, api_, service_, chats, contacts_, settings_,
                                              serviceInfo_);
        EXPECT_TRUE(model_->initialize());
    };
    // The three values that must move together: unread messages, unread mentions and the id of the
    // first unread mention. The counts start at -1, so a query that writes nothing shows.
    const auto counters = [&] {
        int unread = -1;
        int mentions = -1;
        model_->getChatUnreadMessageCount(11, unread);
        model_->getChatUnreadMentionCount(11, mentions);
        return QList<qint64>{unread, mentions, model_->getChatFirstUnreadMentionId(11)};
    };
    startModel();
    ASSERT_TRUE(model_->setChatUnreadCounters(11, 2, 1, {70}));
    ASSERT_EQ(counters(), (QList<qint64>{2, 1, 70}));
    QSignalSpy changed(model_.get(), &ChatsModel::callbackChatUnreadChanged);

    {
        // Makes the next commit on this connection fail. hooked() confirms that it is in place,
        // and left() being 0 afterwards shows that the refusal was used by this batch.
        RefusedCommits refused(db, 1);
        ASSERT_TRUE(refused.hooked());
        ASSERT_TRUE(chats->beginBatch());
        // Four changes by four different methods in one batch. The rollback has to return to the
        // values before the first of them, not to those before the last.
        EXPECT_TRUE(model_->addChatUnreadCounters(11, 1, 1));
        EXPECT_TRUE(model_->setChatUnreadCounters(11, 6, 3, {72, 71, 70}));
        EXPECT_TRUE(model_->addChatUnreadMentions(11, -1));
        EXPECT_TRUE(model_->removeChatUnreadMention(11, 72));
        // The refused commit shows as false; the database has rolled back, and the model must
        // already have followed when this returns.
        EXPECT_FALSE(chats->endBatch());
        ASSERT_EQ(refused.left(), 0) << "the batch's commit was not refused";
    }
    EXPECT_EQ(counters(), (QList<qint64>{2, 1, 70}));
    // Told once, so that a list that read a count inside the batch reads again.
    ASSERT_EQ(changed.count(), 1);
    // The four changes and the rollback together give this one signal, for chat 11.
    EXPECT_EQ(changed.at(0).at(0).toLongLong(), 11);

    // The next message counts from what is stored, and that is what a start reads.
    EXPECT_TRUE(model_->addChatUnreadCounters(11, 1, 0));
    // 2 from the storage and 1 new message make 3. Had memory kept the 6 set inside the batch, 7
    // would have been stored.
    EXPECT_EQ(counters(), (QList<qint64>{3, 1, 70}));
    model_->deInitialize();
    startModel();
    EXPECT_EQ(counters(), (QList<qint64>{3, 1, 70}));

    // A batch that commits keeps its counters, and the next rollback goes back to them.
    ASSERT_TRUE(chats->beginBatch());
    EXPECT_TRUE(model_->addChatUnreadCounters(11, 2, 0));
    EXPECT_TRUE(chats->endBatch());
    // The committed batch raised 3 to 5. This is now what the next rollback must return to, not
    // the older 2 or 3.
    EXPECT_EQ(counters(), (QList<qint64>{5, 1, 70}));
    {
        RefusedCommits refused(db, 1);
        ASSERT_TRUE(chats->beginBatch());
        EXPECT_TRUE(model_->setChatUnreadCounters(11, 0, 0, {}));
        EXPECT_FALSE(chats->endBatch());
    }
    EXPECT_EQ(counters(), (QList<qint64>{5, 1, 70}));

    // The end of the session inside a batch drops what the batch kept. A
    // start again reads the chat anew, and the rollback has nothing to put
    // back: it puts nothing (no zeros) and tells nothing.
    {
        RefusedCommits refused(db, 1);
        ASSERT_TRUE(chats->beginBatch());
        EXPECT_TRUE(model_->addChatUnreadCounters(11, 1, 0));
        // The session ends while the batch is still open, so the values kept for a rollback belong
        // to a session that is over.
        model_->deInitialize();
        EXPECT_TRUE(model_->initialize());
        // The exact values read inside the open batch are not laid down here. They only must not
        // be all zeros, or zeros put in by the rollback could not be noticed.
        const QList<qint64> started = counters();
        ASSERT_NE(started, (QList<qint64>{0, 0, 0}));
        // Made after the new start, so that it hears only what the rollback would announce.
        QSignalSpy told(model_.get(), &ChatsModel::callbackChatUnreadChanged);
        EXPECT_FALSE(chats->endBatch());
        EXPECT_EQ(counters(), started);
        EXPECT_EQ(told.count(), 0);
    }
    // The model goes first, then the storages it uses. The container and the temporary directory
    // are released last, at the end of the scope, when nothing works on the database any more.
    model_->deInitialize();
    model_.reset();
    chats.reset();
    contacts.reset();
    messages.reset();
}

TEST_F(ChatsModelQueryTest, LastReadServerMessageIdOnlyMovesForward)
{
    putChat(11, 0, {{5, 1}}).lastReadServerMessageId = 50;
    ChatsModel& model = start();
    // An equal id is refused like a smaller one, and neither reaches the storage.
    EXPECT_FALSE(model.setChatLastReadServerMessageId(11, 50));
    EXPECT_FALSE(model.setChatLastReadServerMessageId(11, 49));
    EXPECT_EQ(storage_->calls.count(QStringLiteral("setChatLastReadServerMessageId")), 0);
    EXPECT_TRUE(model.setChatLastReadServerMessageId(11, 51));
    EXPECT_EQ(storage_->calls.named(QStringLiteral("setChatLastReadServerMessageId")),
              (QList<QVariantList>{{11, 51}}));
    EXPECT_EQ(model.getChatLastReadServerMessageId(11), 51);
    // The same false also stands for an unknown chat.
    EXPECT_FALSE(model.setChatLastReadServerMessageId(99, 60));
}

TEST_F(ChatsModelQueryTest, DraftsAreStoredBeforeTheyAreAnnounced)
{
    putChat(11, 0, {{5, 1}});
    ChatsModel& model = start();
    QSignalSpy drafts(&model, &ChatsModel::callbackChatDraftChanged);

    // A plain draft replies to nothing.
    EXPECT_TRUE(model.updateChatDraftV2Struct(11, CoreApi::ChatDraftV2{QStringLiteral("hi"), 0, 9, {}}));
    // The draft came with message 9 but with 0 as its second field, so the message id is stored as
    // 0 and read back as 0.
    EXPECT_EQ(storage_->calls.named(QStringLiteral("setChatDraft")),
              (QList<QVariantList>{{11, QStringLiteral("hi"), 0, 0}}));
    ASSERT_EQ(drafts.count(), 1);
    CoreApi::ChatDraftV2 draft;
    ASSERT_EQ(model.getChatDraftV2Struct(11, draft), 0);
    EXPECT_EQ(draft.messageId, 0);

    EXPECT_TRUE(model.updateChatDraftV2Struct(11, CoreApi::ChatDraftV2{QStringLiteral("re"), 2, 9, {}}));
    ASSERT_EQ(model.getChatDraftV2Struct(11, draft), 0);
    // With 2 as the second field the message id 9 is kept.
    EXPECT_EQ(draft.messageId, 9);

    storage_->calls.failing.insert(QStringLiteral("setChatDraft"));
    EXPECT_FALSE(model.updateChatDraftV2Struct(11, CoreApi::ChatDraftV2{QStringLiteral("lost"), 0, 0, {}}));
    ASSERT_EQ(model.getChatDraftV2Struct(11, draft), 0);
    // The refused write left the earlier draft in memory. The signal count stays at 2, so the lost
    // text was not announced either.
    EXPECT_EQ(draft.text, QStringLiteral("re"));
    EXPECT_EQ(drafts.count(), 2);
    EXPECT_FALSE(model.updateChatDraftV2Struct(99, CoreApi::ChatDraftV2{}));
}

TEST_F(ChatsModelQueryTest, MissingBigAvatarIsAskedForAndFillsAnEmptySmallOne)
{
    _Chat& withSmall = putChat(12, 1, {{kMyId, 0}}, 700);
    withSmall.chatAvatar = "small";
    putChat(13, 1, {{kMyId, 0}}, 701);
    ChatsModel& model = start();
    QSignalSpy loaded(&model, &ChatsModel::callbackChatBigAvatarLoaded);

    QByteArray avatar;
    // Chat 12 has no big avatar yet: the query still succeeds, hands out the small one for the
    // time being and sends the request for the big one.
    ASSERT_EQ(model.getChatBigAvatarV2(12, avatar), 0);
    EXPECT_EQ(avatar, QByteArray("small"));
    // Under an opaque of its own, the answer mapped back to the chat.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestGroupAvatarV2")), (QList<QVariantList>{{700, quint64(1001)}}));

    // 1001 is the number sent with the request, not a chat id. The model has to find chat 12 from
    // it.
    emit api_->callbackGetGroupBigAvatarV2Result(GroupChatInfoResult::Ok, 1001, 700, "BIG");
    EXPECT_EQ(storage_->calls.named(QStringLiteral("setChatBigAvatar")), (QList<QVariantList>{{12, "BIG"}}));
    // Chat 12 already had a small avatar, so the big one does not replace it.
    EXPECT_EQ(storage_->calls.count(QStringLiteral("setChatAvatar")), 0);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.first().first().toLongLong(), 12);
    ASSERT_EQ(model.getChatBigAvatarV2(12, avatar), 0);
    EXPECT_EQ(avatar, QByteArray("BIG"));
    // Once the big avatar is there, the query answers from memory and sends no second request.
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestGroupAvatarV2")), 1);

    // Chat 13 has no avatar of either size, so this answer also becomes its small avatar, although
    // no request was sent for it.
    emit api_->callbackGetGroupBigAvatarV2Result(GroupChatInfoResult::Ok, 13, 701, "BIG2");
    EXPECT_EQ(storage_->calls.named(QStringLiteral("setChatAvatar")), (QList<QVariantList>{{13, "BIG2"}}));
    ASSERT_EQ(model.getChatSmallAvatarV2(13, avatar), 0);
    EXPECT_EQ(avatar, QByteArray("BIG2"));

    // Failures change nothing; an empty avatar announces nothing.
    emit api_->callbackGetGroupBigAvatarV2Result(GroupChatInfoResult::NotAllowed, 13, 701, "X");
    emit api_->callbackGetGroupBigAvatarV2Result(GroupChatInfoResult::Ok, 13, 701, QByteArray());
    // One signal for chat 12 and one for chat 13; the refused answer and the empty one added none.
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_FALSE(busy());
}

TEST_F(ChatsModelQueryTest, CallMessagesGoToTheMessagesModel)
{
    putChat(11, 0, {{5, 1}});
    ChatsModel& model = start();
    qint64 messageId = 0;
    ASSERT_EQ(model.addChatMissedCallMessage(11, QStringLiteral("{\"call\":1}"), true, messageId), 0);
    // The id comes from the messages side and is passed on to the caller, 501 for the first
    // message and 502 for the second.
    EXPECT_EQ(messageId, 501);
    ASSERT_EQ(model.addChatConferenceCallStartedMessage(11, messageId), 0);
    EXPECT_EQ(messageId, 502);
    EXPECT_EQ(service_->calls.named(QStringLiteral("addMissedCallMessage")),
              (QList<QVariantList>{{11, QStringLiteral("{\"call\":1}"), true}}));
}

TEST_F(ChatsModelQueryTest, LoginHashLookUpOpensAMissingSingleChat)
{
    putChat(11, 0, {{5, 1}});
    ChatsModel& model = start();
    QSignalSpy added(&model, &ChatsModel::callbackGroupChatAdded);
    // Starts as true, so that the false below shows the flag is written also when the chat already
    // exists.
    bool created = true;
    EXPECT_EQ(model.getSingleChatIdByLoginHash(hashOf(5), created), 11);
    EXPECT_FALSE(created);
    EXPECT_EQ(added.count(), 0);

    // The chat a first message opens is announced, so that the lists show it.
    storage_->sequence = 20;
    // The sequence stands at 20, so the new chat gets 21.
    EXPECT_EQ(model.getSingleChatIdByLoginHash(hashOf(6), created), 21);
    EXPECT_TRUE(created);
    EXPECT_EQ(model.findSingleChatIdByLoginHash(hashOf(6)), 21);
    // The storage is given the contact's id 6, which the model found from the login hash.
    EXPECT_EQ(storage_->calls.named(QStringLiteral("addNewSingleChat")), (QList<QVariantList>{{6}}));
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toLongLong(), 21);
}

}  // namespace
