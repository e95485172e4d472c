// The four ways desktop code reaches a core manager, against the fake core's
// managers on their own thread.

#include "services/corecalls.h"
#include "services/coreservice.h"

#include "support/desktop/fakecore.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

using CoreApi::OnlineStatus;
using CoreApi::SignInResult;

namespace {

// Runs the event loop while polling, so that answers queued to the test's thread can arrive. It
// gives up after 10000 ms and returns false, which the callers turn into a failed assertion.
bool waitUntil(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// Holds the core's thread in one posted function until released, so that
// nothing queued behind it can run before the test says so.
class CoreThreadGate
{
public:
    // Returns only when the core's thread is inside the posted function. Constructing a gate on
    // the core's own thread would hang, since the function could not start while the constructor
    // waits for it.
    explicit CoreThreadGate(FakeCore& core)
    {
        postFunc(&core, [this] {
            entered_.release();
            // The core's thread sleeps here, not in its event loop, so whatever is posted
            // meanwhile stays in the queue.
            open_.acquire();
        });
        entered_.acquire();
    }
    // Leaving the scope opens the gate even when an assertion ended the test early, so the core's
    // thread is not left blocked.
    ~CoreThreadGate() { release(); }
    void release()
    {
        // The exchange lets only the first call through: an explicit release() followed by the
        // destructor still adds a single permit.
        if (!released_.exchange(true))
            open_.release();
    }

private:
    QSemaphore entered_;
    QSemaphore open_;
    std::atomic<bool> released_{false};
};

class NonGuiReceiver : public QObject
{
public:
    // Notes the thread it runs on next to each status, so a test can tell a direct call from one
    // queued to the receiver's thread.
    void onOnlineStatusChanged_nonGUI(OnlineStatus status)
    {
        statuses << status;
        threads << QThread::currentThread();
    }
    // Written on the core's thread only while the test waits for it.
    QList<OnlineStatus> statuses;
    QList<QThread*> threads;
};

// Gives each test a service over a started fake core. The service is declared after the core
// because it is built from it, and it is therefore destroyed first.
class CoreCallsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No wait for the started signal is needed: the core already has to report itself started
        // when start() returns.
        service_.start();
        ASSERT_TRUE(core_->isStarted());
    }

    std::shared_ptr<FakeCore> core_ = std::make_shared<FakeCore>();
    CoreService service_{core_};
};

TEST_F(CoreCallsTest, ASlotCalledByNameRunsOnTheManagersThreadAndAnswersOnTheRequestersThread)
{
    // The handler answers at once from within the slot, on the core's thread. Getting the answer
    // across to the requester's thread is left to the delegate.
    core_->accounts()->onRequestSignIn = [](QString, QString, SignInResultDelegate delegate) {
        delegate(SignInResult::WrongPassword);
    };
    QObject requester;
    int result = -1;
    QThread* answeredOn = nullptr;
    // Bound to an object living on the test's thread, so the answer is delivered there by the
    // event loop and the plain locals need no lock.
    const SignInResultDelegate delegate(&requester, [&](SignInResult r) {
        result = int(r);
        answeredOn = QThread::currentThread();
    });

    EXPECT_TRUE(CoreCalls::invokeSlot(service_.accountsManager(), "requestSignIn", Q_ARG(QString, "alice"),
                                      Q_ARG(QString, "secret"), Q_ARG(SignInResultDelegate, delegate)));
    // Waits on answeredOn because it is written last; once it is set, result is set too.
    ASSERT_TRUE(waitUntil([&] { return answeredOn != nullptr; }));
    EXPECT_EQ(result, int(SignInResult::WrongPassword));
    EXPECT_EQ(answeredOn, QThread::currentThread());
    const auto calls = core_->accounts()->calls(QStringLiteral("requestSignIn"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().thread, core_->coreThread());
    // Compares the two strings only; mid(0, 2) leaves off what follows them, the delegate
    // argument.
    EXPECT_EQ(calls.first().arguments.mid(0, 2), (QVariantList{QStringLiteral("alice"), QStringLiteral("secret")}));
}

// The delegate names the slots spell, namespace and all, reach the fakes.
TEST_F(CoreCallsTest, CallsByNameReachEachManagerUnderItsDelegateNames)
{
    // Empty delegates are enough, since the test asks whether the calls arrive and not what they
    // answer.
    const CoreApi::ChatSendingMessagesResultDelegate sending;
    const DeviceListDelegate devices;
    const OpenContainerResultDelegate opening;
    struct Case
    {
        const char* slot;
        // Kept as a function so that the call is made inside the loop, under the trace that names
        // its slot.
        std::function<bool()> send;
        const FakeCallLog* log;
    };
    const Case cases[] = {
        {"requestChatSendingMessagesV2",
         [&] {
             // Q_ARG passes the type as the very text written here, so the leading colons are part
             // of the name that has to be found.
             return CoreCalls::invokeSlot(service_.chatsManager(), "requestChatSendingMessagesV2",
                                          Q_ARG(qlonglong, 7),
                                          Q_ARG(::CoreApi::ChatSendingMessagesResultDelegate, sending));
         },
         core_->chats().get()},
        {"requestDeviceList",
         [&] {
             return CoreCalls::invokeSlot(service_.devicesManager(), "requestDeviceList",
                                          Q_ARG(DeviceListDelegate, devices));
         },
         core_->devices().get()},
        {"openContainer",
         [&] {
             return CoreCalls::invokeSlot(service_.containerManager(), "openContainer", Q_ARG(QString, "pass"),
                                          Q_ARG(OpenContainerResultDelegate, opening));
         },
         core_->container().get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_TRUE(c.send());
        // Has to come before calls().first() below, which needs a non-empty list.
        ASSERT_TRUE(c.log->waitForCalls(QString::fromLatin1(c.slot)));
        EXPECT_EQ(c.log->calls(QString::fromLatin1(c.slot)).first().thread, core_->coreThread());
    }
}

TEST_F(CoreCallsTest, ACallByNameThatCannotBeSentSendsNothing)
{
    // Neither case may lead to an answer, so being called at all is the failure.
    const SignInResultDelegate delegate(&service_, [](SignInResult) { ADD_FAILURE() << "answered"; });
    struct Case
    {
        const char* what;
        const char* slot;
        // A QGenericArgument holds bare pointers to the type name and the value, so the delegate
        // has to outlive this table.
        QGenericArgument last;
        const char* logged;
    };
    // The first case has a real slot but an argument type name unknown to the meta-type system.
    // The second has a good argument but a slot that does not exist.
    const Case cases[] = {
        {"unregistered delegate name", "requestSignIn", QGenericArgument("UnknownSignInDelegate", &delegate),
         "UnknownSignInDelegate is not registered"},
        {"no such slot", "requestSignInTwice", Q_ARG(SignInResultDelegate, delegate), "the call was refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so that the one expected line belongs to this attempt
        // alone.
        LogCapture critical("app.coreCalls", QtCriticalMsg);
        EXPECT_FALSE(CoreCalls::invokeSlot(service_.accountsManager(), c.slot, Q_ARG(QString, "alice"),
                                           Q_ARG(QString, "secret"), c.last));
        const QStringList lines = critical.lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().contains(QString::fromLatin1(c.logged))) << lines.first().toStdString();
        // One check serves both cases, because "requestSignInTwice" also contains "requestSignIn".
        EXPECT_TRUE(lines.first().contains(QStringLiteral("requestSignIn"))) << lines.first().toStdString();
    }
    // The empty function queues behind anything sent earlier, so a call that had slipped through
    // would have run when this returns. The turn of the event loop after it would then deliver its
    // answer.
    core_->onCoreThread([] {});
    QCoreApplication::processEvents();
    EXPECT_EQ(core_->accounts()->callCount(QStringLiteral("requestSignIn")), 0);

    // A stopped core hands out no manager: nothing is sent.
    service_.stop(CoreApi::OpResultDelegate());
    EXPECT_FALSE(CoreCalls::invokeSlot(service_.accountsManager(), "requestSignIn", Q_ARG(QString, "alice"),
                                       Q_ARG(QString, "secret"), Q_ARG(SignInResultDelegate, delegate)));
}

TEST_F(CoreCallsTest, AQueuedFunctorRunsOnTheManagersThreadAfterTheCallerReturned)
{
    core_->contacts()->onGetMyContactId = [] { return qlonglong(42); };
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<qlonglong> contactId{0};
    {
        CoreThreadGate gate(*core_);
        // True means queued, not done: it comes back while the gate still holds the core's thread,
        // so the functor cannot have run yet.
        EXPECT_TRUE(CoreCalls::queueToManager(service_.contactsManager(), [&](CoreApi::ContactsGeneratedInterface& m) {
            contactId = m.getMyContactId();
            // Stored after contactId, because the test waits for this value and then reads both.
            ranOn = QThread::currentThread();
        }));
        EXPECT_EQ(ranOn.load(), nullptr);
    }
    ASSERT_TRUE(waitUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), core_->coreThread());
    EXPECT_EQ(contactId.load(), 42);
    // An empty manager pointer is refused with false, so the caller learns that nothing was
    // queued.
    EXPECT_FALSE(CoreCalls::queueToManager(std::shared_ptr<CoreApi::ContactsGeneratedInterface>(),
                                           [](CoreApi::ContactsGeneratedInterface&) {}));
}

TEST_F(CoreCallsTest, APostedFunctionRunsOnTheReceiversThreadAndIsDroppedWhenTheReceiverIsGone)
{
    std::atomic<QThread*> ranOn{nullptr};
    EXPECT_TRUE(CoreCalls::postToReceiver(service_.chatsManager(), [&](CoreApi::ChatsGeneratedInterface&) {
        ranOn = QThread::currentThread();
    }));
    ASSERT_TRUE(waitUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), core_->coreThread());

    // A receiver on the core's thread, gone before its turn comes.
    auto receiver = std::make_shared<QObject>();
    receiver->moveToThread(core_->coreThread());
    std::atomic<bool> ran{false};
    auto captured = std::make_shared<int>(0);
    // Watches the captured value without keeping it alive, to show later whether the function
    // itself was destroyed.
    std::weak_ptr<int> capturedAlive = captured;
    {
        CoreThreadGate gate(*core_);
        // The function holds its own copy of captured, so after the two resets below it is the
        // last owner. The receiver must not be kept alive in the same way, or the function would
        // still run.
        EXPECT_TRUE(CoreCalls::postToReceiver(receiver, [&ran, captured](QObject&) { ran = true; }));
        captured.reset();
        receiver.reset();
    }
    // Waits until the core's thread has gone past the place in its queue where the posted function
    // stood.
    core_->onCoreThread([] {});
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(capturedAlive.expired()) << "what the function captured went with it";
}

TEST_F(CoreCallsTest, NonGuiSlotsRunOnTheEmittingThreadAndAreConnectedOnce)
{
    NonGuiReceiver receiver;
    const auto serviceInfo = service_.serviceInfoManager();
    // Makes the same connection twice. The single status expected below shows that the second
    // attempt added nothing.
    for (int i = 0; i < 2; ++i)
        CoreCalls::connectNonGui(serviceInfo, &CoreApi::ServiceInfoGeneratedInterface::callbackOnlineStatusChanged,
                                 &receiver, &NonGuiReceiver::onOnlineStatusChanged_nonGUI);
    const auto fake = core_->serviceInfo();
    int seenDuringEmission = -1;
    core_->onCoreThread([&] {
        fake->setOnlineStatus(OnlineStatus::Online);
        // Read on the core's thread right after the setter returns. A queued slot would give 0
        // here and a doubled connection 2; only one direct call gives 1.
        seenDuringEmission = receiver.statuses.size();
    });
    EXPECT_EQ(seenDuringEmission, 1) << "the slot ran within the emission";
    EXPECT_EQ(receiver.statuses, QList<OnlineStatus>{OnlineStatus::Online});
    EXPECT_EQ(receiver.threads, QList<QThread*>{core_->coreThread()});
}

}  // namespace
