/*
 * Runs the controller that takes a section and a key, and the one that takes a key alone, against
 * real databases and checks what their delegates are told. The constructor starts a storage over
 * the container's database and then the controller that reads through it; the other controller
 * works on settings_ from the base fixture. Helpers collect the answers in lists, so a test checks
 * how many came as well as what they said. The tests also write around the controllers, close or
 * break a store, and stop objects to see how a call ends.
 */
#include "containermanagerfixture.h"

#include "core/controllers/uifacing/settingsencryptedcontroller.h"
#include "core/controllers/uifacing/settingsunencryptedcontroller.h"
#include "core/storages/localsettingsstorage.h"
#include "support/queuedcallprobe.h"

#include <QSqlQuery>

using namespace CoreApi;

namespace {

// Both controllers over the stores of one profile: the container's settings
// table and the unencrypted one.
class SettingsControllersTest : public ContainerManagerTest
{
protected:
    // The order matters: the storage takes the database of the container created first, and the
    // controller's initialize() fails on a storage that is not started. ASSERT macros cannot be
    // used in a constructor, so a failed step is reported and the setup goes on.
    SettingsControllersTest()
    {
        EXPECT_EQ(create(QStringLiteral("secret")), ContainerCreationResult::Ok);
        storage_ = std::make_shared<LocalSettingsStorage>(nullptr, container_->database());
        EXPECT_TRUE(storage_->initialize());
        encrypted_ = std::make_shared<SettingsEncryptedController>(nullptr, storage_);
        EXPECT_TRUE(encrypted_->initialize());
        plain_ = std::make_shared<SettingsUnencryptedController>(nullptr, settings_);
        EXPECT_TRUE(plain_->initialize());
    }
    // The controllers stop before the storage that one of them uses, and all this happens before
    // the base fixture is torn down. Some tests have stopped these objects already, so
    // deInitialize() has to cope with a second call.
    ~SettingsControllersTest() override
    {
        encrypted_->deInitialize();
        plain_->deInitialize();
        storage_->deInitialize();
    }

    // The number of arguments picks the target: with a section the call goes to encrypted_,
    // without one to plain_. The lambda writes to a local by reference, so the answer has to come
    // before this returns; no answer leaves the list empty.
    QStringList get(const QString& section, const QString& key)
    {
        QStringList answers;
        encrypted_->get(section, key, SettingsEncryptedGetValueDelegate::direct([&](QString v) { answers << v; }));
        return answers;
    }
    QList<bool> set(const QString& section, const QString& key, const QString& value)
    {
        QList<bool> answers;
        encrypted_->set(section, key, value,
                        SettingsEncryptedSetValueDelegate::direct([&](bool ok) { answers << ok; }));
        return answers;
    }
    QStringList get(const QString& key)
    {
        QStringList answers;
        plain_->get(key, SettingsUnencryptedGetValueDelegate::direct([&](QString v) { answers << v; }));
        return answers;
    }
    QList<bool> set(const QString& key, const QString& value)
    {
        QList<bool> answers;
        plain_->set(key, value, SettingsUnencryptedSetValueDelegate::direct([&](bool ok) { answers << ok; }));
        return answers;
    }

    std::shared_ptr<LocalSettingsStorage> storage_;
    std::shared_ptr<SettingsEncryptedController> encrypted_;
    std::shared_ptr<SettingsUnencryptedController> plain_;
};

}  // namespace

TEST_F(SettingsControllersTest, EncryptedValuesAreTextBySectionAndKey)
{
    // A key that was not set is still answered once, with an empty string; silence would give an
    // empty list and fail here.
    EXPECT_EQ(get(QStringLiteral("Section"), QStringLiteral("never")), QStringList{QString()});
    EXPECT_EQ(set(QStringLiteral("A"), QStringLiteral("key"), QStringLiteral("first")), QList<bool>{true});
    // The same key in another section must leave the value in A alone, and the umlaut shows that
    // text outside ASCII survives the round trip.
    EXPECT_EQ(set(QStringLiteral("B"), QStringLiteral("key"), QString::fromUtf8("zweite Wärme")), QList<bool>{true});
    EXPECT_EQ(get(QStringLiteral("A"), QStringLiteral("key")), QStringList{QStringLiteral("first")});
    EXPECT_EQ(get(QStringLiteral("B"), QStringLiteral("key")), QStringList{QString::fromUtf8("zweite Wärme")});
    // Written as a permanent text value.
    QSqlQuery row(container_->database());
    ASSERT_TRUE(row.exec(QStringLiteral("SELECT value, isTemp FROM Settings WHERE section = 'A' AND key = 'key'")));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toString(), QStringLiteral("first"));
    EXPECT_EQ(row.value(1).toInt(), 0);
    // Ends the still active SELECT before the same database is written to and then closed.
    row.finish();

    // A number stored by another component reads as its text.
    ASSERT_TRUE(storage_->setValue(QStringLiteral("A"), QStringLiteral("count"), 42));
    EXPECT_EQ(get(QStringLiteral("A"), QStringLiteral("count")), QStringList{QStringLiteral("42")});

    // With the database closed both calls still answer: the write with false, the read with the
    // same empty string as for an unset key.
    container_->closeDB();
    EXPECT_EQ(set(QStringLiteral("A"), QStringLiteral("key"), QStringLiteral("second")), QList<bool>{false});
    EXPECT_EQ(get(QStringLiteral("A"), QStringLiteral("key")), QStringList{QString()});
}

TEST_F(SettingsControllersTest, PlainValuesAreTextByKeyAndAFailedStoreIsReported)
{
    EXPECT_EQ(get(QStringLiteral("never")), QStringList{QString()});
    EXPECT_EQ(set(QStringLiteral("language"), QStringLiteral("de_DE")), QList<bool>{true});
    EXPECT_EQ(get(QStringLiteral("language")), QStringList{QStringLiteral("de_DE")});

    // Values other components stored in their own types.
    ASSERT_TRUE(settings_->setVariant(QStringLiteral("number"), 1234567));
    // Lies below the 32-bit minimum of -2147483648, so a conversion through int would change the
    // text.
    ASSERT_TRUE(settings_->setVariant(QStringLiteral("big"), qint64(-9000000000)));
    ASSERT_TRUE(settings_->setVariant(QStringLiteral("flag"), true));
    ASSERT_TRUE(settings_->setVariant(QStringLiteral("list"), QVariantList{1, 2}));
    EXPECT_EQ(get(QStringLiteral("number")), QStringList{QStringLiteral("1234567")});
    EXPECT_EQ(get(QStringLiteral("big")), QStringList{QStringLiteral("-9000000000")});
    EXPECT_EQ(get(QStringLiteral("flag")), QStringList{QStringLiteral("true")});
    EXPECT_EQ(get(QStringLiteral("list")), QStringList{QString()});

    // Only the table goes; settings_ and plain_ stay started. The false below therefore comes from
    // the failed write and not from a stopped controller.
    QSqlQuery drop(storageManager_->database());
    ASSERT_TRUE(drop.exec(QStringLiteral("DROP TABLE Settings")));
    EXPECT_EQ(set(QStringLiteral("language"), QStringLiteral("fr_FR")), QList<bool>{false});
    EXPECT_EQ(get(QStringLiteral("language")), QStringList{QString()});
}

TEST_F(SettingsControllersTest, EachControllerNeedsItsStoreStarted)
{
    SettingsEncryptedController noStorage(nullptr, nullptr);
    EXPECT_FALSE(noStorage.initialize());
    // The pointer is valid from here on but the storage is stopped, which has to fail the start
    // just as the null pointer above does.
    storage_->deInitialize();
    SettingsEncryptedController stoppedStorage(nullptr, storage_);
    EXPECT_FALSE(stoppedStorage.initialize());
    SettingsUnencryptedController noSettings(nullptr, nullptr);
    EXPECT_FALSE(noSettings.initialize());
}

TEST_F(SettingsControllersTest, StoppedControllersAndManagerSwallowQueuedCalls)
{
    // The control case: the probe's call does run on a started controller, so the later false
    // results mean that stopping made the difference.
    EXPECT_TRUE(queuedCallRuns(encrypted_.get()));
    encrypted_->deInitialize();
    plain_->deInitialize();
    manager_->deInitialize();
    EXPECT_FALSE(queuedCallRuns(encrypted_.get()));
    EXPECT_FALSE(queuedCallRuns(plain_.get()));
    EXPECT_FALSE(queuedCallRuns(manager_.get()));
}
