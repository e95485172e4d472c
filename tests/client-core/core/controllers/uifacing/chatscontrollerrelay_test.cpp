/*
 * Checks how the chats controller turns the signals of the chats, messages and contacts models,
 * and changes of the core state, into its own signals and into new requests to the models. A test
 * calls a request, emits the model's result by hand, and then compares the requests recorded by
 * the models with the signals counted on the controller. The controller remembers what is pending,
 * such as a delete-and-close or a member queue, so the same result may be relayed, answered under
 * another signal or refused, depending on what was asked before. Some reactions need a turn of the
 * event loop first.
 */
#include "chatscontrollerfixture.h"

#include "support/logcapture.h"

#include <QCoreApplication>
#include <QTimer>

using namespace CoreApi;

namespace CoreApi {

// The deferred join is started by the join request; the relay only runs it.
class ChatsControllerRelayTestAccess
{
public:
    // Puts the controller into the state of a join that waits for a connection, without going
    // through the join request itself.
    static void deferJoin(ChatsController& controller, std::function<void()> body)
    {
        controller.deferredJoinRequest = std::move(body);
        // The timer's callback is empty, so a run of the body can only come from the controller
        // and never from the timeout.
        controller.deferredJoinTimer = QtSingleShotTimer::factory()(10000, [] {});
        controller.deferredJoinTimer->start();
    }
    // A timer that was dropped and one that was merely stopped both count as not active, so
    // callers do not depend on which of the two the controller does.
    static bool joinTimerActive(ChatsController& controller)
    {
        return controller.deferredJoinTimer && controller.deferredJoinTimer->isActive();
    }
    // An empty std::function converts to false, so this turns false once the controller has given
    // the request up.
    static bool joinWaiting(ChatsController& controller) { return bool(controller.deferredJoinRequest); }
};

}  // namespace CoreApi

namespace {

// Chat ids, the peer's id and the server ids 4000 to 4002 do not overlap, so a relayed id shows
// which kind it is.
constexpr qint64 kRelayGroup = 40;
constexpr qint64 kRelayChannel = 41;
constexpr qint64 kRelaySingle = 42;
constexpr qint64 kRelayPrivate = 43;
constexpr qint64 kRelayTemporary = 44;
constexpr qint64 kRelayPeer = 7;
constexpr qint64 kRelayMe = 1;

}  // namespace

class ChatsControllerRelayTest : public ChatsControllerFixture
{
protected:
    ChatsControllerRelayTest()
    {
        contacts_->myContactId = kRelayMe;
        chats_->add(kRelayGroup, GroupChat, 4000);
        chats_->add(kRelayChannel, Channel, 4001);
        chats_->add(kRelaySingle, SingleChat, 0, kRelayPeer);
        chats_->add(kRelayPrivate, Private, 0, kRelayMe);
        chats_->add(kRelayTemporary, GroupChat, 4002);
        // In the model but not joined; the table of notifications uses it for an added chat that
        // must not be announced.
        chats_->notJoined << kRelayTemporary;
        // Set before initialize, so the controller starts with a known total of 3. A test that
        // leaves it at 3 expects no total signal, and one that changes it expects one.
        chats_->totalUnread = 3;
        controller_ = makeController();
        controller_->initialize();
        // Created last, so that signals from the controller's start are not counted.
        counter_.reset(new ChatsControllerSignalCounter(controller_.get()));
    }

    // Each entry is a signal's name and how often it came since the previous call, for example
    // "callbackDeleteChatResult:2". Taking the list starts the counting anew, so every check
    // covers only what happened after the one before. Entries carry counts and no times; a test
    // that cares about the exact sequence records the signals itself.
    QStringList emitted() { return counter_->takeEmitted(); }

    // A message the messages model holds in a chat.
    void message(qint64 chatId, qint64 messageId, int type, int status)
    {
        // Only fills the model; the test emits the signal itself. In these tests type 3 is a
        // service message and type 0 an ordinary one, status 1 counts as unread and status 2 as
        // read. Ids are appended, so the order of the calls is the order in the chat.
        messages_->messageKinds[messageId] = type;
        messages_->deliveryStatuses[messageId] = status;
        messages_->messageChatIds[messageId] = chatId;
        messages_->chatMessageIds[chatId] << messageId;
    }

    // Lists every message whose read status was set since the test began, as nothing is cleared
    // here. A change to "not read" fails the test right in this helper.
    QList<qint64> readStatusCalls() const
    {
        QList<qint64> ids;
        for (const auto& change : messages_->readStatusChanges) {
            EXPECT_TRUE(change.second);
            ids << change.first;
        }
        return ids;
    }

    std::shared_ptr<ChatsController> controller_;
    std::unique_ptr<ChatsControllerSignalCounter> counter_;
};

// --- close, delete and leave ------------------------------------------------------

TEST_F(ChatsControllerRelayTest, DeleteAndCloseClosesThenDeletesAndAnswersOnceWhenTheDeletionIsDone)
{
    // The request has two steps with a single answer at the end: close, and only after a good
    // close result, delete.
    QSignalSpy answers(controller_.get(), &ChatsController::callbackDeleteAndCloseChatResult);
    controller_->requestDeleteAndCloseChat(kRelayGroup);
    EXPECT_EQ(chats_->requests, QStringList{QStringLiteral("requestCloseChat 40")});

    emit chats_->callbackChatClosedResult(kRelayGroup, CloseChatResult::Ok);
    EXPECT_EQ(chats_->requests.last(), QStringLiteral("requestDeleteChat 40"));
    // The good close result is kept back, as the caller asked for both steps and is answered only
    // when the second one ends.
    EXPECT_TRUE(emitted().isEmpty());

    // Differs from the starting total of 3, so the deletion must also announce the new total.
    chats_->totalUnread = 1;
    emit chats_->callbackChatDeletedResult(kRelayGroup, DeleteChatResult::Ok);
    EXPECT_EQ(emitted(), (QStringList{QStringLiteral("callbackTotalUnreadMessagesCountChanged:1"),
                                      QStringLiteral("callbackDeleteAndCloseChatResult:1")}));
    ASSERT_EQ(answers.count(), 1);
    EXPECT_EQ(answers.at(0).at(0).toLongLong(), kRelayGroup);
    EXPECT_EQ(answers.at(0).at(1).value<CloseChatResult>(), CloseChatResult::Ok);
    // This path leaves the messages model alone, unlike requestDeleteChat, which removes the
    // chat's messages itself.
    EXPECT_TRUE(messages_->removedChats.isEmpty());

    // No longer pending: a later close is a plain close.
    emit chats_->callbackChatClosedResult(kRelayGroup, CloseChatResult::Ok);
    EXPECT_EQ(emitted(), QStringList{QStringLiteral("callbackCloseChatResult:1")});
    // The list still holds just the close and the delete from before: the second close result must
    // not start another deletion.
    EXPECT_EQ(chats_->requests.size(), 2);
}

TEST_F(ChatsControllerRelayTest, ARefusedCloseEndsDeleteAndCloseWithTheCloseResultAndNoDeletion)
{
    QSignalSpy answers(controller_.get(), &ChatsController::callbackDeleteAndCloseChatResult);
    controller_->requestDeleteAndCloseChat(kRelayGroup);
    emit chats_->callbackChatClosedResult(kRelayGroup, CloseChatResult::InsufficientPrivileges);

    EXPECT_EQ(emitted(), QStringList{QStringLiteral("callbackDeleteAndCloseChatResult:1")});
    ASSERT_EQ(answers.count(), 1);
    // The close result is handed on unchanged, so the caller learns the reason for the refusal.
    EXPECT_EQ(answers.at(0).at(1).value<CloseChatResult>(), CloseChatResult::InsufficientPrivileges);
    EXPECT_EQ(chats_->requests, QStringList{QStringLiteral("requestCloseChat 40")});
}

TEST_F(ChatsControllerRelayTest, AFailedDeletionInsideDeleteAndCloseIsReportedAsUnknownError)
{
    QSignalSpy answers(controller_.get(), &ChatsController::callbackDeleteAndCloseChatResult);
    controller_->requestDeleteAndCloseChat(kRelayGroup);
    emit chats_->callbackChatClosedResult(kRelayGroup, CloseChatResult::Ok);
    emit chats_->callbackChatDeletedResult(kRelayGroup, DeleteChatResult::InvalidId);

    EXPECT_EQ(emitted(), QStringList{QStringLiteral("callbackDeleteAndCloseChatResult:1")});
    ASSERT_EQ(answers.count(), 1);
    // The answer is a CloseChatResult while the failure came as a DeleteChatResult, so InvalidId
    // reaches the caller as UnknownError.
    EXPECT_EQ(answers.at(0).at(1).value<CloseChatResult>(), CloseChatResult::UnknownError);
}

TEST_F(ChatsControllerRelayTest, DeletingAChatKeepsItsMessagesUntilTheDeletionSucceeded)
{
    QSignalSpy answers(controller_.get(), &ChatsController::callbackDeleteAndCloseChatResult);
    QSignalSpy plain(controller_.get(), &ChatsController::callbackDeleteChatResult);
    // Notes how many chats the messages model had removed at the moment of each answer; looking
    // afterwards would not show which came first.
    QList<int> removalsWhenAnswered;
    QObject::connect(controller_.get(), &ChatsController::callbackDeleteAndCloseChatResult, controller_.get(),
                     [&](qlonglong, CloseChatResult) { removalsWhenAnswered << int(messages_->removedChats.size()); });

    // The model refuses the private chat: its messages stay.
    controller_->requestDeleteChat(kRelayPrivate);
    // The model answers this request within the call, so no result has to be emitted by hand here.
    EXPECT_EQ(chats_->requests, QStringList{QStringLiteral("requestDeleteChatForAll 43")});
    ASSERT_EQ(answers.count(), 1);
    EXPECT_EQ(answers.at(0).at(1).value<CloseChatResult>(), CloseChatResult::UnknownError);
    EXPECT_TRUE(messages_->removedChats.isEmpty());
    EXPECT_EQ(emitted(), QStringList{QStringLiteral("callbackDeleteAndCloseChatResult:1")});

    // Lowered from 3 so that the successful deletion also has a new total to announce.
    chats_->totalUnread = 0;
    controller_->requestDeleteChat(kRelayGroup);
    ASSERT_EQ(answers.count(), 2);
    EXPECT_EQ(answers.at(1).at(0).toLongLong(), kRelayGroup);
    EXPECT_EQ(answers.at(1).at(1).value<CloseChatResult>(), CloseChatResult::Ok);
    // For the group the 0 means that the answer goes out before its messages are removed; by the
    // next check the removal has taken place.
    EXPECT_EQ(removalsWhenAnswered, (QList<int>{0, 0}));
    EXPECT_EQ(messages_->removedChats, (QList<QPair<qint64, bool>>{{kRelayGroup, false}}));
    EXPECT_EQ(emitted(), (QStringList{QStringLiteral("callbackTotalUnreadMessagesCountChanged:1"),
                                      QStringLiteral("callbackDeleteAndCloseChatResult:1")}));
    // Neither deletion is reported as a plain one.
    EXPECT_EQ(plain.count(), 0);
}

TEST_F(ChatsControllerRelayTest, DeletionsThatNoRequestClaimsAreReportedAsTheyCome)
{
    QSignalSpy plain(controller_.get(), &ChatsController::callbackDeleteChatResult);
    // With no request pending, a failure is relayed as a plain deletion result as well, and the
    // total stays at 3.
    emit chats_->callbackChatDeletedResult(kRelayGroup, DeleteChatResult::UnknownError);
    chats_->totalUnread = 2;
    emit chats_->callbackChatDeletedResult(kRelayChannel, DeleteChatResult::Ok);

    ASSERT_EQ(plain.count(), 2);
    EXPECT_EQ(plain.at(0).at(0).toLongLong(), kRelayGroup);
    EXPECT_EQ(plain.at(0).at(1).value<DeleteChatResult>(), DeleteChatResult::UnknownError);
    EXPECT_EQ(plain.at(1).at(1).value<DeleteChatResult>(), DeleteChatResult::Ok);
    // One total signal, from 3 to 2 at the successful deletion, against two results.
    EXPECT_EQ(emitted(), (QStringList{QStringLiteral("callbackTotalUnreadMessagesCountChanged:1"),
                                      QStringLiteral("callbackDeleteChatResult:2")}));

    // A deletion for all that nothing waits for only refreshes the total.
    chats_->totalUnread = 5;
    // The total goes from 2 to 5 once. Neither result gives an answer signal, and no messages are
    // removed, since nobody asked for these deletions.
    emit chats_->callbackChatDeletedForAllResult(kRelayGroup, DeleteChatResult::Ok);
    emit chats_->callbackChatDeletedForAllResult(kRelayChannel, DeleteChatResult::UnknownError);
    EXPECT_EQ(emitted(), QStringList{QStringLiteral("callbackTotalUnreadMessagesCountChanged:1")});
    EXPECT_TRUE(messages_->removedChats.isEmpty());
}

TEST_F(ChatsControllerRelayTest, LeaveResultsGoToTheRequestThatWaitsForThem)
{
    QSignalSpy leave(controller_.get(), &ChatsController::callbackLeaveChatResult);
    QSignalSpy deleteAndLeave(controller_.get(), &ChatsController::callbackDeleteAndLeaveChatResult);

    // While a delete-and-leave is pending, the model's leave result is answered under that name
    // and not as a plain leave.
    controller_->requestDeleteAndLeaveChat(kRelayGroup);
    emit chats_->callbackLeaveChatResult(kRelayGroup, LeaveChatResult::LastAdminError);
    ASSERT_EQ(deleteAndLeave.count(), 1);
    EXPECT_EQ(deleteAndLeave.at(0).at(1).value<LeaveChatResult>(), LeaveChatResult::LastAdminError);
    EXPECT_EQ(leave.count(), 0);

    // A plain leave is answered by its result and once more by the deletion.
    controller_->requestLeaveChat(kRelayChannel);
    emit chats_->callbackLeaveChatResult(kRelayChannel, LeaveChatResult::Ok);
    emit chats_->callbackChatDeletedResult(kRelayChannel, DeleteChatResult::InvalidId);
    // The deletion's InvalidId cannot be expressed as a leave result and arrives as UnknownError.
    ASSERT_EQ(leave.count(), 2);
    EXPECT_EQ(leave.at(0).at(1).value<LeaveChatResult>(), LeaveChatResult::Ok);
    EXPECT_EQ(leave.at(1).at(1).value<LeaveChatResult>(), LeaveChatResult::UnknownError);
    EXPECT_EQ(chats_->requests,
              (QStringList{QStringLiteral("requestLeaveChat 40"), QStringLiteral("requestLeaveChat 41")}));

    // Delete-and-leave whose chat is deleted before the leave result arrives.
    controller_->requestDeleteAndLeaveChat(kRelaySingle);
    // The deletion alone is enough to answer the request with Ok, and it ends the waiting.
    emit chats_->callbackChatDeletedResult(kRelaySingle, DeleteChatResult::Ok);
    ASSERT_EQ(deleteAndLeave.count(), 2);
    EXPECT_EQ(deleteAndLeave.at(1).at(1).value<LeaveChatResult>(), LeaveChatResult::Ok);
    // Nothing waits for this result any more, so it is relayed as a plain leave: that count goes
    // from 2 to 3 while the delete-and-leave stays answered once.
    emit chats_->callbackLeaveChatResult(kRelaySingle, LeaveChatResult::Ok);
    EXPECT_EQ(deleteAndLeave.count(), 2);
    EXPECT_EQ(leave.count(), 3);

    // A plain close uses no set.
    controller_->requestCloseChat(kRelayGroup);
    emit chats_->callbackChatClosedResult(kRelayGroup, CloseChatResult::NetworkError);
    EXPECT_EQ(chats_->requests.last(), QStringLiteral("requestCloseChat 40"));
    // The counter was not read earlier in this test, so the list also holds the leave signals;
    // that is why only containment is checked.
    QStringList last = emitted();
    EXPECT_TRUE(last.contains(QStringLiteral("callbackCloseChatResult:1"))) << last.join(' ').toStdString();
}

// --- the member queue --------------------------------------------------------------

TEST_F(ChatsControllerRelayTest, MembersAreAddedOneAtATimeAndTheEndIsAnnouncedOnce)
{
    // The members wait in a queue and one request is out at a time. Each good result sends the
    // next: 5 goes out at once, 6 after the first result, 8 after the second, and the third finds
    // the queue empty and announces the end.
    controller_->requestAddMembersToChat(kRelayGroup, {5, 6, 8});
    EXPECT_EQ(chats_->requests, QStringList{QStringLiteral("requestAddMembersToChat 40 5 ")});

    emit chats_->callbackAddMemberToChatResult(kRelayGroup, UpdateChatOk);
    emit chats_->callbackAddMemberToChatResult(kRelayGroup, UpdateChatOk);
    EXPECT_TRUE(emitted().isEmpty());
    emit chats_->callbackAddMemberToChatResult(kRelayGroup, UpdateChatOk);
    EXPECT_EQ(emitted(), QStringList{QStringLiteral("callbackAddMembersToChat:1")});
    // The trailing blank stands before the description, which is empty for members added without
    // one.
    EXPECT_EQ(chats_->requests,
              (QStringList{QStringLiteral("requestAddMembersToChat 40 5 "), QStringLiteral("requestAddMembersToChat 40 6 "),
                           QStringLiteral("requestAddMembersToChat 40 8 ")}));

    // Idle again: removal runs likewise, and descriptions travel with V2.
    controller_->requestRemoveMembersFromChat(kRelayChannel, {5, 6, 8});
    // Each result is emitted only after the previous one has already sent the next request, so
    // three results carry the queue to its end.
    for (int i = 0; i < 3; ++i)
        emit chats_->callbackRemoveMemberFromChatResult(kRelayChannel, UpdateChatOk);
    EXPECT_EQ(emitted(), QStringList{QStringLiteral("callbackRemoveMembersFromChat:1")});
    // Skips the three add requests recorded above.
    EXPECT_EQ(chats_->requests.mid(3),
              (QStringList{QStringLiteral("requestRemoveMembersFromChat 41 5"),
                           QStringLiteral("requestRemoveMembersFromChat 41 6"),
                           QStringLiteral("requestRemoveMembersFromChat 41 8")}));

    ContactIdWithDescription member;
    member.contactId = 9;
    member.description = QStringLiteral("hello");
    // Accepted only because the removal has finished; while it was running this would have been
    // refused as busy.
    controller_->requestAddMembersToChatV2(kRelayGroup, {member});
    EXPECT_EQ(chats_->requests.last(), QStringLiteral("requestAddMembersToChat 40 9 hello"));
}

TEST_F(ChatsControllerRelayTest, AFailedMemberEndsTheOperationSilentlyAndTheRestIsNeverAsked)
{
    LogCapture debug("c.chats.cn", QtDebugMsg);
    // The first member succeeds and the second fails, so member 8 is still in the queue when the
    // operation ends and must be dropped with it.
    controller_->requestAddMembersToChat(kRelayGroup, {5, 6, 8});
    emit chats_->callbackAddMemberToChatResult(kRelayGroup, UpdateChatOk);
    emit chats_->callbackAddMemberToChatResult(kRelayGroup, UpdateChatNetworkError);

    // Neither the end nor the failure is signalled; the debug line checked below is what remains
    // of it.
    EXPECT_TRUE(emitted().isEmpty());
    EXPECT_EQ(chats_->requests.size(), 2);
    EXPECT_EQ(debug.lines().filter(QStringLiteral("onCallbackAddMemberToChatResult chatId= 40 , result= 4")).size(), 1);

    // Idle again: a new request goes out at once.
    controller_->requestRemoveMembersFromChat(kRelayGroup, {6});
    EXPECT_EQ(chats_->requests.last(), QStringLiteral("requestRemoveMembersFromChat 40 6"));
}

TEST_F(ChatsControllerRelayTest, ASecondMemberRequestWhileBusyIsRefusedWithAWarning)
{
    controller_->requestAddMembersToChat(kRelayGroup, {5, 6});
    LogCapture warnings("c.chats.cn", QtWarningMsg);
    // The operation runs on chat 40 and this request is for chat 41: one queue serves the whole
    // controller, so being busy is not a matter of the single chat.
    controller_->requestAddMembersToChat(kRelayChannel, {8});
    controller_->requestAddMembersToChatV2(kRelayChannel, {ContactIdWithDescription{}});
    controller_->requestRemoveMembersFromChat(kRelayChannel, {8});

    EXPECT_EQ(chats_->requests, QStringList{QStringLiteral("requestAddMembersToChat 40 5 ")});
    // Two lines, because the V2 request is refused with the same text as the plain one.
    EXPECT_EQ(warnings.lines().filter(QStringLiteral("requestAddMembersToChat chatId=41 busy!")).size(), 2);
    EXPECT_EQ(warnings.lines().filter(QStringLiteral("requestRemoveMembersFromChat chatId=41 busy!")).size(), 1);

    // The running operation goes on.
    emit chats_->callbackAddMemberToChatResult(kRelayGroup, UpdateChatOk);
    // The refused requests left the queue untouched: member 6 of the first one is next.
    EXPECT_EQ(chats_->requests.last(), QStringLiteral("requestAddMembersToChat 40 6 "));
}

TEST_F(ChatsControllerRelayTest, AMemberResultThatNothingWaitsForIsWarnedAboutAndChangesNothing)
{
    LogCapture warnings("c.chats.cn", QtWarningMsg);
    // No operation is running at all.
    emit chats_->callbackAddMemberToChatResult(kRelayGroup, UpdateChatOk);
    controller_->requestRemoveMembersFromChat(kRelayGroup, {5});
    // A removal is running, so a result for an addition does not fit. It must not move the removal
    // on, or a member could be skipped.
    emit chats_->callbackAddMemberToChatResult(kRelayGroup, UpdateChatOk);
    // The operation does not survive the restart, so the removal result that follows is as
    // unexpected as the others.
    controller_->deInitialize();
    controller_->initialize();
    emit chats_->callbackRemoveMemberFromChatResult(kRelayGroup, UpdateChatOk);

    EXPECT_EQ(warnings.lines(),
              (QStringList{QStringLiteral(" onCallbackAddMemberToChatResult chatId= 40 , not in MembersAdding but result received"),
                           QStringLiteral(" onCallbackAddMemberToChatResult chatId= 40 , not in MembersAdding but result received"),
                           QStringLiteral(
                               " onCallbackRemoveMemberFromChatResult chatId= 40 , not in MembersRemoving but result received")}));
    EXPECT_TRUE(emitted().isEmpty());
    // Only the removal of member 5 was ever asked for; none of the unexpected results sent
    // anything.
    EXPECT_EQ(chats_->requests.size(), 1);

    // The restart dropped the operation with its queue: nothing is left to
    // finish it, so a new one may start.
    controller_->requestAddMembersToChat(kRelayGroup, {6});
    EXPECT_EQ(chats_->requests.last(), QStringLiteral("requestAddMembersToChat 40 6 "));
}

TEST_F(ChatsControllerRelayTest, AMemberRequestWithoutMembersIsDoneAtOnce)
{
    // No result would ever arrive for an empty list, so the end must be announced right away or
    // the controller would stay busy.
    controller_->requestAddMembersToChat(kRelayGroup, {});
    controller_->requestRemoveMembersFromChat(kRelayChannel, {});
    EXPECT_EQ(emitted(), (QStringList{QStringLiteral("callbackAddMembersToChat:1"),
                                      QStringLiteral("callbackRemoveMembersFromChat:1")}));
    EXPECT_TRUE(chats_->requests.isEmpty());
    // Shows that the empty requests left the controller idle.
    controller_->requestAddMembersToChat(kRelayGroup, {5});
    EXPECT_EQ(chats_->requests, QStringList{QStringLiteral("requestAddMembersToChat 40 5 ")});
}

// --- messages -------------------------------------------------------------------------

TEST_F(ChatsControllerRelayTest, AnAddedMessageIsAnnouncedWithItsPredecessorAndTheBatchFlag)
{
    // Message 11 is read and 12 unread, in this order, so 11 is the predecessor of 12.
    message(kRelayGroup, 11, 0, 2);
    message(kRelayGroup, 12, 0, 1);
    QSignalSpy third(controller_.get(), &ChatsController::callbackMessageAdded3);
    QSignalSpy fourth(controller_.get(), &ChatsController::callbackMessageAdded4);

    // Kept up through the emit and the turn of the event loop, so message 12 sees the flag at both
    // moments; it is lowered only before message 11.
    messages_->processingMessagePack = true;
    emit messages_->callbackMessageAdded(kRelayGroup, 12);
    // Nothing is announced from within the model's signal; the announcement waits for the event
    // loop.
    EXPECT_EQ(fourth.count(), 0);
    QCoreApplication::processEvents();
    messages_->processingMessagePack = false;
    emit messages_->callbackMessageAdded(kRelayGroup, 11);
    QCoreApplication::processEvents();

    ASSERT_EQ(fourth.count(), 2);
    // The arguments are the chat, the message, its predecessor and whether more of the pack
    // follow.
    EXPECT_EQ(fourth.at(0), (QVariantList{qlonglong(kRelayGroup), qlonglong(12), qlonglong(11), true}));
    // The first message of the chat has no predecessor.
    EXPECT_EQ(fourth.at(1), (QVariantList{qlonglong(kRelayGroup), qlonglong(11), qlonglong(0), false}));
    ASSERT_EQ(third.count(), 2);
    EXPECT_EQ(third.at(0), (QVariantList{qlonglong(kRelayGroup), qlonglong(12), true}));
    EXPECT_TRUE(emitted().contains(QStringLiteral("callbackMessageAdded2:2")));
    // Only the unread one counted.
    EXPECT_EQ(chats_->chats[kRelayGroup].unread, 1);
}

TEST_F(ChatsControllerRelayTest, WhileImportingNothingIsAnnouncedAndHeldBackServiceMessagesAreMarkedReadOnce)
{
    dispatcher_->setImportingAccountDataState(true);
    // The new state reaches the controller through the event loop, so without this turn the first
    // message would still be treated as outside an import.
    QCoreApplication::processEvents();
    // Both chats hold an unread service message followed by a read ordinary one; the channel has a
    // second read message to show that the marking is not repeated.
    message(kRelayChannel, 21, 3, 1);
    message(kRelayChannel, 22, 0, 2);
    message(kRelayChannel, 23, 0, 2);
    message(kRelaySingle, 24, 3, 1);
    message(kRelaySingle, 25, 0, 2);

    // Held back: the service message is neither announced nor marked until something read follows
    // it in its chat.
    emit messages_->callbackMessageAdded(kRelayChannel, 21);
    QCoreApplication::processEvents();
    EXPECT_TRUE(readStatusCalls().isEmpty());
    emit messages_->callbackMessageAdded(kRelayChannel, 22);
    QCoreApplication::processEvents();
    // The read message 22 shows that the user had got past 21, so 21 is marked read as well.
    EXPECT_EQ(readStatusCalls(), QList<qint64>{21});
    emit messages_->callbackMessageAdded(kRelayChannel, 23);
    emit messages_->callbackMessageAdded(kRelaySingle, 24);
    emit messages_->callbackMessageAdded(kRelaySingle, 25);
    QCoreApplication::processEvents();
    // Message 23 finds nothing held back any more, and in the single chat the added message 25
    // does not cause 24 to be marked.
    EXPECT_EQ(readStatusCalls(), QList<qint64>{21});

    const QStringList signalsSeen = emitted();
    // The common prefix covers every variant of the signal; others, such as unread changes, may
    // come.
    for (const QString& name : signalsSeen)
        EXPECT_FALSE(name.startsWith(QStringLiteral("callbackMessageAdded"))) << name.toStdString();

    // After the import the announcements come again.
    dispatcher_->setImportingAccountDataState(false);
    QCoreApplication::processEvents();
    emit messages_->callbackMessageAdded(kRelayChannel, 23);
    QCoreApplication::processEvents();
    EXPECT_TRUE(emitted().contains(QStringLiteral("callbackMessageAdded4:1")));
}

TEST_F(ChatsControllerRelayTest, AReadStatusWhileImportingMarksTheHeldBackServiceMessagesRead)
{
    dispatcher_->setImportingAccountDataState(true);
    QCoreApplication::processEvents();
    // The service message 31 is unread and comes first; 32 is already read when its status is
    // reported.
    message(kRelayGroup, 31, 3, 1);
    message(kRelayGroup, 32, 0, 2);
    emit messages_->callbackMessageAdded(kRelayGroup, 31);
    QCoreApplication::processEvents();

    // Here the change of status of a read message sets off the marking, without that message being
    // added during the import.
    emit messages_->callbackMessageDeliveryStatusChanged(kRelayGroup, 32);
    QCoreApplication::processEvents();
    EXPECT_EQ(readStatusCalls(), QList<qint64>{31});
    // The service message counted when it came and the read one no longer counts.
    EXPECT_EQ(chats_->chats[kRelayGroup].unread, 0);
    // Two unread signals fit the count going up for message 31 and down again for 32. Status
    // changes are relayed during an import, while no added message appears in the list.
    EXPECT_EQ(emitted(), (QStringList{QStringLiteral("callbackMessageDeliveryStatusChanged:1"),
                                      QStringLiteral("callbackMessageDeliveryStatusChanged2:1"),
                                      QStringLiteral("callbackUpdateChatUnread:2")}));
}

TEST_F(ChatsControllerRelayTest, DeletedUnreadMessagesLowerTheCachedTotalAndAReplyDraftBecomesPlain)
{
    // Above the 5 unread messages deleted below, so the chat's own count drops to 1 while the
    // smaller total has to stop at 0.
    chats_->chats[kRelayGroup].unread = 6;
    ChatDraftV2 draft;
    draft.text = QStringLiteral("answer");
    draft.type = 2;
    // One of the messages deleted below, so the draft would be left replying to something that no
    // longer exists.
    draft.messageId = 52;
    draft.textEntities = "entities";
    chats_->drafts[kRelayGroup] = draft;
    QSignalSpy total(controller_.get(), &ChatsController::callbackTotalUnreadMessagesCountChanged);
    QSignalSpy deleted2(controller_.get(), &ChatsController::callbackMessagesDeleted2);

    // The last argument is the number of unread messages among the deleted ones. It is used as
    // given and not worked out from the ids, of which there are only two.
    emit messages_->callbackMessagesDeleted(kRelayGroup, {51, 52}, 5);

    // Only the last value matters here; more than one total signal is allowed.
    ASSERT_GE(total.count(), 1);
    // The cached total was 3, and taking 5 from it gives 0 instead of -2.
    EXPECT_EQ(total.last().at(0).toInt(), 0);
    EXPECT_EQ(controller_->getTotalUnreadMessagesCount(), 0);
    EXPECT_EQ(chats_->chats[kRelayGroup].unread, 1);
    const ChatDraftV2 repaired = chats_->drafts[kRelayGroup];
    EXPECT_EQ(repaired.text, QStringLiteral("answer"));
    // Only the link to the deleted message is cleared; text and entities must survive, as they are
    // what the user typed.
    EXPECT_EQ(repaired.type, 0);
    EXPECT_EQ(repaired.messageId, 0);
    EXPECT_EQ(repaired.textEntities, QByteArray("entities"));
    ASSERT_EQ(deleted2.count(), 1);
    EXPECT_EQ(deleted2.at(0).at(1).value<QList<qint64>>(), (QList<qint64>{51, 52}));

    // A draft replying to another message is left alone.
    chats_->drafts[kRelayGroup] = draft;
    emit messages_->callbackMessagesDeleted(kRelayGroup, {53}, 0);
    EXPECT_EQ(chats_->drafts[kRelayGroup].messageId, 52);
}

TEST_F(ChatsControllerRelayTest, AnUnreadChangeRefreshesTheTotalFirstAndOnlyWhenItChanged)
{
    // The model still reports the total of 3 known since the start, so only the chat's signal goes
    // out.
    emit chats_->callbackChatUnreadChanged(kRelayGroup);
    EXPECT_EQ(emitted(), QStringList{QStringLiteral("callbackUpdateChatUnread:1")});

    // One list fed by all three signals keeps their true sequence, which separate spies would
    // lose.
    QStringList order;
    QObject::connect(controller_.get(), &ChatsController::callbackTotalUnreadMessagesCountChanged, controller_.get(),
                     [&](int count) { order << QStringLiteral("total %1").arg(count); });
    QObject::connect(controller_.get(), &ChatsController::callbackUpdateChatUnread, controller_.get(),
                     [&](qlonglong chatId) { order << QStringLiteral("chat %1").arg(chatId); });
    QObject::connect(controller_.get(), &ChatsController::callbackChatMuteChanged, controller_.get(),
                     [&](qlonglong chatId) { order << QStringLiteral("mute %1").arg(chatId); });
    chats_->totalUnread = 9;
    emit chats_->callbackChatUnreadChanged(kRelayGroup);
    chats_->totalUnread = 4;
    emit chats_->callbackChatMuteChanged(kRelayChannel);
    // The same event again with the total still at 4: the mute change is relayed, the total is not
    // repeated.
    emit chats_->callbackChatMuteChanged(kRelayChannel);
    // The total comes first each time, so whoever handles the chat's signal already finds the new
    // total in the controller.
    EXPECT_EQ(order, (QStringList{QStringLiteral("total 9"), QStringLiteral("chat 40"), QStringLiteral("total 4"),
                                  QStringLiteral("mute 41"), QStringLiteral("mute 41")}));
    EXPECT_EQ(controller_->getTotalUnreadMessagesCount(), 4);
}

// --- what is passed on --------------------------------------------------------------------

TEST_F(ChatsControllerRelayTest, EachNotificationGivesItsSignals)
{
    const QDateTime date = QDateTime::currentDateTimeUtc();
    // Local pointers, so that the [=] lambdas below copy them as plain values.
    ChatsControllerTestChatsModel* chats = chats_.get();
    ChatsControllerTestMessagesModel* messages = messages_.get();
    ChatsControllerTestContactsModel* contacts = contacts_.get();
    // Each row pairs a model signal with the full list of signals it must cause; an empty list
    // means none. A good update gives the change and the result, a failed one the result alone. An
    // added chat is announced by its type, as a group or as a single chat, the private chat
    // included, and not at all while it is not joined. Contact 7 is translated to its single chat,
    // and contact 99, which has no chat, is dropped.
    const QList<QPair<std::function<void()>, QStringList>> rows{
        {[=] { emit chats->callbackOpenSingleChatResult(kRelaySingle, NewChatOk); },
         {QStringLiteral("callbackOpenSingleChatResult:1")}},
        {[=] { emit chats->callbackOpenSingleChatResult(kRelaySingle, NewChatUnknownError); }, {}},
        {[=] { emit chats->callbackChatBigAvatarLoaded(kRelayGroup); }, {QStringLiteral("callbackUpdateChatAvatar:1")}},
        {[=] { emit chats->callbackUpdateChatNameResult(kRelayGroup, UpdateChatOk); },
         {QStringLiteral("callbackUpdateChatName:1"), QStringLiteral("callbackUpdateChatNameResult:1")}},
        {[=] { emit chats->callbackUpdateChatNameResult(kRelayGroup, UpdateChatInsufficientPrivileges); },
         {QStringLiteral("callbackUpdateChatNameResult:1")}},
        {[=] { emit chats->callbackUpdateChatAvatarV2Result(kRelayGroup, UpdateChatOk); },
         {QStringLiteral("callbackUpdateChatAvatar:1"), QStringLiteral("callbackUpdateChatAvatarV2Result:1")}},
        {[=] { emit chats->callbackUpdateChatAvatarV2Result(kRelayGroup, UpdateChatNetworkError); },
         {QStringLiteral("callbackUpdateChatAvatarV2Result:1")}},
        {[=] { emit chats->callbackUpdateChatNameAndAvatarV2Result(kRelayGroup, UpdateChatOk); },
         {QStringLiteral("callbackUpdateChatNameAndAvatar:1"),
          QStringLiteral("callbackUpdateChatNameAndAvatarV2Result:1")}},
        {[=] { emit chats->callbackUpdateChatNameAndAvatarV2Result(kRelayGroup, UpdateChatUnknownError); },
         {QStringLiteral("callbackUpdateChatNameAndAvatarV2Result:1")}},
        {[=] { emit chats->callbackSetChatAdminResult(kRelayGroup, SetAdminResult::Pending); },
         {QStringLiteral("callbackSetChatAdminResult:1")}},
        {[=] { emit chats->callbackChatActivityStatusChanged(kRelayGroup, 5, ChatActivity(2)); },
         {QStringLiteral("callbackChatActivityStatusChanged:1")}},
        {[=] { emit chats->callbackGroupChatCreated(kRelayGroup, 5, date); }, {}},
        {[=] { emit chats->callbackGroupChatAdded(kRelayGroup); }, {QStringLiteral("callbackGroupChatCreated:1")}},
        {[=] { emit chats->callbackGroupChatAdded(kRelaySingle); }, {QStringLiteral("callbackSingleChatCreated:1")}},
        {[=] { emit chats->callbackGroupChatAdded(kRelayPrivate); }, {QStringLiteral("callbackSingleChatCreated:1")}},
        {[=] { emit chats->callbackGroupChatAdded(kRelayTemporary); }, {}},
        {[=] { emit chats->callbackChatClosed(kRelayGroup, 5, date); }, {QStringLiteral("callbackChatClosed:1")}},
        {[=] { emit chats->callbackChatClosedAndDeleted(kRelayGroup); },
         {QStringLiteral("callbackChatClosedAndDeleted:1")}},
        {[=] { emit chats->callbackKickedFromChat(kRelayGroup, 5, date); }, {QStringLiteral("callbackKickedFromChat:1")}},
        {[=] { emit chats->callbackChatMembersUpdated(kRelayGroup); }, {QStringLiteral("callbackChatMembersUpdated:1")}},
        {[=] { emit chats->callbackChatNameUpdated(kRelayGroup, 5, date); }, {QStringLiteral("callbackUpdateChatName:1")}},
        {[=] { emit chats->callbackChatAvatarUpdated(kRelayGroup, 5, date); },
         {QStringLiteral("callbackUpdateChatAvatar:1")}},
        {[=] { emit chats->callbackMemberToChatAdded(kRelayGroup, 5, 6, date, true); },
         {QStringLiteral("callbackAddMembersToChat:1")}},
        {[=] { emit chats->callbackMemberFromChatRemoved(kRelayGroup, 5, 6, date, false); },
         {QStringLiteral("callbackRemoveMembersFromChat:1")}},
        {[=] { emit chats->callbackMemberFromChatLeaved(kRelayGroup, 5, date); },
         {QStringLiteral("callbackMemberLeftChat:1")}},
        {[=] { emit chats->callbackMemberJoined(kRelayGroup, 5, date); }, {QStringLiteral("callbackMemberJoined:1")}},
        {[=] { emit chats->callbackSetChatAdmin(kRelayGroup, 5, 6, ChatMemberAdmin, date); },
         {QStringLiteral("callbackSetChatAdmin:1")}},
        {[=] { emit chats->callbackChatScreenshotTakenResult(kRelayGroup, ChatScreenshotTakenFailed); },
         {QStringLiteral("callbackChatScreenshotTakenResult:1")}},
        {[=] { emit messages->callbackChatMessagesResult(kRelayGroup, 3, 2, {1, 2}); },
         {QStringLiteral("callbackChatMessagesResult:1")}},
        {[=] { emit messages->callbackMessageContentStateChanged(kRelayGroup, 9); },
         {QStringLiteral("callbackMessageContentStateChanged:1"), QStringLiteral("callbackMessageContentStateChanged2:1")}},
        {[=] { emit messages->callbackMessageContentProgressChanged(kRelayGroup, 9); },
         {QStringLiteral("callbackMessageContentProgressChanged:1"),
          QStringLiteral("callbackMessageContentProgressChanged2:1")}},
        {[=] { emit messages->callbackMessageEdited(kRelayGroup, 9); },
         {QStringLiteral("callbackMessageEdited:1"), QStringLiteral("callbackMessageEdited2:1")}},
        {[=] { emit messages->resizeDownloadingResult(9, 1, UserMessagesModelInterface::Failed); },
         {QStringLiteral("callbackResizeDownloadingResult:1")}},
        {[=] { emit contacts->callbackUserActivityReceived(kRelayPeer, ChatActivity(1)); },
         {QStringLiteral("callbackChatActivityStatusChanged:1")}},
        {[=] { emit contacts->callbackUserActivityReceived(99, ChatActivity(1)); }, {}},
        {[=] { emit contacts->callbackContactChanged(kRelayPeer, ContactChangedField::Photo); },
         {QStringLiteral("callbackUpdateChatAvatar:1")}},
        {[=] { emit contacts->callbackContactChanged(kRelayPeer, ContactChangedField::NameOrCompany); },
         {QStringLiteral("callbackUpdateChatName:1")}},
        {[=] { emit contacts->callbackContactChanged(kRelayPeer, ContactChangedField::Registered); }, {}},
        {[=] { emit contacts->callbackContactChanged(99, ContactChangedField::Photo); }, {}},
        {[=] { emit chats->callbackChatCreated(kRelaySingle, date); }, {}},
    };
    // The rows run in turn on one controller, so a row that changed its state would affect those
    // after it.
    for (int i = 0; i < rows.size(); ++i) {
        rows.at(i).first();
        // Reading the counter also empties it for the next row. The event loop does not run here,
        // so these signals must come directly from within the model's signal.
        EXPECT_EQ(emitted(), rows.at(i).second) << "row " << i;
    }
}

TEST_F(ChatsControllerRelayTest, TheRelayedValuesAndLinesAreTheModelsOwn)
{
    // The counts in the table above do not show the arguments; these spies check the values that
    // are translated on the way.
    QSignalSpy activity(controller_.get(), &ChatsController::callbackChatActivityStatusChanged);
    QSignalSpy resize(controller_.get(), &ChatsController::callbackResizeDownloadingResult);
    QSignalSpy admin(controller_.get(), &ChatsController::callbackSetChatAdmin);
    LogCapture warnings("c.chats.cn", QtWarningMsg);
    emit contacts_->callbackUserActivityReceived(kRelayPeer, ChatActivity(3));
    // Contact 99 has no single chat, so this gives a warning and no signal.
    emit contacts_->callbackUserActivityReceived(99, ChatActivity(3));
    emit messages_->resizeDownloadingResult(9, 2, UserMessagesModelInterface::Success);
    // The model's own result type is mapped to the controller's: Success becomes Ok, and
    // WrongKind, which callers do not get to see, becomes Failed.
    emit messages_->resizeDownloadingResult(9, 3, UserMessagesModelInterface::WrongKind);
    emit chats_->callbackSetChatAdmin(kRelayGroup, 5, 6, ChatMemberUser, QDateTime());
    emit chats_->callbackUpdateChatAvatarV2Result(kRelayGroup, UpdateChatOk);

    ASSERT_EQ(activity.count(), 1);
    // The contact comes in alone and goes out with the chat found for it: 7 becomes chat 42 with
    // member 7.
    EXPECT_EQ(activity.at(0).at(0).toLongLong(), kRelaySingle);
    EXPECT_EQ(activity.at(0).at(1).toLongLong(), kRelayPeer);
    EXPECT_EQ(activity.at(0).at(2).value<ChatActivity>(), ChatActivity(3));
    ASSERT_EQ(resize.count(), 2);
    EXPECT_EQ(resize.at(0).at(2).value<ResizeDownloadingResult>(), ResizeDownloadingOk);
    EXPECT_EQ(resize.at(1).at(1).value<qint8>(), qint8(3));
    EXPECT_EQ(resize.at(1).at(2).value<ResizeDownloadingResult>(), ResizeDownloadingFailed);
    ASSERT_EQ(admin.count(), 1);
    EXPECT_EQ(admin.at(0).at(1).toLongLong(), 5);
    EXPECT_EQ(admin.at(0).at(2).value<ChatMemberRole>(), ChatMemberUser);
    // The whole list is compared, so no other signal above may log a warning. The lines begin with
    // a blank because the controller's object name stands in front of it and is empty here.
    EXPECT_EQ(warnings.lines(),
              (QStringList{QStringLiteral(" onCallbackUserActivityReceived to unexist single chat, contactId= 99 , result= 1"),
                           QStringLiteral(" chats controller emit callbackUpdateChatAvatar!!!!!!!!!!!!!!!!")}));
}

TEST_F(ChatsControllerRelayTest, ResultLinesSeparateTextsAndValuesByBlanks)
{
    // The object name opens every line, so it makes the blank between the name and the text
    // visible.
    controller_->setObjectName(QStringLiteral("chatsW"));
    LogCapture debug("c.chats.cn", QtDebugMsg);
    // The lines print results as numbers: this one appears as 2, and UpdateChatNetworkError below
    // as 4. Renumbering either enumeration changes the expected texts.
    emit chats_->callbackOpenSingleChatResult(kRelaySingle, NewChatNetworkError);
    emit chats_->callbackUpdateChatNameResult(kRelayGroup, UpdateChatInsufficientPrivileges);
    emit chats_->callbackUpdateChatAvatarV2Result(kRelayGroup, UpdateChatInsufficientPrivileges);
    emit chats_->callbackUpdateChatNameAndAvatarV2Result(kRelayGroup, UpdateChatNetworkError);
    message(kRelayGroup, 11, 0, 2);
    emit messages_->callbackMessageAdded(kRelayGroup, 11);
    QCoreApplication::processEvents();

    const QStringList expected{
        QStringLiteral("chatsW onCallbackOpenSingleChatResult chatId= 42 , result= 2"),
        QStringLiteral("chatsW onCallbackUpdateChatNameResult chatId= 40 , result= 2"),
        QStringLiteral("chatsW onCallbackUpdateChatAvatarResult chatId= 40 , result= 2"),
        QStringLiteral("chatsW onCallbackUpdateChatNameAndAvatarV2Result chatId= 40 , result= 4"),
        QStringLiteral("chatsW onCallbackMessageAdded, messageId= 11 chatId= 40"),
    };
    // Compares whole lines, so a missing or doubled blank fails, as does a line logged twice.
    for (const QString& line : expected)
        EXPECT_EQ(debug.lines().count(line), 1) << line.toStdString() << "\n" << debug.lines().join('\n').toStdString();
}

TEST_F(ChatsControllerRelayTest, ANewChatStartsWithTheCreatedServiceMessage)
{
    // A fixed date in the past, so an entry stamped with the current time would not pass.
    const QDateTime date = QDateTime::fromString(QStringLiteral("2025-03-04T05:06:07Z"), Qt::ISODate);
    emit chats_->callbackChatCreated(kRelaySingle, date);
    ASSERT_EQ(messages_->serviceMessages.size(), 1);
    const UserMessagesModelInterface::SeviceMessageData entry = messages_->serviceMessages.first();
    EXPECT_EQ(entry.chatId, kRelaySingle);
    // The controller writes this entry by itself when the model reports a new chat; the signal
    // table shows that the same event emits nothing to callers.
    EXPECT_EQ(entry.mimeType, QStringLiteral("com.zorvek.service.singlechat.created"));
    EXPECT_EQ(entry.date, date);
    EXPECT_EQ(entry.direction, 3);
    EXPECT_TRUE(entry.payload.isEmpty());
    // The entry comes from no sender and has no server id, as it is made locally.
    EXPECT_TRUE(entry.senderHash.isEmpty());
    EXPECT_EQ(entry.serverMessageId, 0);
}

// --- the core state ------------------------------------------------------------------------

TEST_F(ChatsControllerRelayTest, GoingOnlineRunsTheWaitingJoinOnceAndStopsItsTimer)
{
    int runs = 0;
    ChatsControllerRelayTestAccess::deferJoin(*controller_, [&runs] { ++runs; });
    dispatcher_->setOnlineState(true);
    // The online state is handled through the event loop and not within the call that sets it.
    EXPECT_EQ(runs, 0);
    QCoreApplication::processEvents();

    EXPECT_EQ(runs, 1);
    // The timer must stop together with the run, or the join that has already been made would
    // still be waiting for its timeout.
    EXPECT_FALSE(ChatsControllerRelayTestAccess::joinTimerActive(*controller_));
    EXPECT_FALSE(ChatsControllerRelayTestAccess::joinWaiting(*controller_));
    // Going offline and online again finds no request left, so the body does not run a second
    // time.
    dispatcher_->setOnlineState(false);
    dispatcher_->setOnlineState(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(emitted().isEmpty());
}

TEST_F(ChatsControllerRelayTest, AStateWithoutConnectionLeavesTheWaitingJoinToItsTimer)
{
    int runs = 0;
    ChatsControllerRelayTestAccess::deferJoin(*controller_, [&runs] { ++runs; });
    // A change of the core state that brings no connection: the controller must neither run the
    // join nor drop it.
    dispatcher_->setImportingAccountDataState(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
    // Request and timer both have to stay, since the timer is what ends the wait if no connection
    // comes.
    EXPECT_TRUE(ChatsControllerRelayTestAccess::joinTimerActive(*controller_));
    EXPECT_TRUE(ChatsControllerRelayTestAccess::joinWaiting(*controller_));
}
