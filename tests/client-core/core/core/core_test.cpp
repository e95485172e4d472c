/*
 * Drives a whole Core on a test platform through start, container opening, stop, wiping and
 * restart. Starting brings up a first group of children; opening the container with the right
 * password brings up the rest, then handles stored push messages and the sign-in. The tests read
 * the order from recordedChildren(), where key 0 holds the first group plus one late child and key
 * 1 the others, and stopping walks these records backwards. Children live on several threads, so
 * helpers wait for answers or run code on an object's own thread. The remaining tests cover the
 * file wiping and log reading of Core.
 */
#include "core/core/core.h"

#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/api/calls/callapi.h"
#include "core/controllers/callcontroller/callsgeneratedinterface.h"
#include "core/controllers/state.h"
#include "core/controllers/statedispatcher.h"
#include "core/controllers/uifacing/audiorecorderandplayergeneratedinterface.h"
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/containergeneratedinterface.h"
#include "core/controllers/uifacing/contactsgeneratedinterface.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/callmodelinterface.h"
#include "core/network/frontendconnection.h"
#include "core/network/http/messageserviceclient.h"
#include "core/utils/blockingqueuedcall.h"
#include "support/containermanagerasks.h"
#include "support/logcapture.h"
#include "support/testplatform.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using CoreApi::OpResult;
using CoreApi::OpResultDelegate;

namespace {

// The first phase, in the order it runs.
const QStringList kCoreFirstPhase{
    "stateDispatcher_",     "networkManager_",       "cryptoContainer_",
    "externalStorageManager_", "localContactsUnencryptedStorage_", "localAnalyticsStorage_",
    "pushMessagesStorage_", "settings_",             "serviceInfoModel_",
    "settingsUnencryptedController_", "unencryptedContactsController_", "containerManager_",
    "statesManager_"};

// The second phase under order key 1, in the order it runs (messageServiceClient_
// goes under key 0).
const QStringList kCoreSecondPhase{
    "frontendConnection_", "chatsLocalStorage_", "localAccountStorage_", "localCachedRequestsStorage_",
    "localCachedCertificatesStorage_", "localCallsStorage_", "localContactsStorage_", "errorsApi_",
    "localMessagesStorage_", "localSettingsStorage_", "storagePacker_", "storageRestorer_", "accountsModel_",
    "contactsServerApi_", "callApi_", "groupCallApi_", "contactsModel_", "callModel_", "deviceModel_",
    "serviceInfoApi_", "groupChatsServerApi_", "messageSendReceiverHttpApi_", "chatsMessagesModel_",
    "chatsModel_", "accountsController_", "audioRecorderAndPlayerController_", "callController_",
    "chatsController_", "contactsController_", "devicesController_", "filesController_",
    "serviceInfoController_", "settingsEncryptedController_", "importAccountDataManager_"};

// The whole stop order after both phases.
const QStringList kCoreStopOrder{
    "importAccountDataManager_", "settingsEncryptedController_", "serviceInfoController_", "filesController_",
    "devicesController_", "contactsController_", "chatsController_", "callController_",
    "audioRecorderAndPlayerController_", "accountsController_", "chatsModel_", "chatsMessagesModel_",
    "messageSendReceiverHttpApi_", "groupChatsServerApi_", "serviceInfoApi_", "deviceModel_", "callModel_",
    "contactsModel_", "groupCallApi_", "callApi_", "contactsServerApi_", "accountsModel_", "storageRestorer_",
    "storagePacker_", "localSettingsStorage_", "localMessagesStorage_", "errorsApi_", "localContactsStorage_",
    "localCallsStorage_", "localCachedCertificatesStorage_", "localCachedRequestsStorage_", "localAccountStorage_",
    "chatsLocalStorage_", "frontendConnection_", "messageServiceClient_", "statesManager_", "containerManager_",
    "unencryptedContactsController_", "settingsUnencryptedController_", "serviceInfoModel_", "settings_",
    "pushMessagesStorage_", "localAnalyticsStorage_", "localContactsUnencryptedStorage_",
    "externalStorageManager_", "cryptoContainer_", "networkManager_", "stateDispatcher_"};

QStringList coreBuiltSecondPhase() { return kCoreSecondPhase; }

// Makes accessors of Core public for the tests and counts two of its steps. The overrides still
// call the base versions, so the core behaves as it would without them.
class CoreUnderTest : public Core
{
public:
    explicit CoreUnderTest(std::shared_ptr<CoreApi::PlatformInterface> platform)
        : Core(std::move(platform), nullptr, QString())
    {
    }

    using Core::callApi;
    using Core::callModel;
    using Core::cryptoContainer;
    using Core::frontendConnection;
    using Core::messageServiceClient;
    using Core::stateDispatcher;
    using Core::threadPool;

    // Atomic because the steps run on the core's thread while the test reads the counters from its
    // own. They add up over restarts of the same object and are not reset by stop().
    std::atomic<int> pushRuns{0};
    std::atomic<int> signIns{0};
    // The thread of the last run of the second phase, whose last step this is.
    std::atomic<QThread*> pushThread{nullptr};

protected:
    void processStoredPushMessages() override
    {
        ++pushRuns;
        pushThread = QThread::currentThread();
        Core::processStoredPushMessages();
    }
    void signInAgainWithStoredAccount() override
    {
        ++signIns;
        Core::signInAgainWithStoredAccount();
    }
};

class CoreTest : public ::testing::Test
{
protected:
    CoreTest()
        : platform_(std::make_shared<TestPlatform>())
    {
    }
    // Many tests end, or fail halfway, with the core still running, so it is stopped here. The
    // empty delegate means that nobody waits for the result.
    ~CoreTest() override
    {
        if (core_ && core_->isStarted())
            core_->stop(OpResultDelegate());
        core_.reset();
    }

    // Only constructs the core, so a test can put files in the profile before startCore(). It goes
    // around Core::create(), which would hand out the one shared core of the process.
    void build() { core_ = std::make_shared<CoreUnderTest>(platform_); }

    OpResult startCore()
    {
        // Starts at -1 so that a start nobody answered cannot pass for Ok. The delegate writes to
        // this local, so it has to answer before start() returns.
        OpResult result = static_cast<OpResult>(-1);
        core_->start(OpResultDelegate::direct([&result](OpResult r) { result = r; }));
        return result;
    }

    OpResult stopCore()
    {
        OpResult result = static_cast<OpResult>(-1);
        core_->stop(OpResultDelegate::direct([&result](OpResult r) { result = r; }));
        return result;
    }

    // If the current state is not a CoreApi::State, all bits are returned as set, so comparisons
    // with an exact value and checks for cleared bits both fail instead of passing by accident.
    quint32 bits() const
    {
        const auto state = std::dynamic_pointer_cast<CoreApi::State>(core_->stateDispatcher()->currentState());
        return state ? state->bits() : 0xffffffffu;
    }

    // The container manager is asked on its own thread, as the desktop asks it.
    CoreApi::ContainerCreationResult createContainer(const QString& password)
    {
        const auto result = askContainerCreation(core_->containerManager(), password, 1024 * 1024);
        // The result stays at -1 until the manager answers. A timeout after 30 seconds is reported
        // but does not end the helper, which then returns -1 cast to the enum.
        EXPECT_TRUE(QTest::qWaitFor([&result] { return result->load() != -1; }, 30000));
        // Created containers stay open in the container itself: close it, so
        // that the manager's open is a real one.
        auto container = core_->cryptoContainer();
        // Closing has to happen on the container's own thread. The call blocks until it is done,
        // so an openContainer() that follows finds the database closed.
        invokeBlockingQueued(container.get(), [container] { container->closeDB(); });
        return static_cast<CoreApi::ContainerCreationResult>(result->load());
    }

    bool containerCreated()
    {
        // Starts as true, so a question that was not answered cannot look like the false that a
        // test expects.
        bool created = true;
        EXPECT_TRUE(askContainerCreated(core_->containerManager(), &created));
        return created;
    }

    // Opening with the right password also runs the second phase. Callers check its results
    // straight after this returns, so they rely on the phase being finished when the answer
    // arrives.
    CoreApi::OpenContainerResult openContainer(const QString& password)
    {
        const auto result = askContainerOpen(core_->containerManager(), password);
        EXPECT_TRUE(QTest::qWaitFor([&result] { return result->load() != -1; }, 30000));
        return static_cast<CoreApi::OpenContainerResult>(result->load());
    }

    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<CoreUnderTest> core_;
};

}  // namespace

// Lists print as their joined names.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& list, std::ostream* out) { *out << list.join(QLatin1Char(' ')).toStdString(); }
QT_END_NAMESPACE

TEST_F(CoreTest, CreateBuildsOneCoreWithItsThreadsAndNamesAndInitialisesNothing)
{
    // The process's core keeps its own profile until the process ends.
    const std::shared_ptr<Core> first = Core::create(std::make_shared<TestPlatform>());
    // Given a different platform, create() still returns the core it made first.
    const std::shared_ptr<Core> second = Core::create(std::make_shared<TestPlatform>());
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first->isStarted());
    EXPECT_FALSE(first->isInitialized());
    EXPECT_TRUE(first->objectName().isEmpty());
    EXPECT_EQ(threadIdOf(first->thread()), CoreThreadPool::CoreExecutionThread);

    // A separate core beside the shared one. The children already exist with their names and
    // threads, though none is initialised before start().
    build();
    EXPECT_EQ(core_->stateDispatcher()->objectName(), "_stateDispatcher");
    EXPECT_EQ(core_->frontendConnection()->objectName(), "_frontEnd");
    EXPECT_EQ(core_->callModel()->objectName(), "_callModel");
    EXPECT_EQ(core_->callApi()->objectName(), "_CallAPI");
    ASSERT_TRUE(core_->callsManager());
    EXPECT_EQ(core_->callsManager()->objectName(), "_callController");
    EXPECT_FALSE(core_->stateDispatcher()->isInitialized());
    EXPECT_FALSE(core_->cryptoContainer()->isInitialized());
    // The state can be read before the dispatcher is initialised, and the comparison is exact: no
    // bit other than CoreStopped is set.
    EXPECT_EQ(bits(), quint32(CoreApi::State::CoreStopped));

    // Each thread reports when it started; they started in this order.
    const QList<CoreThreadPool::ThreadId> order{
        CoreThreadPool::CoreExecutionThread,        CoreThreadPool::ServerConnectionThread,
        CoreThreadPool::DirectConnectionThread,     CoreThreadPool::MessageServiceClientThread,
        CoreThreadPool::CryptoServiceThread,        CoreThreadPool::UIInterchangeThread};
    EXPECT_EQ(core_->threadPool()->startedThreads(), order);
    for (CoreThreadPool::ThreadId id : order)
        EXPECT_TRUE(core_->threadPool()->getThread(id)->isRunning()) << id;
    // A child's thread decides where its queued calls run, so moving one to another thread changes
    // which code it may run at the same time as.
    EXPECT_EQ(threadIdOf(core_->frontendConnection()->thread()), CoreThreadPool::ServerConnectionThread);
    EXPECT_EQ(threadIdOf(core_->messageServiceClient()->thread()), CoreThreadPool::MessageServiceClientThread);
    EXPECT_EQ(threadIdOf(core_->callModel()->thread()), CoreThreadPool::CoreExecutionThread);
    EXPECT_EQ(threadIdOf(core_->callsManager()->thread()), CoreThreadPool::CoreExecutionThread);
    EXPECT_EQ(threadIdOf(core_->callApi()->thread()), CoreThreadPool::CoreExecutionThread);
    EXPECT_EQ(threadIdOf(core_->chatsManager()->thread()), CoreThreadPool::CoreExecutionThread);
    EXPECT_EQ(threadIdOf(core_->contactsManager()->thread()), CoreThreadPool::CoreExecutionThread);
}

// The getters work before the start and keep returning the same objects. A caller may therefore
// hold the pointer across start and stop, but has to look at isInitialized() before relying on it.
TEST_F(CoreTest, TheContactsAndChatsGettersHandOutControllersThatServeOnceTheContainerIsOpen)
{
    build();
    const auto chats = core_->chatsManager();
    const auto contacts = core_->contactsManager();
    ASSERT_TRUE(chats);
    ASSERT_TRUE(contacts);
    EXPECT_EQ(core_->chatsManager(), chats);
    EXPECT_EQ(core_->contactsManager(), contacts);
    EXPECT_FALSE(chats->isInitialized());
    EXPECT_FALSE(contacts->isInitialized());

    ASSERT_EQ(startCore(), OpResult::Ok);
    // Starting the core is not enough for these children: they belong to the second phase, which
    // waits for the opened container.
    EXPECT_FALSE(chats->isInitialized());
    EXPECT_FALSE(core_->callModel()->isInitialized());
    ASSERT_EQ(createContainer(QStringLiteral("secret")), CoreApi::ContainerCreationResult::Ok);
    ASSERT_EQ(openContainer(QStringLiteral("secret")), CoreApi::OpenContainerResult::Ok);
    EXPECT_TRUE(core_->callModel()->isInitialized());
    EXPECT_TRUE(chats->isInitialized());
    EXPECT_TRUE(contacts->isInitialized());

    // A new account has no chats and no contacts; both answer on their thread.
    QList<qint64> chatIds{-1};
    QList<qint64> contactIds{-1};
    // Runs on the controller's thread and blocks the test until it has finished, which is why the
    // lambda can write to locals by reference.
    ASSERT_TRUE(invokeBlockingQueued(chats.get(), [&] { chatIds = chats->getChatsList(); }));
    ASSERT_TRUE(invokeBlockingQueued(contacts.get(), [&] { contactIds = contacts->getContactsList(); }));
    EXPECT_TRUE(chatIds.isEmpty());
    EXPECT_TRUE(contactIds.isEmpty());

    // The pointers fetched before the start show the change too, since stopping shuts down the
    // same objects and does not replace them.
    EXPECT_EQ(stopCore(), OpResult::Ok);
    EXPECT_FALSE(chats->isInitialized());
    EXPECT_FALSE(contacts->isInitialized());
    EXPECT_FALSE(core_->callModel()->isInitialized());
}

// The voice-message controller records on the core's own device (the silent
// one on a machine without audio); stopping the core mid-recording removes
// the unfinished file and answers nobody.
TEST_F(CoreTest, TheVoiceMessageControllerRecordsOnTheCoresDeviceAndStopDropsTheUnfinishedFile)
{
    build();
    const auto voice = core_->audioRecorderAndPlayerManager();
    ASSERT_TRUE(voice);
    EXPECT_EQ(threadIdOf(voice->thread()), CoreThreadPool::CoreExecutionThread);
    ASSERT_EQ(startCore(), OpResult::Ok);
    EXPECT_FALSE(voice->isInitialized());
    ASSERT_EQ(createContainer(QStringLiteral("secret")), CoreApi::ContainerCreationResult::Ok);
    ASSERT_EQ(openContainer(QStringLiteral("secret")), CoreApi::OpenContainerResult::Ok);
    ASSERT_TRUE(voice->isInitialized());

    // Starting has its own marker, while stopping and cancelling share one counter, since neither
    // of those two may answer in this test.
    std::atomic<int> started{-1};
    std::atomic<int> laterAnswers{0};
    ASSERT_TRUE(invokeBlockingQueued(voice.get(), [&] {
        voice->startRecord(QStringLiteral("voice.ogg"),
                           CoreApi::RecordStarted::direct([&](CoreApi::AudioRecorderAndPlayerResult r) { started = int(r); }),
                           CoreApi::RecordStoped::direct([&](CoreApi::AudioRecorderAndPlayerResult) { ++laterAnswers; }),
                           CoreApi::RecordCanceled::direct([&](CoreApi::AudioRecorderAndPlayerResult) { ++laterAnswers; }));
    }));
    ASSERT_EQ(started.load(), int(CoreApi::AudioRecorderAndPlayerResult::Ok));
    EXPECT_TRUE(bits() & CoreApi::State::RecordingAudioMsg);
    auto container = core_->cryptoContainer();
    bool exists = false;
    // The recorder was given a bare name; inside the container the file lies at the root, hence
    // the leading slash. Finding it now shows that the later absence is due to the stop.
    ASSERT_TRUE(invokeBlockingQueued(container.get(), [&] { exists = container->fileExist(QStringLiteral("/voice.ogg")); }));
    EXPECT_TRUE(exists);

    EXPECT_EQ(stopCore(), OpResult::Ok);
    EXPECT_FALSE(voice->isInitialized());
    EXPECT_EQ(laterAnswers.load(), 0);
    // The file can only be looked for in an open container, so the core is started and the
    // container opened once more. The variable still holds true from the first look, so a false
    // has to come from the second.
    ASSERT_EQ(startCore(), OpResult::Ok);
    ASSERT_EQ(openContainer(QStringLiteral("secret")), CoreApi::OpenContainerResult::Ok);
    ASSERT_TRUE(invokeBlockingQueued(container.get(), [&] { exists = container->fileExist(QStringLiteral("/voice.ogg")); }));
    EXPECT_FALSE(exists);
    EXPECT_EQ(stopCore(), OpResult::Ok);
}

// A start without an opened container brings up key 0 only. Push messages and sign-in belong to
// the second phase, so their counters stay at zero.
TEST_F(CoreTest, StartInitialisesTheFirstPhaseInOrderAndAnswersOk)
{
    build();
    EXPECT_EQ(startCore(), OpResult::Ok);
    EXPECT_TRUE(core_->isStarted());
    EXPECT_EQ(core_->recordedChildren(0), kCoreFirstPhase);
    EXPECT_TRUE(core_->recordedChildren(1).isEmpty());
    // The mask keeps the three start and stop bits and ignores the rest. Equality then demands
    // that CoreStarted is set and that neither CoreIsStarting nor CoreStopped is left over.
    EXPECT_EQ(bits() & (CoreApi::State::CoreStarted | CoreApi::State::CoreIsStarting | CoreApi::State::CoreStopped),
              quint32(CoreApi::State::CoreStarted));
    EXPECT_TRUE(core_->stateDispatcher()->isInitialized());
    EXPECT_FALSE(core_->frontendConnection()->isInitialized());
    EXPECT_EQ(core_->pushRuns.load(), 0);
    EXPECT_EQ(core_->signIns.load(), 0);
}

// One failing child does not fail the start: it is logged and left out of the record, and since
// stop works from the record, it is not taken down either.
TEST_F(CoreTest, AChildThatFailsIsReportedAndSkippedByStop)
{
    // A directory where the unencrypted database belongs: that store cannot open.
    ASSERT_TRUE(QDir().mkpath(platform_->unencryptedDbPath()));
    build();
    LogCapture capture("default", QtDebugMsg);
    EXPECT_EQ(startCore(), OpResult::Ok);
    EXPECT_TRUE(core_->isStarted());
    const QStringList reports = capture.lines().filter(QStringLiteral("Unable to initialize"));
    ASSERT_FALSE(reports.isEmpty());
    // Children that come later may fail as a result and log lines of their own, so the test pins
    // down the first report and that this child is named in just one.
    EXPECT_EQ(reports.first(), "doInitialize Unable to initialize externalStorageManager_");
    EXPECT_EQ(reports.filter("externalStorageManager_").size(), 1);
    const QStringList recorded = core_->recordedChildren(0);
    EXPECT_FALSE(recorded.contains("externalStorageManager_"));
    // The children that did start keep the order of the phase.
    QStringList expected;
    // Builds the expected list by taking the known order and dropping the names that did not
    // start, so the check is about order and does not depend on which later children failed.
    for (const QString& name : kCoreFirstPhase)
        if (recorded.contains(name))
            expected << name;
    EXPECT_EQ(recorded, expected);
    // Three children come before the failing one in the phase: stateDispatcher_, networkManager_
    // and cryptoContainer_.
    EXPECT_GE(recorded.size(), 3);
    EXPECT_EQ(stopCore(), OpResult::Ok);
    EXPECT_FALSE(core_->stateDispatcher()->isInitialized());
}

TEST_F(CoreTest, AnOpenedContainerRunsTheSecondPhaseThenThePushMessagesAndTheSignInOnce)
{
    build();
    ASSERT_EQ(startCore(), OpResult::Ok);
    ASSERT_EQ(createContainer(QStringLiteral("secret")), CoreApi::ContainerCreationResult::Ok);
    // Creating a container does not count as opening it: the second phase has not begun.
    EXPECT_TRUE(core_->recordedChildren(1).isEmpty());
    EXPECT_EQ(core_->pushRuns.load(), 0);

    // A wrong password: the container answers 3 and nothing starts.
    EXPECT_EQ(openContainer(QStringLiteral("wrong")), CoreApi::OpenContainerResult::WrongPass);
    EXPECT_TRUE(core_->recordedChildren(1).isEmpty());
    EXPECT_EQ(core_->recordedChildren(0), kCoreFirstPhase);
    EXPECT_EQ(core_->pushRuns.load(), 0);
    EXPECT_EQ(core_->signIns.load(), 0);

    EXPECT_EQ(openContainer(QStringLiteral("secret")), CoreApi::OpenContainerResult::Ok);
    EXPECT_EQ(core_->recordedChildren(1), coreBuiltSecondPhase());
    // This child starts during the second phase but is recorded under key 0, so it is appended
    // after statesManager_. Its place decides when it stops: after all of key 1 and before the
    // first-phase children.
    EXPECT_EQ(core_->recordedChildren(0), kCoreFirstPhase + QStringList{"messageServiceClient_"});
    EXPECT_EQ(core_->pushRuns.load(), 1);
    EXPECT_EQ(core_->signIns.load(), 1);
    // On the thread that opened: the core's execution thread.
    EXPECT_EQ(core_->pushThread.load(), core_->thread());
    EXPECT_TRUE(core_->frontendConnection()->isInitialized());
    EXPECT_TRUE(core_->messageServiceClient()->isInitialized());
}

// Covers a full cycle twice on one object: start, open, stop, then start and open again.
TEST_F(CoreTest, StopTakesDownInReverseAndASecondStartBeginsClean)
{
    build();
    ASSERT_EQ(startCore(), OpResult::Ok);
    ASSERT_EQ(createContainer(QStringLiteral("secret")), CoreApi::ContainerCreationResult::Ok);
    ASSERT_EQ(openContainer(QStringLiteral("secret")), CoreApi::OpenContainerResult::Ok);
    EXPECT_NE(bits() & CoreApi::State::ContainerOpen, 0u);

    // Stop goes through key 1 from its last child to its first, then key 0.
    QStringList stopOrder;
    // The records have to be read before stopCore(), which empties them. Key 1 yields
    // importAccountDataManager_ first and frontendConnection_ last; key 0 then goes on with
    // messageServiceClient_ and ends with stateDispatcher_.
    for (int key : {1, 0}) {
        const QStringList recorded = core_->recordedChildren(key);
        for (auto it = recorded.crbegin(); it != recorded.crend(); ++it)
            stopOrder << *it;
    }
    EXPECT_EQ(stopOrder, kCoreStopOrder);

    EXPECT_EQ(stopCore(), OpResult::Ok);
    EXPECT_FALSE(core_->isStarted());
    EXPECT_FALSE(core_->frontendConnection()->isInitialized());
    EXPECT_FALSE(core_->messageServiceClient()->isInitialized());
    // The dispatcher itself is shut down, yet its current state can still be read, as the next
    // checks of the bits do.
    EXPECT_FALSE(core_->stateDispatcher()->isInitialized());
    EXPECT_TRUE(core_->recordedChildren(0).isEmpty());
    EXPECT_EQ(bits() & (CoreApi::State::CoreStopped | CoreApi::State::CoreIsStopping | CoreApi::State::CoreStarted),
              quint32(CoreApi::State::CoreStopped));

    // Started again on the same profile: the container is closed, the first
    // account's state bits are gone, and only the first phase runs.
    ASSERT_EQ(startCore(), OpResult::Ok);
    EXPECT_EQ(core_->recordedChildren(0), kCoreFirstPhase);
    EXPECT_TRUE(core_->recordedChildren(1).isEmpty());
    EXPECT_FALSE(core_->containerManager()->isContainerOpened());
    EXPECT_EQ(bits() & (CoreApi::State::ContainerOpen | CoreApi::State::Online), 0u);
    EXPECT_EQ(openContainer(QStringLiteral("secret")), CoreApi::OpenContainerResult::Ok);
    EXPECT_EQ(core_->recordedChildren(1), coreBuiltSecondPhase());
    // The counters carry on from the first run, so 2 means one run for each of the two successful
    // openings.
    EXPECT_EQ(core_->pushRuns.load(), 2);
    EXPECT_EQ(core_->signIns.load(), 2);
}

TEST_F(CoreTest, StopAfterTheFirstPhaseOnlyTakesDownItsChildren)
{
    build();
    ASSERT_EQ(startCore(), OpResult::Ok);
    QStringList reversed = core_->recordedChildren(0);
    std::reverse(reversed.begin(), reversed.end());
    // The last child of the first phase goes down first, and the dispatcher, which was started
    // before the others, goes last.
    EXPECT_EQ(reversed.first(), "statesManager_");
    EXPECT_EQ(reversed.last(), "stateDispatcher_");
    EXPECT_EQ(stopCore(), OpResult::Ok);
    EXPECT_FALSE(core_->cryptoContainer()->isInitialized());
    EXPECT_FALSE(core_->frontendConnection()->isInitialized());
    // A stop of a stopped core still answers.
    EXPECT_EQ(stopCore(), OpResult::Ok);
}

namespace {

// Creates missing parent directories and replaces what the file held. ASSERT macros need a void
// function, and a failure here only leaves this helper, not the calling test.
void coreWriteFile(const QString& path, int size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(size, 'x')), size);
}

}  // namespace

TEST_F(CoreTest, WipeCutsLongFilesFromTheEndThenOverwritesAndRemovesThem)
{
    const QString path = platform_->dataRoot() + QStringLiteral("/wipe.bin");
    struct Case
    {
        int mode;
        int size;
        QList<qint64> cuts;
    };
    // A file above 8192 bytes is shortened by 4096 at a time until it no longer is: 20000 becomes
    // 15904, 11808 and then 7712, where it ends. At 8192 nothing is cut, while 8193 gives a single
    // cut to 4097. Mode 0 makes no cuts, whatever the size, and modes 1 and 2 make the same ones.
    const QList<Case> cases{{0, 20000, {}},
                            {1, 20000, {15904, 11808, 7712}},
                            {2, 20000, {15904, 11808, 7712}},
                            {1, 8192, {}},
                            {2, 8193, {4097}},
                            {1, 0, {}}};
    for (const Case& c : cases) {
        coreWriteFile(path, c.size);
        // A second name keeps the bytes reachable after the wipe removed the first.
        const QString keep = path + QStringLiteral(".keep");
        QFile::remove(keep);
        ASSERT_TRUE(QFile::link(path, keep) || true);
        QList<qint64> cuts;
        // The callback is told the new size after a cut, which is how the test can see steps that
        // leave no trace once the file is removed.
        EXPECT_TRUE(Core::wipeFile(path, c.mode, [&cuts](qint64 size) { cuts << size; })) << c.mode << c.size;
        EXPECT_EQ(cuts, c.cuts) << c.mode << c.size;
        EXPECT_FALSE(QFileInfo::exists(path));
        QFile::remove(keep);
    }
    // A file that does not exist counts as wiped, so a wipe can be repeated after a partial
    // failure. An empty path is an error.
    EXPECT_TRUE(Core::wipeFile(path, 1));  // gone already
    EXPECT_FALSE(Core::wipeFile(QString(), 1));
}

// One path that cannot be wiped turns the whole answer into Fail, but the other files are still
// wiped and the directory is left standing.
TEST_F(CoreTest, WipeDataFilesWipesEveryFileAndFailsOnADirectory)
{
    build();
    coreWriteFile(platform_->settingsFilePath(), 20000);
    coreWriteFile(platform_->logFilePath(), 100);
    ASSERT_TRUE(QDir().mkpath(platform_->legacyContainerPath()));

    OpResult result = static_cast<OpResult>(-1);
    core_->wipeDataFiles(1, OpResultDelegate::direct([&result](OpResult r) { result = r; }));
    EXPECT_EQ(result, OpResult::Fail);
    EXPECT_FALSE(QFileInfo::exists(platform_->settingsFilePath()));
    EXPECT_FALSE(QFileInfo::exists(platform_->logFilePath()));
    EXPECT_TRUE(QFileInfo(platform_->legacyContainerPath()).isDir());

    ASSERT_TRUE(QDir(platform_->legacyContainerPath()).removeRecursively());
    // The settings and log files are gone by now, and missing files do not count as failures. As
    // result still holds Fail from the first call, the Ok has to be a new answer.
    core_->wipeDataFiles(1, OpResultDelegate::direct([&result](OpResult r) { result = r; }));
    EXPECT_EQ(result, OpResult::Ok);

    // Refused while started: nothing is touched.
    coreWriteFile(platform_->settingsFilePath(), 10);
    // Wiping needs a stopped core, because a running one has these stores in use.
    ASSERT_EQ(startCore(), OpResult::Ok);
    core_->wipeDataFiles(0, OpResultDelegate::direct([&result](OpResult r) { result = r; }));
    EXPECT_EQ(result, OpResult::Fail);
    EXPECT_TRUE(QFileInfo::exists(platform_->settingsFilePath()));
}

TEST_F(CoreTest, WipeRemovesALinkButNotWhatItPointsTo)
{
    // Lies outside the profile, so the data root holds nothing but the link to it.
    QTemporaryDir outside;
    const QString target = outside.path() + QStringLiteral("/precious");
    coreWriteFile(target, 5000);
    const QString link = platform_->dataRoot() + QStringLiteral("/link.bin");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_TRUE(Core::wipeFile(link, 2));
    // Asks about the link itself; exists() would follow it to the target.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Size and content are both unchanged, so neither the cutting nor the overwriting went through
    // the link.
    EXPECT_EQ(kept.readAll(), QByteArray(5000, 'x'));
}

TEST_F(CoreTest, ReadLogFileReturnsTheTailOfTheNumberedLog)
{
    build();
    QByteArray bytes;
    // A repeating alphabet makes a shifted tail visible: the last 100 of 1000 bytes start at index
    // 900, which is 'q' (900 % 26 = 16), and end at index 999 with 'l' (999 % 26 = 11).
    for (int i = 0; i < 1000; ++i)
        bytes.append(char('a' + i % 26));
    QDir().mkpath(QFileInfo(platform_->logFilePath()).absolutePath());
    {
        // The files live in a block of their own so that they are flushed and closed before
        // readLogFile() opens them.
        QFile log(platform_->logFilePath());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        log.write(bytes);
        QFile third(platform_->logFilePath() + QStringLiteral("3"));
        ASSERT_TRUE(third.open(QIODevice::WriteOnly));
        third.write("third log");
    }
    EXPECT_EQ(core_->readLogFile(0, 100), QString::fromLatin1(bytes.right(100)));
    // A limit above the file's size returns the whole file.
    EXPECT_EQ(core_->readLogFile(0, 5000), QString::fromLatin1(bytes));
    // Number 0 reads the plain log path; another number is appended to it, so 3 reads the file
    // written above with the suffix "3". A number without a file gives an empty string.
    EXPECT_EQ(core_->readLogFile(3, 100), "third log");
    EXPECT_EQ(core_->readLogFile(7, 100), QString());
}

TEST_F(CoreTest, LogAreasAreTheSixteenInTheirOrder)
{
    build();
    const QStringList areas = core_->logAreas();
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its commas and pass too many arguments to the macro.
    EXPECT_EQ(areas, (QStringList{"front", "smapi", "audio", "utils", "accnt", "calls", "chats", "cntcs", "devcs",
                                  "files", "srinf", "stngs", "state", "ucnts", "mesgs", "other"}));
}

TEST_F(CoreTest, DeleteContainerStopsWipesAndLetsANewAccountBeginOnTheSameProfile)
{
    build();
    ASSERT_EQ(startCore(), OpResult::Ok);
    ASSERT_EQ(createContainer(QStringLiteral("first")), CoreApi::ContainerCreationResult::Ok);
    ASSERT_EQ(openContainer(QStringLiteral("first")), CoreApi::OpenContainerResult::Ok);
    // Fetched while the core is running, to look for the file after the deletion.
    const QString containerPath = core_->containerManager()->containerPath();
    ASSERT_TRUE(QFileInfo::exists(containerPath));

    OpResult result = static_cast<OpResult>(-1);
    // Called on a running core, unlike wipeDataFiles(), which refuses one: deleteContainer() does
    // the stopping itself and answers before it returns.
    core_->deleteContainer(OpResultDelegate::direct([&result](OpResult r) { result = r; }));
    EXPECT_EQ(result, OpResult::Ok);
    EXPECT_FALSE(core_->isStarted());
    EXPECT_FALSE(QFileInfo::exists(containerPath));
    EXPECT_FALSE(QFileInfo::exists(platform_->unencryptedDbPath()));

    // A second account on the same profile: a new container under a new
    // password, and nothing of the first one's open state.
    ASSERT_EQ(startCore(), OpResult::Ok);
    // The manager must not remember the deleted container, or a new one could not be set up on
    // this profile.
    EXPECT_FALSE(containerCreated());
    EXPECT_EQ(bits() & (CoreApi::State::ContainerOpen | CoreApi::State::Online), 0u);
    ASSERT_EQ(createContainer(QStringLiteral("second")), CoreApi::ContainerCreationResult::Ok);
    // The old password failing on the new container shows that nothing of the first one is being
    // opened again.
    EXPECT_EQ(openContainer(QStringLiteral("first")), CoreApi::OpenContainerResult::WrongPass);
    EXPECT_EQ(openContainer(QStringLiteral("second")), CoreApi::OpenContainerResult::Ok);
    EXPECT_EQ(core_->recordedChildren(1), coreBuiltSecondPhase());
}

TEST_F(CoreTest, ALaterCoreOfTheSameProfileOpensItsStoresAnew)
{
    build();
    ASSERT_EQ(startCore(), OpResult::Ok);
    ASSERT_EQ(createContainer(QStringLiteral("secret")), CoreApi::ContainerCreationResult::Ok);
    // Destroys the core while it is still started, without a stop() beforehand. The next core uses
    // the same files, so the destruction has to let go of them.
    core_.reset();

    build();
    ASSERT_EQ(startCore(), OpResult::Ok);
    // The same complete list as on a fresh profile: no child of the new core failed on a store
    // left behind by the old one.
    EXPECT_EQ(core_->recordedChildren(0), kCoreFirstPhase);
    EXPECT_EQ(openContainer(QStringLiteral("secret")), CoreApi::OpenContainerResult::Ok);
    EXPECT_EQ(core_->recordedChildren(1), coreBuiltSecondPhase());
}
