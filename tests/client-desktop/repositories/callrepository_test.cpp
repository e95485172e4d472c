// The call repository over the fake core and a fake call controller: the
// routing of call-list requests, the relayed call callbacks, the answers with
// the core or its controller gone, group-call members for a repository that
// is gone, and the single-record request against a handle that cancels.

#include "repositories/callrepository.h"

#include "support/desktop/fakecallsmanager.h"
#include "support/desktop/repositorytestcore.h"
#include "support/logcapture.h"

#include "core/datamodels/callsrecordviewmodel.h"
#include "core/datamodels/cancellationtokenimpl.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

namespace {

using CallState = CoreApi::CallState;
using ReturnCode = CoreApi::CalledPartyReturnCode;

// Scripts a fake call controller and checks how a CallRepository routes requests to it and brings
// the answers back. A test sets the controller's handlers, calls the repository, waits for the
// logged call and then reads its arguments and thread. Answers are raised on the core thread,
// while signals are awaited on the test's own thread, which plays the GUI thread. Handlers run on
// the core thread, so many of the values they share with a test are atomics, and the plain ones
// are read after a wait or a drain.
const char kCategory[] = "com.zorvek.models.CallRepository";

// Keeps the last list it was given, and stays null until then, which is how the paging case shows
// that no new list was delivered. The pointer is not atomic, so it is read only after a drain.
class RecordingListListener : public CoreApi::GetRecordListDataViewModelListener
{
public:
    void onRecordListDataViewModel(const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) override
    {
        received = viewModel;
    }
    std::shared_ptr<CoreApi::RecordListDataViewModel> received;
};

// Tells which thread it was destroyed on.
class RecordingRecordListener : public CoreApi::GetCallRecordListener
{
public:
    // The flag belongs to the test and must outlive the listener, since it is read after the
    // listener is gone. Null in it means that the listener still exists.
    explicit RecordingRecordListener(std::atomic<QThread*>* destroyedOn)
        : destroyedOn_(destroyedOn)
    {
    }
    ~RecordingRecordListener() override { destroyedOn_->store(QThread::currentThread()); }
    void onCallRecordData(const CoreApi::CallRecordEntity& record,
                          const std::shared_ptr<CoreApi::CancellationToken>&) override
    {
        receivedId.store(record.id);
    }
    // Written on the core thread and read by the test. 0 means that no record has come yet.
    std::atomic<qint64> receivedId {0};

private:
    std::atomic<QThread*>* destroyedOn_;
};

// A handle that cancels its request when the last reference goes.
class CancellingHandle : public CoreApi::Disposer
{
public:
    // The token is shared with the test, which can still ask whether the request was cancelled
    // after the handle itself is gone.
    explicit CancellingHandle(std::shared_ptr<CancellationTokenImpl> token)
        : token_(std::move(token))
    {
    }
    // Makes a dropped handle visible: were the repository to let it go right after the request,
    // the token would be cancelled before the record is looked up.
    ~CancellingHandle() override { token_->cancel(); }
    void dispose() override { token_->cancel(); }

private:
    std::shared_ptr<CancellationTokenImpl> token_;
};

// Each call makes a separate object, so comparing pointers tells the model a test passed in from
// the answer the controller gave.
std::shared_ptr<CoreApi::RecordListDataViewModel> callList()
{
    return std::make_shared<CallsRecordViewModel>(CoreApi::AllCalls, QList<qint64> {3, 2});
}

class CallRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the repository is built, because its constructor already looks for the
        // controller and warns when there is none.
        test_.core->setCallsManager(calls_);
        ASSERT_TRUE(test_.start());
        repository_ = std::make_unique<CallRepository>(test_.core);
    }

    FakeCallsManager& calls() { return *calls_; }

    // The repository is declared last and so destroyed first, before the controller and the core
    // it was built on.
    RepositoryTestCore test_;
    std::shared_ptr<FakeCallsManager> calls_ = std::make_shared<FakeCallsManager>();
    std::unique_ptr<CallRepository> repository_;
};

TEST_F(CallRepositoryTest, ACallListIsFilteredPagedOrStartedAnew)
{
    // The filter decides first, then the model. "x" with a model still goes to the filtered
    // request, an empty filter with a model asks that model for more, and an empty filter without
    // one starts a new list.
    struct Case
    {
        QString filter;
        bool withModel;
        QString expectedCall;
    };
    for (const Case& c : {Case {"x", true, "requestCallsDataVMFiltered"}, Case {"", true, "requestMore"},
                          Case {"", false, "requestCallsDataVM"}}) {
        SCOPED_TRACE(c.expectedCall.toStdString());
        // Empties the log so that the size of 1 checked below counts this round only.
        calls().clearCalls();
        const auto model = c.withModel ? callList() : nullptr;
        const auto listener = std::make_shared<RecordingListListener>();
        const auto answer = callList();
        std::shared_ptr<CoreApi::RecordListDataViewModel> paged;
        // All three handlers are set anew in each round, because they capture that round's locals
        // by reference.
        calls().onRequestCallsDataVMFiltered = [&](QString, CoreApi::CallSelectType, qlonglong,
                                                   std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> l) {
            l->onRecordListDataViewModel(answer);
        };
        calls().onRequestCallsDataVM
            = [&](CoreApi::CallSelectType, qlonglong, std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> l) {
                  l->onRecordListDataViewModel(answer);
              };
        calls().onRequestMore = [&](qlonglong, std::shared_ptr<CoreApi::RecordListDataViewModel> vm) { paged = vm; };

        repository_->requestCallList(c.filter, 20, model, listener);
        ASSERT_TRUE(calls().waitForCalls(c.expectedCall));
        // Lets the handler finish and any further call come in, so that the log and the listener
        // are final when read.
        test_.drain();
        // Exactly one call shows that the repository took one route and did not try another as
        // well.
        ASSERT_EQ(calls().calls().size(), 1);
        const FakeCallLog::Call call = calls().calls().first();
        EXPECT_EQ(call.thread, test_.core->coreThread());
        if (c.expectedCall == "requestCallsDataVMFiltered") {
            // The count of 20 sits in a different place in each call: third after the filter and
            // the type, first when paging, and second after the type for a new list.
            EXPECT_EQ(call.arguments.at(0), QVariant(QStringLiteral("x")));
            EXPECT_EQ(call.arguments.at(2), QVariant(qlonglong(20)));
        } else if (c.expectedCall == "requestMore") {
            EXPECT_EQ(call.arguments.first(), QVariant(qlonglong(20)));
            // Paging must continue the very object the caller passed in, not a copy of it.
            EXPECT_EQ(paged, model);
        } else {
            EXPECT_EQ(call.arguments.at(1), QVariant(qlonglong(20)));
        }
        // A new list reaches the caller's listener.
        EXPECT_EQ(listener->received, c.expectedCall == "requestMore" ? nullptr : answer);
    }
}

TEST_F(CallRepositoryTest, ANewListSelectsAllCalls)
{
    // The plain handler stores the type and the filtered one stores the type plus 10, so one
    // number tells both the route and the type. With type 0 they give 0 and 10, and -1 means that
    // neither has run.
    std::atomic<int> selected {-1};
    calls().onRequestCallsDataVM
        = [&](CoreApi::CallSelectType type, qlonglong, std::shared_ptr<CoreApi::GetRecordListDataViewModelListener>) {
              selected = type;
          };
    calls().onRequestCallsDataVMFiltered
        = [&](QString, CoreApi::CallSelectType type, qlonglong,
              std::shared_ptr<CoreApi::GetRecordListDataViewModelListener>) { selected = type + 10; };
    repository_->requestCallList({}, 5, nullptr, std::make_shared<RecordingListListener>());
    ASSERT_TRUE(waitUntil([&] { return selected == 0; }));
    repository_->requestCallList("a", 5, nullptr, std::make_shared<RecordingListListener>());
    ASSERT_TRUE(waitUntil([&] { return selected == 10; }));
}

TEST_F(CallRepositoryTest, CallActionsReachTheControllerOnItsThread)
{
    // Starts as false, so finding it true shows both that the handler ran and that the delegate it
    // got was empty.
    std::atomic<bool> startDelegateEmpty {false};
    calls().onStartNewVoiceCall = [&](qlonglong, CoreApi::StartNewCallDelegate d) { startDelegateEmpty = d.isEmpty(); };
    repository_->startCall(7);
    repository_->acceptCall(8);
    repository_->rejectCall(9);
    repository_->hangupCall(10);
    repository_->setMicrophoneMute(11, true);
    repository_->requestDeleteCallRecord(12);
    const auto model = callList();
    repository_->requestDeleteCallHistory(model);
    // The last action made is the one waited for; the earlier ones are in the log by then, in the
    // order compared below.
    ASSERT_TRUE(calls().waitForCalls("deleteAllHistoryRecords"));

    QStringList names;
    for (const FakeCallLog::Call& call : calls().calls()) {
        names << call.name;
        EXPECT_EQ(call.thread, test_.core->coreThread());
    }
    EXPECT_EQ(names,
              (QStringList {"startNewVoiceCall", "acceptVoiceCall", "rejectVoiceCall", "hangup",
                            "setMicrophoneMuteForCall", "deleteCallHistoryRecord", "deleteAllHistoryRecords"}));
    EXPECT_TRUE(startDelegateEmpty);
    EXPECT_EQ(calls().calls("startNewVoiceCall").first().arguments.first(), QVariant(qlonglong(7)));
    EXPECT_EQ(calls().calls("setMicrophoneMuteForCall").first().arguments, (QVariantList {qlonglong(11), true}));
    EXPECT_EQ(calls().calls("deleteCallHistoryRecord").first().arguments, QVariantList {qlonglong(12)});
}

TEST_F(CallRepositoryTest, CallCallbacksArriveAsSignalsOnTheGuiThread)
{
    QSignalSpy incoming(repository_.get(), &ICallRepository::incomingCall);
    QSignalSpy started(repository_.get(), &ICallRepository::groupCallStarted);
    QSignalSpy ended(repository_.get(), &ICallRepository::groupCallEnded);
    QSignalSpy connected(repository_.get(), &ICallRepository::groupCallMemberConnected);
    QSignalSpy disconnected(repository_.get(), &ICallRepository::groupCallMemberDisconnected);
    // The spy waited on below, as its signal is emitted last.
    QSignalSpy state(repository_.get(), &ICallRepository::callStateChanged);
    QThread* stateThread = nullptr;
    // Connected without a receiver object, so the lambda runs on whichever thread emits the
    // repository's signal. The controller emits on the core thread, and the repository has to move
    // the signal over.
    QObject::connect(repository_.get(), &ICallRepository::callStateChanged,
                     [&] { stateThread = QThread::currentThread(); });

    test_.core->onCoreThread([&] {
        emit calls().callbackIncomingCall(1);
        emit calls().callbackGroupCallStarted(2);
        emit calls().callbackGroupCallEnded(3);
        emit calls().callbackGroupCallMemberConnected(4, 40);
        emit calls().callbackGroupCallMemberDisconnected(5, 50);
        emit calls().callbackStateVoiceChanged(6, CallState::Outgoing, CallState::Established, ReturnCode::Busy);
    });
    // The state change is the last of six, so once it has arrived the other five have too, and
    // takeFirst does not meet an empty spy.
    ASSERT_TRUE(waitUntil([&] { return state.count() == 1; }));
    EXPECT_EQ(incoming.takeFirst(), QVariantList {qlonglong(1)});
    EXPECT_EQ(started.takeFirst(), QVariantList {qlonglong(2)});
    EXPECT_EQ(ended.takeFirst(), QVariantList {qlonglong(3)});
    EXPECT_EQ(connected.takeFirst(), (QVariantList {qlonglong(4), qlonglong(40)}));
    EXPECT_EQ(disconnected.takeFirst(), (QVariantList {qlonglong(5), qlonglong(50)}));
    const QVariantList args = state.takeFirst();
    EXPECT_EQ(args.at(0), QVariant(qlonglong(6)));
    // Enum arguments are read out as their own types, which also shows that the values survived
    // the queued delivery between threads.
    EXPECT_EQ(args.at(1).value<CallState>(), CallState::Outgoing);
    EXPECT_EQ(args.at(2).value<CallState>(), CallState::Established);
    EXPECT_EQ(args.at(3).value<ReturnCode>(), ReturnCode::Busy);
    EXPECT_EQ(stateThread, QThread::currentThread());
}

TEST_F(CallRepositoryTest, GroupCallMembersReachOnlyARepositoryThatStillExists)
{
    // Holds the answers back, so that the test chooses whether the repository still exists when
    // each one is given.
    std::vector<CoreApi::GroupCallMembersDelegate> pending;
    calls().onGetGroupCallMembers = [&](qlonglong, CoreApi::GroupCallMembersDelegate d) { pending.push_back(d); };
    QSignalSpy members(repository_.get(), &ICallRepository::groupCallMembers);
    repository_->requestGroupCallMembers(30);
    ASSERT_TRUE(calls().waitForCalls("getGroupCallMembers"));
    test_.core->onCoreThread([&] { pending.front()(QList<qint64> {1, 2}); });
    ASSERT_TRUE(waitUntil([&] { return members.count() == 1; }));
    // The controller's answer holds only the member ids; the repository adds the call's id, 30,
    // from the request it belongs to.
    EXPECT_EQ(members.first().at(0), QVariant(qlonglong(30)));
    EXPECT_EQ(members.first().at(1).value<QList<qint64>>(), (QList<qint64> {1, 2}));

    repository_->requestGroupCallMembers(31);
    // The log was not cleared, so the second request is the one that brings the count to 2.
    ASSERT_TRUE(calls().waitForCalls("getGroupCallMembers", 2));
    // The repository goes after the controller has taken the request and before it answers, so the
    // delegate in pending outlives it.
    repository_.reset();
    test_.core->onCoreThread([&] { pending.back()(QList<qint64> {3}); });
    test_.drain();
    // With the repository gone there is no signal to count; the late answer must simply do no
    // harm.
    SUCCEED();
}

TEST_F(CallRepositoryTest, ACallRecordOfAServiceMessageComesThroughTheCallersDelegate)
{
    CoreApi::CallRecordEntity record;
    record.id = 44;
    // Only the exact text gives a record, so an answer of 44 also shows that the service message's
    // data was passed on unchanged.
    calls().onGetCallRecordByServiceMessageData = [&](QString data) {
        return data == "{\"id\":\"c1\"}" ? utility::optional<CoreApi::CallRecordEntity>(record)
                                         : utility::optional<CoreApi::CallRecordEntity>();
    };
    // -1 stands for no answer yet, 0 for an answer without a record, and 44 for the record found.
    // This keeps an empty answer from looking like a missing one.
    std::atomic<qint64> answered {-1};
    repository_->requestCallRecord("{\"id\":\"c1\"}", ICallRepository::CallRecordDelegate::direct([&](auto result) {
                                       answered = result ? result.value().id : 0;
                                   }));
    ASSERT_TRUE(waitUntil([&] { return answered != -1; }));
    EXPECT_EQ(answered.load(), 44);
}

TEST_F(CallRepositoryTest, WithTheCoreGoneACallRecordIsAnsweredEmptyAtOnceAndActionsAreSilent)
{
    {
        // The block holds the only outside reference to this core, so it is gone once the
        // repository has been built.
        const auto gone = std::make_shared<FakeCore>();
        repository_ = std::make_unique<CallRepository>(gone);
    }
    LogCapture everything;
    QThread* answeredOn = nullptr;
    // Starts as true, so only a real answer without a record can turn it false.
    bool present = true;
    repository_->requestCallRecord("{}", ICallRepository::CallRecordDelegate::direct([&](auto result) {
                                       answeredOn = QThread::currentThread();
                                       present = result.has_value();
                                   }));
    // Nothing is waited for in between, so the delegate must have been called inside
    // requestCallRecord itself. A caller has to be ready for that.
    EXPECT_EQ(answeredOn, QThread::currentThread());
    EXPECT_FALSE(present);

    repository_->acceptCall(1);
    repository_->setMicrophoneMute(1, true);
    repository_->requestGroupCallMembers(1);
    // Checked before the next group, whose requests do log when the core is gone.
    EXPECT_TRUE(everything.lines().isEmpty()) << everything.lines().join('\n').toStdString();

    LogCapture warnings(kCategory, QtWarningMsg);
    repository_->requestCallList({}, 20, nullptr, std::make_shared<RecordingListListener>());
    repository_->requestCallData(1, nullptr);
    repository_->requestDeleteCallRecord(1);
    repository_->requestDeleteCallHistory(nullptr);
    EXPECT_EQ(warnings.lines(),
              (QStringList {"CallRepository requestCallList Core not available!",
                            "CallRepository requestCallData Core not available!",
                            "CallRepository requestDeleteCallRecord Core not available!",
                            "CallRepository requestDeleteCallHistory Core not available!"}));
}

TEST_F(CallRepositoryTest, WithoutACallControllerEveryRequestIsWarnedAbout)
{
    LogCapture warnings(kCategory, QtWarningMsg);
    // A second repository is needed because the one from SetUp was built while the controller was
    // still there.
    test_.core->onCoreThread([&] { test_.core->setCallsManager(nullptr); });
    CallRepository withoutCalls(test_.core);
    EXPECT_EQ(warnings.lines(), QStringList {"CallRepository CallRepository Failed to acquired call manager!"});

    // Drops the constructor's warning, so that the later comparison holds only what the two
    // requests log.
    warnings.clear();
    bool present = true;
    bool answered = false;
    withoutCalls.requestCallRecord("{}", ICallRepository::CallRecordDelegate::direct([&](auto result) {
                                       answered = true;
                                       present = result.has_value();
                                   }));
    // The core is still running here, yet the delegate is again called before the request returns,
    // since there is no controller to ask.
    EXPECT_TRUE(answered);
    EXPECT_FALSE(present);
    withoutCalls.hangupCall(3);
    // The list is read only after a drain, so that a warning logged from the core thread is not
    // missed.
    test_.drain();
    EXPECT_EQ(warnings.lines(),
              (QStringList {"CallRepository requestCallRecord Failed to acquired call manager!",
                            "CallRepository hangupCall Failed to acquired call manager!"}));
}

TEST_F(CallRepositoryTest, ACallRecordIsDeliveredThoughTheRequestsHandleIsLetGoAtOnce)
{
    // Keeps the listener that the controller was given, so the record can be delivered after the
    // request has returned, as a slow look-up would.
    std::shared_ptr<CoreApi::GetCallRecordListener> held;
    std::shared_ptr<CancellationTokenImpl> token;
    calls().onRequestCallRecordData = [&](qlonglong, std::shared_ptr<CoreApi::GetCallRecordListener> listener) {
        held = listener;
        token = std::make_shared<CancellationTokenImpl>();
        // The test keeps the token but not the handle, so the handle lives only as long as the
        // repository's side holds it.
        return std::make_shared<CancellingHandle>(token);
    };
    std::atomic<QThread*> destroyedOn {nullptr};
    auto listener = std::make_shared<RecordingRecordListener>(&destroyedOn);
    // The listener is moved into the request below, and this is the test's only way to look at it.
    // The pointer must not be used once destroyedOn is set.
    RecordingRecordListener* const raw = listener.get();
    repository_->requestCallData(77, std::move(listener));
    ASSERT_TRUE(calls().waitForCalls("requestCallRecordData"));
    EXPECT_EQ(calls().calls("requestCallRecordData").first().arguments.first(), QVariant(qlonglong(77)));

    // Later, as the controller's look-up: delivered unless cancelled.
    test_.core->onCoreThread([&] {
        // Shows that the repository has kept the handle since the request; had it been dropped,
        // the token would be cancelled already and the record would be lost.
        ASSERT_FALSE(token->isCancelled());
        CoreApi::CallRecordEntity record;
        record.id = 77;
        held->onCallRecordData(record, token);
        // The controller lets go of the listener on its own thread.
        held.reset();
    });
    EXPECT_EQ(raw->receivedId.load(), 77);
    // The handle must be kept until the delivery but no longer. One that was never released would
    // leave the token not cancelled here.
    EXPECT_TRUE(token->isCancelled()) << "the handle goes once the record is delivered";
    // The caller's listener is destroyed on the GUI thread.
    EXPECT_EQ(destroyedOn.load(), nullptr);
    // The core thread has already let go of its reference, yet the listener is destroyed only when
    // this thread handles its events. A listener tied to GUI objects can therefore be passed in
    // without dying on the core thread.
    ASSERT_TRUE(waitUntil([&] { return destroyedOn.load() != nullptr; }));
    EXPECT_EQ(destroyedOn.load(), QThread::currentThread());
}

}  // namespace
