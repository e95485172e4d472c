/*
 * Tests the call history side of the call controller on a real CallModel and a call database, with
 * fakes for the network, chats, contacts and messages around them. A test makes finished calls
 * through call(), then asks the controller for lists or single records, which reach a Deliveries
 * listener on the UI interchange thread. Work hops between that thread and the test's, so settle()
 * has to come before such results are checked. Messages about calls enter through a signal of the
 * chats fake. All times come from a manual clock, which makes order and durations exact.
 */
#include "core/controllers/callcontroller/callcontroller.h"

#include "support/callservicemessagebytes.h"
#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/controllers/callcontroller/threadprioritycontrol.h"
#include "core/controllers/statedispatcher.h"
#include "core/datamodels/callsrecordviewmodel.h"
#include "core/datamodels/contactsrecordviewmodel.h"
#include "core/models/call_model.h"
#include "core/utils/blockingqueuedcall.h"
#include "support/callhistorydatabase.h"
#include "support/fakecallapis.h"
#include "support/fakechatinfo.h"
#include "support/fakechatsmodel.h"
#include "support/fakecontactsmodel.h"
#include "support/fakenetworkmanager.h"
#include "support/fakeusermessagesmodel.h"
#include "support/manualcallclock.h"

#include <QCoreApplication>
#include <QHash>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallRecordEntity;
using CoreApi::CallState;

// The two single chats belong to Alice and Bob. The team chat has no single peer and is known by
// its own name.
constexpr qint64 kAliceChat = 42;
constexpr qint64 kTeamChat = 43;
constexpr qint64 kBobChat = 44;
constexpr qint64 kAlice = 7;
constexpr qint64 kBob = 8;
constexpr qint64 kHistoryStartMs = 1700000000000;

// Answers 0 for success and 1 for failure, and leaves the output argument alone on failure. A chat
// has either a peer or a name here, never both, so a name filter has to look in both places.
class HistoryChats : public FakeChatsModel
{
public:
    int getSingleChatPeerId(qint64 chatId, qint64& contactId) override
    {
        if (chatId != kAliceChat && chatId != kBobChat)
            return 1;
        contactId = chatId == kAliceChat ? kAlice : kBob;
        return 0;
    }
    int getChatName(qint64 chatId, QString& name) override
    {
        if (chatId != kTeamChat)
            return 1;
        name = QStringLiteral("Team Rocket");
        return 0;
    }
    int addChatMissedCallMessage(qint64 chatId, const QString& text, bool flag, qint64& messageId) override
    {
        added << Added{chatId, text, flag};
        // The id is taken after the append, so the first message gets 1001 and the second 1002.
        // Tests compare the stored records with these numbers.
        messageId = 1000 + added.size();
        return 0;
    }
    struct Added {
        qint64 chatId;
        QString text;
        bool flag;
    };
    QList<Added> added;
};

class HistoryContacts : public FakeContactsModel
{
public:
    int getContactDisplayName(qint64 contactId, QString& name) override
    {
        if (contactId != kAlice && contactId != kBob)
            return 1;
        name = contactId == kAlice ? QStringLiteral("Alice Smith") : QStringLiteral("Bob Stone");
        return 0;
    }
};

// Swallows priority changes, so that calls made in a test leave the priority of the process's
// threads alone.
class NoPriority : public ThreadPriorityControl
{
public:
    void setPriority(QThread::Priority) override {}
};

// What reaches the desktop's side, on the UI interchange thread.
class Deliveries : public CoreApi::GetRecordListDataViewModelListener, public CoreApi::GetCallRecordListener
{
public:
    void onRecordListDataViewModel(const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        viewModels_ << viewModel;
        // Filled together with the view models, so both lists share their indexes. Single records
        // leave no entry here.
        threads_ << QThread::currentThread();
    }
    void onCallRecordData(const CallRecordEntity& record, const std::shared_ptr<CoreApi::CancellationToken>&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        records_ << record;
    }
    // The getters return copies made under the lock, because the UI thread may append while the
    // test is reading.
    QList<std::shared_ptr<CoreApi::RecordListDataViewModel>> viewModels()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return viewModels_;
    }
    QList<CallRecordEntity> records()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    QList<QThread*> threads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    QList<std::shared_ptr<CoreApi::RecordListDataViewModel>> viewModels_;
    QList<CallRecordEntity> records_;
    QList<QThread*> threads_;
};

// Counts the reloads a list reader is told of.
class ReloadCounter : public CoreApi::RecordListDataListener
{
public:
    void recordChanged(const CoreApi::ListRecordIndexPath&) override {}
    void recordInserted(const CoreApi::ListRecordIndexPath&) override {}
    void recordRangeInserted(const QList<CoreApi::ListRecordIndexPath>&) override {}
    void recordDeleted(const CoreApi::ListRecordIndexPath&) override {}
    void reloadList() override { ++reloads; }
    // Atomic because the list lives on the UI thread while the test reads the count from its own.
    std::atomic<int> reloads{0};
};

class CallControllerHistoryTest : public ::testing::Test
{
protected:
    // The order matters: the clock is set before anything is stored, the fakes are initialized
    // before the model that uses them, and the model before the controller. An ASSERT that fails
    // here keeps the test body from running.
    void SetUp() override
    {
        clock_.advanceTo(kHistoryStartMs);
        ASSERT_TRUE(db_.ok());
        for (qint64 chat : {kAliceChat, kTeamChat, kBobChat})
            ASSERT_TRUE(db_.addChat(chat));
        chatInfo_->addChat(kAliceChat, 0);
        chatInfo_->addChat(kTeamChat, 1, 900);
        chatInfo_->addChat(kBobChat, 0);
        for (CoreComponent* c : std::initializer_list<CoreComponent*>{
                 dispatcher_.get(), api_.get(), groupApi_.get(), chats_.get(), messages_.get(), contacts_.get(),
                 network_.get()})
            c->initialize();
        model_ = std::make_shared<CallModel>(nullptr, dispatcher_, api_, groupApi_, db_.calls, db_.settings, nullptr,
                                             nullptr, clock_.source());
        ASSERT_TRUE(model_->initialize());
        controller_ = makeController(ui_);
        ASSERT_TRUE(controller_->initialize());
    }
    // Jobs still queued run first, while the controller and the model are up. The controller then
    // closes before the model it was built on.
    void TearDown() override
    {
        settle();
        controller_->deInitialize();
        model_->deInitialize();
    }

    // The UI thread is a parameter so that a test can build a controller without one. The contacts
    // fake fills two of the constructor's arguments, and the model and the fakes are shared with
    // the fixture's own controller.
    std::shared_ptr<CoreApi::CallController> makeController(std::shared_ptr<CoreThread> ui)
    {
        return std::make_shared<CoreApi::CallController>(nullptr, nullptr, nullptr, std::move(ui), dispatcher_, model_,
                                                         chats_, messages_, contacts_, contacts_, chatInfo_, network_,
                                                         std::make_shared<NoPriority>(), clock_.source());
    }

    // The controller's own posted jobs (this thread), then the UI thread's.
    void settle()
    {
        // A job handled on this thread may post to the UI thread, and a job there may post back,
        // so one round is not enough. The empty blocking call returns only when the UI thread has
        // worked through what was queued before it.
        for (int i = 0; i < 2; ++i) {
            QCoreApplication::processEvents();
            ASSERT_TRUE(invokeBlockingQueued(ui_->contextObject(), [] {}));
        }
    }

    // One finished call in the chat of the peer; the record's id.
    qint64 call(qint64 chatId, bool incoming, CalledPartyReturnCode code, bool established = false)
    {
        // Each call starts at least a minute after the one before, so newest first is a definite
        // order.
        clock_.advance(60000);
        // The peer's 32 bytes repeat one letter taken from the chat: 42 % 26 is 16, which gives
        // 'q', and chats 43 and 44 give 'r' and 's'. Calls in the same chat therefore share a
        // peer.
        const CallEndPoint peer(QByteArray(32, char('a' + chatId % 26)));
        std::shared_ptr<FakeCallContext> context;
        ++serverId_;
        if (incoming) {
            // An incoming call first exists at the API and is then told to the model. An outgoing
            // one starts in the model, which makes the API add a context, so that is picked up as
            // the last in the list.
            context = api_->ring(peer, serverId_);
            model_->cacheIncomingCall(chatId, serverId_, peer);
        } else {
            model_->startNewVoiceCall(chatId, peer);
            context = api_->contexts.last();
            context->setServerCallId(serverId_);
        }
        if (established) {
            context->moveTo(CallState::Establishing);
            context->moveTo(CallState::Established);
            // The time spent talking, 42000 ms, is what the record and the chat message later give
            // as the duration.
            clock_.advance(42000);
        }
        // The newest id is read before and after the call ends. A different one shows that ending
        // the call stored a record, and it is that record's id. With no record at all the result
        // is -1 instead of a read past the end.
        const QList<qint64> before = db_.calls->getCallIdsPage(0, 1);
        context->die(code);
        const QList<qint64> after = db_.calls->getCallIdsPage(0, 1);
        EXPECT_NE(before, after);
        return after.value(0, -1);
    }
    qint64 missedCall(qint64 chatId) { return call(chatId, true, CalledPartyReturnCode::NoAnswer); }

    // The listener collects the lists of the whole test, so only growth since the request counts.
    // The result is null when nothing arrived or when it is no call list, which is why callers
    // assert it before use.
    std::shared_ptr<CallsRecordViewModel> openList(CoreApi::CallSelectType type, qlonglong count)
    {
        const int before = deliveries_->viewModels().size();
        controller_->requestCallsDataVM(type, count, deliveries_);
        settle();
        const auto lists = deliveries_->viewModels();
        EXPECT_EQ(lists.size(), before + 1);
        return lists.size() > before ? std::dynamic_pointer_cast<CallsRecordViewModel>(lists.last()) : nullptr;
    }

    // Members are built in the order they are declared, and the database and the API fakes below
    // take the clock in their initializers, so it has to stay first. In the same way the pool must
    // come before the UI thread taken from it.
    ManualCallClock clock_;
    CallHistoryDatabase db_{[this] { return clock_.now(); }};
    CoreThreadPool pool_;
    std::shared_ptr<CoreThread> ui_ = pool_.getThread(CoreThreadPool::UIInterchangeThread);
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<FakeCallApi> api_ = std::make_shared<FakeCallApi>(clock_.source());
    std::shared_ptr<FakeGroupCallApi> groupApi_ = std::make_shared<FakeGroupCallApi>(clock_.source());
    std::shared_ptr<HistoryChats> chats_ = std::make_shared<HistoryChats>();
    std::shared_ptr<FakeUserMessagesModel> messages_ = std::make_shared<FakeUserMessagesModel>();
    std::shared_ptr<HistoryContacts> contacts_ = std::make_shared<HistoryContacts>();
    std::shared_ptr<FakeChatInfo> chatInfo_ = std::make_shared<FakeChatInfo>();
    std::shared_ptr<FakeNetworkManager> network_ = std::make_shared<FakeNetworkManager>();
    // Left empty until SetUp, because both need the fakes to be initialized first.
    std::shared_ptr<CallModel> model_;
    std::shared_ptr<CoreApi::CallController> controller_;
    std::shared_ptr<Deliveries> deliveries_ = std::make_shared<Deliveries>();
    CallId serverId_ = 0x3000;
};

TEST_F(CallControllerHistoryTest, TheMissedCallsListIsNewestFirstAndHearsOfNewCalls)
{
    const qint64 first = missedCall(kAliceChat);
    // Answered and outgoing, so it must not show up between the missed calls around it.
    call(kAliceChat, false, CalledPartyReturnCode::NoError, true);
    const qint64 second = missedCall(kBobChat);
    const qint64 third = missedCall(kAliceChat);

    const auto list = openList(CoreApi::MissedCalls, 20);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->recordIds(), (QList<qint64>{third, second, first}));
    // The list belongs to the UI thread and is also handed over there, not on the thread that
    // asked for it.
    EXPECT_EQ(list->thread(), static_cast<QThread*>(ui_.get()));
    EXPECT_EQ(deliveries_->threads().value(0), static_cast<QThread*>(ui_.get()));

    // The open list gets this call at its front without a new request. The outgoing call after it
    // went unanswered too, but does not count as missed.
    const qint64 fourth = missedCall(kBobChat);
    call(kBobChat, false, CalledPartyReturnCode::NoAnswer);
    settle();
    EXPECT_EQ(list->recordIds(), (QList<qint64>{fourth, third, second, first}));

    // A deleted record leaves the list through the storage's notice.
    controller_->deleteCallHistoryRecord(second);
    settle();
    EXPECT_EQ(list->recordIds(), (QList<qint64>{fourth, third, first}));
}

TEST_F(CallControllerHistoryTest, MorePagesFollowTheLastRecordOrStartOver)
{
    const auto empty = openList(CoreApi::AllCalls, 2);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->recordsCount(), 0);
    QList<qint64> ids;
    for (int i = 0; i < 5; ++i)
        ids.prepend(call(kAliceChat, i % 2 == 0, CalledPartyReturnCode::Rejected));
    // The new calls reached the empty list one by one; cleared, it asks for
    // the first page again.
    settle();
    // All five are there although the list was opened with a count of 2: the count limits a
    // requested page, not the calls that arrive later.
    EXPECT_EQ(empty->recordIds(), ids);
    empty->reloadList();
    controller_->requestMore(2, empty);
    settle();
    EXPECT_EQ(empty->recordIds(), ids.mid(0, 2));

    const auto list = openList(CoreApi::AllCalls, 2);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->recordIds(), ids.mid(0, 2));
    controller_->requestMore(2, list);
    settle();
    EXPECT_EQ(list->recordIds(), ids.mid(0, 4));
    // After two full pages only the oldest record is left, so this request for 2 adds one and
    // completes the five.
    controller_->requestMore(2, list);
    settle();
    EXPECT_EQ(list->recordIds(), ids);

    // A contact list is no call list.
    const std::shared_ptr<CoreApi::RecordListDataViewModel> contacts =
        std::make_shared<ContactsRecordViewModel>(QMultiMap<QChar, qint64>());
    testing::internal::CaptureStderr();
    controller_->requestMore(2, contacts);
    controller_->deleteAllHistoryRecords(contacts);
    settle();
    const QString reported = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(contacts->recordsCount(), 0);
    // One report for each of the two calls with the wrong kind of list. The five records still
    // stored show that the refused delete touched nothing.
    EXPECT_EQ(reported.count(QStringLiteral("[DCHECK")), 2);
    EXPECT_EQ(db_.calls->getCallIdsPage(0, 10).size(), 5);
}

TEST_F(CallControllerHistoryTest, AFilteredListMatchesNamesOnItsFirstPageOnly)
{
    const qint64 alice = missedCall(kAliceChat);
    const qint64 team = call(kTeamChat, false, CalledPartyReturnCode::NoError);
    const qint64 bob = missedCall(kBobChat);
    const qint64 aliceAgain = call(kAliceChat, false, CalledPartyReturnCode::Busy);

    const int before = deliveries_->viewModels().size();
    // The filter ignores case. It is applied to the page of three after that page is read, so
    // Alice's older missed call, the fourth newest, is not found.
    controller_->requestCallsDataVMFiltered(QStringLiteral("aLICE"), CoreApi::AllCalls, 3, deliveries_);
    settle();
    ASSERT_EQ(deliveries_->viewModels().size(), before + 1);
    const auto list = std::dynamic_pointer_cast<CallsRecordViewModel>(deliveries_->viewModels().last());
    ASSERT_TRUE(list);
    // The page held the three newest: Alice's busy call, Bob's and the team's.
    EXPECT_EQ(list->recordIds(), (QList<qint64>{aliceAgain}));

    // A page of 10 covers all four calls. The team chat has no peer, so the match comes from the
    // chat's own name, and part of it is enough.
    controller_->requestCallsDataVMFiltered(QStringLiteral("rocket"), CoreApi::AllCalls, 10, deliveries_);
    settle();
    EXPECT_EQ(deliveries_->viewModels().last()->recordIds(), (QList<qint64>{team}));

    // Further pages go on from the last record in the list and are not filtered. After Alice's
    // newest call follow Bob's, the team's and Alice's first.
    controller_->requestMore(10, list);
    settle();
    EXPECT_EQ(list->recordIds(), (QList<qint64>{aliceAgain, bob, team, alice}));
}

TEST_F(CallControllerHistoryTest, SingleRecordsAreDeliveredUnlessDisposedOrGone)
{
    const qint64 id = missedCall(kAliceChat);
    QList<qlonglong> invalidated;
    QObject::connect(controller_.get(), &CoreApi::CallController::callbackCallHistoryRecordInvalidated,
                     [&](qlonglong gone) { invalidated << gone; });

    const auto kept = controller_->requestCallRecordData(id, deliveries_);
    const auto disposed = controller_->requestCallRecordData(id, deliveries_);
    // The look-up runs only when events are handled, so disposing of the request right after
    // making it is still in time to stop the delivery.
    disposed->dispose();
    // No record has this id, so the answer is the invalidated signal and not a delivery.
    const auto missing = controller_->requestCallRecordData(id + 100, deliveries_);
    settle();

    ASSERT_EQ(deliveries_->records().size(), 1);
    EXPECT_EQ(deliveries_->records().first().id, id);
    // 5 is the result stored for an incoming call that nobody answered.
    EXPECT_EQ(deliveries_->records().first().callResult, 5);
    EXPECT_EQ(invalidated, QList<qlonglong>{id + 100});

    // Cancelled together, before their look-ups run.
    const auto a = controller_->requestCallRecordData(id, deliveries_);
    const auto b = controller_->requestCallRecordData(id, deliveries_);
    controller_->cancelCallRecordRequests();
    settle();
    // Still the one record delivered before: the cancel took back both new requests.
    EXPECT_EQ(deliveries_->records().size(), 1);
}

TEST_F(CallControllerHistoryTest, WithoutTheUiThreadNothingIsDelivered)
{
    const qint64 id = missedCall(kAliceChat);
    // A second controller on the same model and fakes, differing only in its missing UI thread.
    // The id asked for below does exist, so a missing record cannot explain the silence.
    const auto controller = makeController(nullptr);
    ASSERT_TRUE(controller->initialize());
    controller->requestCallsDataVM(CoreApi::AllCalls, 10, deliveries_);
    controller->requestCallsDataVMFiltered(QStringLiteral("alice"), CoreApi::AllCalls, 10, deliveries_);
    const auto request = controller->requestCallRecordData(id, deliveries_);
    settle();
    EXPECT_TRUE(deliveries_->viewModels().isEmpty());
    EXPECT_TRUE(deliveries_->records().isEmpty());
    // TearDown knows only the fixture's controller, so this one is closed here, while the model is
    // still up.
    controller->deInitialize();
}

TEST_F(CallControllerHistoryTest, DeletingARecordRemovesItsMessageOnlyWhenItHasOne)
{
    const qint64 plain = missedCall(kAliceChat);
    const qint64 shown = missedCall(kBobChat);
    // A missed call gets no message by itself in this fixture, so a message id is set by hand to
    // make the two records differ.
    ASSERT_TRUE(model_->updateCallMessageId(shown, 77));

    controller_->deleteCallHistoryRecord(plain);
    EXPECT_TRUE(messages_->calls.isEmpty());
    EXPECT_FALSE(db_.calls->getCallRecordById(plain));

    controller_->deleteCallHistoryRecord(shown);
    ASSERT_EQ(messages_->calls.size(), 1);
    // The removal names the chat of the deleted record, Bob's, and is the only call the messages
    // fake has seen.
    EXPECT_EQ(messages_->calls.first(), qMakePair(QByteArray("markMessagesRemoved"), kBobChat));
    EXPECT_FALSE(db_.calls->getCallRecordById(shown));
}

TEST_F(CallControllerHistoryTest, DeletingTheWholeHistoryReloadsTheList)
{
    missedCall(kAliceChat);
    missedCall(kBobChat);
    const auto list = openList(CoreApi::AllCalls, 10);
    ASSERT_TRUE(list);
    const auto reader = std::make_shared<ReloadCounter>();
    list->setListener(reader);

    controller_->deleteAllHistoryRecords(list);
    settle();

    EXPECT_TRUE(db_.calls->getCallIdsPage(0, 10).isEmpty());
    EXPECT_EQ(list->recordsCount(), 0);
    // The reader hears of one reload for the whole deletion, not of one change per record.
    EXPECT_EQ(reader->reloads.load(), 1);
    // Neither of the two calls had a message, so there was none to remove.
    EXPECT_TRUE(messages_->calls.isEmpty());
}

TEST_F(CallControllerHistoryTest, AFinishedOutgoingCallIsToldToItsChat)
{
    const qint64 talked = call(kAliceChat, false, CalledPartyReturnCode::NoError, true);
    const qint64 unanswered = call(kBobChat, false, CalledPartyReturnCode::NoAnswer);

    ASSERT_EQ(chats_->added.size(), 2);
    const auto record = db_.calls->getCallRecordById(talked);
    ASSERT_TRUE(record);
    EXPECT_EQ(chats_->added[0].chatId, kAliceChat);
    // The flag is false for the call that was talked on and true for the one that nobody answered.
    EXPECT_FALSE(chats_->added[0].flag);
    EXPECT_TRUE(chats_->added[1].flag);
    const callservicebytes::Decoded text = callservicebytes::decode(chats_->added[0].text);
    ASSERT_TRUE(text.ok) << chats_->added[0].text.toStdString();
    EXPECT_EQ(text.id, record->callId);
    // The message carries its time as a Julian day and the milliseconds of that day in UTC, so the
    // record's time is converted before comparing.
    const QDateTime utc = record->dateTime.toUTC();
    EXPECT_EQ(text.julianDay, utc.date().toJulianDay());
    EXPECT_EQ(text.msecsOfDay, quint32(utc.time().msecsSinceStartOfDay()));
    EXPECT_EQ(text.duration, 42000);
    // A finished talk is written as 1 and the unanswered outgoing call below as 3.
    EXPECT_EQ(text.callResult, 1);
    EXPECT_EQ(callservicebytes::decode(chats_->added[1].text).callResult, 3);
    // The messages' ids are the records'.
    EXPECT_EQ(record->messageId, 1001);
    EXPECT_EQ(db_.calls->getCallRecordById(unanswered)->messageId, 1002);
    // Incoming calls are told by the caller.
    missedCall(kAliceChat);
    EXPECT_EQ(chats_->added.size(), 2);
}

TEST_F(CallControllerHistoryTest, AReceivedCallMessageMakesOrLinksTheRecord)
{
    const QDateTime when = QDateTime(QDate(2023, 5, 1), QTime(8, 30), Qt::UTC);
    QList<qint64> stored;
    // Plays a received message about a call. The controller may call the given function to have
    // the message kept, passing a continuation that is then told the message's id. The result says
    // whether it asked, and since it is read right after the emit, the controller has to answer
    // within the signal.
    const auto deliver = [&](qint64 chatId, const QString& text, CoreApi::MessageType type, qint64 messageId) {
        bool asked = false;
        emit chats_->callbackChatCallService(chatId, text, when, type, [&](std::function<void(qint64)> added) {
            asked = true;
            // The controller may ask for the message to be kept without wanting to hear its id, so
            // the continuation can be empty.
            if (added)
                added(messageId);
        });
        return asked;
    };

    // The peer's unanswered call (2 busy, 3 unanswered) is a missed call here.
    const struct {
        // The result as the sender wrote it, next to what is stored here. For a received message
        // the sender was the caller, so the call is incoming and 1, 2, 3 and 4 become 0, 5, 5 and
        // 4. A message from the user's other device describes an outgoing call, and its 2 is kept.
        qint32 peerResult;
        CoreApi::MessageType type;
        bool incoming;
        qint32 result;
    } rows[] = {
        {1, CoreApi::MessageReceived, true, 0},
        {2, CoreApi::MessageReceived, true, 5},
        {3, CoreApi::MessageReceived, true, 5},
        {4, CoreApi::MessageReceived, true, 4},
        {2, CoreApi::MessageSentFromOtherDevice, false, 2},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.peerResult);
        // The counter gives every row its own call id, 5e1 to 5e5, and message ids 501 to 505, so
        // no row links to the record of an earlier one.
        const QString id = QStringLiteral("5e%1").arg(++n);
        const QString text = callservicebytes::text(id, callservicebytes::utcBlock(when, 9000, row.peerResult));
        EXPECT_TRUE(deliver(kBobChat, text, row.type, 500 + n));
        const auto record = db_.calls->getCallRecordByCallId(id);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->chatId, kBobChat);
        EXPECT_EQ(record->isIncoming, row.incoming);
        EXPECT_EQ(record->callResult, row.result);
        EXPECT_EQ(record->duration, 9000);
        EXPECT_EQ(record->dateTime.toMSecsSinceEpoch(), when.toMSecsSinceEpoch());
        EXPECT_EQ(record->messageId, 500 + n);
    }
    // An unknown message type makes nothing, but the message is still kept.
    const QString other = callservicebytes::text(QStringLiteral("5eff"), callservicebytes::utcBlock(when, 0, 1));
    EXPECT_TRUE(deliver(kBobChat, other, CoreApi::MessageService, 600));
    EXPECT_FALSE(db_.calls->getCallRecordByCallId(QStringLiteral("5eff")));

    // A message about a call this side already has links it.
    const qint64 own = missedCall(kAliceChat);
    const auto ownRecord = db_.calls->getCallRecordById(own);
    // The message claims a duration of 1 and result 3, both unlike the stored record, so that
    // overwriting would show. Only the message id is taken over.
    const QString aboutOwn = callservicebytes::text(ownRecord->callId, callservicebytes::utcBlock(when, 1, 3));
    EXPECT_TRUE(deliver(kAliceChat, aboutOwn, CoreApi::MessageReceived, 700));
    const auto linked = db_.calls->getCallRecordById(own);
    EXPECT_EQ(linked->messageId, 700);
    EXPECT_EQ(linked->callResult, 5);
    EXPECT_EQ(linked->duration, 0);
}

TEST_F(CallControllerHistoryTest, ACopyOfACallAlreadyShownInItsChatAddsNoSecondEntry)
{
    const qint64 talked = call(kAliceChat, false, CalledPartyReturnCode::NoError, true);
    const auto record = db_.calls->getCallRecordById(talked);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->messageId, 1001);
    // The copy repeats the record's own id, time, duration and result, as another device of the
    // same user would send it.
    const QString copy = callservicebytes::text(
        record->callId, callservicebytes::utcBlock(record->dateTime.toUTC(), record->duration, record->callResult));
    const auto deliver = [&](qint64 messageId) {
        bool asked = false;
        emit chats_->callbackChatCallService(kAliceChat, copy, record->dateTime, CoreApi::MessageSentFromOtherDevice,
                                             [&](std::function<void(qint64)> added) {
                                                 asked = true;
                                                 if (added)
                                                     added(messageId);
                                             });
        return asked;
    };

    // Tells the messages fake that entry 1001 is still in Alice's chat. The controller then does
    // not ask for the copy to be kept, and the record stays with 1001.
    messages_->messageChatIds.insert(1001, kAliceChat);
    EXPECT_FALSE(deliver(2001));
    EXPECT_EQ(db_.calls->getCallRecordById(talked)->messageId, 1001);

    // Once its entry has left the chat, the copy is shown and linked.
    messages_->messageChatIds.remove(1001);
    EXPECT_TRUE(deliver(2002));
    const auto relinked = db_.calls->getCallRecordById(talked);
    EXPECT_EQ(relinked->messageId, 2002);
    EXPECT_EQ(relinked->callResult, 1);
    EXPECT_FALSE(relinked->isIncoming);
    // Linking the copy changes the message id of the existing record and adds no second one.
    EXPECT_EQ(db_.calls->getCallIdsPage(0, 10).size(), 1);
}

TEST_F(CallControllerHistoryTest, ACallMessageCannotSpeakForAnotherChatsCall)
{
    const qint64 alice = missedCall(kAliceChat);
    const QString callId = db_.calls->getCallRecordById(alice)->callId;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(kHistoryStartMs, Qt::UTC);
    // Carries the id of Alice's call with duration 1 and result 1, so a message wrongly accepted
    // would leave a trace in the record.
    const QString text = callservicebytes::text(callId, callservicebytes::utcBlock(when, 1, 1));
    const struct {
        const char* name;
        qint64 chat;
        CoreApi::MessageType type;
    } rows[] = {
        {"another chat", kBobChat, CoreApi::MessageReceived},
        {"the wrong side", kAliceChat, CoreApi::MessageSentFromOtherDevice},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bool asked = false;
        emit chats_->callbackChatCallService(row.chat, text, when, row.type,
                                             [&](std::function<void(qint64)>) { asked = true; });
        // The message is not even asked to be kept, and below the record has no message, keeps its
        // result 5 and gets no second record beside it.
        EXPECT_FALSE(asked);
        const auto record = db_.calls->getCallRecordById(alice);
        EXPECT_EQ(record->chatId, kAliceChat);
        EXPECT_EQ(record->messageId, 0);
        EXPECT_EQ(record->callResult, 5);
        EXPECT_EQ(db_.calls->getCallIdsPage(0, 10).size(), 1);
    }
}

TEST_F(CallControllerHistoryTest, TheRecordOfAShownMessageIsFoundMadeOrAPlaceholder)
{
    const qint64 own = missedCall(kAliceChat);
    const QString ownId = db_.calls->getCallRecordById(own)->callId;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(kHistoryStartMs, Qt::UTC);
    const QString aboutOwn = callservicebytes::text(ownId, callservicebytes::utcBlock(when, 0, 2));
    EXPECT_EQ(controller_->getCallRecordByServiceMessageData(aboutOwn)->id, own);
    // The call id in the text finds the record, so the message id of 0 does not matter here.
    EXPECT_EQ(controller_->getOrCreateCallRecordByServiceMessageData(aboutOwn, 0).id, own);

    const QString unknown = callservicebytes::text(QStringLiteral("77aa"), callservicebytes::utcBlock(when, 0, 2));
    EXPECT_FALSE(controller_->getCallRecordByServiceMessageData(unknown));
    // No chat is known for message 31 yet, so no record can be placed. The caller gets an unsaved
    // one with id 0 and result 6, and the look-up by call id below shows that nothing was stored.
    const CallRecordEntity placeholder = controller_->getOrCreateCallRecordByServiceMessageData(unknown, 31);
    EXPECT_EQ(placeholder.id, 0);
    EXPECT_EQ(placeholder.chatId, 0);
    EXPECT_EQ(placeholder.messageId, 0);
    EXPECT_FALSE(placeholder.dateTime.isValid());
    EXPECT_TRUE(placeholder.isIncoming);
    EXPECT_EQ(placeholder.callResult, 6);
    EXPECT_TRUE(placeholder.callId.isEmpty());
    EXPECT_FALSE(db_.calls->getCallRecordByCallId(QStringLiteral("77aa")));

    // With a chat known for the message, the same call now stores a record. The sender's result 2
    // becomes 5, as for a message received from the peer.
    messages_->messageChatIds.insert(31, kBobChat);
    const CallRecordEntity made = controller_->getOrCreateCallRecordByServiceMessageData(unknown, 31);
    EXPECT_GT(made.id, 0);
    EXPECT_EQ(made.chatId, kBobChat);
    EXPECT_EQ(made.messageId, 31);
    EXPECT_TRUE(made.isIncoming);
    EXPECT_EQ(made.callResult, 5);

    // Text that cannot be parsed gives the placeholder even though message 31 has a chat. The
    // count of 2 is the missed call and the record made above.
    const CallRecordEntity broken = controller_->getOrCreateCallRecordByServiceMessageData(QStringLiteral("{"), 31);
    EXPECT_EQ(broken.callResult, 6);
    EXPECT_EQ(db_.calls->getCallIdsPage(0, 10).size(), 2);
}

}  // namespace
