#pragma once

#include "_message.h"
#include "abstractlocalstorage.h"
#include "messagecontentinfo.h"
#include "newmessageinfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The messages of the account: rows, texts with their full-text index,
// statuses, previews and image resizes. Ids are local ids unless named
// otherwise; every operation fails (false, 0 or null) when its statement does.
class LocalMessagesStorageInterface : public AbstractLocalStorage
{
public:
    using AbstractLocalStorage::AbstractLocalStorage;

    virtual bool addNewMessage(const NewMessageInfo& info, qint64& id, bool useGivenId) = 0;
    virtual bool addNewMessageWithId(const NewMessageInfo& info, qint64 id) = 0;
    virtual bool addNewMessageWithContent(const NewMessageInfo& info, const MessageContentInfo& content, qint64& id,
                                          qint64* thumbnailId, bool useGivenId) = 0;
    virtual bool addNewMessageWithContentWithId(const NewMessageInfo& info, const MessageContentInfo& content,
                                                qint64 id, qint64* thumbnailId) = 0;
    virtual bool deleteMessage(qint64 senderMessageId, const QByteArray& senderHash) = 0;
    virtual bool deleteChatMessages(qint64 chatId) = 0;
    virtual bool updateMessageText(qint64 id, const QString& text, const QByteArray& textEntities,
                                   bool mentioned) = 0;
    virtual bool setMessageMimeType(qint64 id, const QString& typeIdentifier) = 0;
    virtual bool setMessageDateTime(qint64 id, const QDateTime& dateTime) = 0;
    virtual bool setMessageDestructionDateTime(qint64 id, const QDateTime& dateTime) = 0;
    virtual bool setMessageStatus(qint64 senderMessageId, const QByteArray& senderHash, const QDateTime& time,
                                  qint8 deliveryStatus) = 0;
    virtual bool updateReadStatusWithReadPtr(qint64 chatId, const QByteArray& readerHash, qint64 serverMessageId,
                                             QList<qint64>* markedIds, int kind) = 0;
    virtual bool updateReadStatusWithDateTime(qint64 chatId, const QDateTime& date, QList<qint64>* markedIds,
                                              int kind) = 0;
    virtual bool addMessageStatus(qint64 senderMessageId, const QByteArray& senderHash, const QDateTime& time,
                                  qint8 contentState) = 0;
    virtual bool replaceMessageStatus(qint64 senderMessageId, const QByteArray& senderHash, const QDateTime& time,
                                      bool edited) = 0;
    // A content state stored as the newest, also one the message had before
    // (addMessageStatus keeps the first row of a state and fails).
    virtual bool replaceMessageContentState(qint64 senderMessageId, const QByteArray& senderHash,
                                            const QDateTime& time, qint8 contentState) = 0;
    // An id a message kept in memory has (its row was rolled back with the
    // sequence): no new message is given it, or one below it, this session.
    virtual void holdMessageId(qint64 id) = 0;
    virtual bool setMessageReplyId(qint64 id, qint64 replyMessageId) = 0;
    virtual bool remapReplyIds(qint64 oldSenderMessageId, const QByteArray& oldSenderHash,
                               qint64 newSenderMessageId) = 0;
    virtual bool setMessageResizes(qint64 id, const QList<MessageResizeInfo>& resizes) = 0;
    virtual bool getChatMessagesPage(qint64 chatId, int position, int count, QList<MessagePtr>& messages) = 0;
    virtual bool getChatMessagesByDateTime(qint64 chatId, const QDateTime& dateTime, int count,
                                           QList<MessagePtr>& messages) = 0;
    // Where a time stands in a chat: its messages dated after it and all of
    // them, read from the date index alone (the few service rows no page
    // shows are counted too).
    virtual bool getChatMessagesPlace(qint64 chatId, const QDateTime& dateTime, qint64& newer, qint64& total) = 0;
    // The date of the message position messages before the newest, from the
    // same index; false past the oldest.
    virtual bool getChatMessageDateAt(qint64 chatId, int position, QDateTime& dateTime) = 0;
    virtual bool getPreviousMessageIdOfType(qint64 chatId, qint64* messageId) = 0;
    virtual bool getMessagesWithoutStatuses(qint64 chatId, QList<MessagePtr>& messages) = 0;
    // The same choice among the given messages only, oldest first: what a
    // page needs without reading the whole chat.
    virtual bool getMessagesWithoutStatusesAmong(qint64 chatId, const QList<qint64>& ids,
                                                 QList<MessagePtr>& messages) = 0;
    virtual bool getChatMissedCallMessages(qint64 chatId, QList<MessagePtr>& messages) = 0;
    virtual MessagePtr getFirstUnreadMessage(qint64 chatId) = 0;
    virtual MessagePtr getFirstUnreadMention(qint64 chatId) = 0;
    virtual bool getMessageById(qint64 id, const MessagePtr& message) = 0;
    virtual bool getMessageBySenderMessageId(qint64 senderMessageId, const QByteArray& senderHash,
                                             const MessagePtr& message) = 0;
    virtual MessagePtr getMessageByServerMessageId(qint64 chatId, qint64 serverMessageId) = 0;
    virtual MessagePtr getFirstMessageAfterServerMessageId(qint64 chatId, qint64 serverMessageId) = 0;
    virtual bool setMessageContentFileSize(qint64 id, quint64 size) = 0;
    virtual bool setMessageContentFileName(qint64 id, const QString& path) = 0;
    virtual bool setMessageResizeState(qint64 id, qint8 resizeNumber, int state, const QString& path) = 0;
    virtual bool getMessageIdsWithoutStatus(qint64 chatId, QList<qint64>* ids) = 0;
    virtual qint64 setMessagesSequence() = 0;
    virtual qint64 getLastMessageStatusTimestamp() = 0;
    virtual bool getMessageIdByContentFileName(const QString& path, QList<qint64>* ids) = 0;
    // The other messages with a resize fetched from this address, oldest
    // first: the source a forwarded image copied its resizes from is one.
    virtual QList<qint64> getMessageIdsByResizeUrl(const QByteArray& downloadUrl, qint64 exceptId) = 0;
    virtual bool searchChatMessages(qint64 chatId, const QString& text, qint64 fromMessageId, qint64 limit,
                                    QList<qint64>* ids) = 0;
    virtual bool getMessageIdsByMimeType(qint64 chatId, const QByteArray& typeIdentifier, qint64 fromMessageId,
                                         qint64 limit, QList<qint64>* ids) = 0;
    virtual bool addMessagePreview(qint64 id, const CoreApi::MessagePreviewInfo& preview) = 0;
    virtual bool setMessagePreviewFullImage(qint64 id, const QByteArray& image) = 0;
    virtual bool addServerMessageId(qint64 id, qint64 serverMessageId) = 0;
    // One transaction for a run of storage operations. Batches nest: an inner
    // pair joins the open batch, and only the outermost end commits.
    virtual bool beginBatchTransaction() = 0;
    virtual bool endBatchTransaction() = 0;
    // Several writes as one, on a savepoint: inside a transaction, a batch's
    // too, a failed group undoes only its own writes and the transaction goes
    // on; outside one the group is a transaction of its own. endWrite(false)
    // undoes the group's writes and returns false.
    virtual bool beginWrite() = 0;
    virtual bool endWrite(bool ok) = 0;
    virtual void getMessageDownloadUrl(qint64 id, QString* url) = 0;
    virtual void getReplyIds(qint64 senderMessageId, QList<qint64>* ids) = 0;
};
