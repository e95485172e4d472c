/*
 * Feeds group descriptions from the server into a chats model and checks which local chats come
 * out of them. Member lists enter through the model's load methods or through the API's
 * linked-chat signal. Members without a contact hold a chat back until answerProfile delivers the
 * reply to their profile request. Results are read from the stored rows, the recorded calls and
 * the model's signals. Rows made with putChat must exist before start(), so that the model finds
 * them.
 */
#include "client-core/core/models/chatsmodelfixture.h"
#include "support/logcapture.h"

#include <QSignalSpy>

namespace {

// The defaults give a member with role 1 who has accepted and is not muted. The description is
// built from the hash, so a stored row can be traced to its member: hash-5 gives "about hash-5".
GroupChatMemberInfo serverChatsMember(const QByteArray& hash, int role = 1, bool accepted = true, bool muted = false)
{
    GroupChatMemberInfo member;
    member.loginHash = hash;
    member.role = role;
    member.accepted = accepted;
    member.muted = muted;
    member.description = "about " + hash;
    return member;
}

class ChatsModelServerChatsTest : public ChatsModelFixture
{
protected:
    // Hashes come in the order they were asked for, and answered requests stay in the list. A
    // hash's position is therefore the index that answerProfile takes.
    QList<QByteArray> requestedProfiles() const
    {
        QList<QByteArray> hashes;
        for (const auto& request : contacts_->profileRequests)
            hashes << request.first;
        return hashes;
    }
    // The image is filled so that a test wanting the avatar request has to clear it. The
    // properties are passed on as raw bits, and the date stays unset unless the test sets it.
    ChatInfoParams groupParams(QList<GroupChatMemberInfo> members, qint64 properties = 0)
    {
        ChatInfoParams params;
        params.chatName = QStringLiteral("server group");
        params.image = "avatar";
        params.members = std::move(members);
        params.properties = properties;
        params.parentUrl = "https://example.org/page";
        params.referrer = "https://example.org/ref";
        return params;
    }
};

TEST_F(ChatsModelServerChatsTest, WaitingChatsCompleteInQueueOrderAndSkipAFailedMemberOnline)
{
    ChatsModel& model = start();
    // The online state decides what a failed profile does: here it costs one member, while the
    // offline test loses the whole queue.
    dispatcher_->setOnlineState(true);
    QStringList done;
    // Neither member has a contact, yet profiles are requested one at a time: hash-21 is asked for
    // only after hash-20 is answered.
    model.loadContactsThanCallback(0, 100, {serverChatsMember("hash-20"), serverChatsMember("hash-21")},
                                   [&] { done << QStringLiteral("100"); });
    model.loadContactsThanCallback(0, 101, {serverChatsMember(hashOf(5)), serverChatsMember("hash-22")},
                                   [&] { done << QStringLiteral("101"); });
    // The same server id with no members still waits behind the first entry for chat 100, although
    // it has nothing to load itself.
    model.loadContactsThanCallback(0, 100, {}, [&] { done << QStringLiteral("100 again"); });
    model.loadContactsThanCallback(0, 102, {serverChatsMember("hash-23")}, [&] { done << QStringLiteral("102"); });
    // Known members only: at once.
    model.loadContactsThanCallback(0, 103, {serverChatsMember(hashOf(6))}, [&] { done << QStringLiteral("103"); });
    // Chat 103 needs no profile, so its callback overtakes the four that were queued before it.
    EXPECT_EQ(done, QStringList{QStringLiteral("103")});
    EXPECT_EQ(requestedProfiles(), QList<QByteArray>{"hash-20"});
    EXPECT_EQ(contacts_->calls.named(QStringLiteral("getContactIdByHashWithCallback")).first().at(1), QVariant(true));

    answerProfile(0, qint64(20));
    EXPECT_EQ(requestedProfiles(), (QList<QByteArray>{"hash-20", "hash-21"}));
    // The member that fails is skipped; the next chat's member is still asked for.
    answerProfile(1, {});
    // The empty answer for hash-21 ends the wait for chat 100, and both of its callbacks run in
    // the order they were queued.
    EXPECT_EQ(done, (QStringList{QStringLiteral("103"), QStringLiteral("100"), QStringLiteral("100 again")}));
    EXPECT_EQ(requestedProfiles(), (QList<QByteArray>{"hash-20", "hash-21", "hash-22"}));
    answerProfile(2, qint64(22));
    answerProfile(3, qint64(23));
    EXPECT_EQ(done, (QStringList{QStringLiteral("103"), QStringLiteral("100"), QStringLiteral("100 again"),
                                 QStringLiteral("101"), QStringLiteral("102")}));
    // Four unknown hashes make four requests. Known members and the repeated chat 100 add none.
    EXPECT_EQ(contacts_->profileRequests.size(), 4);
}

TEST_F(ChatsModelServerChatsTest, OfflineFailureAbortsTheQueueAndALateAnswerFindsItEmpty)
{
    // The online state is left unset here, which makes the first failed profile fatal for all
    // waiting chats.
    ChatsModel& model = start();
    QStringList done;
    model.loadContactsThanCallback(0, 100, {serverChatsMember("hash-20")}, [&] { done << QStringLiteral("100"); });
    model.loadContactsThanCallback(0, 101, {serverChatsMember("hash-21")}, [&] { done << QStringLiteral("101"); });
    {
        LogCapture debug("c.chats.md", QtDebugMsg);
        answerProfile(0, {});
        EXPECT_TRUE(debug.lines().contains(
            QStringLiteral("ChatsModel contact profile loading failed, aborting chat creation!")));
    }
    EXPECT_TRUE(done.isEmpty());
    // hash-21 of the second chat was not asked for, so the failure ended chat 101 as well as chat
    // 100.
    EXPECT_EQ(contacts_->profileRequests.size(), 1);

    LogCapture warnings("c.chats.md", QtWarningMsg);
    // Request 0 is answered again, this time with a contact id. With the queue gone the model only
    // warns, and no callback runs.
    answerProfile(0, qint64(20));
    EXPECT_EQ(warnings.lines(), QStringList{QStringLiteral("ChatsModel chatsForCreate_.isEmpty!")});
    EXPECT_TRUE(done.isEmpty());
}

TEST_F(ChatsModelServerChatsTest, ServerChatIsCreatedWithItsMembersAndAnnouncedInOrder)
{
    ChatsModel& model = start();
    // The next stored chat gets the sequence plus one, so 50 leads to chat 51.
    storage_->sequence = 50;
    QStringList order;
    // The signals and the service's calls write to one list, which is what makes their relative
    // order visible. An extra service call would show up there too.
    QObject::connect(&model, &ChatsModel::callbackChatCreated,
                     [&](qlonglong id, QDateTime) { order << QStringLiteral("created %1").arg(id); });
    QObject::connect(&model, &ChatsModel::callbackGroupChatAdded,
                     [&](qlonglong id) { order << QStringLiteral("added %1").arg(id); });
    service_->calls.onRecord = [&](const QString& name) { order << name; };
    QSignalSpy byUrl(&model, &ChatsModel::callbackChatByUrlResult);

    // Each member is one case: the own account invited and muted, 5 an accepted user, 6 not yet
    // accepted, and 7 with role 0.
    ChatInfoParams params = groupParams({serverChatsMember(hashOf(kMyId), 1, false, true), serverChatsMember(hashOf(5)),
                                         serverChatsMember(hashOf(6), 1, false), serverChatsMember(hashOf(7), 0)});
    params.date = QDateTime::fromMSecsSinceEpoch(1600000000000LL);
    params.image.clear();
    emit api_->callbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult::Ok, 900, params);

    EXPECT_EQ(order, (QStringList{QStringLiteral("created 51"), QStringLiteral("added 51"),
                                  QStringLiteral("releaseChatPendingMessages")}));
    // The service is given the server id 900, while the announcements carry the local id 51.
    EXPECT_EQ(service_->calls.named(QStringLiteral("releaseChatPendingMessages")), (QList<QVariantList>{{900, true}}));
    ASSERT_EQ(byUrl.count(), 1);
    EXPECT_EQ(byUrl.first().at(0).toLongLong(), 51);
    EXPECT_EQ(model.getGroupChatId(900), 51);
    QDateTime date;
    model.getChatCreationDate(51, date);
    EXPECT_EQ(date, params.date);

    // The account was invited: it accepts and becomes a user; a member that has
    // not accepted is pending.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestAcceptGroupChatInvite")), (QList<QVariantList>{{900}}));
    ASSERT_TRUE(storage_->rows.contains(51));
    const _Chat& row = storage_->rows[51];
    // The own account had not accepted, just like member 6, but it ends with role 1 and not 3
    // because the model accepts for it.
    EXPECT_EQ(row.members.value(kMyId).role, 1);
    EXPECT_EQ(row.members.value(5), (ChatMemberInfo{1, QStringLiteral("about hash-5")}));
    EXPECT_EQ(row.members.value(6).role, 3);
    EXPECT_EQ(row.members.value(7).role, 0);
    EXPECT_EQ(row.parentUrl, QStringLiteral("https://example.org/page"));
    // The chat's mute state comes from the own account's entry, the only one here with muted set.
    bool muted = false;
    model.getChatMuted(51, muted);
    EXPECT_TRUE(muted);
    // No avatar came: the model asks for it.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestGroupAvatarV2")), (QList<QVariantList>{{900, quint64(1001)}}));
}

TEST_F(ChatsModelServerChatsTest, HiddenKnownAndUnstorableServerChats)
{
    putChat(20, 1, {{kMyId, 0}}, 700);
    ChatsModel& model = start();
    storage_->sequence = 50;
    QSignalSpy created(&model, &ChatsModel::callbackChatCreated);
    QSignalSpy added(&model, &ChatsModel::callbackGroupChatAdded);

    // Hidden: stored without members and without announcements.
    model.loadContactsAndCreateChat(0, 901, groupParams({serverChatsMember(hashOf(5))}, 0x800));
    ASSERT_TRUE(storage_->rows.contains(51));
    // Member 5 was in the description and is dropped because the chat is hidden.
    EXPECT_TRUE(storage_->rows[51].members.isEmpty());
    EXPECT_TRUE(storage_->rows[51].hidden);
    EXPECT_TRUE(model.isChatHidden(51));
    EXPECT_EQ(created.count(), 0);
    EXPECT_EQ(added.count(), 0);
    // Messages held for the group are released even though nobody is told about the chat.
    EXPECT_EQ(service_->calls.count(QStringLiteral("releaseChatPendingMessages")), 1);

    // Known: only its cached requests go.
    model.loadContactsAndCreateChat(77, 700, groupParams({serverChatsMember(hashOf(5))}));
    EXPECT_EQ(api_->calls.named(QStringLiteral("removeCachedRequest")), (QList<QVariantList>{{77}}));
    // Rows 20 and 51 are still the only ones, and chat 20 keeps its name although the description
    // said "server group".
    EXPECT_EQ(storage_->rows.size(), 2);
    QString name;
    model.getChatName(20, name);
    EXPECT_EQ(name, QStringLiteral("chat 20"));

    // Members that cannot be stored: no chat at all, and the waiting request hears of it.
    QSignalSpy byUrl(&model, &ChatsModel::callbackChatByUrlResult);
    // From here on the storage refuses to write members, which must undo the creation as a whole.
    storage_->calls.failing.insert(QStringLiteral("addChatUsers"));
    emit api_->callbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult::Ok, 902,
                                                    groupParams({serverChatsMember(hashOf(5))}));
    EXPECT_EQ(model.getGroupChatId(902), 0);
    EXPECT_EQ(created.count(), 0);
    ASSERT_EQ(byUrl.count(), 1);
    EXPECT_EQ(byUrl.first(), (QList<QVariant>{qlonglong(0), QVariant::fromValue(CoreApi::ChatByUrlUnknownError)}));

    {
        LogCapture critical("c.chats.md", QtCriticalMsg);
        // Server id 0 is refused on this path. The system chat, which does have that id, is made
        // when a message arrives for it.
        model.loadContactsAndCreateChat(0, 0, groupParams({}));
        EXPECT_EQ(critical.lines(), QStringList{QStringLiteral("ChatsModel createChatV5 idOnServer == 0")});
    }
}

TEST_F(ChatsModelServerChatsTest, MembersWithoutAContactAreLeftOut)
{
    // With this off, hash-30 ends up without a contact id, so there is nothing to store for it.
    contacts_->addUnknownHashes = false;
    ChatsModel& model = start();
    // Being online makes the failed profile skip its member instead of aborting the chat.
    dispatcher_->setOnlineState(true);
    storage_->sequence = 50;
    model.loadContactsAndCreateChat(0, 903, groupParams({serverChatsMember(hashOf(5)), serverChatsMember("hash-30")}));
    EXPECT_EQ(requestedProfiles(), QList<QByteArray>{"hash-30"});
    answerProfile(0, {});
    ASSERT_TRUE(storage_->rows.contains(51));
    EXPECT_EQ(storage_->rows[51].members.keys(), QList<qint64>{5});
    QList<qint64> members;
    // The model's own member list must agree with the stored row. The call returns 0 when it has
    // filled the list.
    ASSERT_EQ(model.getChatMembersList(51, members), 0);
    EXPECT_EQ(members, QList<qint64>{5});
}

}  // namespace
