/*
 * Checks that StorageRow reads the current row of a query exactly as QSqlQuery::value() would. The
 * fixture fills a table with integers, text, blobs and NULLs, and the tests compare both readings
 * cell by cell, then again after a prepared query is rerun. A small driver and result made up
 * here, whose handed-out values differ from the cached ones, show whether a foreign result is read
 * through its own data(). In all the tests the row object is made after exec() and then follows
 * the query through next().
 */
#include "client-core/core/storages/storagedbtest.h"
#include "core/storages/storagerow.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtSql/private/qsqlcachedresult_p.h>

namespace {

// A cached result that keeps the row numbers 0 and 1 and hands out each
// plus 100: a result whose kept row is not what it hands out.
class StorageRowOtherValuesResult : public QSqlCachedResult
{
public:
    // The base class keeps the private object passed by reference and deletes it with the result.
    explicit StorageRowOtherValuesResult(const QSqlDriver* driver)
        : QSqlCachedResult(*new QSqlCachedResultPrivate(this, driver))
    {
    }

protected:
    // A row has one column, so index is the only cell to fill. Returning false after the rows 0
    // and 1 ends the result.
    bool gotoNext(ValueCache& values, int index) override
    {
        if (next_ >= 2)
            return false;
        values[index] = QVariant(qlonglong(next_++));
        return true;
    }
    // The cached 0 is handed out as 100 and the cached 1 as 101, so a reader that goes straight to
    // the cache is found out.
    QVariant data(int i) override { return QVariant(QSqlCachedResult::data(i).toLongLong() + 100); }
    bool reset(const QString&) override
    {
        next_ = 0;
        // The cache needs the column count before the first fetch, and QSqlQuery::next() refuses a
        // result that is not both active and a select. The statement text is ignored, so any
        // string will run.
        init(1);
        setSelect(true);
        setActive(true);
        return true;
    }
    int size() override { return -1; }
    int numRowsAffected() override { return 0; }
    QSqlRecord record() const override
    {
        QSqlRecord columns;
        columns.append(QSqlField(QStringLiteral("n"), QVariant::LongLong));
        return columns;
    }

private:
    int next_ = 0;
};

class StorageRowOtherValuesDriver : public QSqlDriver
{
public:
    bool hasFeature(DriverFeature) const override { return false; }
    bool open(const QString&, const QString&, const QString&, const QString&, int, const QString&) override
    {
        // QSqlQuery::exec() refuses to run on a driver that is not marked open or that has an open
        // error.
        setOpen(true);
        setOpenError(false);
        return true;
    }
    void close() override { setOpen(false); }
    QSqlResult* createResult() const override { return new StorageRowOtherValuesResult(this); }
};

class StorageRowTest : public StorageDbTest
{
protected:
    void SetUp() override
    {
        StorageDbTest::SetUp();
        sql(QStringLiteral("CREATE TABLE Cells(i INTEGER, r REAL, t TEXT, b BLOB, u)"));
        // Column u has no declared type, so it keeps the NULL, integer, text and blob as given.
        // 3000000001 does not fit a 32-bit int, which sets toInt() apart from toInt64(), and the
        // accented letter takes two bytes in UTF-8.
        sql(QString::fromUtf8("INSERT INTO Cells VALUES(5, 2.5, 'x', X'0102', NULL), "
                              "(NULL, NULL, NULL, NULL, 7), "
                              "(3000000001, -1.5, 'h\xc3\xa9llo', X'', 'text'), "
                              "(0, 0.0, '', X'00ff', X'41')"));
    }
};

struct StorageRowExpected
{
    qint64 i;
    QString t;
    QByteArray b;
    bool iNull;
};

}  // namespace

// Every column of every row reads as the query's own value() gives it, on a
// forward-only query whose row is read in place and on one that seeks.
TEST_F(StorageRowTest, ReadsEveryColumnAsTheQueryHandsItOut)
{
    // The entries stand in rowid order, which is the order of insertion. QString compares null and
    // empty as equal, so the QString() of the last row also matches its stored empty text.
    const StorageRowExpected expected[] = {
        {5, QStringLiteral("x"), QByteArray("\x01\x02", 2), false},
        {0, QString(), QByteArray(), true},
        {3000000001LL, QString::fromUtf8("h\xc3\xa9llo"), QByteArray(""), false},
        {0, QString(), QByteArray("\x00\xff", 2), false},
    };
    for (const bool forwardOnly : {true, false}) {
        QSqlQuery query(db_);
        query.setForwardOnly(forwardOnly);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT i, r, t, b, u FROM Cells ORDER BY rowid")));
        StorageRow row(query);
        int n = 0;
        while (query.next()) {
            // Keeps a surplus row from indexing past the four expected entries.
            ASSERT_LT(n, 4);
            const StorageRowExpected& e = expected[n++];
            EXPECT_EQ(row.toInt64(0), e.i) << n;
            EXPECT_EQ(row.isNull(0), e.iNull) << n;
            EXPECT_EQ(row.toString(2), e.t) << n;
            EXPECT_EQ(row.toBytes(3), e.b) << n;
            // The columns are 0 to 4; -1 and 5 check that reads out of range also agree with
            // value().
            for (int c = -1; c <= 5; ++c) {
                const QVariant handed = query.value(c);
                const QVariant read = row.value(c);
                // Type and nullness are compared separately because QVariant's equality converts
                // between types, so an int 5 equals a 64-bit 5.
                EXPECT_EQ(read.userType(), handed.userType()) << n << " column " << c;
                EXPECT_EQ(read.isNull(), handed.isNull()) << n << " column " << c;
                EXPECT_EQ(read, handed) << n << " column " << c;
                EXPECT_EQ(row.toInt(c), handed.toInt()) << n << " column " << c;
                EXPECT_EQ(row.toBool(c), handed.toBool()) << n << " column " << c;
                EXPECT_EQ(row.toBytes(c), handed.toByteArray()) << n << " column " << c;
                EXPECT_EQ(row.toString(c), handed.toString()) << n << " column " << c;
            }
        }
        EXPECT_EQ(n, 4) << "forward only " << forwardOnly;
    }
}

// A query executed again is read with a row taken after that execution.
TEST_F(StorageRowTest, AQueryRunAgainReadsItsNewRows)
{
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    ASSERT_TRUE(query.prepare(QStringLiteral("SELECT t FROM Cells WHERE i = :i")));
    // The id 5 finds the first row and 0 only the last: a NULL in i is never equal to 0 in SQL.
    for (const auto& c : {std::make_pair(qint64(5), QStringLiteral("x")), std::make_pair(qint64(0), QString())}) {
        query.bindValue(QStringLiteral(":i"), c.first);
        ASSERT_TRUE(query.exec());
        StorageRow row(query);
        ASSERT_TRUE(query.next());
        EXPECT_EQ(row.toString(0), c.second);
        EXPECT_FALSE(query.next());
    }
}

// A result of another driver, here one that hands out other values than it
// keeps, is read through value() for every row.
TEST(StorageRowOtherResultTest, ReadsWhatTheQueryHandsOut)
{
    const QString name = QStringLiteral("storage-row-other-values");
    {
        // The registry takes ownership of the driver. The inner scope ends the query and the
        // handle before removeDatabase() is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(new StorageRowOtherValuesDriver, name);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // Forward-only is the mode in which a row may be read in place, so it is the one where the
        // kept values could slip through.
        query.setForwardOnly(true);
        ASSERT_TRUE(query.exec(QStringLiteral("rows")));
        StorageRow row(query);
        QList<qint64> read;
        while (query.next())
            read << row.toInt64(0);
        // Reading the cache directly would give 0 and 1 here.
        EXPECT_EQ(read, (QList<qint64>{100, 101}));
    }
    QSqlDatabase::removeDatabase(name);
}
