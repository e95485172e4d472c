/*
 * Drives a chats model by hand through server answers to group lists, group-information requests
 * and change checks, then compares what it sends, stores and signals. A typical test puts rows
 * into storage, calls start(), emits callbacks on the api or service object and reads the recorded
 * calls. Nothing waits for an event loop, so each effect must have happened by the time emit
 * returns. Members whose profile is unknown split an answer in two: the model asks for the profile
 * and finishes once answerProfile() replies to that request by its index. A change check is
 * matched to its answer by an opaque value that works once.
 */
#include "client-core/core/models/chatsmodelfixture.h"
#include "support/logcapture.h"

#include <QSet>
#include <QSignalSpy>

namespace {

// The reference table's inputs: byte k of an input of length n is (k*31 + n) mod 256.
QByteArray chatsSyncReferenceInput(int length)
{
    // Length 4 gives the bytes 4, 35, 66 and 97; length 0 gives an empty array.
    QByteArray bytes;
    for (int k = 0; k < length; ++k)
        bytes.append(char((k * 31 + length) % 256));
    return bytes;
}

// Adds builders for server answers and readers for recorded calls to the shared fixture.
class ChatsModelSyncTest : public ChatsModelFixture
{
protected:
    // Reads the first argument of the index-th recorded call of that name. A call that was not
    // made gives an empty list instead of an out-of-range access, so the comparison fails and the
    // test goes on.
    QList<qint64> recordedIds(const QString& name, int index = 0) const
    {
        return api_->calls.named(name).value(index).value(0).value<QList<qint64>>();
    }
    // The name and image are fixed; a test that needs others overwrites the fields of the returned
    // value.
    GetGroupChatResultParamsV4 groupInfo(QList<GroupChatMemberInfo> members, qint64 properties = 0)
    {
        GetGroupChatResultParamsV4 info;
        info.chatName = "server group";
        info.image = "avatar";
        info.members = std::move(members);
        info.properties = properties;
        return info;
    }
    // A change check sent for the chat; returns its opaque value.
    quint64 check(ChatsModel& model, qint64 chatId)
    {
        // lastOpaque is read straight after the request, so it belongs to this check only if the
        // model really sent one; for a chat that gets no check it would be an older value.
        model.requestChatInfoUpdate(chatId);
        return api_->lastOpaque;
    }
};

// The server's list is split by what the model already knows: unknown groups are scheduled, known
// ones are passed along with the pending requests.
TEST_F(ChatsModelSyncTest, GroupListSchedulesTheUnknownAndRestartsOncePerChangeToOnline)
{
    // Both rows exist before start(), so 700 and 701 count as known when the list arrives.
    putChat(20, 1, {{kMyId, 0}}, 700);
    putChat(21, 3, {{kMyId, 1}}, 701);
    start();

    emit api_->callbackGetUserGroupChatsResult({900, 700, 902, 701, 901}, 0);
    EXPECT_EQ(api_->calls.names(), (QStringList{QStringLiteral("scheduleGroupChatInfoRequests"),
                                                QStringLiteral("sendPendingGroupChatInfoRequests")}));
    // Compared unsorted: the unknown groups must keep the server's order, 900, 902, 901. The known
    // ones are sorted first, as their order does not matter here.
    EXPECT_EQ(recordedIds(QStringLiteral("scheduleGroupChatInfoRequests")), (QList<qint64>{900, 902, 901}));
    QList<qint64> known = recordedIds(QStringLiteral("sendPendingGroupChatInfoRequests"));
    std::sort(known.begin(), known.end());
    EXPECT_EQ(known, (QList<qint64>{700, 701}));

    // Nothing unknown: only the pending requests go.
    api_->calls.clear();
    emit api_->callbackGetUserGroupChatsResult({700}, 0);
    EXPECT_EQ(api_->calls.names(), QStringList{QStringLiteral("sendPendingGroupChatInfoRequests")});

    // A failed list only publishes the busy state.
    api_->calls.clear();
    // Busy is switched on first so that the false below shows the failed answer itself cleared it;
    // otherwise the check would pass without any work done.
    dispatcher_->setFetchingGroupsDataState(true);
    emit api_->callbackGetUserGroupChatsResult({900}, 2);
    EXPECT_TRUE(api_->calls.isEmpty());
    EXPECT_FALSE(busy());

    // The calls are still empty here. The first switch to online sends one request, the repeated
    // true adds none, going offline adds none, and the next switch to online makes two.
    dispatcher_->setOnlineState(true);
    dispatcher_->setOnlineState(true);
    EXPECT_EQ(api_->calls.names(), QStringList{QStringLiteral("sendPendingGroupChatInfoRequests")});
    dispatcher_->setOnlineState(false);
    EXPECT_EQ(api_->calls.names().size(), 1);
    dispatcher_->setOnlineState(true);
    EXPECT_EQ(api_->calls.names().size(), 2);
}

// Follows one information answer per outcome: group gone, error, success with an unknown member,
// and hidden group. The second argument is the id of the cached request being answered.
TEST_F(ChatsModelSyncTest, GroupInformationAnswers)
{
    ChatsModel& model = start();
    // The next chat stored gets id 51 and the one after it 52, which the expectations below rely
    // on.
    storage_->sequence = 50;

    // The group is gone: its cached request goes and what waited for it is released.
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::ChatNotFound, 33, 900, groupInfo({}));
    EXPECT_EQ(api_->calls.named(QStringLiteral("removeCachedRequest")), (QList<QVariantList>{{33}}));
    EXPECT_EQ(service_->calls.named(QStringLiteral("releaseChatPendingMessages")), (QList<QVariantList>{{900, false}}));
    // Request id 0 stands for no cached request, so the number of removals stays at 1.
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::ChatNotFound, 0, 900, groupInfo({}));
    EXPECT_EQ(api_->calls.count(QStringLiteral("removeCachedRequest")), 1);

    // Errors change nothing.
    api_->calls.clear();
    service_->calls.clear();
    for (GroupChatInfoResult result : {GroupChatInfoResult::NotAllowed, GroupChatInfoResult::UnknownError})
        emit api_->callbackGetGroupChatInfoV4Result(result, 34, 901, groupInfo({serverMember(hashOf(5))}));
    // Request 34 is not removed either: after an error the cached request stays.
    EXPECT_TRUE(api_->calls.isEmpty());
    EXPECT_TRUE(service_->calls.isEmpty());
    EXPECT_TRUE(storage_->rows.isEmpty());

    // Unknown members load first; a second answer for the same group waits with it.
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 35, 902,
                                                groupInfo({serverMember(hashOf(kMyId)),
                                                           serverMember("hash-40"), serverMember(hashOf(5))}));
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 36, 902, groupInfo({}));
    // Of the three members just hash-40 is unknown, so one profile is requested, and the second
    // answer adds no request of its own.
    ASSERT_EQ(contacts_->profileRequests.size(), 1);
    EXPECT_EQ(contacts_->profileRequests.first().first, QByteArray("hash-40"));
    EXPECT_TRUE(storage_->rows.isEmpty());
    answerProfile(0, qint64(40));
    EXPECT_EQ(model.getGroupChatId(902), 51);
    // The members come from the first answer. The second one, with its empty list, must not wipe
    // them, yet its cached request 36 is removed together with 35.
    QList<qint64> stored = storage_->rows[51].members.keys();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (QList<qint64>{kMyId, 5, 40}));
    EXPECT_EQ(storage_->rows[51].chatName, QStringLiteral("server group"));
    EXPECT_EQ(api_->calls.named(QStringLiteral("removeCachedRequest")), (QList<QVariantList>{{35}, {36}}));

    // Hidden: created at once, without loading anyone.
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 0, 903,
                                                groupInfo({serverMember("hash-41")}, 0x800));
    EXPECT_EQ(model.getGroupChatId(903), 52);
    EXPECT_TRUE(model.isChatHidden(52));
    // Still the one request made for hash-40: hash-41 is unknown too, but the 0x800 property keeps
    // it from being loaded.
    EXPECT_EQ(contacts_->profileRequests.size(), 1);
}

TEST_F(ChatsModelSyncTest, AGroupNotFoundIsAskedForOnceThoughAnOverlappingAnswerCameFirst)
{
    ChatsModel& model = start();
    const QString request = QStringLiteral("requestGetGroupChatInfoV4");
    // As the messages model does: a release takes the parked messages out and
    // replays them once (here a member notice of the group); nothing is parked again.
    QSet<qint64> parked{900};
    int onSuccessCalls = 0;
    // The replay runs inside the model's own call to release, so the model is re-entered while
    // still handling the answer. Since parked.remove() succeeds once per parked message, a second
    // release replays nothing.
    service_->onRelease = [this, &parked, &onSuccessCalls](qint64 idOnServer, bool) {
        if (parked.remove(idOnServer))
            emit service_->callbackUserAdded(idOnServer, hashOf(5), hashOf(6), QString(), QDateTime(),
                                             [&onSuccessCalls] { ++onSuccessCalls; }, false);
    };

    // The first message of an unknown group sends request one. The replayed notice later finds
    // that request still unanswered and must wait on it instead of sending another.
    emit service_->callbackMessageFromUnknownGroupChat(900);
    ASSERT_EQ(api_->calls.count(request), 1);
    // The group list's scheduled request for the same group answers first.
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::ChatNotFound, 33, 900, groupInfo({}));
    // The server then gives every request for the group the same answer.
    int answered = 0;
    // The count is read again on each pass, so requests caused by an answer are answered too. The
    // limit of 10 ends the loop should each answer trigger a new request.
    while (answered < api_->calls.count(request) && answered < 10) {
        emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::ChatNotFound, 0, 900, groupInfo({}));
        ++answered;
    }
    EXPECT_EQ(api_->calls.count(request), 1);
    // One release comes from the answer with request id 33 and one from the single pass of the
    // loop.
    EXPECT_EQ(service_->calls.count(QStringLiteral("releaseChatPendingMessages")), 2);
    // The replayed notice found no chat and was not applied; its waiter ended with the answer.
    EXPECT_EQ(onSuccessCalls, 0);
    EXPECT_EQ(model.getGroupChatId(900), 0);

    // The waiting has ended: the next message of the group asks once more, and
    // the chat it gets releases what waited once.
    service_->calls.clear();
    // Parks a message again, so that the release after success has something to replay.
    parked.insert(900);
    emit service_->callbackMessageFromUnknownGroupChat(900);
    emit service_->callbackMessageFromUnknownGroupChat(900);
    // Two messages add one request: the second message finds the first one's request under way,
    // making two in total with the earlier round.
    EXPECT_EQ(api_->calls.count(request), 2);
    storage_->sequence = 50;
    // Both members are known, so the chat is created within this emit and the release reports
    // true.
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 0, 900,
                                                groupInfo({serverMember(hashOf(kMyId)), serverMember(hashOf(5))}));
    EXPECT_EQ(model.getGroupChatId(900), 51);
    EXPECT_EQ(service_->calls.named(QStringLiteral("releaseChatPendingMessages")), (QList<QVariantList>{{900, true}}));
    // This time the replayed notice finds chat 51, is applied, and its success callback runs once.
    EXPECT_EQ(onSuccessCalls, 1);
    EXPECT_EQ(api_->calls.count(request), 2);
}

// A group waiting for member profiles is forgotten when the connection comes back, so the late
// profile answer must create nothing.
TEST_F(ChatsModelSyncTest, GoingOnlineDropsTheQueuedGroups)
{
    ChatsModel& model = start();
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 35, 902, groupInfo({serverMember("hash-40")}));
    ASSERT_EQ(contacts_->profileRequests.size(), 1);
    dispatcher_->setOnlineState(true);
    // Capturing starts after the switch to online, so the one expected line comes from the late
    // profile answer. The text is compared exactly; rewording the log message breaks this test.
    LogCapture warnings("c.chats.md", QtWarningMsg);
    answerProfile(0, qint64(40));
    EXPECT_EQ(warnings.lines(), QStringList{QStringLiteral("ChatsModel chatsForCreate_.isEmpty!")});
    EXPECT_EQ(model.getGroupChatId(902), 0);
    // The cached request 35 was never completed, so it must not be removed.
    EXPECT_EQ(api_->calls.count(QStringLiteral("removeCachedRequest")), 0);
}

// Pins the values sent with a check: a hash over the members, one of the avatar and one of the
// name. The expected numbers are literals, so a change in byte order or hash function shows up
// here.
TEST_F(ChatsModelSyncTest, ChangeCheckSendsTheHashesOfWhatTheChatHolds)
{
    // Ten bytes, of which the first eight count, read as little-endian: 01 to 08 become
    // 0x0807060504030201, and ff ee have no effect.
    const QByteArray longHash = QByteArray::fromHex("0102030405060708ffee");
    contacts_->addContact(40, longHash);
    contacts_->addContact(41, QByteArray::fromHex("1000000000000080"));
    _Chat& one = putChat(20, 1, {{40, 1}}, 700);
    // The four bytes are all below 128, so they are the same in Latin-1 and UTF-8 and the name's
    // hash can be compared with the table.
    one.chatName = QString::fromLatin1(chatsSyncReferenceInput(4));
    one.chatAvatar = chatsSyncReferenceInput(64);
    putChat(22, 1, {{40, 1}, {41, 0}}, 702);
    // Chats 23 and 24 differ from the others in their second argument and get no check, nor does
    // the unknown id 99. Six requests therefore send three checks.
    putChat(23, 0, {{kMyId, 1}, {5, 1}}, 703);
    putChat(24, 2, {{kMyId, 1}}, 704);
    ChatsModel& model = start();
    // A hidden chat holds no members.
    storage_->sequence = 20;
    GetGroupChatResultParamsV4 hidden = groupInfo({serverMember(hashOf(5))}, 0x800);
    hidden.chatName.clear();
    hidden.image.clear();
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 0, 701, hidden);
    ASSERT_EQ(model.getGroupChatId(701), 21);

    model.requestChatInfoUpdate(20);
    model.requestChatInfoUpdate(21);
    model.requestChatInfoUpdate(22);
    model.requestChatInfoUpdate(23);
    model.requestChatInfoUpdate(24);
    model.requestChatInfoUpdate(99);
    // CityHash64 of the reference table: inputs of length 4, 64 and 0.
    const quint64 nameHash = 0x75848e042bfe1803ULL;
    const quint64 avatarHash = 0xc7366ca38f393d55ULL;
    // The hash of empty input is not zero, unlike the member value of a chat without members,
    // which is 0.
    const quint64 emptyHash = 0x9ae16a3b2f90404fULL;
    const QList<QVariantList> sent = api_->calls.named(QStringLiteral("requestCheckAndGetChatInfoIfChanged"));
    ASSERT_EQ(sent.size(), 3);
    // Arguments in order: opaque value, the group's id on the server, member value, avatar hash,
    // name hash. The avatar comes before the name.
    EXPECT_EQ(sent.at(0), (QVariantList{quint64(1002), 700, quint64(0x0807060504030201ULL), avatarHash, nameHash}));
    EXPECT_EQ(sent.at(1), (QVariantList{quint64(1003), 701, quint64(0), emptyHash, emptyHash}));
    // Member hashes are combined with XOR, so their order does not matter. Here the result is
    // 0x8807060504030211.
    EXPECT_EQ(sent.at(2).at(2), QVariant(quint64(0x0807060504030201ULL ^ 0x8000000000000010ULL)));
}

// The third argument of the answer is a bit mask of what changed: 3 brings name and avatar, 8 says
// the chat was closed, 0 means no change. Fields outside the mask are ignored even when filled.
TEST_F(ChatsModelSyncTest, NameAvatarAndClosedAnswers)
{
    _Chat& row = putChat(20, 1, {{kMyId, 0}, {5, 1}}, 700);
    row.chatBigAvatar = "big";
    row.members[kMyId].description = QStringLiteral("me");
    ChatsModel& model = start();
    recordChatSignals(model);
    QByteArray big;
    model.getChatBigAvatarV2(20, big);
    ASSERT_EQ(big, QByteArray("big"));

    CheckAndGetChatInfoIfChangedResultParams params;
    // The bytes are the UTF-8 form of a three-letter name whose middle letter takes two bytes;
    // reading them as Latin-1 would give four characters.
    params.chatName = "n\xc3\xa9w";
    params.image = "new avatar";

    // Unrecorded, failed and empty answers change nothing.
    emit api_->callbackCheckAndGetChatInfoIfChangedResult(GroupChatInfoResult::Ok, 4242, 3, params);
    const quint64 failed = check(model, 20);
    emit api_->callbackCheckAndGetChatInfoIfChangedResult(GroupChatInfoResult::UnknownError, failed, 3, params);
    const quint64 empty = check(model, 20);
    // The mask is 0, so the filled name and image in params must not be applied.
    emit api_->callbackCheckAndGetChatInfoIfChangedResult(GroupChatInfoResult::Ok, empty, 0, params);
    EXPECT_TRUE(chatSignals_.isEmpty());
    storage_->calls.clear();

    const quint64 opaque = check(model, 20);
    emit api_->callbackCheckAndGetChatInfoIfChangedResult(GroupChatInfoResult::Ok, opaque, 3, params);
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("name 20 by 0"), QStringLiteral("avatar 20 by 0")}));
    EXPECT_EQ(storage_->rows[20].chatName, QString::fromUtf8("n\xc3\xa9w"));
    EXPECT_EQ(storage_->rows[20].chatAvatar, QByteArray("new avatar"));
    // A new small avatar empties the stored big one, which belonged to the old picture.
    EXPECT_TRUE(storage_->rows[20].chatBigAvatar.isEmpty());
    QString name;
    model.getChatName(20, name);
    EXPECT_EQ(name, QString::fromUtf8("n\xc3\xa9w"));
    QByteArray small;
    model.getChatSmallAvatarV2(20, small);
    EXPECT_EQ(small, QByteArray("new avatar"));
    // The same answer again belongs to no check.
    emit api_->callbackCheckAndGetChatInfoIfChangedResult(GroupChatInfoResult::Ok, opaque, 3, params);
    EXPECT_EQ(chatSignals_.size(), 2);

    chatSignals_.clear();
    // Arguments are evaluated before the signal is sent, so the check is already recorded when its
    // answer arrives.
    emit api_->callbackCheckAndGetChatInfoIfChangedResult(GroupChatInfoResult::Ok, check(model, 20), 8, params);
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("my role 20 2"), QStringLiteral("closed 20 by 0")}));
    // Closing moves the account from role 0 to the excluded role 2 but keeps the entry and its
    // description.
    EXPECT_EQ(storage_->rows[20].members.value(kMyId), (ChatMemberInfo{2, QStringLiteral("me")}));
    ChatMemberInfo own;
    ASSERT_EQ(model.getChatMemberInfo(20, kMyId, own), 0);
    EXPECT_EQ(own, (ChatMemberInfo{2, QStringLiteral("me")}));
    EXPECT_EQ(storage_->rows[20].chatName, QString::fromUtf8("n\xc3\xa9w"));
}

// Known members are applied at once, unknown ones as their profiles arrive, and removals wait
// until the last profile is answered.
TEST_F(ChatsModelSyncTest, MemberListAddsRestoresAndRemovesAfterUnknownProfilesLoad)
{
    // Roles as the tests use them: 0 admin, 1 user, 2 excluded, 3 pending. So 5 starts excluded, 6
    // pending, and 7 is missing from the server's list.
    putChat(20, 1, {{kMyId, 0}, {5, 2}, {6, 3}, {7, 1}}, 700);
    ChatsModel& model = start();
    recordChatSignals(model);

    CheckAndGetChatInfoIfChangedResultParams params;
    params.members = {serverMember(hashOf(kMyId), 0), serverMember("hash-40", 1, "forty"),
                      serverMember(hashOf(5), 1, "back"), serverMember(hashOf(6), 1),
                      serverMember("hash-41", 0), serverMember(hashOf(8), 0, "eight")};
    const quint64 opaque = check(model, 20);
    emit api_->callbackCheckAndGetChatInfoIfChangedResult(GroupChatInfoResult::Ok, opaque, 4, params);

    // Known members at once; the absent one waits for the unknown profiles.
    EXPECT_EQ(chatSignals_, QStringList{QStringLiteral("added 20 8 by 0 0")});
    // A reference, so the later expectations see the row as it is after each profile answer.
    const _Chat& row = storage_->rows[20];
    EXPECT_EQ(row.members.value(8), (ChatMemberInfo{0, QStringLiteral("eight")}));
    // Contact 5 returns from role 2 to 1 and takes the new description, with no signal recorded
    // for it.
    EXPECT_EQ(row.members.value(5), (ChatMemberInfo{1, QStringLiteral("back")}));
    // The pending role survives although the server lists this member with role 1.
    EXPECT_EQ(row.members.value(6).role, 3);
    EXPECT_TRUE(row.members.contains(7));
    ChatMemberInfo info;
    ASSERT_EQ(model.getChatMemberInfo(20, 5, info), 0);
    EXPECT_EQ(info, (ChatMemberInfo{1, QStringLiteral("back")}));
    ASSERT_EQ(contacts_->profileRequests.size(), 2);
    EXPECT_EQ(contacts_->profileRequests.at(0).first, QByteArray("hash-40"));
    EXPECT_EQ(contacts_->profileRequests.at(1).first, QByteArray("hash-41"));

    // Contact 40 is added as soon as its own profile arrives, while hash-41 is still open; 7 is
    // still not removed.
    answerProfile(0, qint64(40));
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("added 20 8 by 0 0"), QStringLiteral("added 20 40 by 0 0")}));
    EXPECT_EQ(row.members.value(40), (ChatMemberInfo{1, QStringLiteral("forty")}));
    // A profile that fails adds no one and still completes the check; members
    // listed after the unknown ones are kept.
    answerProfile(1, {});
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("added 20 8 by 0 0"), QStringLiteral("added 20 40 by 0 0"),
                                     QStringLiteral("removed 20 7 by 0 0")}));
    QList<qint64> stored = row.members.keys();
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (QList<qint64>{kMyId, 5, 6, 8, 40}));
    QList<qint64> members;
    model.getChatMembersList(20, members);
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (QList<qint64>{kMyId, 5, 6, 8, 40}));
}

// Another contact missing from the list loses its entry, but the account's own entry stays with
// role 2, so the chat still knows the account was excluded.
TEST_F(ChatsModelSyncTest, MemberListWithoutTheAccountExcludesItAndKeepsItsEntry)
{
    putChat(20, 1, {{kMyId, 0}, {5, 1}}, 700);
    ChatsModel& model = start();
    recordChatSignals(model);
    CheckAndGetChatInfoIfChangedResultParams params;
    params.members = {serverMember(hashOf(5), 0)};
    emit api_->callbackCheckAndGetChatInfoIfChangedResult(GroupChatInfoResult::Ok, check(model, 20), 4, params);
    // Contact 5 comes with role 0 where the row has 1, and that raises no signal.
    EXPECT_EQ(chatSignals_, (QStringList{QStringLiteral("removed 20 1 by 0 0"), QStringLiteral("my role 20 2")}));
    EXPECT_EQ(storage_->rows[20].members.value(kMyId).role, 2);
    int role = -1;
    ASSERT_EQ(model.getChatMemberRoleInChat(20, kMyId, role), 0);
    EXPECT_EQ(role, 2);
    // Already excluded: nothing more to say.
    emit api_->callbackCheckAndGetChatInfoIfChangedResult(GroupChatInfoResult::Ok, check(model, 20), 4, params);
    EXPECT_EQ(chatSignals_.size(), 2);
}

// Removed, then added back while this device missed the notice: had the
// check counted her excluded entry, the server's list (her in it) would hash
// the same and her role would stay excluded for good, with no sending and no
// paging from the server. A chat she is in still counts her.
TEST_F(ChatsModelSyncTest, TheChangeCheckOfAChatTheAccountWasRemovedFromLeavesItOutAndAReAddRestoresIt)
{
    contacts_->addContact(40, QByteArray::fromHex("0102030405060708ffee"));
    // The two chats have the same members and differ in the account's role, 2 against 0, so the
    // difference between their member values is the account's own hash.
    putChat(20, 1, {{kMyId, 2}, {40, 1}}, 700);
    putChat(21, 1, {{kMyId, 0}, {40, 1}}, 701);
    ChatsModel& model = start();
    const quint64 other = 0x0807060504030201ULL;
    // "hash-1", zero-padded to 8 bytes, little-endian.
    const quint64 own = 0x0000312d68736168ULL;
    // This opaque value is kept for the answer below; the check of chat 21 is needed just for what
    // it sends.
    const quint64 opaque = check(model, 20);
    check(model, 21);
    const QList<QVariantList> sent = api_->calls.named(QStringLiteral("requestCheckAndGetChatInfoIfChanged"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).at(2), QVariant(other));
    EXPECT_EQ(sent.at(1).at(2), QVariant(other ^ own));

    CheckAndGetChatInfoIfChangedResultParams params;
    params.members = {serverMember(hashOf(kMyId), 0), serverMember(QByteArray::fromHex("0102030405060708ffee"), 1)};
    emit api_->callbackCheckAndGetChatInfoIfChangedResult(GroupChatInfoResult::Ok, opaque, 4, params);
    EXPECT_EQ(storage_->rows[20].members.value(kMyId).role, 0);
    // What paging and sending read of her.
    EXPECT_EQ(model.getMemberRoleByLoginHash(20, hashOf(kMyId)), 0);
    // The third check follows the return to role 0, so her hash counts again and chat 20 now sends
    // what chat 21 sent, 0x080737286c706369.
    model.requestChatInfoUpdate(20);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestCheckAndGetChatInfoIfChanged")).at(2).at(2),
              QVariant(other ^ own));
}

// Checks when creating a chat from a server list accepts an invite on its own and which role the
// account ends up with.
TEST_F(ChatsModelSyncTest, ServerMemberListsOfNewChats)
{
    ChatsModel& model = start();
    storage_->sequence = 50;
    // An ownRole of -1 means the account must have no entry in the stored row.
    struct Case
    {
        const char* what;
        qint64 properties;
        QList<GroupChatMemberInfo> members;
        int acceptsSent;
        int ownRole;
    };
    // A pending account accepts at once in a plain group but not with flag 6 (0x40). A list
    // without the account still stores it as a user for a channel (0x2) or flag 6, and stores
    // nothing for a plain group. Role 0 sends no accept even when not yet accepted.
    const QList<Case> cases = {
        {"pending in a group", 0, {serverMember(hashOf(kMyId), 1, {}, false)}, 1, 1},
        {"pending with flag 6", 0x40, {serverMember(hashOf(kMyId), 1, {}, false)}, 0, 1},
        {"a channel that leaves the account out", 0x2, {serverMember(hashOf(5), 0)}, 1, 1},
        {"flag 6 leaving the account out", 0x40, {serverMember(hashOf(5), 0)}, 0, 1},
        {"a group that leaves the account out", 0, {serverMember(hashOf(5), 0)}, 0, -1},
        {"an admin", 0, {serverMember(hashOf(kMyId), 0, {}, false)}, 0, 0},
    };
    qint64 server = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case so that acceptsSent counts this case alone.
        api_->calls.clear();
        // A new server id each time, starting at 901, so each case creates its own chat.
        ++server;
        emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 0, server, groupInfo(c.members, c.properties));
        const qint64 chatId = model.getGroupChatId(server);
        ASSERT_NE(chatId, 0);
        EXPECT_EQ(api_->calls.count(QStringLiteral("requestAcceptGroupChatInvite")), c.acceptsSent);
        // first() must not be called on an empty list, so the argument is compared just where an
        // accept is expected.
        if (c.acceptsSent) {
            EXPECT_EQ(api_->calls.named(QStringLiteral("requestAcceptGroupChatInvite")).first(),
                      QVariantList{server});
        }
        // contains() comes first because value() would return a default entry for a missing
        // member, and its role could pass for a real one.
        EXPECT_EQ(storage_->rows[chatId].members.contains(kMyId) ? storage_->rows[chatId].members.value(kMyId).role : -1,
                  c.ownRole);
    }

    // An unaccepted user is pending; the account's muted flag is kept, and a
    // flag that cannot be stored is said so.
    emit api_->callbackGetGroupChatInfoV4Result(
        GroupChatInfoResult::Ok, 0, 950,
        groupInfo({serverMember(hashOf(kMyId), 0, {}, true, true), serverMember(hashOf(5), 1, "five", false)}));
    const qint64 chatId = model.getGroupChatId(950);
    // Sent as role 1 but not accepted, so stored as 3.
    EXPECT_EQ(storage_->rows[chatId].members.value(5), (ChatMemberInfo{3, QStringLiteral("five")}));
    bool muted = false;
    model.getChatMuted(chatId, muted);
    EXPECT_TRUE(muted);
    EXPECT_TRUE(storage_->rows[chatId].muted);

    // Makes storing the flag fail for the next chat.
    storage_->calls.failing.insert(QStringLiteral("setChatMuted"));
    LogCapture critical("c.chats.md", QtCriticalMsg);
    emit api_->callbackGetGroupChatInfoV4Result(GroupChatInfoResult::Ok, 0, 951,
                                                groupInfo({serverMember(hashOf(kMyId), 0, {}, true, true)}));
    const qint64 unmuted = model.getGroupChatId(951);
    // The variable still holds true from chat 950, so the false below must have been written by
    // this call: a flag that was not stored is not reported as set.
    model.getChatMuted(unmuted, muted);
    EXPECT_FALSE(muted);
    EXPECT_EQ(critical.lines(),
              QStringList{QStringLiteral("ChatsModel processChatMembers %1 true Something wrong").arg(unmuted)});
}

}  // namespace
