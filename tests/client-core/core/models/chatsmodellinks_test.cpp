/*
 * Exercises how ChatsModel turns join links, parent URLs and link requests into server calls, and
 * how it turns the server's answers into signals. Each test calls the model or emits a signal of
 * the faked services, then compares the recorded calls in api_ and the signals caught by
 * QSignalSpy. Requests are paired with their answers mostly by an opaque number that grows by one
 * per request, so the literal numbers 1001, 1002 and so on depend on the order of calls in the
 * test. Time passes only through clock_, which startLinks() has to connect before a join is
 * accepted.
 */
#include "client-core/core/models/chatsmodelfixture.h"
#include "core/network/serverendpoint.h"
#include "support/logcapture.h"
#include "support/manualtimerclock.h"

#include <QSignalSpy>

namespace {

// A channel 20 (server id 700) the account belongs to; joins time out on a
// clock the test moves.
class ChatsModelLinksTest : public ChatsModelFixture
{
protected:
    // Call this first in a test. Local chat ids and server ids differ: chat 20 is 700 on the
    // server and chat 11 is 600. With the storage sequence at 50, the first chat created during a
    // test gets id 51, which the expectations below rely on.
    ChatsModel& startLinks()
    {
        putChat(20, 3, {{kMyId, 1}}, 700);
        putChat(11, 0, {{5, 1}}, 600);
        ChatsModel& model = start();
        model.setTimerFactory(clock_.factory());
        storage_->sequence = 50;
        return model;
    }
    // Both values go through a single arg() call, so a percent sign inside chid would not be taken
    // for a placeholder. chatLink("901", "77") ends in "//join?chid=901&key=77".
    static QString chatLink(const QString& chid, const QString& key)
    {
        return appUrlSchemePrefix() + QStringLiteral("//join?chid=%1&key=%2").arg(chid, key);
    }
    // Describes a chat as the server would deliver it. The only member has the hash "hash-5",
    // which lets the chat be created at once; the stalled test swaps in an unknown hash to hold
    // the creation back. temporary marks a chat that is shown but not joined.
    static ChatInfoParams linksChatParams(bool temporary)
    {
        GroupChatMemberInfo member;
        member.loginHash = "hash-5";
        ChatInfoParams params;
        params.chatName = QStringLiteral("linked");
        params.image = "avatar";
        params.members = {member};
        params.temporary = temporary;
        return params;
    }
    static QVariant processed(bool value) { return QVariant(value); }
    // The setting is stored per URL, under the pair of name and URL. A URL never recorded gives an
    // invalid QVariant, which differs from processed(true).
    QVariant autoJoinValue(const QString& url) const
    {
        return settings_->values.value(qMakePair(QStringLiteral("autoJoinChannelsProcessed"), url));
    }

    // The model's timers come from this clock's factory, so a time-out fires only inside
    // advance().
    ManualTimerClock clock_;
};

TEST_F(ChatsModelLinksTest, ChannelListJoinsWhatItCanWhileOnline)
{
    // One link for each way through the list: a valid link to a foreign channel, a link whose chid
    // is no number, a link to the channel already joined, a URL recorded as processed, and a web
    // address that must be resolved first.
    ChatsModel& model = startLinks();
    const QString joinable = chatLink(QStringLiteral("901"), QStringLiteral("77"));
    const QString malformed = chatLink(QStringLiteral("abc"), QStringLiteral("77"));
    const QString member = chatLink(QStringLiteral("700"), QStringLiteral("1"));
    const QString done = QStringLiteral("https://example.org/done");
    const QString web = QStringLiteral("https://example.org/channel");
    settings_->values.insert(qMakePair(QStringLiteral("autoJoinChannelsProcessed"), done), true);

    // Offline the list only waits.
    emit serviceInfo_->callbackChannelsToSubscribeReceived({joinable, web});
    EXPECT_TRUE(api_->calls.isEmpty());

    // Going online works through the list that waited.
    dispatcher_->setOnlineState(true);
    // The comparison includes the order: the pending chat info requests go out before the waiting
    // list is worked through.
    EXPECT_EQ(api_->calls.names(),
              (QStringList{QStringLiteral("sendPendingGroupChatInfoRequests"), QStringLiteral("requestJoinToChat"),
                           QStringLiteral("requestWhichUrl")}));
    api_->calls.clear();
    // The next two requests thereby get 1001 and 1002, whatever was sent while going online.
    api_->lastOpaque = 1000;
    QSignalSpy joined(&model, &ChatsModel::callbackJoinToChatResult);
    {
        LogCapture debug("c.chats.md", QtDebugMsg);
        // joinable was already requested in the first round but never answered. It is requested
        // again here, so sending a request alone does not mark a URL as processed.
        emit serviceInfo_->callbackChannelsToSubscribeReceived({done, joinable, malformed, member, web});
        EXPECT_TRUE(debug.lines().contains(
            QStringLiteral("ChatsModel doProcessAutoJoinChannelsList Channel with url %1 already was joined. skip")
                .arg(done)));
    }
    // Five URLs lead to two calls: done, malformed and member send nothing.
    EXPECT_EQ(api_->calls.names(),
              (QStringList{QStringLiteral("requestJoinToChat"), QStringLiteral("requestWhichUrl")}));
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestJoinToChat")).first(),
              (QVariantList{quint64(1001), 901, 77, QString(), false}));
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestWhichUrl")).first(),
              (QVariantList{quint64(1002), web.toUtf8()}));
    // Already in that channel: remembered, not announced.
    EXPECT_EQ(autoJoinValue(member), processed(true));
    EXPECT_EQ(joined.count(), 0);

    // The web address resolves to an internal link: joined under the list's URL.
    emit api_->callbackWhichUrlResult(1002, GroupChatServerApiInterface::WhichUrlOk,
                                      CoreApi::IVUrlInfo{chatLink(QStringLiteral("902"), QStringLiteral("5")), {}, 2});
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestJoinToChat")).last(),
              (QVariantList{quint64(1003), 902, 5, QString(), false}));
    // The opaque number 1002 was used up by the first answer. The repeated one is dropped, so the
    // count stays at two joins, for 901 and 902, and 903 is never requested.
    emit api_->callbackWhichUrlResult(1002, GroupChatServerApiInterface::WhichUrlOk,
                                      CoreApi::IVUrlInfo{chatLink(QStringLiteral("903"), QStringLiteral("5")), {}, 2});
    EXPECT_EQ(api_->calls.count(QStringLiteral("requestJoinToChat")), 2);

    // The same join asked for directly answers 3.
    model.requestJoinToChat(700, 1, QString(), false);
    // The signal carries the local id 20, not the server id 700 that was passed in. This contrasts
    // with the list above, where the same membership stayed silent.
    ASSERT_EQ(joined.count(), 1);
    EXPECT_EQ(joined.first(), (QList<QVariant>{qlonglong(20), QVariant::fromValue(CoreApi::GetChatAlreadyJoined)}));
    // A one-to-one chat cannot be joined.
    model.requestJoinToChat(600, 1, QString(), false);
    EXPECT_EQ(joined.last().at(1).value<CoreApi::GetChatResult>(), CoreApi::GetChatNotJoinable);
}

TEST_F(ChatsModelLinksTest, AcceptedJoinWaitsForItsChatOrTimesOut)
{
    ChatsModel& model = startLinks();
    QSignalSpy joined(&model, &ChatsModel::callbackJoinToChatResult);
    QSignalSpy temporary(&model, &ChatsModel::callbackJoinTemporaryChatResult);

    model.requestJoinToChat(901, 77, QStringLiteral("https://ref"), false);
    // The server's consent alone is no answer to the caller. It starts a 20000 ms wait for the
    // chat itself, and the signal comes from whichever happens first, the chat's arrival or the
    // time-out.
    emit api_->callbackJoinToChatResult(1001, GroupChatServerApiInterface::JoinToChatOk);
    EXPECT_EQ(joined.count(), 0);
    ASSERT_EQ(clock_.timersMade(), 1);
    EXPECT_EQ(clock_.intervalOf(0), 20000);
    // One millisecond before the limit, so the timer is still running when the chat arrives and
    // has to be stopped by it.
    clock_.advance(19999);
    // The chat arrives in time, shown but not joined: it keeps the key.
    emit api_->callbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult::Ok, 901, linksChatParams(true));
    ASSERT_EQ(joined.count(), 1);
    EXPECT_EQ(joined.first(), (QList<QVariant>{qlonglong(51), QVariant::fromValue(CoreApi::GetChatOk)}));
    EXPECT_EQ(clock_.activeTimers(), 0);
    bool isTemporary = false;
    // The second argument is an output: it tells whether the chat is only shown temporarily.
    model.getChatJoined(51, isTemporary);
    EXPECT_TRUE(isTemporary);

    // Joining that chat later uses the stored key and answers as a temporary join.
    model.requestJoinChatByChatId(51);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestJoinToChat")).last(),
              (QVariantList{quint64(1002), 901, 77, QStringLiteral("https://ref"), false}));
    emit api_->callbackJoinToChatResult(1002, GroupChatServerApiInterface::JoinToChatOk);
    clock_.advance(20000);
    // The time-out reports chat id 0 through the temporary signal, while joined stays at one: the
    // way a join was started decides which signal answers it.
    ASSERT_EQ(temporary.count(), 1);
    EXPECT_EQ(temporary.first(), (QList<QVariant>{qlonglong(0), QVariant::fromValue(CoreApi::GetChatNetworkError)}));
    EXPECT_EQ(joined.count(), 1);

    // A join whose chat never comes.
    model.requestJoinToChat(904, 1, QString(), false);
    emit api_->callbackJoinToChatResult(1003, GroupChatServerApiInterface::JoinToChatOk);
    clock_.advance(20000);
    ASSERT_EQ(joined.count(), 2);
    EXPECT_EQ(joined.last(), (QList<QVariant>{qlonglong(0), QVariant::fromValue(CoreApi::GetChatNetworkError)}));

    // Both calls are answered without any server reply being emitted. Chat 20 comes from the
    // prepared storage, not from a link join, and gives GetChatUnknownError; id 99 belongs to no
    // chat here and gives GetChatNotJoinable.
    model.requestJoinChatByChatId(20);
    EXPECT_EQ(temporary.last().at(1).value<CoreApi::GetChatResult>(), CoreApi::GetChatUnknownError);
    model.requestJoinChatByChatId(99);
    EXPECT_EQ(temporary.last().at(1).value<CoreApi::GetChatResult>(), CoreApi::GetChatNotJoinable);
}

TEST_F(ChatsModelLinksTest, RefusedJoinIsAnsweredOnceAndForgotten)
{
    ChatsModel& model = startLinks();
    QSignalSpy joined(&model, &ChatsModel::callbackJoinToChatResult);
    model.requestJoinToChat(901, 1, QString(), false);
    model.requestJoinToChat(902, 1, QString(), false);
    // Refusals are answered immediately with chat id 0. A network error keeps its meaning, while
    // an invalid chat becomes GetChatUnknownError.
    emit api_->callbackJoinToChatResult(1001, GroupChatServerApiInterface::JoinToChatNetworkError);
    emit api_->callbackJoinToChatResult(1002, GroupChatServerApiInterface::JoinToChatInvalidChat);
    ASSERT_EQ(joined.count(), 2);
    EXPECT_EQ(joined.at(0), (QList<QVariant>{qlonglong(0), QVariant::fromValue(CoreApi::GetChatNetworkError)}));
    EXPECT_EQ(joined.at(1), (QList<QVariant>{qlonglong(0), QVariant::fromValue(CoreApi::GetChatUnknownError)}));
    // The chat turning up later answers nothing more.
    emit api_->callbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult::Ok, 901, linksChatParams(false));
    EXPECT_EQ(joined.count(), 2);
    // The 20000 ms wait belongs to accepted joins only, so two refusals create no timer.
    EXPECT_EQ(clock_.timersMade(), 0);
}

TEST_F(ChatsModelLinksTest, CommentsChatByParentUrl)
{
    ChatsModel& model = startLinks();
    QSignalSpy joined(&model, &ChatsModel::callbackCreateOrJoinNewGroupChatResult);
    // The return value 0 means no chat id is known yet; the result follows by signal. The last
    // argument reaches the server call inverted: true is sent as false here, and false as true for
    // page2.
    EXPECT_EQ(model.requestGetChatByParentUrl(QStringLiteral("https://page"), QStringLiteral("https://ref"), true), 0);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestCreateOrJoinNewGroupChat")).first(),
              (QVariantList{quint64(1001), QStringLiteral("https://page"), QStringLiteral("https://ref"), 0x7D, false}));
    model.requestGetChatByParentUrl(QStringLiteral("https://page2"), QString(), false);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestCreateOrJoinNewGroupChat")).last().at(4), QVariant(true));

    // Already cached and joined: answered at once.
    emit api_->callbackCreateOrJoinNewGroupChatResult(1001, GroupChatServerApiInterface::CreateOrJoinOk, 700);
    ASSERT_EQ(joined.count(), 1);
    EXPECT_EQ(joined.first(), (QList<QVariant>{qlonglong(20), QVariant::fromValue(CoreApi::GetChatOk)}));
    // Not yet here: answered by the chat's arrival.
    emit api_->callbackCreateOrJoinNewGroupChatResult(1002, GroupChatServerApiInterface::CreateOrJoinOk, 905);
    emit api_->callbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult::Ok, 905, linksChatParams(true));
    ASSERT_EQ(joined.count(), 2);
    EXPECT_EQ(joined.last(), (QList<QVariant>{qlonglong(51), QVariant::fromValue(CoreApi::GetChatOk)}));

    model.requestGetChatByParentUrl(QStringLiteral("https://page3"), QString(), true);
    model.requestGetChatByParentUrl(QStringLiteral("https://page4"), QString(), true);
    // A failed result carries server id 0 and is told apart by its opaque number. An unavailable
    // link becomes GetChatServerRefused, a disallowed one GetChatNetworkError.
    emit api_->callbackCreateOrJoinNewGroupChatResult(1003, GroupChatServerApiInterface::CreateOrJoinLinkUnavailable,
                                                      0);
    emit api_->callbackCreateOrJoinNewGroupChatResult(1004, GroupChatServerApiInterface::CreateOrJoinNotAllowed, 0);
    EXPECT_EQ(joined.at(2).at(1).value<CoreApi::GetChatResult>(), CoreApi::GetChatServerRefused);
    EXPECT_EQ(joined.at(3).at(1).value<CoreApi::GetChatResult>(), CoreApi::GetChatNetworkError);
    // Request 1003 was already closed by its refusal, so a later success for the same number adds
    // no fifth signal.
    emit api_->callbackCreateOrJoinNewGroupChatResult(1003, GroupChatServerApiInterface::CreateOrJoinOk, 906);
    EXPECT_EQ(joined.count(), 4);
}

// One row of the mapping from the server's result to the result the model reports.
struct ChatsModelCommentsCase
{
    GetLinkedChatInfoByUrlResult server;
    CoreApi::ChatCommentsInfoByUrlResult expected;
};

TEST_F(ChatsModelLinksTest, CommentsInfoResultsMapAndUnknownAnswersAreIgnored)
{
    ChatsModel& model = startLinks();
    QSignalSpy info(&model, &ChatsModel::callbackChatCommentsInfoByUrl);
    // The names of the two enums do not pair up one to one: three server results end in
    // ChatCommentsInfoInvalidUrl. A change to the model's mapping has to be matched here.
    const ChatsModelCommentsCase cases[] = {
        {GetLinkedChatInfoByUrlResult::Ok, CoreApi::ChatCommentsInfoOk},
        {GetLinkedChatInfoByUrlResult::LinkUnavailable, CoreApi::ChatCommentsInfoUnavailable},
        {GetLinkedChatInfoByUrlResult::UnknownError, CoreApi::ChatCommentsInfoNotAllowed},
        {GetLinkedChatInfoByUrlResult::NotAllowed, CoreApi::ChatCommentsInfoInvalidUrl},
        {GetLinkedChatInfoByUrlResult::InvalidLink, CoreApi::ChatCommentsInfoInvalidUrl},
        {GetLinkedChatInfoByUrlResult::NetworkError, CoreApi::ChatCommentsInfoInvalidUrl},
    };
    ChatCommentsInfoParams params;
    params.commentsCount = 12;
    params.lastComments = {qMakePair(QByteArray("a"), QByteArray("card"))};
    for (const ChatsModelCommentsCase& c : cases) {
        info.clear();
        model.requestChatCommentsInfoByUrl(QStringLiteral("https://page"));
        // The number differs in each round, so it is read back from the fake instead of being
        // written out.
        const quint64 opaque = api_->lastOpaque;
        emit api_->callbackGetChatCommentsInfoByUrlResult(c.server, opaque, 700, params);
        // The same answer twice: the first closes the request, and the second must not raise the
        // count above one.
        emit api_->callbackGetChatCommentsInfoByUrlResult(c.server, opaque, 700, params);
        ASSERT_EQ(info.count(), 1) << int(c.server);
        EXPECT_EQ(info.first().at(0).toString(), QStringLiteral("https://page"));
        EXPECT_EQ(info.first().at(1).value<CoreApi::ChatCommentsInfoByUrlResult>(), c.expected) << int(c.server);
        // The parameters always hold 12 comments, yet the count is passed on only with an Ok
        // result; the other results report 0.
        EXPECT_EQ(info.first().at(2).toInt(), c.server == GetLinkedChatInfoByUrlResult::Ok ? 12 : 0);
    }
}

TEST_F(ChatsModelLinksTest, JoinLinksAndChatsByUrl)
{
    ChatsModel& model = startLinks();
    QSignalSpy links(&model, &ChatsModel::callbackJoinUrlResult);
    // An unknown local id is answered at once with an empty URL, without asking the server.
    model.requestChatJoinUrl(99);
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links.first(), (QList<QVariant>{qlonglong(99), QVariant::fromValue(CoreApi::ChatJoinUrlUnknownChat),
                                              QString()}));
    model.requestChatJoinUrl(20);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestShortUrlToChat")), (QList<QVariantList>{{quint64(0), 700}}));
    emit api_->callbackJoinUrlResult(700, GroupChatServerApiInterface::JoinUrlOk, QStringLiteral("https://j/1"));
    // These answers are matched by server id, not by request: a second answer for 700 is reported
    // too, although only one link was requested. Server id 799 belongs to no chat and is dropped,
    // which leaves three signals including the one for chat 99.
    emit api_->callbackJoinUrlResult(700, GroupChatServerApiInterface::JoinUrlNotAllowed, QString());
    emit api_->callbackJoinUrlResult(799, GroupChatServerApiInterface::JoinUrlOk, QString());
    ASSERT_EQ(links.count(), 3);
    EXPECT_EQ(links.at(1).at(2).toString(), QStringLiteral("https://j/1"));
    EXPECT_EQ(links.at(2).at(1).value<CoreApi::ChatJoinUrlResult>(), CoreApi::ChatJoinUrlServerError);

    QSignalSpy byUrl(&model, &ChatsModel::callbackChatByUrlResult);
    model.requestChatByUrl(QStringLiteral("https://linked"));
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestLinkedChatInfoByUrl")).first().at(0),
              QVariant(QStringLiteral("https://linked")));
    // Failures name no chat, so the server id is 0. Only an unavailable link keeps its own result;
    // a disallowed one becomes ChatByUrlUnknownError.
    emit api_->callbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult::LinkUnavailable, 0, {});
    emit api_->callbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult::NotAllowed, 0, {});
    ASSERT_EQ(byUrl.count(), 2);
    EXPECT_EQ(byUrl.at(0).at(1).value<CoreApi::ChatByUrlResult>(), CoreApi::ChatByUrlUnavailable);
    EXPECT_EQ(byUrl.at(1).at(1).value<CoreApi::ChatByUrlResult>(), CoreApi::ChatByUrlUnknownError);
}

TEST_F(ChatsModelLinksTest, AChatByUrlWhoseCreationStallsIsAnsweredWithAnErrorAtTheTimeOut)
{
    ChatsModel& model = startLinks();
    QSignalSpy byUrl(&model, &ChatsModel::callbackChatByUrlResult);
    // A member nobody knows: the chat waits for the profile.
    ChatInfoParams stalled = linksChatParams(false);
    stalled.members.first().loginHash = "hash-unknown";
    model.requestChatByUrl(QStringLiteral("https://linked"));
    emit api_->callbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult::Ok, 905, stalled);
    // The unknown hash leads to one profile request, and the chat cannot be created until it is
    // answered. Meanwhile a 20000 ms timer guards the caller's request.
    ASSERT_EQ(contacts_->profileRequests.size(), 1);
    ASSERT_EQ(clock_.timersMade(), 1);
    EXPECT_EQ(clock_.intervalOf(0), 20000);
    clock_.advance(19999);
    EXPECT_EQ(byUrl.count(), 0);
    // 19999 ms plus this one reaches the limit of 20000 exactly.
    clock_.advance(1);
    ASSERT_EQ(byUrl.count(), 1);
    EXPECT_EQ(byUrl.first().at(0).toLongLong(), 0);
    EXPECT_EQ(byUrl.first().at(1).value<CoreApi::ChatByUrlResult>(), CoreApi::ChatByUrlUnknownError);
    // The chat made after all is not answered a second time.
    answerProfile(0, 77);
    EXPECT_EQ(byUrl.count(), 1);

    // A chat made in time is answered once and its time-out stops.
    model.requestChatByUrl(QStringLiteral("https://linked2"));
    emit api_->callbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult::Ok, 906, linksChatParams(false));
    ASSERT_EQ(byUrl.count(), 2);
    // Success is recognised by a local id other than 0, since 0 stands for no chat in the error
    // answers.
    EXPECT_NE(byUrl.last().at(0).toLongLong(), 0);
    EXPECT_EQ(byUrl.last().at(1).value<CoreApi::ChatByUrlResult>(), CoreApi::ChatByUrlOk);
    EXPECT_EQ(clock_.activeTimers(), 0);
    clock_.advance(20000);
    EXPECT_EQ(byUrl.count(), 2);
}

TEST_F(ChatsModelLinksTest, DeinitializationForgetsJoinsAndStopsTheirTimers)
{
    ChatsModel& model = startLinks();
    QSignalSpy joined(&model, &ChatsModel::callbackJoinToChatResult);
    model.requestJoinToChat(901, 1, QString(), false);
    emit api_->callbackJoinToChatResult(1001, GroupChatServerApiInterface::JoinToChatOk);
    EXPECT_EQ(clock_.activeTimers(), 1);
    // The accepted join is still waiting for its chat at this point, with its timer running.
    restart();
    EXPECT_EQ(clock_.activeTimers(), 0);
    // Both events that could still answer the join are tried, the passing of the full 20000 ms and
    // the arrival of chat 901. Neither may reach the spy, because the pending join was dropped in
    // the restart.
    clock_.advance(20000);
    emit api_->callbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult::Ok, 901, linksChatParams(false));
    EXPECT_EQ(joined.count(), 0);
}

}  // namespace
