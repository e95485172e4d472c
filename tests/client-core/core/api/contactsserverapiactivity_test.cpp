#include "core/api/contactsserverapi.h"
#include "core/cryptocontainer/zorvek/qsqlitedriver.h"
#include "core/network/frontendconnection.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// A connection that sends activity notices, as the chat requests give it
// that slot, recording what it is asked to send.
class ActivitySendingConnection : public FrontendConnection
{
    Q_OBJECT

public:
    ActivitySendingConnection()
        : FrontendConnection(nullptr, nullptr, nullptr)
    {
    }
    QList<QPair<QByteArray, ushort>> sent;

public slots:
    void sendActivityStatus(const QByteArray& receiverHash, ushort status) { sent.append({receiverHash, status}); }
};

class ContactsServerApiActivityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        database_ = QSqlDatabase::addDatabase(new zorvek::QSQLiteDriver, kConnection);
        database_.setDatabaseName(dir_.filePath(QStringLiteral("db")));
        ASSERT_TRUE(database_.open());
        QSqlQuery(database_).exec(QStringLiteral(
            "CREATE TABLE storageMigrationVersionsTable(key TEXT NOT NULL PRIMARY KEY, value INTEGER NOT NULL)"));
        storage_ = std::make_shared<LocalCachedRequestsStorage>(nullptr, database_);
        ASSERT_TRUE(storage_->initialize());
    }
    void TearDown() override
    {
        storage_->deInitialize();
        storage_.reset();
        database_.close();
        database_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnection);
    }

    const QString kConnection = QStringLiteral("contacts-activity-test");
    QTemporaryDir dir_;
    QSqlDatabase database_;
    std::shared_ptr<LocalCachedRequestsStorage> storage_;
};

}  // namespace

TEST_F(ContactsServerApiActivityTest, AnActivityNoticeGoesToTheConnectionsSlotByValue)
{
    auto connection = std::make_shared<ActivitySendingConnection>();
    ASSERT_TRUE(connection->initialize());
    ContactsServerApi api(nullptr, connection, storage_);
    ASSERT_TRUE(api.initialize());
    api.setActivityStatus("receiver", CoreApi::ChatActivity(0xFFFF));
    api.setActivityStatus("other", CoreApi::ChatActivity(2));
    EXPECT_EQ(connection->sent, (QList<QPair<QByteArray, ushort>>{{"receiver", 0xFFFF}, {"other", 2}}));
    api.deInitialize();
    connection->deInitialize();
}

TEST_F(ContactsServerApiActivityTest, WithoutTheSlotTheApiStartsAndSaysSo)
{
    auto connection = std::make_shared<FrontendConnection>(nullptr, nullptr, nullptr);
    ASSERT_TRUE(connection->initialize());
    ContactsServerApi api(nullptr, connection, storage_);
    const bool sends = connection->metaObject()->indexOfSlot("sendActivityStatus(QByteArray,ushort)") >= 0
                       || connection->metaObject()->indexOfSlot("sendActivityStatus(QByteArray,quint16)") >= 0;
    LogCapture warnings("c.cntcs.ap", QtWarningMsg);
    ASSERT_TRUE(api.initialize());
    EXPECT_EQ(warnings.lines().size(), sends ? 0 : 1);
    api.deInitialize();
    connection->deInitialize();
}

#include "contactsserverapiactivity_test.moc"
