/*
 * Shows a window of one chat's messages as rows, with marker rows for days and for the start of
 * the unread messages, and grows it page by page from the message repository. The fetch methods
 * build options for fetch(), whose answer passes through processMessageFetchResult and
 * insertMessages into insertRows; the end opposite to the growth is then trimmed to the window
 * limit. moreBefore_ and moreAfter_ tell whether the chat goes on beyond the rows, and
 * awaitedRequestId_ names the one answer that still counts. Messages added live wait until the
 * first page is in. Alongside, chatTotal_ and messagesBefore_ track where the window stands in the
 * whole chat.
 */
#include "models/chatmessagemodel.h"

#include "serviceregistry.h"

#include <QDebug>

#include <algorithm>
#include <utility>

// Three categories, so that the insertion and trace output can be switched on apart from the
// general one.
Q_LOGGING_CATEGORY(lcMessagesModel, "app.messagesModel", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMessagesModelInserts, "app.messagesModel.inserts", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMessagesModelTrace, "app.messagesModel.trace", QtWarningMsg)

namespace {

constexpr char kMessagesModelNoRepository[] = "Message repository is not available!";

QString messagesModelRelativeTypeName(CoreApi::RelativeMessageType type)
{
    switch (type) {
    case CoreApi::RelativeMessageType::MessageId: return QStringLiteral("MessageId");
    case CoreApi::RelativeMessageType::LastMessage: return QStringLiteral("LastMessage");
    case CoreApi::RelativeMessageType::FirstUnreadMessage: return QStringLiteral("FirstUnreadMessage");
    case CoreApi::RelativeMessageType::FistUnreadMentionMessage: return QStringLiteral("FistUnreadMentionMessage");
    case CoreApi::RelativeMessageType::FirstMessage: return QStringLiteral("FirstMessage");
    case CoreApi::RelativeMessageType::PositionFromLast: return QStringLiteral("PositionFromLast");
    }
    // Reached by a value outside the enumerators; with no default case above, compilers can warn
    // when a new enumerator is not handled.
    return QStringLiteral("::CoreApi::RelativeMessageType(<Invalid>)");
}

QString messagesModelIdList(const QList<qint64>& ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (const qint64 id : ids)
        parts << QString::number(id);
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

ChatEvent messagesModelMarker(const QDate& date, MessageEntry::Type type)
{
    ChatEvent event;
    event.date = date;
    event.type = type;
    return event;
}

ChatEvent messagesModelMessage(qint64 id)
{
    ChatEvent event;
    event.messageId = id;
    event.type = MessageEntry::UnknownType;
    return event;
}

// Looked up at each use instead of being kept; callers have to handle null.
std::shared_ptr<IMessageRepository> modelMessageRepository()
{
    return ServiceRegistry::instance().get<IMessageRepository>();
}

}  // namespace

// Relies on the order of the enumeration: the marker types Date and UnreadSign have to stand at or
// after CustomType.
bool ChatEvent::isMessage() const
{
    return type < MessageEntry::CustomType;
}

ChatMessageModel::ChatMessageModel(QObject* parent)
    : ExtendedListModel(parent)
    , prefetchPortion_(fetchPortion() / 2 - 1)
{
    setObjectName(QStringLiteral("ChatMessageModel"));
    if (const auto repository = modelMessageRepository()) {
        connect(repository.get(), &IMessageRepository::messageChanged, this, &ChatMessageModel::onMessageChanged);
        connect(repository.get(), &IMessageRepository::messageAdded, this, &ChatMessageModel::onMessageAdded);
        connect(repository.get(), &IMessageRepository::messagesRemoved, this, &ChatMessageModel::onMessagesRemoved);
        connect(repository.get(), &IMessageRepository::onlineMessagesModeRestored, this,
                &ChatMessageModel::onOnlineMessagesModeRestored);
    }
}

ChatMessageModel::~ChatMessageModel() = default;

int ChatMessageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(events_.size());
}

// Zero is ignored and leaves the current chat in place. The state is reset before fetchPrevious,
// which reads it: with unreadCentered_ and moreBefore_ both true, the first request asks for the
// page around the first unread message.
void ChatMessageModel::setChatId(qint64 id)
{
    if (id == 0)
        return;
    chatId_ = id;
    resetWindowState();
    fetchPrevious();
    emit chatIdChanged(Int64(id));
}

// Prepares for a first, unread-centred fetch and leaves the rows alone. In chatTotal_ and
// messagesBefore_ -1 means not known, in placeWanted_ that no place is asked for. moreBefore_ has
// to start true, or fetchPrevious would refuse that first fetch.
void ChatMessageModel::resetWindowState()
{
    initialFetchDone_ = false;
    pendingAddedIds_.clear();
    centerMessageId_ = 0;
    moreBefore_ = true;
    moreAfter_ = false;
    unreadCentered_ = true;
    chatTotal_ = -1;
    messagesBefore_ = -1;
    placeWanted_ = -1;
    rowsFromCache_ = false;
    replaceRowsOnAnswer_ = false;
}

void ChatMessageModel::onOnlineMessagesModeRestored()
{
    // Rows read from what is stored can lack what only the service holds (a
    // message received but never stored): the chat is read again as it
    // opens, and the rows stay until that window takes their place. A
    // reading still awaited may be answered from the store too (the core
    // still in that mode when it came): it is asked again.
    if (chatId_ == 0 || fetchPortion() == 0 || !(rowsFromCache_ || replaceRowsOnAnswer_))
        return;
    resetWindowState();
    // Set after resetWindowState, which clears it. The answer then empties the old rows just
    // before its own go in.
    replaceRowsOnAnswer_ = true;
    FetchOptions options;
    options.count = fetchPortion();
    options.relativeMessage = CoreApi::RelativeMessageType::FirstUnreadMessage;
    options.offset = -(options.count / 2);
    // Replaces a request still awaited; the older answer is dropped because its id no longer
    // matches.
    fetch(options, true);
    // No answer will come for this request; if the flag stayed set, the answer to some later page
    // would wipe the rows.
    if (awaitedRequestId_ == 0)
        replaceRowsOnAnswer_ = false;
}

void ChatMessageModel::setPrefetchPortion(int portion)
{
    if (portion == prefetchPortion_)
        return;
    prefetchPortion_ = portion;
    emit prefetchPortionChanged();
}

// Zero or less means no limit. Nothing is trimmed here: a lower limit takes effect when the next
// page or message is inserted.
void ChatMessageModel::setWindowLimit(int limit)
{
    limit = std::max(limit, 0);
    if (limit == windowLimit_)
        return;
    windowLimit_ = limit;
    emit windowLimitChanged();
}

void ChatMessageModel::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    emit busyChanged();
}

// Allowed without rows, unlike canFetchNext, because the first page of a chat is fetched through
// fetchPrevious.
bool ChatMessageModel::canFetchPrevious() const
{
    if (fetchPortion() == 0) {
        qCDebug(lcMessagesModel) << "canFetchPrevious" << "fetch is prevented by portion == 0";
        return false;
    }
    return chatId_ != 0 && moreBefore_;
}

bool ChatMessageModel::canFetchNext() const
{
    if (fetchPortion() == 0) {
        qCDebug(lcMessagesModel) << "canFetchNext" << "fetch is prevented by portion == 0";
        return false;
    }
    // A next page continues from the last message shown, so there must be rows to continue from.
    return !events_.empty() && chatId_ != 0 && moreAfter_;
}

// Gives -1 for an id not among the rows. The first lookup after a change of rows rebuilds the
// whole index; further ones are hash lookups.
int ChatMessageModel::getMessageIndex(Int64 messageId) const
{
    ensureRowIndex();
    return rowOfMessage_.value(messageId.value, -1);
}

void ChatMessageModel::ensureRowIndex() const
{
    if (rowIndexValid_)
        return;
    rowOfMessage_.clear();
    rowOfMessage_.reserve(int(events_.size()));
    // Runs from the bottom up, so that if an id stood in two rows the upper one would overwrite
    // the lower and be the one found.
    for (int row = int(events_.size()) - 1; row >= 0; --row) {
        const ChatEvent& event = events_[size_t(row)];
        if (event.isMessage())
            rowOfMessage_.insert(event.messageId, row);
    }
    rowIndexValid_ = true;
}

// Marker rows are skipped; 0 means that no message is shown. requestPlace relies on that 0 to do
// nothing.
qint64 ChatMessageModel::firstMessageId() const
{
    for (const ChatEvent& event : events_) {
        if (event.isMessage())
            return event.messageId;
    }
    return 0;
}

qint64 ChatMessageModel::lastMessageId() const
{
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
        if (it->isMessage())
            return it->messageId;
    }
    return 0;
}

// Allows one request at a time: while one is awaited, a plain call returns and does nothing, and
// replaceAwaited lets jumps supersede it. busy_ stays set until processMessageFetchResult has
// taken the answer, or is cleared here when no request could be made.
void ChatMessageModel::fetch(const FetchOptions& options, bool replaceAwaited)
{
    if (busy_ && !replaceAwaited)
        return;
    setBusy(true);
    qCDebug(lcMessagesModelTrace).nospace()
        << "fetch(relativeMessage = " << messagesModelRelativeTypeName(options.relativeMessage)
        << ", referenceMessageId = " << options.referenceMessageId << ", offset = " << options.offset
        << ", count = " << options.count;
    const auto repository = modelMessageRepository();
    if (!repository) {
        qCCritical(lcMessagesModel) << objectName() << "fetch" << kMessagesModelNoRepository;
        awaitedRequestId_ = 0;
        setBusy(false);
        return;
    }
    // The answer is compared with this id, so storing a new one makes any earlier request's answer
    // stale.
    awaitedRequestId_ = repository->requestFetchChatMessages(
        chatId_, options,
        FetchMessagesDelegate(this, [this](qint64 chatId, const FetchOptions& answered, const FetchResult& result,
                                           qint64 requestId) {
            processMessageFetchResult(chatId, answered, result, requestId);
        }));
    // A refused request never answers: nothing is awaited any more.
    if (awaitedRequestId_ == 0) {
        qCWarning(lcMessagesModel) << objectName() << "fetch" << "request refused";
        setBusy(false);
    }
}

// Without rows it asks around the first unread message; later it asks for the page that ends
// before the first message shown.
void ChatMessageModel::fetchPrevious()
{
    qCDebug(lcMessagesModelTrace) << "fetchPrevious";
    if (fetchPortion() == 0) {
        qCDebug(lcMessagesModel) << "canFetchPrevious" << "fetch is prevented by portion == 0";
        return;
    }
    if (chatId_ == 0 || !moreBefore_)
        return;
    FetchOptions options;
    options.count = fetchPortion();
    if (!events_.empty()) {
        options.referenceMessageId = firstMessageId();
        // A portion of 40 gives offset -40, a page lying wholly before the reference.
        // insertMessages also reads the negative offset as the sign of a previous page.
        options.offset = -options.count;
    }
    // Overrides the offset above while the first window is still to come: with a portion of 40 the
    // page starts 20 messages before the first unread one.
    if (unreadCentered_) {
        options.relativeMessage = CoreApi::RelativeMessageType::FirstUnreadMessage;
        options.offset = -(options.count / 2);
    }
    fetch(options);
}

void ChatMessageModel::fetchNext()
{
    qCDebug(lcMessagesModelTrace) << "fetchNext";
    if (!canFetchNext()) {
        fetchPreviousIfNoNext_ = false;
        return;
    }
    FetchOptions options;
    options.referenceMessageId = lastMessageId();
    options.count = fetchPortion();
    // One past the reference, so the last message shown is not fetched again; insertMessages
    // recognizes a next page by this value.
    options.offset = 1;
    fetch(options);
}

// Sets a flag that processMessageFetchResult reads: if the next page comes back empty, it fetches
// the previous one. While another request is awaited nothing is set, since that request's empty
// answer would use up the flag.
void ChatMessageModel::fetchNextOtherwisePrevious()
{
    if (busy_)
        return;
    fetchPreviousIfNoNext_ = true;
    fetchNext();
}

// Takes one answer through fixed steps: drop it if stale, clear rows it replaces, update the
// window flags, insert, settle a place asked for, release busy_, then add the messages that came
// meanwhile. Answers for another chat or a superseded request leave the state untouched.
void ChatMessageModel::processMessageFetchResult(qlonglong chatId, FetchOptions options, FetchResult result,
                                                 qlonglong requestId)
{
    qCDebug(lcMessagesModelTrace) << "processMessageFetchResult" << chatId << messagesModelRelativeTypeName(options.relativeMessage)
                                  << options.referenceMessageId << messagesModelIdList(result.ids);
    if (chatId != chatId_)
        return;
    if (requestId != awaitedRequestId_) {
        qCWarning(lcMessagesModel) << "processMessageFetchResult" << "ignore request" << requestId << "(waiting for)"
                                   << awaitedRequestId_;
        return;
    }
    awaitedRequestId_ = 0;
    // The exchange clears the flag, so just this one answer replaces the rows. Emptying them first
    // makes insertMessages treat the page as an initial one.
    if (std::exchange(replaceRowsOnAnswer_, false)) {
        beginResetModel();
        clearRows();
        endResetModel();
        emit countChanged(0);
    }
    // One page from the cache marks the whole window until clearRows. It has to follow the
    // clearing above, which resets the mark.
    rowsFromCache_ = rowsFromCache_ || result.fromCache;
    // The first window sets both flags. Later answers can just turn them off, because a page
    // fetched at one end must not reopen the other; trimming is what turns them on again.
    if (unreadCentered_) {
        moreBefore_ = result.canFetchPrevious;
        moreAfter_ = result.canFetchNext;
        // The answered options name the message that the request described as first unread. It has
        // to be known before the rows are built, since the unread sign goes above it.
        centerMessageId_ = options.referenceMessageId;
    } else {
        if (!result.canFetchPrevious)
            moreBefore_ = false;
        if (!result.canFetchNext)
            moreAfter_ = false;
    }
    // The request went out with id 0; the answer says which message holds the mention, and
    // insertMessages centres on it.
    if (options.relativeMessage == CoreApi::RelativeMessageType::FistUnreadMentionMessage
        && options.referenceMessageId != 0)
        centerMessageId_ = options.referenceMessageId;

    bool thenFetchPrevious = false;
    if (result.ids.isEmpty()) {
        if (fetchPreviousIfNoNext_) {
            fetchPreviousIfNoNext_ = false;
            thenFetchPrevious = true;
        }
    } else {
        insertMessages(result.ids, options);
    }
    // Runs after the insertion because it counts the message rows now present.
    settleAskedPlace(options, result);
    setBusy(false);
    // Has to wait for setBusy(false): fetch() returns at once while busy_ is set.
    if (thenFetchPrevious)
        fetchPrevious();

    // Messages that came during the first fetch may already be in its page. Ids above the newest
    // one shown are added: with 50 at the bottom and 48 and 51 pending, just 51 goes in.
    if (!initialFetchDone_) {
        const qint64 newest = lastMessageId();
        const std::vector<qint64> pending = std::move(pendingAddedIds_);
        // A moved-from vector has no specified content, so it is cleared explicitly.
        pendingAddedIds_.clear();
        for (const qint64 id : pending) {
            if (id > newest)
                insertNewMessages({id});
        }
        initialFetchDone_ = true;
        // Cleared after the insertion, as processIdsToEvents places the unread sign just while
        // this is set.
        unreadCentered_ = false;
    }
}

// Gives an invalid time when the message is not cached; its date() is then a null date, which
// callers compare like any other day.
QDateTime ChatMessageModel::getMessageDateTime(qint64 id) const
{
    const auto repository = modelMessageRepository();
    if (!repository) {
        qCCritical(lcMessagesModel) << objectName() << "getMessageDateTime" << kMessagesModelNoRepository;
        return {};
    }
    const QSharedPointer<MessageEntry> entry = repository->cachedMessage(id);
    // Days are the user's own: a time that came in UTC is read where he is.
    return entry ? entry->dateTime().toLocalTime() : QDateTime();
}

// Puts a Date row wherever a message's day differs from the one before it, starting from
// startDate. With ids from 3, 3 and 4 May, a null startDate gives Date, message, message, Date,
// message; a startDate of 3 May leaves out the first Date row. The ids have to be in time order,
// or a day would get several Date rows.
ChatMessageModel::Events ChatMessageModel::processIdsToEvents(const QList<qint64>& ids, const QDate& startDate) const
{
    Events rows;
    QDate current = startDate;
    qCDebug(lcMessagesModelInserts) << "processIdsToEvents" << "prepend messages from previous days";
    for (const qint64 id : ids) {
        const QDate day = getMessageDateTime(id).date();
        qCDebug(lcMessagesModelInserts) << "processIdsToEvents" << "the new event date is" << day;
        if (day != current) {
            qCDebug(lcMessagesModelInserts) << "processIdsToEvents" << "the new event date is different from the previous"
                                            << current;
            qCDebug(lcMessagesModelInserts) << "processIdsToEvents" << "append Date event" << day;
            rows.push_back(messagesModelMarker(day, MessageEntry::Date));
            current = day;
        }
        // Placed after the day's Date row, so the sign stands directly above the first unread
        // message.
        if (unreadCentered_ && id == centerMessageId_) {
            qCDebug(lcMessagesModelInserts) << "processIdsToEvents" << "append unread messages sign" << id;
            rows.push_back(messagesModelMarker(day, MessageEntry::UnreadSign));
        }
        qCDebug(lcMessagesModelInserts) << "processIdsToEvents" << "append message" << id;
        rows.push_back(messagesModelMessage(id));
    }
    return rows;
}

// Rows enter events_ through here, which keeps messageRows_, the row index and the reply index in
// step with them. An empty list returns early because beginInsertRows needs a last row not before
// the first.
void ChatMessageModel::insertRows(int row, const Events& rows)
{
    if (rows.empty())
        return;
    beginInsertRows(QModelIndex(), row, row + int(rows.size()) - 1);
    events_.insert(events_.begin() + row, rows.begin(), rows.end());
    messageRows_ += int(std::count_if(rows.begin(), rows.end(), [](const ChatEvent& event) { return event.isMessage(); }));
    // Marked stale before endInsertRows, as views may look up rows while handling that signal.
    rowIndexValid_ = false;
    if (const auto repository = modelMessageRepository()) {
        for (const ChatEvent& event : rows) {
            if (event.isMessage())
                indexReply(event.messageId, repository->cachedMessage(event.messageId).data());
        }
    }
    endInsertRows();
    // The row after the block has a new row above it: three rows inserted at 0 make row 3 refresh.
    previousChanged(row + int(rows.size()));
}

// For the row whose upper neighbour changed, has views read again the roles that describe that
// neighbour. Row 0 has no neighbour above, and a row past the end does not exist; both are
// skipped.
void ChatMessageModel::previousChanged(int row)
{
    if (row <= 0 || row >= int(events_.size()))
        return;
    static const QVector<int> previousRoles{PreviousSenderIdentificator, PreviousType};
    emit dataChanged(index(row), index(row), previousRoles);
}

void ChatMessageModel::removeRow(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    // A copy, because a reference into events_ would not survive the erase below.
    const ChatEvent removed = events_[size_t(row)];
    events_.erase(events_.begin() + row);
    rowIndexValid_ = false;
    if (removed.isMessage()) {
        --messageRows_;
        unindexReply(removed.messageId);
    }
    endRemoveRows();
    // The row that followed the removed one now has this number and a different row above it.
    previousChanged(row);
}

// Both ends are included, and the block goes under a single removal signal. A range with first
// above last does nothing.
void ChatMessageModel::removeRows(int first, int last)
{
    if (first > last)
        return;
    beginRemoveRows(QModelIndex(), first, last);
    // The counters are updated while the events are still there to be read.
    for (int row = first; row <= last; ++row) {
        const ChatEvent& removed = events_[size_t(row)];
        if (removed.isMessage()) {
            --messageRows_;
            unindexReply(removed.messageId);
        }
    }
    events_.erase(events_.begin() + first, events_.begin() + last + 1);
    rowIndexValid_ = false;
    endRemoveRows();
    previousChanged(first);
}

// Counts messages and not markers: a limit of 200 with 215 message rows gives 15. Below the limit
// the result is negative, which callers treat as nothing to trim.
int ChatMessageModel::excessMessageRows() const
{
    if (windowLimit_ <= 0)
        return 0;
    return messageRows_ - windowLimit_;
}

void ChatMessageModel::trimTop()
{
    int excess = excessMessageRows();
    if (excess <= 0)
        return;
    // Done before the loop below counts excess down to zero; the messages cut off the top now
    // stand before the window.
    if (messagesBefore_ >= 0)
        messagesBefore_ += excess;
    int end = 0;
    // Walks down until enough messages are passed, taking the markers between them along. For
    // Date, m, m, Date, m and an excess of 2, rows 0 to 2 go and the second Date row ends up on
    // top.
    while (excess > 0 && end < int(events_.size())) {
        if (events_[size_t(end)].isMessage())
            --excess;
        ++end;
    }
    removeRows(0, end - 1);
    // The day the rows now start in keeps its Date row on top.
    if (!events_.empty() && events_.front().type != MessageEntry::Date) {
        const ChatEvent& first = events_.front();
        const QDate day = first.isMessage() ? getMessageDateTime(first.messageId).date() : first.date;
        insertRows(0, Events{messagesModelMarker(day, MessageEntry::Date)});
    }
    // The cut messages can be fetched again by scrolling up.
    moreBefore_ = true;
}

// Cuts the newest rows after a previous page has grown the top. For m, Date, m and an excess of 1,
// the last message goes and the Date row above it too, so the last row is a message again, as
// insertFetchNext needs.
void ChatMessageModel::trimBottom()
{
    int excess = excessMessageRows();
    if (excess <= 0)
        return;
    int start = int(events_.size());
    while (excess > 0 && start > 0) {
        --start;
        if (events_[size_t(start)].isMessage())
            --excess;
    }
    // A marker left at the bottom has no message of its own below it.
    while (start > 0 && !events_[size_t(start - 1)].isMessage())
        --start;
    removeRows(start, int(events_.size()) - 1);
    // Besides allowing fetchNext, this keeps insertNewMessages from appending a live message below
    // the gap.
    moreAfter_ = true;
}

void ChatMessageModel::insertInitial(const QList<qint64>& ids)
{
    if (!events_.empty()) {
        qCCritical(lcMessagesModelInserts) << "The model must be empty for the initial fetch";
        return;
    }
    // The null date gives the first message its Date row, which insertFetchPrevious later expects
    // on top.
    insertRows(0, processIdsToEvents(ids, QDate()));
}

void ChatMessageModel::insertFetchNext(const QList<qint64>& ids)
{
    if (events_.empty()) {
        qCCritical(lcMessagesModelInserts) << "The model must have something to proceed fetch next";
        return;
    }
    // Needs a message in the last row. Passing its day on keeps a page that continues the same day
    // from starting with a second Date row.
    const QDate lastDay = getMessageDateTime(events_.back().messageId).date();
    insertRows(int(events_.size()), processIdsToEvents(ids, lastDay));
}

// Expects ids in time order and not empty, and a Date row on top. The page is split: messages of
// the day already on top go under its Date row, and older ones go above with Date rows of their
// own.
void ChatMessageModel::insertFetchPrevious(const QList<qint64>& ids)
{
    if (events_.empty()) {
        qCCritical(lcMessagesModelInserts) << "The model must have something to proceed fetch previous";
        return;
    }
    const QDate firstDay = events_.front().date;
    int tailStart = 0;
    // With 5 May on top and ids from 3, 4, 5 and 5 May, tailStart runs from 4 down to 2: two older
    // ids, two for the tail. If the oldest id is already of that day, it stays 0 and the whole
    // page is tail.
    if (getMessageDateTime(ids.first()).date() != firstDay) {
        tailStart = ids.size();
        while (tailStart > 0 && getMessageDateTime(ids.at(tailStart - 1)).date() == firstDay)
            --tailStart;
    }
    // These messages stood before the window and now belong to it. Held at 0 in case the known
    // count was too low.
    if (messagesBefore_ >= 0)
        messagesBefore_ = std::max<qint64>(0, messagesBefore_ - ids.size());
    const QList<qint64> older = ids.mid(0, tailStart);
    const QList<qint64> tail = ids.mid(tailStart);
    if (!tail.isEmpty()) {
        qCDebug(lcMessagesModelInserts) << "insertFetchPrevious" << "insert messages for the first (old) day";
        dumpIdsDates(older);
        Events rows;
        for (const qint64 id : tail)
            rows.push_back(messagesModelMessage(id));
        // Row 1 is directly below the top Date row. This has to come before the older rows are
        // inserted at 0, which would move that place.
        insertRows(1, rows);
    }
    if (!older.isEmpty())
        insertRows(0, processIdsToEvents(older, QDate()));
}

// Leaves out ids already shown, decides at which end the rest belongs, inserts there and trims the
// other end. Then it reports the count, brings the window's place up to date and centres the view
// if a message is waiting for that.
void ChatMessageModel::insertMessages(const QList<qint64>& ids, const FetchOptions& options)
{
    // Checked up front so that the dump of all rows costs nothing when this output is off.
    if (lcMessagesModelInserts().isDebugEnabled()) {
        qCDebug(lcMessagesModelInserts) << "insertMessages" << "(referenceId:" << options.referenceMessageId
                                        << ", flags:" << options.flags << ", insertion ids:" << messagesModelIdList(ids) << ")";
        qCDebug(lcMessagesModelInserts) << "First new message date/time is" << getMessageDateTime(ids.first());
        qCDebug(lcMessagesModelInserts) << "Lookup for the proper message event position. ReferenceId is"
                                        << options.referenceMessageId;
        qCDebug(lcMessagesModelInserts) << "There are already" << events_.size() << "events in the model:";
        qCDebug(lcMessagesModelInserts) << "before insert";
        dumpEvents();
    }
    // A page that overlaps the rows (a previous page of a window that
    // already starts at the chat's first message repeats that window) brings
    // only the messages not shown yet.
    QList<qint64> fresh;
    for (const qint64 id : ids) {
        if (events_.empty() || getMessageIndex(Int64(id)) < 0)
            fresh << id;
    }
    // Remembered now, because events_ is no longer empty after the insertion.
    const bool firstRows = events_.empty() && !fresh.isEmpty();
    if (fresh.isEmpty()) {
        qCDebug(lcMessagesModelInserts) << "insertMessages" << "every message of the page is shown already";
    } else if (events_.empty()) {
        insertInitial(fresh);
    } else if (options.referenceMessageId == 0) {
        qCCritical(lcMessagesModelInserts)
            << "Internal error: the model events list is empty and fetch request reference messageId is not set";
    } else {
        const QDateTime firstNew = getMessageDateTime(fresh.first());
        const QDateTime lastNew = getMessageDateTime(fresh.last());
        const bool earlierThanRows = lastNew < getMessageDateTime(firstMessageId());
        const bool laterThanRows = getMessageDateTime(events_.back().messageId) < firstNew;
        // The request says where the page belongs; equal times at a page
        // boundary would leave the times undecided.
        const bool asksPrevious = options.offset < 0;
        // Offset 1 comes from fetchNext; flags 1 with offset 0 comes from insertNewMessages.
        const bool asksNext = options.offset == 1 || (options.flags == 1 && options.offset == 0);
        if (asksPrevious || asksNext) {
            if (asksPrevious ? laterThanRows : earlierThanRows)
                qCWarning(lcMessagesModelInserts) << "The fetch result's times disagree with its request"
                                                  << "(offset:" << options.offset << ")";
            if (asksPrevious) {
                insertFetchPrevious(fresh);
                // Trims the end away from the new rows, so that what was just fetched is not what
                // gets cut.
                trimBottom();
            } else {
                insertFetchNext(fresh);
                trimTop();
            }
        } else if (earlierThanRows) {
            insertFetchPrevious(fresh);
            trimBottom();
        } else if (laterThanRows) {
            insertFetchNext(fresh);
            trimTop();
        } else {
            qCCritical(lcMessagesModelInserts)
                << "Internal error: the fetch result is not recognized as any previous or next messages fetch";
        }
    }
    if (lcMessagesModelInserts().isDebugEnabled()) {
        qCDebug(lcMessagesModelInserts) << "after insert";
        dumpEvents();
    }
    emit countChanged(rowCount());
    // The repository is asked for the place once the first rows are in; further pages adjust the
    // numbers by counting.
    if (firstRows)
        requestPlace();
    updatePlace();
    if (centerMessageId_ != 0) {
        if (getMessageIndex(centerMessageId_) >= 0) {
            const qint64 center = centerMessageId_;
            // Cleared before the signal, so that a slot starting another jump keeps the centre it
            // sets. When the message is not among the rows, the id is kept for a later page.
            centerMessageId_ = 0;
            emit centerViewOnMessage(Int64(center));
        } else {
            qCDebug(lcMessagesModelInserts) << "Message to centerOn is not loaded yet";
        }
    }
}

void ChatMessageModel::insertNewMessages(const QList<qint64>& ids)
{
    if (events_.empty()) {
        insertInitial(ids);
        // The first rows of an empty chat change the count too.
        emit countChanged(rowCount());
        return;
    }
    // The rows do not reach the chat's end, so appending would hide a gap; fetchNext brings the
    // message in its turn.
    if (canFetchNext())
        return;
    FetchOptions options;
    options.referenceMessageId = lastMessageId();
    // With the offset left alone, this tells insertMessages that the ids go at the bottom.
    options.flags = 1;
    insertMessages(ids, options);
}

void ChatMessageModel::onMessageAdded(qlonglong chatId, qlonglong messageId)
{
    const bool accept = chatId == chatId_;
    qCDebug(lcMessagesModelTrace).nospace() << "onMessageAdded" << " (chatId: " << chatId
                                            << ", messageId: " << messageId << ", accept: " << accept << ")";
    if (!accept)
        return;
    // One more beyond the rows; the rows tell it themselves at the end.
    if (initialFetchDone_ && moreAfter_ && chatTotal_ >= 0)
        ++chatTotal_;
    // Before the first page there is nothing to append to; processMessageFetchResult goes through
    // the held ids.
    if (initialFetchDone_)
        insertNewMessages({messageId});
    else
        pendingAddedIds_.push_back(messageId);
    updatePlace();
}

// Collects the rows first and removes them afterwards, so that row numbers hold during the scan.
// Markers do not match since an event without a message id is passed over.
void ChatMessageModel::onMessagesRemoved(qlonglong chatId, QList<qint64> messageIds)
{
    const bool accept = chatId == chatId_;
    qCDebug(lcMessagesModelTrace).nospace() << "onMessagesRemoved" << " (chatId: " << chatId
                                            << ", messageIds: " << messagesModelIdList(messageIds) << ", accept: " << accept
                                            << ")";
    if (!accept)
        return;
    const QSet<qint64> removed(messageIds.begin(), messageIds.end());
    std::vector<int> collected;
    int prev = -1;
    for (int row = 0; row < int(events_.size()); ++row) {
        const ChatEvent& event = events_[size_t(row)];
        if (event.messageId != 0 && removed.contains(event.messageId)) {
            collected.push_back(row);
            continue;
        }
        // A day whose messages all went loses its Date row.
        if (prev >= 0 && events_[size_t(prev)].type == MessageEntry::Date && event.type == MessageEntry::Date)
            collected.push_back(prev);
        // The last row that stays; a Date row directly following another one in this sense means
        // that the earlier day is empty.
        prev = row;
    }
    // Date rows are collected late: for Date, m, Date, m with the first message removed, the list
    // is 1, 0. Sorted and then walked backwards, each removal leaves the lower row numbers valid.
    std::sort(collected.begin(), collected.end());
    for (auto it = collected.rbegin(); it != collected.rend(); ++it)
        removeRow(*it);
    // The scan finds an empty day by the Date row after it, so the last day needs this check of
    // its own.
    if (!events_.empty() && events_.back().type == MessageEntry::Date) {
        collected.push_back(int(events_.size()) - 1);
        removeRow(int(events_.size()) - 1);
    }
    if (!collected.empty())
        emit countChanged(rowCount());
    // Where the removed ones stood outside the rows is not known here.
    requestPlace();
}

// Sends no model signals; callers wrap it in beginResetModel and endResetModel. The counters and
// reply maps go with the rows, as they describe them.
void ChatMessageModel::clearRows()
{
    rowsFromCache_ = false;
    events_.clear();
    messageRows_ = 0;
    rowIndexValid_ = false;
    replyingIds_.clear();
    replyOf_.clear();
}

// Readies the state for a window elsewhere in the same chat. chatTotal_ is kept, because the chat
// is as long as before and showPlace calculates with it; where the new window starts is unknown
// until the answer. Setting initialFetchDone_ to false holds live messages back again.
void ChatMessageModel::startJump(qint64 centerMessageId, bool moreAfter)
{
    centerMessageId_ = centerMessageId;
    initialFetchDone_ = false;
    pendingAddedIds_.clear();
    moreBefore_ = true;
    moreAfter_ = moreAfter;
    messagesBefore_ = -1;
    placeWanted_ = -1;
}

// Does nothing for a message that is not cached. One already among the rows is just centred, and
// any other makes the window jump to it.
void ChatMessageModel::showMessage(Int64 id)
{
    const auto repository = modelMessageRepository();
    if (!repository) {
        qCCritical(lcMessagesModel) << objectName() << "showMessage" << kMessagesModelNoRepository;
        return;
    }
    if (!repository->cachedMessage(id.value))
        return;
    if (getMessageIndex(id) >= 0) {
        emit centerViewOnMessage(id);
        return;
    }
    jumpAround(id.value, CoreApi::RelativeMessageType::MessageId);
}

void ChatMessageModel::showTheNextMention()
{
    jumpAround(0, CoreApi::RelativeMessageType::FistUnreadMentionMessage);
}

// Fetches a window that reaches above the target by half a page or the prefetch portion, whichever
// is larger: 40 and 19 give offset -20.
void ChatMessageModel::jumpAround(qint64 messageId, CoreApi::RelativeMessageType relativeMessage)
{
    startJump(messageId, true);
    FetchOptions options;
    options.referenceMessageId = messageId;
    options.relativeMessage = relativeMessage;
    options.count = fetchPortion();
    options.offset = -std::max(fetchPortion() / 2, prefetchPortion_);
    // Sent before the rows are cleared: busy_ is then already set, and a view that reacts to the
    // reset by asking for more does not start a second request.
    fetch(options, true);
    beginResetModel();
    clearRows();
    endResetModel();
    emit countChanged(0);
}

void ChatMessageModel::showFirstMessage()
{
    startJump(0, true);
    FetchOptions options;
    options.relativeMessage = CoreApi::RelativeMessageType::FirstMessage;
    options.count = fetchPortion();
    fetch(options, true);
    beginResetModel();
    clearRows();
    endResetModel();
    emit countChanged(0);
}

// The index counts messages from the oldest, starting at 0, and is held within the chat. Without a
// known total there is nothing to calculate from, and the call does nothing.
void ChatMessageModel::showPlace(int index)
{
    const int count = fetchPortion();
    if (chatTotal_ <= 0 || count <= 0)
        return;
    const qint64 wanted = std::clamp<qint64>(index, 0, chatTotal_ - 1);
    // Half a page above the place, so that the rows above it show too.
    const qint64 first = std::clamp<qint64>(wanted - count / 2, 0, std::max<qint64>(0, chatTotal_ - count));
    startJump(0, true);
    // Has to follow startJump, which resets it to -1.
    placeWanted_ = wanted;
    FetchOptions options;
    options.relativeMessage = CoreApi::RelativeMessageType::PositionFromLast;
    options.count = count;
    // The repository counts from the newest end. With 1000 messages, a page of 40 and index 300,
    // first is 280 and the offset 1000 - 280 - 40 = 680. Index 995 is held to first 960, which
    // gives offset 0.
    options.offset = int(std::max<qint64>(0, chatTotal_ - first - count));
    fetch(options, true);
    beginResetModel();
    clearRows();
    endResetModel();
    emit countChanged(0);
    updatePlace();
}

// Finishes showPlace: works out where the fetched window starts and reports the row of the message
// asked for. Answers to other kinds of request are left alone.
void ChatMessageModel::settleAskedPlace(const FetchOptions& options, const FetchResult& result)
{
    if (placeWanted_ < 0 || options.relativeMessage != CoreApi::RelativeMessageType::PositionFromLast)
        return;
    const qint64 wanted = placeWanted_;
    placeWanted_ = -1;
    if (result.ids.isEmpty()) {
        // Fewer messages than counted (removed since): the oldest are nearest,
        // once this answer is done with.
        if (options.offset > 0)
            QMetaObject::invokeMethod(this, &ChatMessageModel::showFirstMessage, Qt::QueuedConnection);
        return;
    }
    // Continuing the example of 1000 messages: offset 680 and 40 rows give 280 before the window,
    // so message 300 is number 20 among the message rows.
    if (chatTotal_ >= 0)
        messagesBefore_ = std::max<qint64>(0, chatTotal_ - options.offset - messageRows_);
    updatePlace();
    const qint64 before = std::max<qint64>(0, messagesBefore_);
    // Held to the rows present, since the page may be shorter than asked.
    const int wantedMessage = int(std::clamp<qint64>(wanted - before, 0, std::max(0, messageRows_ - 1)));
    int seen = 0;
    for (int row = 0; row < int(events_.size()); ++row) {
        if (!events_[size_t(row)].isMessage())
            continue;
        if (seen == wantedMessage) {
            // The day's Date row above it shows with it.
            emit placeReached(row > 0 && events_[size_t(row - 1)].type == MessageEntry::Date ? row - 1 : row);
            return;
        }
        ++seen;
    }
}

// Asks where the oldest message shown stands in the chat; onPlace takes the answer. The chat id is
// captured so that an answer arriving after a switch of chat is dropped.
void ChatMessageModel::requestPlace()
{
    const qint64 anchor = firstMessageId();
    if (anchor == 0)
        return;
    const auto repository = modelMessageRepository();
    if (!repository) {
        qCCritical(lcMessagesModel) << objectName() << "requestPlace" << kMessagesModelNoRepository;
        return;
    }
    repository->requestChatMessagesPlace(
        chatId_, anchor,
        MessagesPlaceDelegate(this, [this, chatId = chatId_](qint64 messageId, const CoreApi::ChatMessagesPlace& place) {
            if (chatId == chatId_)
                onPlace(messageId, place);
        }));
}

void ChatMessageModel::onPlace(qint64 messageId, const CoreApi::ChatMessagesPlace& place)
{
    if (!place.found)
        return;
    // The rows may have grown above the message since it was asked about.
    int index = 0;
    for (const ChatEvent& event : events_) {
        if (!event.isMessage())
            continue;
        if (event.messageId == messageId) {
            chatTotal_ = place.total;
            // Takes off the newer messages, the message itself and the rows above it. A total of
            // 1000 with 700 newer leaves 299 before the message; if 40 messages now stand above it
            // in the rows, 259 are before the window. If the message has left the rows, the answer
            // is not used.
            messagesBefore_ = std::max<qint64>(0, place.total - place.newer - 1 - index);
            updatePlace();
            return;
        }
        ++index;
    }
}

// Brings the two numbers in line with what the window knows: at the chat's start nothing is before
// it, and at the chat's end the total is what is before plus the rows, such as 280 + 40 = 320. The
// total is also raised if it is less than that sum. placeChanged is sent just when one of the
// three shown numbers differs.
void ChatMessageModel::updatePlace()
{
    if (!events_.empty()) {
        if (!moreBefore_)
            messagesBefore_ = 0;
        if (!moreAfter_ && messagesBefore_ >= 0)
            chatTotal_ = messagesBefore_ + messageRows_;
        if (chatTotal_ >= 0 && messagesBefore_ >= 0)
            chatTotal_ = std::max<qint64>(chatTotal_, messagesBefore_ + messageRows_);
    }
    if (shownPlace_.total == chatTotal_ && shownPlace_.before == messagesBefore_ && shownPlace_.rows == messageRows_)
        return;
    shownPlace_ = {chatTotal_, messagesBefore_, messageRows_};
    emit placeChanged();
}

void ChatMessageModel::showLastMessage()
{
    // Passing false says that the window ends at the newest message, so live messages can be
    // appended once the page is in.
    startJump(0, false);
    beginResetModel();
    clearRows();
    FetchOptions options;
    options.relativeMessage = CoreApi::RelativeMessageType::LastMessage;
    options.count = fetchPortion();
    fetch(options, true);
    endResetModel();
    emit countChanged(rowCount());
}

void ChatMessageModel::dumpEvents() const
{
    for (int row = 0; row < int(events_.size()); ++row) {
        const ChatEvent& event = events_[size_t(row)];
        if (event.type == MessageEntry::Date)
            qCDebug(lcMessagesModelInserts).nospace() << "Event " << row << ": ChatEvent(Date " << event.date << ") "
                                                      << event.date;
        else
            qCDebug(lcMessagesModelInserts).nospace() << "Event " << row << ": ChatEvent(Message " << event.messageId
                                                      << ") " << getMessageDateTime(event.messageId);
    }
}

void ChatMessageModel::dumpIdsDates(QList<qint64> ids) const
{
    const auto repository = modelMessageRepository();
    if (!repository) {
        qCCritical(lcMessagesModel) << objectName() << "dumpIdsDates" << kMessagesModelNoRepository;
        return;
    }
    // Checked here because insertFetchPrevious calls this without a check of its own.
    if (!lcMessagesModelInserts().isDebugEnabled())
        return;
    for (const qint64 id : ids) {
        const QSharedPointer<MessageEntry> entry = repository->cachedMessage(id);
        if (entry)
            qCDebug(lcMessagesModelInserts) << "Message id:" << id << ", date: " << entry->dateTime();
        else
            qCDebug(lcMessagesModelInserts) << "Message id:" << id << ", date: not found";
    }
}
