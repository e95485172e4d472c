// The core service over the fake core: what it hands out in each state of
// the core, the container deletion with its immediate or deferred restart,
// the three relayed notices and the server address.

#include "services/coreservice.h"

#include "support/desktop/fakecore.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using CoreApi::OnlineStatus;
using CoreApi::OpResult;
using CoreApi::ReauthorizeReason;

namespace {

// Pairs a check for presence with the accessor's name, so that a failed comparison prints which
// accessors were wrong.
struct ServiceAccessor
{
    const char* name;
    std::function<bool(const CoreService&)> present;
};

// Each accessor returns a shared_ptr to a different type. Wrapping the member pointer in a lambda
// that only compares the result with null lets them all share one list.
template <typename Manager>
ServiceAccessor serviceAccessor(const char* name, std::shared_ptr<Manager> (CoreService::*accessor)() const)
{
    return {name, [accessor](const CoreService& service) { return (service.*accessor)() != nullptr; }};
}

// Every accessor but callsManager: the core has no calls manager yet.
const QList<ServiceAccessor>& managerAccessors()
{
    static const QList<ServiceAccessor> accessors{
        serviceAccessor("accountsManager", &CoreService::accountsManager),
        serviceAccessor("chatsManager", &CoreService::chatsManager),
        serviceAccessor("contactsManager", &CoreService::contactsManager),
        serviceAccessor("containerManager", &CoreService::containerManager),
        serviceAccessor("devicesManager", &CoreService::devicesManager),
        serviceAccessor("filesManager", &CoreService::filesManager),
        serviceAccessor("importAccountDataManager", &CoreService::importAccountDataManager),
        serviceAccessor("serviceInfoManager", &CoreService::serviceInfoManager),
    };
    return accessors;
}

// The names of the accessors whose answer differs from the expected one.
QStringList accessorsNotMatching(const CoreService& service, bool expectedPresent)
{
    // Collects every mismatch and does not stop at the first; an empty list means that all
    // accessors behaved as expected.
    QStringList wrong;
    for (const ServiceAccessor& accessor : managerAccessors())
        if (accessor.present(service) != expectedPresent)
            wrong << QString::fromLatin1(accessor.name);
    // callsManager is checked in one direction only: it must be empty when nothing is expected,
    // while its absence on a started core is no mismatch.
    if (!expectedPresent && service.callsManager())
        wrong << QStringLiteral("callsManager");
    return wrong;
}

// Keeps the event loop turning for up to 10000 ms, which the service's queued signals need in
// order to arrive.
bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// The members are built in the order they are declared: the core, the service over it, then the
// spies on the service. The spies are therefore listening before any test can call start().
class CoreServiceTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    CoreService service_{core_};
    QSignalSpy started_{&service_, &CoreService::coreStarted};
    QSignalSpy deleted_{&service_, &CoreService::containerDeleted};

    // Counts from the present value, so it can be called several times in one test. Its assertion
    // leaves only this helper and not the calling test, which goes on with the failure recorded.
    void startAndWait()
    {
        const int before = started_.count();
        service_.start();
        ASSERT_TRUE(waitFor([&] { return started_.count() == before + 1; }));
    }
    // Runs one change on the core's thread, as the manager makes it.
    void onCore(std::function<void(FakeServiceInfoManager&)> change)
    {
        const auto serviceInfo = core_->serviceInfo();
        // The lambda shares ownership of the manager. The call returns after the change was made,
        // but a relayed signal still needs a turn of the test's event loop.
        core_->onCoreThread([serviceInfo, change] { change(*serviceInfo); });
    }
};

// Takes one service through every state in turn, so each step starts from what the one before it
// left behind.
TEST_F(CoreServiceTest, AccessorsAreEmptyUnlessTheCoreReportsItselfStarted)
{
    EXPECT_EQ(accessorsNotMatching(service_, false), QStringList()) << "before start";

    startAndWait();
    EXPECT_EQ(accessorsNotMatching(service_, true), QStringList()) << "started";
    EXPECT_EQ(service_.chatsManager(), core_->chats());
    EXPECT_EQ(service_.serviceInfoManager(), core_->serviceInfo());

    bool stopped = false;
    service_.stop(CoreApi::OpResultDelegate::direct([&](OpResult r) { stopped = r == OpResult::Ok; }));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(accessorsNotMatching(service_, false), QStringList()) << "after stop";

    // A failed start still announces coreStarted, so the same helper can wait for it. The signal
    // alone does not mean that managers are available.
    core_->setStartFails(true);
    startAndWait();
    EXPECT_EQ(accessorsNotMatching(service_, false), QStringList()) << "after a failed initialisation";

    core_->setStartFails(false);
    service_.deleteContainerAndRestart();
    // By this signal the deletion is over, and the restart stays pending until it is asked for
    // below.
    ASSERT_TRUE(waitFor([&] { return deleted_.count() == 1; }));
    EXPECT_EQ(accessorsNotMatching(service_, false), QStringList()) << "between the deletion and the restart";
    service_.restartIfPending();
    // No wait is needed: the core is up again when restartIfPending() returns.
    EXPECT_EQ(accessorsNotMatching(service_, true), QStringList()) << "restarted";
}

TEST_F(CoreServiceTest, AccessorsAnswerOnCoreThreadsToo)
{
    startAndWait();
    bool present = false;
    // The test's thread is blocked meanwhile, so an accessor that needed that thread to answer
    // would hang here.
    core_->onCoreThread([&] { present = service_.chatsManager() != nullptr; });
    EXPECT_TRUE(present);
}

TEST_F(CoreServiceTest, CoreStartedArrivesAfterStartHasReturnedAlsoWhenTheInitialisationFailed)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "succeeding");
        core_->setStartFails(fails);
        const int before = started_.count();
        const int startsBefore = core_->startCount();
        service_.start();
        EXPECT_EQ(core_->startCount(), startsBefore + 1);
        // The core has already been asked to start, but the signal is still to come from the event
        // loop. A slot connected just after start() would thus still hear it.
        EXPECT_EQ(started_.count(), before);
        EXPECT_TRUE(waitFor([&] { return started_.count() == before + 1; }));
        EXPECT_EQ(core_->isStarted(), !fails);
        // Brings the core back to the stopped state, so that the failing round does not begin with
        // a running one.
        service_.stop(CoreApi::OpResultDelegate());
    }
}

TEST_F(CoreServiceTest, DeletingTheContainerRestartsTheCoreWhateverTheResult)
{
    struct Case
    {
        OpResult result;
        // How often the signal is expected: a failed deletion is not announced, though the restart
        // follows all the same.
        int containerDeleted;
    };
    for (const Case& c : {Case{OpResult::Ok, 1}, Case{OpResult::Fail, 0}}) {
        SCOPED_TRACE(int(c.result));
        // A new core for each case makes its counters begin again, so the start count of 2 below
        // is the first start plus the restart.
        core_ = std::make_shared<FakeCore>();
        CoreService service(core_);
        QSignalSpy started(&service, &CoreService::coreStarted);
        // Two separate spies could not tell which signal came first; one shared list can.
        QStringList order;
        QObject::connect(&service, &CoreService::containerDeleted, [&] { order << "containerDeleted"; });
        QObject::connect(&service, &CoreService::coreStarted, [&] { order << "coreStarted"; });
        service.start();
        ASSERT_TRUE(waitFor([&] { return started.count() == 1; }));
        // Forgets the first start, so that the list holds only what the deletion causes.
        order.clear();
        core_->setDeleteContainerResult(c.result);

        service.deleteContainer();
        EXPECT_EQ(core_->deleteContainerCount(), 1);
        // deleteContainer() returns with the core down; the restart comes later, once the event
        // loop runs.
        EXPECT_FALSE(core_->isStarted());
        ASSERT_TRUE(waitFor([&] { return started.count() == 2; }));
        EXPECT_EQ(core_->startCount(), 2);
        EXPECT_TRUE(core_->isStarted());
        QStringList expected;
        if (c.containerDeleted)
            expected << "containerDeleted";
        // The deletion is announced before the new start, so listeners can drop old data before
        // the managers are back.
        expected << "coreStarted";
        EXPECT_EQ(order, expected);
    }
}

// Covers both results, since a failed deletion leaves a restart pending just as a successful one
// does.
TEST_F(CoreServiceTest, ADeferredRestartWaitsForRestartIfPendingAndHappensOnce)
{
    for (const OpResult result : {OpResult::Ok, OpResult::Fail}) {
        SCOPED_TRACE(int(result));
        core_ = std::make_shared<FakeCore>();
        CoreService service(core_);
        QSignalSpy started(&service, &CoreService::coreStarted);
        QSignalSpy deleted(&service, &CoreService::containerDeleted);
        service.start();
        ASSERT_TRUE(waitFor([&] { return started.count() == 1; }));
        core_->setDeleteContainerResult(result);
        service.deleteContainerAndRestart();
        // The core's answer is posted to the service: one turn delivers it.
        QCoreApplication::processEvents();
        EXPECT_EQ(deleted.count(), result == OpResult::Ok ? 1 : 0);
        // Still the first start only: the service has its answer but leaves the core down.
        EXPECT_EQ(core_->startCount(), 1);
        EXPECT_FALSE(core_->isStarted());

        service.restartIfPending();
        EXPECT_EQ(core_->startCount(), 2);
        EXPECT_TRUE(core_->isStarted());
        EXPECT_TRUE(waitFor([&] { return started.count() == 2; }));

        // The core has to be stopped for the next check to mean something, as a running core would
        // not be started again in any case.
        service.stop(CoreApi::OpResultDelegate());
        service.restartIfPending();
        EXPECT_EQ(core_->startCount(), 2) << "a second restartIfPending does nothing";
        EXPECT_FALSE(core_->isStarted());
    }
}

TEST_F(CoreServiceTest, RestartIfPendingWhileStartedOnlyClearsTheFlag)
{
    startAndWait();
    service_.deleteContainerAndRestart();
    ASSERT_TRUE(waitFor([&] { return deleted_.count() == 1; }));
    // An explicit start gets in ahead of the pending restart, so the core is running while the
    // flag is still set.
    startAndWait();
    ASSERT_EQ(core_->startCount(), 2);

    // Nothing is left to start, so the count stays at 2, but the call has to use up the flag.
    service_.restartIfPending();
    EXPECT_EQ(core_->startCount(), 2);

    // The flag is gone: the next deletion restarts at once.
    service_.deleteContainer();
    EXPECT_TRUE(waitFor([&] { return core_->startCount() == 3 && core_->isStarted(); }));
}

TEST_F(CoreServiceTest, OnlineStatusReachesTheGuiThreadOncePerChangeAlsoAfterTwoDeletionCycles)
{
    QList<OnlineStatus> statuses;
    QList<QThread*> threads;
    // Connected without a context object, so the lambda runs on the thread that emits. The
    // recorded threads therefore show where the service itself emits.
    QObject::connect(&service_, &CoreService::callbackOnlineStatusChanged, [&](OnlineStatus status) {
        statuses << status;
        threads << QThread::currentThread();
    });
    startAndWait();
    // Each cycle stops the core and starts it again. If the relay were connected anew on each
    // start without being removed, the three starts would make every change arrive three times.
    for (int cycle = 0; cycle < 2; ++cycle) {
        service_.deleteContainer();
        // The spy counts across both cycles, hence cycle + 1. The core must be up again too, or
        // the next deletion would meet a stopped one.
        ASSERT_TRUE(waitFor([&] { return deleted_.count() == cycle + 1 && core_->isStarted(); }));
    }
    ASSERT_EQ(core_->startCount(), 3);

    // The status begins as Offline, so going Online first makes both calls real changes.
    onCore([](FakeServiceInfoManager& m) { m.setOnlineStatus(OnlineStatus::Online); });
    onCore([](FakeServiceInfoManager& m) { m.setOnlineStatus(OnlineStatus::Offline); });
    // Waits for at least two, so that an extra delivery ends in the exact comparison below and not
    // in a timeout.
    ASSERT_TRUE(waitFor([&] { return statuses.size() >= 2; }));
    // Anything duplicated would have been queued before the last delivery.
    QCoreApplication::processEvents();
    EXPECT_EQ(statuses, (QList<OnlineStatus>{OnlineStatus::Online, OnlineStatus::Offline}));
    EXPECT_EQ(threads, (QList<QThread*>{QThread::currentThread(), QThread::currentThread()}));
}

TEST_F(CoreServiceTest, OnlineStatusIsTheManagersValueWhetherStartedOrNot)
{
    EXPECT_EQ(service_.onlineStatus(), OnlineStatus::Offline);
    onCore([](FakeServiceInfoManager& m) { m.setOnlineStatus(OnlineStatus::Online); });
    EXPECT_EQ(service_.onlineStatus(), OnlineStatus::Online) << "not started";
    startAndWait();
    EXPECT_EQ(service_.onlineStatus(), OnlineStatus::Online);

    // The last value was Online, so the Offline that follows is the fallback for a missing manager
    // and not a remembered status.
    core_->removeServiceInfoManager();
    EXPECT_EQ(service_.onlineStatus(), OnlineStatus::Offline);
    EXPECT_EQ(CoreService(nullptr).onlineStatus(), OnlineStatus::Offline);
}

TEST_F(CoreServiceTest, EachUnsupportedVersionReportClearsTheFlagAndIsRelayedOnce)
{
    QSignalSpy reports(&service_, &CoreService::callbackClientVersionNotSupported);
    startAndWait();
    service_.deleteContainer();
    ASSERT_TRUE(waitFor([&] { return core_->startCount() == 2 && core_->isStarted(); }));
    // A deletion with its restart does not count as a version report, so the flag is still true.
    EXPECT_TRUE(service_.isClientVersionSupported());

    onCore([](FakeServiceInfoManager& m) { emit m.callbackClientVersionNotSupported(); });
    ASSERT_TRUE(waitFor([&] { return reports.count() == 1; }));
    EXPECT_FALSE(service_.isClientVersionSupported());
    // The flag is already false, yet the second report has to be relayed as well: the signal
    // follows each report, not the change of the flag.
    onCore([](FakeServiceInfoManager& m) { emit m.callbackClientVersionNotSupported(); });
    ASSERT_TRUE(waitFor([&] { return reports.count() >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(reports.count(), 2);
    EXPECT_FALSE(service_.isClientVersionSupported());
}

TEST_F(CoreServiceTest, NeedRepeatAuthorizationCarriesEachReason)
{
    QList<ReauthorizeReason> reasons;
    QObject::connect(&service_, &CoreService::needRepeatAuthorization,
                     [&](ReauthorizeReason reason) { reasons << reason; });
    startAndWait();
    // The raw numbers tie the enumerators to their values: 0, 1 and 2 have to arrive as the three
    // reasons listed below, in that order.
    for (const int reason : {0, 1, 2})
        onCore([reason](FakeServiceInfoManager& m) { emit m.callbackNeedRepeatAuthorization(ReauthorizeReason(reason)); });
    ASSERT_TRUE(waitFor([&] { return reasons.size() >= 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(reasons, (QList<ReauthorizeReason>{ReauthorizeReason::CertificatesExpired,
                                                 ReauthorizeReason::DeviceSessionRemovedByMe,
                                                 ReauthorizeReason::UnknownError}));
}

TEST_F(CoreServiceTest, StopRemovesTheRelays)
{
    QSignalSpy statuses(&service_, &CoreService::callbackOnlineStatusChanged);
    QSignalSpy reports(&service_, &CoreService::callbackClientVersionNotSupported);
    QSignalSpy reasons(&service_, &CoreService::needRepeatAuthorization);
    startAndWait();
    service_.stop(CoreApi::OpResultDelegate());
    // The fake manager can still emit after the stop, so silence on the service's side shows that
    // the relays are gone.
    onCore([](FakeServiceInfoManager& m) {
        m.setOnlineStatus(OnlineStatus::Online);
        emit m.callbackClientVersionNotSupported();
        emit m.callbackNeedRepeatAuthorization(ReauthorizeReason::UnknownError);
    });
    QCoreApplication::processEvents();
    // Counts cannot be negative, so a sum of 0 means that each of the three spies is empty.
    EXPECT_EQ(statuses.count() + reports.count() + reasons.count(), 0);
    // The report sent after the stop must not reach the flag either.
    EXPECT_TRUE(service_.isClientVersionSupported());
}

TEST_F(CoreServiceTest, TheFourMetaTypesAreRegisteredUnderTheirNames)
{
    // A type that is not registered gives UnknownType. The checks below go further and require the
    // spelled name to lead to the same id as the type itself, with or without the leading colons.
    EXPECT_NE(QMetaType::type("OpResultDelegate"), int(QMetaType::UnknownType));
    EXPECT_EQ(QMetaType::type("::CoreApi::OnlineStatus"), qMetaTypeId<OnlineStatus>());
    EXPECT_EQ(QMetaType::type("::CoreApi::ReauthorizeReason"), qMetaTypeId<ReauthorizeReason>());
    EXPECT_EQ(QMetaType::type("CoreApi::ReauthorizeReason"), qMetaTypeId<ReauthorizeReason>());
}

// The two kinds of answer differ without a core: the stop delegate is not called at all, while the
// address request is answered with an empty string before it returns.
TEST_F(CoreServiceTest, WithoutACoreNothingHappensAndTheAddressIsEmptyAtOnce)
{
    CoreService service(nullptr);
    QSignalSpy started(&service, &CoreService::coreStarted);
    service.start();
    service.deleteContainer();
    service.deleteContainerAndRestart();
    service.restartIfPending();
    bool stopAnswered = false;
    service.stop(CoreApi::OpResultDelegate::direct([&](OpResult) { stopAnswered = true; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(stopAnswered);
    EXPECT_EQ(accessorsNotMatching(service, false), QStringList());

    bool answered = false;
    // Starts with a text that cannot be mistaken for the result, so an empty address proves that
    // the delegate wrote it.
    QString address = QStringLiteral("not answered");
    service.requestServerAddress(ServerAddressDelegate::direct([&](const QString& a) {
        answered = true;
        address = a;
    }));
    EXPECT_TRUE(answered);
    EXPECT_EQ(address, QString());
}

TEST_F(CoreServiceTest, TheServerAddressIsReadOnTheCoreThreadAndReachesTheRequestersThread)
{
    core_->serviceInfo()->onServerAddress = [] { return QStringLiteral("front.example"); };
    QObject requester;
    QString address;
    QThread* answeredOn = nullptr;
    // The core is not started in this test, yet the address is still delivered: the request
    // depends on the service information manager, not on the started state.
    service_.requestServerAddress(ServerAddressDelegate(&requester, [&](const QString& a) {
        address = a;
        answeredOn = QThread::currentThread();
    }));
    ASSERT_TRUE(waitFor([&] { return answeredOn != nullptr; }));
    EXPECT_EQ(address, QStringLiteral("front.example"));
    EXPECT_EQ(answeredOn, QThread::currentThread());
    const auto calls = core_->serviceInfo()->calls(QStringLiteral("serverAddress"));
    ASSERT_EQ(calls.size(), 1);
    // The read happens on the core's thread although the request was made on the test's thread and
    // is answered there.
    EXPECT_EQ(calls.first().thread, core_->coreThread());
}

TEST_F(CoreServiceTest, WithoutAServiceInformationManagerTheAddressIsEmpty)
{
    core_->removeServiceInfoManager();
    QObject requester;
    bool answered = false;
    QString address = QStringLiteral("not answered");
    // Unlike the case without a core, the answer is awaited here with the event loop running,
    // because the delegate is bound to an object.
    service_.requestServerAddress(ServerAddressDelegate(&requester, [&](const QString& a) {
        answered = true;
        address = a;
    }));
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_EQ(address, QString());
}

TEST_F(CoreServiceTest, ARequesterDestroyedBeforeTheAnswerGetsNothing)
{
    core_->serviceInfo()->onServerAddress = [] { return QStringLiteral("front.example"); };
    bool answered = false;
    auto requester = std::make_unique<QObject>();
    // Whether the core answers before or after the reset below makes no difference: delivery needs
    // this thread's event loop, which does not run until the requester is gone.
    service_.requestServerAddress(ServerAddressDelegate(requester.get(), [&](const QString&) { answered = true; }));
    requester.reset();
    // The core has read the address and called the delegate by then.
    ASSERT_TRUE(core_->serviceInfo()->waitForCalls(QStringLiteral("serverAddress")));
    // The call may be logged before its delegate has been called. The empty function runs after
    // the whole read, which closes that gap.
    core_->onCoreThread([] {});
    QCoreApplication::processEvents();
    // A second turn picks up anything that was posted while the first one was being handled.
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

}  // namespace
