/*
 * Checks a controller that tells a delegate whether a contact hash is present in the unencrypted
 * contacts storage. Tests fill the storage directly and then put the question to the controller,
 * either by a direct call or through the Qt event queue. The storage has to be started before the
 * controller, whose start otherwise fails with a message on stderr. A question queued to a stopped
 * controller gets no answer, while a direct call without a storage is answered with false.
 */
#include "core/controllers/uifacing/unencryptedcontactscontroller.h"
#include "core/storages/localcontactsunencryptedstorage.h"
#include "support/versionedtestdatabase.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class UnencryptedContactsControllerTest : public ::testing::Test
{
protected:
    // Neither object is started here, because one test needs the storage stopped. The others
    // initialize the storage first and the controller second.
    UnencryptedContactsControllerTest()
    {
        EXPECT_TRUE(database_.open().isOpen());
        storage_ = std::make_shared<zorvek::LocalContactsUnencryptedStorage>(nullptr, database_.database());
        controller_ = std::make_shared<zorvek::UnencryptedContactsController>(nullptr, storage_);
    }
    ~UnencryptedContactsControllerTest() override
    {
        controller_->deInitialize();
        storage_->deInitialize();
    }

    // The answers the delegate got.
    QList<bool> ask(const QByteArray& hash)
    {
        QList<bool> answers;
        controller_->contactExists(hash, ContactExists::direct([&answers](bool exists) { answers << exists; }));
        return answers;
    }

    // Declared first and so destroyed last, after the storage that was built on its database.
    VersionedTestDatabase database_{QStringLiteral("unencryptedcontactscontroller_test")};
    std::shared_ptr<zorvek::LocalContactsUnencryptedStorage> storage_;
    std::shared_ptr<zorvek::UnencryptedContactsController> controller_;
};

}  // namespace

TEST_F(UnencryptedContactsControllerTest, TheAnswerIsTheStoragesWhateverTheRowsStatus)
{
    ASSERT_TRUE(storage_->initialize());
    ASSERT_TRUE(controller_->initialize());
    ASSERT_TRUE(storage_->addContact(QByteArray::fromHex("a1a1")));
    ASSERT_TRUE(storage_->addContactPending(QByteArray::fromHex("b2b2")));
    ASSERT_TRUE(storage_->addContact(QByteArray::fromHex("c3c3")));
    ASSERT_TRUE(storage_->markContactRemoved(QByteArray::fromHex("c3c3")));

    EXPECT_EQ(ask(QByteArray::fromHex("a1a1")), QList<bool>{true});
    // Rows not yet confirmed or marked for removal are still there.
    EXPECT_EQ(ask(QByteArray::fromHex("b2b2")), QList<bool>{true});
    EXPECT_EQ(ask(QByteArray::fromHex("c3c3")), QList<bool>{true});
    EXPECT_EQ(ask(QByteArray::fromHex("d4d4")), QList<bool>{false});
    EXPECT_EQ(ask(QByteArray()), QList<bool>{false});
}

TEST_F(UnencryptedContactsControllerTest, QueuedQuestionsWhileStoppedAreSwallowed)
{
    ASSERT_TRUE(storage_->initialize());
    ASSERT_TRUE(controller_->initialize());
    controller_->deInitialize();
    // The storage keeps running while the controller is stopped, so the hash is present and a
    // question that got through would be answered with true.
    ASSERT_TRUE(storage_->addContact("hash"));
    QList<bool> answers;
    const auto queue = [&] {
        // Invoked by name, so the strings and Q_ARG types must match the method's signature. The
        // call only runs when processEvents() delivers it.
        QMetaObject::invokeMethod(controller_.get(), "contactExists", Qt::QueuedConnection,
                                  Q_ARG(QByteArray, QByteArray("hash")),
                                  Q_ARG(ContactExists, ContactExists::direct([&answers](bool e) { answers << e; })));
        QCoreApplication::processEvents();
    };
    queue();
    EXPECT_TRUE(answers.isEmpty());
    ASSERT_TRUE(controller_->initialize());
    // One answer in total after two questions: the first was dropped for good, not kept until the
    // restart.
    queue();
    EXPECT_EQ(answers, QList<bool>{true});
}

TEST_F(UnencryptedContactsControllerTest, AMissingOrStoppedStorageFailsTheStart)
{
    // Only one stderr capture can be active at a time, so each is read back before the next
    // begins. The storage exists here but was not started, which gives a different message from
    // the null storage below.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(controller_->initialize());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("]: an instance of a dependent core component has not been initialized"), std::string::npos)
        << err;

    testing::internal::CaptureStderr();
    zorvek::UnencryptedContactsController without(nullptr, nullptr);
    EXPECT_FALSE(without.initialize());
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("]: an instance of a dependent core component has not been created"), std::string::npos) << err;
    QList<bool> answers;
    // Called directly on a controller that failed to start, the method still answers, so a direct
    // caller is not left waiting.
    without.contactExists("hash", ContactExists::direct([&answers](bool e) { answers << e; }));
    EXPECT_EQ(answers, QList<bool>{false});
}
