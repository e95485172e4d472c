/*
 * Exercises ExternalStorageManager on real files: creating the directory and database, sharing one
 * connection between managers of the same path, failing to initialise, and working on a separate
 * thread. A manager has a closed database after construction, opens it in initialize() and closes
 * it in deInitialize(). Connections are registered in Qt's process-wide list under the file path,
 * which is why a second manager can find the first one's and why the fixture clears them after
 * each test.
 */
#include "core/storages/externalstoragemanager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

namespace {

class ExternalStorageManagerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // connectionNames() returns a list of its own, so removing entries does not disturb the
        // loop. The prefix check limits the removal to this test's directory, which still exists
        // at this point because dir_ is destroyed later.
        for (const QString& name : QSqlDatabase::connectionNames()) {
            if (name.startsWith(dir_.path()))
                QSqlDatabase::removeDatabase(name);
        }
    }

    QTemporaryDir dir_;
};

TEST_F(ExternalStorageManagerTest, CreatesMissingProfileDirectoryAndDatabaseFile)
{
    // Neither profiles nor 0123 exists yet, so initialize() has to create both levels.
    const QString path = dir_.filePath(QStringLiteral("profiles/0123/unencrypted_db_file"));
    {
        ExternalStorageManager manager(nullptr, path);
        EXPECT_FALSE(manager.database().isOpen());
        ASSERT_TRUE(manager.initialize());
        EXPECT_TRUE(manager.database().isOpen());
        EXPECT_EQ(manager.database().databaseName(), path);
        QSqlQuery query(manager.database());
        // SQLite writes nothing to a new file until the first change, so without a table the
        // header check below would find an empty file.
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t(v TEXT)")));
        manager.deInitialize();
        EXPECT_FALSE(manager.database().isOpen());
    }
    ASSERT_TRUE(QFileInfo(path).isFile());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The SQLite header is 15 characters and a zero byte; the explicit length 16 keeps that zero
    // in the comparison.
    EXPECT_EQ(file.read(16), QByteArray("SQLite format 3\0", 16));
}

TEST_F(ExternalStorageManagerTest, SecondManagerOfThePathSharesTheConnection)
{
    const QString path = dir_.filePath(QStringLiteral("unencrypted_db_file"));
    ExternalStorageManager first(nullptr, path);
    ASSERT_TRUE(first.initialize());
    // The second manager is never initialised, yet it reports an open database because the
    // connection is shared.
    ExternalStorageManager second(nullptr, path);
    EXPECT_EQ(QSqlDatabase::connectionNames().count(path), 1);
    EXPECT_EQ(second.database().connectionName(), path);
    // The same driver pointer shows one shared connection, not two connections to one file.
    EXPECT_EQ(second.database().driver(), first.database().driver());
    EXPECT_TRUE(second.database().isOpen()) << "the shared connection was opened by the first manager";

    QSqlQuery write(first.database());
    ASSERT_TRUE(write.exec(QStringLiteral("CREATE TABLE t(v TEXT)")));
    ASSERT_TRUE(write.exec(QStringLiteral("INSERT INTO t VALUES('x')")));
    QSqlQuery read(second.database());
    ASSERT_TRUE(read.exec(QStringLiteral("SELECT v FROM t")) && read.next());
    EXPECT_EQ(read.value(0).toString(), QStringLiteral("x"));
    first.deInitialize();
}

TEST_F(ExternalStorageManagerTest, SecondManagerOnTheCoreThreadSharesTheConnection)
{
    // As the core builds them: constructed here, living on the core thread;
    // the first one also without a thread of its own.
    auto thread = std::make_shared<QThread>();
    thread->start();
    // Each pass uses its own directory, and so its own connection name; the connection of the
    // first pass cannot be picked up in the second.
    for (const bool firstOnThread : {true, false}) {
        SCOPED_TRACE(firstOnThread);
        const QString path = dir_.filePath(firstOnThread ? QStringLiteral("a/unencrypted_db_file")
                                                         : QStringLiteral("b/unencrypted_db_file"));
        auto first = std::make_unique<ExternalStorageManager>(firstOnThread ? thread : nullptr, path);
        ASSERT_TRUE(first->initialize());
        auto second = std::make_unique<ExternalStorageManager>(thread, path);
        EXPECT_EQ(QSqlDatabase::connectionNames().count(path), 1);
        EXPECT_EQ(second->database().connectionName(), path);
        EXPECT_EQ(second->database().driver(), first->database().driver());
        EXPECT_TRUE(second->database().isOpen());
        first->deInitialize();
    }
    thread->quit();
    // Destroying a QThread that is still running aborts the process, so the test waits for it to
    // finish.
    thread->wait();
}

TEST_F(ExternalStorageManagerTest, DirectoryThatCannotBeCreatedFailsInitialisation)
{
    // A regular file stands where the directory would have to be.
    QFile blocker(dir_.filePath(QStringLiteral("blocker")));
    // Opening for writing creates the file, which stays on disk, empty, after the close.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir_.filePath(QStringLiteral("blocker/profile/unencrypted_db_file"));
    ExternalStorageManager manager(nullptr, path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(manager.initialize());
    const std::string err = testing::internal::GetCapturedStderr();
    // The message tells this failure at the directory step from a failure to open the database.
    EXPECT_NE(err.find("unable to create directory"), std::string::npos) << err;
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_FALSE(manager.database().isOpen());
}

TEST_F(ExternalStorageManagerTest, FileThatIsNotADatabaseFailsToOpen)
{
    // SQLite opens lazily; the directory in place of the file fails at once.
    const QString path = dir_.filePath(QStringLiteral("unencrypted_db_file"));
    // The parent directory exists, so initialisation gets past the directory step and fails at the
    // open itself.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("unencrypted_db_file")));
    ExternalStorageManager manager(nullptr, path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(manager.initialize());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("unable to open database"), std::string::npos) << err;
    EXPECT_FALSE(manager.isInitialized());
}

TEST_F(ExternalStorageManagerTest, OpensOnItsOwnThread)
{
    auto thread = std::make_shared<QThread>();
    thread->start();
    const QString path = dir_.filePath(QStringLiteral("unencrypted_db_file"));
    auto manager = std::make_unique<ExternalStorageManager>(thread, path);
    EXPECT_EQ(manager->thread(), thread.get());
    // The driver belongs to the thread even before initialize(), as Qt expects a connection to be
    // used from the thread that owns it.
    EXPECT_EQ(manager->database().driver()->thread(), thread.get());
    ASSERT_TRUE(manager->initialize());
    EXPECT_TRUE(manager->database().isOpen());
    manager->deInitialize();
    EXPECT_FALSE(manager->database().isOpen());
    thread->quit();
    thread->wait();
    // The manager is destroyed after its thread has stopped, whereas the managers in the sharing
    // test go while the thread still runs.
    manager.reset();
}

}  // namespace
