/*
 * Checks that LocalMessagesStorage::initialize() brings message databases of older versions to
 * version 20 without losing messages, files, thumbnails or statuses. A test copies a prepared
 * container, opens it, may change it by SQL to provoke a special case, and then initializes the
 * storage. Calling initialize() again on the same connection plays the part of the next program
 * start. The outcome is read by SQL, through the storage and from the container's files, and the
 * schema is compared with that of a newly created database.
 */
#include "oldermessagestores.h"

#include "client-core/core/cryptocontainer/container/containertestsupport.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/storages/localmessagesstorage.h"

#include <QFile>
#include <QSqlQuery>

namespace {

// Tests call openFixture() first, because it sets the container and connection that initialize(),
// query() and exec() use.
class MessagesMigrationTest : public ContainerTest
{
protected:
    // A copy of the fixture, opened; the storage is not initialised yet.
    void openFixture(int version)
    {
        // QFile::copy() does not overwrite, so the target path must be free; a test that opens
        // several fixtures has to remove the previous copy.
        ASSERT_TRUE(QFile::copy(oldermessagestores::fixturePath(version), containerPath()));
        // The copy takes over the permissions of its source, and a read-only fixture would make
        // the migration's writes fail.
        QFile::setPermissions(containerPath(), QFile::ReadOwner | QFile::WriteOwner);
        container_ = makeContainer();
        ASSERT_EQ(open(*container_, containerPath(), QString::fromLatin1(oldermessagestores::kPassword)),
                  CoreApi::OpenContainerResult::Ok);
        db_ = container_->database();
    }

    // Replaces the storage with a new one on the same open database. The result is handed back
    // unchecked because some tests expect a step to fail.
    bool initialize()
    {
        storage_ = std::make_unique<LocalMessagesStorage>(nullptr, db_, container_, nullptr);
        return storage_->initialize();
    }

    QStringList query(const QString& sql) const { return rows(db_, sql); }
    QString version() const
    {
        const QStringList values =
            query(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key = 'LocalMessagesStorage'"));
        // Gives an empty string when no version row exists, where indexing the list would be out
        // of range.
        return values.value(0);
    }
    void exec(const QString& sql) const
    {
        QSqlQuery q(db_);
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
    // The schema of the message tables as "table|column" and index names.
    QStringList schema() const
    {
        QStringList items;
        // A missing table yields no rows and no error, so it shows up as missing items in the
        // comparison.
        for (const char* table : {"Messages", "MessageStatuses", "MessagePreviews", "MessageResizes", "MessagesText"}) {
            for (const QString& column :
                 query(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(QLatin1String(table))))
                items << QLatin1String(table) + QLatin1Char('|') + column;
        }
        // Indexes SQLite makes by itself are left out through their sqlite_ prefix.
        items << query(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('index', 'trigger') AND name NOT "
                                      "LIKE 'sqlite_%' AND tbl_name IN ('Messages', 'MessageStatuses', "
                                      "'MessageResizes') ORDER BY name"));
        // Columns added by a migration come last; they are read by name.
        items.sort();
        return items;
    }

    std::shared_ptr<CoreApi::CryptoContainer> container_;
    QSqlDatabase db_;
    // The last member, so it is destroyed first, while the connection and the container still
    // exist.
    std::unique_ptr<LocalMessagesStorage> storage_;
};

// The schema a fresh database gets.
QStringList freshSchema()
{
    // Declared first so that the directory is removed after the storage, query and container that
    // use it are gone.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/fresh.bin");
    auto container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
    container->createContainer(path, QStringLiteral("fresh"), 1048576);
    QSqlQuery q(container->database());
    // An id is all these two tables need here, as their own columns are not part of the compared
    // list.
    q.exec(QStringLiteral("CREATE TABLE Chats(id INTEGER PRIMARY KEY)"));
    q.exec(QStringLiteral("CREATE TABLE Contacts(id INTEGER PRIMARY KEY)"));
    LocalMessagesStorage storage(nullptr, container->database(), container, nullptr);
    EXPECT_TRUE(storage.initialize());
    QStringList items;
    // The table list, the index query and the final sort must stay the same as in schema(), or the
    // comparison would report a difference that no migration caused.
    for (const char* table : {"Messages", "MessageStatuses", "MessagePreviews", "MessageResizes", "MessagesText"}) {
        q.exec(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(QLatin1String(table)));
        while (q.next())
            items << QLatin1String(table) + QLatin1Char('|') + q.value(0).toString();
    }
    q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('index', 'trigger') AND name NOT LIKE "
                          "'sqlite_%' AND tbl_name IN ('Messages', 'MessageStatuses', 'MessageResizes') ORDER BY name"));
    while (q.next())
        items << q.value(0).toString();
    items.sort();
    return items;
}

// From one version below the current one, a single step has to match a fresh schema and leave the
// stored message readable through the storage.
TEST_F(MessagesMigrationTest, Version19RunsOnlyTheLastStep)
{
    openFixture(19);
    // Any earlier step would meet a column or table that already exists.
    ASSERT_TRUE(initialize());
    EXPECT_EQ(version(), QStringLiteral("20"));
    EXPECT_EQ(schema(), freshSchema());
    auto message = makeMessageRecord();
    ASSERT_TRUE(storage_->getMessageById(42, message));
    EXPECT_EQ(message->text, QStringLiteral("kept text"));
    EXPECT_EQ(message->deliveryStatus, 2);
    EXPECT_FALSE(message->mentioned);
}

TEST_F(MessagesMigrationTest, Version0RunsEveryStepToTheFreshSchema)
{
    openFixture(0);
    ASSERT_TRUE(initialize());
    EXPECT_EQ(version(), QStringLiteral("20"));
    EXPECT_EQ(schema(), freshSchema());
    // These names belong to tables that are needed just while steps run; one left behind would
    // block a step that wants to create it.
    EXPECT_EQ(query(QStringLiteral("SELECT name FROM sqlite_master WHERE name IN ('old_messages', "
                                   "'old_messageStatuses', 'old_messageStatuses_two', 'thumbnails_from_messages')")),
              QStringList());
    // This setting belongs to the connection, so if a step left it off, later deletes through the
    // same connection would no longer cascade.
    EXPECT_EQ(query(QStringLiteral("PRAGMA foreign_keys")), QStringList{"1"});

    // Ids spread by a multiple of 65536 below 2^31 from the stored 47.
    const qint64 sequence =
        query(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'Messages'")).value(0).toLongLong();
    // For example, 47 + 3 * 65536 = 196655 passes, since 196608 is divisible by 65536. The two
    // bounds below are needed too, as a smaller sequence could also leave remainder 0.
    EXPECT_EQ((sequence - 47) % 65536, 0);
    EXPECT_GE(sequence, 47);
    EXPECT_LT(sequence - 47, qint64(1) << 31);

    // Files: one move into chat 5, one link into chat 9, three new paths;
    // what no message names leaves "/" and "/files".
    EXPECT_EQ(query(QStringLiteral("SELECT id || '|' || contentFileName FROM Messages WHERE contentFileName IS NOT NULL "
                                   "ORDER BY id")),
              (QStringList{"41|/.chats/5/photo.jpg", "42|/.chats/5/photo.jpg", "43|/.chats/9/photo.jpg",
                           "44|/.chats/12/stuck.bin", "45|/.chats/12/doc.txt", "46|/files/partial.bin"}));
    // The content still names the old path, which shows that the bytes came along unchanged under
    // the new name.
    EXPECT_EQ(readFile(*container_, QStringLiteral("/.chats/9/photo.jpg")), QByteArray("/files/photo.jpg content"));
    // The same iNode under both paths means that chat 9 got a link and not a second copy of the
    // data.
    EXPECT_EQ(container_->getFileInfo(QStringLiteral("/.chats/9/photo.jpg")).iNode,
              container_->getFileInfo(QStringLiteral("/.chats/5/photo.jpg")).iNode);
    for (const char* gone : {"/files/photo.jpg", "/files/unused.bin", "/stray.txt", "/doc.txt"})
        EXPECT_FALSE(container_->fileExist(QLatin1String(gone))) << gone;
    // Stays although it lies in /files, because message 46 still names it there.
    EXPECT_TRUE(container_->fileExist(QStringLiteral("/files/partial.bin")));

    // Thumbnails: numbered after the container's own, counted once.
    const QStringList own = query(QStringLiteral("SELECT min(Id) FROM thumbnails"));
    EXPECT_EQ(query(QStringLiteral("SELECT CAST(t.thumbnail AS TEXT) || '|' || t.refCount || '|' || (t.Id > %1) FROM "
                                   "Messages m JOIN thumbnails t ON t.Id = m.thumbnailid WHERE m.id = 41")
                        .arg(own.value(0))),
              QStringList{"thumb41|1|1"});
    EXPECT_EQ(query(QStringLiteral("SELECT thumbnailid FROM Messages WHERE id = 42")), QStringList{"NULL"});

    // Statuses keyed by the sender identity; the two receivers' "delivered"
    // rows become one.
    EXPECT_EQ(query(QStringLiteral("SELECT status || '|' || lastStatusChange FROM MessageStatuses WHERE senderHash = "
                                   "CAST('hb' AS BLOB) AND senderMessageId = 101 ORDER BY status")),
              (QStringList{"2|16", "3|20", "1024|11"}));
    // Every text in the full-text table under its message id.
    EXPECT_EQ(query(QStringLiteral("SELECT rowid || '|' || text FROM MessagesText ORDER BY rowid")),
              (QStringList{"41|first photo", "42|second", "43|third", "44|stuck", "45|root doc", "46|partial",
                           "47|plain text"}));
    QList<qint64> found;
    // Searching through the storage proves that the filled table is usable: the prefix "pla" finds
    // "plain text" in chat 9.
    ASSERT_TRUE(storage_->searchChatMessages(9, QStringLiteral("pla"), 0, 10, &found));
    EXPECT_EQ(found, QList<qint64>{47});
}

// One file that cannot be moved must not fail the whole migration. The message keeps the old path
// and the file stays there, so row and file still agree.
TEST_F(MessagesMigrationTest, AFileThatCannotMoveKeepsItsPath)
{
    openFixture(0);
    // An open file cannot be moved.
    auto held = container_->openFile(QStringLiteral("/files/stuck.bin"));
    ASSERT_EQ(held->open(CoreApi::FileOpenMode::Read), CoreApi::FileOpStatus::Ok);
    ASSERT_TRUE(initialize());
    // Held open until initialize() has returned, so the file is in use during the whole migration.
    held->close();
    EXPECT_EQ(query(QStringLiteral("SELECT contentFileName FROM Messages WHERE id = 44")),
              QStringList{"/files/stuck.bin"});
    EXPECT_TRUE(container_->fileExist(QStringLiteral("/files/stuck.bin")));
    EXPECT_FALSE(container_->fileExist(QStringLiteral("/.chats/12/stuck.bin")));
}

TEST_F(MessagesMigrationTest, TheSpreadSequenceSurvivesTheRebuild)
{
    // Stored sequence, and what it may become: 0 and 1 are not spread (the
    // rebuild then continues after the largest id, 47); a larger one grows
    // by a multiple of 65536 and is not lost with the old table.
    for (qint64 stored : {0, 1, 100000}) {
        SCOPED_TRACE(stored);
        openFixture(0);
        // Changed before initialize(), since the steps read the stored sequence when they run.
        exec(QStringLiteral("UPDATE sqlite_sequence SET seq = %1 WHERE name = 'Messages'").arg(stored));
        ASSERT_TRUE(initialize());
        const qint64 sequence =
            query(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'Messages'")).value(0).toLongLong();
        if (stored <= 1) {
            EXPECT_EQ(sequence, 47);
        } else {
            // For 100000 a result of 165536 would pass. A result of 47 would mean that the rebuilt
            // table forgot the sequence, and ids already used could be given out again.
            EXPECT_GE(sequence, stored);
            EXPECT_EQ((sequence - stored) % 65536, 0);
        }
        // The storage goes before its database is closed and the container before its file is
        // removed; the next round then finds the path free for its copy.
        storage_.reset();
        container_->closeDB();
        container_.reset();
        QFile::remove(containerPath());
    }
}

TEST_F(MessagesMigrationTest, RepliesGetTheirTargetsSenderHash)
{
    openFixture(7);
    ASSERT_TRUE(initialize());
    // Joining a null with || makes the whole string null in SQLite, so ifnull() keeps the id
    // visible for rows without a hash.
    EXPECT_EQ(query(QStringLiteral("SELECT id || '|' || ifnull(CAST(replyMessageSenderHash AS TEXT), 'NULL') FROM "
                                   "Messages ORDER BY id")),
              (QStringList{"42|NULL", "48|hb", "49|NULL"}));
    // Statuses are listed by sender hash and sender message id, the pair that identifies them
    // after the migration.
    EXPECT_EQ(query(QStringLiteral("SELECT CAST(senderHash AS TEXT) || '|' || senderMessageId || '|' || status || '|' || "
                                   "lastStatusChange FROM MessageStatuses ORDER BY senderMessageId")),
              (QStringList{"hb|101|3|20", "me|200|1|30"}));
}

// Plants one obstacle at a time, checks that the failed step left its data alone, removes the
// obstacle and starts again. Finished steps are not repeated: the stored number is that of the
// step still to run, so a failure in step 6 leaves version 6, and success there moves it to 7.
TEST_F(MessagesMigrationTest, FailedStepsKeepTheRowsAndTheNextStartResumes)
{
    openFixture(0);
    const auto messageCount = [this] { return query(QStringLiteral("SELECT count(*) FROM Messages")); };

    // Step 6 meets a table of the name it needs for the thumbnails.
    exec(QStringLiteral("CREATE TABLE thumbnails_from_messages(x)"));
    EXPECT_FALSE(initialize());
    EXPECT_EQ(version(), QStringLiteral("6"));
    EXPECT_EQ(messageCount(), QStringList{"7"});
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM MessageStatuses")), QStringList{"10"});
    // The old thumbnail column must still be there, because the failed step has not moved its
    // content elsewhere.
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM pragma_table_info('Messages') WHERE name = 'thumbnail'")),
              QStringList{"1"});
    // A failed step also has to leave foreign keys switched on.
    EXPECT_EQ(query(QStringLiteral("PRAGMA foreign_keys")), QStringList{"1"});
    exec(QStringLiteral("DROP TABLE thumbnails_from_messages"));

    // Step 7 cannot move the statuses aside.
    exec(QStringLiteral("CREATE TABLE old_messageStatuses_two(x)"));
    // This start completes step 6, now free of its obstacle, before it stops at 7.
    EXPECT_FALSE(initialize());
    EXPECT_EQ(version(), QStringLiteral("7"));
    EXPECT_EQ(messageCount(), QStringList{"7"});
    // All four status rows of message 42 are still keyed by message id, as the step that regroups
    // them did not go through.
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM MessageStatuses WHERE messageId = 42")), QStringList{"4"});
    exec(QStringLiteral("DROP TABLE old_messageStatuses_two"));

    // Step 12 finds its column already there.
    exec(QStringLiteral("ALTER TABLE Messages ADD COLUMN downloadUrl TEXT"));
    EXPECT_FALSE(initialize());
    EXPECT_EQ(version(), QStringLiteral("12"));
    EXPECT_EQ(messageCount(), QStringList{"7"});
    // The texts were moved by a step before 12, and a later failure does not undo that.
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM MessagesText")), QStringList{"7"});
    // The step adds this column itself, so the one planted here has to go before the next start.
    exec(QStringLiteral("ALTER TABLE Messages DROP COLUMN downloadUrl"));
    // A preview stored before previews were checked.
    exec(QStringLiteral("INSERT INTO MessagePreviews(messageId, url) VALUES(41, 'https://example.org')"));

    ASSERT_TRUE(initialize());
    EXPECT_EQ(version(), QStringLiteral("20"));
    // The older preview is kept and counts as valid, with an empty sign.
    EXPECT_EQ(query(QStringLiteral("SELECT valid || '|' || sign FROM MessagePreviews")), QStringList{"1|"});
    EXPECT_EQ(schema(), freshSchema());
    EXPECT_EQ(messageCount(), QStringList{"7"});
}

}  // namespace
