/*
 * Keeps the messages of a container database: rows, texts, statuses, previews and resizes, behind
 * the operations of LocalMessagesStorageInterface. SQL is addressed by StatementId: run() takes an
 * id and its values, and statement() prepares the text on first use and keeps the query in
 * statements_. Reads go through the select helpers, which deliver messages or ids, with
 * MessageColumns mapping column names to positions once per run. The schema is brought up to
 * kVersion by numbered steps that commit one at a time. The id sequence and heldMessageId_
 * together bound the ids given to new messages.
 */
#pragma once

#include "core/cryptocontainer/filesysteminterface.h"
#include "errorsreportsapiinterface.h"
#include "localmessagesstorageinterface.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <array>
#include <initializer_list>
#include <memory>
#include <utility>

class QThread;

// The message storage of the container database (schema version 20).
class LocalMessagesStorage : public LocalMessagesStorageInterface
{
    Q_OBJECT

public:
    // Also the number of migration steps: step n takes the database from version n to n + 1, so 20
    // means steps 0 to 19. Raising it needs a matching step in the migration, because a number
    // without one is recorded as reached with no change to the schema.
    static constexpr int kVersion = 20;

    // A null thread leaves the storage on the creating thread.
    LocalMessagesStorage(QThread* thread, QSqlDatabase database,
                         std::shared_ptr<CoreApi::FileSystemInterface> container,
                         std::shared_ptr<ErrorsReportsApiInterface> errorsReports);
    ~LocalMessagesStorage() override;

    bool addNewMessage(const NewMessageInfo& info, qint64& id, bool useGivenId) override;
    bool addNewMessageWithId(const NewMessageInfo& info, qint64 id) override;
    bool addNewMessageWithContent(const NewMessageInfo& info, const MessageContentInfo& content, qint64& id,
                                  qint64* thumbnailId, bool useGivenId) override;
    bool addNewMessageWithContentWithId(const NewMessageInfo& info, const MessageContentInfo& content, qint64 id,
                                        qint64* thumbnailId) override;
    bool deleteMessage(qint64 senderMessageId, const QByteArray& senderHash) override;
    bool deleteChatMessages(qint64 chatId) override;
    bool updateMessageText(qint64 id, const QString& text, const QByteArray& textEntities, bool mentioned) override;
    bool setMessageMimeType(qint64 id, const QString& typeIdentifier) override;
    bool setMessageDateTime(qint64 id, const QDateTime& dateTime) override;
    bool setMessageDestructionDateTime(qint64 id, const QDateTime& dateTime) override;
    bool setMessageStatus(qint64 senderMessageId, const QByteArray& senderHash, const QDateTime& time,
                          qint8 deliveryStatus) override;
    bool updateReadStatusWithReadPtr(qint64 chatId, const QByteArray& readerHash, qint64 serverMessageId,
                                     QList<qint64>* markedIds, int kind) override;
    bool updateReadStatusWithDateTime(qint64 chatId, const QDateTime& date, QList<qint64>* markedIds,
                                      int kind) override;
    bool addMessageStatus(qint64 senderMessageId, const QByteArray& senderHash, const QDateTime& time,
                          qint8 contentState) override;
    bool replaceMessageStatus(qint64 senderMessageId, const QByteArray& senderHash, const QDateTime& time,
                              bool edited) override;
    bool replaceMessageContentState(qint64 senderMessageId, const QByteArray& senderHash, const QDateTime& time,
                                    qint8 contentState) override;
    void holdMessageId(qint64 id) override;
    bool setMessageReplyId(qint64 id, qint64 replyMessageId) override;
    bool remapReplyIds(qint64 oldSenderMessageId, const QByteArray& oldSenderHash,
                       qint64 newSenderMessageId) override;
    bool setMessageResizes(qint64 id, const QList<MessageResizeInfo>& resizes) override;
    bool getChatMessagesPage(qint64 chatId, int position, int count, QList<MessagePtr>& messages) override;
    // The value of newer can serve as a position for getChatMessageDateAt. In a chat of 10
    // messages with 3 dated after the time, newer is 3 and total is 10, and position 3 is the
    // newest message not dated after it. When newer equals total, that position lies past the
    // oldest message.
    bool getChatMessagesPlace(qint64 chatId, const QDateTime& dateTime, qint64& newer, qint64& total) override;
    bool getChatMessageDateAt(qint64 chatId, int position, QDateTime& dateTime) override;
    bool getChatMessagesByDateTime(qint64 chatId, const QDateTime& dateTime, int count,
                                   QList<MessagePtr>& messages) override;
    bool getPreviousMessageIdOfType(qint64 chatId, qint64* messageId) override;
    bool getMessagesWithoutStatuses(qint64 chatId, QList<MessagePtr>& messages) override;
    bool getMessagesWithoutStatusesAmong(qint64 chatId, const QList<qint64>& ids,
                                         QList<MessagePtr>& messages) override;
    bool getChatMissedCallMessages(qint64 chatId, QList<MessagePtr>& messages) override;
    MessagePtr getFirstUnreadMessage(qint64 chatId) override;
    MessagePtr getFirstUnreadMention(qint64 chatId) override;
    bool getMessageById(qint64 id, const MessagePtr& message) override;
    bool getMessageBySenderMessageId(qint64 senderMessageId, const QByteArray& senderHash,
                                     const MessagePtr& message) override;
    MessagePtr getMessageByServerMessageId(qint64 chatId, qint64 serverMessageId) override;
    MessagePtr getFirstMessageAfterServerMessageId(qint64 chatId, qint64 serverMessageId) override;
    bool setMessageContentFileSize(qint64 id, quint64 size) override;
    // Migration step 5 calls this inside its own transaction, so it has to work on the version 5
    // schema and cannot begin a second transaction with a plain BEGIN.
    bool setMessageContentFileName(qint64 id, const QString& path) override;
    bool setMessageResizeState(qint64 id, qint8 resizeNumber, int state, const QString& path) override;
    bool getMessageIdsWithoutStatus(qint64 chatId, QList<qint64>* ids) override;
    qint64 setMessagesSequence() override;
    qint64 getLastMessageStatusTimestamp() override;
    // Migration step 5 deletes a leftover file when this returns false, so true has to go on
    // meaning that at least one message names the path.
    bool getMessageIdByContentFileName(const QString& path, QList<qint64>* ids) override;
    QList<qint64> getMessageIdsByResizeUrl(const QByteArray& downloadUrl, qint64 exceptId) override;
    bool searchChatMessages(qint64 chatId, const QString& text, qint64 fromMessageId, qint64 limit,
                            QList<qint64>* ids) override;
    bool getMessageIdsByMimeType(qint64 chatId, const QByteArray& typeIdentifier, qint64 fromMessageId, qint64 limit,
                                 QList<qint64>* ids) override;
    bool addMessagePreview(qint64 id, const CoreApi::MessagePreviewInfo& preview) override;
    bool setMessagePreviewFullImage(qint64 id, const QByteArray& image) override;
    bool addServerMessageId(qint64 id, qint64 serverMessageId) override;
    bool beginBatchTransaction() override;
    bool endBatchTransaction() override;
    bool beginWrite() override;
    bool endWrite(bool ok) override;
    void getMessageDownloadUrl(qint64 id, QString* url) override;
    void getReplyIds(qint64 senderMessageId, QList<qint64>* ids) override;

    // The fts5 expression of a search text: every word a quoted string, the
    // last word of each separator-delimited part a prefix; empty when the
    // text holds no word.
    static QString searchExpression(const QString& text);

protected:
    bool createTables() override;
    // Records version 0 for a database without a version row, then leaves the rest to the base.
    bool migrateIfNeeded() override;
    // The previous version is also the number of the first step to run. A failing step ends the
    // run with false, while the steps before it stay committed, so a later run starts at the one
    // that failed.
    bool migrate(int previousVersion) override;
    int version() const override { return kVersion; }
    QStringList createTablesQueries() const override;

private:
    // The slot of a statement in statements_ and the key from which statementText() finds its SQL.
    // A new entry goes before StatementCount and needs a text there.
    enum StatementId {
        InsertTextMessage,
        InsertFileMessage,
        InsertNewTextMessage,
        InsertNewFileMessage,
        VerifySenderIdentity,
        InsertMessageText,
        InsertResize,
        DeleteResizes,
        SetResizeState,
        ReplaceStatus,
        InsertStatus,
        DeleteErrorStatus,
        SelectUnreadByReadPtr,
        MarkReadByReadPtr,
        SelectUnreadByDate,
        MarkReadByDate,
        InsertPreview,
        SetPreviewFullImage,
        SetMimeType,
        SetDateTime,
        SetDestructionDateTime,
        SetContentFileName,
        SetContentFileSize,
        SetReplyId,
        SetServerMessageId,
        RemapReplyIds,
        UpdateText,
        UpdateTextEntities,
        DeleteMessageRow,
        DeleteMessageStatuses,
        DeleteChatStatuses,
        DeleteChatRows,
        SelectSequence,
        // Also run by migration step 4, before the columns of later steps exist, so its text can
        // rely only on what a version 4 database has.
        UpdateSequence,
        InsertSequence,
        SelectById,
        SelectBySenderIdentity,
        SelectByServerId,
        SelectFirstAfterServerId,
        SelectFirstUnread,
        SelectFirstUnreadMention,
        SelectWithoutStatuses,
        SelectOneWithoutStatuses,
        SelectMissedCalls,
        SelectPage,
        SelectWindowBefore,
        SelectWindowAfter,
        SelectPlace,
        SelectDateAt,
        SelectStatuses,
        SelectResizes,
        SelectPreviousOfType,
        SelectIdsWithoutStatus,
        SelectIdsByMimeType,
        SelectIdsByContentFileName,
        SelectIdByResizeUrl,
        SelectReplyIds,
        SearchTexts,
        Savepoint,
        ReleaseSavepoint,
        RollbackToSavepoint,
        // Not a statement but the size of statements_, so it has to stay last.
        StatementCount
    };

    // Values by placeholder name; a null name binds the next position.
    using Bindings = std::initializer_list<std::pair<const char*, QVariant>>;

    static QString statementText(StatementId id);
    // The statement, prepared on first use; null when it cannot be prepared.
    QSqlQuery* statement(StatementId id);
    // Binds and runs a kept statement; unless its rows are wanted, finishes it.
    QSqlQuery* run(StatementId id, Bindings values, bool keepRows = false);
    // One status row of the message, written over the row of the same value.
    bool replaceStatusRow(qint64 senderMessageId, const QByteArray& senderHash, const QDateTime& time, int status);

    bool seedMessageSequence();
    // Migration steps: each commits with the version it reached.
    bool recordMigrationStep(int version);
    bool migrationStep(int step);
    // Returns whether the statement ran. With reportCommand the SQL text is logged next to the
    // error.
    bool runMigrationStatement(const QString& statement, bool reportCommand);
    // Raises the id sequence of Messages by a random multiple of 65536. Without a sequence, or
    // with one of at most 1, it changes nothing and still counts as done.
    bool spreadMessageIds();
    // Returns nothing because trouble with a single file is logged and does not fail migration
    // step 5.
    void moveFilesIntoChatDirectories();
    // The Messages value of sqlite_sequence, or the id held above it;
    // false without one.
    bool messagesSequence(qint64& value);
    bool insertMessage(const NewMessageInfo& info, const MessageContentInfo* content, qint64 id,
                       bool idAsSenderMessageId, qint64* thumbnailId);
    // How far a message's rows got: the row, its sender identity checked, its
    // text, its resizes.
    enum RowsWritten { RowFailed, IdentityFailed, TextFailed, ResizesFailed, AllWritten };
    // A new row is inserted without replacing one of its id or identity.
    RowsWritten writeMessageRows(const NewMessageInfo& info, const MessageContentInfo* content, qint64 id,
                                 qint64 senderMessageId, qint64 thumbnail, bool newRow);
    bool addMessageText(qint64 id, const QString& text);
    bool addMessageResizes(qint64 id, const QList<MessageResizeInfo>& resizes);
    // The statement pair comes in as ids and the bound as a placeholder name with its value, the
    // form of one Bindings entry, so the same body can work with a limit by read pointer or by
    // date.
    bool markRead(StatementId select, StatementId mark, const char* operation, qint64 chatId, int kind,
                  const std::pair<const char*, QVariant>& limit, QList<qint64>* markedIds);
    void reportSqlError(const NewMessageInfo& info, qint64 senderMessageId, const QString& text);

    // Runs a record select with the values and appends the records whose
    // statuses could be read.
    bool selectMessages(StatementId id, Bindings values, QList<MessagePtr>& messages, int limit = -1);
    MessagePtr selectOneMessage(StatementId id, Bindings values);
    bool selectIds(StatementId id, Bindings values, QList<qint64>* ids);
    // Where a message's columns stand in a statement's rows: looked up by
    // name once a run, not for every row read.
    class MessageColumns
    {
    public:
        // The enumerators index index_, and Count gives its size, so a new column goes before
        // Count.
        enum Column {
            Id, ChatId, ContactId, Text, Type, DateTime, DestructionDateTime, ContentFileName, ContentFileSize,
            FileMimeType, Thumbnail, ThumbnailId, StorageFileId, StorageFileName, EncryptedFileSize, StorageDevId,
            StorageAddr, BlocksCount, SenderMessageId, SenderDevHash, SenderHash, Attributes, ReplyMessageId,
            ReplyMessageSenderHash, ServerMessageId, TextEntities, Url, NormalizedUrl, Title, ScaledImage,
            ImageWidth, ImageHeight, ImageUrl, Description, Valid, Sign, FullImage, DownloadUrl, PushType,
            Mentioned, Count
        };
        // Takes the record of the very statement whose rows will be read; positions taken from
        // another select could point at the wrong columns.
        explicit MessageColumns(const QSqlRecord& names);
        // Invalid for a column the statement does not select.
        QVariant value(const QSqlQuery& row, Column column) const;

    private:
        // Starts out as zeros, and 0 is a real column position. The constructor therefore has to
        // set each entry, with a different mark for a column the statement lacks.
        std::array<int, Count> index_{};
    };
    // Reads through columns instead of fixed positions, so selects with different column lists can
    // share it.
    void readMessage(const QSqlQuery& row, const MessageColumns& columns, _Message& message);
    bool getMessageStatuses(_Message& message);
    bool readMessageResizes(_Message& message);

    // May be null: the file moves of migration step 5 are then skipped and the step still counts
    // as done.
    std::shared_ptr<CoreApi::FileSystemInterface> container_;
    std::shared_ptr<ErrorsReportsApiInterface> errorsReports_;
    // One slot per StatementId, null until the first use. The queries work on the database_ of the
    // base class and, as members of the derived class, are destroyed before it. A kept query with
    // unread rows would stay active on the connection, which is why run() finishes it unless the
    // rows are wanted.
    std::array<std::unique_ptr<QSqlQuery>, StatementCount> statements_;
    // Lives in memory only, so the bound it sets on new ids ends with this object.
    // messagesSequence() reports it in place of the stored sequence when it is the higher one.
    qint64 heldMessageId_ = 0;
};
