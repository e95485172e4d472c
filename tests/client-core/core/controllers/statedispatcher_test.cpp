/*
 * Checks how StateDispatcher turns setter calls into a state word, snapshots and log lines. A
 * setter reports whether the word changed; a change announces one snapshot carrying the new word
 * and the one it replaced, and a repeated value announces nothing. Setters that switch one bit
 * also log the change, while transitions that replace several bits at once stay silent in the log.
 * The last test runs setters on many threads and counts what direct and queued listeners receive.
 */
#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/controllers/state.h"
#include "core/controllers/statedispatcher.h"
#include "core/utils/threadsanitizer.h"
#include "support/logcapture.h"
#include "support/statesnapshotrecorder.h"

#include <QLoggingCategory>
#include <QMetaType>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using CoreApi::State;
using CoreApi::StateDispatcher;

namespace {

using StateSnapshot = std::shared_ptr<CoreApi::CoreStateGeneratedInterface>;

using DispatcherRecorder = StateSnapshotRecorder;

// Gives each test a fresh dispatcher with a recorder for its snapshots and a capture of its log
// lines. The recorder is built on the dispatcher, so it is declared after it and goes away before
// it. Tests call take() and clear() after their setup steps, so that later checks see only the
// changes under test.
class StateDispatcherTest : public ::testing::Test
{
protected:
    StateDispatcherTest()
    {
        // Debug lines of this category must be switched on, or the capture would stay empty and
        // the checks for logged lines would fail.
        QLoggingCategory::setFilterRules(QStringLiteral("c.state.  .debug=true"));
        // The object name is the prefix of each expected log line.
        dispatcher_.setObjectName(QStringLiteral("_stateDispatcher"));
    }
    // Filter rules hold for the whole process, so they are reset before the next test.
    ~StateDispatcherTest() override { QLoggingCategory::setFilterRules(QString()); }

    StateDispatcher dispatcher_{nullptr};
    DispatcherRecorder recorder_{dispatcher_};
    LogCapture log_{"c.state.  ", QtDebugMsg};
};

// (bits, previousBits) of each snapshot, in order.
void expectStateWords(const std::vector<std::shared_ptr<State>>& snapshots,
                 const std::vector<std::pair<quint32, quint32>>& expected)
{
    // Guards the indexing below. A fatal failure leaves only this helper; the calling test goes
    // on.
    ASSERT_EQ(snapshots.size(), expected.size());
    for (size_t i = 0; i < snapshots.size(); ++i) {
        EXPECT_EQ(snapshots[i]->bits(), expected[i].first) << i;
        EXPECT_EQ(snapshots[i]->previousBits(), expected[i].second) << i;
    }
}

struct StateSetterRow
{
    const char* name;
    // Returns true when the call changed the word, false when the bit already had that value.
    bool (StateDispatcher::*setter)(bool);
    quint32 bit;
};

// The setters that switch exactly their own bit either way.
const StateSetterRow kSingleBitSetters[] = {
    {"ConnectingToFrontend", &StateDispatcher::setConnectingToFrontendState, 1u << 0},
    {"Ringing", &StateDispatcher::setRingingState, 1u << 2},
    {"StartingNewCall", &StateDispatcher::setStartingNewCallState, 1u << 3},
    {"StartingNewGroupCall", &StateDispatcher::setStartingNewGroupCallState, 1u << 4},
    {"SendingMessages", &StateDispatcher::setSendingMessagesState, 1u << 6},
    {"SendingFiles", &StateDispatcher::setSendingFilesState, 1u << 7},
    {"ReceivingMessages", &StateDispatcher::setReceivingMessagesState, 1u << 8},
    {"ReceivingFiles", &StateDispatcher::setReceivingFilesState, 1u << 9},
    {"PlayingAudioMsg", &StateDispatcher::setPlayingAudioMsgState, 1u << 10},
    {"RecordingAudioMsg", &StateDispatcher::setRecordingAudioMsgState, 1u << 11},
    {"FetchingContactData", &StateDispatcher::setFetchingContactDataState, 1u << 18},
    {"FetchingGroupsData", &StateDispatcher::setFetchingGroupsDataState, 1u << 19},
    {"WritingContainerFile", &StateDispatcher::setWritingContainerFileState, 1u << 20},
    {"ToneIsPlaying", &StateDispatcher::setToneIsPlayingState, 1u << 21},
    {"RingPushRecieved", &StateDispatcher::setRingPushRecievedState, 1u << 22},
    {"ApplicationInBackground", &StateDispatcher::setApplicationInBackgroundState, 1u << 23},
    {"ImportingAccountData", &StateDispatcher::setImportingAccountDataState, 1u << 24},
};

}  // namespace

TEST(StateDispatcherBasicTest, FrontBitsChangeOnlyOnRealChanges)
{
    CoreApi::StateDispatcher dispatcher(nullptr);
    QList<std::shared_ptr<CoreApi::State>> snapshots;
    // With no receiver object the lambda runs directly inside the emitting setter, so the list is
    // complete as soon as the setter returns.
    QObject::connect(&dispatcher, &CoreApi::StateDispatcher::callbackStateChanged,
                     [&](std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) {
                         snapshots.append(std::static_pointer_cast<CoreApi::State>(state));
                     });
    auto initial = std::static_pointer_cast<CoreApi::State>(dispatcher.currentState());
    // 0x20000 is bit 17, CoreStopped: a new dispatcher starts out stopped.
    EXPECT_EQ(initial->bits(), 0x20000u);
    EXPECT_TRUE(initial->describeChange().isEmpty());

    EXPECT_TRUE(dispatcher.setConnectingToFrontendState(true));
    EXPECT_FALSE(dispatcher.setConnectingToFrontendState(true));
    EXPECT_TRUE(dispatcher.setOnlineState(true));
    EXPECT_FALSE(dispatcher.setOnlineState(true));
    EXPECT_TRUE(dispatcher.setOnlineState(false));
    // Five setter calls, two of them repeats, leave three snapshots.
    ASSERT_EQ(snapshots.size(), 3);
    EXPECT_EQ(snapshots[0]->describeChange(), QStringLiteral("#CORE_STATE_CHANGED ConnectingToFrontend true"));
    // Online set and ConnectingToFrontend cleared in one step; bit 0 is named.
    EXPECT_TRUE(snapshots[1]->isOnlineState());
    EXPECT_FALSE(snapshots[1]->isConnectingToFrontendState());
    EXPECT_EQ(snapshots[1]->describeChange(), QStringLiteral("#CORE_STATE_CHANGED ConnectingToFrontend false"));
    EXPECT_EQ(snapshots[2]->describeChange(), QStringLiteral("#CORE_STATE_CHANGED Online false"));
    EXPECT_EQ(snapshots[2]->bits(), 0x20000u);
}

TEST_F(StateDispatcherTest, StartsStoppedAndTheCorePhasesAreSilentTransitions)
{
    const auto initial = std::static_pointer_cast<State>(dispatcher_.currentState());
    EXPECT_EQ(initial->bits(), 0x20000u);
    // Both words are equal at the start, which is why the first state describes no change.
    EXPECT_EQ(initial->previousBits(), 0x20000u);
    EXPECT_TRUE(initial->isCoreStoppedState());
    EXPECT_FALSE(initial->isCoreIsStartingState() || initial->isCoreStartedState() || initial->isOnlineState());
    EXPECT_TRUE(initial->describeChange().isEmpty());
    EXPECT_TRUE(dispatcher_.operation().isEmpty());

    // Already stopped: nothing to report.
    EXPECT_FALSE(dispatcher_.setCoreStoppedState());
    EXPECT_TRUE(recorder_.take().empty());

    EXPECT_TRUE(dispatcher_.setCoreIsStartingState());
    EXPECT_TRUE(dispatcher_.setCoreStartedState());
    EXPECT_FALSE(dispatcher_.setCoreStartedState());
    EXPECT_TRUE(dispatcher_.setCoreIsStoppingState());
    EXPECT_TRUE(dispatcher_.setCoreStoppedState());
    // Each phase replaces the one before it, so exactly one of the four core bits is set at a
    // time. Each snapshot's previous word is the word of the snapshot before, with no step in
    // between.
    expectStateWords(recorder_.take(), {{0x4000u, 0x20000u}, {0x8000u, 0x4000u}, {0x10000u, 0x8000u}, {0x20000u, 0x10000u}});
    // describeChange() would have text for these steps, but transitions are not logged.
    EXPECT_TRUE(log_.lines().isEmpty());
}

TEST_F(StateDispatcherTest, SignInIsATransitionAndSignOutIsLogged)
{
    // Brings the word to 0x20001, so that signing in has a ConnectingToFrontend bit to clear.
    ASSERT_TRUE(dispatcher_.setConnectingToFrontendState(true));
    recorder_.take();
    log_.clear();

    EXPECT_TRUE(dispatcher_.setOnlineState(true));
    auto snapshots = recorder_.take();
    ASSERT_EQ(snapshots.size(), 1u);
    // Bit 1 on and bit 0 off arrive in a single snapshot. Listeners never see both set, nor a
    // moment with neither.
    EXPECT_EQ(snapshots[0]->bits(), 0x20002u);
    EXPECT_EQ(snapshots[0]->previousBits(), 0x20001u);
    EXPECT_TRUE(log_.lines().isEmpty());

    EXPECT_TRUE(dispatcher_.setOnlineState(false));
    snapshots = recorder_.take();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0]->bits(), 0x20000u);
    // Signing out changes bit 1 alone and is logged, unlike signing in.
    EXPECT_EQ(log_.lines(), QStringList{QStringLiteral("_stateDispatcher #CORE_STATE_CHANGED Online false")});

    // The same value again: no snapshot, no line.
    EXPECT_FALSE(dispatcher_.setOnlineState(false));
    EXPECT_TRUE(recorder_.take().empty());
    // The log was not cleared since the sign-out, so the one line is still that one.
    EXPECT_EQ(log_.lines().size(), 1);
}

TEST_F(StateDispatcherTest, EachSingleBitSetterSwitchesItsOwnBitAndLogsIt)
{
    // All rows share one dispatcher. Each has to leave the word at 0x20000 again, because the next
    // row's expected words start from there.
    for (const StateSetterRow& row : kSingleBitSetters) {
        const QString name = QLatin1String(row.name);
        log_.clear();
        // Four calls per row: on, on again, off, off again. Only the first and third change
        // anything, hence two snapshots and two lines.
        EXPECT_TRUE((dispatcher_.*row.setter)(true)) << row.name;
        EXPECT_FALSE((dispatcher_.*row.setter)(true)) << row.name;
        EXPECT_TRUE((dispatcher_.*row.setter)(false)) << row.name;
        EXPECT_FALSE((dispatcher_.*row.setter)(false)) << row.name;
        const auto snapshots = recorder_.take();
        ASSERT_EQ(snapshots.size(), 2u) << row.name;
        EXPECT_EQ(snapshots[0]->bits(), 0x20000u | row.bit) << row.name;
        EXPECT_EQ(snapshots[0]->previousBits(), 0x20000u) << row.name;
        EXPECT_EQ(snapshots[1]->bits(), 0x20000u) << row.name;
        EXPECT_EQ(snapshots[1]->previousBits(), 0x20000u | row.bit) << row.name;
        // The outer parentheses keep the commas inside the braces from being taken as separators
        // of macro arguments.
        EXPECT_EQ(log_.lines(), (QStringList{QStringLiteral("_stateDispatcher #CORE_STATE_CHANGED %1 true").arg(name),
                                             QStringLiteral("_stateDispatcher #CORE_STATE_CHANGED %1 false").arg(name)}))
            << row.name;
    }
}

TEST_F(StateDispatcherTest, AcceptedCallEndsRingingAndStartingInOneSnapshot)
{
    ASSERT_TRUE(dispatcher_.setRingingState(true));
    ASSERT_TRUE(dispatcher_.setStartingNewCallState(true));
    ASSERT_TRUE(dispatcher_.setStartingNewGroupCallState(true));
    ASSERT_TRUE(dispatcher_.setRingPushRecievedState(true));
    // Has nothing to do with calls and must survive the transition, which shows that only the bits
    // tied to the incoming or starting call are cleared.
    ASSERT_TRUE(dispatcher_.setSendingFilesState(true));
    recorder_.take();
    log_.clear();

    EXPECT_TRUE(dispatcher_.setCallInProcessState(true));
    auto snapshots = recorder_.take();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0]->bits(), 0x20000u | 0x20u | 0x80u);
    // 0x1c is Ringing, StartingNewCall and StartingNewGroupCall together (4 + 8 + 16). The word
    // goes from 0x42009c to 0x200a0 in one step.
    EXPECT_EQ(snapshots[0]->previousBits(), 0x20000u | 0x1cu | 0x400000u | 0x80u);
    EXPECT_TRUE(log_.lines().isEmpty());
    EXPECT_FALSE(dispatcher_.setCallInProcessState(true));

    EXPECT_TRUE(dispatcher_.setCallInProcessState(false));
    EXPECT_EQ(recorder_.take().size(), 1u);
    EXPECT_EQ(log_.lines(), QStringList{QStringLiteral("_stateDispatcher #CORE_STATE_CHANGED CallInProcess false")});
}

TEST_F(StateDispatcherTest, ContainerOpenAndLockedByPinReplaceEachOther)
{
    EXPECT_TRUE(dispatcher_.setContainerOpenState(true));
    EXPECT_TRUE(dispatcher_.setContainerLockedByPinState());
    EXPECT_FALSE(dispatcher_.setContainerLockedByPinState());
    EXPECT_TRUE(dispatcher_.setContainerOpenState(true));
    // Opening and locking are silent, whether or not the other bit was set; only the closing below
    // leaves a line.
    EXPECT_TRUE(log_.lines().isEmpty());
    EXPECT_TRUE(dispatcher_.setContainerOpenState(false));
    EXPECT_FALSE(dispatcher_.setContainerOpenState(false));

    // ContainerOpen is 0x1000 and ContainerLockedByPin 0x2000. The two middle steps swap one for
    // the other, so no snapshot holds both.
    expectStateWords(recorder_.take(), {{0x21000u, 0x20000u}, {0x22000u, 0x21000u}, {0x21000u, 0x22000u}, {0x20000u, 0x21000u}});
    EXPECT_EQ(log_.lines(), QStringList{QStringLiteral("_stateDispatcher #CORE_STATE_CHANGED ContainerOpen false")});
}

// A listener on another thread that, as a core component does, acquires the
// hand-over of queued snapshots before Qt passes them on.
class AcquiringStateListener : public QObject
{
    Q_OBJECT

public:
    // Filtering its own events lets the object see a queued call before the slot runs. Qt needs
    // filter and watched object on one thread, which holds after moveToThread() because they are
    // the same object.
    AcquiringStateListener() { installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // MetaCall is the event that carries a queued signal or slot call.
        if (event->type() == QEvent::MetaCall)
            tsanAcquire(tsanQueuedArgumentsKey());
        // False lets the event go on to its slot; true would swallow it and the counts would fall
        // short.
        return false;
    }
};

namespace CoreApi {

// Connected by the short spelling of the snapshot type, as listeners inside
// the core's namespace write it.
class ShortNameStateListener : public AcquiringStateListener
{
    Q_OBJECT

public:
    // Counted on the listener's thread and read by the test's thread.
    std::atomic<int> received{0};

public slots:
    // Connected through SIGNAL and SLOT, which compare signatures as text, so the argument type
    // has to be spelled here just as in the connect call.
    void onStateChanged(std::shared_ptr<CoreStateGeneratedInterface> state)
    {
        // An empty pointer is not counted, so a snapshot lost on the way shows up as a missing
        // one.
        if (state)
            ++received;
    }
};

}  // namespace CoreApi

// Eight threads each toggle a bit of their own on one dispatcher. If two changes were ever mixed
// up, a snapshot would show the wrong difference to its previous word. Three listeners get every
// change: one directly on the setter's thread and two queued to another thread, connected by
// function pointer and by name.
TEST(StateDispatcherConcurrencyTest, SettersOnManyThreadsEachAnnounceTheirOwnChange)
{
    // Thousands of changes: their lines are not what is looked at here.
    QLoggingCategory::setFilterRules(QStringLiteral("c.state.  .debug=false"));
    struct RulesReset
    {
        // Runs on every way out of the test, including the early return of a failed ASSERT.
        ~RulesReset() { QLoggingCategory::setFilterRules(QString()); }
    } rulesReset;
    // Both spellings of the snapshot type name one queued type.
    StateDispatcher dispatcher(nullptr);
    // A queued connection copies its arguments by registered type name, and an unregistered name
    // gives UnknownType. Both spellings must lead to the same type, or listeners using the other
    // one would get nothing.
    const int typeId = QMetaType::type("std::shared_ptr<CoreApi::CoreStateGeneratedInterface>");
    EXPECT_NE(typeId, int(QMetaType::UnknownType));
    EXPECT_EQ(QMetaType::type("std::shared_ptr<CoreStateGeneratedInterface>"), typeId);

    CoreThreadPool pool;
    auto listenerThread = pool.getThread(CoreThreadPool::UserThread1);
    ASSERT_TRUE(listenerThread);

    // The direct listener runs on whichever worker thread made the change, so the vector needs a
    // lock.
    std::mutex mutex;
    std::vector<std::shared_ptr<State>> direct;
    QObject directContext;
    QObject::connect(&dispatcher, &StateDispatcher::callbackStateChanged, &directContext,
                     [&](StateSnapshot state) {
                         std::lock_guard<std::mutex> lock(mutex);
                         direct.push_back(std::static_pointer_cast<State>(state));
                     },
                     Qt::DirectConnection);

    AcquiringStateListener queuedContext;
    queuedContext.moveToThread(listenerThread.get());
    std::atomic<int> queued{0};
    QObject::connect(&dispatcher, &StateDispatcher::callbackStateChanged, &queuedContext,
                     [&](StateSnapshot state) {
                         if (state)
                             ++queued;
                     },
                     Qt::QueuedConnection);
    CoreApi::ShortNameStateListener byName;
    byName.moveToThread(listenerThread.get());
    // Connecting by text is checked only at run time; a signature that does not match gives a
    // false result here.
    ASSERT_TRUE(QObject::connect(&dispatcher, SIGNAL(callbackStateChanged(std::shared_ptr<CoreStateGeneratedInterface>)),
                                 &byName, SLOT(onStateChanged(std::shared_ptr<CoreStateGeneratedInterface>)),
                                 Qt::QueuedConnection));

    // The loop index runs from 0 to 400 and even values set the bit: 201 times on, 200 times off,
    // on at the end.
    constexpr int kToggles = 401;  // odd: each thread ends with its bit set
    struct Worker
    {
        bool (StateDispatcher::*setter)(bool);
        quint32 bits;
    };
    // Seven single-bit setters and one transition (Online clears
    // ConnectingToFrontend, which nobody sets here).
    const Worker workers[] = {
        {&StateDispatcher::setRingingState, 1u << 2},
        {&StateDispatcher::setSendingMessagesState, 1u << 6},
        {&StateDispatcher::setReceivingFilesState, 1u << 9},
        {&StateDispatcher::setRecordingAudioMsgState, 1u << 11},
        {&StateDispatcher::setFetchingGroupsDataState, 1u << 19},
        {&StateDispatcher::setWritingContainerFileState, 1u << 20},
        {&StateDispatcher::setImportingAccountDataState, 1u << 24},
        {&StateDispatcher::setOnlineState, 1u << 1},
    };
    std::vector<std::thread> threads;
    for (const Worker& worker : workers) {
        // The worker is captured by value, so the thread does not depend on the loop's reference.
        threads.emplace_back([&dispatcher, worker] {
            for (int i = 0; i < kToggles; ++i) {
                // No other thread touches this bit, so each toggle is a real change and must
                // return true however the threads interleave.
                EXPECT_TRUE((dispatcher.*worker.setter)(i % 2 == 0));
                // Written and read from all threads at once; which text is left at the end is
                // open, so only its beginning is checked below.
                dispatcher.setOperation(QStringLiteral("operation %1").arg(worker.bits));
                (void)dispatcher.operation();
            }
        });
    }
    // After the joins every setter has returned, and with it every direct call. Queued calls may
    // still be waiting.
    for (std::thread& thread : threads)
        thread.join();

    // CoreStopped plus all eight worker bits, 0x11a0a46. A lost update would leave a bit out.
    quint32 expectedWord = 0x20000u;
    for (const Worker& worker : workers)
        expectedWord |= worker.bits;
    EXPECT_EQ(std::static_pointer_cast<State>(dispatcher.currentState())->bits(), expectedWord);
    EXPECT_TRUE(dispatcher.operation().startsWith(QStringLiteral("operation ")));

    // 401 toggles by 8 workers, 3208 changes.
    const int total = kToggles * int(std::size(workers));
    std::map<quint32, int> perBit;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(int(direct.size()), total);
        // The exclusive or leaves just the bits that changed. A snapshot that missed another
        // thread's change would differ in two bits and add a ninth key to the map.
        for (const auto& snapshot : direct)
            ++perBit[snapshot->bits() ^ snapshot->previousBits()];
    }
    // Every snapshot differs from the word it replaced in one worker's bit only.
    ASSERT_EQ(perBit.size(), std::size(workers));
    for (const Worker& worker : workers)
        EXPECT_EQ(perBit[worker.bits], kToggles) << std::hex << worker.bits;

    // The queued calls are still being worked off on the listener thread, so this waits for up to
    // 20 seconds. The two checks after it print the counts reached if time runs out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return queued.load() == total && byName.received.load() == total; }, 20000));
    EXPECT_EQ(queued.load(), total);
    EXPECT_EQ(byName.received.load(), total);

    // The listeners go down before their thread does.
    QObject::disconnect(&dispatcher, nullptr, nullptr, nullptr);
    // An object may be moved only from the thread it lives on, so the move itself is run there.
    // The blocking call returns once both listeners belong to the main thread again and can be
    // destroyed here.
    QMetaObject::invokeMethod(&queuedContext, [&] {
        queuedContext.moveToThread(QCoreApplication::instance()->thread());
        byName.moveToThread(QCoreApplication::instance()->thread());
    }, Qt::BlockingQueuedConnection);
}

#include "statedispatcher_test.moc"
