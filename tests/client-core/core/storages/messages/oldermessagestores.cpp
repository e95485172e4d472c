/*
 * Builds message databases in the table layouts of schema versions 0, 7 and 19, each inside a
 * container created with one fixed password. writeFixture makes the container, runs the statements
 * from schemaOf and then those from contentOf on its database, and for version 0 also stores a
 * thumbnail and files beside the tables. The order matters, because the rows need their tables.
 * The first statement, thumbnail or file write that fails ends the work and is returned as text.
 */
#include "oldermessagestores.h"

#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/filegeneratedinterface.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace oldermessagestores {

// Opening a written container takes this same password, so changing it means generating the stored
// fixtures again. The extern declaration in the header gives this const its external linkage.
const char* const kPassword = "older-messages";

namespace {

// Each column but the id has a default, which lets contentOf insert chats by id alone.
const char kChats[] = "CREATE TABLE IF NOT EXISTS Chats(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,idOnServer "
                      "INTEGER DEFAULT 0,chatName TEXT DEFAULT '',type INTEGER DEFAULT 0)";
const char kContacts[] =
    "CREATE TABLE IF NOT EXISTS Contacts(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT,company TEXT)";

// Statuses keyed by the local message id, up to version 7.
const char kStatusesByMessageId[] =
    "CREATE TABLE IF NOT EXISTS MessageStatuses(  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,  messageId INTEGER "
    "NOT NULL,  receiverDeviceHash INTEGER,  status INTEGER,  lastStatusChange INTEGER,  receiverId INTEGER, FOREIGN "
    "KEY(messageId) REFERENCES Messages(id) ON UPDATE CASCADE ON DELETE CASCADE, UNIQUE(messageId,status,receiverId));";

// SQLite wants table constraints after the last column, so this piece goes at the end and also
// closes the statement. The UNIQUE pair means that messages from one sender need different
// senderMessageId values, as the rows in contentOf have.
const char kMessageKeys[] = "FOREIGN KEY(chatId) REFERENCES Chats(id) ON UPDATE CASCADE ON DELETE CASCADE,  FOREIGN "
                            "KEY(contactId) REFERENCES Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE,   "
                            "UNIQUE(senderMessageId, senderHash) );";
// Columns that all three versions share. %1 takes the thumbnail column, the one place where they
// differ here, and the trailing comma lets further columns or kMessageKeys follow directly.
const char kMessageColumnsV0[] =
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,  chatId INTEGER NOT NULL,  contactId INTEGER NOT NULL,  text "
    "TEXT,  type INTEGER,  dateTime INTEGER NOT NULL,  destructionDateTime INTEGER DEFAULT 0,  contentFileName TEXT,  "
    "contentFileSize INTEGER,  fileMimeType TEXT,  %1,  storageFileId INTEGER DEFAULT 0,  storageFileName INTEGER "
    "DEFAULT 0,  encryptedFileSize INTEGER DEFAULT 0,  storageDevId INTEGER DEFAULT 0,  senderMessageId INTEGER "
    "DEFAULT 0,  senderDevHash INTEGER DEFAULT 0,  senderHash TEXT,  storageAddr TEXT,  ";

// Puts each Messages table together from the shared column list, the columns added by that version
// and the closing keys. A version other than 0 or 7 gets the version 19 layout.
QStringList schemaOf(int version)
{
    QStringList statements = {QString::fromLatin1(kChats), QString::fromLatin1(kContacts)};
    const QString keys = QString::fromLatin1(kMessageKeys);
    // Version 0 keeps the thumbnail bytes in the message row itself and has no explicit indexes.
    // Statuses point at Messages.id.
    if (version == 0) {
        statements << QStringLiteral("CREATE TABLE IF NOT EXISTS Messages(  ")
                          + QString::fromLatin1(kMessageColumnsV0).arg(QStringLiteral("thumbnail BLOB")) + keys
                   << QString::fromLatin1(kStatusesByMessageId);
        return statements;
    }
    // Versions 7 and 19 both have these columns. The string ends in a comma like the shared list,
    // so it must be followed by another column or by the keys.
    const QString extra = QStringLiteral("attributes INTEGER DEFAULT 0,  replyMessageId INTEGER DEFAULT 0,  ");
    // Here the message row holds an integer thumbnailid in place of the bytes. Statuses still
    // point at the local message id, as in version 0.
    if (version == 7) {
        statements << QStringLiteral("CREATE TABLE IF NOT EXISTS Messages(  ")
                          + QString::fromLatin1(kMessageColumnsV0).arg(QStringLiteral("thumbnailid INTEGER")) + extra
                          + QStringLiteral("blocksCount INTEGER DEFAULT 0,  ") + keys
                   << QString::fromLatin1(kStatusesByMessageId)
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS MessagesChatIdIndex on Messages(chatId)")
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS MessageStatusesMessageIdStatusIndex ON "
                                     "MessageStatuses (status, messageId);")
                   << QStringLiteral("CREATE INDEX IF NOT EXISTS MessagesDateTimeIndex ON Messages (chatId, dateTime);")
                   << QStringLiteral(
                          "CREATE INDEX IF NOT EXISTS MessagesSenderMessageIdIndex ON Messages (senderMessageId);");
        return statements;
    }
    // Version 19: the current schema but for the mention flag.
    statements
        << QStringLiteral("CREATE TABLE IF NOT EXISTS Messages(  ")
               + QString::fromLatin1(kMessageColumnsV0).arg(QStringLiteral("thumbnailid INTEGER")) + extra
               + QStringLiteral("replyMessageSenderHash TEXT,  blocksCount INTEGER DEFAULT 0,  serverMessageId "
                                "INTEGER,  downloadUrl TEXT,  pushType INTEGER DEFAULT 0,  textEntities TEXT,  ")
               + keys
        << QStringLiteral("CREATE TABLE IF NOT EXISTS MessageStatuses (  senderHash TEXT NOT NULL,   senderMessageId "
                          "INTEGER  NOT NULL,   status INTEGER NOT NULL,   lastStatusChange INTEGER NOT NULL,   "
                          "UNIQUE(senderHash, senderMessageId, status)  );")
        << QStringLiteral("CREATE TABLE IF NOT EXISTS MessagePreviews (  messageId INTEGER PRIMARY KEY NOT NULL,   url "
                          "TEXT,  normalizedUrl TEXT,  title TEXT,  scaledImage TEXT,  fullImage TEXT,  imageWidth "
                          "TEXT,  imageHeight TEXT,  imageUrl TEXT,  description TEXT,  valid INTEGER DEFAULT 0,  sign "
                          "TEXT NOT NULL DEFAULT '',  FOREIGN KEY(messageId) REFERENCES Messages(id) ON UPDATE CASCADE "
                          "ON DELETE CASCADE );")
        << QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS MessagesText USING fts5(text, tokenize='unicode61', "
                          "prefix=2, prefix=3);")
        << QStringLiteral("CREATE TABLE IF NOT EXISTS MessageResizes (  resizeId INTEGER PRIMARY KEY NOT NULL,  "
                          "messageId INTEGER,  resizeNumber INTEGER,  width INTEGER,  height INTEGER,  format INTEGER,  "
                          "path TEXT,  downloadUrl TEXT,  downloadSize INTEGER,  state INTEGER DEFAULT 0,  FOREIGN "
                          "KEY(messageId) REFERENCES Messages(id) ON UPDATE CASCADE ON DELETE CASCADE );");
    // Each entry is the tail of a CREATE INDEX statement: index name, table and columns. They are
    // appended after the tables, since an index can't be created on a table that doesn't exist
    // yet.
    for (const char* index :
         {"MessagesChatIdIndex on Messages(chatId)",
          "MessageStatusesMessageSenderHashSenderMessageId ON MessageStatuses (senderHash, senderMessageId)",
          "MessageStatusesLastStatusChanged ON MessageStatuses (lastStatusChange)",
          "MessagesDateTimeIndex ON Messages (chatId, dateTime)", "MessagesSenderMessageIdIndex ON Messages (senderMessageId)",
          "MessagesContentFileName ON Messages (contentFileName)",
          "MessagesChatServerMessageId ON Messages (chatId, serverMessageId)",
          "ReplyMessageIdIndex on Messages(replyMessageId)", "ResizeMessageIdIndex on MessageResizes(messageId)"}) {
        statements << QStringLiteral("CREATE INDEX IF NOT EXISTS ") + QString::fromLatin1(index);
    }
    return statements;
}

// Rows use explicit ids, so a message can be recognised by the same number after a migration:
// message 42 is in all three versions. As in schemaOf, a version other than 0 or 7 gets the
// version 19 rows.
QStringList contentOf(int version)
{
    // Parents come before the messages that refer to them; with foreign keys enforced, the reverse
    // order would be rejected.
    QStringList rows = {QStringLiteral("INSERT INTO Chats(id) VALUES(5), (9), (12)"),
                        QStringLiteral("INSERT INTO Contacts(id) VALUES(1), (2)")};
    // Messages 41 to 43 name the same file from two chats, 45 names one in the root directory, and
    // 47 names none. Only 41 carries a thumbnail. Message 46 has status 512 where the other
    // messages with files have 1024. Message 42 has four status rows, two of them with status 2,
    // which the UNIQUE key allows because their receivers differ.
    if (version == 0) {
        // The casts store senderHash as a blob although the column is TEXT, because SQLite's text
        // affinity leaves blobs as they are. A blob never equals a text value in SQLite, so a
        // plain 'ha' would be a different key.
        rows << QStringLiteral(
                    "INSERT INTO Messages(id, chatId, contactId, text, type, dateTime, contentFileName, fileMimeType, "
                    "thumbnail, senderMessageId, senderHash) VALUES"
                    "(41, 5, 1, 'first photo', 0, 1000, '/files/photo.jpg', 'com.zorvek.imagemessage', "
                    "CAST('thumb41' AS BLOB), 100, CAST('ha' AS BLOB)),"
                    "(42, 5, 2, 'second', 0, 2000, '/files/photo.jpg', 'com.zorvek.imagemessage', NULL, 101, "
                    "CAST('hb' AS BLOB)),"
                    "(43, 9, 1, 'third', 0, 3000, '/files/photo.jpg', 'com.zorvek.imagemessage', NULL, 102, "
                    "CAST('ha' AS BLOB)),"
                    "(44, 12, 2, 'stuck', 0, 4000, '/files/stuck.bin', 'com.zorvek.filemessage', NULL, 103, "
                    "CAST('hc' AS BLOB)),"
                    "(45, 12, 2, 'root doc', 0, 5000, '/doc.txt', 'com.zorvek.filemessage', NULL, 104, "
                    "CAST('hc' AS BLOB)),"
                    "(46, 12, 2, 'partial', 0, 6000, '/files/partial.bin', 'com.zorvek.filemessage', NULL, 105, "
                    "CAST('hc' AS BLOB)),"
                    "(47, 9, 1, 'plain text', 0, 7000, NULL, 'com.zorvek.textmessage', NULL, 106, CAST('ha' AS BLOB))")
             << QStringLiteral("INSERT INTO MessageStatuses(messageId, status, lastStatusChange, receiverId) VALUES"
                               "(41, 1024, 10, 0), (42, 1024, 11, 0), (43, 1024, 12, 0), (44, 1024, 13, 0), "
                               "(45, 1024, 14, 0), (46, 512, 15, 0), (42, 3, 20, 1), (42, 2, 16, 1), (42, 2, 17, 2), "
                               "(47, 3, 21, 0)");
    } else if (version == 7) {
        // replyMessageId refers to the senderMessageId of the target, not to its row id: message
        // 48 holds 101, which is message 42. Message 49 holds 0 and answers nothing.
        rows << QStringLiteral(
                    "INSERT INTO Messages(id, chatId, contactId, text, type, dateTime, senderMessageId, senderHash, "
                    "replyMessageId) VALUES"
                    "(42, 5, 2, 'target', 0, 2000, 101, CAST('hb' AS BLOB), 0),"
                    "(48, 5, 1, 'a reply', 1, 3000, 200, CAST('me' AS BLOB), 101),"
                    "(49, 5, 1, 'no reply', 1, 4000, 201, CAST('me' AS BLOB), 0)")
             << QStringLiteral("INSERT INTO MessageStatuses(messageId, status, lastStatusChange, receiverId) VALUES"
                               "(42, 3, 20, 1), (48, 1, 30, 0)");
    } else {
        // The text is in MessagesText under a rowid equal to the message id, and Messages.text
        // stays NULL. The status row finds its message through senderHash and senderMessageId,
        // here 'hb' and 101. That insert names no columns, so its values must follow the column
        // order in schemaOf.
        rows << QStringLiteral("INSERT INTO Messages(id, chatId, contactId, type, dateTime, senderMessageId, senderHash, "
                               "textEntities) VALUES(42, 5, 2, 0, 2000, 101, CAST('hb' AS BLOB), '{}')")
             << QStringLiteral("INSERT INTO MessagesText(rowid, text) VALUES(42, 'kept text')")
             << QStringLiteral("INSERT INTO MessageStatuses VALUES(CAST('hb' AS BLOB), 101, 3, 20)")
             << QStringLiteral("INSERT INTO storageMigrationVersionsTable(key, value) VALUES('LocalMessagesStorage', "
                               "'19')");
    }
    // Version 0 gets no version row at all, while 7 and 19 record theirs as text. schemaOf doesn't
    // create storageMigrationVersionsTable, so it has to be in the container's database before
    // these rows are inserted.
    if (version == 7) {
        rows << QStringLiteral("INSERT INTO storageMigrationVersionsTable(key, value) VALUES('LocalMessagesStorage', "
                               "'7')");
    }
    return rows;
}

// Returns false when either the open or the write fails.
bool writeContainerFile(CoreApi::CryptoContainer& container, const QString& path, const QByteArray& data)
{
    auto file = container.openFile(path);
    if (file->open(CoreApi::FileOpenMode::Write) != CoreApi::FileOpStatus::Ok)
        return false;
    // The result is kept until after close, so a file that was opened is closed even when its
    // write failed.
    const bool ok = file->write(data) == CoreApi::FileOpStatus::Ok;
    file->close();
    return ok;
}

}  // namespace

// __FILE__ is fixed at compile time, so the path leads into the source tree and not to the test
// binary. Version 7 gives messages-v7.bin.
QString fixturePath(int version)
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath()
           + QStringLiteral("/fixtures/messages-v%1.bin").arg(version);
}

QString writeFixture(const QString& path, int version)
{
    // The result is ignored because there may be no earlier file. Leftover tables would survive IF
    // NOT EXISTS, and their rows would clash with the fixed ids.
    QFile::remove(path);
    auto container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, path);
    container->createContainer(path, QString::fromLatin1(kPassword), 262144);
    // Whether creation worked is judged by the container being open afterwards.
    if (!container->isOpen())
        return QStringLiteral("create failed");
    QSqlQuery query(container->database());
    // Qt's SQLite driver takes one statement per exec, which is why schema and content are lists
    // and not one script.
    for (const QString& statement : schemaOf(version) + contentOf(version)) {
        if (!query.exec(statement))
            return statement + QStringLiteral(": ") + query.lastError().text();
    }
    // Only the version 0 rows name files, so only that container gets them.
    if (version == 0) {
        // The container's own thumbnail, which the moved ones follow.
        if (container->createNewThumbnailAndReturnId(QByteArray("container's own")) <= 0)
            return QStringLiteral("thumbnail failed");
        // The directory is made before the files that go into it.
        container->createDirectory(QStringLiteral("/files"));
        // The shared photo is written once for its three messages. The last two files are named by
        // no message.
        const QStringList files = {QStringLiteral("/files/photo.jpg"), QStringLiteral("/files/stuck.bin"),
                                   QStringLiteral("/doc.txt"), QStringLiteral("/files/partial.bin"),
                                   QStringLiteral("/files/unused.bin"), QStringLiteral("/stray.txt")};
        // Each file holds its own path, for example "/doc.txt content", so its bytes show which
        // file it was even after a move.
        for (const QString& file : files) {
            if (!writeContainerFile(*container, file, file.toUtf8() + QByteArrayLiteral(" content")))
                return QStringLiteral("write failed: ") + file;
        }
    }
    container->closeDB();
    // An empty string means success, which is what the generator test compares with.
    return {};
}

}  // namespace oldermessagestores
