/*
 * Tests LocalSettingsStorage on the database that StorageDbTest provides: rewriting and reading
 * values, counting, clearing old temporary values and upgrading an older table. A subclass with a
 * settable clock makes the stored dates exact. Tests that need an older table create it before the
 * storage is initialized, because that is when the upgrade runs. Results are mostly checked in the
 * table itself, where a row reads as its column values joined by "|".
 */
#include "client-core/core/storages/storagedbtest.h"
#include "core/storages/localsettingsstorage.h"

#include <memory>

namespace {

class ClockedSettingsStorage : public LocalSettingsStorage
{
public:
    using LocalSettingsStorage::LocalSettingsStorage;
    // In milliseconds, while the date column holds whole seconds: 100000 is stored as 100. Tests
    // set it directly before a write.
    qint64 nowMSecs = 100000;

protected:
    qint64 currentMSecsSinceEpoch() const override { return nowMSecs; }
};

class LocalSettingsStorageTest : public StorageDbTest
{
protected:
    // Initializes on whatever tables the test has already made. A failure is recorded but doesn't
    // stop the test, and the caller owns the storage.
    std::unique_ptr<ClockedSettingsStorage> start()
    {
        auto storage = std::make_unique<ClockedSettingsStorage>(nullptr, db_);
        EXPECT_TRUE(storage->initialize());
        return storage;
    }
};

TEST_F(LocalSettingsStorageTest, RewriteKeepsOneRowWithTheSecondWrite)
{
    auto storage = start();
    EXPECT_EQ(rows(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key='LocalSettingsStorage'")),
              QStringList{QStringLiteral("1")});
    // A key without a row reads as a null QVariant.
    EXPECT_TRUE(storage->getValue(QStringLiteral("s"), QStringLiteral("k")).isNull());

    // 100999 ms is stored as 100, so the date is cut down to the second and not rounded.
    storage->nowMSecs = 100999;
    ASSERT_TRUE(storage->setValue(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("first"), true));
    EXPECT_EQ(rows(QStringLiteral("SELECT value, date, isTemp FROM Settings")), QStringList{QStringLiteral("first|100|1")});
    // The second write replaces the date too, 205001 ms giving 205, and clears the temporary flag
    // because the last argument is left out.
    storage->nowMSecs = 205001;
    ASSERT_TRUE(storage->setValue(QStringLiteral("s"), QStringLiteral("k"), 5));
    EXPECT_EQ(rows(QStringLiteral("SELECT section, key, value, date, isTemp FROM Settings")),
              QStringList{QStringLiteral("s|k|5|205|0")});
    EXPECT_EQ(storage->getValue(QStringLiteral("s"), QStringLiteral("k")).toInt(), 5);
    // Keys are per section; byte arrays come back as byte arrays.
    ASSERT_TRUE(storage->setValue(QStringLiteral("t"), QStringLiteral("k"), QByteArray("\x00\x01", 2)));
    const QVariant bytes = storage->getValue(QStringLiteral("t"), QStringLiteral("k"));
    EXPECT_EQ(bytes.type(), QVariant::ByteArray);
    EXPECT_EQ(bytes.toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(storage->getValue(QStringLiteral("s"), QStringLiteral("k")).toInt(), 5);
}

TEST_F(LocalSettingsStorageTest, IncrementCountsWholeNumbersOnly)
{
    auto storage = start();
    const QString section = QStringLiteral("counters");
    struct Case
    {
        const char* key;
        QVariant stored;  // invalid: no row
        bool isTemp;
        bool result;
        // Expected value of the output argument; 77 means that increment left it untouched.
        qint64 count;
        QString after;
    };
    // Success stores the new count as a permanent value, so the temporary 7 becomes "8|0". A
    // refusal keeps both value and flag, as "4x|1" shows. The last case is the largest qint64,
    // where adding one would overflow.
    const Case cases[] = {
        {"missing", QVariant(), false, true, 1, QStringLiteral("1|0")},
        {"text", QStringLiteral("41"), false, true, 42, QStringLiteral("42|0")},
        {"temporary", 7, true, true, 8, QStringLiteral("8|0")},
        {"negative", QStringLiteral("-3"), false, true, -2, QStringLiteral("-2|0")},
        {"not a number", QStringLiteral("4x"), true, false, 77, QStringLiteral("4x|1")},
        {"fraction", QStringLiteral("1.5"), false, false, 77, QStringLiteral("1.5|0")},
        {"at the top", QStringLiteral("9223372036854775807"), false, false, 77,
         QStringLiteral("9223372036854775807|0")},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        // With an invalid QVariant nothing is written, so increment has to create the row itself
        // and start at 1.
        if (c.stored.isValid()) {
            ASSERT_TRUE(storage->setValue(section, key, c.stored, c.isTemp));
        }
        // A starting value that no successful case yields, so a write to it on failure would show.
        qint64 count = 77;
        EXPECT_EQ(storage->increment(section, key, count), c.result) << c.key;
        EXPECT_EQ(count, c.count) << c.key;
        EXPECT_EQ(rows(QStringLiteral("SELECT value, isTemp FROM Settings WHERE section='counters' AND key='%1'")
                           .arg(key)),
                  QStringList{c.after})
            << c.key;
        // Checked for refused increments as well, which must not leave a transaction open either.
        EXPECT_FALSE(inTransaction()) << c.key;
    }
}

TEST_F(LocalSettingsStorageTest, ClearingOldTemporaryValuesKeepsTheSecondItselfAndPermanentOnes)
{
    auto storage = start();
    const QString s = QStringLiteral("s");
    storage->nowMSecs = 100500;
    ASSERT_TRUE(storage->setValue(s, QStringLiteral("temp"), 1, true));
    // The permanent value and the one in the other section are dated 10 s, well before both
    // cutoffs below, so only the flag and the section can save them.
    storage->nowMSecs = 10000;
    ASSERT_TRUE(storage->setValue(s, QStringLiteral("permanent"), 2, false));
    ASSERT_TRUE(storage->setValue(QStringLiteral("other"), QStringLiteral("temp"), 3, true));
    // Inserted directly because setValue would date it; this row has no date.
    sql(QStringLiteral("INSERT INTO Settings(section, key, value) VALUES('s', 'undated', 4)"));

    // The cutoff is cut to whole seconds too: 100999 ms becomes 100, and a value dated 100 is not
    // older than that.
    storage->clearSectionOlderThan(s, QDateTime::fromMSecsSinceEpoch(100999, Qt::UTC));
    EXPECT_EQ(rows(QStringLiteral("SELECT key FROM Settings WHERE section='s' ORDER BY key")),
              (QStringList{QStringLiteral("permanent"), QStringLiteral("temp"), QStringLiteral("undated")}));
    // Now the cutoff is 101, so the temporary value dated 100 goes.
    storage->clearSectionOlderThan(s, QDateTime::fromMSecsSinceEpoch(101000, Qt::UTC));
    EXPECT_EQ(rows(QStringLiteral("SELECT key FROM Settings WHERE section='s' ORDER BY key")),
              (QStringList{QStringLiteral("permanent"), QStringLiteral("undated")}));
    EXPECT_EQ(rows(QStringLiteral("SELECT key FROM Settings WHERE section='other'")), QStringList{QStringLiteral("temp")});

    // Clearing without a cutoff also removes permanent and undated rows, but still only in the
    // given section.
    storage->clearSection(s);
    EXPECT_EQ(rows(QStringLiteral("SELECT section, key FROM Settings")), QStringList{QStringLiteral("other|temp")});
}

TEST_F(LocalSettingsStorageTest, TableOfAnOlderBuildGainsDateAndTemporaryFlag)
{
    // The table has neither date nor isTemp and exists before start(), so initialize has to add
    // both columns and keep the row.
    sql(QStringLiteral("CREATE TABLE Settings(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, section TEXT NOT NULL, "
                       "key TEXT NOT NULL, value TEXT, UNIQUE(section,key))"));
    sql(QStringLiteral("INSERT INTO Settings(section, key, value) VALUES('account', 'state', '3')"));
    auto storage = start();
    EXPECT_EQ(columns(QStringLiteral("Settings")),
              (QStringList{QStringLiteral("id"), QStringLiteral("section"), QStringLiteral("key"),
                           QStringLiteral("value"), QStringLiteral("date"), QStringLiteral("isTemp")}));
    // Rows from before the upgrade get NULL in both new columns, not 0.
    EXPECT_EQ(rows(QStringLiteral("SELECT value, date, isTemp FROM Settings")), QStringList{QStringLiteral("3|NULL|NULL")});
    EXPECT_EQ(rows(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key='LocalSettingsStorage'")),
              QStringList{QStringLiteral("1")});
    EXPECT_FALSE(inTransaction());
    // An undated row never counts as old.
    storage->clearSectionOlderThan(QStringLiteral("account"), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(storage->getValue(QStringLiteral("account"), QStringLiteral("state")).toInt(), 3);
}

TEST_F(LocalSettingsStorageTest, FailingSecondMigrationStepChangesNothing)
{
    // The first step (date) would succeed, the second (isTemp) fails.
    sql(QStringLiteral("CREATE TABLE Settings(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, section TEXT NOT NULL, "
                       "key TEXT NOT NULL, value TEXT, isTemp INTEGER, UNIQUE(section,key))"));
    // Built directly, since start() expects initialize to succeed.
    ClockedSettingsStorage storage(nullptr, db_);
    EXPECT_FALSE(storage.initialize());
    EXPECT_FALSE(storage.isInitialized());
    // No date column is left, so the first step was undone together with the failed second one.
    EXPECT_EQ(columns(QStringLiteral("Settings")),
              (QStringList{QStringLiteral("id"), QStringLiteral("section"), QStringLiteral("key"),
                           QStringLiteral("value"), QStringLiteral("isTemp")}));
    // No version is recorded for a failed upgrade.
    EXPECT_TRUE(rows(QStringLiteral("SELECT value FROM storageMigrationVersionsTable")).isEmpty());
    EXPECT_FALSE(inTransaction());
}

}  // namespace
