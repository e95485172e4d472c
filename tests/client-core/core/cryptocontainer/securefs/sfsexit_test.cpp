/*
 * Checks that a process can call exit in the middle of a table scan and still end normally with
 * code 0. The parent test fills a container and closes it, then starts this same executable again
 * and again with a filter that picks the child test. The container path and the number of rows to
 * read travel in environment variables, and the outcome comes back as the exit status.
 */
#include "sfstestsupport.h"

#include "core/cryptocontainer/securefs/securefs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

using namespace sfstest;

namespace {

const char* const kSfsExitChildContainer = "SFS_EXIT_CHILD_CONTAINER";
const char* const kSfsExitChildRows = "SFS_EXIT_CHILD_ROWS";

}  // namespace

// Run by the test below in a process of its own: scans a few rows, which
// hands blocks to the decryption thread, and exits at once.
TEST(SfsExitChild, ScansAndExits)
{
    const QByteArray container = qgetenv(kSfsExitChildContainer);
    // In an ordinary run of the whole suite the variable is unset, so the child test skips itself.
    if (container.isEmpty())
        GTEST_SKIP() << "only run as the child of AProcessExitingRightAfterAScanExitsCleanly";
    sqlite3* db = nullptr;
    if (open(uri(QString::fromUtf8(container), "pw"), &db) != SQLITE_OK)
        std::_Exit(3);
    exec(db, "PRAGMA cache_size=2");
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &statement, nullptr);
    const int rows = qEnvironmentVariableIntValue(kSfsExitChildRows);
    // The statement and connection stay open on purpose: finalizing or closing them would end the
    // scan before the exit.
    for (int row = 0; row < rows && sqlite3_step(statement) == SQLITE_ROW; ++row) {
    }
    // The exit handlers run while the thread may still be decrypting.
    std::exit(0);
}

TEST(SfsExitTest, AProcessExitingRightAfterAScanExitsCleanly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("container.bin"));
    sqlite3* db = nullptr;
    ASSERT_EQ(open(uri(path, "pw", "sfs_size=100&sfs_stepsize=1048576"), &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB); "
                       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 200) "
                       "INSERT INTO t(v) SELECT randomblob(3000) FROM c"),
              SQLITE_OK);
    sqlite3_close(db);
    // Each count moves the exit to another point of the scan; even 40 leaves 160 of the 200 rows
    // unread.
    for (int rows = 1; rows <= 40; ++rows) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kSfsExitChildContainer), path);
        environment.insert(QString::fromLatin1(kSfsExitChildRows), QString::number(rows));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SfsExitChild.ScansAndExits")});
        // A child that hangs at exit fails here after 30 seconds.
        ASSERT_TRUE(child.waitForFinished(30000)) << "rows " << rows;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "rows " << rows;
        EXPECT_EQ(child.exitCode(), 0) << "rows " << rows;
    }
}
