/*
 * Checks the controller's requests about chats: creating groups and channels, opening single
 * chats, changing members and names, fetching join links, and finding chats or comments by URL.
 * The test chats model records each request as a line of text or a creation record. It answers
 * either inside the call or when the test emits its callback signal, and the tests then compare
 * those records with what the callers' delegates received. Much of the file is about pairing:
 * which waiting caller gets a notification, that it gets it once, and that deInitialize() drops
 * those still waiting. Join links are paired by chat id, comments information by URL, and chats by
 * URL by sending one request at a time.
 */
#include "chatscontrollerfixture.h"

#include <QCoreApplication>

#include <functional>

using namespace CoreApi;

namespace {

constexpr qint64 kGroupsGroupChat = 10;
constexpr qint64 kGroupsOtherGroupChat = 11;
constexpr qint64 kGroupsSingleChat = 12;
constexpr qint64 kGroupsPeer = 300;
// The constructor below adds no chat with this id.
constexpr qint64 kGroupsUnknownChat = 99;

// The flags set in a property record, in order.
QList<int> groupsSetFlags(const ChatProperties& properties)
{
    // Indexes into the flags array, not bits of the properties word: with flags 1 and 11 set the
    // list is {1, 11}, whereas toBits() puts flag 11 in bit 12.
    QList<int> set;
    for (int i = 0; i < ChatProperties::FlagCount; ++i) {
        if (properties.flags[size_t(i)])
            set << i;
    }
    return set;
}

QStringList groupsDescribed(const QList<ContactIdWithDescription>& members)
{
    // An empty description leaves the colon at the end, as in "5:", so it stays visible in a
    // comparison.
    QStringList described;
    for (const ContactIdWithDescription& member : members)
        described << QStringLiteral("%1:%2").arg(member.contactId).arg(member.description);
    return described;
}

}  // namespace

class ChatsControllerGroupsTest : public ChatsControllerFixture
{
protected:
    ChatsControllerGroupsTest()
    {
        chats_->add(kGroupsGroupChat, GroupChat, 1000);
        chats_->add(kGroupsOtherGroupChat, GroupChat, 1001);
        // The last value makes contact 300 the peer of chat 12, which is how the open requests
        // find this chat.
        chats_->add(kGroupsSingleChat, SingleChat, 1002, kGroupsPeer);
        controller_ = makeController();
        controller_->setObjectName(QStringLiteral("chats"));
        controller_->initialize();
    }

    // The context object given to the delegates. It is declared before controller_, so it is
    // destroyed after the fixture has let go of the controller.
    QObject receiver_;
    std::shared_ptr<ChatsController> controller_;
};

// --- creation -------------------------------------------------------------------

TEST_F(ChatsControllerGroupsTest, TheFixedVariantsSetTheirPresetFlagsAndPassTheRestThrough)
{
    using Variant = std::function<qlonglong(ChatsController&)>;
    struct Case
    {
        const char* name;
        Variant create;
        QList<int> flags;
    };
    const QList<qint64> ids{5, 6};
    // The caller passes no flags to these variants, so the controller has to add them. The
    // unencrypted channel is the plain channel plus flags 5 and 6, and the free-to-join group
    // shares 0, 2, 5 and 6 with it but leaves out 1, 3 and 4.
    const Case cases[] = {
        {"channel",
         [&](ChatsController& c) { return c.requestCreateChannelWithAvatar(ids, QStringLiteral("n"), "big", "small"); },
         {0, 1, 2, 3, 4}},
        {"unencrypted channel",
         [&](ChatsController& c) { return c.requestCreateUnencryptedChannel(ids, QStringLiteral("n"), "big", "small"); },
         {0, 1, 2, 3, 4, 5, 6}},
        {"free-to-join group",
         [&](ChatsController& c) {
             return c.requestCreateUnencryptedFreeToJoinGroupChat(ids, QStringLiteral("n"), "big", "small");
         },
         {0, 2, 5, 6}},
    };
    for (const Case& c : cases) {
        // Read before the request, so that it is the id the model is about to hand out.
        const qint64 reserved = chats_->nextGroupChatId;
        EXPECT_EQ(c.create(*controller_), reserved) << c.name;
        // last() must not be called on an empty list, so a request that never reached the model
        // stops the test here.
        ASSERT_FALSE(chats_->createRequests.isEmpty());
        const auto& request = chats_->createRequests.last();
        EXPECT_EQ(groupsSetFlags(request.properties), c.flags) << c.name;
        EXPECT_EQ(groupsDescribed(request.members), (QStringList{"5:", "6:"})) << c.name;
        EXPECT_EQ(request.name, QStringLiteral("n")) << c.name;
        EXPECT_EQ(request.bigAvatar, QByteArray("big")) << c.name;
        EXPECT_EQ(request.smallAvatar, QByteArray("small")) << c.name;
    }
}

TEST_F(ChatsControllerGroupsTest, PlainIdsBecomeMembersWithEmptyDescriptionsInOrderWithoutAvatarsOrFlags)
{
    // 700 is the first id that the test model hands out.
    EXPECT_EQ(controller_->requestCreateGroupChatV2({7, 3, 9}, QStringLiteral("team")), 700);

    ASSERT_EQ(chats_->createRequests.size(), 1);
    const auto& request = chats_->createRequests[0];
    // The ids are unsorted on purpose: 7, 3, 9 must come through in the caller's order.
    EXPECT_EQ(groupsDescribed(request.members), (QStringList{"7:", "3:", "9:"}));
    EXPECT_EQ(request.name, QStringLiteral("team"));
    EXPECT_TRUE(request.bigAvatar.isEmpty());
    EXPECT_TRUE(request.smallAvatar.isEmpty());
    EXPECT_TRUE(groupsSetFlags(request.properties).isEmpty());
}

TEST_F(ChatsControllerGroupsTest, EveryVariantReturnsTheModelsIdAndTheCallersFlagsReachTheModel)
{
    ChatProperties own;
    // Flag 1 has the same index as its bit and flag 11 does not, so the pair can show a mix-up of
    // the two numberings in the last check.
    own.flags[1] = true;
    own.flags[11] = true;
    const QList<ContactIdWithDescription> described{{4, QStringLiteral("boss")}, {8, QString()}};
    const QList<qint64> ids{4, 8};
    const QString name = QStringLiteral("g");
    using Variant = std::function<qlonglong()>;
    struct Case
    {
        const char* name;
        Variant create;
        bool avatars;
        bool callersFlags;
        QStringList members;
    };
    ChatsController& c = *controller_;
    // Two columns say what a variant takes: avatars and the caller's flags. The V2 forms take no
    // flags and V3 to V5 do. The forms built from plain ids must give empty descriptions, while V4
    // and V5 keep "boss".
    const Case cases[] = {
        {"V2", [&] { return c.requestCreateGroupChatV2(ids, name); }, false, false, {"4:", "8:"}},
        {"WithAvatarV2", [&] { return c.requestCreateGroupChatWithAvatarV2(ids, name, "b", "s"); }, true, false,
         {"4:", "8:"}},
        {"V3", [&] { return c.requestCreateGroupChatV3(ids, name, own); }, false, true, {"4:", "8:"}},
        {"WithAvatarV3", [&] { return c.requestCreateGroupChatWithAvatarV3(ids, name, "b", "s", own); }, true, true,
         {"4:", "8:"}},
        {"V4", [&] { return c.requestCreateGroupChatV4(described, name, own); }, false, true, {"4:boss", "8:"}},
        {"WithAvatarV4", [&] { return c.requestCreateGroupChatWithAvatarV4(described, name, "b", "s", own); }, true,
         true, {"4:boss", "8:"}},
        {"V5", [&] { return c.requestCreateGroupChatV5(described, name, own); }, false, true, {"4:boss", "8:"}},
        {"WithAvatarV5", [&] { return c.requestCreateGroupChatWithAvatarV5(described, name, "b", "s", own); }, true,
         true, {"4:boss", "8:"}},
    };
    for (const Case& k : cases) {
        const qint64 reserved = chats_->nextGroupChatId;
        EXPECT_EQ(k.create(), reserved) << k.name;
        const auto& request = chats_->createRequests.last();
        EXPECT_EQ(groupsDescribed(request.members), k.members) << k.name;
        EXPECT_EQ(request.name, name) << k.name;
        EXPECT_EQ(request.bigAvatar, QByteArray(k.avatars ? "b" : "")) << k.name;
        EXPECT_EQ(request.smallAvatar, QByteArray(k.avatars ? "s" : "")) << k.name;
        // A variant without a flags parameter must send default properties, so nothing may be left
        // over from an earlier case.
        EXPECT_EQ(request.properties, k.callersFlags ? own : ChatProperties()) << k.name;
    }
    // Flag 11 travels in bit 12 of the properties word; bit 11 stays clear.
    EXPECT_EQ(chats_->createRequests.last().properties.toBits(), (1u << 1) | (1u << 12));
}

TEST_F(ChatsControllerGroupsTest, AFailedCreationStillAnswersTheReservedIdItsOutcomeArrivesUnder)
{
    // With 0 as the model's next id the call answers 0: the controller passes the id on as it is
    // and puts no error value in its place.
    chats_->nextGroupChatId = 0;
    EXPECT_EQ(controller_->requestCreateChannelWithAvatar({1}, QStringLiteral("x"), {}, {}), 0);
}

// --- single chats -----------------------------------------------------------------

TEST_F(ChatsControllerGroupsTest, OpeningAnExistingSingleChatAnswersAtOnceWithoutAskingTheModel)
{
    QSignalSpy opened(controller_.get(), &ChatsController::callbackOpenSingleChatResult);

    // Contact 300 is the peer of chat 12, so the id is known without the model. This form reports
    // it twice, as the return value and through the signal.
    EXPECT_EQ(controller_->requestOpenSingleChat(kGroupsPeer), kGroupsSingleChat);
    // No event loop ran: the signal came from inside the request.
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toLongLong(), kGroupsSingleChat);

    QList<QPair<int, qint64>> answers;
    controller_->requestOpenSingleChatV2(
        kGroupsPeer, OpenSingleChatResultDelegate::inPlace(&receiver_, [&](OpenSingleChatResult result, qint64 chatId) {
            answers.append({int(result), chatId});
        }));
    // The V2 form has answered through its delegate by the time the call returns, with result 0
    // and the existing chat's id.
    EXPECT_EQ(answers, (QList<QPair<int, qint64>>{{0, kGroupsSingleChat}}));
    EXPECT_TRUE(chats_->groupRequests.isEmpty()) << chats_->groupRequests.join('\n').toStdString();
    // The count is still 1 from the first form: V2 answers its delegate and does not emit the
    // signal as well.
    EXPECT_EQ(opened.count(), 1);
}

TEST_F(ChatsControllerGroupsTest, OpeningANewSingleChatIsTheModelsAndItsAnswer)
{
    QSignalSpy opened(controller_.get(), &ChatsController::callbackOpenSingleChatResult);
    // No chat has 555 or 556 as its peer, so both requests have to go to the model, which returns
    // this id for the first.
    chats_->newSingleChatId = 41;
    EXPECT_EQ(controller_->requestOpenSingleChat(555), 41);
    // The return value is just the model's id for the chat to come. The signal reports an outcome,
    // and there is none yet.
    EXPECT_EQ(opened.count(), 0);

    QList<QPair<int, qint64>> answers;
    controller_->requestOpenSingleChatV2(
        556, OpenSingleChatResultDelegate::inPlace(&receiver_, [&](OpenSingleChatResult result, qint64 chatId) {
            answers.append({int(result), chatId});
        }));
    EXPECT_EQ(chats_->groupRequests, (QStringList{"requestOpenSingleChat 555", "requestOpenSingleChatV2 556"}));
    EXPECT_TRUE(answers.isEmpty());
    // The model answers the caller's own delegate.
    ASSERT_EQ(chats_->openSingleChatDelegates.size(), 1);
    // Calling the stored delegate plays the server's refusal. It reaches the caller's lambda
    // directly, which shows that the controller handed the delegate on instead of keeping it.
    chats_->openSingleChatDelegates[0](OpenSingleChatServerRefused, 0);
    EXPECT_EQ(answers, (QList<QPair<int, qint64>>{{int(OpenSingleChatServerRefused), 0}}));
}

// --- members, administrators, names and avatars ------------------------------------

TEST_F(ChatsControllerGroupsTest, AdminNameAvatarAndInfoRequestsReachTheModelUnchanged)
{
    controller_->requestSetChatAdmin(kGroupsGroupChat, 5, true);
    controller_->requestSetChatAdmin(kGroupsGroupChat, 6, false);
    // The spaces around the name are there to show that the controller does not trim it: the
    // recorded line has three spaces after 10, one as separator and two from the name.
    controller_->requestUpdateChatName(kGroupsGroupChat, QStringLiteral("  new name "));
    controller_->requestUpdateChatAvatarV2(kGroupsGroupChat, "BIG", "small");
    controller_->requestUpdateChatNameAndAvatarV2(kGroupsOtherGroupChat, QStringLiteral("n2"), "B2", "s2");
    // The controller does not hold chat 99 and passes the request on all the same, so the check is
    // left to the model.
    controller_->requestChatInfoUpdate(kGroupsUnknownChat);

    EXPECT_EQ(chats_->groupRequests, (QStringList{"requestSetChatAdmin 10 5 1", "requestSetChatAdmin 10 6 0",
                                                  "requestUpdateChatName 10   new name ",
                                                  "requestUpdateChatAvatarV2 10 BIG small",
                                                  "requestUpdateChatNameAndAvatarV2 11 n2 B2 s2",
                                                  "requestChatInfoUpdate 99"}));
}

TEST_F(ChatsControllerGroupsTest, WholeListMemberRequestsGoStraightToTheModelOneAfterAnother)
{
    QList<int> answers;
    // One delegate serves the three requests, so the number of answers shows that none was lost or
    // given twice.
    const auto delegate = ChatMembersResultDelegate::inPlace(
        &receiver_, [&](UpdateChatMembersResult result) { answers.append(int(result)); });
    // The model answers member requests with this result, so the test covers the failure path too.
    chats_->membersAnswer = UpdateChatMembersNetworkError;

    // No member queue: a second request goes out while the first has no server answer.
    controller_->requestAddMembersToChatV3(kGroupsGroupChat, {{5, QStringLiteral("a")}, {6, QString()}}, delegate);
    controller_->requestAddMembersToChatV3(kGroupsGroupChat, {{7, QString()}}, delegate);
    controller_->requestRemoveMembersFromChatV2(kGroupsGroupChat, {5, 6}, delegate);

    // Three requests give three lines: a network error neither holds back the next request nor
    // makes the controller send one again.
    EXPECT_EQ(chats_->groupRequests,
              (QStringList{"requestAddMembersToChatV3 10 5:a,6:", "requestAddMembersToChatV3 10 7:",
                           "requestRemoveMembersFromChatV2 10 5,6"}));
    EXPECT_EQ(answers, (QList<int>{UpdateChatMembersNetworkError, UpdateChatMembersNetworkError,
                                   UpdateChatMembersNetworkError}));
}

// --- join links -------------------------------------------------------------------

class ChatsControllerJoinUrlTest : public ChatsControllerGroupsTest
{
protected:
    ChatJoinUrlResultDelegate recorder(QStringList& answers)
    {
        // Writes "result url", so an empty URL leaves a trailing space, as in "1 ".
        return ChatJoinUrlResultDelegate::inPlace(&receiver_, [&answers](ChatJoinUrlResult result, const QString& url) {
            answers << QStringLiteral("%1 %2").arg(int(result)).arg(url);
        });
    }
};

TEST_F(ChatsControllerJoinUrlTest, AnswersInReverseOrderReachEachRequestOnceAndALaterOneNobody)
{
    QStringList first;
    QStringList second;
    controller_->requestChatJoinUrl(kGroupsGroupChat, recorder(first));
    controller_->requestChatJoinUrl(kGroupsOtherGroupChat, recorder(second));
    EXPECT_EQ(chats_->groupRequests, (QStringList{"requestChatJoinUrl 10", "requestChatJoinUrl 11"}));

    // The second request is answered first. The notification carries the chat id, and that is what
    // keeps it away from the request for chat 10.
    emit chats_->callbackJoinUrlResult(kGroupsOtherGroupChat, ChatJoinUrlOk, QStringLiteral("https://j/11"));
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(second, QStringList{"0 https://j/11"});

    // The URL is handed on together with the error result; the controller does not blank it.
    emit chats_->callbackJoinUrlResult(kGroupsGroupChat, ChatJoinUrlServerError, QStringLiteral("https://j/10"));
    EXPECT_EQ(first, QStringList{"2 https://j/10"});

    // Both requests are settled, so these repeats must find nobody waiting, even with a chat id
    // that matched before.
    emit chats_->callbackJoinUrlResult(kGroupsGroupChat, ChatJoinUrlOk, QStringLiteral("https://j/again"));
    emit chats_->callbackJoinUrlResult(kGroupsOtherGroupChat, ChatJoinUrlOk, QStringLiteral("https://j/again"));
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(second.size(), 1);
}

TEST_F(ChatsControllerJoinUrlTest, OneAnswerServesOneOfTwoRequestsForTheSameChat)
{
    QStringList first;
    QStringList second;
    controller_->requestChatJoinUrl(kGroupsGroupChat, recorder(first));
    controller_->requestChatJoinUrl(kGroupsGroupChat, recorder(second));

    // Both waiting requests match by chat id, so the id alone cannot decide. The older one takes
    // the notification, and the other has to stay in place for the next.
    emit chats_->callbackJoinUrlResult(kGroupsGroupChat, ChatJoinUrlOk, QStringLiteral("u1"));
    EXPECT_EQ(first, QStringList{"0 u1"});
    EXPECT_TRUE(second.isEmpty());
    emit chats_->callbackJoinUrlResult(kGroupsGroupChat, ChatJoinUrlOk, QStringLiteral("u2"));
    // The second notification must not reach the first caller again, so its list is compared once
    // more.
    EXPECT_EQ(first, QStringList{"0 u1"});
    EXPECT_EQ(second, QStringList{"0 u2"});
}

TEST_F(ChatsControllerJoinUrlTest, AnUnknownChatIsAnsweredFromInsideTheModelCall)
{
    QStringList answers;
    // The model emits its answer before requestChatJoinUrl() returns. The handler therefore has to
    // be attached before the model is asked, or this answer would be lost.
    controller_->requestChatJoinUrl(kGroupsUnknownChat, recorder(answers));
    EXPECT_EQ(answers, QStringList{"1 "});
    // The inner answer has used up the request, so a later notification for the same chat changes
    // nothing.
    emit chats_->callbackJoinUrlResult(kGroupsUnknownChat, ChatJoinUrlOk, QStringLiteral("late"));
    EXPECT_EQ(answers.size(), 1);
}

// --- chats by URL -----------------------------------------------------------------

class ChatsControllerChatByUrlTest : public ChatsControllerGroupsTest
{
protected:
    ChatByUrlResultDelegate recorder(QStringList& answers)
    {
        // Writes "result chatId", such as "0 55" for a found chat.
        return ChatByUrlResultDelegate::inPlace(&receiver_, [&answers](ChatByUrlResult result, qint64 chatId) {
            answers << QStringLiteral("%1 %2").arg(int(result)).arg(chatId);
        });
    }
};

// This notification carries a chat id and a result but no URL, so two open requests could not be
// told apart. The controller therefore keeps later requests in a queue until the current one is
// answered.
TEST_F(ChatsControllerChatByUrlTest, OneRequestIsOutAtATimeAndEachCallerGetsItsOwnAnswerOnce)
{
    QStringList first;
    QStringList second;
    controller_->requestChatByUrl(QStringLiteral("a.example/1"), recorder(first));
    controller_->requestChatByUrl(QStringLiteral("a.example/2"), recorder(second));
    EXPECT_EQ(chats_->groupRequests, QStringList{"requestChatByUrl a.example/1"});

    // One notification does two things: it answers the first caller and lets the queued request go
    // out to the model.
    emit chats_->callbackChatByUrlResult(55, ChatByUrlOk);
    EXPECT_EQ(first, QStringList{"0 55"});
    EXPECT_TRUE(second.isEmpty());
    // The second goes out only now.
    EXPECT_EQ(chats_->groupRequests,
              (QStringList{"requestChatByUrl a.example/1", "requestChatByUrl a.example/2"}));

    // A failed look-up settles its request just as a success does, and the result and the 0 arrive
    // as they are.
    emit chats_->callbackChatByUrlResult(0, ChatByUrlUnavailable);
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(second, QStringList{"2 0"});

    // The queue is empty now. A stray notification must neither reach an earlier caller nor send
    // anything again, hence the unchanged count of 2 requests.
    emit chats_->callbackChatByUrlResult(56, ChatByUrlOk);
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(second.size(), 1);
    EXPECT_EQ(chats_->groupRequests.size(), 2);
}

TEST_F(ChatsControllerChatByUrlTest, ARequestMadeFromInsideAnAnswerGoesOutOnce)
{
    QStringList answers;
    QStringList nested;
    controller_->requestChatByUrl(
        QStringLiteral("a.example/1"),
        ChatByUrlResultDelegate::inPlace(&receiver_, [&](ChatByUrlResult result, qint64 chatId) {
            answers << QStringLiteral("%1 %2").arg(int(result)).arg(chatId);
            // Runs while the controller is still handling the first answer. Sending from here and
            // sending the next in line after the answer could both pick up this request, which
            // would put it out twice.
            controller_->requestChatByUrl(QStringLiteral("a.example/3"), recorder(nested));
        }));
    emit chats_->callbackChatByUrlResult(5, ChatByUrlOk);

    EXPECT_EQ(answers, QStringList{"0 5"});
    // One line for a.example/3 is the point of the test: two would mean a double send, none would
    // mean that it was left stuck in the queue.
    EXPECT_EQ(chats_->groupRequests,
              (QStringList{"requestChatByUrl a.example/1", "requestChatByUrl a.example/3"}));
    // The new request has its own place in the queue, so this answer goes to the nested recorder
    // and does not run the first delegate again.
    emit chats_->callbackChatByUrlResult(6, ChatByUrlOk);
    EXPECT_EQ(nested, QStringList{"0 6"});
    EXPECT_EQ(answers.size(), 1);
}

TEST_F(ChatsControllerChatByUrlTest, DeinitialisationDropsTheWaitingRequestsSoThatLaterOnesGoOut)
{
    QStringList dropped;
    controller_->requestChatByUrl(QStringLiteral("a.example/1"), recorder(dropped));
    // At this point a.example/1 is out with the model and a.example/2 is waiting, so the shutdown
    // has to drop one request of each kind.
    controller_->requestChatByUrl(QStringLiteral("a.example/2"), recorder(dropped));
    controller_->deInitialize();
    controller_->initialize();
    // The model may still answer the request from before the shutdown. After the restart that
    // answer must find no caller.
    emit chats_->callbackChatByUrlResult(5, ChatByUrlOk);
    EXPECT_TRUE(dropped.isEmpty());

    QStringList answers;
    controller_->requestChatByUrl(QStringLiteral("a.example/4"), recorder(answers));
    // If the dropped a.example/1 still counted as being out, this request would be queued behind
    // it and not appear here.
    EXPECT_EQ(chats_->groupRequests.last(), QStringLiteral("requestChatByUrl a.example/4"));
    emit chats_->callbackChatByUrlResult(7, ChatByUrlOk);
    EXPECT_EQ(answers, QStringList{"0 7"});
    EXPECT_TRUE(dropped.isEmpty());
}

TEST_F(ChatsControllerGroupsTest, TheCommentsCountIsTenForAnyUrlAndAsksNobody)
{
    // A null URL and a full one get the same answer, so the URL is not even checked for being
    // empty.
    for (const QString& url : {QString(), QStringLiteral("https://x.example/a")}) {
        QList<QPair<int, int>> answers;
        controller_->requestChatByUrlCommentsCount(
            url, ChatByUrlCommentsCountResultDelegate::inPlace(&receiver_, [&](ChatByUrlCommentsCountResult r, int n) {
                answers.append({int(r), n});
            }));
        // The answer is there as soon as the call returns: result 0 and the fixed count 10.
        EXPECT_EQ(answers, (QList<QPair<int, int>>{{0, 10}}));
    }
    EXPECT_TRUE(chats_->groupRequests.isEmpty());
}

// --- comments information by URL --------------------------------------------------

class ChatsControllerCommentsInfoTest : public ChatsControllerGroupsTest
{
protected:
    ChatCommentsInfoByUrlResultDelegate recorder(QStringList& answers)
    {
        return ChatCommentsInfoByUrlResultDelegate::inPlace(
            &receiver_, [&answers](ChatCommentsInfoByUrlResult result, int count, const QList<qint64>& ids) {
                // The ids go into brackets, so an answer without commenters reads "0 1 []" and the
                // count stays apart from the list.
                QStringList described;
                for (const qint64 id : ids)
                    described << QString::number(id);
                answers << QStringLiteral("%1 %2 [%3]").arg(int(result)).arg(count).arg(described.join(','));
            });
    }
};

TEST_F(ChatsControllerCommentsInfoTest, TheAnswerForTheRequestedUrlArrivesOnceWithTheCommentersAsContacts)
{
    // Maps a contact card to a pair of result and contact id. Results 0 and 1 yield a usable
    // contact, while 2 stands for a card that gives none.
    contacts_->temporaryContacts = {{"known", {1, 52}}, {"new", {0, 51}}, {"broken", {2, 53}}};
    QStringList answers;
    controller_->requestChatCommentsInfoByUrl(QStringLiteral("p.example/post"), recorder(answers));
    EXPECT_EQ(chats_->groupRequests, QStringList{"requestChatCommentsInfoByUrl p.example/post"});

    // The cards are deliberately not in order of id, and the broken one stands in the middle, so
    // the answer shows both the order and the gap.
    const QList<QPair<QByteArray, QByteArray>> cards{{"known", "b"}, {"broken", "c"}, {"new", "a"}};
    // The notification names its URL, so one for another post must leave the request waiting.
    emit chats_->callbackChatCommentsInfoByUrl(QStringLiteral("q.example/post"), ChatCommentsInfoOk, 4, cards);
    EXPECT_TRUE(answers.isEmpty());
    emit chats_->callbackChatCommentsInfoByUrl(QStringLiteral("p.example/post"), ChatCommentsInfoOk, 9, cards);
    // The ids follow the cards: known gives 52, broken is left out, new gives 51. The count 9
    // comes from the notification and is not the length of the list.
    EXPECT_EQ(answers, QStringList{"0 9 [52,51]"});
    emit chats_->callbackChatCommentsInfoByUrl(QStringLiteral("p.example/post"), ChatCommentsInfoOk, 9, cards);
    EXPECT_EQ(answers.size(), 1);
}

TEST_F(ChatsControllerCommentsInfoTest, TwoRequestsForOneUrlTakeOneAnswerEach)
{
    QStringList first;
    QStringList second;
    controller_->requestChatCommentsInfoByUrl(QStringLiteral("p.example/post"), recorder(first));
    controller_->requestChatCommentsInfoByUrl(QStringLiteral("p.example/post"), recorder(second));
    // Both are asked for at once; the answers are taken in request order.
    EXPECT_EQ(chats_->groupRequests.size(), 2);

    // Both requests match the URL, so the older one takes this answer and the second waits, as
    // with two join-link requests for one chat.
    emit chats_->callbackChatCommentsInfoByUrl(QStringLiteral("p.example/post"), ChatCommentsInfoOk, 1, {});
    EXPECT_EQ(first, QStringList{"0 1 []"});
    EXPECT_TRUE(second.isEmpty());
    emit chats_->callbackChatCommentsInfoByUrl(QStringLiteral("p.example/post"), ChatCommentsInfoUnavailable, 0, {});
    EXPECT_EQ(second, QStringList{"2 0 []"});
    // Nobody waits for this URL any more, so the third notification must leave both lists at one
    // entry.
    emit chats_->callbackChatCommentsInfoByUrl(QStringLiteral("p.example/post"), ChatCommentsInfoOk, 3, {});
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(second.size(), 1);
}

TEST_F(ChatsControllerCommentsInfoTest, AnAnswerAfterDeinitialisationReachesOnlyTheNewRequest)
{
    QStringList dropped;
    controller_->requestChatCommentsInfoByUrl(QStringLiteral("p.example/post"), recorder(dropped));
    // Unlike a chat looked up by URL, an old answer here still matches by URL after the restart,
    // so the old handler itself has to be gone.
    controller_->deInitialize();
    controller_->initialize();

    QStringList first;
    QStringList second;
    controller_->requestChatCommentsInfoByUrl(QStringLiteral("p.example/post"), recorder(first));
    controller_->requestChatCommentsInfoByUrl(QStringLiteral("p.example/post"), recorder(second));
    // Were the dropped request still attached, it would be the oldest match and take this
    // notification, and the first new request would get nothing.
    emit chats_->callbackChatCommentsInfoByUrl(QStringLiteral("p.example/post"), ChatCommentsInfoOk, 1, {});
    EXPECT_TRUE(dropped.isEmpty());
    EXPECT_EQ(first, QStringList{"0 1 []"});
    EXPECT_TRUE(second.isEmpty());
    // The second new request gets the next notification with count 2, so the order of requests
    // holds after a restart too.
    emit chats_->callbackChatCommentsInfoByUrl(QStringLiteral("p.example/post"), ChatCommentsInfoOk, 2, {});
    EXPECT_EQ(second, QStringList{"0 2 []"});
}
