/*
 * Brings an older message database up to the current schema, one numbered step at a time.
 * migrateIfNeeded() makes sure a version is recorded before the base takes over, and migrate()
 * walks the steps in order. migrationStep() puts a step and its new version into one transaction:
 * most steps are SQL lists from plainStep(), two rebuild tables, one shifts the id sequence and
 * one moves files into chat directories. Steps build on the schema left by those before them, so
 * their numbers and order have to stay fixed once databases have recorded them.
 */
#include "localmessagesstorage.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>

#include <openssl/rand.h>

#include <cstring>

namespace {

Q_LOGGING_CATEGORY(lcMessagesStorageMigration, "c.mesgs.st")

const char kRecordStep[] =
    "INSERT OR REPLACE INTO storageMigrationVersionsTable(key, value) VALUES('LocalMessagesStorage', :value)";

// Used by the rebuild in step 6. Step 3 indexes the same column under the name ChatIdIndex, which
// disappears together with the old table.
const char kMessagesChatIdIndex[] = "CREATE INDEX IF NOT EXISTS MessagesChatIdIndex on Messages(chatId)";
// Created in steps 3 and 6 and dropped in step 7, where MessageStatuses loses its messageId
// column.
const char kStatusesMessageIdIndex[] =
    "CREATE INDEX IF NOT EXISTS MessageStatusesMessageIdStatusIndex ON MessageStatuses (status, messageId);";
// With chatId first, the entries of one chat stand together in date order, so a chat can be read
// by time without a sort.
const char kDateTimeIndex[] = "CREATE INDEX IF NOT EXISTS MessagesDateTimeIndex ON Messages (chatId, dateTime);";
const char kSenderMessageIdIndex[] =
    "CREATE INDEX IF NOT EXISTS MessagesSenderMessageIdIndex ON Messages (senderMessageId);";

// The statements of the steps that are plain lists; a second list holds the
// statements whose failure does not stop the step.
QStringList plainStep(int step, QStringList* tolerated)
{
    // A case number is the version the step starts from. Steps 4 to 7 are absent because
    // migrationStep() handles them itself. ADD COLUMN fails in SQLite when the column already
    // exists; since a step commits together with its version, a finished step is not run again.
    switch (step) {
    case 0:
        return {QStringLiteral("ALTER TABLE Messages ADD COLUMN attributes INTEGER DEFAULT 0")};
    case 1:
        return {QStringLiteral("ALTER TABLE Messages ADD COLUMN replyMessageId INTEGER DEFAULT 0")};
    case 2:
        return {QStringLiteral("ALTER TABLE Messages ADD COLUMN blocksCount INTEGER DEFAULT 0")};
    case 3:
        return {QStringLiteral("CREATE INDEX IF NOT EXISTS ChatIdIndex on Messages(chatId)"),
                QString::fromLatin1(kStatusesMessageIdIndex), QString::fromLatin1(kDateTimeIndex),
                QString::fromLatin1(kSenderMessageIdIndex)};
    case 8:
        return {QStringLiteral("CREATE INDEX IF NOT EXISTS MessagesContentFileName ON Messages (contentFileName);")};
    case 9:
        // The rowid of the full-text table is the message id, which is how a hit leads back to its
        // message. No foreign key or trigger ties the two tables, so code that changes or deletes
        // a message has to update both. The prefix options add indexes for searches by the first
        // two or three characters.
        return {QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS MessagesText USING fts5(text, "
                               "tokenize='unicode61', prefix=2, prefix=3);"),
                QStringLiteral("INSERT INTO MessagesText (rowid, text) SELECT id, text FROM Messages;")};
    // With messageId as the primary key a message has at most one preview, and the cascade removes
    // it with the message while foreign keys are enforced.
    case 10:
        // The previews table as it was before steps 14 and 15 added the
        // validity flag and the signature: created with them, those steps
        // would always fail.
        return {QStringLiteral(
            "CREATE TABLE IF NOT EXISTS MessagePreviews (  messageId INTEGER PRIMARY KEY NOT NULL,   url TEXT,  "
            "normalizedUrl TEXT,  title TEXT,  scaledImage TEXT,  fullImage TEXT,  imageWidth TEXT,  imageHeight "
            "TEXT,  imageUrl TEXT,  description TEXT,  FOREIGN KEY(messageId) REFERENCES Messages(id) ON UPDATE "
            "CASCADE ON DELETE CASCADE );")};
    // The index statement goes into both lists: the returned one so that it runs, the tolerated
    // one so that its failure does not stop the step. migrationStep() compares the texts, so both
    // have to be the same string.
    case 11:
        *tolerated << QStringLiteral(
            "CREATE INDEX IF NOT EXISTS MessagesChatServerMessageId ON Messages (chatId, serverMessageId);");
        // The column has to come first because the index names it.
        return {QStringLiteral("ALTER TABLE messages ADD COLUMN serverMessageId INTEGER;"), tolerated->first()};
    case 12:
        return {QStringLiteral("ALTER TABLE Messages ADD COLUMN downloadUrl TEXT;")};
    case 13:
        return {QStringLiteral("CREATE INDEX IF NOT EXISTS ReplyMessageIdIndex on Messages(replyMessageId);")};
    case 14:
        // Previews stored before they were checked count as valid.
        *tolerated << QStringLiteral("UPDATE MessagePreviews SET valid = 1;");
        // Rows already present get 0 from the default and are then raised to 1; rows added later
        // have 0 unless their insert says otherwise.
        return {QStringLiteral("ALTER TABLE MessagePreviews ADD COLUMN valid INTEGER DEFAULT 0;"), tolerated->first()};
    case 15:
        // SQLite accepts a NOT NULL column on an existing table only with a default that is not
        // null.
        return {QStringLiteral("ALTER TABLE MessagePreviews ADD COLUMN sign TEXT NOT NULL DEFAULT '';")};
    case 16:
        // The index on messageId also serves the cascade, which would otherwise scan the whole
        // table for the resizes of each deleted message.
        return {QStringLiteral("CREATE TABLE IF NOT EXISTS MessageResizes (  resizeId INTEGER PRIMARY KEY NOT NULL,  "
                               "messageId INTEGER,  resizeNumber INTEGER,  width INTEGER,  height INTEGER,  format "
                               "INTEGER,  path TEXT,  downloadUrl TEXT,  downloadSize INTEGER,  state INTEGER DEFAULT "
                               "0,  FOREIGN KEY(messageId) REFERENCES Messages(id) ON UPDATE CASCADE ON DELETE "
                               "CASCADE );"),
                QStringLiteral("CREATE INDEX IF NOT EXISTS ResizeMessageIdIndex on MessageResizes(messageId);")};
    case 17:
        return {QStringLiteral("ALTER TABLE Messages ADD COLUMN pushType INTEGER DEFAULT 0;")};
    case 18:
        return {QStringLiteral("ALTER TABLE Messages ADD COLUMN textEntities TEXT;")};
    case 19:
        return {QStringLiteral("ALTER TABLE Messages ADD COLUMN mentioned INTEGER DEFAULT 0;")};
    default:
        // An empty list makes the step succeed without touching the schema, and its version is
        // recorded all the same.
        return {};
    }
}

// The rebuild of Messages that moves the thumbnails into the container's
// table, numbered after the container's own; statuses keep their form.
QStringList messagesRebuild()
{
    // An index keeps its name when its table is renamed. The old ones are therefore dropped before
    // this list runs; otherwise IF NOT EXISTS would find the names taken and leave the new tables
    // without indexes. The same clause lets the list appear twice below.
    const QStringList indexes = {QString::fromLatin1(kMessagesChatIdIndex), QString::fromLatin1(kStatusesMessageIdIndex),
                                 QString::fromLatin1(kDateTimeIndex), QString::fromLatin1(kSenderMessageIdIndex)};
    // Rows are copied by position, so the select must list its columns in the order of the new
    // table; the NULL stands in thumbnailid until the later UPDATE fills it. Thumbnails pass
    // through a helper table whose sequence starts above the container's: if that one stands at 7,
    // the helper is set to 8 and the first moved thumbnail gets id 9, so it cannot meet an
    // existing id. The old tables are dropped last, since the copies and the sequence updates
    // still read from them.
    return QStringList{
               QStringLiteral("ALTER TABLE Messages RENAME TO old_messages;"),
               QStringLiteral("ALTER TABLE MessageStatuses RENAME TO old_messageStatuses;"),
               QStringLiteral("DROP INDEX IF EXISTS MessagesChatIdIndex;"),
               QStringLiteral("DROP INDEX IF EXISTS MessageStatusesMessageIdStatusIndex;"),
               QStringLiteral("DROP INDEX IF EXISTS MessagesDateTimeIndex;"),
               QStringLiteral("DROP INDEX IF EXISTS MessagesSenderMessageIdIndex;"),
               QStringLiteral(
                   "CREATE TABLE IF NOT EXISTS Messages(  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,  chatId "
                   "INTEGER NOT NULL,  contactId INTEGER NOT NULL,  text TEXT,  type INTEGER,  dateTime INTEGER NOT "
                   "NULL,  destructionDateTime INTEGER DEFAULT 0,  contentFileName TEXT,  contentFileSize INTEGER,  "
                   "fileMimeType TEXT,  thumbnailid INTEGER,  storageFileId INTEGER DEFAULT 0,  storageFileName "
                   "INTEGER DEFAULT 0,  encryptedFileSize INTEGER DEFAULT 0,  storageDevId INTEGER DEFAULT 0,  "
                   "senderMessageId INTEGER DEFAULT 0,  senderDevHash INTEGER DEFAULT 0,  senderHash TEXT,  "
                   "storageAddr TEXT,  attributes INTEGER DEFAULT 0,  replyMessageId INTEGER DEFAULT 0,  blocksCount "
                   "INTEGER DEFAULT 0,  FOREIGN KEY(chatId) REFERENCES Chats(id) ON UPDATE CASCADE ON DELETE "
                   "CASCADE,  FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE,   "
                   "UNIQUE(senderMessageId, senderHash) );"),
               QStringLiteral("CREATE TABLE IF NOT EXISTS MessageStatuses(  id INTEGER PRIMARY KEY AUTOINCREMENT NOT "
                              "NULL,  messageId INTEGER NOT NULL,  receiverDeviceHash INTEGER,  status INTEGER,  "
                              "lastStatusChange INTEGER,  receiverId INTEGER, FOREIGN KEY(messageId) REFERENCES "
                              "Messages(id) ON UPDATE CASCADE ON DELETE CASCADE, UNIQUE(messageId,status,receiverId));"),
           }
           + indexes
           + QStringList{
               QStringLiteral("INSERT INTO Messages SELECT id,chatId,contactId,text,type,dateTime,destructionDateTime,"
                              "contentFileName,contentFileSize,fileMimeType, NULL,  storageFileId,storageFileName,"
                              "encryptedFileSize,storageDevId,senderMessageId,senderDevHash,  senderHash,storageAddr,"
                              "attributes,replyMessageId,blocksCount FROM old_messages;"),
               // The rebuilt table keeps the id sequence that step 4 spread;
               // otherwise it would restart from the largest stored id.
               QStringLiteral("UPDATE sqlite_sequence SET seq = (SELECT seq FROM sqlite_sequence WHERE name = "
                              "'old_messages') WHERE name = 'Messages' AND seq < (SELECT seq FROM sqlite_sequence "
                              "WHERE name = 'old_messages');"),
               QStringLiteral("INSERT INTO sqlite_sequence(name, seq) SELECT 'Messages', seq FROM sqlite_sequence "
                              "WHERE name = 'old_messages' AND NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = "
                              "'Messages');"),
               QStringLiteral("CREATE TABLE thumbnails_from_messages (  Id  INTEGER NOT NULL PRIMARY KEY "
                              "AUTOINCREMENT,  Message_id  INTEGER,  thumbnail BLOB);"),
               QStringLiteral("DELETE FROM main.sqlite_sequence WHERE name = 'thumbnails_from_messages';"),
               QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) VALUES ('thumbnails_from_messages', "
                              "(SELECT seq + 1 FROM main.sqlite_sequence WHERE name ='thumbnails'));"),
               QStringLiteral("INSERT INTO thumbnails_from_messages SELECT null, id, thumbnail FROM old_messages WHERE "
                              "old_messages.thumbnail is not null;"),
               QStringLiteral("INSERT INTO thumbnails SELECT id, thumbnail, 1 FROM thumbnails_from_messages;"),
               QStringLiteral("INSERT INTO messageStatuses SELECT * FROM old_messageStatuses;"),
               QStringLiteral("UPDATE messages SET thumbnailId =    (SELECT thumbnails_from_messages.Id FROM "
                              "thumbnails_from_messages     WHERE thumbnails_from_messages.Message_id = messages.id);"),
           }
           + indexes
           + QStringList{
               QStringLiteral("DROP TABLE old_messages;"),
               QStringLiteral("DROP TABLE thumbnails_from_messages;"),
               QStringLiteral("DROP TABLE old_messageStatuses;"),
           };
}

// Statuses keyed by the sender identity instead of the local id. Rows of
// several receivers with one status become the one row the key allows.
QStringList statusesRekey()
{
    // The join finds the sender identity of each status through the old local id, so statuses
    // without a message are left behind. OR IGNORE keeps the first row of a key: two receivers
    // with the same status of one message leave one row. The new table has no foreign key to
    // Messages, so deleting a message no longer removes its statuses by cascade and they need a
    // delete of their own. In the last statement replyMessageId is matched with senderMessageId,
    // not with the local id; a reply whose original is not stored gets NULL.
    return {
        QStringLiteral("DROP INDEX IF EXISTS MessageStatusesMessageIdStatusIndex;"),
        QStringLiteral("ALTER TABLE MessageStatuses RENAME TO old_messageStatuses_two;"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS MessageStatuses (  senderHash TEXT NOT NULL,   senderMessageId "
                       "INTEGER  NOT NULL,   status INTEGER NOT NULL,   lastStatusChange INTEGER NOT NULL,   "
                       "UNIQUE(senderHash, senderMessageId, status)  );"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS MessageStatusesMessageSenderHashSenderMessageId ON MessageStatuses "
                       "(senderHash, senderMessageId);"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS MessageStatusesLastStatusChanged ON MessageStatuses (lastStatusChange);"),
        QStringLiteral("INSERT OR IGNORE INTO messageStatuses SELECT messages.senderHash, messages.senderMessageId, "
                       "old_messageStatuses_two.status, old_messageStatuses_two.lastStatusChange FROM "
                       "old_messageStatuses_two INNER JOIN messages ON messages.id = "
                       "old_messageStatuses_two.messageId;"),
        QStringLiteral("DROP TABLE old_messageStatuses_two;"),
        QStringLiteral("ALTER TABLE Messages ADD COLUMN replyMessageSenderHash TEXT;"),
        QStringLiteral("UPDATE Messages SET (replyMessageSenderHash) = (select a.senderHash from Messages as a INNER "
                       "JOIN Messages as b ON a.senderMessageId = b.replyMessageId where b.id =  Messages.id) "),
    };
}

}  // namespace

bool LocalMessagesStorage::migrateIfNeeded()
{
    // The steps record the version they reach as they go; a database that
    // has no version yet starts from a recorded 0, so that the base only
    // ever replaces that row.
    QSqlQuery query(database_);
    query.prepare(QStringLiteral("SELECT count(*) FROM storageMigrationVersionsTable WHERE key = :key"));
    // The lookup uses storageName_, while kRecordStep writes a literal key. The two have to be
    // equal, or a recorded version would not be found here.
    query.bindValue(QStringLiteral(":key"), storageName_);
    // A count yields a row even for an empty table, so a missing row means failure and not an
    // unversioned database.
    if (!exec(query) || !query.next())
        return false;
    const bool recorded = query.value(0).toInt() > 0;
    // Ends the select so that it does not stay active on the connection while the version is
    // written and the steps run.
    query.finish();
    if (!recorded && !recordMigrationStep(0))
        return false;
    return AbstractLocalStorage::migrateIfNeeded();
}

// Joins the transaction that is open at the call: within a step the version is committed or rolled
// back together with the step's changes.
bool LocalMessagesStorage::recordMigrationStep(int version)
{
    QSqlQuery record(database_);
    record.prepare(QString::fromLatin1(kRecordStep));
    record.bindValue(QStringLiteral(":value"), QString::number(version));
    return exec(record);
}

bool LocalMessagesStorage::migrate(int previousVersion)
{
    qCDebug(lcMessagesStorageMigration) << "LocalMessagesStorage previousVersion:" << previousVersion;
    // From version 7, for example, steps 7 to 19 run and record versions 8 to 20. At version 20 or
    // above the loop does not run and the result is true.
    for (int step = previousVersion; step < kVersion; ++step) {
        if (!migrationStep(step))
            return false;
    }
    return true;
}

bool LocalMessagesStorage::runMigrationStatement(const QString& statement, bool reportCommand)
{
    QSqlQuery query(database_);
    // Prepared only at this point, after the statements before it have run, because it may name
    // tables or columns they created. A failed prepare comes out as a failed exec below. The
    // SQLite driver takes one statement per query, so a list entry cannot hold two.
    query.prepare(statement);
    if (exec(query))
        return true;
    const QString error = query.lastError().text();
    if (reportCommand)
        qCWarning(lcMessagesStorageMigration) << "Migration failed at command:" << statement << "with error:" << error;
    if (!error.isEmpty())
        qCWarning(lcMessagesStorageMigration) << objectName() << error;
    return false;
}

bool LocalMessagesStorage::migrationStep(int step)
{
    // Foreign keys and the rename rule can only change outside a transaction.
    const bool rebuild = step == 6 || step == 7;
    if (rebuild) {
        // With keys enforced, DROP TABLE first deletes the rows of the table, and that delete
        // could cascade into tables that refer to it.
        execStatement(QStringLiteral("PRAGMA foreign_keys=off;"));
        // Older builds renamed tables without rewriting the references of
        // other tables to them; so does the rebuild.
        execStatement(QStringLiteral("PRAGMA legacy_alter_table=on;"));
    }
    // Each step commits together with the version it reached: a failed step
    // leaves the earlier ones recorded, and the next start resumes there.
    bool ok = database_.transaction();
    if (ok) {
        switch (step) {
        case 4:
            ok = spreadMessageIds();
            break;
        case 5:
            // Leaves ok as it is: files that cannot be moved are logged and keep their place, and
            // the version still advances.
            moveFilesIntoChatDirectories();
            break;
        case 6:
        case 7: {
            const QStringList statements = step == 6 ? messagesRebuild() : statusesRekey();
            for (const QString& statement : statements) {
                qCDebug(lcMessagesStorageMigration) << "LocalMessageStorage:Exec migration query:" << statement;
                // The first failure ends the list. Table changes are transactional in SQLite, so
                // the rollback below brings back the renamed and dropped tables.
                if (!runMigrationStatement(statement, true)) {
                    ok = false;
                    break;
                }
            }
            break;
        }
        default: {
            QStringList tolerated;
            const QStringList statements = plainStep(step, &tolerated);
            for (const QString& statement : statements) {
                // The statement runs first, and only a failure is looked up among the tolerated
                // ones. In step 14 a failed UPDATE lets the loop go on, while a failed ALTER TABLE
                // ends the step. Steps 0 to 3 log the error without the SQL text.
                if (!runMigrationStatement(statement, step >= 8) && !tolerated.contains(statement)) {
                    ok = false;
                    break;
                }
            }
            break;
        }
        }
    }
    // The order matters: the new version, 7 for step 6, is written only after the changes
    // succeeded and before the commit, so the two cannot be stored apart.
    ok = ok && recordMigrationStep(step + 1) && database_.commit();
    if (!ok)
        database_.rollback();
    if (rebuild) {
        execStatement(QStringLiteral("PRAGMA legacy_alter_table=off;"));
        execStatement(QStringLiteral("PRAGMA foreign_keys=on;"));
    }
    return ok;
}

bool LocalMessagesStorage::spreadMessageIds()
{
    qint64 sequence = 0;
    // Without a sequence, or with one of at most 1, there is nothing to shift and the step counts
    // as done.
    if (!readSequenceValue(QStringLiteral("Messages"), sequence) || sequence <= 1)
        return true;
    unsigned char bytes[4] = {};
    // RAND_bytes returns 1 on success. Any other result fails the step, which leaves version 4
    // recorded for the next attempt.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    quint32 word = 0;
    std::memcpy(&word, bytes, sizeof word);
    // 0 to 2147418112 in steps of 65536.
    const qint64 offset = static_cast<qint64>(word & 0x7fffu) << 16;
    // With 3 in the low 15 bits the offset is 196608, so a sequence of 500 becomes 197108 and the
    // next message gets id 197109. Stored messages keep their ids; only later ones are affected.
    // An offset of 0 is possible and leaves the sequence unchanged.
    if (run(UpdateSequence, {{":seq", sequence + offset}}))
        return true;
    if (!lastError().text().isEmpty())
        qCWarning(lcMessagesStorageMigration) << objectName() << lastError().text();
    return false;
}

void LocalMessagesStorage::moveFilesIntoChatDirectories()
{
    QSqlQuery rows(database_);
    // The order is what the loop below relies on: rows naming one file are adjacent, and among
    // them the rows of one chat, so remembering the previous row is enough to tell a new file from
    // a new chat.
    const QString select = QStringLiteral(
        "SELECT messages.id, messages.chatId,messages.contentFileName, messages.fileMimeType, messages.thumbnail FROM "
        "messages INNER JOIN MessageStatuses ON Messages.id  = MessageStatuses.messageId WHERE contentFileName is NOT "
        "NULL AND MessageStatuses.status = 1024 ORDER BY contentFileName, chatId,messageId ");
    rows.prepare(select);
    // A failed select ends only the file moves, including the clean-up below; the step itself goes
    // on.
    if (!exec(rows)) {
        qCWarning(lcMessagesStorageMigration) << objectName() << select << "failed with error:"
                                              << rows.lastError().text();
        return;
    }
    struct Row
    {
        qint64 id;
        qint64 chatId;
        QString path;
    };
    // All rows are read before a file is touched, because the loop below updates contentFileName,
    // the very column this select filters and sorts by.
    QList<Row> files;
    while (rows.next())
        files.append({rows.value(0).toLongLong(), rows.value(1).toLongLong(), rows.value(2).toString()});
    rows.finish();
    if (!container_)
        return;

    if (!container_->pathExist(QStringLiteral("/.chats")))
        container_->createDirectory(QStringLiteral("/.chats"));
    // These four carry the current file from row to row: its old path, the chat of the last row,
    // the last new name that was stored, and whether the move worked. An empty stored name sorts
    // first and equals the still empty previousFile, so it is left as it is.
    QString previousFile;
    qint64 previousChat = 0;
    QString previousNewPath;
    bool previousMoved = false;
    // For /files/a.jpg named in chats 3, 3 and 5, the first row moves it to /.chats/3/a.jpg, the
    // second row takes the same path, and the third gets the hard link /.chats/5/a.jpg.
    for (const Row& row : files) {
        const QString chatDir = QStringLiteral("/.chats/") + QString::number(row.chatId);
        if (!container_->pathExist(chatDir)) {
            qCDebug(lcMessagesStorageMigration) << "Create Directory:" << chatDir;
            if (!container_->createDirectory(chatDir))
                qCWarning(lcMessagesStorageMigration) << objectName() << "migrate" << "createDirectory" << chatDir
                                                      << "failed";
        }
        // Keeps only the part after the last slash: /files/a.jpg in chat 3 becomes
        // /.chats/3/a.jpg. Without a slash lastIndexOf gives -1, so the whole name is taken.
        const QString newPath = chatDir + QLatin1Char('/') + row.path.mid(row.path.lastIndexOf(QLatin1Char('/')) + 1);
        QString stored = newPath;
        // Only the first row of a file moves it; for later rows the old path no longer exists if
        // that move worked.
        if (row.path != previousFile) {
            qCDebug(lcMessagesStorageMigration) << "New File:" << row.path << row.chatId;
            qCDebug(lcMessagesStorageMigration) << "Move file" << row.path << "to" << newPath;
            previousFile = row.path;
            previousMoved = container_->moveFile(row.path, newPath);
            if (!previousMoved) {
                qCWarning(lcMessagesStorageMigration) << objectName() << "migrate" << "moveFile" << row.path
                                                      << "failed";
                // The file stays where it is, and so do its messages.
                stored = row.path;
            }
        } else if (!previousMoved) {
            // The move failed on the first row of this file, so the other messages naming it keep
            // the old path as well.
            stored = row.path;
        } else {
            qCDebug(lcMessagesStorageMigration) << "Same as previous file" << row.path << row.chatId;
            // The rows of a chat are adjacent, so no second link is tried for the same chat.
            if (row.chatId == previousChat) {
                qCDebug(lcMessagesStorageMigration) << "Same chat updating fileName:" << newPath;
            } else {
                qCDebug(lcMessagesStorageMigration) << "Make HardLink" << newPath << "to" << previousNewPath;
                // The existing name comes first and the new one second. A name per chat means that
                // removing the file under one chat leaves the other chat's name usable.
                if (!container_->makeHardLink(previousNewPath, newPath)) {
                    qCWarning(lcMessagesStorageMigration) << objectName() << "migrate" << "makeHardLink"
                                                          << previousNewPath << newPath << "failed.";
                    // Without its own name the message keeps the moved file.
                    stored = previousNewPath;
                }
            }
        }
        // Written inside the step's transaction, and only when the path really changed.
        if (stored != row.path)
            setMessageContentFileName(row.id, stored);
        previousChat = row.chatId;
        // Advances only when the row got its own new name, so after a failed link the next chat
        // still links to a name that was stored before.
        if (stored == newPath)
            previousNewPath = newPath;
    }

    // What is left in "/" and "/files" is removed, unless a message still
    // names it (a file that could not be moved, or one not downloaded yet).
    const QList<QPair<QString, QString>> directories = {{QStringLiteral("/"), QStringLiteral("/")},
                                                        {QStringLiteral("/files"), QStringLiteral("/files/")}};
    // The first of each pair is the directory to list, the second the prefix that turns a bare
    // file name into the form stored in messages: "/files/" and "a.jpg" give "/files/a.jpg". This
    // runs after the loop, when moved files have left these directories and the new paths are
    // already visible to the lookup.
    for (const auto& directory : directories) {
        for (const CoreApi::FileInfo& info : container_->getFileInfosV2(directory.first)) {
            // Directories are passed over, so /.chats and /files themselves remain.
            if (info.isDir)
                continue;
            const QString path = directory.second + info.name;
            QList<qint64> named;
            // The lookup compares the full stored path, and the ids it collects are not needed;
            // its result alone decides whether the file stays.
            if (getMessageIdByContentFileName(path, &named))
                continue;
            if (!container_->removeFile(path)) {
                qCWarning(lcMessagesStorageMigration) << objectName() << "Removing file" << path << "failed.";
            }
        }
    }
}
