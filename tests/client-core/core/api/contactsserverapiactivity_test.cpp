/*
 * Checks how ContactsServerApi hands an activity notice to its connection, and what it logs at
 * start when the connection lacks the slot for it. The fixture opens a SQLite database in a
 * temporary directory and puts an initialised request storage over it. Both tests then build a
 * connection and the API on one pool thread, initialise the connection before the API, and call in
 * from the test's thread. They finish with stop(), which must run before TearDown takes the
 * storage away.
 */
#include "core/api/contactsserverapi.h"
#include "core/components/corethread.h"
#include "core/components/corethreadpool.h"
#include "core/cryptocontainer/zorvek/qsqlitedriver.h"
#include "core/network/frontendconnection.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "core/utils/blockingqueuedcall.h"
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
    explicit ActivitySendingConnection(const std::shared_ptr<CoreThread>& thread)
        : FrontendConnection(thread, nullptr, nullptr)
    {
    }
    QList<QPair<QByteArray, ushort>> sent;

public slots:
    // moc records this as sendActivityStatus(QByteArray,ushort), without the const reference, and
    // that normalised text is what a lookup by signature must match.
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
        // removeDatabase() wants no handle left on the connection, so the storage goes first and
        // the member is then overwritten with an empty handle.
        database_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnection);
    }

    template <typename Connection>
    void stop(std::shared_ptr<Connection>& connection, std::shared_ptr<ContactsServerApi>& api)
    {
        api->deInitialize();
        connection->deInitialize();
        // The references are dropped on the connection's thread, the API before the connection it
        // was given. The captures are by reference, so the caller's pointers are null afterwards.
        invokeBlockingQueued(connection.get(), [&] {
            api.reset();
            connection.reset();
        });
    }

    const QString kConnection = QStringLiteral("contacts-activity-test");
    CoreThreadPool pool_;
    QTemporaryDir dir_;
    QSqlDatabase database_;
    std::shared_ptr<LocalCachedRequestsStorage> storage_;
};

}  // namespace

// The connection and the API on the connection's thread, as the core runs
// them; the calls come from the test's thread.
TEST_F(ContactsServerApiActivityTest, AnActivityNoticeGoesToTheConnectionsSlotByValue)
{
    const auto thread = pool_.getThread(CoreThreadPool::ServerConnectionThread);
    auto connection = std::make_shared<ActivitySendingConnection>(thread);
    ASSERT_TRUE(connection->initialize());
    auto api = std::make_shared<ContactsServerApi>(thread, connection, storage_);
    ASSERT_TRUE(api->initialize());
    // 0xFFFF is the largest ushort, so a narrower or signed step on the way would change it.
    api->setActivityStatus("receiver", CoreApi::ChatActivity(0xFFFF));
    api->setActivityStatus("other", CoreApi::ChatActivity(2));
    QList<QPair<QByteArray, ushort>> sent;
    // Runs on the connection's thread, so the list is copied there after the notices queued
    // earlier.
    invokeBlockingQueued(connection.get(), [&] { sent = connection->sent; });
    EXPECT_EQ(sent, (QList<QPair<QByteArray, ushort>>{{"receiver", 0xFFFF}, {"other", 2}}));
    stop(connection, api);
}

TEST_F(ContactsServerApiActivityTest, WithoutTheSlotTheApiStartsAndSaysSo)
{
    const auto thread = pool_.getThread(CoreThreadPool::ServerConnectionThread);
    auto connection = std::make_shared<FrontendConnection>(thread, nullptr, nullptr);
    ASSERT_TRUE(connection->initialize());
    auto api = std::make_shared<ContactsServerApi>(thread, connection, storage_);
    // ushort and quint16 are one type, but slots are looked up by text, so both spellings are
    // tried. The expected number of warnings follows from the result.
    const bool sends = connection->metaObject()->indexOfSlot("sendActivityStatus(QByteArray,ushort)") >= 0
                       || connection->metaObject()->indexOfSlot("sendActivityStatus(QByteArray,quint16)") >= 0;
    LogCapture warnings("c.cntcs.ap", QtWarningMsg);
    ASSERT_TRUE(api->initialize());
    EXPECT_EQ(warnings.lines().size(), sends ? 0 : 1);
    stop(connection, api);
}

#include "contactsserverapiactivity_test.moc"
