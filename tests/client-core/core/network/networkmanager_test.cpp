/*
 * Feeds a NetworkManager scripted interface lists and checks which of its signals arrive, and in
 * what order. The fixture builds a new manager on a pool thread for every test, with a platform
 * whose list the test controls. State changes run on the manager's thread through onManager; the
 * signals travel back as queued calls and are appended to one string list on the test's thread.
 * takeEvents empties that list, so an expectation covers only what happened since the previous
 * take.
 */
#include "core/components/corethreadpool.h"
#include "core/components/corethread.h"
#include "core/network/networkmanager.h"
#include "core/utils/blockingqueuedcall.h"
#include "support/testplatform.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <mutex>

namespace {

// On the default interface, the tests expect bearer 0 to leave the network unavailable and bearer
// 2 to make it available.
NetIfaceInfo iface(int id, int bearer, bool isDefault, const QString& name)
{
    NetIfaceInfo info;
    info.id = id;
    info.bearer = bearer;
    info.isDefault = isDefault;
    info.name = name;
    info.humanName = name;
    return info;
}

// A platform whose network list the test sets; counts how often it is asked.
// A standard mutex: the checker cannot see Qt's when it is contended.
class ListPlatform : public TestPlatform
{
public:
    QList<NetIfaceInfo> networkConfigurations() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++asked_;
        return list_;
    }
    void setList(const QList<NetIfaceInfo>& list)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        list_ = list;
    }
    int asked()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }

private:
    std::mutex mutex_;
    QList<NetIfaceInfo> list_;
    int asked_ = 0;
};

class NetworkManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform_ = std::make_shared<ListPlatform>();
        platform_->setList({iface(1, 2, true, "eth0")});
        manager_ = std::make_shared<NetworkManager>(pool_.getThread(CoreThreadPool::CoreExecutionThread), platform_);
        manager_->setRecheckDelayMs(20);
        // With receiver_ as context the lambda runs on the test's thread, so events_ needs no
        // lock, but nothing arrives until that thread runs its event loop.
        QObject::connect(manager_.get(), &NetworkManagerInterface::callbackNetworkDown, &receiver_,
                         [this] { events_ << "down"; });
        QObject::connect(manager_.get(), &NetworkManagerInterface::callbackMustReconnect, &receiver_,
                         [this] { events_ << "reconnect"; });
        QObject::connect(manager_.get(), &NetworkManagerInterface::callbackNetworkFree, &receiver_,
                         [this] { events_ << "free"; });
        // Comes after the connections, so a signal raised during start-up would be recorded too.
        ASSERT_TRUE(manager_->initialize());
    }
    void TearDown() override
    {
        manager_->deInitialize();
        // Drops the test's reference on the manager's own thread, since a QObject should not be
        // destroyed from another thread while it may be handling events.
        invokeBlockingQueued(manager_.get(), [this] { manager_.reset(); });
    }

    // Runs on the manager's thread and lets its queued signals arrive here.
    void onManager(std::function<void()> fn)
    {
        invokeBlockingQueued(manager_.get(), fn);
        // When the blocking call returns, fn has run but its signals are still queued; without
        // this wait takeEvents could miss them.
        QTest::qWait(20);
    }
    QStringList takeEvents()
    {
        QStringList events = events_;
        events_.clear();
        return events;
    }

    // Declared first and so destroyed last, after the manager that uses its thread.
    CoreThreadPool pool_;
    std::shared_ptr<ListPlatform> platform_;
    std::shared_ptr<NetworkManager> manager_;
    QObject receiver_;
    QStringList events_;
};

}  // namespace

TEST_F(NetworkManagerTest, FirstListRecordsTheNetworkWithoutReconnect)
{
    QTest::qWait(20);
    EXPECT_TRUE(manager_->isNetworkAvailable());
    EXPECT_EQ(takeEvents(), QStringList());
    // The same list again changes nothing.
    onManager([this] { manager_->networkConfigChanged({iface(1, 2, true, "eth0")}); });
    EXPECT_EQ(takeEvents(), QStringList());
}

TEST_F(NetworkManagerTest, DefaultInterfaceChangeAsksForReconnect)
{
    onManager([this] { manager_->networkConfigChanged({iface(1, 2, false, "eth0"), iface(2, 2, true, "wlan0")}); });
    // The default moves from id 1 to id 2: the loss of the old network is reported before the
    // request to reconnect.
    EXPECT_EQ(takeEvents(), QStringList({"down", "reconnect"}));
    EXPECT_TRUE(manager_->isNetworkAvailable());
    // A change of the bearer alone is no change of the interface.
    onManager([this] { manager_->networkConfigChanged({iface(1, 0, false, "eth0"), iface(2, 2, true, "wlan0")}); });
    EXPECT_EQ(takeEvents(), QStringList());
}

TEST_F(NetworkManagerTest, GoingOfflineReleasesHolders)
{
    onManager([this] { emit manager_->sigNeedHoldCurrentNetwork(QStringLiteral("calls_1")); });
    EXPECT_FALSE(manager_->canSwitchNetwork());
    onManager([this] { manager_->networkOffline(); });
    // Nobody released calls_1; going offline drops the tag itself, which is why "free" follows.
    // EmptyListGoesOffline holds no tag and gets "down" alone.
    EXPECT_EQ(takeEvents(), QStringList({"down", "free"}));
    EXPECT_FALSE(manager_->isNetworkAvailable());
    EXPECT_TRUE(manager_->canSwitchNetwork());
    // Offline again: no second down.
    onManager([this] { manager_->networkOffline(); });
    EXPECT_EQ(takeEvents(), QStringList());
    // The network was forgotten, so the next connected list reconnects.
    onManager([this] { manager_->networkConfigChanged({iface(1, 2, true, "eth0")}); });
    EXPECT_EQ(takeEvents(), QStringList({"down", "reconnect"}));
}

TEST_F(NetworkManagerTest, EmptyListGoesOffline)
{
    onManager([this] { manager_->networkConfigChanged({}); });
    EXPECT_EQ(takeEvents(), QStringList({"down"}));
    EXPECT_FALSE(manager_->isNetworkAvailable());
}

TEST_F(NetworkManagerTest, ReleasingAnUnheldTagFreesTheNetwork)
{
    onManager([this] { emit manager_->sigCanSwitchCurrentNetwork(QStringLiteral("calls_9")); });
    EXPECT_EQ(takeEvents(), QStringList({"free"}));
    onManager([this] {
        emit manager_->sigNeedHoldCurrentNetwork(QStringLiteral("calls_1"));
        emit manager_->sigNeedHoldCurrentNetwork(QStringLiteral("calls_2"));
        emit manager_->sigCanSwitchCurrentNetwork(QStringLiteral("calls_1"));
    });
    // calls_2 is still held after calls_1 is released, so no "free" is due.
    EXPECT_EQ(takeEvents(), QStringList());
}

TEST_F(NetworkManagerTest, PollsUntilTheDefaultInterfaceIsConnected)
{
    platform_->setList({iface(1, 0, true, "eth0")});
    onManager([this] { manager_->networkConfigChanged(platform_->networkConfigurations()); });
    EXPECT_FALSE(manager_->isNetworkAvailable());
    const int before = platform_->asked();
    QTest::qWait(150);
    // At a 20 ms recheck delay, 150 ms has room for about seven polls; asking for three leaves
    // slack for a slow machine.
    EXPECT_GE(platform_->asked() - before, 3);
    platform_->setList({iface(1, 2, true, "eth0")});
    QElapsedTimer timer;
    timer.start();
    while (!manager_->isNetworkAvailable() && timer.elapsed() < 2000)
        QTest::qWait(5);
    EXPECT_TRUE(manager_->isNetworkAvailable());
    // Three recheck delays let a poll already under way finish before the count is taken; the 100
    // ms after it would show any further polling.
    QTest::qWait(60);
    const int settled = platform_->asked();
    QTest::qWait(100);
    EXPECT_EQ(platform_->asked(), settled);
}
