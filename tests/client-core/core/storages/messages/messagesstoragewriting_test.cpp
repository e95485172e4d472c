/*
 * Exercises how the message storage writes and reads back messages, statuses, resizes, thumbnails,
 * previews and texts, and how those writes group into transactions. The usual path is to store
 * through storage_, then read either the decoded record with getMessageById() or the raw rows with
 * column() and scalar(). Statuses look different in the two views: a delivery status is stored
 * plus one, a content state plus one times 256, an edit mark plus one times 65536. Batches nest
 * and commit at the outermost end, while a write group can be undone alone inside a batch.
 */
#include "messagesstoragetestsupport.h"

#include "core/cryptocontainer/sqlite/sqlitesupport.h"

#include <QSqlDriver>

namespace {

using MessagesStorageWritingTest = MessagesStorageTest;

// Derives the sizes from the width so that expectations can be computed: 300 gives a height of 150
// and 3000 bytes. An empty url makes a resize that cannot be downloaded.
MessageResizeInfo resizeOf(int width, const QByteArray& url)
{
    MessageResizeInfo resize;
    resize.width = width;
    resize.height = width / 2;
    resize.format = 1;
    resize.downloadUrl = url;
    resize.downloadSize = width * 10;
    return resize;
}

TEST_F(MessagesStorageWritingTest, StatusesDecodeFromRawRows)
{
    // Rows as (status, seconds); read is final, content and edit marks apart.
    struct Case
    {
        const char* name;
        QList<QPair<int, int>> rows;
        bool fileStored;
        int delivery;
        int content;
        bool edited;
        int editedAt;
    };
    // A raw value is the decoded number plus one, shifted by 0, 8 or 16 bits: 3 decodes to
    // delivery 2, 1024 = 4 * 256 to content 3, and 131072 = 2 * 65536 to edited. Without a row of
    // their group, delivery and content both read 4. Read wins even over a later uploaded row,
    // while of 768 and 1536 the later one, 6 * 256, gives content 5.
    const Case cases[] = {
        {"no rows", {}, false, 4, 4, false, -1},
        {"read then uploaded", {{3, 1}, {1, 2}}, false, 2, 4, false, -1},
        {"delivered then read", {{2, 1}, {3, 2}}, false, 2, 4, false, -1},
        {"uploading", {{4, 1}}, false, 3, 4, false, -1},
        {"available, file missing", {{1024, 1}}, false, 4, 1, false, -1},
        {"available, file stored", {{1024, 1}}, true, 4, 3, false, -1},
        {"downloading then canceled", {{768, 1}, {1536, 2}}, false, 4, 5, false, -1},
        {"edited then read", {{131072, 1}, {3, 2}}, false, 2, 4, true, 1},
        {"edit mark cleared", {{65536, 1}}, false, 4, 4, false, -1},
    };
    // The available state (1024) is checked against the container: with this file present it reads
    // 3, with a missing file 1.
    ASSERT_TRUE(writeFile(*container_, QStringLiteral("/stored.bin"), QByteArray("content")));
    qint64 senderMessageId = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new number for each case keeps its rows apart, since status rows belong to a message
        // by sender hash and sender message id.
        ++senderMessageId;
        NewMessageInfo info = textMessage(QStringLiteral("status"), senderMessageId);
        MessageContentInfo content;
        content.contentFileName = c.fileStored ? QStringLiteral("/stored.bin") : QStringLiteral("/missing.bin");
        content.fileMimeType = "com.zorvek.filemessage";
        qint64 id = 0;
        ASSERT_TRUE(storage_->addNewMessageWithContent(info, content, id, nullptr, false));
        for (const auto& row : c.rows) {
            // The columns are sender hash, sender message id, status and time. The cast matters:
            // SQLite does not treat a text as equal to a blob, so a plain 'h1' would not match the
            // hash of the message.
            ASSERT_TRUE(execSql(QStringLiteral("INSERT INTO MessageStatuses VALUES(CAST('h1' AS BLOB), %1, %2, %3)")
                                    .arg(senderMessageId)
                                    .arg(row.first)
                                    .arg(at(row.second).toMSecsSinceEpoch())));
        }
        auto message = makeMessageRecord();
        ASSERT_TRUE(storage_->getMessageById(id, message));
        EXPECT_EQ(message->deliveryStatus, c.delivery);
        EXPECT_EQ(message->contentState, c.content);
        EXPECT_EQ(message->edited, c.edited);
        // -1 marks a case without an edit time; the record must then hold an invalid date, not the
        // date of some other status row.
        if (c.editedAt >= 0)
            EXPECT_EQ(message->editedDateTime, at(c.editedAt));
        else
            EXPECT_FALSE(message->editedDateTime.isValid());
    }
}

TEST_F(MessagesStorageWritingTest, StatusWritersPackTheirFields)
{
    const qint64 id = add(textMessage(QStringLiteral("hello"), 5));
    ASSERT_NE(id, 0);
    // Delivery 1 becomes 1 + 1 = 2, content 3 becomes (3 + 1) * 256 = 1024, and the edit flag
    // becomes (1 + 1) * 65536 = 131072. The three rows stand side by side for one message, so
    // writing one group leaves the others in place.
    EXPECT_TRUE(storage_->setMessageStatus(5, "h1", at(1), 1));
    EXPECT_TRUE(storage_->addMessageStatus(5, "h1", at(2), 3));
    EXPECT_TRUE(storage_->replaceMessageStatus(5, "h1", at(3), true));
    EXPECT_EQ(column(QStringLiteral("SELECT status || ':' || lastStatusChange FROM MessageStatuses ORDER BY status")),
              (QStringList{QStringLiteral("2:%1").arg(at(1).toMSecsSinceEpoch()),
                           QStringLiteral("1024:%1").arg(at(2).toMSecsSinceEpoch()),
                           QStringLiteral("131072:%1").arg(at(3).toMSecsSinceEpoch())}));

    // A content state already reached is refused; a delivery status again
    // only refreshes its time.
    EXPECT_FALSE(storage_->addMessageStatus(5, "h1", at(4), 3));
    EXPECT_TRUE(storage_->setMessageStatus(5, "h1", at(5), 1));
    EXPECT_EQ(column(QStringLiteral("SELECT lastStatusChange FROM MessageStatuses WHERE status = 2")),
              QStringList{QString::number(at(5).toMSecsSinceEpoch())});
    // Still three rows: the refused content state added none, and the repeated delivery status
    // updated the row it had.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM MessageStatuses")), 3);
}

TEST_F(MessagesStorageWritingTest, AKnownSenderIdentityUnderAnotherIdIsReplaced)
{
    // Sender hash and sender message id together identify a message. Storing (h1, 5) again under
    // old + 10 therefore has to drop the row under old, or two rows would share one identity.
    const qint64 old = add(textMessage(QStringLiteral("old"), 5));
    ASSERT_NE(old, 0);
    ASSERT_TRUE(storage_->addNewMessageWithId(textMessage(QStringLiteral("new"), 5), old + 10));
    EXPECT_EQ(column(QStringLiteral("SELECT id FROM Messages")), QStringList{QString::number(old + 10)});
    auto message = makeMessageRecord();
    ASSERT_TRUE(storage_->getMessageBySenderMessageId(5, "h1", message));
    EXPECT_EQ(message->id, old + 10);
    EXPECT_EQ(message->text, QStringLiteral("new"));
    EXPECT_FALSE(storage_->getMessageById(old, makeMessageRecord()));
}

TEST_F(MessagesStorageWritingTest, ThumbnailsAndResizesOfFileMessages)
{
    // The thumbnail starts with one reference, so a count of 2 after the insert shows that the
    // message took its own.
    ASSERT_TRUE(execSql(QStringLiteral("INSERT INTO thumbnails(Id, thumbnail, refCount) VALUES(17, "
                                       "CAST('seventeen' AS BLOB), 1)")));
    MessageContentInfo shared;
    shared.contentFileName = QStringLiteral("/.chats/1/a.jpg");
    shared.fileMimeType = "com.zorvek.imagemessage";
    shared.thumbnailId = 17;
    shared.resizes = {resizeOf(100, "u0"), resizeOf(200, "u1"), resizeOf(300, "u2")};
    qint64 id = 0;
    // -5 is a marker that no stored thumbnail is expected to have, so the checks can tell a
    // written out value from one left alone.
    qint64 thumbnail = -5;
    ASSERT_TRUE(storage_->addNewMessageWithContent(textMessage(QString(), 1), shared, id, &thumbnail, false));
    EXPECT_EQ(thumbnail, 17);
    EXPECT_EQ(scalar(QStringLiteral("SELECT thumbnailid FROM Messages WHERE id = %1").arg(id)), 17);
    EXPECT_EQ(scalar(QStringLiteral("SELECT refCount FROM thumbnails WHERE Id = 17")), 2);
    // Resizes are numbered by their position in the list, counting from 0, and keep that order
    // when they are read back.
    EXPECT_EQ(column(QStringLiteral("SELECT resizeNumber || ':' || width FROM MessageResizes WHERE messageId = %1 "
                                    "ORDER BY resizeId")
                         .arg(id)),
              (QStringList{"0:100", "1:200", "2:300"}));
    auto message = makeMessageRecord();
    ASSERT_TRUE(storage_->getMessageById(id, message));
    EXPECT_EQ(message->content.thumbnail, QByteArray("seventeen"));
    ASSERT_EQ(message->content.resizes.size(), 3);
    EXPECT_EQ(message->content.resizes[2].downloadUrl, QByteArray("u2"));

    // Bytes without an id make a new container thumbnail.
    MessageContentInfo bytes;
    bytes.contentFileName = QStringLiteral("/.chats/1/b.jpg");
    bytes.fileMimeType = "com.zorvek.filemessage";
    bytes.thumbnail = "tiny";
    thumbnail = -5;
    ASSERT_TRUE(storage_->addNewMessageWithContent(textMessage(QString(), 2), bytes, id, &thumbnail, false));
    EXPECT_GT(thumbnail, 0);
    // 17 is excluded to prove that the bytes got a row of their own and did not end up on the
    // existing one.
    EXPECT_NE(thumbnail, 17);
    EXPECT_EQ(column(QStringLiteral("SELECT CAST(thumbnail AS TEXT) FROM thumbnails WHERE Id = %1").arg(thumbnail)),
              QStringList{"tiny"});

    // Neither: NULL, and the out value is left alone.
    MessageContentInfo none;
    none.contentFileName = QStringLiteral("/.chats/1/c.bin");
    none.fileMimeType = "com.zorvek.filemessage";
    thumbnail = -5;
    ASSERT_TRUE(storage_->addNewMessageWithContent(textMessage(QString(), 3), none, id, &thumbnail, false));
    EXPECT_EQ(thumbnail, -5);
    EXPECT_EQ(column(QStringLiteral("SELECT thumbnailid FROM Messages WHERE id = %1").arg(id)), QStringList{"NULL"});
}

TEST_F(MessagesStorageWritingTest, ResizesOfImagesListOnlyDownloadedOrDownloadable)
{
    MessageContentInfo content;
    content.contentFileName = QStringLiteral("/.chats/1/a.jpg");
    content.fileMimeType = "com.zorvek.imagemessage";
    // Of these three, the first alone has a url. The third is then given state 2 and a path, which
    // makes it count as downloaded. The second has neither and is left out of the record.
    content.resizes = {resizeOf(100, "u0"), resizeOf(200, QByteArray()), resizeOf(300, QByteArray())};
    qint64 id = 0;
    ASSERT_TRUE(storage_->addNewMessageWithContent(textMessage(QString(), 1), content, id, nullptr, false));
    ASSERT_TRUE(storage_->setMessageResizeState(id, 2, 2, QStringLiteral("/.chats/1/.resizes/a-300.jpg")));
    auto message = makeMessageRecord();
    ASSERT_TRUE(storage_->getMessageById(id, message));
    // The record's list closes the gap: index 1 holds the resize stored as number 2, so an index
    // in this list is not a resize number. The downloaded one reports its full size, 300 * 10 =
    // 3000, and the one still to be fetched reports 0.
    ASSERT_EQ(message->content.resizes.size(), 2);
    EXPECT_EQ(message->content.resizes[0].width, 100);
    EXPECT_EQ(message->content.resizes[0].downloadedSize, 0);
    EXPECT_EQ(message->content.resizes[1].width, 300);
    EXPECT_EQ(message->content.resizes[1].downloadedSize, 3000);
    EXPECT_EQ(message->content.resizes[1].path, QStringLiteral("/.chats/1/.resizes/a-300.jpg"));

    // Setting resizes replaces the three earlier rows and starts numbering at 0 again.
    ASSERT_TRUE(storage_->setMessageResizes(id, {resizeOf(50, "v")}));
    EXPECT_EQ(column(QStringLiteral("SELECT resizeNumber || ':' || width FROM MessageResizes")),
              QStringList{"0:50"});
}

TEST_F(MessagesStorageWritingTest, ReadPointerMarksUnreadReceivedAndServiceMessagesUpToIt)
{
    struct Row
    {
        qint64 senderMessageId;
        int kind;
        qint64 serverMessageId;
        qint64 chatId;
        int status;  // raw status row, 0 for none
        bool marked;
    };
    // With the pointer at 100 in chat 1, received (0) and service (3) messages numbered 1 to 100
    // are due. Not due are 4 (101 is past the pointer), 5 (0 is no server number), 6 (already
    // read), 7 (raw 5, in error), 8 and 9 (own kinds) and 10 (chat 2). Row 11 holds a content
    // state alone, which says nothing about being read, so it is due.
    const Row rows[] = {
        {1, 0, 1, 1, 0, true},      {2, 3, 50, 1, 0, true},    {3, 0, 100, 1, 0, true},
        {4, 0, 101, 1, 0, false},   {5, 0, 0, 1, 0, false},    {6, 0, 20, 1, 3, false},
        {7, 0, 30, 1, 5, false},    {8, 1, 40, 1, 0, false},   {9, 2, 41, 1, 0, false},
        {10, 0, 42, 2, 0, false},   {11, 0, 43, 1, 1024, true}, {12, 0, 0, 1, 0, false},
        // A record the service has not numbered yet holds -1: no pointer covers it.
        {13, 0, -1, 1, 0, false},
        // Read under another sender's identity with the same number: its own
        // status is missing, so it is marked.
        {14, 0, 60, 1, 0, true},
    };
    QList<qint64> expected;
    for (const Row& row : rows) {
        NewMessageInfo info = textMessage(QStringLiteral("m"), row.senderMessageId);
        info.type = row.kind;
        info.chatId = row.chatId;
        info.serverMessageId = row.serverMessageId;
        const qint64 id = add(info);
        ASSERT_NE(id, 0);
        if (row.status != 0) {
            ASSERT_TRUE(execSql(QStringLiteral("INSERT INTO MessageStatuses VALUES(CAST('h1' AS BLOB), %1, %2, 1)")
                                    .arg(row.senderMessageId)
                                    .arg(row.status)));
        }
        if (row.marked)
            expected << id;
    }
    // Row 5 covers a stored 0 and this one a NULL; in both cases the pointer does not reach the
    // message.
    ASSERT_TRUE(execSql(QStringLiteral("UPDATE Messages SET serverMessageId = NULL WHERE senderMessageId = 12")));
    ASSERT_TRUE(execSql(QStringLiteral("INSERT INTO MessageStatuses VALUES(CAST('h2' AS BLOB), 14, 3, 1)")));

    QList<qint64> marked;
    // The last argument picks the side: 0 chooses received and service messages, 1 the own ones.
    // The pointer itself is included, as row 3 with number 100 shows.
    ASSERT_TRUE(storage_->updateReadStatusWithReadPtr(1, "reader", 100, &marked, 0));
    // Ids rise as the rows are added, so sorting the result makes it comparable with expected
    // whatever order it came in.
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, expected);
    // The time is part of each text, so a status written again would show in the later comparison
    // even if the number of rows stayed the same.
    const QString readRows = QStringLiteral("SELECT senderMessageId || ':' || lastStatusChange FROM MessageStatuses "
                                            "WHERE status = 3 ORDER BY senderMessageId, lastStatusChange");
    const QStringList readAfterFirst = column(readRows);
    QStringList readNumbers;
    for (const QString& row : readAfterFirst)
        readNumbers << row.section(QLatin1Char(':'), 0, 0);
    // 6 was read from the start and comes from its inserted row. 14 appears twice: once for the h2
    // row inserted above and once for the new row under h1.
    EXPECT_EQ(readNumbers, (QStringList{"1", "2", "3", "6", "11", "14", "14"}));
    for (qint64 id : expected) {
        auto message = makeMessageRecord();
        ASSERT_TRUE(storage_->getMessageById(id, message));
        EXPECT_EQ(message->deliveryStatus, 2) << id;
    }
    // Read up to the pointer already: nothing is chosen and no status is
    // written again.
    marked.clear();
    ASSERT_TRUE(storage_->updateReadStatusWithReadPtr(1, "reader", 100, &marked, 0));
    EXPECT_TRUE(marked.isEmpty());
    EXPECT_EQ(column(readRows), readAfterFirst);

    // Own messages: kind 1 together with kind 2.
    marked.clear();
    ASSERT_TRUE(storage_->updateReadStatusWithReadPtr(1, "reader", 100, &marked, 1));
    // These are rows 8 and 9, with server numbers 40 and 41.
    EXPECT_EQ(marked.size(), 2);
}

// Delivery statuses (0 uploaded, 1 delivered, 3 uploading, 4 error) a sent
// message went through, in this order: a read pointer past it marks it read
// unless it is in error now. A failed post sent again by its Retry, or
// reported delivered after all, is no longer in error.
TEST_F(MessagesStorageWritingTest, AReadPointerMarksASentMessageThatLeftItsErrorButNotOneInErrorNow)
{
    struct Case
    {
        const char* name;
        QList<qint8> statuses;
        bool marked;
    };
    // The last status decides: ending in 4 keeps the message from being marked, while an earlier 4
    // does not. For example, 3, 4, 3 ends in uploading and is marked.
    const Case cases[] = {
        {"sent", {3, 0}, true},
        {"failed", {3, 4}, false},
        {"failed, then sent by its Retry", {3, 4, 3, 0}, true},
        {"failed, then reported delivered", {3, 4, 1}, true},
        {"sent by its Retry, then failed again", {3, 4, 3, 4}, false},
        {"being sent again by its Retry", {3, 4, 3}, true},
    };
    qint64 senderMessageId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewMessageInfo info = textMessage(QStringLiteral("m"), ++senderMessageId);
        info.type = 1;
        // The numbers run from 11 to 16 and lie below the pointer 100, so the status alone decides
        // the outcome.
        info.serverMessageId = 10 + senderMessageId;
        const qint64 id = add(info);
        ASSERT_NE(id, 0);
        qint64 second = 0;
        // Each status gets a later second, so the order of the list is also the order in time.
        for (const qint8 status : c.statuses)
            ASSERT_TRUE(storage_->setMessageStatus(senderMessageId, "h1", at(++second), status));
        auto before = makeMessageRecord();
        ASSERT_TRUE(storage_->getMessageById(id, before));
        EXPECT_EQ(before->deliveryStatus, c.statuses.last());

        QList<qint64> marked;
        ASSERT_TRUE(storage_->updateReadStatusWithReadPtr(1, "reader", 100, &marked, 1));
        // The cases share one chat, and the call looks at the messages of earlier ones too. Those
        // are either read already or still in error, so no id but this case's may come back.
        EXPECT_EQ(marked, c.marked ? QList<qint64>{id} : QList<qint64>{});
        auto after = makeMessageRecord();
        ASSERT_TRUE(storage_->getMessageById(id, after));
        EXPECT_EQ(after->deliveryStatus, c.marked ? 2 : 4);
    }
}

TEST_F(MessagesStorageWritingTest, MarkingByDateIncludesTheDate)
{
    QList<qint64> ids;
    for (qint64 i = 1; i <= 3; ++i)
        ids << add(textMessage(QStringLiteral("m"), i));
    QList<qint64> marked;
    // The messages are dated at(1), at(2) and at(3). With the limit at(2) the first two are
    // marked, and the third is left as the one without a status.
    ASSERT_TRUE(storage_->updateReadStatusWithDateTime(1, at(2), &marked, 0));
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, (QList<qint64>{ids[0], ids[1]}));
    QList<qint64> unread;
    ASSERT_TRUE(storage_->getMessageIdsWithoutStatus(1, &unread));
    EXPECT_EQ(unread, QList<qint64>{ids[2]});
}

TEST_F(MessagesStorageWritingTest, EmptyTextIsReportedButStored)
{
    NewMessageInfo info = textMessage(QString(), 5);
    // The top bit is set, so the value would turn negative as a signed 64-bit number; it has to
    // reach the report unchanged.
    info.senderDevHash = 0xfedcba9876543210ULL;
    ASSERT_NE(add(info), 0);
    ASSERT_EQ(reports_->reports.size(), 1);
    const auto& report = reports_->reports.first();
    EXPECT_EQ(report.kind, RecordingErrorsReportsApi::FieldsValidationError);
    EXPECT_EQ(report.errorText, QStringLiteral("Empty text in message"));
    EXPECT_EQ(report.senderHash, QByteArray("h1"));
    EXPECT_EQ(report.senderDevHash, 0xfedcba9876543210ULL);
    EXPECT_EQ(report.senderMessageId, 5u);
    EXPECT_EQ(report.receiverHash, QByteArray("me"));
    EXPECT_EQ(report.chatIdOnServer, 77);

    MessageContentInfo content;
    content.contentFileName = QStringLiteral("/f");
    qint64 id = 0;
    // This message has an empty text as well, but with content attached that is not reported. The
    // one new report is about the missing type, and the message is stored all the same.
    ASSERT_TRUE(storage_->addNewMessageWithContent(textMessage(QString(), 6), content, id, nullptr, false));
    ASSERT_EQ(reports_->reports.size(), 2);
    EXPECT_EQ(reports_->reports[1].errorText, QStringLiteral("Empty mimeType in message"));
}

// The new status is stored though the old error row cannot be dropped: its
// writer is told it was written.
TEST_F(MessagesStorageWritingTest, AStatusStoredIsReportedWrittenWhenItsOldErrorRowStays)
{
    NewMessageInfo info = textMessage(QStringLiteral("m"), 5);
    info.type = 1;
    const qint64 id = add(info);
    ASSERT_NE(id, 0);
    // Stored as raw 5. Writing a newer delivery status drops this row, which the trigger below
    // prevents by aborting the delete.
    ASSERT_TRUE(storage_->setMessageStatus(5, "h1", at(1), 4));
    ASSERT_TRUE(execSql(QStringLiteral("CREATE TRIGGER kept BEFORE DELETE ON MessageStatuses "
                                       "BEGIN SELECT RAISE(ABORT, 'kept'); END")));

    EXPECT_TRUE(storage_->setMessageStatus(5, "h1", at(2), 0));
    // Both rows remain: 1 for the uploaded status just written and 5 for the error that could not
    // be removed.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM MessageStatuses WHERE senderMessageId = 5 AND status = 1")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM MessageStatuses WHERE senderMessageId = 5 AND status = 5")), 1);
}

TEST_F(MessagesStorageWritingTest, AFailedInsertIsReportedAndLeavesNothing)
{
    NewMessageInfo info = textMessage(QStringLiteral("to nowhere"), 5);
    info.chatId = 999;  // no such chat
    qint64 id = 0;
    EXPECT_FALSE(storage_->addNewMessage(info, id, false));
    // The id stays 0 too, so a caller that looks at the id alone still sees the failure.
    EXPECT_EQ(id, 0);
    ASSERT_EQ(reports_->reports.size(), 1);
    EXPECT_EQ(reports_->reports[0].kind, RecordingErrorsReportsApi::LocalStorageSqlError);
    EXPECT_EQ(reports_->reports[0].senderMessageId, 5u);
    // Only a fixed text leaves the machine, never the statement's values.
    EXPECT_FALSE(reports_->reports[0].errorText.contains(QStringLiteral("nowhere")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Messages")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM MessagesText")), 0);
}

TEST_F(MessagesStorageWritingTest, AFailingWriteInsideABatchUndoesOnlyItself)
{
    ASSERT_TRUE(storage_->beginBatchTransaction());
    const qint64 first = add(textMessage(QStringLiteral("kept"), 1));
    ASSERT_NE(first, 0);
    NewMessageInfo broken = textMessage(QStringLiteral("broken"), 2);
    // Contact 999 does not exist, so this insert fails in the middle of the batch. The writes
    // before and after it must still be there once the batch commits.
    broken.contactId = 999;
    EXPECT_EQ(add(broken), 0);
    const qint64 third = add(textMessage(QStringLiteral("also kept"), 3));
    ASSERT_NE(third, 0);
    ASSERT_TRUE(storage_->endBatchTransaction());

    EXPECT_EQ(column(QStringLiteral("SELECT senderMessageId FROM Messages ORDER BY id")), (QStringList{"1", "3"}));
    EXPECT_EQ(column(QStringLiteral("SELECT text FROM MessagesText ORDER BY rowid")),
              (QStringList{"kept", "also kept"}));
    // After the batch, writes commit on their own again.
    EXPECT_NE(add(textMessage(QStringLiteral("after"), 4)), 0);
    EXPECT_FALSE(AbstractLocalStorage::batchTransactionActive(db_));
}

TEST_F(MessagesStorageWritingTest, InsideABatchTakenIdsAndIdentitiesAreReplacedAndNewRowsKeepTheirParts)
{
    const qint64 old = add(textMessage(QStringLiteral("old"), 5));
    ASSERT_NE(old, 0);
    ASSERT_TRUE(storage_->beginBatchTransaction());
    // A known sender identity under another id, a known id under another
    // identity, a new text and a new file with resizes.
    ASSERT_TRUE(storage_->addNewMessageWithId(textMessage(QStringLiteral("identity replaced"), 5), old + 10));
    ASSERT_TRUE(storage_->addNewMessageWithId(textMessage(QStringLiteral("id replaced"), 6), old + 10));
    const qint64 fresh = add(textMessage(QStringLiteral("fresh"), 7));
    ASSERT_NE(fresh, 0);
    MessageContentInfo content;
    content.contentFileName = QStringLiteral("/.chats/1/a.jpg");
    content.fileMimeType = "com.zorvek.imagemessage";
    content.resizes = {resizeOf(100, "u0"), resizeOf(200, "u1")};
    qint64 file = 0;
    ASSERT_TRUE(storage_->addNewMessageWithContent(textMessage(QStringLiteral("a file"), 8), content, file, nullptr,
                                                   false));
    ASSERT_TRUE(storage_->endBatchTransaction());

    EXPECT_EQ(column(QStringLiteral("SELECT senderMessageId || ':' || id FROM Messages ORDER BY senderMessageId")),
              (QStringList{QStringLiteral("6:%1").arg(old + 10), QStringLiteral("7:%1").arg(fresh),
                           QStringLiteral("8:%1").arg(file)}));
    // The rowid of a text is the id of its message, which is how the two tables are matched here.
    EXPECT_EQ(column(QStringLiteral("SELECT text FROM MessagesText WHERE rowid IN (SELECT id FROM Messages) ORDER BY "
                                    "text")),
              (QStringList{"a file", "fresh", "id replaced"}));
    EXPECT_EQ(column(QStringLiteral("SELECT width FROM MessageResizes WHERE messageId = %1 ORDER BY resizeNumber")
                         .arg(file)),
              (QStringList{"100", "200"}));
    QList<qint64> found;
    // The beginning of the word is enough to find the message, so a text written inside a batch
    // can be searched once the batch has ended.
    ASSERT_TRUE(storage_->searchChatMessages(1, QStringLiteral("fres"), 0, 10, &found));
    EXPECT_EQ(found, QList<qint64>{fresh});
}

TEST_F(MessagesStorageWritingTest, AWriteGroupIsAllOrNothingOnItsOwnAndInsideABatch)
{
    // Autocommit is 0 while a transaction is open on the connection. Asking SQLite itself keeps
    // the checks independent of what the storage has noted about its batches.
    sqlite3* db = db_.driver()->handle().value<sqlite3*>();
    ASSERT_NE(db, nullptr);
    qint64 senderMessageId = 0;
    for (const bool inBatch : {false, true}) {
        SCOPED_TRACE(inBatch ? "inside a batch" : "on its own");
        // Stored before the batch opens, so this message is already committed when the groups
        // change it.
        const qint64 id = add(textMessage(QStringLiteral("before"), ++senderMessageId));
        ASSERT_NE(id, 0);
        if (inBatch) {
            ASSERT_TRUE(storage_->beginBatchTransaction());
        }
        const qint64 neighbour = add(textMessage(QStringLiteral("neighbour"), ++senderMessageId));
        ASSERT_NE(neighbour, 0);

        // Undone: none of its writes stays, and the batch's other writes do.
        ASSERT_TRUE(storage_->beginWrite());
        EXPECT_TRUE(storage_->updateMessageText(id, QStringLiteral("undone"), {}, false));
        EXPECT_TRUE(storage_->setMessageMimeType(id, QStringLiteral("com.zorvek.removedmessage")));
        // endWrite(false) undoes the group and returns false, so false is the expected result here
        // and does not mean that the undo failed.
        EXPECT_FALSE(storage_->endWrite(false));
        // Inside a batch the outer transaction must still be open after the undo; on its own the
        // group must leave nothing open.
        EXPECT_EQ(inBatch, sqlite3_get_autocommit(db) == 0);

        ASSERT_TRUE(storage_->beginWrite());
        EXPECT_TRUE(storage_->updateMessageText(id, QStringLiteral("after"), {}, false));
        EXPECT_TRUE(storage_->endWrite(true));
        // On its own the group was its transaction: committed.
        EXPECT_EQ(inBatch, sqlite3_get_autocommit(db) == 0);
        if (inBatch) {
            ASSERT_TRUE(storage_->endBatchTransaction());
        }
        EXPECT_NE(sqlite3_get_autocommit(db), 0);

        EXPECT_EQ(column(QStringLiteral("SELECT text FROM MessagesText WHERE rowid IN (%1, %2) ORDER BY rowid")
                             .arg(id)
                             .arg(neighbour)),
                  (QStringList{"after", "neighbour"}));
        // The second group does not touch the type, so NULL proves that the first group was
        // undone. The text could not prove it, because the second group overwrote it.
        EXPECT_EQ(column(QStringLiteral("SELECT fileMimeType FROM Messages WHERE id = %1").arg(id)),
                  QStringList{"NULL"});
    }
}

TEST_F(MessagesStorageWritingTest, NestedBatchesStayOneTransactionUntilTheOutermostEnds)
{
    // A batch begun inside another (a removal's batch inside a pack's) only
    // joins it: after the inner end the outer batch is still all-or-nothing.
    struct Case
    {
        int depth;
        bool rolledBack;
    };
    sqlite3* db = db_.driver()->handle().value<sqlite3*>();
    ASSERT_NE(db, nullptr);
    qint64 senderMessageId = 0;
    for (const Case& c : {Case{1, false}, Case{1, true}, Case{2, false}, Case{2, true}, Case{3, false},
                          Case{3, true}}) {
        SCOPED_TRACE(QStringLiteral("depth %1%2").arg(c.depth).arg(c.rolledBack ? ", rolled back" : "").toStdString());
        // Earlier cases leave their committed rows behind, so each case counts from what it finds.
        const qint64 stored = scalar(QStringLiteral("SELECT count(*) FROM Messages"));
        for (int level = 1; level <= c.depth; ++level) {
            ASSERT_TRUE(storage_->beginBatchTransaction());
            ASSERT_NE(add(textMessage(QStringLiteral("opened"), ++senderMessageId)), 0);
        }
        // Ends the inner levels from the deepest down to level 2 and leaves the outermost batch
        // open. At depth 1 the loop does not run.
        for (int level = c.depth; level > 1; --level) {
            ASSERT_TRUE(storage_->endBatchTransaction());
            EXPECT_EQ(sqlite3_get_autocommit(db), 0) << "an inner end committed the outer batch";
            EXPECT_TRUE(AbstractLocalStorage::batchTransactionActive(db_));
            ASSERT_NE(add(textMessage(QStringLiteral("after an inner end"), ++senderMessageId)), 0);
            // As a pack does before its end: still nothing is committed.
            EXPECT_TRUE(storage_->commit());
            EXPECT_EQ(sqlite3_get_autocommit(db), 0);
        }
        if (c.rolledBack) {
            // By now the outermost batch alone is open. The rollback takes back everything since
            // that batch began, including the writes of inner batches that have already ended.
            EXPECT_TRUE(storage_->rollback());
            EXPECT_EQ(sqlite3_get_autocommit(db), 0) << "the batch goes on after a rollback";
        }
        ASSERT_TRUE(storage_->endBatchTransaction());
        EXPECT_NE(sqlite3_get_autocommit(db), 0);
        EXPECT_FALSE(AbstractLocalStorage::batchTransactionActive(db_));
        // One message is added for each level opened and one after each inner end: depth 3 gives 3
        // + 2 = 5, which is 2 * 3 - 1. After a rollback nothing is added.
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Messages")) - stored,
                  c.rolledBack ? 0 : 2 * c.depth - 1);
    }
}

TEST_F(MessagesStorageWritingTest, AnEndWithoutABatchFailsAndTheNextBatchIsWhole)
{
    ASSERT_TRUE(storage_->beginBatchTransaction());
    ASSERT_TRUE(storage_->endBatchTransaction());
    // Nothing is open to commit.
    EXPECT_FALSE(storage_->endBatchTransaction());
    EXPECT_FALSE(AbstractLocalStorage::batchTransactionActive(db_));
    EXPECT_NE(add(textMessage(QStringLiteral("on its own"), 1)), 0);

    // The stray end left no count behind: the next batch is one transaction.
    ASSERT_TRUE(storage_->beginBatchTransaction());
    ASSERT_NE(add(textMessage(QStringLiteral("undone"), 2)), 0);
    // The rollback can take the write back only while the batch holds a transaction open. Had the
    // stray end upset the nesting, "undone" would have been committed at once and would show up
    // below.
    EXPECT_TRUE(storage_->rollback());
    ASSERT_TRUE(storage_->endBatchTransaction());
    EXPECT_EQ(column(QStringLiteral("SELECT text FROM MessagesText ORDER BY rowid")), QStringList{"on its own"});
    EXPECT_FALSE(AbstractLocalStorage::batchTransactionActive(db_));
}

TEST_F(MessagesStorageWritingTest, TextUpdatesAndDeletesTakeTheirTexts)
{
    const qint64 id = add(textMessage(QStringLiteral("before"), 5));
    ASSERT_TRUE(storage_->updateMessageText(id, QStringLiteral("after"), "{}", true));
    auto message = makeMessageRecord();
    ASSERT_TRUE(storage_->getMessageById(id, message));
    EXPECT_EQ(message->text, QStringLiteral("after"));
    EXPECT_EQ(message->textEntities, QByteArray("{}"));
    EXPECT_TRUE(message->mentioned);

    ASSERT_TRUE(storage_->setMessageStatus(5, "h1", at(1), 0));
    // One call has to clear three tables: the status goes by sender id and hash, the text by the
    // id of the message.
    ASSERT_TRUE(storage_->deleteMessage(5, "h1"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Messages")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM MessageStatuses")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM MessagesText")), 0);
}

TEST_F(MessagesStorageWritingTest, DeletingAChatKeepsOtherChatsStatusesAndDropsItsTexts)
{
    // Chosen so that hashes and numbers cross: chat 1 holds (h1, 5) and (h2, 7), chat 2 holds (h1,
    // 7). A delete that matched hashes and numbers separately would also take the status of (h1,
    // 7), since h1 and 7 both occur in chat 1.
    NewMessageInfo a = textMessage(QStringLiteral("alpha"), 5, "h1");
    NewMessageInfo b = textMessage(QStringLiteral("beta"), 7, "h2");
    NewMessageInfo other = textMessage(QStringLiteral("gamma"), 7, "h1");
    other.chatId = 2;
    ASSERT_NE(add(a), 0);
    ASSERT_NE(add(b), 0);
    const qint64 otherId = add(other);
    ASSERT_NE(otherId, 0);
    ASSERT_TRUE(storage_->setMessageStatus(5, "h1", at(1), 1));
    ASSERT_TRUE(storage_->setMessageStatus(7, "h2", at(1), 1));
    ASSERT_TRUE(storage_->setMessageStatus(7, "h1", at(1), 1));

    ASSERT_TRUE(storage_->deleteChatMessages(1));
    EXPECT_EQ(column(QStringLiteral("SELECT CAST(senderHash AS TEXT) || ':' || senderMessageId FROM "
                                    "MessageStatuses")),
              QStringList{"h1:7"});
    EXPECT_EQ(column(QStringLiteral("SELECT rowid FROM MessagesText")), QStringList{QString::number(otherId)});
    QList<qint64> found;
    ASSERT_TRUE(storage_->searchChatMessages(1, QStringLiteral("alpha"), 0, 10, &found));
    EXPECT_TRUE(found.isEmpty());

    // Deleting the chat itself takes its messages and their texts.
    ASSERT_TRUE(execSql(QStringLiteral("DELETE FROM Chats WHERE id = 2")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Messages")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM MessagesText")), 0);
}

TEST_F(MessagesStorageWritingTest, PreviewsAndSingleColumnSetters)
{
    const qint64 id = add(textMessage(QStringLiteral("see https://example.org"), 5));
    CoreApi::MessagePreviewInfo preview;
    preview.url = QStringLiteral("https://example.org");
    preview.normalizedUrl = QStringLiteral("example.org");
    preview.title = QStringLiteral("Example");
    preview.scaledImage = QByteArray("\x01\x02", 2);
    // Larger than 2147483647, the top of a signed 32-bit number, so it would come back wrong if
    // the width were narrowed to one on the way.
    preview.imageWidth = 3000000000u;
    preview.imageHeight = 40;
    preview.valid = true;
    preview.sign = "sig";
    ASSERT_TRUE(storage_->addMessagePreview(id, preview));
    // A message has one preview: a second add is refused and does not replace the first.
    EXPECT_FALSE(storage_->addMessagePreview(id, preview));
    // The full image is written by its own call and comes back in previewFullImage, next to the
    // preview and not inside it.
    ASSERT_TRUE(storage_->setMessagePreviewFullImage(id, "full"));
    ASSERT_TRUE(storage_->addServerMessageId(id, 321));
    ASSERT_TRUE(storage_->setMessageDestructionDateTime(id, at(9)));
    ASSERT_TRUE(storage_->setMessageMimeType(id, QStringLiteral("com.zorvek.textmessagewithpreview")));
    ASSERT_TRUE(storage_->setMessageReplyId(id, 4));

    auto message = makeMessageRecord();
    ASSERT_TRUE(storage_->getMessageById(id, message));
    ASSERT_TRUE(message->preview);
    EXPECT_EQ(message->preview->normalizedUrl, QStringLiteral("example.org"));
    EXPECT_EQ(message->preview->imageWidth, 3000000000u);
    EXPECT_EQ(message->preview->scaledImage, QByteArray("\x01\x02", 2));
    EXPECT_TRUE(message->preview->valid);
    ASSERT_TRUE(message->previewFullImage);
    EXPECT_EQ(*message->previewFullImage, QByteArray("full"));
    EXPECT_EQ(message->serverMessageId, 321);
    EXPECT_EQ(message->destructionDateTime, at(9));
    EXPECT_EQ(message->content.fileMimeType, QByteArray("com.zorvek.textmessagewithpreview"));
    // Entities are computed for a row without them.
    EXPECT_NE(message->textEntities, QByteArray("{}"));
    EXPECT_FALSE(message->textEntities.isEmpty());

    // A preview with an empty url is no preview.
    const qint64 plain = add(textMessage(QStringLiteral("plain"), 6));
    ASSERT_TRUE(storage_->addMessagePreview(plain, CoreApi::MessagePreviewInfo{}));
    auto without = makeMessageRecord();
    ASSERT_TRUE(storage_->getMessageById(plain, without));
    EXPECT_FALSE(without->preview);
    EXPECT_EQ(without->serverMessageId, 0);
    // "{}" is what a text with nothing to mark gets, which is why the message with a link above is
    // compared against it.
    EXPECT_EQ(without->textEntities, QByteArray("{}"));

    QList<qint64> replies;
    storage_->getReplyIds(4, &replies);
    EXPECT_EQ(replies, QList<qint64>{id});
    // Both messages get this hash, so the remap has to go by reply id as well. The plain message
    // now has h9 too but does not reply to 4, and it must not show up under 44.
    ASSERT_TRUE(execSql(QStringLiteral("UPDATE Messages SET replyMessageSenderHash = CAST('h9' AS BLOB)")));
    ASSERT_TRUE(storage_->remapReplyIds(4, "h9", 44));
    replies.clear();
    storage_->getReplyIds(44, &replies);
    EXPECT_EQ(replies, QList<qint64>{id});
}

}  // namespace
