#pragma once

#include "core/controllers/statedispatcher.h"
#include "core/controllers/uifacing/containermanager.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/storages/externalstoragemanager.h"
#include "core/storages/settings.h"
#include "support/fakeserviceinfomodel.h"
#include "support/statesnapshotrecorder.h"
#include "support/testplatform.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// A profile with its unencrypted settings, a real crypto container and the
// manager over them, all on the test's thread so that every result arrives
// within the call that causes it.
class ContainerManagerTest : public ::testing::Test
{
protected:
    static constexpr qlonglong kInitialSize = 1048576;

    ContainerManagerTest();
    ~ContainerManagerTest() override;

    QString containerPath() const { return platform_->dataRoot() + QStringLiteral("/container.bin"); }

    // The answer a delegate got, or -1 when it was not called exactly once.
    CoreApi::OpenContainerResult open(const QString& password);
    CoreApi::OpenContainerResult openByPin(const QString& pin);
    CoreApi::OpenContainerResult openByKey(const QString& key);
    CoreApi::ContainerCreationResult create(const QString& password);
    // A created container the manager has not opened yet.
    void createClosed(const QString& password);
    // Locks the client as the core does: manager and container stop, then
    // both start again with the container closed.
    void lockAndRestart();

    std::shared_ptr<TestPlatform> platform_ = std::make_shared<TestPlatform>();
    std::unique_ptr<ExternalStorageManager> storageManager_;
    std::shared_ptr<zorvek::settings::Settings> settings_;
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<FakeServiceInfoModel> model_ = std::make_shared<FakeServiceInfoModel>();
    std::shared_ptr<CoreApi::CryptoContainer> container_;
    std::shared_ptr<CoreApi::ContainerManager> manager_;
    StateSnapshotRecorder snapshots_{*dispatcher_};

private:
    CoreApi::OpenContainerResult deliver(void (CoreApi::ContainerManager::*open)(const QString&,
                                                                                 OpenContainerResultDelegate),
                                         const QString& secret);
};
