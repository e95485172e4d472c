/*
 * Checks how requests for a page of a chat's messages pass through the controller. The anchor or
 * relative kind picks a model operation, the model is handed an adapter delegate, and its answer
 * returns through the controller's event queue to the caller's delegate. The messages model only
 * records page requests, so nothing is answered until a test calls answerPage; requests that the
 * controller refuses are answered inside the call. The caller object lives on another thread,
 * which lets the tests see on which thread the answer runs. The last two tests cover requests that
 * are answered by signals.
 */
#include "chatscontrollerfixture.h"

#include "support/logcapture.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

using namespace CoreApi;

namespace {

constexpr qint64 kPagesChat = 20;
constexpr qint64 kPagesUnknownChat = 99;
// Used as it stands or counted up, so requests in one test can be told apart as 31, 32 and 33.
constexpr qint64 kPagesRequest = 31;

struct PagesAnswer
{
    MessagesIdsResultV2 result;
    // The thread the delegate ran on, not the one its receiver lives on.
    QThread* thread = nullptr;
};

}  // namespace

class ChatsControllerPagesTest : public ChatsControllerFixture
{
protected:
    ChatsControllerPagesTest()
    {
        chats_->add(kPagesChat, GroupChat, 1000);
        controller_ = makeController();
        controller_->setObjectName(QStringLiteral("chats"));
        controller_->initialize();
        // The caller lives on a thread of its own; its answer must not wait for it.
        callerThread_.start();
        caller_.moveToThread(&callerThread_);
    }

    ~ChatsControllerPagesTest() override
    {
        // A QThread must not be destroyed while it runs. quit() ends its event loop and wait()
        // blocks until it has finished, both before the members are destroyed.
        callerThread_.quit();
        callerThread_.wait();
    }

    // The receiver is caller_ on its own thread, yet the lambda is expected to run on the core
    // thread. answers_ has no lock and relies on that.
    ChatMessagesResultDelegateV4 recordingDelegate()
    {
        return ChatMessagesResultDelegateV4(&caller_, [this](const MessagesIdsResultV2& result) {
            answers_.append({result, QThread::currentThread()});
        });
    }

    // The model answers the page request it holds; the adapter runs from the
    // controller's event queue.
    void answerPage(int index, const MessagesIdsResultV2& result)
    {
        messages_->pageRequests[index].delegate.callAndRelease(result);
        // Delivers the events posted to the controller right here, without an event loop, so
        // answers_ is filled when this returns.
        QCoreApplication::sendPostedEvents(controller_.get());
    }

    // Writes a recorded request as operation, request id, chat id, message id, offset and count,
    // so one string comparison covers them all. at() leaves the list untouched in this const
    // method.
    QString pageRequest(int index) const
    {
        const FakeUserMessagesModel::PageRequest& r = messages_->pageRequests.at(index);
        return QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(QString::fromLatin1(r.operation))
            .arg(r.requestId)
            .arg(r.chatId)
            .arg(r.messageId)
            .arg(r.offset)
            .arg(r.count);
    }

    QThread callerThread_;
    // Destroyed before callerThread_, because members go in reverse order; the thread has already
    // been stopped by then.
    QObject caller_;
    QList<PagesAnswer> answers_;
    std::shared_ptr<ChatsController> controller_;
};

TEST_F(ChatsControllerPagesTest, VersionFourPicksTheModelOperationByTheAnchor)
{
    // Anchor 0 means the newest page, -1 the first unread message, and another id, such as 777,
    // the message itself. The two special anchors reach the model as message id 0, and a negative
    // offset is passed on unchanged.
    controller_->requestChatMessagesFromMessageV4(kPagesRequest, kPagesChat, 0, 7, 30, recordingDelegate());
    controller_->requestChatMessagesFromMessageV4(kPagesRequest + 1, kPagesChat, -1, 5, 30, recordingDelegate());
    controller_->requestChatMessagesFromMessageV4(kPagesRequest + 2, kPagesChat, 777, -4, 10, recordingDelegate());

    ASSERT_EQ(messages_->pageRequests.size(), 3);
    // The newest page starts at position 0; the offset has no effect.
    EXPECT_EQ(pageRequest(0), QStringLiteral("requestChatMessagesFromLastV2 31 20 0 0 30"));
    EXPECT_EQ(pageRequest(1), QStringLiteral("requestChatMessagesFromFirstUnread 32 20 0 5 30"));
    EXPECT_EQ(pageRequest(2), QStringLiteral("requestChatMessagesFromMessageV4 33 20 777 -4 10"));
    EXPECT_TRUE(answers_.isEmpty());
}

TEST_F(ChatsControllerPagesTest, VersionFivePicksTheModelOperationByTheRelativeKind)
{
    struct Case
    {
        RelativeMessageType kind;
        QString request;
    };
    // Each kind is requested with anchor 777 and offset 5, so the expected text shows which of
    // them reach the model. Only MessageId keeps 777. LastMessage and PositionFromLast share one
    // operation and differ in the offset, 0 against 5.
    const Case cases[] = {
        {RelativeMessageType::MessageId, QStringLiteral("requestChatMessagesFromMessageV4 31 20 777 5 30")},
        {RelativeMessageType::LastMessage, QStringLiteral("requestChatMessagesFromLastV2 31 20 0 0 30")},
        {RelativeMessageType::FirstUnreadMessage, QStringLiteral("requestChatMessagesFromFirstUnread 31 20 0 5 30")},
        {RelativeMessageType::FistUnreadMentionMessage,
         QStringLiteral("requestChatMessagesFromFirstUnreadMention 31 20 0 5 30")},
        // The oldest page has neither anchor nor offset.
        {RelativeMessageType::FirstMessage, QStringLiteral("requestChatMessagesFromFirst 31 20 0 0 30")},
        // A place in the chat: the offset counts back from the newest.
        {RelativeMessageType::PositionFromLast, QStringLiteral("requestChatMessagesFromLastV2 31 20 0 5 30")},
    };
    for (const Case& c : cases) {
        // Emptied each round so that index 0 is the request just made.
        messages_->pageRequests.clear();
        controller_->requestChatMessagesFromMessageV5(kPagesRequest, kPagesChat, c.kind, 777, 5, 30,
                                                      recordingDelegate());
        ASSERT_EQ(messages_->pageRequests.size(), 1) << int(c.kind);
        EXPECT_EQ(pageRequest(0), c.request);
    }
    EXPECT_TRUE(answers_.isEmpty());
}

TEST_F(ChatsControllerPagesTest, AKindOutsideTheKnownOnesIsAnsweredAtOnceWithUnknownError)
{
    // 6 is none of the kinds in the table above. No events are processed before the checks, so the
    // answer must have come inside the call.
    controller_->requestChatMessagesFromMessageV5(kPagesRequest, kPagesChat, RelativeMessageType(6), 777, 5, 30,
                                                  recordingDelegate());

    EXPECT_TRUE(messages_->pageRequests.isEmpty());
    ASSERT_EQ(answers_.size(), 1);
    EXPECT_EQ(answers_[0].result.result, GetChatMessagesUnknownError);
    EXPECT_TRUE(answers_[0].result.messagesIds.isEmpty());
    EXPECT_FALSE(answers_[0].result.hasMoreBefore);
}

TEST_F(ChatsControllerPagesTest, AnUnknownChatIsAnsweredBeforeTheCallReturnsOnTheCoreThread)
{
    // The count is checked straight after each call, without processing events; a queued answer
    // would fail here.
    controller_->requestChatMessagesFromMessageV4(kPagesRequest, kPagesUnknownChat, 0, 0, 30, recordingDelegate());
    ASSERT_EQ(answers_.size(), 1);
    controller_->requestChatMessagesFromMessageV5(kPagesRequest, kPagesUnknownChat, RelativeMessageType::LastMessage,
                                                  0, 0, 30, recordingDelegate());
    ASSERT_EQ(answers_.size(), 2);

    EXPECT_TRUE(messages_->pageRequests.isEmpty());
    for (const PagesAnswer& answer : qAsConst(answers_)) {
        EXPECT_EQ(answer.result.result, GetChatMessagesInvalidId);
        EXPECT_TRUE(answer.result.messagesIds.isEmpty());
        EXPECT_FALSE(answer.result.hasMoreBefore);
        EXPECT_FALSE(answer.result.hasMoreAfter);
        // The answer does not carry the request id 31 that was passed in, so a caller cannot match
        // this refusal by its id.
        EXPECT_EQ(answer.result.requestId, 0);
        EXPECT_EQ(answer.result.anchorIndex, 0);
        // The delegate's receiver lives on callerThread_, but the answer runs where the controller
        // lives.
        EXPECT_EQ(answer.thread, controller_->thread());
    }
}

TEST_F(ChatsControllerPagesTest, TheModelsAnswerGoesThroughTheAdapterAndReachesTheCallerOnTheCoreThread)
{
    // The order matters: the adapter is expected to keep it, not to sort the ids.
    messages_->sendingMessageIds[kPagesChat] = {4, 2};
    controller_->requestChatMessagesFromMessageV5(kPagesRequest, kPagesChat, RelativeMessageType::LastMessage, 0, 0,
                                                  30, recordingDelegate());
    // An ASSERT, because the next line and answerPage index into this list.
    ASSERT_EQ(messages_->pageRequests.size(), 1);
    // The model is handed the adapter, addressed to the controller.
    EXPECT_EQ(messages_->pageRequests[0].delegate.receiver(), controller_.get());

    MessagesIdsResultV2 page;
    page.result = GetChatMessagesOk;
    page.requestId = kPagesRequest;
    page.anchorIndex = 3;
    page.messagesIds = {1, 2, 3, 4};
    page.hasMoreBefore = true;
    answerPage(0, page);

    ASSERT_EQ(answers_.size(), 1);
    // Ids being sent move to the end in the order of the sending list: {1, 2, 3, 4} without 4 and
    // 2 leaves {1, 3}, and appending {4, 2} gives {1, 3, 4, 2}. The anchor index is passed on as 3
    // and not worked out anew.
    EXPECT_EQ(answers_[0].result.messagesIds, (QList<qint64>{1, 3, 4, 2}));
    EXPECT_EQ(answers_[0].result.requestId, kPagesRequest);
    EXPECT_EQ(answers_[0].result.anchorIndex, 3);
    EXPECT_TRUE(answers_[0].result.hasMoreBefore);
    EXPECT_EQ(answers_[0].thread, controller_->thread());
}

TEST_F(ChatsControllerPagesTest, OnlyVersionFourWritesItsDebugLines)
{
    MessagesIdsResultV2 page;
    page.result = GetChatMessagesNetworkError;
    page.messagesIds = {5};
    LogCapture log("c.chats.cn", QtDebugMsg);
    // Turns the category's debug output on for these calls. The rules are global to the process,
    // which is why they are reset below before the checks.
    QLoggingCategory::setFilterRules(QStringLiteral("c.chats.cn.debug=true"));
    controller_->requestChatMessagesFromMessageV4(kPagesRequest, kPagesChat, 0, 7, 3, recordingDelegate());
    answerPage(0, page);
    controller_->requestChatMessagesFromMessageV5(kPagesRequest, kPagesChat, RelativeMessageType::LastMessage, 0, 7,
                                                  3, recordingDelegate());
    // Index 1, since the first request stays in the model's list after it has been answered.
    answerPage(1, page);
    QLoggingCategory::setFilterRules(QString());

    // Version 4 writes one line for the request and one for the answer. Version 5 runs under the
    // same capture and adds none.
    EXPECT_EQ(log.lines(), (QStringList{"chats requestChatMessagesFromMessageV4 chatId: 20 fromMessageId: 0 offset: 7 "
                                        "count 3",
                                        "chats ChatMessagesResultDelegateV4 Delegate NetworkError chatId: 20 "
                                        "haveMoreEarlier: false Messages: (5)"}));
    ASSERT_EQ(answers_.size(), 2);
    // A page with an error result still hands its ids on to the caller.
    EXPECT_EQ(answers_[1].result.messagesIds, QList<qint64>{5});
}

TEST_F(ChatsControllerPagesTest, TheFirstUnreadRequestWarnsForAnUnknownChatAndElsePassesTheModelsAnswerOn)
{
    messages_->firstUnreadMessageIds[kPagesChat] = 55;
    chats_->add(21, GroupChat, 1001);
    // Counts the controller's signals to show that an unknown chat emits nothing: the warning is
    // its only trace.
    ChatsControllerSignalCounter signalsOut(controller_.get());
    QSignalSpy firstUnread(controller_.get(), &ChatsController::callbackChatFirstUnreadMessageResult);
    {
        // The inner scope ends the capture before the later requests.
        LogCapture log("c.chats.cn", QtWarningMsg);
        controller_->requestChatFirstUnreadMessage(kPagesUnknownChat);
        EXPECT_EQ(log.lines(), QStringList{"chats requestChatFirstUnreadMessage unexist chat, chatId= 99"});
    }
    EXPECT_TRUE(signalsOut.takeEmitted().isEmpty());

    controller_->requestChatFirstUnreadMessage(kPagesChat);
    controller_->requestChatFirstUnreadMessage(21);
    ASSERT_EQ(firstUnread.count(), 2);
    EXPECT_EQ(firstUnread[0], (QList<QVariant>{kPagesChat, 55}));
    // Chat 21 is held but has no first unread id, and that is answered with 0 instead of staying
    // silent.
    EXPECT_EQ(firstUnread[1], (QList<QVariant>{21, 0}));

    // The second version leaves the chat check to the model.
    controller_->requestChatFirstUnreadMessageV2(kPagesUnknownChat, ChatFirstUnreadMessageDelegateV2());
    EXPECT_TRUE(messages_->calls.contains(qMakePair(QByteArray("requestChatFirstUnreadMessageV2"), kPagesUnknownChat)));
}

TEST_F(ChatsControllerPagesTest, TheSendingListRequestWarnsForAnUnknownChatAndElsePassesTheModelsAnswerOn)
{
    // Descending on purpose for the check below: the list must arrive in the model's order.
    messages_->sendingMessageIds[kPagesChat] = {8, 6};
    ChatsControllerSignalCounter signalsOut(controller_.get());
    {
        LogCapture log("c.chats.cn", QtWarningMsg);
        controller_->requestChatSendingMessages(kPagesUnknownChat);
        EXPECT_EQ(log.lines(), QStringList{"chats requestChatSendingMessages unexist chat, chatId= 99"});
    }
    EXPECT_TRUE(signalsOut.takeEmitted().isEmpty());

    QSignalSpy sending(controller_.get(), &ChatsController::callbackChatSendingMessagesResult);
    controller_->requestChatSendingMessages(kPagesChat);
    ASSERT_EQ(sending.count(), 1);
    EXPECT_EQ(sending[0][0].toLongLong(), kPagesChat);
    EXPECT_EQ(sending[0][1].value<QList<qint64>>(), (QList<qint64>{8, 6}));
}
