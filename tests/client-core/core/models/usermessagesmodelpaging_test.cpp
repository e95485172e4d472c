/*
 * Drives the paging of the messages model against a fake service interface and real local storage
 * calls, checking when a page is answered from stored messages and when a request goes out. A test
 * sets the online state and builds the model through one helper, stores messages with chosen
 * server ids, asks for a page and reads what the delegate appended to a shared list. Holes in the
 * run of server ids, the online state and the account's role in the group decide the route.
 * Service answers are simulated by emitting the result signal with the request id of the call they
 * belong to. Some pages arrive inside the call, others only after the event loop has run, so the
 * calls to processEvents matter.
 */
#include "usermessagesmodelfixture.h"

#include "core/controllers/statedispatcher.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <tuple>

namespace {

using UserMessagesPagingApiResult = CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult;
// The largest qint64. Requests for a page from the newest message carry it as their start id, so
// the caller needs no knowledge of the real newest server id.
constexpr qint64 kUserMessagesPagingNewestId = 0x7FFFFFFFFFFFFFFF;

// One answer of the first unread look-up. It is filled by brace initialization in the order code,
// chat, message, and the last two share a type, so reordering the fields would swap them without a
// compile error.
struct UserMessagesPagingFirstUnread
{
    CoreApi::ChatFirstUnreadMessageResultV2 code;
    qint64 chatId;
    qint64 messageId;
};

}  // namespace

// The messages model with a real state dispatcher, so that pages see the
// Online bit; group chat 2 (server id 900) holds the messages.
class UserMessagesModelPagingTest : public UserMessagesModelFixture
{
protected:
    // Builds the model under test and returns a reference to it that lives as long as model_ is
    // not replaced. Call it before any request, since retryTimer() and the requests need the
    // model.
    UserMessagesModel& startPaging(bool online)
    {
        // The state is set before the model exists, so the model starts with it and sees no
        // change; tests that need a transition call setOnlineState again later.
        dispatcher_->setOnlineState(online);
        std::weak_ptr<ChatInfoInterface> weak = chatInfo_;
        // The provider's function captures a strong pointer of its own, so the fake chat info
        // stays alive as long as the function does, while the weak pointer alone would not keep
        // it.
        std::shared_ptr<FakeChatInfo> chatInfo = chatInfo_;
        model_ = std::make_shared<UserMessagesModel>(nullptr, api_, storage_, nullptr, contacts_, container_, nullptr,
                                                     dispatcher_,
                                                     ChatInfoProvider(weak, [chatInfo] { return chatInfo; }),
                                                     nullptr);
        // ASSERT_TRUE cannot be used here: it returns without a value, which does not compile in a
        // function that returns a reference. A failed initialize is reported and the test goes on.
        EXPECT_TRUE(model_->initialize());
        return *model_;
    }
    // Received messages of chat 2 whose server id is also their date offset;
    // their local ids in the same order.
    QList<qint64> storeServerIds(const QList<qint64>& serverIds)
    {
        QList<qint64> ids;
        for (qint64 serverId : serverIds)
            ids.append(storeKind(2, serverId, at(serverId), 0, serverId));
        return ids;
    }
    // Both ends are included, so range(1, 51) gives 51 values; from greater than to gives an empty
    // list.
    static QList<qint64> range(qint64 from, qint64 to)
    {
        QList<qint64> values;
        for (qint64 v = from; v <= to; ++v)
            values.append(v);
        return values;
    }
    // The delegate runs in the thread and call that delivers the page, so a page answered at once
    // is in pages_ when the request returns. It captures this, so it must not be called after the
    // fixture is gone.
    ChatMessagesResultDelegateV4 collect()
    {
        return ChatMessagesResultDelegateV4::direct(
            [this](const CoreApi::MessagesIdsResultV2& page) { pages_.append(page); });
    }
    // The model does not hand out its retry timer, so it is found among the child objects by its
    // interval. Another child timer with the same interval would make the result ambiguous.
    // Without a match the result is null, which callers check first.
    QTimer* retryTimer() const
    {
        for (QTimer* timer : model_->findChildren<QTimer*>()) {
            if (timer->interval() == UserMessagesModel::kRetryGetMessagesMs)
                return timer;
        }
        return nullptr;
    }
    // Counts the calls made since the fixture was set up. Clearing pageRequests does not reset it,
    // as the two are separate records.
    int pageRequestsSent() const { return api_->calls.named(QStringLiteral("requestGetChatMessages")).size(); }

    // Kept by the fixture as well as by the model, so that a test can switch the online state
    // while the model is running.
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    // Pages in the order of delivery, over all requests of a test. Tests that look at one request
    // clear it first or compare the size before and after.
    QList<CoreApi::MessagesIdsResultV2> pages_;
};

TEST_F(UserMessagesModelPagingTest, ACompleteNewestPageIsAnsweredAtOnce)
{
    UserMessagesModel& model = startPaging(true);
    // One message more than the page holds: the newest 50 are ids 2..51, which is ids.mid(1), and
    // message 1 is what makes hasMoreBefore true.
    const QList<qint64> ids = storeServerIds(range(1, 51));
    model.requestChatMessagesFromLastV2(7, 2, 0, 50, collect());

    // An ASSERT, because first() on an empty list is not allowed; the test must stop here if no
    // page came.
    ASSERT_EQ(pages_.size(), 1);
    const CoreApi::MessagesIdsResultV2& page = pages_.first();
    EXPECT_EQ(page.result, CoreApi::GetChatMessagesOk);
    EXPECT_EQ(page.requestId, 7);
    EXPECT_EQ(page.anchorIndex, 0);
    EXPECT_EQ(page.messagesIds, ids.mid(1));
    EXPECT_TRUE(page.hasMoreBefore);
    EXPECT_EQ(pageRequestsSent(), 0);
}

TEST_F(UserMessagesModelPagingTest, AHoledNewestPageAsksTheServiceAndIsReadAgainAfterItsAnswer)
{
    UserMessagesModel& model = startPaging(true);
    chatInfo_->chats[2].firstMessages = ChatFirstMessagesInfo{2, 3, QStringLiteral("svc-first")};
    // 41 and 10 messages, 51 in all. The newest 50 are 61..100 and 103..112, so the page is full
    // by count and still goes to the service because 101 and 102 are not stored.
    storeServerIds(range(60, 100) + range(103, 112));
    model.requestChatMessagesFromLastV2(7, 2, 0, 50, collect());

    EXPECT_TRUE(pages_.isEmpty());
    ASSERT_EQ(api_->pageRequests.size(), 1);
    const GetChatMessagesRequestParams& params = *api_->pageRequests.first();
    EXPECT_EQ(params.requestId, 7);
    EXPECT_EQ(params.chatId, 2);
    EXPECT_EQ(params.chatIdOnServer, 900);
    EXPECT_EQ(params.fromServerMessageId, kUserMessagesPagingNewestId);
    EXPECT_EQ(params.pageCount, 50);
    // A page from the newest message is written as a window that ends at the start id: 50
    // messages, beginning 50 before it.
    EXPECT_EQ(params.pageOffset, -50);
    // 39 steps continue 61..100, the two missing ids count against them:
    // k = 37, so 50 - 37 + 1 are asked.
    EXPECT_EQ(params.serverCount, 14);
    EXPECT_EQ(params.serverOffset, -14);
    // The horizon and the service message id are taken from the chat's firstMessages set above, 3
    // being its second value.
    EXPECT_EQ(params.horizon, 3);
    EXPECT_EQ(params.firstServiceMessage, QStringLiteral("svc-first"));
    EXPECT_EQ(params.localAnchorIndex, 0);
    // The request carries the window as read locally along with its anchor and its flag for older
    // messages, so the local state at the time of asking travels with it.
    EXPECT_EQ(params.localMessagesIds.size(), 50);
    EXPECT_TRUE(params.localHasMoreBefore);
    EXPECT_FALSE(params.reportChannelName);

    // The emit returns after the model's handler has run, so no event loop is needed. The two
    // fetched messages close the hole, and the window read again is 63..112, exactly 50 messages,
    // with 60..62 still before it.
    emit api_->callbackGetChatMessagesResult(7, UserMessagesPagingApiResult::Success,
                                             {fetched(101, 101), fetched(102, 102)});
    ASSERT_EQ(pages_.size(), 1);
    const CoreApi::MessagesIdsResultV2& page = pages_.first();
    EXPECT_EQ(page.result, CoreApi::GetChatMessagesOk);
    ASSERT_EQ(page.messagesIds.size(), 50);
    const MessagePtr received = model.findMessageBySender(peerHash(), 101);
    ASSERT_TRUE(received);
    EXPECT_TRUE(page.messagesIds.contains(received->id));
    EXPECT_EQ(page.messagesIds.last(), model.findMessageBySender(peerHash(), 112)->id);
    EXPECT_TRUE(page.hasMoreBefore);
}

// The count asked is the page count minus k plus 1, where k is the number of unbroken steps less
// the ids not stored, held at 0 or above. For 1..4 and 50 asked, k is 3 and 48 are asked; for {1,
// 100000} the gap would drive k far below 0, so k stays 0 and 51 are asked.
TEST_F(UserMessagesModelPagingTest, TheAskedServerCountFollowsTheRunOfServerIds)
{
    struct Case
    {
        const char* name;
        QList<qint64> serverIds;
        int count;
        int serverCount;
    };
    // The last case asks for 65541 messages with k = 0, which would give 65542; the request's
    // count stops at 0xFFFF, 65535. The offset follows the clamped value.
    const QList<Case> cases = {
        {"one message always has a gap", {5}, 50, 51},
        {"a short run without holes", {1, 2, 3, 4}, 50, 48},
        {"a wide gap cannot make k negative", {1, 100000}, 50, 51},
        {"a count past the field is clamped", {1}, 0x10000 + 5, 0xFFFF},
    };
    UserMessagesModel& model = startPaging(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The chat is emptied both in storage and in the model before the next case. Messages left
        // over from an earlier one would join the run of ids and change k.
        storage_->deleteChatMessages(2);
        model.removeChatMessagesOfChat(2, false);
        // Earlier requests stay unanswered, so the list is cleared to make first() the request of
        // this case.
        api_->pageRequests.clear();
        storeServerIds(c.serverIds);
        model.requestChatMessagesFromLastV2(3, 2, 0, c.count, collect());
        ASSERT_EQ(api_->pageRequests.size(), 1);
        EXPECT_EQ(api_->pageRequests.first()->serverCount, c.serverCount);
        EXPECT_EQ(api_->pageRequests.first()->serverOffset, -c.serverCount);
    }
}

TEST_F(UserMessagesModelPagingTest, TheNewestMessageShortcutKeepsTheCallersRequestId)
{
    UserMessagesModel& model = startPaging(true);
    const QList<qint64> ids = storeServerIds({1, 5});
    // With a count of 1 the newest stored message is the whole page. The hole between 1 and 5 lies
    // outside it, so nothing is asked, whereas a larger page over the same messages would have to
    // ask.
    model.requestChatMessagesFromLastV2(9, 2, 0, 1, collect());
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_EQ(pages_.first().requestId, 9);
    EXPECT_EQ(pages_.first().anchorIndex, 0);
    EXPECT_EQ(pages_.first().messagesIds, QList<qint64>{ids.last()});
    EXPECT_EQ(pageRequestsSent(), 0);
}

TEST_F(UserMessagesModelPagingTest, ChatsWithFlag11AreAnsweredLocallyAndChannelsReportTheirName)
{
    UserMessagesModel& model = startPaging(true);
    // Two messages with a hole, far fewer than the 50 asked. The second half of the test shows
    // that this chat is asked for once flag11 is off, so the flag alone decides the local answer.
    storeServerIds({1, 4});
    chatInfo_->chats[2].flag11 = true;
    model.requestChatMessagesFromLastV2(1, 2, 0, 50, collect());
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_EQ(pages_.first().messagesIds.size(), 2);
    EXPECT_EQ(pageRequestsSent(), 0);

    chatInfo_->chats[2].flag11 = false;
    chatInfo_->chats[2].channelWithFlag6 = true;
    chatInfo_->chats[2].name = QStringLiteral("News");
    model.requestChatMessagesFromLastV2(2, 2, 0, 50, collect());
    ASSERT_EQ(api_->pageRequests.size(), 1);
    EXPECT_TRUE(api_->pageRequests.first()->reportChannelName);
    EXPECT_EQ(api_->pageRequests.first()->channelName, QStringLiteral("News"));
}

TEST_F(UserMessagesModelPagingTest, OfflineWithLocalMessagesAnswersFromCacheUntilOnline)
{
    UserMessagesModel& model = startPaging(false);
    QSignalSpy restored(&model, &UserMessagesModel::onlineMessagesModeRestored);
    const QList<qint64> ids = storeServerIds({1, 2, 3});
    model.requestChatMessagesFromLastV2(1, 2, 0, 50, collect());
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_EQ(pages_.first().result, CoreApi::GetChatMessagesErrorResultFromCache);
    EXPECT_EQ(pages_.first().messagesIds, ids);
    // All three stored messages are on the page, yet more is reported before them: offline the
    // stored history does not prove that the chat begins there.
    EXPECT_TRUE(pages_.first().hasMoreBefore);
    EXPECT_TRUE(model.isCacheMessagesMode());
    EXPECT_EQ(pageRequestsSent(), 0);

    // An empty chat offline is still asked for; the mode answers its empty
    // local page at once.
    pages_.clear();
    // Chat 1 has no stored messages. The cache mode entered by the first page is still on, which
    // is why an empty page arrives at once next to the request.
    model.requestChatMessagesFromLastV2(2, 1, 0, 50, collect());
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_EQ(pages_.first().result, CoreApi::GetChatMessagesErrorResultFromCache);
    EXPECT_TRUE(pages_.first().messagesIds.isEmpty());
    EXPECT_EQ(pageRequestsSent(), 1);

    // Going online ends the mode by itself, without a successful page, and signals it once.
    dispatcher_->setOnlineState(true);
    EXPECT_EQ(restored.count(), 1);
    EXPECT_FALSE(model.isCacheMessagesMode());
}

TEST_F(UserMessagesModelPagingTest, AnUnreachableServiceKeepsTheLocalWindowRetriesOnceAndASuccessEndsTheMode)
{
    UserMessagesModel& model = startPaging(true);
    QSignalSpy restored(&model, &UserMessagesModel::onlineMessagesModeRestored);
    // Two messages with a hole at 2, so the page is not complete and goes to the service.
    const QList<qint64> ids = storeServerIds({1, 3});
    model.requestChatMessagesFromLastV2(4, 2, 0, 50, collect());
    ASSERT_EQ(pageRequestsSent(), 1);
    // The request is answered from the window it carried, with the code for a cached result, and
    // the failure also turns on the cache mode and schedules the retry.
    emit api_->callbackGetChatMessagesResult(4, UserMessagesPagingApiResult::Unreachable, {});
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_EQ(pages_.first().result, CoreApi::GetChatMessagesErrorResultFromCache);
    EXPECT_EQ(pages_.first().messagesIds, ids);
    EXPECT_EQ(pages_.first().anchorIndex, 0);
    EXPECT_TRUE(model.isCacheMessagesMode());
    EXPECT_TRUE(model.isRetryGetMessagesPending());

    // The 10000 ms run out: the same request goes out once more.
    QTimer* timer = retryTimer();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isSingleShot());
    // Invoking timeout by hand runs the retry without waiting for the interval.
    QMetaObject::invokeMethod(timer, "timeout");
    ASSERT_EQ(api_->pageRequests.size(), 2);
    EXPECT_EQ(api_->pageRequests.last()->requestId, 4);
    EXPECT_EQ(api_->pageRequests.last()->fromServerMessageId, kUserMessagesPagingNewestId);
    EXPECT_FALSE(model.isRetryGetMessagesPending());

    // In the mode a page is answered locally at once and still asked for.
    pages_.clear();
    model.requestChatMessagesFromLastV2(5, 2, 0, 50, collect());
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_EQ(pages_.first().result, CoreApi::GetChatMessagesErrorResultFromCache);
    ASSERT_EQ(api_->pageRequests.size(), 3);
    // The page for request 5 was already delivered from the cache, so this success adds no second
    // page. It does end the mode, and the signal count of 1 shows that the retry sent earlier did
    // not end it.
    emit api_->callbackGetChatMessagesResult(5, UserMessagesPagingApiResult::Success, {fetched(2, 2)});
    EXPECT_EQ(pages_.size(), 1);
    EXPECT_FALSE(model.isCacheMessagesMode());
    EXPECT_EQ(restored.count(), 1);
}

TEST_F(UserMessagesModelPagingTest, OtherServiceErrorsGiveAnEmptyPageAndNoRetry)
{
    UserMessagesModel& model = startPaging(true);
    storeServerIds({1, 3});
    // Retries are switched off for the whole test, which is what the last check is about:
    // Unreachable would otherwise schedule one.
    model.setRetryGetMessagesEnabled(false);
    model.requestChatMessagesFromLastV2(4, 2, 0, 50, collect());
    // Failed differs from Unreachable: the local window of 1 and 3 is dropped, and the page comes
    // back empty with the unknown error code.
    emit api_->callbackGetChatMessagesResult(4, UserMessagesPagingApiResult::Failed, {});
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_EQ(pages_.first().result, CoreApi::GetChatMessagesUnknownError);
    EXPECT_TRUE(pages_.first().messagesIds.isEmpty());
    EXPECT_FALSE(model.isRetryGetMessagesPending());

    model.requestChatMessagesFromLastV2(5, 2, 0, 50, collect());
    emit api_->callbackGetChatMessagesResult(5, UserMessagesPagingApiResult::Unreachable, {});
    EXPECT_FALSE(model.isRetryGetMessagesPending());
}

TEST_F(UserMessagesModelPagingTest, AnchoredWindowsReadAProbeOnEachSide)
{
    UserMessagesModel& model = startPaging(true);
    const QList<qint64> ids = storeServerIds(range(1, 41));
    // The anchor is server id 20, with 19 messages before it and 21 after, so the window below
    // fits on both sides with messages to spare.
    const qint64 anchor = ids.at(19);

    // Offset -10 starts the window ten before the anchor, at index 9, and 30 messages end at index
    // 38. The anchor is therefore at index 10 of the page, and the neighbours at indexes 8 and 39
    // make both flags true.
    model.requestChatMessagesFromMessageV4(1, 2, anchor, -10, 30, collect());
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_EQ(pages_[0].result, CoreApi::GetChatMessagesOk);
    EXPECT_EQ(pages_[0].requestId, 1);
    EXPECT_EQ(pages_[0].anchorIndex, 10);
    EXPECT_EQ(pages_[0].messagesIds, ids.mid(9, 30));
    EXPECT_TRUE(pages_[0].hasMoreBefore);
    EXPECT_TRUE(pages_[0].hasMoreAfter);

    // Offset 1 is the largest one accepted: the window starts right after the anchor, which is
    // then not on the page, hence the anchor index of -1.
    model.requestChatMessagesFromMessageV4(2, 2, anchor, 1, 5, collect());
    ASSERT_EQ(pages_.size(), 2);
    EXPECT_EQ(pages_[1].anchorIndex, -1);
    EXPECT_EQ(pages_[1].messagesIds, ids.mid(20, 5));

    // An offset past 1, a negative count and an unknown message id are each refused with an empty
    // page. The cast on the unknown id keeps all three tuples of one type; without it the braced
    // list would not be deducible.
    for (const auto& [offset, count, messageId] :
         {std::make_tuple(2, 5, anchor), std::make_tuple(0, -1, anchor), std::make_tuple(0, 5, qint64(999999))}) {
        model.requestChatMessagesFromMessageV4(3, 2, messageId, offset, count, collect());
        EXPECT_EQ(pages_.last().result, CoreApi::GetChatMessagesInvalidId);
        EXPECT_TRUE(pages_.last().messagesIds.isEmpty());
    }
    EXPECT_EQ(pages_.size(), 5);
    EXPECT_EQ(pageRequestsSent(), 0);
}

TEST_F(UserMessagesModelPagingTest, AHoledAnchoredWindowAsksAroundTheAnchorsServerId)
{
    UserMessagesModel& model = startPaging(true);
    const QList<qint64> ids = storeServerIds({10, 11, 14, 15});
    // The local window is 10, 11 and 14, and the hole at 12 and 13 sends it to the service. The
    // request starts from the anchor's server id 11, not its local id, which travels separately.
    model.requestChatMessagesFromMessageV4(6, 2, ids.at(1), -1, 3, collect());
    EXPECT_TRUE(pages_.isEmpty());
    ASSERT_EQ(api_->pageRequests.size(), 1);
    const GetChatMessagesRequestParams& params = *api_->pageRequests.first();
    EXPECT_EQ(params.fromServerMessageId, 11);
    EXPECT_EQ(params.anchorMessageId, ids.at(1));
    EXPECT_EQ(params.pageCount, 3);
    EXPECT_EQ(params.pageOffset, -1);
    // The service is asked for a wider window than the page: 3 messages from -1 become 5 from -3,
    // so server ids are covered two further back than the page begins.
    EXPECT_EQ(params.serverCount, 5);
    EXPECT_EQ(params.serverOffset, -3);
    EXPECT_EQ(params.localAnchorIndex, 1);
    EXPECT_EQ(params.localMessagesIds, ids.mid(0, 3));
}

TEST_F(UserMessagesModelPagingTest, FirstUnreadLookUpsByTheirCodes)
{
    UserMessagesModel& model = startPaging(true);
    QList<UserMessagesPagingFirstUnread> answers;
    // The answers are collected by reference and arrive inside the call, except where the service
    // has to be asked; then the delegate waits for the result signal.
    const auto ask = [&](qint64 chatId) {
        model.requestChatFirstUnreadMessageV2(
            chatId, ChatFirstUnreadMessageDelegateV2::direct(
                        [&](CoreApi::ChatFirstUnreadMessageResultV2 code, qint64 chat, qint64 id) {
                            answers.append({code, chat, id});
                        }));
    };
    FakeChatInfo::Chat& chat = chatInfo_->chats[2];

    // Chat 1 has no server id, so there is nothing to ask the service with, and the look-up ends
    // with a code of its own.
    ask(1);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.last().code, CoreApi::ChatFirstUnreadNoServerId);

    ask(2);
    ASSERT_EQ(answers.size(), 2);
    EXPECT_EQ(answers.last().code, CoreApi::ChatFirstUnreadNone);

    const QList<qint64> ids = storeServerIds({1, 2, 3});
    ask(2);
    EXPECT_EQ(answers.last().code, CoreApi::ChatFirstUnreadOk);
    EXPECT_EQ(answers.last().messageId, ids.first());
    // The model learns the chat's newest message from a page.
    model.requestChatMessagesFromLastV2(100, 2, 0, 3, collect());

    // The read mark is at the newest message, 3, so none is unread. At 1 the next message, 2, is
    // the answer, and it is stored.
    chat.lastReadServerMessageId = 3;
    ask(2);
    EXPECT_EQ(answers.last().code, CoreApi::ChatFirstUnreadNone);

    chat.lastReadServerMessageId = 1;
    ask(2);
    EXPECT_EQ(answers.last().code, CoreApi::ChatFirstUnreadOk);
    EXPECT_EQ(answers.last().messageId, ids.at(1));
    ASSERT_EQ(answers.size(), 5);
    EXPECT_EQ(pageRequestsSent(), 0);

    // The message after the last read one is not here: the service is asked
    // for one message from it, never before the horizon.
    storeServerIds({7});
    // The message after the read mark would be 5, but the horizon is 6, so the request starts from
    // 6. Message 7 is stored and unread, yet it is not taken for the answer, since 6 may exist.
    chat.lastReadServerMessageId = 4;
    chat.firstMessages.firstMessageId = 6;
    ask(2);
    EXPECT_EQ(answers.size(), 5);
    ASSERT_EQ(api_->pageRequests.size(), 1);
    const GetChatMessagesRequestParams& params = *api_->pageRequests.first();
    // The caller of this look-up gives no request id, so the model numbers the request itself, and
    // the answer below must carry that number.
    EXPECT_EQ(params.requestId, 1000);
    EXPECT_EQ(params.fromServerMessageId, 6);
    EXPECT_EQ(params.pageCount, 1);
    EXPECT_EQ(params.pageOffset, 0);
    EXPECT_EQ(params.serverCount, 1);
    EXPECT_EQ(params.serverOffset, 0);
    EXPECT_EQ(params.chatIdOnServer, 900);
    // With no answer from the service the look-up falls back to the oldest stored message and says
    // so with its code, rather than leaving the delegate uncalled.
    emit api_->callbackGetChatMessagesResult(1000, UserMessagesPagingApiResult::Unreachable, {});
    ASSERT_EQ(answers.size(), 6);
    EXPECT_EQ(answers.last().code, CoreApi::ChatFirstUnreadFromCache);
    EXPECT_EQ(answers.last().messageId, ids.first());
    for (const UserMessagesPagingFirstUnread& answer : answers)
        EXPECT_EQ(answer.chatId, answer.code == CoreApi::ChatFirstUnreadNoServerId ? 1 : 2);
}

TEST_F(UserMessagesModelPagingTest, PagesFromTheFirstUnreadMessageOrMention)
{
    UserMessagesModel& model = startPaging(true);
    const QList<qint64> ids = storeServerIds(range(1, 5));
    FakeChatInfo::Chat& chat = chatInfo_->chats[2];

    // Everything read: the newest page, not anchored, delivered on the model's thread.
    chat.lastReadServerMessageId = 5;
    // Delivery goes through the event loop here, so the list is still empty right after the call,
    // unlike a window around a stored message.
    model.requestChatMessagesFromFirstUnread(1, 2, -1, 3, collect());
    EXPECT_TRUE(pages_.isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_EQ(pages_[0].anchorIndex, -1);
    EXPECT_EQ(pages_[0].messagesIds, ids.mid(2));

    // The message after the last read one anchors the window.
    chat.lastReadServerMessageId = 2;
    // The anchor is message 3 and offset -1 puts one message before it: the page is 2, 3, 4 with
    // the anchor at index 1.
    model.requestChatMessagesFromFirstUnread(2, 2, -1, 3, collect());
    ASSERT_EQ(pages_.size(), 2);
    EXPECT_EQ(pages_[1].anchorIndex, 1);
    EXPECT_EQ(pages_[1].messagesIds, ids.mid(1, 3));

    // The offset limit of anchored windows holds here too: 2 is refused.
    model.requestChatMessagesFromFirstUnread(3, 2, 2, 3, collect());
    EXPECT_EQ(pages_.last().result, CoreApi::GetChatMessagesInvalidId);

    // Not here: asked from the message after the last read one.
    chat.lastReadServerMessageId = 7;
    model.requestChatMessagesFromFirstUnread(4, 2, -1, 3, collect());
    ASSERT_EQ(api_->pageRequests.size(), 1);
    EXPECT_EQ(api_->pageRequests[0]->fromServerMessageId, 8);
    // No stored message matches server id 8, so the request has no local anchor and carries -1.
    EXPECT_EQ(api_->pageRequests[0]->anchorMessageId, -1);
    EXPECT_EQ(api_->pageRequests[0]->serverCount, 5);
    EXPECT_EQ(api_->pageRequests[0]->serverOffset, -3);
    // Should the service give no page (a member removed may read the chat no
    // more), the window on the first message stored unread, here the oldest,
    // is answered: the chat does not show empty while it holds messages.
    const int before = pages_.size();
    emit api_->callbackGetChatMessagesResult(4, UserMessagesPagingApiResult::Unreachable, {});
    QCoreApplication::processEvents();
    ASSERT_EQ(pages_.size(), before + 1);
    EXPECT_EQ(pages_.last().result, CoreApi::GetChatMessagesErrorResultFromCache);
    // The fallback keeps the offset -1 and count 3 of the request, but nothing precedes the oldest
    // message. The place before it stays empty instead of being filled from the other side, which
    // leaves messages 1 and 2.
    EXPECT_EQ(pages_.last().messagesIds, ids.mid(0, 2));
    EXPECT_EQ(pages_.last().anchorIndex, 0);

    // Mentions: none known anywhere gives the newest page; a known one is asked for.
    pages_.clear();
    model.requestChatMessagesFromFirstUnreadMention(5, 2, 0, 2, collect());
    QCoreApplication::processEvents();
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_EQ(pages_[0].anchorIndex, -1);
    EXPECT_EQ(pages_[0].messagesIds, ids.mid(3));
    // Message 4 is stored here, and the request still goes out, from server id 4 and under the
    // caller's request id.
    chat.mentionIds = {4};
    model.requestChatMessagesFromFirstUnreadMention(6, 2, 0, 2, collect());
    ASSERT_EQ(api_->pageRequests.size(), 2);
    EXPECT_EQ(api_->pageRequests[1]->fromServerMessageId, 4);
    EXPECT_EQ(api_->pageRequests[1]->requestId, 6);
}

// Offline, a first unread message that is not stored is not waited for: the
// window around the first one stored unread (here the oldest) is the page at
// once, as any page offline, and the service is not asked.
TEST_F(UserMessagesModelPagingTest, OfflineTheFirstUnreadPageNotStoredIsAnsweredFromTheStoredMessages)
{
    UserMessagesModel& model = startPaging(false);
    const QList<qint64> ids = storeServerIds(range(1, 5));
    chatInfo_->chats[2].lastReadServerMessageId = 7;
    model.requestChatMessagesFromFirstUnread(1, 2, -1, 3, collect());
    QCoreApplication::processEvents();
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_EQ(pages_[0].result, CoreApi::GetChatMessagesErrorResultFromCache);
    EXPECT_EQ(pages_[0].messagesIds, ids.mid(0, 2));
    EXPECT_EQ(pages_[0].anchorIndex, 0);
    // The window begins with the oldest stored message and still reports more before it, as other
    // offline pages do.
    EXPECT_TRUE(pages_[0].hasMoreBefore);
    EXPECT_EQ(pageRequestsSent(), 0);
    EXPECT_TRUE(model.isCacheMessagesMode());
}

// Offline, a known first unread mention is not waited for either: the page is
// read around it where it is stored, else from the newest, at once.
TEST_F(UserMessagesModelPagingTest, OfflineTheFirstUnreadMentionPageIsAnsweredFromTheStoredMessages)
{
    UserMessagesModel& model = startPaging(false);
    const QList<qint64> ids = storeServerIds(range(1, 5));
    chatInfo_->chats[2].mentionIds = {4};
    model.requestChatMessagesFromFirstUnreadMention(1, 2, 0, 2, collect());
    QCoreApplication::processEvents();
    ASSERT_EQ(pages_.size(), 1);
    // The index is checked against both ends before it is used, because an anchor of -1 is a
    // normal value for a page without one.
    ASSERT_GE(pages_[0].anchorIndex, 0);
    ASSERT_LT(pages_[0].anchorIndex, pages_[0].messagesIds.size());
    EXPECT_EQ(pages_[0].messagesIds[pages_[0].anchorIndex], ids[3]);

    // A mention not stored here: the newest stored messages.
    chatInfo_->chats[2].mentionIds = {9};
    model.requestChatMessagesFromFirstUnreadMention(2, 2, 0, 2, collect());
    QCoreApplication::processEvents();
    ASSERT_EQ(pages_.size(), 2);
    EXPECT_EQ(pages_[1].messagesIds, ids.mid(3));
    EXPECT_EQ(pageRequestsSent(), 0);
}

// The service gives no page of a group to one removed from it (or who left):
// asking would cost a token renewal each time and put the model on a retry
// that never ends. Online, her pages are what is stored of the chat.
TEST_F(UserMessagesModelPagingTest, AGroupTheAccountIsNoLongerInPagesFromStorageOnly)
{
    // The request is wrapped in a function so that three different entry points run through the
    // same checks; first and size give the expected page as a slice of ids.
    struct Case
    {
        const char* name;
        std::function<void(UserMessagesModel&, qint64 requestId)> ask;
        int first;
        int size;
        int anchorIndex;
        bool hasMoreBefore;
    };
    UserMessagesModel& model = startPaging(true);
    const QList<qint64> ids = storeServerIds(range(1, 5));
    FakeChatInfo::Chat& chat = chatInfo_->chats[2];
    // Message 8 would be the first unread one and is not stored, which only the third case depends
    // on.
    chat.lastReadServerMessageId = 7;
    chat.memberRoles.insert(myHash(), CoreApi::ChatMemberExcluded);
    // Each case asks for more than storage has: 10 with 5 stored, ten messages before the oldest
    // one, and a window of 3 around the oldest that loses its leading place and shrinks to 2.
    const QList<Case> cases{
        {"the newest page, fewer stored than asked",
         [&](UserMessagesModel& m, qint64 id) { m.requestChatMessagesFromLastV2(id, 2, 0, 10, collect()); }, 0, 5, 0,
         false},
        {"older than the oldest stored",
         [&](UserMessagesModel& m, qint64 id) { m.requestChatMessagesFromMessageV4(id, 2, ids[0], -10, 11, collect()); },
         0, 1, 0, false},
        {"from a first unread message not stored",
         [&](UserMessagesModel& m, qint64 id) { m.requestChatMessagesFromFirstUnread(id, 2, -1, 3, collect()); }, 0, 2,
         0, false},
    };
    qint64 requestId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pages_.clear();
        c.ask(model, ++requestId);
        // Not all entry points deliver inside the call, so the loop is run for each case before
        // the page is counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(pageRequestsSent(), 0);
        ASSERT_EQ(pages_.size(), 1);
        EXPECT_EQ(pages_[0].requestId, requestId);
        EXPECT_EQ(pages_[0].result, CoreApi::GetChatMessagesErrorResultFromCache);
        EXPECT_EQ(pages_[0].messagesIds, ids.mid(c.first, c.size));
        EXPECT_EQ(pages_[0].anchorIndex, c.anchorIndex);
        // No more is reported before the stored messages, in contrast to the offline pages: a true
        // flag would invite the caller to ask again for messages it cannot get.
        EXPECT_EQ(pages_[0].hasMoreBefore, c.hasMoreBefore);
        // The result code is the one for cached pages, but the model does not enter the cache
        // mode, and the retry timer exists without running.
        EXPECT_FALSE(model.isCacheMessagesMode());
        ASSERT_NE(retryTimer(), nullptr);
        EXPECT_FALSE(retryTimer()->isActive());
    }

    // A member again: the service is asked as before.
    chat.memberRoles.insert(myHash(), CoreApi::ChatMemberUser);
    model.requestChatMessagesFromLastV2(++requestId, 2, 0, 10, collect());
    EXPECT_EQ(pageRequestsSent(), 1);
}

TEST_F(UserMessagesModelPagingTest, InstantViewAndMiniBubbleLookUps)
{
    UserMessagesModel& model = startPaging(true);
    // QSignalSpy can record an argument of this type only when the type is known to the
    // meta-object system.
    qRegisterMetaType<CoreApi::IVUrlInfo>();
    QSignalSpy iv(&model, &UserMessagesModel::callbackIVResult);
    const qint64 plain = storeServerIds({1}).first();
    // A message without a preview has no link to look up, so the answer comes at once with code 1
    // and an empty result, and the service is not asked.
    model.requestIVForMessage(plain);
    ASSERT_EQ(iv.count(), 1);
    EXPECT_EQ(iv.at(0).at(0).toLongLong(), plain);
    EXPECT_EQ(iv.at(0).at(1).toInt(), 1);
    EXPECT_EQ(iv.at(0).at(2).value<CoreApi::IVUrlInfo>(), CoreApi::IVUrlInfo());
    EXPECT_TRUE(api_->calls.named(QStringLiteral("requestWhichUrl")).isEmpty());

    MessagePtr linked = record(500, 2, at(2));
    linked->preview = std::make_shared<CoreApi::MessagePreviewInfo>();
    linked->preview->url = QStringLiteral("https://example.test/a");
    linked->preview->normalizedUrl = QStringLiteral("example.test/a");
    model.cacheMessage(linked);
    model.requestIVForMessage(500);
    model.requestIVForUrl(QStringLiteral("https://example.test/b"));
    EXPECT_EQ(iv.count(), 1);
    // The numbers 1000 and 1001 come from the model. A message passes both forms of its link, a
    // bare link has no normalized form and passes an empty one. Both stay pending because the test
    // gives no answer.
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestWhichUrl")),
              (QList<QVariantList>{{qint64(1000), QByteArray("https://example.test/a"), QByteArray("example.test/a")},
                                   {qint64(1001), QByteArray("https://example.test/b"), QByteArray()}}));
    EXPECT_TRUE(model.isIVRequestPending(1000));
    EXPECT_TRUE(model.isIVRequestPending(1001));

    QList<int> bubbles;
    const auto bubble = MessageMiniBubbleInfoResultDelegate::direct(
        [&](CoreApi::MessageMiniBubbleInfoResult result, const QString& joinUrl, const QString& title,
            const QByteArray& avatar) {
            bubbles.append(result);
            EXPECT_TRUE(joinUrl.isEmpty() && title.isEmpty() && avatar.isEmpty());
        });
    MessagePtr blank = record(501, 2, at(3));
    model.cacheMessage(blank);
    // The record without text and the unknown message id are both answered inside the call with
    // code 1 and empty fields, and neither reaches the service.
    model.requestMessageMiniBubbleInfo(501, bubble);
    model.requestMessageMiniBubbleInfo(999999, bubble);
    EXPECT_EQ(bubbles, (QList<int>{1, 1}));
    EXPECT_TRUE(api_->calls.named(QStringLiteral("requestChatInfoByChatUrl")).isEmpty());

    // This message has a text, which is sent as the link to look up. The delegate is not called
    // until an answer comes, so the count of results stays 2 and one request is pending.
    model.requestMessageMiniBubbleInfo(plain, bubble);
    EXPECT_EQ(bubbles.size(), 2);
    EXPECT_EQ(api_->calls.named(QStringLiteral("requestChatInfoByChatUrl")),
              (QList<QVariantList>{{QByteArray("text")}}));
    EXPECT_EQ(model.pendingMiniBubbleRequestsCount(), 1);
}

TEST_F(UserMessagesModelPagingTest, TheOldestPageIsReadWithoutThePagesBetween)
{
    UserMessagesModel& model = startPaging(true);
    // Stored newer half first: the page follows the dates, not the ids.
    const QList<qint64> newer = storeServerIds(range(61, 120));
    // The list is put together in date order, so its first half has been stored after its second;
    // a page sorted by local id would start with message 61 and fail.
    const QList<qint64> ids = storeServerIds(range(1, 60)) + newer;

    struct Case
    {
        int count;
        QList<qint64> expected;
        bool moreAfter;
    };
    // 30 of 120 leaves newer messages. 120 takes exactly all, which checks that the flag is not
    // set merely because the page is full, and 500 is cut to what exists.
    const Case cases[] = {
        {30, ids.mid(0, 30), true},
        {120, ids, false},
        {500, ids, false},
    };
    for (const Case& c : cases) {
        pages_.clear();
        model.requestChatMessagesFromFirst(7, 2, c.count, collect());
        ASSERT_EQ(pages_.size(), 1) << c.count;
        EXPECT_EQ(pages_[0].result, CoreApi::GetChatMessagesOk) << c.count;
        EXPECT_EQ(pages_[0].requestId, 7);
        EXPECT_EQ(pages_[0].messagesIds, c.expected) << c.count;
        // The oldest message is the anchor the window is centred on.
        EXPECT_EQ(pages_[0].anchorIndex, 0) << c.count;
        EXPECT_EQ(pages_[0].hasMoreAfter, c.moreAfter) << c.count;
    }
    // What the service may hold before the stored history is asked for
    // by the page before the first message, not by this one.
    EXPECT_EQ(pageRequestsSent(), 0);

    pages_.clear();
    // Chat 3 has no stored messages: the page is empty, without an anchor and with both flags
    // false, but it is still delivered.
    model.requestChatMessagesFromFirst(8, 3, 30, collect());
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_TRUE(pages_[0].messagesIds.isEmpty());
    EXPECT_EQ(pages_[0].anchorIndex, -1);
    EXPECT_FALSE(pages_[0].hasMoreBefore);
    EXPECT_FALSE(pages_[0].hasMoreAfter);

    pages_.clear();
    // A negative count is refused as it is for anchored windows.
    model.requestChatMessagesFromFirst(9, 2, -1, collect());
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_EQ(pages_[0].result, CoreApi::GetChatMessagesInvalidId);
}

TEST_F(UserMessagesModelPagingTest, APageAtAPlaceWithinTheHistoryIsReadThereWithoutTheService)
{
    UserMessagesModel& model = startPaging(true);
    // 118 stored messages with a hole at 61 and 62: a newest page across
    // it would ask the service.
    const QList<qint64> ids = storeServerIds(range(1, 60) + range(63, 120));
    ASSERT_EQ(ids.size(), 118);

    struct Case
    {
        int position;
        int count;
        QList<qint64> expected;
        bool moreBefore;
        bool moreAfter;
    };
    // The position counts newest messages to skip. With 118 stored, 10 skipped leave 108, and the
    // last 20 of them are indexes 88..107; 50 skipped give 48..67, which spans the hole; 110
    // skipped leave only 8. At 118 nothing is left and both flags are false, although newer
    // messages exist.
    const Case cases[] = {
        // Skips the 10 newest.
        {10, 20, ids.mid(88, 20), true, true},
        // Across the hole.
        {50, 20, ids.mid(48, 20), true, true},
        // Fewer than a page left before it.
        {110, 20, ids.mid(0, 8), false, true},
        // Past the oldest.
        {118, 20, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        pages_.clear();
        model.requestChatMessagesFromLastV2(4, 2, c.position, c.count, collect());
        ASSERT_EQ(pages_.size(), 1);
        EXPECT_EQ(pages_[0].result, CoreApi::GetChatMessagesOk);
        EXPECT_EQ(pages_[0].requestId, 4);
        EXPECT_EQ(pages_[0].messagesIds, c.expected);
        EXPECT_EQ(pages_[0].hasMoreBefore, c.moreBefore);
        EXPECT_EQ(pages_[0].hasMoreAfter, c.moreAfter);
    }
    // The pages around a place ask the service as any other.
    EXPECT_EQ(pageRequestsSent(), 0);

    // A hidden removed message among the page's dates is never part of it.
    const qint64 hidden = store(2, 9000, at(95).addMSecs(500), "com.zorvek.removedmessagehidden");
    ASSERT_NE(hidden, 0);
    pages_.clear();
    model.requestChatMessagesFromLastV2(5, 2, 10, 20, collect());
    ASSERT_EQ(pages_.size(), 1);
    EXPECT_EQ(pages_[0].messagesIds, ids.mid(88, 20));
    EXPECT_FALSE(pages_[0].messagesIds.contains(hidden));
}

TEST_F(UserMessagesModelPagingTest, ThePlaceOfAMessageCountsTheNewerOnesAndAllOfItsChat)
{
    UserMessagesModel& model = startPaging(true);
    const QList<qint64> ids = storeServerIds(range(1, 30));
    // Another chat's messages in the same hours count for neither.
    const qint64 elsewhere = store(1, 500, at(15));
    // These dates lie between those of chat 2's messages, so a count that ignored the chat would
    // come out wrong for both chats.
    for (qint64 i = 1; i <= 5; ++i)
        store(1, 500 + i, at(15 + i));

    struct Case
    {
        qint64 chatId;
        qint64 messageId;
        CoreApi::ChatMessagesPlace expected;
    };
    // The place is the number of newer messages, not an index from the oldest: the tenth of 30 has
    // 20 newer ones. A message that belongs to another chat counts as not found, and then both
    // numbers are 0.
    const Case cases[] = {
        {2, ids.first(), {true, 29, 30}},
        {2, ids.at(9), {true, 20, 30}},
        {2, ids.last(), {true, 0, 30}},
        {1, elsewhere, {true, 5, 6}},
        // Not a message of the chat, or no message at all.
        {2, elsewhere, {false, 0, 0}},
        {2, 999999, {false, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messageId);
        const CoreApi::ChatMessagesPlace place = model.getChatMessagesPlace(c.chatId, c.messageId);
        EXPECT_EQ(place.found, c.expected.found);
        EXPECT_EQ(place.newer, c.expected.newer);
        EXPECT_EQ(place.total, c.expected.total);
    }
}
