/*
 * Checks that StateDispatcherController passes on what a StateDispatcher announces and that its
 * slots change the dispatcher's word. Both objects are built for the core execution thread, while
 * the test acts from its own, so announcements and slot calls cross threads and the tests wait for
 * them. One listener records what the dispatcher announces and another what the controller
 * repeats, and the two lists are compared.
 */
#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/controllers/state.h"
#include "core/controllers/statedispatcher.h"
#include "core/controllers/statedispatchercontroller.h"

#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace CoreApi;

namespace {

class StateDispatcherControllerTest : public ::testing::Test
{
protected:
    StateDispatcherControllerTest()
    {
        // Done in the body and not in the initialiser list, because pool_ is declared last and
        // exists only once all members are built.
        auto coreThread = pool_.getThread(CoreThreadPool::CoreExecutionThread);
        dispatcher_ = std::make_shared<StateDispatcher>(coreThread);
        controller_ = std::make_shared<StateDispatcherController>(coreThread, dispatcher_);
        // Direct connections run on the emitting thread: the controller's repeats arrive on its
        // own thread, the dispatcher's announcements on the thread that called the setter. One
        // mutex therefore guards both lists.
        QObject::connect(controller_.get(), &StatesGeneratedInterface::callbackStateChanged, &receiver_,
                         [this](std::shared_ptr<CoreStateGeneratedInterface> state) {
                             std::lock_guard<std::mutex> lock(mutex_);
                             repeated_.push_back(state);
                         },
                         Qt::DirectConnection);
        QObject::connect(dispatcher_.get(), &StateDispatcher::callbackStateChanged, &receiver_,
                         [this](std::shared_ptr<CoreStateGeneratedInterface> state) {
                             std::lock_guard<std::mutex> lock(mutex_);
                             announced_.push_back(state);
                         },
                         Qt::DirectConnection);
    }

    quint32 word() const { return std::static_pointer_cast<State>(dispatcher_->currentState())->bits(); }
    // Polled while the controller's thread may be adding to the list, hence the lock.
    size_t repeatedCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return repeated_.size();
    }
    // Invokes a slot of the controller the way the desktop does: queued, from another thread.
    void invokeQueued(const char* slot, bool value)
    {
        // Success means that the slot was found by name and the call was queued, not that it has
        // run. Callers have to wait for its effect.
        ASSERT_TRUE(QMetaObject::invokeMethod(controller_.get(), slot, Qt::QueuedConnection, Q_ARG(bool, value)));
    }

    std::shared_ptr<StateDispatcher> dispatcher_;
    std::shared_ptr<StateDispatcherController> controller_;
    QObject receiver_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<CoreStateGeneratedInterface>> repeated_;
    std::vector<std::shared_ptr<CoreStateGeneratedInterface>> announced_;
    // Stopped first, so the components go down with their thread at rest.
    CoreThreadPool pool_;
};

}  // namespace

TEST_F(StateDispatcherControllerTest, RepeatsEveryAnnouncementAndForwardsTheCurrentState)
{
    ASSERT_TRUE(controller_->initialize());
    // Changes made on this thread reach the controller's thread queued.
    ASSERT_TRUE(dispatcher_->setConnectingToFrontendState(true));
    // Clears ConnectingToFrontend in the same step, so this is one announcement and not two.
    ASSERT_TRUE(dispatcher_->setOnlineState(true));
    ASSERT_TRUE(dispatcher_->setCoreIsStartingState());
    EXPECT_FALSE(dispatcher_->setCoreIsStartingState());
    ASSERT_TRUE(QTest::qWaitFor([&] { return repeatedCount() == 3; }, 10000));
    // Gives a surplus repeat time to arrive, which the exact count below would then catch.
    QTest::qWait(20);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ASSERT_EQ(repeated_.size(), 3u);
        // Compares addresses: the controller must hand on the same snapshot object, in the same
        // order. The dispatcher's list is already full, as the setters ran on this thread.
        for (size_t i = 0; i < repeated_.size(); ++i)
            EXPECT_EQ(repeated_[i].get(), announced_[i].get()) << i;
    }

    const auto state = std::static_pointer_cast<State>(controller_->currentState());
    ASSERT_TRUE(state);
    // Online (0x2) and CoreIsStarting (0x4000), which replaced CoreStopped. The previous word is
    // the same, so a state that is asked for describes no change, unlike an announced one.
    EXPECT_EQ(state->bits(), 0x4002u);
    EXPECT_EQ(state->previousBits(), 0x4002u);
    controller_->deInitialize();
}

TEST_F(StateDispatcherControllerTest, ServesItsSlotsBeforeAndAfterInitialisation)
{
    ASSERT_FALSE(controller_->isInitialized());
    // The controller has not been initialised yet, and the slot must work all the same.
    invokeQueued("setToneIsPlayingState", true);
    invokeQueued("setRingPushRecievedState", true);
    // The queued calls run on the controller's thread, so the word is polled until both bits show:
    // 0x620000.
    ASSERT_TRUE(QTest::qWaitFor([&] { return word() == (0x20000u | State::ToneIsPlaying | State::RingPushRecieved); },
                                10000));

    ASSERT_TRUE(controller_->initialize());
    controller_->deInitialize();
    ASSERT_FALSE(controller_->isInitialized());
    invokeQueued("setToneIsPlayingState", false);
    invokeQueued("setRingPushRecievedState", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return word() == 0x20000u; }, 10000));
    // Two changes before initialisation and two after deinitialisation, all repeated, so repeating
    // does not depend on the controller being initialised.
    EXPECT_TRUE(QTest::qWaitFor([&] { return repeatedCount() == 4; }, 10000));
}
