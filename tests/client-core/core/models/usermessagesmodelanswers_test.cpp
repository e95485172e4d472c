/*
 * Checks how the model answers requests and notices once the message API reports back. A request
 * is parked under an id with a direct delegate; the test then emits callbackGetChatMessagesResult
 * with that id, and the answer is in the test's list as soon as the emit returns. Chat changes and
 * last messages are handed straight to the model's slots instead. Rows put in beforehand through
 * the fixture supply the local side of an answer, and fetched messages are looked up by the peer's
 * hash and their sender message id. Server chat id 900 stands for local chat 2, while chat 1 gets
 * 700 where a test needs it.
 */
#include "usermessagesmodelfixture.h"

#include "support/refusedcommits.h"

#include <QSignalSpy>

namespace {

using UserMessagesApiResult = CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult;

// One delegate call, kept in the order of arrival, so that a test can compare code, chat and
// message after several results have come in.
struct UserMessagesFirstUnreadAnswer
{
    CoreApi::ChatFirstUnreadMessageResultV2 code;
    qint64 chatId;
    qint64 messageId;
};

// Asks the model for a chat's first unread message; the answers go to the list.
void askFirstUnread(UserMessagesModel& model, QList<UserMessagesFirstUnreadAnswer>& answers, qint64 opaque,
                    qint64 chatId)
{
    // The delegate keeps a reference to the caller's list, so the list has to outlive the pending
    // request. Being direct, it appends within the emit that brings the result, and no event loop
    // has to run before the checks.
    model.addPendingFirstUnreadRequest(
        opaque, ChatFirstUnreadMessageDelegateV2::direct([&answers](CoreApi::ChatFirstUnreadMessageResultV2 code,
                                                                    qint64 chat, qint64 id) {
            answers.append({code, chat, id});
        }),
        chatId);
}

}  // namespace

class UserMessagesModelAnswersTest : public UserMessagesModelFixture
{
protected:
    // A text of the peer in the chat with the given server id (0: a live
    // one-to-one text, which names none).
    static std::shared_ptr<CoreApi::ApiV2::DownloadedMessage> fetchedIn(qint64 serverChatId, qint64 senderMessageId)
    {
        // The chat is named in two places, on the message and in its attributes. Both get the same
        // id, so that the message never contradicts itself about its chat.
        auto message = fetched(senderMessageId, senderMessageId);
        message->chatId = serverChatId;
        message->attributes.chatId = serverChatId;
        return message;
    }
};

// Four requests for chat 2 get one result each: a success without messages is None, a success with
// message 10 is Ok, Unreachable falls back to the cache and Failed stays a failure.
TEST_F(UserMessagesModelAnswersTest, FirstUnreadLookUpsAreAnsweredByResult)
{
    UserMessagesModel& model = start();
    // Stored before any result comes, so that the Unreachable answer has a local unread message to
    // name.
    const qint64 unread = storeKind(2, 5, at(5), 0, 5);
    QList<UserMessagesFirstUnreadAnswer> answers;
    for (const qint64 opaque : {1, 2, 3, 4})
        askFirstUnread(model, answers, opaque, 2);
    emit api_->callbackGetChatMessagesResult(1, UserMessagesApiResult::Success, {});
    emit api_->callbackGetChatMessagesResult(2, UserMessagesApiResult::Success, {fetched(10, 10)});
    emit api_->callbackGetChatMessagesResult(3, UserMessagesApiResult::Unreachable, {});
    emit api_->callbackGetChatMessagesResult(4, UserMessagesApiResult::Failed, {});
    // Request 4 was already used up by its first result. This second one must find nobody waiting;
    // a fifth entry in the list would mean that a request is answered twice.
    emit api_->callbackGetChatMessagesResult(4, UserMessagesApiResult::Success, {});
    ASSERT_EQ(answers.size(), 4);
    EXPECT_EQ(answers[0].code, CoreApi::ChatFirstUnreadNone);
    EXPECT_EQ(answers[1].code, CoreApi::ChatFirstUnreadOk);
    // The Ok answer carries the model's id of the stored message, not the fetched number, so
    // message 10 has to be findable in the model by the time the delegate runs.
    const MessagePtr fetched = model.findMessageBySender(peerHash(), 10);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(answers[1].messageId, fetched->id);
    EXPECT_EQ(answers[2].code, CoreApi::ChatFirstUnreadFromCache);
    EXPECT_EQ(answers[2].messageId, unread);
    EXPECT_EQ(answers[3].code, CoreApi::ChatFirstUnreadFailed);
    // The chat id comes back with each code, the failure included, so a caller can tell which chat
    // an answer belongs to without keeping the opaque id.
    for (const UserMessagesFirstUnreadAnswer& answer : answers)
        EXPECT_EQ(answer.chatId, 2);
}

// A fetched page is not passed on as it came. Its messages are stored first, then the requested
// window is read from the local rows, which is why the answer mixes rows that were there before
// with fetched ones.
TEST_F(UserMessagesModelAnswersTest, AFetchedPageIsStoredAndReadAgainLocally)
{
    UserMessagesModel& model = start();
    storeKind(2, 1, at(1), 0, 1);
    const qint64 anchor = storeKind(2, 2, at(2), 0, 2);
    QList<CoreApi::MessagesIdsResultV2> answers;
    auto params = std::make_shared<GetChatMessagesRequestParams>();
    params->chatId = 2;
    params->fromServerMessageId = 2;
    // The window begins one message before the anchor and holds three: with the anchor at server
    // id 2 that is 1, 2 and 3.
    params->pageOffset = -1;
    params->pageCount = 3;
    model.addPendingChatMessagesRequest(
        42, ChatMessagesResultDelegateV4::direct([&](const CoreApi::MessagesIdsResultV2& r) { answers.append(r); }),
        params);
    // Cache mode is switched on by hand so that the successful result has something to end: one
    // restored signal and the mode off again.
    model.setCacheMessagesModeForTest(true);
    QSignalSpy restored(&model, &UserMessagesModel::onlineMessagesModeRestored);

    // Message 4 is fetched as well but lies beyond the window of three. It shows up in the answer
    // as hasMoreAfter, while nothing lies before message 1, so hasMoreBefore is false.
    emit api_->callbackGetChatMessagesResult(42, UserMessagesApiResult::Success,
                                             {fetched(3, 3), fetched(4, 4)});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(restored.count(), 1);
    EXPECT_FALSE(model.isCacheMessagesMode());
    const CoreApi::MessagesIdsResultV2& page = answers.first();
    EXPECT_EQ(page.result, CoreApi::GetChatMessagesOk);
    EXPECT_EQ(page.requestId, 42);
    const MessagePtr third = model.findMessageBySender(peerHash(), 3);
    ASSERT_TRUE(third);
    ASSERT_EQ(page.messagesIds.size(), 3);
    EXPECT_EQ(page.messagesIds[1], anchor);
    EXPECT_EQ(page.messagesIds[2], third->id);
    // The anchor's place follows from the offset of -1: one message comes before it, so its index
    // is 1.
    EXPECT_EQ(page.anchorIndex, 1);
    EXPECT_FALSE(page.hasMoreBefore);
    EXPECT_TRUE(page.hasMoreAfter);
}

// Unreachable gives back the window the request brought along and turns cache mode on. Failed
// gives an error with no messages, even though its request carried the same window.
TEST_F(UserMessagesModelAnswersTest, AnUnreachableServiceAnswersTheLocalWindowAndArmsTheRetry)
{
    UserMessagesModel& model = start();
    QList<CoreApi::MessagesIdsResultV2> answers;
    auto params = std::make_shared<GetChatMessagesRequestParams>();
    // The test stores no messages 7 and 8. The answer can have these ids only from the request
    // itself, which shows that they are handed back as they were given.
    params->localMessagesIds = {7, 8};
    params->localAnchorIndex = 1;
    params->localHasMoreBefore = true;
    for (qint64 id : {1, 2}) {
        model.addPendingChatMessagesRequest(
            id, ChatMessagesResultDelegateV4::direct([&](const CoreApi::MessagesIdsResultV2& r) { answers.append(r); }),
            params);
    }
    emit api_->callbackGetChatMessagesResult(1, UserMessagesApiResult::Unreachable, {});
    emit api_->callbackGetChatMessagesResult(2, UserMessagesApiResult::Failed, {});
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers[0].result, CoreApi::GetChatMessagesErrorResultFromCache);
    EXPECT_EQ(answers[0].messagesIds, (QList<qint64>{7, 8}));
    EXPECT_EQ(answers[0].anchorIndex, 1);
    EXPECT_TRUE(answers[0].hasMoreBefore);
    // Checked after the second result too: a Failed that follows does not end the cache mode which
    // Unreachable began.
    EXPECT_TRUE(model.isCacheMessagesMode());
    EXPECT_EQ(answers[1].result, CoreApi::GetChatMessagesUnknownError);
    EXPECT_TRUE(answers[1].messagesIds.isEmpty());
}

TEST_F(UserMessagesModelAnswersTest, ChangesOfUnknownChatsWaitAndKnownChatsTakeTheirCounters)
{
    UserMessagesModel& model = start();
    QSignalSpy unknown(&model, &UserMessagesModel::callbackMessageFromUnknownGroupChat);
    CoreApi::ApiV2::ChatChangesInfo known;
    known.chatId = 900;
    known.messages = {*fetched(20, 20)};
    known.unreadMessageCount = 3;
    known.unreadMentionsCount = 1;
    known.unreadMentionMessageIds = {20};
    known.firstMessageId = 11;
    known.firstServiceMessageId = QStringLiteral("svc-1");
    known.changed = at(77);
    // A copy with another server id, so both entries carry the same message and the same changed
    // time. What differs in the outcome comes from whether the chat is known.
    CoreApi::ApiV2::ChatChangesInfo other = known;
    other.chatId = 901;
    // The entries are worked through although the result handed over is Failed. Chat 900 takes its
    // message and counters; 901 has no local chat and is announced by the unknown signal.
    model.onModifiedChatsInfo(UserMessagesApiResult::Failed, {known, other});

    ASSERT_EQ(unknown.count(), 1);
    EXPECT_EQ(unknown.at(0).at(0).toLongLong(), 901);
    EXPECT_TRUE(model.findMessageBySender(peerHash(), 20));
    // Server id 900 is local chat 2, and the fake chat list is keyed by the local id.
    const FakeChatInfo::Chat& chat = chatInfo_->chats[2];
    EXPECT_EQ(chat.unread, 3);
    EXPECT_EQ(chat.mentions, 1);
    EXPECT_EQ(chat.modified, at(77));
    EXPECT_EQ(chat.firstMessages.firstMessageId, 11);
    EXPECT_EQ(chat.firstMessages.firstServiceMessage, QStringLiteral("svc-1"));
    // One timestamp call for the two entries together, not one for each.
    EXPECT_EQ(api_->calls.named(QStringLiteral("updateModifiedChatsInfoTimestamp")),
              (QList<QVariantList>{{at(77)}}));
}

// Changes whose commit fails were not stored: the time the next sign-in asks
// for changes after stays, and their messages are not taken as known, so
// the same changes fetched again are stored.
TEST_F(UserMessagesModelAnswersTest, ChangesWhoseCommitFailsMoveNoTimestampAndAreStoredWhenFetchedAgain)
{
    UserMessagesModel& model = start();
    CoreApi::ApiV2::ChatChangesInfo change;
    change.chatId = 900;
    change.messages = {*fetched(21, 21)};
    change.unreadMessageCount = 1;
    change.changed = at(78);
    {
        // Refuses one commit. That left() is 0 afterwards proves the refusal hit a commit made by
        // the model; without this check the test could go through a normal store and say nothing
        // about the failure.
        RefusedCommits refused(container_->database(), 1);
        ASSERT_TRUE(refused.hooked());
        model.onModifiedChatsInfo(UserMessagesApiResult::Failed, {change});
        ASSERT_EQ(refused.left(), 0);
    }
    EXPECT_TRUE(api_->calls.named(QStringLiteral("updateModifiedChatsInfoTimestamp")).isEmpty());
    EXPECT_FALSE(model.findMessageBySender(peerHash(), 21));

    // The very same change again. Had message 21 been remembered as known in the failed round, it
    // would be passed over here and have no row.
    model.onModifiedChatsInfo(UserMessagesApiResult::Failed, {change});
    EXPECT_EQ(api_->calls.named(QStringLiteral("updateModifiedChatsInfoTimestamp")),
              (QList<QVariantList>{{at(78)}}));
    const MessagePtr message = model.findMessageBySender(peerHash(), 21);
    ASSERT_TRUE(message);
    EXPECT_TRUE(storedRow(message->id));
}

// A chat's last message, known at once or parked until its chat is, stays out
// of a blocked contact's one-to-one chat only when it is a text he wrote while
// blocked, the one whose live delivery was dropped. One he wrote before the
// block is kept, as the history keeps it; so is his group text.
TEST_F(UserMessagesModelAnswersTest, AChatsLastMessageStaysOutOnlyWhenABlockedContactWroteItWhileBlocked)
{
    UserMessagesModel& model = start();
    contacts_->blocked.append(peerHash());
    struct Case
    {
        const char* name;
        qint64 senderMessageId;
        qint64 serverChatId;
        // The text is first delivered live, naming no chat, while its writer is blocked. This
        // dropped delivery is what later marks the same text, coming as a last message, as written
        // during the block.
        bool droppedLive;
        // The last message arrives while server id 700 still belongs to no local chat, so it takes
        // the way through the parked messages.
        bool parked;
        bool kept;
    };
    const Case cases[] = {
        {"one-to-one, written before the block", 3, 700, false, false, true},
        {"one-to-one, written while blocked", 4, 700, true, false, false},
        {"parked one-to-one, written before the block", 5, 700, false, true, true},
        {"parked one-to-one, written while blocked", 6, 700, true, true, false},
        {"group text", 7, 900, false, false, true},
    };
    // None of the messages may be in the model before its last-message notice comes. For the two
    // live ones this also proves that the block dropped them.
    for (const Case& c : cases) {
        if (c.droppedLive)
            model.onMessageReceivedNotify(0, *fetchedIn(0, c.senderMessageId), false);
        ASSERT_FALSE(model.findMessageBySender(peerHash(), c.senderMessageId)) << c.name;
    }
    // Not known yet: parked, then replayed once its chat is.
    for (const Case& c : cases) {
        if (c.parked)
            model.onLastMessageReceivedNotify(0, *fetchedIn(c.serverChatId, c.senderMessageId));
    }
    // Order matters: the parked cases have to arrive before chat 1 gets its server id, and the
    // release has to come after it, since the replay needs a chat to put them in.
    chatInfo_->chats[1].idOnServer = 700;
    model.releaseChatPendingMessages(700, true);
    for (const Case& c : cases) {
        if (!c.parked)
            model.onLastMessageReceivedNotify(0, *fetchedIn(c.serverChatId, c.senderMessageId));
    }
    for (const Case& c : cases) {
        const MessagePtr message = model.findMessageBySender(peerHash(), c.senderMessageId);
        EXPECT_EQ(bool(message), c.kept) << c.name;
        if (message) {
            EXPECT_EQ(message->chatId, c.serverChatId == 700 ? 1 : 2) << c.name;
        }
    }
}

// Whether he was blocked when he wrote is not known: a page of the one-to-one
// chat's history keeps his texts, and the scrolling back goes on past them to
// the account's own older texts. The live rule still holds for what names no
// chat.
TEST_F(UserMessagesModelAnswersTest, AHistoryPageOfABlockedContactsTextsKeepsTheScrollingBackGoing)
{
    UserMessagesModel& model = start();
    // Ties the fetched texts that name 700 to chat 1. Without it they would belong to an unknown
    // chat and not to the blocked contact's one-to-one chat.
    chatInfo_->chats[1].idOnServer = 700;
    contacts_->blocked.append(peerHash());
    const qint64 anchor = storeKind(1, 100, at(100), 1, 100);
    ASSERT_GT(anchor, 0);
    QList<CoreApi::MessagesIdsResultV2> pages;
    auto params = std::make_shared<GetChatMessagesRequestParams>();
    params->chatId = 1;
    params->fromServerMessageId = 100;
    params->anchorMessageId = anchor;
    // Three before the anchor and four in all: with the anchor at 100 the window is 97, 98, 99,
    // 100 and the anchor sits at index 3. The fetched 95 and 96 lie before it and make
    // hasMoreBefore true.
    params->pageOffset = -3;
    params->pageCount = 4;
    model.addPendingChatMessagesRequest(
        42, ChatMessagesResultDelegateV4::direct([&](const CoreApi::MessagesIdsResultV2& r) { pages.append(r); }),
        params);
    QList<UserMessagesFirstUnreadAnswer> answers;
    askFirstUnread(model, answers, 43, 1);

    emit api_->callbackGetChatMessagesResult(
        42, UserMessagesApiResult::Success,
        {fetchedIn(700, 95), fetchedIn(700, 96), fetchedIn(700, 97), fetchedIn(700, 98), fetchedIn(700, 99),
         fetchedIn(0, 6)});
    // The success brings one message, and the block keeps it out because it names no chat. The
    // answer is then Failed, not None, which is the answer to a success with an empty list.
    emit api_->callbackGetChatMessagesResult(43, UserMessagesApiResult::Success, {fetchedIn(0, 7)});

    ASSERT_EQ(pages.size(), 1);
    const CoreApi::MessagesIdsResultV2& page = pages.first();
    EXPECT_EQ(page.result, CoreApi::GetChatMessagesOk);
    QList<qint64> expected;
    for (const qint64 senderMessageId : {97, 98, 99}) {
        const MessagePtr his = model.findMessageBySender(peerHash(), senderMessageId);
        ASSERT_TRUE(his) << senderMessageId;
        expected << his->id;
    }
    expected << anchor;
    EXPECT_EQ(page.messagesIds, expected);
    EXPECT_EQ(page.anchorIndex, 3);
    EXPECT_TRUE(page.hasMoreBefore);
    // Message 6 came with the history page and 7 with the first-unread answer; neither names a
    // chat, so the live rule drops both.
    for (const qint64 keptOut : {6, 7})
        EXPECT_FALSE(model.findMessageBySender(peerHash(), keptOut)) << keptOut;
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.first().code, CoreApi::ChatFirstUnreadFailed);
}
