// The core service over the real core, pointed at the loopback deployment.

#include "services/coreservice.h"

#include "core/controllers/uifacing/serviceinfogeneratedinterface.h"
#include "peers/loopbackdeployment.h"
#include "support/e2eclient.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the service against a real core and a local deployment. The service is created by the test
// itself, so that its state before start() can be checked.
class CoreServiceRealCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(deployment_.start());
        // Done before the core is built, so that the core comes up with the client already pointed
        // at the deployment.
        deploymentPointClientAt(deployment_);
        core_ = std::make_shared<E2eCore>(platform_, QStringLiteral("S"));
    }
    void TearDown() override
    {
        // The service goes first, then a core the test left running is stopped and released, and
        // only then are the client settings forgotten.
        service_.reset();
        // The pointer is null when SetUp() ended at its first assertion, as TearDown() runs even
        // then.
        if (core_ && core_->isStarted())
            core_->stop(CoreApi::OpResultDelegate());
        core_.reset();
        deploymentForgetClientSettings();
        setPinnedCaCertificateForTesting(LoopbackMessageService::trustedAuthority().certificatePem());
    }

    LoopbackDeployment deployment_;
    std::shared_ptr<TestPlatform> platform_ = std::make_shared<TestPlatform>();
    std::shared_ptr<E2eCore> core_;
    std::unique_ptr<CoreService> service_;
};

TEST_F(CoreServiceRealCoreTest, StartsTheCoreHandsOutItsManagersAndAsksItForTheFrontServersAddress)
{
    service_ = std::make_unique<CoreService>(core_);
    // Listening begins before start(), so the signal cannot be missed.
    QSignalSpy started(service_.get(), &CoreService::coreStarted);
    // The core exists but has not been started, and the service hands out nothing yet.
    EXPECT_EQ(service_->accountsManager(), nullptr);
    service_->start();
    ASSERT_TRUE(core_->isStarted());
    EXPECT_EQ(service_->accountsManager(), core_->accountsManager());
    EXPECT_EQ(service_->serviceInfoManager(), core_->serviceInfoManager());
    EXPECT_EQ(service_->onlineStatus(), CoreApi::OnlineStatus::Offline);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() == 1; }, 10000));

    QObject requester;
    QString address;
    bool answered = false;
    service_->requestServerAddress(ServerAddressDelegate(&requester, [&](const QString& a) {
        address = a;
        answered = true;
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    EXPECT_EQ(address, deployment_.host());

    bool stopped = false;
    // The direct delegate is called in place, so stopped can be checked as soon as stop() returns.
    service_->stop(CoreApi::OpResultDelegate::direct([&](CoreApi::OpResult r) { stopped = r == CoreApi::OpResult::Ok; }));
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(core_->isStarted());
    EXPECT_EQ(service_->accountsManager(), nullptr);
}

}  // namespace
