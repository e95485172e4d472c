/*
 * Sets up the tables for messages, their statuses, previews, resizes and search texts, and turns
 * query rows into _Message objects. Statements are prepared once per id by statement() and
 * executed through run(), which the reads and the savepoint pair beginWrite and endWrite share. A
 * message is built in stages: readMessage fills it from a row and adds resizes for image messages,
 * and getMessageStatuses then needs the sender fields and file name set there. Since a statement
 * id has a single query object, a read must be finished before the same id runs again.
 */
#include "localmessagesstorage.h"

#include "messenger/text/textentity.h"
#include "messenger/text/textentitydetection.h"

#include <QLoggingCategory>
#include <QThread>

#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

Q_LOGGING_CATEGORY(lcMessagesStorage, "c.mesgs.st")

const char kStorageName[] = "LocalMessagesStorage";

// AUTOINCREMENT makes SQLite keep the highest id in its sequence table, which seedMessageSequence
// relies on. The UNIQUE pair stops a sender's message from being stored twice, but SQLite treats
// NULLs as distinct, so rows without a senderHash do not collide. The cascades act only while
// foreign key enforcement is on for the connection.
const char kCreateMessages[] =
    "CREATE TABLE IF NOT EXISTS Messages(  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,  chatId INTEGER NOT NULL,  "
    "contactId INTEGER NOT NULL,  text TEXT,  type INTEGER,  dateTime INTEGER NOT NULL,  destructionDateTime INTEGER "
    "DEFAULT 0,  contentFileName TEXT,  contentFileSize INTEGER,  fileMimeType TEXT,  thumbnailid INTEGER,  "
    "storageFileId INTEGER DEFAULT 0,  storageFileName INTEGER DEFAULT 0,  encryptedFileSize INTEGER DEFAULT 0,  "
    "storageDevId INTEGER DEFAULT 0,  senderMessageId INTEGER DEFAULT 0,  senderDevHash INTEGER DEFAULT 0,  "
    "senderHash TEXT,  storageAddr TEXT,  attributes INTEGER DEFAULT 0,  replyMessageId INTEGER DEFAULT 0,  "
    "replyMessageSenderHash TEXT,  blocksCount INTEGER DEFAULT 0,  serverMessageId INTEGER,  downloadUrl TEXT,  "
    "pushType INTEGER DEFAULT 0,  textEntities TEXT,  mentioned INTEGER DEFAULT 0,  FOREIGN KEY(chatId) REFERENCES "
    "Chats(id) ON UPDATE CASCADE ON DELETE CASCADE,  FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE "
    "CASCADE ON DELETE CASCADE,   UNIQUE(senderMessageId, senderHash) );";

// A message may have several rows here, one per status value, which getMessageStatuses folds
// together. There is no foreign key to Messages, so a status can be stored without its message and
// does not go away with it through a cascade.
const char kCreateMessageStatuses[] =
    "CREATE TABLE IF NOT EXISTS MessageStatuses (  senderHash TEXT NOT NULL,   senderMessageId INTEGER  NOT NULL,   "
    "status INTEGER NOT NULL,   lastStatusChange INTEGER NOT NULL,   UNIQUE(senderHash, senderMessageId, status)  );";

// The message id is itself the primary key, so a message has at most one preview.
const char kCreateMessagePreviews[] =
    "CREATE TABLE IF NOT EXISTS MessagePreviews (  messageId INTEGER PRIMARY KEY NOT NULL,   url TEXT,  normalizedUrl "
    "TEXT,  title TEXT,  scaledImage TEXT,  fullImage TEXT,  imageWidth TEXT,  imageHeight TEXT,  imageUrl TEXT,  "
    "description TEXT,  valid INTEGER DEFAULT 0,  sign TEXT,  FOREIGN KEY(messageId) REFERENCES Messages(id) ON "
    "UPDATE CASCADE ON DELETE CASCADE );";

// The rowid of a text is the id of its message, as the cleanup trigger assumes. A virtual table
// cannot carry a foreign key, so no cascade can do the trigger's work. The prefix options add
// indexes for searches by the first two or three characters.
const char kCreateMessagesText[] =
    "CREATE VIRTUAL TABLE IF NOT EXISTS MessagesText USING fts5(text, tokenize='unicode61', prefix=2, prefix=3);";

const char kCreateMessageResizes[] =
    "CREATE TABLE IF NOT EXISTS MessageResizes (  resizeId INTEGER PRIMARY KEY NOT NULL,  messageId INTEGER,  "
    "resizeNumber INTEGER,  width INTEGER,  height INTEGER,  format INTEGER,  path TEXT,  downloadUrl TEXT,  "
    "downloadSize INTEGER,  state INTEGER DEFAULT 0,  FOREIGN KEY(messageId) REFERENCES Messages(id) ON UPDATE "
    "CASCADE ON DELETE CASCADE );";

// Texts leave with their messages, also when a chat's messages go through
// its cascade: a text deleted for everyone must not stay in the file.
const char kCreateTextCleanup[] =
    "CREATE TRIGGER IF NOT EXISTS MessagesTextCleanup AFTER DELETE ON Messages BEGIN DELETE FROM MessagesText WHERE "
    "rowid = old.id; END;";


// SQLite integers are signed, so a value with the top bit set comes back negative and the cast
// restores its bits: -1 becomes 18446744073709551615. Text is parsed as unsigned digits instead,
// as a signed parse would fail above 2^63-1. NULL or an absent column gives 0.
quint64 unsignedValue(const QVariant& value)
{
    if (value.userType() == QMetaType::QString)
        return value.toString().toULongLong();
    return static_cast<quint64>(value.toLongLong());
}

// NULL gives an invalid date, but a stored 0 gives the start of 1970. The distinction matters for
// destructionDateTime, whose column defaults to 0.
QDateTime dateTimeValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    return QDateTime::fromMSecsSinceEpoch(value.toLongLong());
}

}  // namespace

LocalMessagesStorage::LocalMessagesStorage(QThread* thread, QSqlDatabase database,
                                           std::shared_ptr<CoreApi::FileSystemInterface> container,
                                           std::shared_ptr<ErrorsReportsApiInterface> errorsReports)
    : LocalMessagesStorageInterface(std::move(database), QString::fromLatin1(kStorageName)),
      container_(std::move(container)),
      errorsReports_(std::move(errorsReports))
{
    setObjectName(QString::fromLatin1(kStorageName));
    // The thread is neither owned nor kept here; with null the object stays on the creating
    // thread.
    if (thread)
        moveToThread(thread);
}

LocalMessagesStorage::~LocalMessagesStorage() = default;

QStringList LocalMessagesStorage::createTablesQueries() const
{
    return {QString::fromLatin1(kCreateMessages), QString::fromLatin1(kCreateMessageStatuses),
            QString::fromLatin1(kCreateMessagePreviews)};
}

bool LocalMessagesStorage::createTables()
{
    // The base class goes first because the indexes and the trigger below can only be created once
    // Messages and MessageStatuses exist.
    if (!AbstractLocalStorage::createTables())
        return false;
    // The order counts: the index on MessageResizes has to follow its table. Each entry uses IF
    // NOT EXISTS, so the list can run again on an existing database, but an edited definition does
    // not replace one already there.
    static const char* const kAfterBase[] = {
        "CREATE INDEX IF NOT EXISTS MessagesChatIdIndex on Messages(chatId)",
        "CREATE INDEX IF NOT EXISTS MessageStatusesMessageSenderHashSenderMessageId ON MessageStatuses (senderHash, "
        "senderMessageId);",
        "CREATE INDEX IF NOT EXISTS MessageStatusesLastStatusChanged ON MessageStatuses (lastStatusChange);",
        "CREATE INDEX IF NOT EXISTS MessagesDateTimeIndex ON Messages (chatId, dateTime);",
        "CREATE INDEX IF NOT EXISTS MessagesSenderMessageIdIndex ON Messages (senderMessageId);",
        "CREATE INDEX IF NOT EXISTS MessagesContentFileName ON Messages (contentFileName);",
        kCreateMessagesText,
        kCreateMessageResizes,
        "CREATE INDEX IF NOT EXISTS MessagesChatServerMessageId ON Messages (chatId, serverMessageId);",
        "CREATE INDEX IF NOT EXISTS ReplyMessageIdIndex on Messages(replyMessageId);",
        "CREATE INDEX IF NOT EXISTS ResizeMessageIdIndex on MessageResizes(messageId);",
        kCreateTextCleanup,
    };
    for (const char* statementText : kAfterBase) {
        if (!execStatement(QString::fromLatin1(statementText)))
            return false;
    }
    return seedMessageSequence();
}

// Gives a new database a random starting point for message ids and leaves one in use alone. For
// the random number 0x89ABCDEF01234567 the upper half is 0x89ABCDEF, the mask clears its top bit
// to 0x09ABCDEF, and the seed is 0x09ABCDEF00000000. The cleared bit keeps ids positive, and the
// 32 zero bits leave room to count up.
bool LocalMessagesStorage::seedMessageSequence()
{
    unsigned char bytes[8] = {};
    // Without random bytes the set-up fails as a whole, rather than going on with the zeroed
    // buffer and a seed of 0.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    quint64 number = 0;
    std::memcpy(&number, bytes, sizeof number);
    qCDebug(lcMessagesStorage) << "LocalMessagesStorage initialIdSequence = " << number;
    // A random multiple of 2^32 below 2^63: ids of two installations of the
    // account do not meet in practice.
    const qint64 seed = static_cast<qint64>(((number >> 32) & 0x7fffffffu) << 32);

    qint64 current = 0;
    if (readSequenceValue(QStringLiteral("Messages"), current)) {
        // A higher value means the sequence is already seeded or has handed out ids; seeding again
        // would move the numbering of an existing database.
        if (current > 1)
            return true;
        return run(UpdateSequence, {{":seq", seed}}) != nullptr;
    }
    // SQLite adds a table's sequence entry at its first insert, so a fresh database has no row to
    // update.
    return run(InsertSequence, {{":seq", seed}}) != nullptr;
}

// Returns the cached query for the id, preparing it on first use. The pointer belongs to
// statements_ and must not be deleted by the caller.
QSqlQuery* LocalMessagesStorage::statement(StatementId id)
{
    std::unique_ptr<QSqlQuery>& slot = statements_[id];
    if (!slot) {
        auto query = std::make_unique<QSqlQuery>(database_);
        // Every read walks its rows once; a scrollable statement would set up
        // a cache of rows at every run.
        query->setForwardOnly(true);
        // On failure the slot stays empty, so the next call tries to prepare again instead of
        // returning a broken query.
        if (!query->prepare(statementText(id))) {
            qCDebug(lcMessagesStorage) << objectName() << "prepare failed:" << query->lastError().text();
            return nullptr;
        }
        slot = std::move(query);
    }
    return slot.get();
}

// Binds the values, executes, and returns null on failure. With keepRows the caller reads the rows
// and must call finish() itself; without it the query is already reset, and the pointer serves
// only as a sign of success.
QSqlQuery* LocalMessagesStorage::run(StatementId id, Bindings values, bool keepRows)
{
    QSqlQuery* query = statement(id);
    if (!query)
        return nullptr;
    // Counts only values without a name: two of them go to placeholders 0 and 1.
    int position = 0;
    for (const auto& value : values) {
        if (value.first)
            query->bindValue(QString::fromLatin1(value.first), value.second);
        else
            query->bindValue(position++, value.second);
    }
    if (!exec(*query)) {
        query->finish();
        return nullptr;
    }
    // An unfinished select keeps its read open in SQLite, which can get in the way of later writes
    // and commits.
    if (!keepRows)
        query->finish();
    return query;
}

// A savepoint can be opened inside a running transaction, where a plain BEGIN would fail. Each
// success must be matched by one endWrite.
bool LocalMessagesStorage::beginWrite()
{
    return run(Savepoint, {}) != nullptr;
}

// Returns true only if the caller's work and the release both succeeded, so a write method can
// return this result directly.
bool LocalMessagesStorage::endWrite(bool ok)
{
    if (ok)
        return run(ReleaseSavepoint, {}) != nullptr;
    // Rolling back to a savepoint undoes the changes but leaves the savepoint open, so it has to
    // be released as well.
    run(RollbackToSavepoint, {});
    run(ReleaseSavepoint, {});
    return false;
}

// Reports the larger of the stored sequence and the held id: with 100 stored and 105 held the
// value is 105. If the query fails or has no row, the result is false and value stays untouched.
bool LocalMessagesStorage::messagesSequence(qint64& value)
{
    QSqlQuery* query = run(SelectSequence, {}, true);
    if (!query)
        return false;
    const bool found = query->next();
    if (found)
        value = std::max(query->value(0).toLongLong(), heldMessageId_);
    query->finish();
    return found;
}

// The held id only rises: after 105, holding 103 changes nothing. It lives in memory and is not
// written to the sequence table here.
void LocalMessagesStorage::holdMessageId(qint64 id)
{
    heldMessageId_ = std::max(heldMessageId_, id);
}

bool LocalMessagesStorage::beginBatchTransaction()
{
    return beginBatch();
}

bool LocalMessagesStorage::endBatchTransaction()
{
    return endBatch();
}

namespace {

// The names of LocalMessagesStorage::MessageColumns' columns, in its order.
const char* const kMessageColumnNames[] = {
    "id",
    "chatId",
    "contactId",
    "text",
    "type",
    "dateTime",
    "destructionDateTime",
    "contentFileName",
    "contentFileSize",
    "fileMimeType",
    "thumbnail",
    "thumbnailid",
    "storageFileId",
    "storageFileName",
    "encryptedFileSize",
    "storageDevId",
    "storageAddr",
    "blocksCount",
    "senderMessageId",
    "senderDevHash",
    "senderHash",
    "attributes",
    "replyMessageId",
    "replyMessageSenderHash",
    "serverMessageId",
    "textEntities",
    "url",
    "normalizedUrl",
    "title",
    "scaledImage",
    "imageWidth",
    "imageHeight",
    "imageUrl",
    "description",
    "valid",
    "sign",
    "fullImage",
    "downloadUrl",
    "pushType",
    "mentioned",
};

}  // namespace

// Looks up the column positions once per result, so that reading many rows needs no search by
// name. A name the query did not select gets -1.
LocalMessagesStorage::MessageColumns::MessageColumns(const QSqlRecord& names)
{
    // This checks the number of names, not their order: two swapped names would compile and fill
    // the wrong fields.
    static_assert(std::size(kMessageColumnNames) == Count, "a name for every column");
    for (int column = 0; column < Count; ++column)
        index_[size_t(column)] = names.indexOf(QLatin1String(kMessageColumnNames[column]));
}

QVariant LocalMessagesStorage::MessageColumns::value(const QSqlQuery& row, Column column) const
{
    // An invalid QVariant converts to 0, false or an empty string, so one reader serves queries
    // that select different columns.
    const int index = index_[size_t(column)];
    return index < 0 ? QVariant() : row.value(index);
}

void LocalMessagesStorage::readMessage(const QSqlQuery& row, const MessageColumns& columns, _Message& message)
{
    using Column = MessageColumns::Column;
    message.id = columns.value(row, Column::Id).toLongLong();
    message.chatId = columns.value(row, Column::ChatId).toLongLong();
    message.contactId = columns.value(row, Column::ContactId).toLongLong();
    message.text = columns.value(row, Column::Text).toString();
    message.type = columns.value(row, Column::Type).toInt();
    message.dateTime = dateTimeValue(columns.value(row, Column::DateTime));
    message.destructionDateTime = dateTimeValue(columns.value(row, Column::DestructionDateTime));
    message.content.contentFileName = columns.value(row, Column::ContentFileName).toString();
    message.content.contentFileSize =
        static_cast<qint64>(unsignedValue(columns.value(row, Column::ContentFileSize)));
    message.content.fileMimeType = columns.value(row, Column::FileMimeType).toString().toUtf8();
    message.content.thumbnail = columns.value(row, Column::Thumbnail).toByteArray();
    message.content.thumbnailId = columns.value(row, Column::ThumbnailId).toLongLong();
    // This runs a second query while the caller's row is still open, which works because it has
    // its own statement id. It looks resizes up by message.id, so the id has to be set before.
    if (message.content.fileMimeType == "com.zorvek.imagemessage")
        readMessageResizes(message);

    message.storageFileId = unsignedValue(columns.value(row, Column::StorageFileId));
    message.storageFileName = unsignedValue(columns.value(row, Column::StorageFileName));
    message.encryptedFileSize = unsignedValue(columns.value(row, Column::EncryptedFileSize));
    message.storageDevId = unsignedValue(columns.value(row, Column::StorageDevId));
    message.storageAddr = columns.value(row, Column::StorageAddr).toString();
    message.blocksCount = static_cast<quint16>(unsignedValue(columns.value(row, Column::BlocksCount)));
    message.senderMessageId = columns.value(row, Column::SenderMessageId).toLongLong();
    message.senderDevHash = unsignedValue(columns.value(row, Column::SenderDevHash));
    message.senderHash = columns.value(row, Column::SenderHash).toByteArray();
    message.attributes = unsignedValue(columns.value(row, Column::Attributes));
    message.replyMessageId = columns.value(row, Column::ReplyMessageId).toLongLong();
    message.replyMessageSenderHash = columns.value(row, Column::ReplyMessageSenderHash).toByteArray();
    const QVariant serverMessageId = columns.value(row, Column::ServerMessageId);
    // With NULL the field keeps the value it came in with instead of becoming 0, which would look
    // like a real id.
    if (serverMessageId.isValid() && !serverMessageId.isNull())
        message.serverMessageId = serverMessageId.toLongLong();
    message.textEntities = columns.value(row, Column::TextEntities).toByteArray();
    // Entities are derived from the text when none are stored, so message.text must be filled
    // first. The result is not written back here.
    if (message.textEntities.isEmpty())
        message.textEntities = CoreApi::TextEntity::listToJson(CoreApi::detectTextEntities(message.text));

    const QVariant url = columns.value(row, Column::Url);
    // The url decides whether there is a preview at all; other preview columns, the full image
    // included, are ignored without it.
    if (url.isValid() && !url.isNull() && !url.toString().isEmpty()) {
        auto preview = std::make_shared<CoreApi::MessagePreviewInfo>();
        preview->url = url.toString();
        preview->normalizedUrl = columns.value(row, Column::NormalizedUrl).toString();
        preview->title = columns.value(row, Column::Title).toString();
        preview->scaledImage = columns.value(row, Column::ScaledImage).toByteArray();
        preview->imageWidth = columns.value(row, Column::ImageWidth).toUInt();
        preview->imageHeight = columns.value(row, Column::ImageHeight).toUInt();
        preview->imageUrl = columns.value(row, Column::ImageUrl).toString();
        preview->description = columns.value(row, Column::Description).toString();
        preview->valid = columns.value(row, Column::Valid).toBool();
        preview->sign = columns.value(row, Column::Sign).toByteArray();
        message.preview = std::move(preview);
        const QVariant fullImage = columns.value(row, Column::FullImage);
        if (fullImage.isValid() && !fullImage.isNull())
            message.previewFullImage = std::make_shared<QByteArray>(fullImage.toByteArray());
    }

    message.downloadUrl = columns.value(row, Column::DownloadUrl).toString();
    // Type 0 sets neither flag, 1 sets pushed, and 2 sets both pushed and pushedSilently.
    const int pushType = columns.value(row, Column::PushType).toInt();
    message.pushed = pushType > 0;
    message.pushedSilently = pushType == 2;
    message.mentioned = columns.value(row, Column::Mentioned).toBool();
}

// Folds the status rows of a message into its fields. The low byte holds the delivery state plus
// one, the next byte the content state plus one, and bits 16 and 17 the edit state; 0 in a part
// means the row says nothing about it. For 0x020403 delivery is 2, content is 3 and the message is
// edited.
bool LocalMessagesStorage::getMessageStatuses(_Message& message)
{
    QSqlQuery* query = run(SelectStatuses, {{":senderHash", message.senderHash},
                                            {":senderMessageId", message.senderMessageId}},
                           true);
    if (!query)
        return false;
    // The value that remains if no row carries a delivery state.
    message.deliveryStatus = 4;
    while (query->next()) {
        const qint64 status = query->value(0).toLongLong();
        const qint64 changed = query->value(1).toLongLong();
        const int delivery = static_cast<qint8>(status & 0xff);
        // State 2 is final, otherwise the last row read wins: bytes 3 then 2 leave state 2, and so
        // do 2 then 3.
        if (delivery != 0 && message.deliveryStatus != 2)
            message.deliveryStatus = delivery - 1;
        const int content = static_cast<qint8>((status >> 8) & 0xff);
        if (content != 0)
            message.contentState = content - 1;
        // State 3 holds only while the file is in the container, otherwise it becomes 1. Without a
        // container the stored state is taken as it is.
        if (message.contentState == 3 && container_ && !container_->fileExist(message.content.contentFileName))
            message.contentState = 1;
        // Of the two bits, 2 marks an edit and takes its time from this row, 1 and 3 mean not
        // edited, and 0 changes nothing.
        const int edit = static_cast<int>((status >> 16) & 0x3);
        if (edit != 0) {
            message.edited = edit == 2;
            if (message.edited)
                message.editedDateTime = QDateTime::fromMSecsSinceEpoch(changed);
        }
    }
    query->finish();
    return true;
}

// Appends to the list in the message without clearing it, so a reused object would keep its
// earlier resizes. Columns are read by position and depend on the order in the select.
bool LocalMessagesStorage::readMessageResizes(_Message& message)
{
    QSqlQuery* query = run(SelectResizes, {{":messageId", message.id}}, true);
    if (!query)
        return false;
    while (query->next()) {
        MessageResizeInfo resize;
        resize.width = query->value(0).toInt();
        resize.height = query->value(1).toInt();
        resize.format = query->value(2).toInt();
        resize.path = query->value(3).toString();
        resize.downloadUrl = query->value(4).toByteArray();
        resize.downloadSize = query->value(5).toLongLong();
        resize.state = query->value(6).toInt();
        // A resize in state 2 counts as fully downloaded and is kept even without a URL. In
        // another state it is kept only with a download URL, so state 0 with an empty URL is
        // dropped.
        if (resize.state == 2) {
            resize.downloadedSize = resize.downloadSize;
            message.content.resizes.append(resize);
        } else if (!resize.downloadUrl.isEmpty()) {
            message.content.resizes.append(resize);
        }
    }
    // Finishing before the size check leaves the statement reset on both ways out.
    query->finish();
    // Resizes are numbered with a signed byte everywhere they travel: more
    // than it can number come only from a damaged file, and would be taken
    // by a wrapped number.
    if (message.content.resizes.size() > std::numeric_limits<qint8>::max()) {
        qCWarning(lcMessagesStorage) << objectName() << "more resizes stored than can be numbered, read as none, id:"
                                     << message.id << "count:" << message.content.resizes.size();
        // The limit is all or nothing: 127 resizes pass, while 128 give an empty list and false.
        message.content.resizes.clear();
        return false;
    }
    return true;
}
