#pragma once

#include "core/components/corethreadpool.h"
#include "core/controllers/statedispatcher.h"
#include "core/network/frontendconnection.h"
#include "core/network/networkmanager.h"
#include "core/network/serverendpoint.h"
#include "core/utils/blockingqueuedcall.h"
#include "peers/loopbackdeployment.h"
#include "support/testplatform.h"

#include <QTest>

#include <functional>
#include <memory>

// Points the client at the loopback deployment the way a developer would:
// the test server settings and the deployment's CA as the pinned one.
inline void deploymentPointClientAt(const LoopbackDeployment& deployment)
{
    setPinnedCaCertificateForTesting(deployment.caPem());
    qputenv("ZORVEK_TEST_FORCE_TEST_SERVERS", deployment.host().toUtf8());
    qputenv("ZORVEK_TEST_FORCE_TEST_PORT", QByteArray::number(deployment.frontPort()));
}

inline void deploymentForgetClientSettings()
{
    qunsetenv("ZORVEK_TEST_FORCE_TEST_SERVERS");
    qunsetenv("ZORVEK_TEST_FORCE_TEST_PORT");
}

// Sign-ins take a few round trips: a longer wait than Qt's default.
inline bool deploymentWaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// One client's front connection on the core's server thread, with the
// network manager and state dispatcher it needs; each client has its own.
class DeploymentClient
{
public:
    explicit DeploymentClient(CoreThreadPool& pool)
        : platform_(std::make_shared<TestPlatform>())
    {
        auto coreThread = pool.getThread(CoreThreadPool::CoreExecutionThread);
        dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(coreThread);
        manager_ = std::make_shared<NetworkManager>(coreThread, platform_);
        connection_ = std::make_shared<FrontendConnection>(pool.getThread(CoreThreadPool::ServerConnectionThread),
                                                           manager_, dispatcher_);
    }
    ~DeploymentClient() { shutdown(); }
    DeploymentClient(const DeploymentClient&) = delete;
    DeploymentClient& operator=(const DeploymentClient&) = delete;

    bool initialize() { return manager_->initialize() && connection_->initialize(); }
    void shutdown()
    {
        if (connection_) {
            connection_->deInitialize();
            invokeBlockingQueued(connection_.get(), [this] { connection_.reset(); });
        }
        if (manager_) {
            manager_->deInitialize();
            invokeBlockingQueued(manager_.get(), [this] { manager_.reset(); });
        }
    }

    const std::shared_ptr<FrontendConnection>& connection() const { return connection_; }
    // Runs fn on the connection's thread and waits for it.
    template <typename F>
    void onConnection(F fn)
    {
        invokeBlockingQueued(connection_.get(), fn);
    }

private:
    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_;
    std::shared_ptr<NetworkManager> manager_;
    std::shared_ptr<FrontendConnection> connection_;
};
