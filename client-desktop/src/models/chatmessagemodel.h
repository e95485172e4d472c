#pragma once

#include "models/extendedlistmodel.h"
#include "repositories/imessagerepository.h"
#include "int64.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMetaType>
#include <QMultiHash>
#include <QSet>
#include <QVariantMap>
#include <QVector>

#include <deque>
#include <memory>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcMessagesModel)
Q_DECLARE_LOGGING_CATEGORY(lcMessagesModelInserts)
Q_DECLARE_LOGGING_CATEGORY(lcMessagesModelTrace)

// One row of the conversation: a message, or a Date or UnreadSign marker.
struct ChatEvent
{
    Q_GADGET
public:
    // 0 for the marker rows.
    qint64 messageId = 0;
    // The day of a marker row; null for a message row.
    QDate date;
    // A MessageEntry::Type: UnknownType for every message row, else Date or
    // UnreadSign.
    int type = 0;

    bool isMessage() const;
};

// The commentators of a post, as QML iterates them.
using Int64List = QVector<Int64>;
Q_DECLARE_METATYPE(Int64List)

// The rows of one open conversation: a window of consecutive messages around
// a reference message, grown page by page at either end through the message
// repository, with a Date row at the start of each day and one unread-messages
// row per window; with a window limit the rows farthest from the page just
// fetched are released. Follows the repository: new messages at the bottom once the
// newest page is loaded, removals, repaints. GUI thread only.
class ChatMessageModel : public ExtendedListModel
{
    Q_OBJECT
    Q_PROPERTY(QModelIndex lastMessageIndex READ lastMessageIndex NOTIFY lastMessageIndexChanged)
    Q_PROPERTY(int count READ rowCountOfRoot NOTIFY countChanged)
    Q_PROPERTY(Int64 chatId READ chatIdValue WRITE setChatIdValue NOTIFY chatIdChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int prefetchPortion READ prefetchPortion WRITE setPrefetchPortion NOTIFY prefetchPortionChanged)
    Q_PROPERTY(int windowLimit READ windowLimit WRITE setWindowLimit NOTIFY windowLimitChanged)
    // Where the rows stand in the whole chat, for a scroll bar over all of
    // it: the chat's messages (-1 until known), those older than the first
    // row (-1 until known) and the message rows held.
    Q_PROPERTY(int chatMessageCount READ chatMessageCount NOTIFY placeChanged)
    Q_PROPERTY(int messagesBefore READ messagesBefore NOTIFY placeChanged)
    Q_PROPERTY(int messageRows READ messageRows NOTIFY placeChanged)

public:
    // Numbered from 0 in place of Qt's standard roles: a contract with QML.
    enum Role {
        Type = 0,
        Identificator,
        SenderIdentificator,
        Date,
        DateTime,
        Direction,
        DeliveryStatus,
        CommentsReferenceUrl,
        CommentsLoaded,
        CommentsCount,
        CommentatorsIds,
        Content,
        ReplyMarkup,
        Edited,
        Editable,
        Forwarded,
        Forwardable,
        ImageSize,
        ReplyMessageId,
        ReplyText,
        ReplySenderName,
        ReplyType,
        // The row above's sender and type (0 on the first row), kept
        // current as rows come and go: a row is grouped with its
        // neighbour without reading the model while the rows change.
        PreviousSenderIdentificator,
        PreviousType,
        RolesCount,
        Invalid,
    };
    Q_ENUM(Role)

    explicit ChatMessageModel(QObject* parent = nullptr);
    ~ChatMessageModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QModelIndex lastMessageIndex() const;
    qint64 chatId() const { return chatId_; }
    void setChatId(qint64 id);
    bool busy() const { return busy_; }
    int prefetchPortion() const { return prefetchPortion_; }
    void setPrefetchPortion(int portion);
    // The most message rows held; the rows farthest from the page just
    // fetched go beyond it and are fetched again when scrolled back to.
    // 0 holds every row.
    int windowLimit() const { return windowLimit_; }
    void setWindowLimit(int limit);
    int chatMessageCount() const { return int(chatTotal_); }
    int messagesBefore() const { return int(messagesBefore_); }
    int messageRows() const { return messageRows_; }

    // The rows as they stand, for tests and diagnostics.
    const std::deque<ChatEvent>& events() const { return events_; }

    Q_INVOKABLE QDate getDate(int index) const;
    Q_INVOKABLE bool canFetchPrevious() const;
    Q_INVOKABLE bool canFetchNext() const;
    Q_INVOKABLE QVariantMap getMessageData(Int64 messageId) const;
    Q_INVOKABLE QString getMessageReplyText(Int64 messageId) const;
    Q_INVOKABLE Int64 getLastEditableMessage() const;
    Q_INVOKABLE int getMessageIndex(Int64 messageId) const;

signals:
    void lastMessageIndexChanged();
    void countChanged(int count);
    void chatIdChanged(Int64 chatId);
    void busyChanged();
    void prefetchPortionChanged();
    void windowLimitChanged();
    void centerViewOnMessage(Int64 messageId);
    void placeChanged();
    // The place asked for by showPlace is in the rows: this row holds it.
    void placeReached(int row);

public slots:
    void fetchPrevious();
    void fetchNext();
    void fetchNextOtherwisePrevious();
    void dumpEvents() const;
    void dumpIdsDates(QList<qint64> ids) const;
    void updateMessageCommentsInfo(Int64 messageId);
    void updateMessage(Int64 messageId);
    void showMessage(Int64 id);
    void showLastMessage();
    void showTheNextMention();
    // The oldest messages in place of the rows, without the pages between.
    void showFirstMessage();
    // The rows around the chat's message with this many older ones, without
    // the pages between; placeReached tells its row. Needs the chat's
    // message count.
    void showPlace(int index);

private slots:
    void onMessageChanged(qlonglong messageId);
    void onMessageAdded(qlonglong chatId, qlonglong messageId);
    void onMessagesRemoved(qlonglong chatId, QList<qint64> messageIds);
    void onCommentsInfoReceived(QString referenceUrl, CommentsInfo commentsInfo);
    void processMessageFetchResult(qlonglong chatId, FetchOptions options, FetchResult result, qlonglong requestId);
    void onOnlineMessagesModeRestored();

private:
    using Events = std::deque<ChatEvent>;

    int rowCountOfRoot() const { return rowCount(QModelIndex()); }
    Int64 chatIdValue() const { return chatId_; }
    void setChatIdValue(Int64 id) { setChatId(id); }
    void setBusy(bool busy);

    // A jump takes the place of the awaited request; every other fetch is
    // dropped while one is in flight.
    void fetch(const FetchOptions& options, bool replaceAwaited = false);
    void startJump(qint64 centerMessageId, bool moreAfter);
    // The window's state as the chat opens, before its first page.
    void resetWindowState();
    // A window around the message (or the one the core resolves) in place of
    // the rows.
    void jumpAround(qint64 messageId, CoreApi::RelativeMessageType relativeMessage);
    void clearRows();
    // Asks where the first row stands in the chat.
    void requestPlace();
    void onPlace(qint64 messageId, const CoreApi::ChatMessagesPlace& place);
    // Settles what the rows themselves tell of the place; placeChanged when
    // it moved.
    void updatePlace();
    // The place of a page asked for by showPlace, once in the rows.
    void settleAskedPlace(const FetchOptions& options, const FetchResult& result);

    QDateTime getMessageDateTime(qint64 id) const;
    Events processIdsToEvents(const QList<qint64>& ids, const QDate& startDate) const;
    void insertMessages(const QList<qint64>& ids, const FetchOptions& options);
    void insertInitial(const QList<qint64>& ids);
    void insertFetchNext(const QList<qint64>& ids);
    void insertFetchPrevious(const QList<qint64>& ids);
    void insertNewMessages(const QList<qint64>& ids);
    void insertRows(int row, const Events& rows);
    // The row whose neighbour above changed tells its previous-row roles.
    void previousChanged(int row);
    void removeRow(int row);
    void removeRows(int first, int last);
    // Keeps at most windowLimit message rows, dropping them from the far end.
    void trimTop();
    void trimBottom();
    // Message rows beyond windowLimit.
    int excessMessageRows() const;
    qint64 firstMessageId() const;
    qint64 lastMessageId() const;

    // The reply index: which rows show a reply to which message.
    void indexReply(qint64 messageId, const MessageEntry* entry);
    void unindexReply(qint64 messageId);
    void ensureRowIndex() const;

    QVariant getData(int row, int role) const;
    QVariant getReplyData(const ChatEvent& event, const MessageEntry& entry, int role) const;
    // A row whose entry has left the repository's cache asks for it once.
    void requestMissingEntry(qint64 messageId) const;
    void onMissingEntry(qint64 messageId, const QSharedPointer<MessageEntry>& entry);

    qint64 chatId_ = 0;
    Events events_;
    QMultiHash<QString, qint64> messageIdsByCommentsUrl_;
    QHash<QString, CommentsInfo> commentsInfoByUrl_;
    qint64 awaitedRequestId_ = 0;
    std::vector<qint64> pendingAddedIds_;
    qint64 centerMessageId_ = 0;
    int prefetchPortion_ = 0;
    int windowLimit_ = 0;
    int messageRows_ = 0;
    qint64 chatTotal_ = -1;
    qint64 messagesBefore_ = -1;
    // The index showPlace was asked for, until its page comes.
    qint64 placeWanted_ = -1;
    struct ShownPlace
    {
        qint64 total = -1;
        qint64 before = -1;
        int rows = 0;
    } shownPlace_;
    bool initialFetchDone_ = false;
    bool moreBefore_ = false;
    bool moreAfter_ = false;
    bool fetchPreviousIfNoNext_ = false;
    bool unreadCentered_ = false;
    bool busy_ = false;
    // Some rows were read while the service could not be asked.
    bool rowsFromCache_ = false;
    // The awaited page takes the place of the rows when it comes.
    bool replaceRowsOnAnswer_ = false;

    // Replied-to message id -> the messages in the rows that reply to it.
    QHash<qint64, QVector<qint64>> replyingIds_;
    QHash<qint64, qint64> replyOf_;
    // Message id -> its first row; rebuilt after the rows change.
    mutable QHash<qint64, int> rowOfMessage_;
    mutable bool rowIndexValid_ = false;
    mutable QSet<qint64> missingRequested_;
};
