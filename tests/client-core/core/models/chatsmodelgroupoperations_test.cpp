/*
 * Checks how the model changes group chats: name, avatar, members, admin role, closing, leaving,
 * deletion, mute and activity. A change refused locally shows as a result code with no request
 * recorded. An accepted one is recorded by the api fake, and the test then emits the server's
 * callback and checks the result signal, the model's data and the stored row. Deletion and muting
 * differ: they write to storage first, tell the server only if that worked, and do not wait for an
 * answer. The literal 1001 is the first request id handed out in a test, and later ones count up
 * from it.
 */
#include "client-core/core/models/chatsmodelfixture.h"
#include "support/logcapture.h"

#include <QSet>
#include <QSignalSpy>

namespace {

// A group 20 (server id 700) where the account is admin and 5 a user, 6
// pending, 7 excluded; a single chat 11 with 5.
class ChatsModelGroupOperationsTest : public ChatsModelFixture
{
protected:
    // Chats that a test adds itself go in before this call, because the model takes up the stored
    // rows when it starts.
    ChatsModel& startWithChats()
    {
        // Role numbers, which later assertions compare with directly: 0 is admin, 1 a user, 2
        // excluded and 3 pending.
        putChat(20, 1, {{kMyId, 0}, {5, 1}, {6, 3}, {7, 2}}, 700);
        putChat(11, 0, {{5, 1}}, 600);
        return start();
    }
    // The result signals carry the chat id first and the code second, hence at(1). A negative
    // index means the latest emission, and the spy must then hold at least one, because last()
    // needs a non-empty list.
    static int resultOf(const QSignalSpy& spy, int index = -1)
    {
        const QList<QVariant> args = index < 0 ? spy.last() : spy.at(index);
        return args.at(1).toInt();
    }
};

// While a rename waits for its answer, another rename of the chat is refused with 5 and an avatar
// change is not sent.
TEST_F(ChatsModelGroupOperationsTest, RenameIsSingleFlightAndKeepsTheFirstName)
{
    ChatsModel& model = startWithChats();
    QSignalSpy renamed(&model, &ChatsModel::callbackUpdateChatNameResult);
    // The name is trimmed before it is sent: " First\n" is recorded as "First".
    model.requestUpdateChatName(20, QStringLiteral(" First\n"));
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestUpdateChatName")),
              (QList<QVariantList>{{700, quint64(1001), QStringLiteral("First")}}));
    EXPECT_TRUE(busy());

    model.requestUpdateChatName(20, QStringLiteral("Second"));
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(resultOf(renamed), 5);
    model.requestUpdateChatAvatarV2(20, "big", "small");
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestUpdateGroupAvatarV2")), 0);

    // The answer carries only a code, so the model has to apply the name it kept from the request.
    // Had the refused "Second" replaced it, the checks below would fail.
    emit api_->callbackUpdateGroupChatNameResult(1001, CoreApi::UpdateChatOk);
    EXPECT_EQ(resultOf(renamed), 0);
    QString name;
    model.getChatName(20, name);
    EXPECT_EQ(name, QStringLiteral("First"));
    EXPECT_EQ(storage_->rows[20].chatName, QStringLiteral("First"));
    EXPECT_FALSE(busy());

    // An answer with nothing in flight is dropped.
    emit api_->callbackUpdateGroupChatNameResult(20, CoreApi::UpdateChatOk);
    // Two in all: the refusal of "Second" and the success of "First".
    EXPECT_EQ(renamed.count(), 2);
}

struct ChatsModelUpdateRefusal
{
    // Becomes the suffix of the generated test name, so it must be unique and made of letters,
    // digits and underscores only.
    const char* name;
    qint64 chatId;
    QString chatName;
    // Size of the big avatar in bytes; 0 gives an empty one, so the rows about names and chats do
    // not depend on the avatar limit.
    int bigSize;
    int expected;
};

// Uses WithParamInterface and not TestWithParam, because the base class already derives from
// ::testing::Test.
class ChatsModelUpdateRefusalTest : public ChatsModelGroupOperationsTest,
                                    public ::testing::WithParamInterface<ChatsModelUpdateRefusal>
{
};

// Both halves are checked before the first is sent. An avatar that is too big therefore stops the
// rename as well, and a refusal leaves no half-made change and no busy state.
TEST_P(ChatsModelUpdateRefusalTest, NameAndAvatarRefusalsSendNothing)
{
    const ChatsModelUpdateRefusal c = GetParam();
    ChatsModel& model = startWithChats();
    QSignalSpy both(&model, &ChatsModel::callbackUpdateChatNameAndAvatarV2Result);
    model.requestUpdateChatNameAndAvatarV2(c.chatId, c.chatName, QByteArray(c.bigSize, 'b'), "s");
    ASSERT_EQ(both.count(), 1);
    EXPECT_EQ(resultOf(both), c.expected);
    EXPECT_TRUE(api_->calls.isEmpty());
    EXPECT_FALSE(busy());
}

// A lone tab is refused with 7, like a name of 51 characters. The avatar of 1049077 bytes is one
// byte over the 1049076 that later tests send with success.
INSTANTIATE_TEST_SUITE_P(
    Codes, ChatsModelUpdateRefusalTest,
    ::testing::Values(ChatsModelUpdateRefusal{"UnknownChat", 99, QStringLiteral("n"), 0, 1},
                      ChatsModelUpdateRefusal{"SingleChat", 11, QStringLiteral("n"), 0, 6},
                      ChatsModelUpdateRefusal{"EmptyName", 20, QStringLiteral("\t"), 0, 7},
                      ChatsModelUpdateRefusal{"LongName", 20, QString(51, QLatin1Char('x')), 0, 7},
                      ChatsModelUpdateRefusal{"BigAvatar", 20, QStringLiteral("n"), 1049077, 8}),
    [](const ::testing::TestParamInfo<ChatsModelUpdateRefusal>& info) { return std::string(info.param.name); });

// The combined change is two requests in a row: the Ok to the rename stores the name and sends the
// avatar. The busy state spans both steps, and one combined signal reports at the end in place of
// the two separate ones.
TEST_F(ChatsModelGroupOperationsTest, NameAndAvatarSendsTheAvatarAfterTheNameIsStored)
{
    ChatsModel& model = startWithChats();
    QSignalSpy renamed(&model, &ChatsModel::callbackUpdateChatNameResult);
    QSignalSpy avatar(&model, &ChatsModel::callbackUpdateChatAvatarV2Result);
    QSignalSpy both(&model, &ChatsModel::callbackUpdateChatNameAndAvatarV2Result);

    QString storedWhenAvatarSent;
    // The hook runs while a request is being recorded, so it catches the stored name at the moment
    // the avatar goes out. A check made after the emit could not show that order.
    api_->calls.onRecord = [&](const QString& name) {
        if (name == QStringLiteral("requestUpdateGroupAvatarV2"))
            storedWhenAvatarSent = storage_->rows[20].chatName;
    };
    model.requestUpdateChatNameAndAvatarV2(20, QStringLiteral("Team"), QByteArray(1049076, 'b'), "small");
    // Only the rename is out at this point; the avatar waits for its answer.
    EXPECT_EQ(api_->calls.names(), QStringList{QStringLiteral("requestUpdateChatName")});
    emit api_->callbackUpdateGroupChatNameResult(20, CoreApi::UpdateChatOk);
    // The name is stored before the avatar goes out.
    EXPECT_EQ(storedWhenAvatarSent, QStringLiteral("Team"));
    EXPECT_EQ(api_->calls.names(),
              (QStringList{QStringLiteral("requestUpdateChatName"), QStringLiteral("requestUpdateGroupAvatarV2")}));
    EXPECT_EQ(storage_->rows[20].chatName, QStringLiteral("Team"));
    // Still busy, since the first answer finishes only half of the change.
    EXPECT_TRUE(busy());

    emit api_->callbackUpdateGroupChatAvatarV2Result(20, CoreApi::UpdateChatOk);
    EXPECT_EQ(renamed.count(), 0);
    EXPECT_EQ(avatar.count(), 0);
    ASSERT_EQ(both.count(), 1);
    EXPECT_EQ(resultOf(both), 0);
    // The small picture ends up in chatAvatar and the big one in chatBigAvatar, although the call
    // takes the big one first.
    EXPECT_EQ(storage_->rows[20].chatAvatar, QByteArray("small"));
    EXPECT_EQ(storage_->rows[20].chatBigAvatar.size(), 1049076);
    EXPECT_FALSE(busy());
}

// A failed rename ends the whole change: the avatar is not sent, and the rename's code, 2 for
// insufficient privileges, comes out on the combined signal and not on the rename signal.
TEST_F(ChatsModelGroupOperationsTest, NameAndAvatarWhoseRenameFailsEndsThere)
{
    ChatsModel& model = startWithChats();
    QSignalSpy renamed(&model, &ChatsModel::callbackUpdateChatNameResult);
    QSignalSpy both(&model, &ChatsModel::callbackUpdateChatNameAndAvatarV2Result);
    model.requestUpdateChatNameAndAvatarV2(20, QStringLiteral("Team"), "big", "small");
    emit api_->callbackUpdateGroupChatNameResult(20, CoreApi::UpdateChatInsufficientPrivileges);
    ASSERT_EQ(both.count(), 1);
    EXPECT_EQ(resultOf(both), 2);
    EXPECT_EQ(renamed.count(), 0);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestUpdateGroupAvatarV2")), 0);
    EXPECT_FALSE(busy());

    // No flag is left: the next avatar change goes out.
    model.requestUpdateChatAvatarV2(20, "b", "s");
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestUpdateGroupAvatarV2")), 1);
}

// The chat is left while its avatar change is in flight, so the server's Ok finds no chat to apply
// to. The result becomes 3, and storage is not asked to write an avatar for a row that is gone.
TEST_F(ChatsModelGroupOperationsTest, AvatarOkForAVanishedChatIsReportedOnceAsFailure)
{
    ChatsModel& model = startWithChats();
    QSignalSpy avatar(&model, &ChatsModel::callbackUpdateChatAvatarV2Result);
    model.requestUpdateChatAvatarV2(20, QByteArray(1049076, 'b'), QByteArray(58100, 's'));
    ASSERT_EQ(api_->calls.count(QStringLiteral("requestUpdateGroupAvatarV2")), 1);
    // Leaving is accepted although the avatar change has not been answered yet.
    model.requestLeaveChat(20);
    emit api_->callbackLeaveGroupChatResult(20, CoreApi::LeaveChatResult::Ok);
    emit api_->callbackUpdateGroupChatAvatarV2Result(20, CoreApi::UpdateChatOk);
    ASSERT_EQ(avatar.count(), 1);
    EXPECT_EQ(resultOf(avatar), 3);
    EXPECT_EQ(storage_->calls.count(QStringLiteral("setChatAvatar")), 0);
}

// A member added by the account enters with role 3, pending, and not as a user. The description
// travels in the request and is stored with the member once the server agrees.
TEST_F(ChatsModelGroupOperationsTest, OneMemberAddedIsPendingAndAnnouncedOnce)
{
    ChatsModel& model = startWithChats();
    QSignalSpy added(&model, &ChatsModel::callbackAddMemberToChatResult);
    model.requestAddMembersToChat(20, CoreApi::ContactIdWithDescription{8, QStringLiteral("eight")});
    const QList<QVariantList> sent = api_->calls.named(QStringLiteral("requestAddNewGroupChatUser"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), (QVariantList{700, quint64(1001), hashOf(8), QByteArray("eight")}));
    EXPECT_TRUE(busy());

    // Answers are matched by request id, so one with an unknown id changes nothing and the
    // operation stays open.
    emit api_->callbackAddNewGroupChatUserResult(4242, CoreApi::UpdateChatOk);  // not ours
    EXPECT_EQ(added.count(), 0);
    emit api_->callbackAddNewGroupChatUserResult(1001, CoreApi::UpdateChatOk);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(resultOf(added), 0);
    int role = -1;
    ASSERT_EQ(model.getChatMemberRoleInChat(20, 8, role), 0);
    EXPECT_EQ(role, 3);
    EXPECT_EQ(storage_->rows[20].members.value(8), (ChatMemberInfo{3, QStringLiteral("eight")}));
    EXPECT_FALSE(busy());

    // Any failure of one member's change reads 3.
    model.requestRemoveMembersFromChat(20, 5);
    emit api_->callbackDeleteGroupChatUserResult(1002, CoreApi::UpdateChatNetworkError);
    // Created after the failed attempt, so the count of 1 below covers the retry alone. That the
    // retry goes out as 1003 shows that the failure ended the first removal.
    QSignalSpy removed(&model, &ChatsModel::callbackRemoveMemberFromChatResult);
    model.requestRemoveMembersFromChat(20, 5);
    emit api_->callbackDeleteGroupChatUserResult(1003, CoreApi::UpdateChatOk);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(resultOf(removed), 0);
    EXPECT_FALSE(storage_->rows[20].members.contains(5));

    model.requestAddMembersToChat(11, CoreApi::ContactIdWithDescription{8, QString()});
    EXPECT_EQ(resultOf(added), 6);
}

// The list forms send all members in one request and report in two ways: on success one signal for
// each member, and one delegate answer for the whole list.
TEST_F(ChatsModelGroupOperationsTest, ListFormsAnnouncePerMemberAndAnswerTheDelegateOnce)
{
    ChatsModel& model = startWithChats();
    QSignalSpy added(&model, &ChatsModel::callbackAddMemberToChatResult);
    QSignalSpy removed(&model, &ChatsModel::callbackRemoveMemberFromChatResult);
    QList<int> answers;
    // The same delegate serves the calls below, so answers grows through the test and ends as 0,
    // 3, 7, 1.
    const auto delegate = ChatMembersResultDelegate::direct(
        [&answers](CoreApi::UpdateChatMembersResult result) { answers << int(result); });

    model.requestAddMembersToChatV3(20,
                                    {CoreApi::ContactIdWithDescription{8, QStringLiteral("a")},
                                     CoreApi::ContactIdWithDescription{9, QStringLiteral("b")},
                                     CoreApi::ContactIdWithDescription{10, QStringLiteral("c")}},
                                    delegate);
    const QList<QVariantList> sent = api_->calls.named(QStringLiteral("requestUpdateGroupChatMembersAdd"));
    ASSERT_EQ(sent.size(), 1);
    // The third argument holds the members. All three are sent, although the fixture registers
    // only 8 of them as a contact.
    EXPECT_EQ(sent.first().at(2).toList().size(), 3);
    EXPECT_TRUE(busy());
    emit api_->callbackUpdateGroupChatMembersResult(1001, CoreApi::UpdateChatMembersOk);
    EXPECT_EQ(added.count(), 3);
    EXPECT_EQ(answers, QList<int>{0});
    EXPECT_FALSE(busy());

    // A refused change announces nothing but answers the delegate.
    model.requestRemoveMembersFromChatV2(20, {5, 6}, delegate);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestUpdateGroupChatMembersRemove")).first().at(2).toList(),
              (QVariantList{hashOf(5), hashOf(6)}));
    emit api_->callbackUpdateGroupChatMembersResult(1002, CoreApi::UpdateChatMembersInsufficientPrivileges);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(answers, (QList<int>{0, 3}));

    // A single chat: the signal says 6, the delegate hears nothing.
    model.requestRemoveMembersFromChatV2(11, {5}, delegate);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(resultOf(removed), 6);
    EXPECT_EQ(answers, (QList<int>{0, 3}));
    // Adding, unlike removing, does answer the delegate for a chat it cannot change: 7 for a
    // single chat and 1 for an unknown one. The empty lists show that the chat is judged even when
    // there is nobody to add.
    model.requestAddMembersToChatV3(11, {}, delegate);
    model.requestAddMembersToChatV3(99, {}, delegate);
    EXPECT_EQ(answers, (QList<int>{0, 3, 7, 1}));
}

// The rules are applied locally to the role the model holds for the member, so the refusals in the
// first half send nothing.
TEST_F(ChatsModelGroupOperationsTest, SetAdminFollowsTheRoleRules)
{
    ChatsModel& model = startWithChats();
    QSignalSpy results(&model, &ChatsModel::callbackSetChatAdminResult);
    model.requestSetChatAdmin(20, 6, true);   // pending
    model.requestSetChatAdmin(20, 7, true);   // excluded
    model.requestSetChatAdmin(20, 5, false);  // a user cannot be demoted
    model.requestSetChatAdmin(20, 8, true);   // no member
    model.requestSetChatAdmin(11, 5, true);   // single chat
    model.requestSetChatAdmin(99, 5, true);
    ASSERT_EQ(results.count(), 6);
    // Codes in call order: 4 for a role that does not allow the change, 2 for a contact who is not
    // a member, 8 for a single chat and 1 for an unknown chat.
    QList<int> codes;
    for (const QList<QVariant>& args : results)
        codes << args.at(1).toInt();
    EXPECT_EQ(codes, (QList<int>{4, 4, 4, 2, 8, 1}));
    EXPECT_TRUE(api_->calls.isEmpty());

    results.clear();
    model.requestSetChatAdmin(20, 5, true);
    EXPECT_TRUE(busy());
    // Refused with 7 because the change for 5 is still unanswered, even though this one concerns
    // another member.
    model.requestSetChatAdmin(20, kMyId, false);
    ASSERT_EQ(results.count(), 1);
    EXPECT_EQ(resultOf(results), 7);
    emit api_->callbackSetGroupChatAdminResult(20, CoreApi::SetAdminResult::Ok);
    EXPECT_EQ(resultOf(results), 0);
    int role = -1;
    model.getChatMemberRoleInChat(20, 5, role);
    EXPECT_EQ(role, 0);
    EXPECT_EQ(storage_->rows[20].members.value(5).role, 0);
    EXPECT_FALSE(busy());

    // By now 5 is an admin too. Changing the account's own role also emits
    // callbackMyChatRoleChanged, with the new role as its second argument.
    QSignalSpy mine(&model, &ChatsModel::callbackMyChatRoleChanged);
    model.requestSetChatAdmin(20, kMyId, false);
    emit api_->callbackSetGroupChatAdminResult(20, CoreApi::SetAdminResult::Ok);
    ASSERT_EQ(mine.count(), 1);
    EXPECT_EQ(mine.first().at(1).value<CoreApi::ChatMemberRole>(), CoreApi::ChatMemberUser);
}

TEST_F(ChatsModelGroupOperationsTest, CloseNeedsAnAdminAndKeepsTheChat)
{
    // A group where the account is a plain user, so closing it is refused with 2; the single chat
    // gives 3 and the unknown chat 1.
    putChat(21, 1, {{kMyId, 1}, {5, 0}}, 701);
    ChatsModel& model = startWithChats();
    QSignalSpy closed(&model, &ChatsModel::callbackChatClosedResult);
    QSignalSpy mine(&model, &ChatsModel::callbackMyChatRoleChanged);
    model.requestCloseChat(21);
    model.requestCloseChat(11);
    model.requestCloseChat(99);
    ASSERT_EQ(closed.count(), 3);
    EXPECT_EQ(resultOf(closed, 0), 2);
    EXPECT_EQ(resultOf(closed, 1), 3);
    EXPECT_EQ(resultOf(closed, 2), 1);
    EXPECT_TRUE(api_->calls.isEmpty());

    model.requestCloseChat(20);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestCloseGroupChat")), (QList<QVariantList>{{700, quint64(1001)}}));
    EXPECT_TRUE(busy());
    emit api_->callbackCloseGroupChatResult(1001, CoreApi::CloseChatResult::Ok);
    EXPECT_EQ(resultOf(closed), 0);
    ASSERT_EQ(mine.count(), 1);
    // Closing turns the account's own role into excluded, in the model and in the row, and keeps
    // the chat. Leaving, by contrast, removes both.
    EXPECT_EQ(mine.first().at(1).value<CoreApi::ChatMemberRole>(), CoreApi::ChatMemberExcluded);
    EXPECT_TRUE(model.containsChat(20));
    EXPECT_EQ(storage_->rows[20].members.value(kMyId).role, 2);
    EXPECT_FALSE(busy());
}

// Three operations on chat 20 are in flight together. The chat id alone could not tell their
// answers apart, so each request carries an id of its own.
TEST_F(ChatsModelGroupOperationsTest, OperationsOnOneChatTravelUnderFreshOpaquesAndEachAnswerReachesItsOwn)
{
    ChatsModel& model = startWithChats();
    QSignalSpy renamed(&model, &ChatsModel::callbackUpdateChatNameResult);
    QSignalSpy left(&model, &ChatsModel::callbackLeaveChatResult);
    QByteArray avatar;
    // Starts the fetch; the bytes are there only for a call made after the answer, as at the end
    // of this test.
    model.getChatBigAvatarV2(20, avatar);
    // A second ask for the big avatar joins the fetch in flight.
    model.getChatBigAvatarV2(20, avatar);
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestGroupAvatarV2")), 1);
    model.requestUpdateChatName(20, QStringLiteral("New"));
    model.requestLeaveChat(20);
    // The request id is the second recorded argument. With value() a request that was not recorded
    // yields 0 and not an access out of range.
    const quint64 fetch = api_->calls.named(QStringLiteral("requestGroupAvatarV2")).value(0).value(1).toULongLong();
    const quint64 rename = api_->calls.named(QStringLiteral("requestUpdateChatName")).value(0).value(1).toULongLong();
    const quint64 leave = api_->calls.named(QStringLiteral("requestUnsubscribeGroupChat")).value(0).value(1).toULongLong();
    // Neither the chat id nor one another's.
    EXPECT_EQ(QSet<quint64>({fetch, rename, leave, 20}).size(), 4);

    // Answered out of order, each reaches the operation that asked.
    emit api_->callbackLeaveGroupChatResult(qint64(leave), CoreApi::LeaveChatResult::NetworkError);
    emit api_->callbackUpdateGroupChatNameResult(qint64(rename), CoreApi::UpdateChatOk);
    ASSERT_EQ(left.count(), 1);
    EXPECT_EQ(left.first().at(0).toLongLong(), 20);
    EXPECT_EQ(left.first().at(1).value<CoreApi::LeaveChatResult>(), CoreApi::LeaveChatResult::NetworkError);
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed.first().at(0).toLongLong(), 20);
    EXPECT_EQ(resultOf(renamed), 0);
    QString name;
    model.getChatName(20, name);
    EXPECT_EQ(name, QStringLiteral("New"));
    emit api_->callbackGetGroupBigAvatarV2Result(GroupChatInfoResult::Ok, qint64(fetch), 700, "BIG");
    model.getChatBigAvatarV2(20, avatar);
    EXPECT_EQ(avatar, QByteArray("BIG"));
    EXPECT_FALSE(busy());
}

// A single chat cannot be left and gives 1. With LastAdminError, read as 2, the chat and its row
// stay, and the request can be made again.
TEST_F(ChatsModelGroupOperationsTest, LeavingDeletesOnlyOnSuccess)
{
    ChatsModel& model = startWithChats();
    QSignalSpy left(&model, &ChatsModel::callbackLeaveChatResult);
    model.requestLeaveChat(11);
    EXPECT_EQ(resultOf(left), 1);

    model.requestLeaveChat(20);
    emit api_->callbackLeaveGroupChatResult(20, CoreApi::LeaveChatResult::LastAdminError);
    EXPECT_EQ(resultOf(left), 2);
    EXPECT_TRUE(model.containsChat(20));
    EXPECT_TRUE(storage_->rows.contains(20));

    model.requestLeaveChat(20);
    emit api_->callbackLeaveGroupChatResult(20, CoreApi::LeaveChatResult::Ok);
    EXPECT_EQ(resultOf(left), 0);
    EXPECT_FALSE(model.containsChat(20));
    EXPECT_FALSE(storage_->rows.contains(20));
    // The lookup by server id must forget the chat too, or 700 would still lead to a chat that no
    // longer exists; 0 means none.
    EXPECT_EQ(model.getGroupChatId(700), 0);
}

// The result comes out during the call, with no server answer awaited. What decides is the
// storage: if its delete fails, the code is 2, the chat stays and nothing is sent.
TEST_F(ChatsModelGroupOperationsTest, DeletionStoresFirstAndAnswersAtOnce)
{
    putChat(10, 0, {{kMyId, 1}});
    ChatsModel& model = startWithChats();
    QSignalSpy deleted(&model, &ChatsModel::callbackChatDeletedForAllResult);
    QSignalSpy removed(&model, &ChatsModel::chatRemovedInternal);
    model.requestDeleteChatForAll(10);  // the private chat
    EXPECT_EQ(resultOf(deleted), 1);
    // Names the storage method that is to fail; it keeps failing until the set is cleared.
    storage_->calls.failing.insert(QStringLiteral("deleteChat"));
    model.requestDeleteChatForAll(11);
    EXPECT_EQ(resultOf(deleted), 2);
    EXPECT_TRUE(model.containsChat(11));
    storage_->calls.failing.clear();
    model.requestDeleteChatForAll(11);
    EXPECT_EQ(resultOf(deleted), 0);
    // One request after two attempts shows that the failed one sent nothing. It carries the server
    // id 600 and the local id 11.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestDeleteChatForAll")), (QList<QVariantList>{{600, 11}}));
    EXPECT_FALSE(model.containsChat(11));
    qint64 chatId = 0;
    // Both ways of finding the single chat, by contact id and by login hash, must lose it as well;
    // here 1 and 0 mean not found.
    EXPECT_EQ(model.getSingleChatId(5, chatId), 1);
    EXPECT_EQ(model.findSingleChatIdByLoginHash(hashOf(5)), 0);
    ASSERT_EQ(removed.count(), 1);
    // The signal gives the local id and the server id together, 11 and 600.
    EXPECT_EQ(removed.first(), (QList<QVariant>{qlonglong(11), qlonglong(600)}));
}

// The server lets only a member delete a group for all; one removed from it,
// or whose group was closed, deletes it for herself.
TEST_F(ChatsModelGroupOperationsTest, DeletingForAllAGroupTheAccountIsNoLongerInDeletesItForItselfOnly)
{
    putChat(21, 1, {{kMyId, 2}, {5, 0}}, 701);  // removed by 5
    putChat(22, 3, {{kMyId, 2}}, 702);  // a channel closed by the account itself
    putChat(23, 1, {{kMyId, 1}, {5, 0}}, 703);
    ChatsModel& model = startWithChats();
    struct Case
    {
        const char* what;
        qint64 chatId;
        const char* request;
        qint64 serverId;
    };
    // The account's own role picks the request: 0 in chat 20 and 1 in chat 23 send
    // requestDeleteChatForAll, while 2 in chats 21 and 22 sends requestDeleteChat. The caller sees
    // the same result, 0, either way.
    const Case cases[] = {
        {"administrator", 20, "requestDeleteChatForAll", 700},
        {"removed from the group", 21, "requestDeleteChat", 701},
        {"channel closed", 22, "requestDeleteChat", 702},
        {"member", 23, "requestDeleteChatForAll", 703},
        {"single chat", 11, "requestDeleteChatForAll", 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one model and one api fake, so the log is emptied each time; the check
        // on names() then proves that exactly one request was made.
        api_->calls.clear();
        QSignalSpy deleted(&model, &ChatsModel::callbackChatDeletedForAllResult);
        model.requestDeleteChatForAll(c.chatId);
        ASSERT_EQ(deleted.count(), 1);
        EXPECT_EQ(deleted.first().at(0).toLongLong(), c.chatId);
        EXPECT_EQ(resultOf(deleted), 0);
        EXPECT_EQ(api_->calls.named(QLatin1String(c.request)), (QList<QVariantList>{{c.serverId, c.chatId}}));
        EXPECT_EQ(api_->calls.names(), QStringList{QLatin1String(c.request)});
        EXPECT_FALSE(model.containsChat(c.chatId));
        EXPECT_FALSE(storage_->rows.contains(c.chatId));
    }
}

TEST_F(ChatsModelGroupOperationsTest, MuteActivityAndScreenshots)
{
    // Type 3 is a channel. The flag is set on the stored row through the returned reference, while
    // no model exists yet.
    putChat(30, 3, {{kMyId, 0}}, 702).properties.flags[3] = true;
    ChatsModel& model = startWithChats();
    QSignalSpy mutedSpy(&model, &ChatsModel::callbackChatMuteChanged);

    // Muting is stored first. If that fails, the call returns false and neither the server nor the
    // service messages hear of it, so they cannot disagree with the stored state.
    storage_->calls.failing.insert(QStringLiteral("setChatMuted"));
    EXPECT_FALSE(model.setChatMuted(20, true));
    EXPECT_TRUE(api_->calls.isEmpty());
    EXPECT_TRUE(service_->calls.isEmpty());
    storage_->calls.failing.clear();
    EXPECT_TRUE(model.setChatMuted(20, true));
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestSetGroupChatMute")), (QList<QVariantList>{{700, true}}));
    EXPECT_EQ(service_->calls.named(QStringLiteral("sendGroupChatMuteChanged")), (QList<QVariantList>{{700, 1u}}));
    EXPECT_EQ(mutedSpy.count(), 1);
    bool muted = false;
    model.getChatMuted(20, muted);
    EXPECT_TRUE(muted);

    api_->calls.clear();
    // The return value is false for the group and for the single chat alike; the recorded call is
    // what tells them apart.
    EXPECT_FALSE(model.sendChatActivityStatus(20, CoreApi::ChatActivity(3)));
    const QList<QVariantList> activity = api_->calls.named(QStringLiteral("setGroupActivityStatus"));
    ASSERT_EQ(activity.size(), 1);
    // Chat 20 was seeded with four members, 1, 5, 6 and 7, and the list sent has as many entries.
    EXPECT_EQ(activity.first().at(1).toList().size(), 4);
    EXPECT_FALSE(model.sendChatActivityStatus(11, CoreApi::ChatActivity(3)));
    EXPECT_EQ(api_->calls.count(QStringLiteral("setGroupActivityStatus")), 1);

    QSignalSpy typing(&model, &ChatsModel::callbackChatActivityStatusChanged);
    emit api_->callbackGroupChatActivityStatusNotify(700, hashOf(5), CoreApi::ChatActivity(2));
    // Contact 8 is known but is no member of chat 20, so this notice is dropped. The one for 5
    // arrives with the hash turned into the contact id.
    emit api_->callbackGroupChatActivityStatusNotify(700, hashOf(8), CoreApi::ChatActivity(2));
    ASSERT_EQ(typing.count(), 1);
    EXPECT_EQ(typing.first().at(1).toLongLong(), 5);

    {
        // The block limits the capture to this one call. The whole text is compared, so a change
        // to the log message has to be made here too.
        LogCapture warnings("c.chats.md", QtWarningMsg);
        model.sendChatScreenshotTaken(30);
        EXPECT_EQ(warnings.lines(),
                  QStringList{QStringLiteral("ChatsModel ChatModel::sendChatScreenshotTaken into channel. Silent it.")});
    }
    EXPECT_EQ(api_->calls.count(QStringLiteral("cacheRequest")), 0);
    // The same call in a single chat does send a request, which shows that the silence above comes
    // from the chat being a channel.
    model.sendChatScreenshotTaken(11);
    EXPECT_EQ(api_->calls.count(QStringLiteral("cacheRequest")), 1);
}

}  // namespace
