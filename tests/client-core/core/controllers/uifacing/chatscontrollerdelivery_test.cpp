/*
 * Checks how answers travel from the fake models through the controller, or through small helper
 * objects, to a caller's delegate. For the list of messages being sent, the model's signal is
 * relayed by the controller and then answers the waiting request. The paging adapter reorders a
 * page on its way to the delegate, while the comments handler and the deferred join each wait for
 * their own signal. A recurring rule is that a request gets one answer and that signals for other
 * requests, or later ones, do not reach its caller.
 */
#include "chatscontrollerfixture.h"

#include "core/controllers/uifacing/chatcommentsinfobyurlhandler.h"
#include "core/controllers/uifacing/chatmessagespagingadapter.h"
#include "core/controllers/uifacing/deferredchatjoin.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

using namespace CoreApi;

namespace {

constexpr qint64 kDeliveryChat = 20;
constexpr qint64 kDeliveryOtherChat = 21;
constexpr qint64 kDeliveryUnknownChat = 99;

// One recorded answer. The defaults of -1 cannot be mistaken for the codes and counts expected
// here, which start at 0.
struct DeliverySendingAnswer
{
    int code = -1;
    int value = -1;
    qint64 chatId = 0;
    QList<qint64> ids;
    // How often the controller's own signal had fired when the answer came, which makes the order
    // of the two visible.
    int controllerSignalsBefore = -1;
};

}  // namespace

// Chats 20 and 21 are known to the model. Chat 99 is never added and serves as the unknown one.
class ChatsControllerDeliveryTest : public ChatsControllerFixture
{
protected:
    ChatsControllerDeliveryTest()
    {
        chats_->add(kDeliveryChat, GroupChat, 1000);
        chats_->add(kDeliveryOtherChat, GroupChat, 1001);
        controller_ = makeController();
        controller_->initialize();
    }

    // Answers in place, so that the answer can be checked inside the request.
    ChatSendingMessagesResultDelegate recordingDelegate(QList<DeliverySendingAnswer>& answers, QSignalSpy& spy)
    {
        // The lambda keeps references to the list and the spy, so both must outlive every request
        // made with this delegate.
        return ChatSendingMessagesResultDelegate::inPlace(
            &receiver_, [&answers, &spy](const IntResult& result, qint64 chatId, const QList<qint64>& ids) {
                answers.append({int(result.code), result.value, chatId, ids, int(spy.count())});
            });
    }

    // Context object of the delegates. It is declared before the controller and so is destroyed
    // after it.
    QObject receiver_;
    std::shared_ptr<ChatsController> controller_;
};

TEST_F(ChatsControllerDeliveryTest, AHeldChatIsAnsweredOnceInsideTheRequestAfterTheControllersSignal)
{
    // Deliberately unsorted, so that the comparison below would notice a changed order.
    messages_->sendingMessageIds[kDeliveryChat] = {7, 5, 9};
    QSignalSpy spy(controller_.get(), &ChatsController::callbackChatSendingMessagesResult);
    QList<DeliverySendingAnswer> answers;

    controller_->requestChatSendingMessagesV2(kDeliveryChat, recordingDelegate(answers, spy));

    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].code, 0);
    // The value is the number of ids, here three.
    EXPECT_EQ(answers[0].value, 3);
    EXPECT_EQ(answers[0].chatId, kDeliveryChat);
    EXPECT_EQ(answers[0].ids, (QList<qint64>{7, 5, 9}));
    // One signal was already counted, so the controller's listeners hear of the list before the
    // caller does.
    EXPECT_EQ(answers[0].controllerSignalsBefore, 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toLongLong(), kDeliveryChat);

    // A later emission of the model, with no request waiting, reaches nobody.
    emit messages_->callbackChatSendingMessagesResult(kDeliveryChat, {1});
    EXPECT_EQ(answers.size(), 1);
}

TEST_F(ChatsControllerDeliveryTest, AnUnknownChatIsAnsweredWithInvalidIdAndAsksNoModel)
{
    QSignalSpy spy(controller_.get(), &ChatsController::callbackChatSendingMessagesResult);
    QList<DeliverySendingAnswer> answers;

    controller_->requestChatSendingMessagesV2(kDeliveryUnknownChat, recordingDelegate(answers, spy));

    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].code, 1);
    EXPECT_EQ(answers[0].value, 0);
    EXPECT_EQ(answers[0].chatId, kDeliveryUnknownChat);
    EXPECT_TRUE(answers[0].ids.isEmpty());
    // The request is refused without the controller's list signal being emitted.
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(ChatsControllerDeliveryTest, TheProxyIsConnectedOnceAndOutlivesDeinitialisation)
{
    messages_->sendingMessageIds[kDeliveryChat] = {4};
    QSignalSpy spy(controller_.get(), &ChatsController::callbackChatSendingMessagesResult);
    QList<DeliverySendingAnswer> answers;
    controller_->requestChatSendingMessagesV2(kDeliveryChat, recordingDelegate(answers, spy));
    controller_->requestChatSendingMessagesV2(kDeliveryChat, recordingDelegate(answers, spy));
    // One connection: each request is answered once, not once per request made.
    ASSERT_EQ(answers.size(), 2);

    controller_->deInitialize();
    controller_->requestChatSendingMessagesV2(kDeliveryChat, recordingDelegate(answers, spy));
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[2].ids, QList<qint64>{4});
    // The controller's own relay went with deinitialisation.
    EXPECT_EQ(answers[2].controllerSignalsBefore, 2);
}

TEST_F(ChatsControllerDeliveryTest, AnotherChatsListDoesNotAnswerTheWaitingRequest)
{
    messages_->sendingMessageIds[kDeliveryChat] = {3};
    QSignalSpy spy(controller_.get(), &ChatsController::callbackChatSendingMessagesResult);
    QList<DeliverySendingAnswer> answers;
    // While the request waits, the model also answers another chat's request.
    bool strayEmitted = false;
    // The stray list is emitted from inside the controller's signal, which fires before the caller
    // is answered, so the request is still waiting at that moment. The chat check and the flag
    // limit this to one emission, even if the stray list comes back through the same signal.
    QObject::connect(controller_.get(), &ChatsController::callbackChatSendingMessagesResult, &receiver_,
                     [this, &strayEmitted](qlonglong chatId, const QList<qint64>&) {
                         if (chatId != kDeliveryChat || strayEmitted)
                             return;
                         strayEmitted = true;
                         emit messages_->callbackChatSendingMessagesResult(kDeliveryOtherChat, {61, 62});
                     });

    controller_->requestChatSendingMessagesV2(kDeliveryChat, recordingDelegate(answers, spy));

    ASSERT_TRUE(strayEmitted);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].chatId, kDeliveryChat);
    // Had the stray list been taken as the answer, this would hold 61 and 62.
    EXPECT_EQ(answers[0].ids, QList<qint64>{3});
}

TEST_F(ChatsControllerDeliveryTest, APostedAnswerRunsOnTheCallersThreadAndNotAfterItsReceiverIsGone)
{
    messages_->sendingMessageIds[kDeliveryChat] = {8};
    QThread* answeredOn = nullptr;
    int calls = 0;
    // Built with a receiver but without inPlace, the delegate posts its call. The count therefore
    // stays at 0 until the posted events are sent.
    controller_->requestChatSendingMessagesV2(
        kDeliveryChat, ChatSendingMessagesResultDelegate(&receiver_, [&](const IntResult&, qint64, const QList<qint64>&) {
            answeredOn = QThread::currentThread();
            ++calls;
        }));
    EXPECT_EQ(calls, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answeredOn, receiver_.thread());

    auto* gone = new QObject;
    controller_->requestChatSendingMessagesV2(
        kDeliveryChat, ChatSendingMessagesResultDelegate(gone, [&](const IntResult&, qint64, const QList<qint64>&) {
            ++calls;
        }));
    // The receiver goes while its answer is still queued. The answer must be dropped with it, so
    // the count stays at 1.
    delete gone;
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 1);
}

// --- paging adapter -----------------------------------------------------------

class ChatsControllerPagingAdapterTest : public ChatsControllerDeliveryTest
{
protected:
    // Passes one page through a fresh adapter and returns what reached the caller's delegate. The
    // adapter is a local and lives until the events below have been handled.
    QList<MessagesIdsResultV2> runAdapter(const MessagesIdsResultV2& answer, bool logged)
    {
        QList<MessagesIdsResultV2> delivered;
        // The caller's delegate would post; the adapter must call it directly.
        ChatMessagesPagingAdapter adapter(controller_.get(), messages_.get(), kDeliveryChat,
                                          ChatMessagesResultDelegateV4(&receiver_, [&](const MessagesIdsResultV2& r) {
                                              delivered.append(r);
                                          }),
                                          logged);
        adapter.toDelegate().callAndRelease(answer);
        // Sends only the events waiting for the controller. An answer posted to receiver_ would
        // stay queued and the returned list would be empty, which is how a posted call would show.
        QCoreApplication::sendPostedEvents(controller_.get());
        return delivered;
    }
};

TEST_F(ChatsControllerPagingAdapterTest, MessagesStillBeingSentMoveToTheEndInSendingOrder)
{
    // Message 77 is being sent but is not on the page, and it must not be added to it. From the
    // page 1, 2, 3, 4 the adapter takes out 4 and 2 and appends them in this order, giving 1, 3,
    // 4, 2.
    messages_->sendingMessageIds[kDeliveryChat] = {4, 2, 77};
    struct Case
    {
        GetChatMessagesResult result;
        QList<qint64> expected;
    };
    // Only a good result and one from the cache are reordered. The two other errors pass the ids
    // on as they came.
    const Case cases[] = {
        {GetChatMessagesOk, {1, 3, 4, 2}},
        {GetChatMessagesErrorResultFromCache, {1, 3, 4, 2}},
        {GetChatMessagesNetworkError, {1, 2, 3, 4}},
        {GetChatMessagesUnknownError, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        MessagesIdsResultV2 answer;
        answer.result = c.result;
        answer.requestId = 12;
        answer.anchorIndex = 2;
        answer.hasMoreBefore = true;
        answer.messagesIds = {1, 2, 3, 4};
        const QList<MessagesIdsResultV2> delivered = runAdapter(answer, false);
        ASSERT_EQ(delivered.size(), 1) << int(c.result);
        EXPECT_EQ(delivered[0].messagesIds, c.expected) << int(c.result);
        EXPECT_EQ(delivered[0].result, c.result);
        // The remaining fields are passed on unchanged, whether or not the ids were moved.
        EXPECT_EQ(delivered[0].requestId, 12);
        EXPECT_EQ(delivered[0].anchorIndex, 2);
        EXPECT_TRUE(delivered[0].hasMoreBefore);
    }
}

TEST_F(ChatsControllerPagingAdapterTest, TheDebugLineOnlyWithDebugOutputSwitchedOn)
{
    // The object name is the first word of the expected lines.
    controller_->setObjectName(QStringLiteral("chats"));
    MessagesIdsResultV2 answer;
    answer.result = GetChatMessagesErrorResultFromCache;
    answer.messagesIds = {1, 2};
    {
        // The inner block ends this capture before the next one starts.
        LogCapture log("c.chats.cn", QtDebugMsg);
        QLoggingCategory::setFilterRules(QStringLiteral("c.chats.cn.debug=false"));
        runAdapter(answer, true);
        EXPECT_TRUE(log.lines().isEmpty());
    }
    LogCapture log("c.chats.cn", QtDebugMsg);
    QLoggingCategory::setFilterRules(QStringLiteral("c.chats.cn.debug=true"));
    runAdapter(answer, true);
    // With the category on but the adapter's own flag off nothing is written, so the three runs
    // from here on and just above give two lines.
    runAdapter(answer, false);
    // A number outside the enumeration is printed as <Invalid> with the full type name, while a
    // known value loses its common prefix.
    answer.result = GetChatMessagesResult(9);
    runAdapter(answer, true);
    // Filter rules apply to the whole process, so they are reset for the tests that follow.
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(log.lines(),
              (QStringList{"chats ChatMessagesResultDelegateV4 Delegate ErrorResultFromCache chatId: 20 "
                           "haveMoreEarlier: false Messages: (1, 2)",
                           "chats ChatMessagesResultDelegateV4 Delegate ::CoreApi::GetChatMessagesResult(<Invalid>) "
                           "chatId: 20 haveMoreEarlier: false Messages: (1, 2)"}));
}

// --- comments information by URL ----------------------------------------------

TEST_F(ChatsControllerDeliveryTest, CommentsInformationAnswersOnceForItsUrlWithTheCardsThatCouldBeAdded)
{
    // Each card maps to an outcome and a contact id. Outcomes 0 and 1 yield an id, outcome 2 does
    // not, even though an id stands beside it.
    contacts_->temporaryContacts = {{"new", {0, 51}}, {"known", {1, 52}}, {"broken", {2, 53}}};
    struct Answer
    {
        ChatCommentsInfoByUrlResult result;
        int count;
        QList<qint64> ids;
    };
    QList<Answer> answers;
    ChatCommentsInfoByUrlHandler::connectTo(
        chats_.get(), contacts_.get(), QStringLiteral("https://a.example/post"),
        ChatCommentsInfoByUrlResultDelegate::inPlace(
            &receiver_, [&](ChatCommentsInfoByUrlResult result, int count, const QList<qint64>& ids) {
                answers.append({result, count, ids});
            }));

    // The order differs from the table above, so the result shows which one counts: "broken" falls
    // out, then 52 for "known" and 51 for "new".
    const QList<QPair<QByteArray, QByteArray>> cards{{"broken", "c"}, {"known", "b"}, {"new", "a"}};
    // An answer for another URL is ignored and does not use up the handler, which still answers
    // for its own URL next.
    emit chats_->callbackChatCommentsInfoByUrl(QStringLiteral("https://b.example/post"), ChatCommentsInfoOk, 3, cards);
    EXPECT_TRUE(answers.isEmpty());

    emit chats_->callbackChatCommentsInfoByUrl(QStringLiteral("https://a.example/post"), ChatCommentsInfoOk, 7, cards);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].result, ChatCommentsInfoOk);
    // The count is the one from the signal, not the number of ids, which is two.
    EXPECT_EQ(answers[0].count, 7);
    EXPECT_EQ(answers[0].ids, (QList<qint64>{52, 51}));

    // The URL matches again, but the handler has already given its one answer.
    emit chats_->callbackChatCommentsInfoByUrl(QStringLiteral("https://a.example/post"), ChatCommentsInfoUnavailable,
                                               0, {});
    EXPECT_EQ(answers.size(), 1);
}

// --- deferred join by URL -----------------------------------------------------

TEST_F(ChatsControllerDeliveryTest, TheDeferredJoinStartsTheJoinAndPassesItsOneAnswerOn)
{
    QList<QPair<int, qint64>> answers;
    const auto delegate = GetChatByJoinUrlResultDelegate::inPlace(
        &receiver_, [&](GetChatResult result, qint64 chatId) { answers.append({int(result), chatId}); });
    // Prepared before the join starts, because the answer is expected by the time the call below
    // returns.
    chats_->joinAnswer = QPair<qint64, GetChatResult>(kDeliveryChat, GetChatAlreadyJoined);

    // The object is a temporary, called at once and destroyed at the end of this statement.
    DeferredChatJoin(chats_.get(), 5000, 77, QStringLiteral("https://r.example"), true, delegate)();

    // The join flag goes to the model negated.
    EXPECT_EQ(chats_->joinRequests, QStringList{"5000 77 https://r.example 0"});
    ASSERT_EQ(answers.size(), 1);
    // The result is passed on as it came: GetChatAlreadyJoined is not turned into a plain success.
    EXPECT_EQ(answers[0], qMakePair(int(GetChatAlreadyJoined), kDeliveryChat));

    // A later join result, of another request, is not this caller's answer.
    emit chats_->callbackJoinToChatResult(kDeliveryOtherChat, GetChatOk);
    EXPECT_EQ(answers.size(), 1);
}
