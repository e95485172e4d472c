/*
 * Checks what initialize() leaves in SQLite's own tables and how message ids grow from there.
 * SetUp has already initialized one storage, so each test starts from a seeded database and reads
 * or alters sqlite_sequence directly. Two tests run initialize() again on a second storage over
 * the same connection, to show when the sequence is kept and when it is replaced. The other two
 * follow setMessagesSequence() and the add methods, which rely on the 'Messages' row of that
 * table.
 */
#include "messagesstoragetestsupport.h"

namespace {

using MessagesStorageSchemaTest = MessagesStorageTest;

// 4294967296. A seed that is a multiple of it has zeros in its low 32 bits, which leaves 2^32 - 1
// ids before the next possible seed.
constexpr qint64 kSchemaTwoTo32 = qint64(1) << 32;

TEST_F(MessagesStorageSchemaTest, FreshDatabaseGetsTheTablesIndexesVersionAndASpreadSequence)
{
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM sqlite_master WHERE name IN ('Messages', 'MessageStatuses', "
                                    "'MessagePreviews', 'MessagesText', 'MessageResizes') ORDER BY name")),
              (QStringList{"MessagePreviews", "MessageResizes", "MessageStatuses", "Messages", "MessagesText"}));
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name IN "
                                    "('Messages', 'MessageStatuses', 'MessageResizes') AND name NOT LIKE "
                                    "'sqlite_autoindex%' ORDER BY name")),
              (QStringList{"MessageStatusesLastStatusChanged", "MessageStatusesMessageSenderHashSenderMessageId",
                           "MessagesChatIdIndex", "MessagesChatServerMessageId", "MessagesContentFileName",
                           "MessagesDateTimeIndex", "MessagesSenderMessageIdIndex", "ReplyMessageIdIndex",
                           "ResizeMessageIdIndex"}));
    EXPECT_EQ(column(QStringLiteral(
                  "SELECT value FROM storageMigrationVersionsTable WHERE key = 'LocalMessagesStorage'")),
              QStringList{"20"});

    const qint64 seed = scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'Messages'"));
    // scalar() gives -1 when no row comes back, so this also proves that the row exists before the
    // first insert.
    EXPECT_GE(seed, 0);
    // The bound equals 2^63 - 2^32, the largest multiple of 2^32 that a qint64 holds.
    EXPECT_LE(seed, std::numeric_limits<qint64>::max() - kSchemaTwoTo32 + 1);
    EXPECT_EQ(seed % kSchemaTwoTo32, 0);

    // The first message follows the seed and, given no sender id, takes its
    // local id as its sender id.
    const qint64 first = add(textMessage(QStringLiteral("first"), 0));
    EXPECT_EQ(first, seed + 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT senderMessageId FROM Messages WHERE id = %1").arg(first)), first);

    // Another start keeps the sequence and the rows.
    auto again = makeStorage();
    ASSERT_TRUE(again->initialize());
    EXPECT_EQ(scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'Messages'")), seed + 1);
    qint64 second = 0;
    ASSERT_TRUE(again->addNewMessage(textMessage(QStringLiteral("second"), 9), second, false));
    EXPECT_EQ(second, seed + 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT senderMessageId FROM Messages WHERE id = %1").arg(second)), 9);
}

TEST_F(MessagesStorageSchemaTest, SeedReplacesASequenceOfOneOrLess)
{
    // The row exists but its value is too low to count as a seed, so the second initialize() has
    // to overwrite it.
    ASSERT_TRUE(execSql(QStringLiteral("UPDATE sqlite_sequence SET seq = 1 WHERE name = 'Messages'")));
    auto again = makeStorage();
    ASSERT_TRUE(again->initialize());
    const qint64 seed = scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'Messages'"));
    EXPECT_EQ(seed % kSchemaTwoTo32, 0);
    EXPECT_NE(seed, 1);
}

TEST_F(MessagesStorageSchemaTest, ReservingAnIdRaisesTheSequenceByOne)
{
    ASSERT_TRUE(execSql(QStringLiteral("UPDATE sqlite_sequence SET seq = 4294967296 WHERE name = 'Messages'")));
    // The return value is the reserved id itself, 4294967296 + 1. The table moves along with it,
    // which keeps addNewMessage from handing out the same id.
    EXPECT_EQ(storage_->setMessagesSequence(), 4294967297);
    EXPECT_EQ(scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'Messages'")), 4294967297);
    // The reserved id is then used explicitly; the next one follows it.
    ASSERT_TRUE(storage_->addNewMessageWithId(textMessage(QStringLiteral("reserved"), 3), 4294967297));
    EXPECT_EQ(add(textMessage(QStringLiteral("next"), 4)), 4294967298);
}

TEST_F(MessagesStorageSchemaTest, ReservingFailsWithoutASequenceRow)
{
    // SQLite alone would start a new sequence for a table without a row, yet both calls below are
    // expected to fail. 0 is the failure value and so no valid id.
    ASSERT_TRUE(execSql(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'Messages'")));
    EXPECT_EQ(storage_->setMessagesSequence(), 0);
    qint64 id = 0;
    EXPECT_FALSE(storage_->addNewMessage(textMessage(QStringLiteral("x"), 1), id, false));
}

}  // namespace
