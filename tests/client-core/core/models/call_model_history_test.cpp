/*
 * Runs a CallModel over a real LocalCallsStorage in a temporary SQLite file, while the call APIs
 * and settings are fakes. Tests write records straight into the storage and then look them up or
 * delete them through the model, so both must share the same storage object. The storage has to be
 * initialized before the model, and the last test pins down what happens when it is not.
 */
#include "core/cryptocontainer/zorvek/qsqlitedriver.h"
#include "core/controllers/statedispatcher.h"
#include "core/models/call_model.h"
#include "core/storages/localcallsstorage.h"
#include "support/fakecallapis.h"
#include "support/fakelocalsettingsstorage.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

class CallModelHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The connection name is a fresh UUID for each fixture, so one test cannot replace a
        // connection registered by another. Qt takes ownership of the driver passed in here.
        db_ = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, connectionName_);
        db_.setDatabaseName(dir_.filePath(QStringLiteral("calls.db")));
        ASSERT_TRUE(db_.open());
        QSqlQuery query(db_);
        // This table and Chats are made by hand before the storage is initialized on the
        // connection. Chats 1 and 2 are the ones the tests file their calls under.
        ASSERT_TRUE(query.exec(QStringLiteral(
            "CREATE TABLE storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)")));
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE Chats(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL)")));
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO Chats(id) VALUES(1)")));
        ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO Chats(id) VALUES(2)")));
        storage_ = std::make_shared<LocalCallsStorage>(nullptr, db_);
        ASSERT_TRUE(storage_->initialize());
        for (CoreComponent* c : std::initializer_list<CoreComponent*>{dispatcher_.get(), api_.get(), groupApi_.get(),
                                                                       settings_.get()})
            ASSERT_TRUE(c->initialize());
        model_ = modelOver(storage_);
        ASSERT_TRUE(model_->initialize());
    }

    void TearDown() override
    {
        // The order matters: the model stops while its storage still exists, then the model and
        // the storage go, and only then is the database closed.
        model_->deInitialize();
        model_.reset();
        storage_.reset();
        db_.close();
        // Qt expects no QSqlDatabase handle to a connection to remain when it is removed, so the
        // member is overwritten with an empty one first.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
    }

    // Only builds the model; the caller decides whether to initialize it. That lets the last test
    // pass a null or unstarted storage and look at the result.
    std::shared_ptr<CallModel> modelOver(std::shared_ptr<LocalCallsStorage> storage)
    {
        return std::make_shared<CallModel>(nullptr, dispatcher_, api_, groupApi_, std::move(storage), settings_,
                                           nullptr, nullptr);
    }

    qint64 addCall(const QString& callId, qint64 chatId)
    {
        CoreApi::CallRecordEntity record;
        record.callId = callId;
        record.chatId = chatId;
        record.dateTime = QDateTime::fromMSecsSinceEpoch(1700000000000);
        // EXPECT is used because ASSERT macros cannot return from a function that has a return
        // value. The id returned below is read back from the same record after the storage has
        // added it.
        EXPECT_TRUE(storage_->addCallRecord(record));
        return record.id;
    }

    QTemporaryDir dir_;
    const QString connectionName_ = QUuid::createUuid().toString();
    QSqlDatabase db_;
    std::shared_ptr<LocalCallsStorage> storage_;
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    std::shared_ptr<FakeCallApi> api_ = std::make_shared<FakeCallApi>(CallTimeSource::system());
    std::shared_ptr<FakeGroupCallApi> groupApi_ = std::make_shared<FakeGroupCallApi>(CallTimeSource::system());
    std::shared_ptr<FakeLocalSettingsStorage> settings_ = std::make_shared<FakeLocalSettingsStorage>();
    std::shared_ptr<CallModel> model_;
};

TEST_F(CallModelHistoryTest, ACallIsFoundByItsCallIdAndDeletedByItsRecordId)
{
    const qint64 first = addCall(QStringLiteral("call-a"), 1);
    addCall(QStringLiteral("call-b"), 1);

    const auto found = model_->getCallRecordByCallId(QStringLiteral("call-a"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, first);
    EXPECT_EQ(found->chatId, 1);
    // An unknown call id and a null one both give an empty result rather than an error.
    EXPECT_FALSE(model_->getCallRecordByCallId(QStringLiteral("call-z")));
    EXPECT_FALSE(model_->getCallRecordByCallId(QString()));

    // Deletion goes by the record id the storage assigned, not by the call id used for the lookup.
    // The second call shares the chat and must survive.
    model_->deleteCallHistoryRecord(first);
    EXPECT_FALSE(model_->getCallRecordByCallId(QStringLiteral("call-a")));
    EXPECT_TRUE(model_->getCallRecordByCallId(QStringLiteral("call-b")));
}

TEST_F(CallModelHistoryTest, AChatsCallsGoTogetherAndOtherChatsKeepTheirs)
{
    addCall(QStringLiteral("one"), 1);
    addCall(QStringLiteral("two"), 1);
    addCall(QStringLiteral("three"), 2);

    // Both calls of chat 1 go in one step; the call in chat 2 shows that the deletion is limited
    // by chat.
    model_->deleteChatCallHistoryRecords(1);
    EXPECT_FALSE(model_->getCallRecordByCallId(QStringLiteral("one")));
    EXPECT_FALSE(model_->getCallRecordByCallId(QStringLiteral("two")));
    EXPECT_TRUE(model_->getCallRecordByCallId(QStringLiteral("three")));
}

TEST_F(CallModelHistoryTest, WithoutAStartedStorageTheModelDoesNotStart)
{
    // Each capture must be closed by GetCapturedStderr before the next begins, as GoogleTest
    // allows one stderr capture at a time. Reading the text also tells the two refusals apart,
    // which a bare false would not.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(modelOver(nullptr)->initialize());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("has not been created"), std::string::npos);

    testing::internal::CaptureStderr();
    // The database is open and already holds the tables, but initialize was never called on this
    // storage object, and that alone must stop the model.
    EXPECT_FALSE(modelOver(std::make_shared<LocalCallsStorage>(nullptr, db_))->initialize());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("has not been initialized"), std::string::npos);
}

}  // namespace
