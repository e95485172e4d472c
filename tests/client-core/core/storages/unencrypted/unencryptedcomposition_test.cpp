#include "support/testplatform.h"

#include "core/storages/externalstoragemanager.h"
#include "core/storages/localanalyticsstorage.h"
#include "core/storages/localcontactsunencryptedstorage.h"
#include "core/storages/pushmessagesstorage.h"
#include "core/storages/settings.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSqlDatabase>
#include <QThread>

namespace {

// The unencrypted database as the core's first phase builds it: the manager
// and the four storages on one core thread, sharing the manager's connection,
// used from the test's thread.
TEST(UnencryptedCompositionTest, StoragesOnTheCoreThreadServeOtherThreads)
{
    TestPlatform platform;
    ASSERT_TRUE(platform.isValid());
    auto thread = std::make_shared<QThread>();
    thread->start();
    const QString path = platform.unencryptedDbPath();
    {
        auto manager = std::make_shared<ExternalStorageManager>(thread, path);
        const QSqlDatabase db = manager->database();
        auto contacts = std::make_shared<zorvek::LocalContactsUnencryptedStorage>(thread, db);
        auto analytics = std::make_shared<LocalAnalyticsStorage>(thread, db);
        auto push = std::make_shared<PushMessagesStorage>(thread, db);
        auto settings = std::make_shared<zorvek::settings::Settings>(thread, platform.settingsFilePath(), db);

        ASSERT_TRUE(manager->initialize());
        ASSERT_TRUE(contacts->initialize());
        ASSERT_TRUE(analytics->initialize());
        ASSERT_TRUE(push->initialize());
        ASSERT_TRUE(settings->initialize());
        EXPECT_TRUE(QFileInfo(path).isFile());

        EXPECT_TRUE(contacts->addContact("abc"));
        EXPECT_TRUE(contacts->contains("abc"));
        LocalAnalyticsEvent event{0, "t", "p", QDateTime::fromMSecsSinceEpoch(1), "e"};
        EXPECT_TRUE(analytics->addEvent(event));
        EXPECT_EQ(analytics->loadEvents().size(), 1);
        EXPECT_TRUE(push->getReceivedPushMessages().isEmpty());
        EXPECT_TRUE(settings->setVariant(QStringLiteral("container_created"), true));
        QVariant created;
        settings->getVariant(QStringLiteral("container_created"), created);
        EXPECT_EQ(created, QVariant(true));

        settings->deInitialize();
        push->deInitialize();
        analytics->deInitialize();
        contacts->deInitialize();
        manager->deInitialize();
        EXPECT_FALSE(db.isOpen());
        thread->quit();
        thread->wait();
    }
    QSqlDatabase::removeDatabase(path);
}

}  // namespace
