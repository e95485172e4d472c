/*
 * Builds and tears down the storage stack the container tests run on: an unencrypted database, the
 * settings kept in it, a crypto container and the manager over them. The constructor starts the
 * layers from the bottom up and the destructor stops them in reverse, because each layer is handed
 * one started before it. Container and manager share one path and one dispatcher. The open and
 * create helpers turn answers given through delegates into plain return values.
 */
#include "containermanagerfixture.h"

using namespace CoreApi;

ContainerManagerTest::ContainerManagerTest()
{
    storageManager_ = std::make_unique<ExternalStorageManager>(nullptr, platform_->unencryptedDbPath());
    // The start-up checks are EXPECTs because a gtest ASSERT returns from its function, which a
    // constructor does not allow.
    EXPECT_TRUE(storageManager_->initialize());
    settings_ = std::make_shared<zorvek::settings::Settings>(nullptr, platform_->settingsFilePath(),
                                                             storageManager_->database());
    EXPECT_TRUE(settings_->initialize());
    EXPECT_TRUE(model_->initialize());
    container_ = std::make_shared<CryptoContainer>(nullptr, dispatcher_, containerPath());
    EXPECT_TRUE(container_->initialize());
    manager_ = std::make_shared<ContainerManager>(nullptr, container_, model_, platform_, settings_, dispatcher_,
                                                  containerPath());
    manager_->setObjectName(QStringLiteral("_containerManager"));
    EXPECT_TRUE(manager_->initialize());
}

ContainerManagerTest::~ContainerManagerTest()
{
    manager_->deInitialize();
    container_->deInitialize();
    settings_->deInitialize();
    storageManager_->deInitialize();
    manager_.reset();
    container_.reset();
    settings_.reset();
    storageManager_.reset();
    // Qt wants no QSqlDatabase object left on a connection when it is removed, so this follows the
    // resets of the settings and the storage manager.
    QSqlDatabase::removeDatabase(platform_->unencryptedDbPath());
}

OpenContainerResult ContainerManagerTest::deliver(void (ContainerManager::*open)(const QString&,
                                                                                 OpenContainerResultDelegate),
                                                  const QString& secret)
{
    // With a list, a second call of the delegate shows as a wrong size instead of overwriting the
    // first answer.
    QList<OpenContainerResult> results;
    (manager_.get()->*open)(secret, OpenContainerResultDelegate::direct(
                                        [&results](OpenContainerResult result) { results.append(result); }));
    return results.size() == 1 ? results.first() : static_cast<OpenContainerResult>(-1);
}

OpenContainerResult ContainerManagerTest::open(const QString& password)
{
    return deliver(&ContainerManager::openContainer, password);
}

OpenContainerResult ContainerManagerTest::openByPin(const QString& pin)
{
    return deliver(&ContainerManager::openContainerByPinCode, pin);
}

OpenContainerResult ContainerManagerTest::openByKey(const QString& key)
{
    return deliver(&ContainerManager::openContainerByBiometricKey, key);
}

ContainerCreationResult ContainerManagerTest::create(const QString& password)
{
    QList<ContainerCreationResult> results;
    manager_->createContainer(
        password, kInitialSize,
        ContainerCreationResultDelegate::direct([&results](ContainerCreationResult result) { results.append(result); }),
        ContainerCreationProgressDelegate());
    return results.size() == 1 ? results.first() : static_cast<ContainerCreationResult>(-1);
}

void ContainerManagerTest::createClosed(const QString& password)
{
    // A failing ASSERT leaves only this helper, before closeDB; the calling test runs on unless it
    // checks HasFatalFailure.
    ASSERT_EQ(create(password), ContainerCreationResult::Ok);
    container_->closeDB();
}

void ContainerManagerTest::lockAndRestart()
{
    manager_->deInitialize();
    container_->deInitialize();
    // The container starts before the manager, as in the constructor. Settings and database stay
    // up throughout.
    ASSERT_TRUE(container_->initialize());
    ASSERT_TRUE(manager_->initialize());
}
