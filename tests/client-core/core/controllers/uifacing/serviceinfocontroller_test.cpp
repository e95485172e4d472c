/*
 * Runs the service info controller with a real container and dispatcher, a fake model and a clock
 * moved by hand. Snapshots from the dispatcher are queued to the controller, which signals a
 * change of the online bit and keeps the status for readers on other threads. Entering the
 * background passes through to the model and starts a timer; if it runs out, the flags still busy
 * are logged and most of them cleared. Warnings and questions about the PIN, the token and the
 * server are handed between the model and the callers.
 */
#include "core/controllers/statedispatcher.h"
#include "core/controllers/uifacing/serviceinfocontroller.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/network/serverendpoint.h"
#include "support/fakeserviceinfomodel.h"
#include "support/logcapture.h"
#include "support/manualtimerclock.h"
#include "support/statesnapshotrecorder.h"
#include "support/testplatform.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace CoreApi;

namespace {

// The constructor leaves everything created, open and started, so a test begins with a controller
// that accepts calls. Tests that stop it themselves make the destructor's deInitialize a second
// call.
class ServiceInfoControllerTest : public ::testing::Test
{
protected:
    ServiceInfoControllerTest()
    {
        // The result is signalled within createContainer, so the spy can be a local and is read
        // without processing events.
        QSignalSpy created(container_.get(), &CryptoContainer::callbackCreateContainerResult);
        container_->createContainer(containerPath(), QStringLiteral("secret"), 1048576);
        EXPECT_EQ(created.count(), 1);
        EXPECT_TRUE(container_->isOpen());
        // The controller comes last, after the dispatcher, the container and the model that it
        // works with.
        EXPECT_TRUE(dispatcher_->initialize());
        EXPECT_TRUE(container_->initialize());
        EXPECT_TRUE(model_->initialize());
        controller_->setObjectName(QStringLiteral("_serviceInfoManager"));
        EXPECT_TRUE(controller_->initialize());
    }
    ~ServiceInfoControllerTest() override
    {
        controller_->deInitialize();
        container_->deInitialize();
    }

    // It is also used by the initialiser of container_ below, which works because platform_ is
    // declared earlier and already built by then.
    QString containerPath() { return platform_.dataRoot() + QStringLiteral("/container.bin"); }

    // The delegate's answer, or nothing when it was not called exactly once.
    QList<bool> background()
    {
        QList<bool> answers;
        // The answer has to come before the call returns, since the list is a local that the
        // delegate holds by reference.
        controller_->didEnterBackground(DidEnterBackgroundResultDelegate::direct([&](bool ok) { answers << ok; }));
        return answers;
    }
    QList<bool> foreground()
    {
        QList<bool> answers;
        controller_->didEnterForeground(DidEnterForegroundResultDelegate::direct([&](bool ok) { answers << ok; }));
        return answers;
    }
    // Lets the queued state snapshots reach the controller.
    static void deliverQueued() { QCoreApplication::processEvents(); }

    TestPlatform platform_;
    // Declared before the controller, whose timers come from it, and so destroyed after it.
    ManualTimerClock clock_;
    std::shared_ptr<StateDispatcher> dispatcher_ = std::make_shared<StateDispatcher>(nullptr);
    std::shared_ptr<FakeServiceInfoModel> model_ = std::make_shared<FakeServiceInfoModel>(dispatcher_);
    std::shared_ptr<CryptoContainer> container_ =
        std::make_shared<CryptoContainer>(nullptr, dispatcher_, containerPath());
    std::shared_ptr<ServiceInfoController> controller_ =
        std::make_shared<ServiceInfoController>(nullptr, container_, model_, dispatcher_, clock_.factory());
};

}  // namespace

TEST_F(ServiceInfoControllerTest, OnlineChangesAreReportedOnceAndReadableEverywhere)
{
    QSignalSpy changed(controller_.get(), &ServiceInfoController::callbackOnlineStatusChanged);
    // The reader asks for the status on its own thread during the whole test and notes once it has
    // seen 1.
    std::atomic<bool> stop{false};
    std::atomic<int> seenOnline{0};
    std::thread reader([&] {
        while (!stop.load()) {
            if (controller_->onlineStatus() == 1)
                seenOnline.store(1);
        }
    });
    // Stops and joins the reader on each way out, including the return of a failed assertion. A
    // std::thread destroyed while joinable would end the program.
    struct JoinReader
    {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~JoinReader()
        {
            stop.store(true);
            thread.join();
        }
    } joinReader{stop, reader};

    // A change of another flag while offline: the same Online bit.
    dispatcher_->setSendingMessagesState(true);
    deliverQueued();
    EXPECT_EQ(changed.count(), 0);

    // Two snapshots are queued here. The second repeats the online bit of the first, so a single
    // change is signalled.
    dispatcher_->setOnlineState(true);
    dispatcher_->setSendingMessagesState(false);
    deliverQueued();
    ASSERT_EQ(changed.count(), 1);
    // Taking the signal out empties the spy, and the next count starts from 0 again.
    EXPECT_EQ(changed.takeFirst().at(0).value<OnlineStatus>(), OnlineStatus::Online);
    EXPECT_EQ(controller_->onlineStatus(), 1);
    // This has to wait before the dispatcher goes offline, or the reader could miss the time in
    // which the status is 1.
    while (seenOnline.load() == 0)
        std::this_thread::yield();

    dispatcher_->setOnlineState(false);
    deliverQueued();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).value<OnlineStatus>(), OnlineStatus::Offline);
    EXPECT_EQ(controller_->onlineStatus(), 0);

    dispatcher_->setOnlineState(true);
    deliverQueued();
    ASSERT_EQ(changed.count(), 1);
    changed.clear();
    // The stop puts the status back to 0 but does not signal it, although the dispatcher is still
    // online.
    controller_->deInitialize();
    EXPECT_EQ(controller_->onlineStatus(), 0);
    EXPECT_EQ(changed.count(), 0);
    // Started again, the next online snapshot is a change.
    ASSERT_TRUE(controller_->initialize());
    // Another flag is enough: its snapshot carries the online bit too, and the controller's status
    // is 0 after the restart.
    dispatcher_->setSendingFilesState(true);
    deliverQueued();
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ServiceInfoControllerTest, ASnapshotQueuedBeforeTheStopIsNotDeliveredAfterIt)
{
    QSignalSpy changed(controller_.get(), &ServiceInfoController::callbackOnlineStatusChanged);
    // The online snapshot is queued to the controller and still waits when it stops.
    dispatcher_->setOnlineState(true);
    // The stop comes between the queuing and the delivery. The controller must therefore ignore
    // what already waits in the event queue, not merely stop listening for more.
    controller_->deInitialize();
    deliverQueued();
    EXPECT_EQ(controller_->onlineStatus(), 0);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ServiceInfoControllerTest, TheBackgroundTimerRunsFromTheLastEntryAndStopsInTheForeground)
{
    // Collects the critical lines of the controller's category; a line here means that the timer
    // has run out.
    LogCapture critical("c.srinf.cn", QtCriticalMsg);
    EXPECT_EQ(background(), QList<bool>{true});
    EXPECT_EQ(model_->backgroundCalls, 1);
    EXPECT_TRUE(dispatcher_->currentState()->isApplicationInBackgroundState());
    ASSERT_EQ(clock_.timersMade(), 1);
    EXPECT_EQ(clock_.intervalOf(0), 120000);

    // The second entry, at 60000, starts the time again with the same timer. After 119999 more it
    // is 179999 since the first entry and still quiet; one step later the 120000 since the second
    // are complete.
    clock_.advance(60000);
    EXPECT_EQ(background(), QList<bool>{true});
    EXPECT_EQ(clock_.timersMade(), 1);
    clock_.advance(119999);
    EXPECT_TRUE(critical.lines().isEmpty());
    clock_.advance(1);
    EXPECT_EQ(critical.lines().size(), 1);

    // A foreground entry in between stops it.
    critical.clear();
    // The timer has already run out once and is used again, so the number of timers made stays 1.
    EXPECT_EQ(background(), QList<bool>{true});
    clock_.advance(100000);
    EXPECT_EQ(foreground(), QList<bool>{true});
    EXPECT_EQ(model_->foregroundCalls, 1);
    EXPECT_FALSE(dispatcher_->currentState()->isApplicationInBackgroundState());
    // The timer is stopped, so even a long time afterwards brings no line.
    EXPECT_EQ(clock_.activeTimers(), 0);
    clock_.advance(1000000);
    EXPECT_TRUE(critical.lines().isEmpty());
    EXPECT_EQ(clock_.timersMade(), 1);
}

TEST_F(ServiceInfoControllerTest, BackgroundEntriesAreRefusedWhileClosedOrStopped)
{
    // With the container closed, both entries are answered with false before the model is called
    // or a timer is made.
    container_->closeDB();
    EXPECT_EQ(background(), QList<bool>{false});
    EXPECT_EQ(foreground(), QList<bool>{false});
    EXPECT_EQ(model_->backgroundCalls, 0);
    EXPECT_EQ(model_->foregroundCalls, 0);
    EXPECT_EQ(clock_.timersMade(), 0);

    QSignalSpy reopened(container_.get(), &CryptoContainer::callbackOpenContainerResult);
    // The container is opened again so that the next refusal can only come from the stopped
    // controller.
    container_->openContainer(containerPath(), QStringLiteral("secret"));
    ASSERT_TRUE(container_->isOpen());
    controller_->deInitialize();
    EXPECT_EQ(background(), QList<bool>{false});
    EXPECT_EQ(clock_.timersMade(), 0);

    // Without a model the controller does not initialise, yet each call must still return: the
    // delegate gets its false, the PIN is refused and the texts are empty.
    ServiceInfoController withoutModel(nullptr, container_, nullptr, dispatcher_, clock_.factory());
    EXPECT_FALSE(withoutModel.initialize());
    QList<bool> answers;
    withoutModel.didEnterBackground(DidEnterBackgroundResultDelegate::direct([&](bool ok) { answers << ok; }));
    EXPECT_EQ(answers, QList<bool>{false});
    EXPECT_FALSE(withoutModel.setPincode(QStringLiteral("1234")));
    EXPECT_TRUE(withoutModel.serverTextMark().isEmpty());
    EXPECT_TRUE(withoutModel.serverAddress().isEmpty());
}

TEST_F(ServiceInfoControllerTest, TheTimeoutReportsBusyFlagsInOrderAndClearsAllButTheCorePhases)
{
    dispatcher_->setCoreIsStartingState();
    dispatcher_->setStartingNewCallState(true);
    dispatcher_->setCallInProcessState(true);  // ends the starting flag: set it again
    // All four flags have to be set at once, which needs this order of calls.
    dispatcher_->setStartingNewCallState(true);
    dispatcher_->setImportingAccountDataState(true);
    dispatcher_->setOperation(QStringLiteral("requestContactUpdate"));
    // The flags that the timeout reports. The background flag is left out, as it is set only by
    // the entry below.
    const quint32 busy =
        State::StartingNewCall | State::CallInProcess | State::CoreIsStarting | State::ImportingAccountData;
    // If one of the flags were missing, the number of changes and the logged line below would not
    // fit.
    ASSERT_EQ(std::static_pointer_cast<State>(dispatcher_->currentState())->bits() & busy, busy);

    ASSERT_EQ(background(), QList<bool>{true});
    // The recorder starts after the background entry, so the change of that flag is not among the
    // snapshots.
    StateSnapshotRecorder recorder(*dispatcher_);
    LogCapture critical("c.srinf.cn", QtCriticalMsg);
    clock_.advance(120000);

    const auto changes = recorder.take();
    // Each flag is cleared in a step of its own, which gives three snapshots for the three flags.
    ASSERT_EQ(changes.size(), 3u);
    const quint32 cleared[] = {State::StartingNewCall, State::CallInProcess, State::ImportingAccountData};
    // The XOR of the old and new bits leaves just the bit that changed, so this checks both the
    // order and that no other flag went with it.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(changes[i]->previousBits() ^ changes[i]->bits(), cleared[i]) << i;
    // The starting core is reported but keeps its flag, and the application still counts as being
    // in the background.
    EXPECT_TRUE(dispatcher_->currentState()->isCoreIsStartingState());
    EXPECT_TRUE(dispatcher_->currentState()->isApplicationInBackgroundState());
    // The line is compared character by character, including the uneven spaces after its commas.
    // It begins with the object name given in the fixture's constructor.
    EXPECT_EQ(critical.lines(),
              QStringList{QStringLiteral("_serviceInfoManager Background work timeout: isStartingNewCallState, "
                                         "isCallInProcessState,isCoreIsStartingState,isImportingAccountDataState, "
                                         "Operation: requestContactUpdate")});
}

TEST_F(ServiceInfoControllerTest, TheModelsWarningsAreRepeatedUnchanged)
{
    // The spies sit on the controller while the signals below come from the model. No events are
    // processed in between, so each warning is repeated within its emit.
    QSignalSpy firewall(controller_.get(), &ServiceInfoController::callbackFirewallWarning);
    QSignalSpy preempted(controller_.get(), &ServiceInfoController::callbackConnectionPreempted);
    QSignalSpy version(controller_.get(), &ServiceInfoController::callbackClientVersionNotSupported);
    QSignalSpy deleted(controller_.get(), &ServiceInfoController::callbackDeviceDeletedByUser);
    QSignalSpy reauthorize(controller_.get(), &ServiceInfoController::callbackNeedRepeatAuthorization);

    emit model_->callbackFirewallWarning();
    // The name holds a character of two UTF-8 bytes, which must arrive as the same bytes.
    emit model_->callbackConnectionPreempted(QByteArray("Other \xc3\xa9 device"));
    emit model_->callbackClientVersionNotSupported();
    emit model_->callbackDeviceDeletedByUser();
    emit model_->callbackNeedRepeatAuthorization(ReauthorizeReason::DeviceSessionRemovedByMe);

    EXPECT_EQ(firewall.count(), 1);
    ASSERT_EQ(preempted.count(), 1);
    EXPECT_EQ(preempted.first().at(0).toByteArray(), QByteArray("Other \xc3\xa9 device"));
    EXPECT_EQ(version.count(), 1);
    EXPECT_EQ(deleted.count(), 1);
    ASSERT_EQ(reauthorize.count(), 1);
    EXPECT_EQ(reauthorize.first().at(0).value<ReauthorizeReason>(), ReauthorizeReason::DeviceSessionRemovedByMe);

    // Stopped, the controller repeats nothing.
    controller_->deInitialize();
    // The model still emits, but the count stays at the 1 from before the stop.
    emit model_->callbackFirewallWarning();
    EXPECT_EQ(firewall.count(), 1);
}

TEST_F(ServiceInfoControllerTest, PinKeyTokenAndServerQuestionsGoToTheModel)
{
    // This listens to the model and not to the controller, so it shows that the PIN really arrived
    // there.
    QSignalSpy pinChanged(model_.get(), &ServiceInfoModelInterface::callbackPincodeChanged);
    EXPECT_FALSE(controller_->isPincodeSet());
    EXPECT_TRUE(controller_->setPincode(QStringLiteral("1234")));
    EXPECT_TRUE(controller_->isPincodeSet());
    EXPECT_TRUE(controller_->checkPincode(QStringLiteral("1234")));
    EXPECT_FALSE(controller_->checkPincode(QStringLiteral("4321")));
    // Only the setting is signalled; asking and checking are not.
    EXPECT_EQ(pinChanged.count(), 1);
    EXPECT_TRUE(controller_->setBiometricKey(QStringLiteral("key")));
    EXPECT_TRUE(controller_->isBiometricKeySet());
    // From here the model refuses to store. The failure is passed on as false and the earlier PIN
    // stays in force.
    model_->failStores = true;
    EXPECT_FALSE(controller_->setPincode(QStringLiteral("9999")));
    EXPECT_TRUE(controller_->checkPincode(QStringLiteral("1234")));

    // The token reaches the model as UTF-8 bytes, with ö as two of them, and the plain number 2 as
    // a value of the token type enum.
    controller_->setPushToken(QString::fromUtf8("tök"), 2);
    ASSERT_EQ(model_->savedTokens.size(), 1);
    EXPECT_EQ(model_->savedTokens.first().first, QByteArray("t\xc3\xb6k"));
    EXPECT_EQ(model_->savedTokens.first().second, PushTokenType::Huawei);

    model_->frontendMode = true;
    model_->serverTextMark = QStringLiteral("mark");
    EXPECT_TRUE(controller_->isFrontendConnected());
    EXPECT_EQ(controller_->serverTextMark(), QStringLiteral("mark"));
    // The address is compared with the entry point function, not with a value that the test gave
    // to the model.
    EXPECT_EQ(controller_->serverAddress(), serverEntryPoint());
    EXPECT_FALSE(controller_->serverAddress().isEmpty());

    // The call has no argument for user properties, so the model must receive them empty, with the
    // other text unchanged.
    controller_->addAnalyticsEvent(AnalyticsEventType::InfoBubbleClicked, QStringLiteral("{\"a\":1}"));
    ASSERT_EQ(model_->analyticsEvents.size(), 1);
    EXPECT_EQ(model_->analyticsEvents.first().type, AnalyticsEventType::InfoBubbleClicked);
    EXPECT_EQ(model_->analyticsEvents.first().properties, QStringLiteral("{\"a\":1}"));
    EXPECT_TRUE(model_->analyticsEvents.first().userProperties.isEmpty());
}
