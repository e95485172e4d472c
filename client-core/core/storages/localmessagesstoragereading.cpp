/*
 * Reads stored messages back from the local SQLite database, as full records, bare ids, dates or
 * counts. Most getters only choose a StatementId and its bindings; the shared helpers run the
 * statement whose SQL statementText builds, walk the rows and finish the query. A record is
 * completed in two passes: its columns are read first, and its statuses are fetched once the
 * select has been finished. Lists handed in by a caller are appended to, not cleared. Unless a
 * getter says otherwise, true means the query ran, even if it found nothing.
 */
#include "localmessagesstorage.h"

#include "core/api/messages/records/messagetypeidentifiers.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(lcMessagesStorageReading, "c.mesgs.st")

const char kSingleChatCreated[] = "com.zorvek.service.singlechat.created";
// Compared with fileMimeType to pick missed calls out of a chat.
const char kMissedCall[] = "com.zorvek.service.missedcall";
// Searched together with rows whose fileMimeType is NULL, because the text insert does not write
// that column.
const char kTextMessage[] = "com.zorvek.textmessage";
// A text stays one when its link preview arrives: the edit that brings the
// preview gives it this type.
const char kTextMessageWithPreview[] = "com.zorvek.textmessagewithpreview";

// Values of Messages.type, bound wherever a query is limited to received or sent messages.
constexpr int kReceived = 0;
constexpr int kSentHere = 1;
// Equal to kStoredRead by number only: this one is compared with Messages.type, the other with
// MessageStatuses.status, so they must not be swapped or merged.
constexpr int kService = 3;
constexpr int kStoredRead = 3;

// Quoted for fts5: a word of the user's text is never read as an operator.
QString ftsString(const QString& word)
{
    // An inner quote is doubled, the fts5 escape, so a"b becomes "a""b" and the string does not
    // end early.
    QString quoted = word;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

// Turns typed text into an fts5 expression that requires every word. Punctuation cuts the text
// into parts and whitespace cuts a part into words: foo-bar baz gives the parts foo and bar baz,
// then "foo"* AND "bar" AND "baz"*. The star stands outside the quotes, where fts5 reads it as a
// prefix mark. Text made only of separators and spaces gives an empty string, which callers have
// to check for.
QString LocalMessagesStorage::searchExpression(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral(
        "[\\-`~!@#$%^&*()_\\x{2014}+=|:;<>\\x{00AB}\\x{00BB},.?/{}'\"\\[\\]\\\\]"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QStringList terms;
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        const QStringList words = part.split(spaces, Qt::SkipEmptyParts);
        for (int i = 0; i < words.size(); ++i) {
            // The last word of a part is a prefix, the words before it whole.
            terms << ftsString(words.at(i)) + (i + 1 == words.size() ? QStringLiteral("*") : QString());
        }
    }
    return terms.join(QStringLiteral(" AND "));
}

// Appends the records a statement yields, at most limit of them; a negative limit reads all rows.
// A message whose statuses cannot be read is left out while the result stays true, so false means
// only that the statement did not run.
bool LocalMessagesStorage::selectMessages(StatementId id, Bindings values, QList<MessagePtr>& messages, int limit)
{
    QSqlQuery* query = run(id, values, true);
    if (!query)
        return false;
    QList<MessagePtr> read;
    std::optional<MessageColumns> columns;
    // The limit is tested before next(), so with a limit of 1 the query is stepped once and
    // further matches are not fetched.
    while ((limit < 0 || read.size() < limit) && query->next()) {
        // Column positions are the same for every row of one result, so they are worked out once,
        // at the first row.
        if (!columns)
            columns.emplace(query->record());
        MessagePtr message = makeMessageRecord();
        readMessage(*query, *columns, *message);
        read.append(std::move(message));
    }
    // Finished before the statuses are read, so this select is no longer open while
    // getMessageStatuses does its work. It also resets a statement that the limit stopped before
    // its last row.
    query->finish();
    for (const MessagePtr& message : read) {
        if (getMessageStatuses(*message))
            messages.append(message);
    }
    return true;
}

// Returns the first row's record, so where several rows match, the ORDER BY of the statement
// decides which one. Null stands both for no match and for a failed query.
MessagePtr LocalMessagesStorage::selectOneMessage(StatementId id, Bindings values)
{
    QList<MessagePtr> messages;
    if (!selectMessages(id, values, messages, 1) || messages.isEmpty())
        return nullptr;
    return messages.first();
}

// Collects the first column of each row, whatever else the statement selects: SearchTexts also
// yields the text, which is not read here. With a null ids the rows are walked and dropped.
bool LocalMessagesStorage::selectIds(StatementId id, Bindings values, QList<qint64>* ids)
{
    QSqlQuery* query = run(id, values, true);
    if (!query)
        return false;
    while (query->next()) {
        if (ids)
            ids->append(query->value(0).toLongLong());
    }
    query->finish();
    return true;
}

// position counts back from the newest message, yet the page comes out oldest first. With dates 1
// to 10, position 2 and count 3, the messages dated 10 and 9 are skipped and 6, 7, 8 are returned.
bool LocalMessagesStorage::getChatMessagesPage(qint64 chatId, int position, int count, QList<MessagePtr>& messages)
{
    return selectMessages(SelectPage, {{":chatId", chatId},
                                       {":type", kService},
                                       {":fileMimeType", QString::fromLatin1(kSingleChatCreated)},
                                       {":fileMimeType2", QString::fromLatin1(CoreApi::ApiV2::kRemovedMessageHiddenType)},
                                       {":count", count},
                                       {":position", position}},
                          messages);
}

// The sign of count picks the side: 20 reads the 20 messages just before dateTime, -20 the 20 just
// after it. Zero goes to the later side with a limit of 0 and yields nothing. A message dated
// exactly dateTime is in neither window.
bool LocalMessagesStorage::getChatMessagesByDateTime(qint64 chatId, const QDateTime& dateTime, int count,
                                                     QList<MessagePtr>& messages)
{
    // These bindings have no names, so their order must follow the question marks of both window
    // statements: chat, date, the three filter values, then the limit.
    return selectMessages(count > 0 ? SelectWindowBefore : SelectWindowAfter,
                          {{nullptr, chatId},
                           {nullptr, dateTime.toMSecsSinceEpoch()},
                           {nullptr, kService},
                           {nullptr, QString::fromLatin1(kSingleChatCreated)},
                           {nullptr, QString::fromLatin1(CoreApi::ApiV2::kRemovedMessageHiddenType)},
                           {nullptr, std::abs(count)}},
                          messages);
}

// Counts every row of the chat and those strictly newer than dateTime. With dates 10, 20, 30, 40
// and dateTime 20, total is 4 and newer is 2; getChatMessageDateAt at position 2 leads back to 20.
// An empty chat still yields a row, so both become 0 and the result is true.
bool LocalMessagesStorage::getChatMessagesPlace(qint64 chatId, const QDateTime& dateTime, qint64& newer,
                                                qint64& total)
{
    // The date is bound first because its question mark stands in the select list, ahead of the
    // one for the chat.
    QSqlQuery* query = run(SelectPlace, {{nullptr, dateTime.toMSecsSinceEpoch()}, {nullptr, chatId}}, true);
    if (!query)
        return false;
    const bool read = query->next();
    if (read) {
        total = query->value(0).toLongLong();
        newer = query->value(1).toLongLong();
    }
    query->finish();
    return read;
}

// Position 0 is the newest message and a negative position is treated as 0. Past the oldest
// message the result is false and dateTime keeps its value.
bool LocalMessagesStorage::getChatMessageDateAt(qint64 chatId, int position, QDateTime& dateTime)
{
    QSqlQuery* query = run(SelectDateAt, {{nullptr, chatId}, {nullptr, std::max(position, 0)}}, true);
    if (!query)
        return false;
    const bool read = query->next();
    if (read)
        dateTime = QDateTime::fromMSecsSinceEpoch(query->value(0).toLongLong());
    query->finish();
    return read;
}

bool LocalMessagesStorage::getMessagesWithoutStatuses(qint64 chatId, QList<MessagePtr>& messages)
{
    // Sent here and never uploaded, delivered, read or failed: still to send.
    return selectMessages(SelectWithoutStatuses, {{":chatId1", chatId},
                                                  {":type1", kSentHere},
                                                  {":chatId2", chatId},
                                                  {":type2", kSentHere},
                                                  {":status1", 1},
                                                  {":status2", 5},
                                                  {":status3", 2},
                                                  {":status4", 3}},
                          messages);
}

// Applies the test of getMessagesWithoutStatuses to chosen ids, one query per id. An id from
// another chat, or of a message not sent here, simply adds nothing; an id given twice is found
// twice.
bool LocalMessagesStorage::getMessagesWithoutStatusesAmong(qint64 chatId, const QList<qint64>& ids,
                                                           QList<MessagePtr>& messages)
{
    QList<MessagePtr> found;
    for (const qint64 id : ids) {
        if (!selectMessages(SelectOneWithoutStatuses, {{":messageId", id},
                                                       {":chatId", chatId},
                                                       {":type", kSentHere},
                                                       {":status1", 1},
                                                       {":status2", 5},
                                                       {":status3", 2},
                                                       {":status4", 3}},
                            found, 1))
            return false;
    }
    // Oldest first, as the chat-wide select orders them; equal dates by id,
    // as the date index holds them.
    std::stable_sort(found.begin(), found.end(), [](const MessagePtr& a, const MessagePtr& b) {
        return a->dateTime != b->dateTime ? a->dateTime < b->dateTime : a->id < b->id;
    });
    // Added only after every query has succeeded, so a failure halfway leaves the caller's list as
    // it was.
    messages.append(found);
    return true;
}

bool LocalMessagesStorage::getChatMissedCallMessages(qint64 chatId, QList<MessagePtr>& messages)
{
    return selectMessages(SelectMissedCalls,
                          {{":chatId1", chatId}, {":fileMimeType", QString::fromLatin1(kMissedCall)}}, messages);
}

// Returns the earliest received message by date that has no read status row, or null when there is
// none.
MessagePtr LocalMessagesStorage::getFirstUnreadMessage(qint64 chatId)
{
    return selectOneMessage(SelectFirstUnread, {{":chatId1", chatId},
                                                {":type1", kReceived},
                                                {":chatId2", chatId},
                                                {":type2", kReceived},
                                                {":status", kStoredRead}});
}

MessagePtr LocalMessagesStorage::getFirstUnreadMention(qint64 chatId)
{
    return selectOneMessage(SelectFirstUnreadMention, {{":chatId1", chatId},
                                                       {":type1", kReceived},
                                                       {":chatId2", chatId},
                                                       {":type2", kReceived},
                                                       {":status", kStoredRead}});
}

// Copies the stored record into the object the caller already holds, so other holders of that
// pointer see the new values too. On false the object is unchanged.
bool LocalMessagesStorage::getMessageById(qint64 id, const MessagePtr& message)
{
    if (!message)
        return false;
    MessagePtr found = selectOneMessage(SelectById, {{":messageId", id}});
    if (!found)
        return false;
    *message = *found;
    return true;
}

bool LocalMessagesStorage::getMessageBySenderMessageId(qint64 senderMessageId, const QByteArray& senderHash,
                                                       const MessagePtr& message)
{
    if (!message)
        return false;
    MessagePtr found =
        selectOneMessage(SelectBySenderIdentity, {{":senderMessageId", senderMessageId}, {":senderHash", senderHash}});
    if (!found)
        return false;
    *message = *found;
    return true;
}

MessagePtr LocalMessagesStorage::getMessageByServerMessageId(qint64 chatId, qint64 serverMessageId)
{
    return selectOneMessage(SelectByServerId, {{":chatId", chatId}, {":serverMessageId", serverMessageId}});
}

// The statement sorts by server id but sets no limit; selectOneMessage takes just the first row,
// the nearest higher id among received messages.
MessagePtr LocalMessagesStorage::getFirstMessageAfterServerMessageId(qint64 chatId, qint64 serverMessageId)
{
    return selectOneMessage(SelectFirstAfterServerId,
                            {{":chatId", chatId}, {":serverMessageId", serverMessageId}, {":type", kReceived}});
}

// messageId is both input and output: it is replaced by the received message that has a smaller id
// and the latest date, and keeps its value when the result is false.
bool LocalMessagesStorage::getPreviousMessageIdOfType(qint64 chatId, qint64* messageId)
{
    if (!messageId)
        return false;
    QList<qint64> ids;
    if (!selectIds(SelectPreviousOfType, {{":chatId", chatId}, {":type", kReceived}, {":messageId", *messageId}},
                   &ids)
        || ids.isEmpty()) {
        return false;
    }
    *messageId = ids.first();
    return true;
}

bool LocalMessagesStorage::getMessageIdsWithoutStatus(qint64 chatId, QList<qint64>* ids)
{
    return selectIds(SelectIdsWithoutStatus, {{":chatId", chatId}, {":type", kReceived}, {":status", kStoredRead}},
                     ids);
}

// fromMessageId itself is excluded, and the ids come in date order rather than id order. SQLite
// takes a negative limit as no limit.
bool LocalMessagesStorage::getMessageIdsByMimeType(qint64 chatId, const QByteArray& typeIdentifier,
                                                   qint64 fromMessageId, qint64 limit, QList<qint64>* ids)
{
    return selectIds(SelectIdsByMimeType, {{":chatId", chatId},
                                           {":fromMsgId", fromMessageId},
                                           {":fileMimeType", QString::fromUtf8(typeIdentifier)},
                                           {":limit", limit}},
                     ids);
}

// Unlike the other id lists, finding no message gives false here, so the result also answers
// whether the path is in use.
bool LocalMessagesStorage::getMessageIdByContentFileName(const QString& path, QList<qint64>* ids)
{
    QList<qint64> found;
    if (!selectIds(SelectIdsByContentFileName, {{":contentFileName", path}}, &found) || found.isEmpty())
        return false;
    if (ids)
        ids->append(found);
    return true;
}

// Finds other messages with a resize from the same address, lowest id first. A failed query and no
// match both give an empty list. A message holding the address in two resizes is listed twice.
QList<qint64> LocalMessagesStorage::getMessageIdsByResizeUrl(const QByteArray& downloadUrl, qint64 exceptId)
{
    // A resize made here has no address: it names no source.
    QList<qint64> found;
    if (downloadUrl.isEmpty()
        || !selectIds(SelectIdByResizeUrl, {{":downloadUrl", QString::fromUtf8(downloadUrl)}, {":exceptId", exceptId}},
                      &found))
        return {};
    return found;
}

// A failure is only logged and leaves ids as it was, so the caller cannot tell it from a message
// without replies.
void LocalMessagesStorage::getReplyIds(qint64 senderMessageId, QList<qint64>* ids)
{
    if (!selectIds(SelectReplyIds, {{":replyId", senderMessageId}}, ids))
        qCCritical(lcMessagesStorageReading) << objectName() << "getReplyIds" << lastError().text();
}

bool LocalMessagesStorage::searchChatMessages(qint64 chatId, const QString& text, qint64 fromMessageId, qint64 limit,
                                              QList<qint64>* ids)
{
    // Input such as ?! leaves no words; that counts as a search without hits, not a failure, and
    // no query is run.
    const QString expression = searchExpression(text);
    if (expression.isEmpty())
        return true;
    return selectIds(SearchTexts, {{":chatId", chatId},
                                   {":fromMsgId", fromMessageId},
                                   {":mimeType", QString::fromLatin1(kTextMessage)},
                                   {":previewMimeType", QString::fromLatin1(kTextMessageWithPreview)},
                                   {":request", expression},
                                   {":limit", limit}},
                     ids);
}

// Returns 0 both on failure and when there are no statuses: MAX over an empty table still yields
// one row, whose NULL converts to 0.
qint64 LocalMessagesStorage::getLastMessageStatusTimestamp()
{
    QSqlQuery query(database_);
    if (!query.exec(QStringLiteral("SELECT MAX(lastStatusChange) FROM MessageStatuses;"))) {
        qCCritical(lcMessagesStorageReading) << objectName() << "getLastMessageStatusTimestamp"
                                             << "Unable to get lastStatusChange " << query.lastError().text();
        return 0;
    }
    return query.next() ? query.value(0).toLongLong() : 0;
}

// url is written only when the message exists, so a caller should set a starting value. A NULL
// column gives an empty string.
void LocalMessagesStorage::getMessageDownloadUrl(qint64 id, QString* url)
{
    QSqlQuery query(database_);
    query.prepare(QStringLiteral("SELECT downloadUrl FROM Messages WHERE id = :id;"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec()) {
        qCCritical(lcMessagesStorageReading) << objectName() << "unable to load message dowloadUrl";
        return;
    }
    if (query.next() && url)
        *url = query.value(0).toString();
}
