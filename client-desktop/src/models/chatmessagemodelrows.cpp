// What the rows of the conversation show, the row queries of the view, the
// repaints on message changes and the comments information.

#include "models/chatmessagemodel.h"

#include "models/imagemessageentry.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"

#include <QDebug>
#include <QSize>

namespace {

constexpr char kMessageRowsNoRepository[] = "Message repository is not available!";

std::shared_ptr<IMessageRepository> rowsMessageRepository()
{
    return ServiceRegistry::instance().get<IMessageRepository>();
}

// Both 0 and -1 stand for a message that replies to nothing. getReplyData and indexReply share
// this test, so neither id is looked up in the cache or entered in the reply index.
bool isMessageRowsReplyId(qint64 id)
{
    return id != 0 && id != -1;
}

// The local static makes the registration run on the first call; later calls do nothing more.
void registerInt64ListOnce()
{
    static const int id = qRegisterMetaType<Int64List>("Int64List");
    Q_UNUSED(id)
}

// Built on first use and shared by roleNames and getMessageData, so a name changed here changes
// both what delegates bind to and the keys of the message map. ReplySenderName is published as
// "replySender", unlike its enumerator.
const QHash<int, QByteArray>& chatMessageRoleNames()
{
    static const QHash<int, QByteArray> names{
        {ChatMessageModel::Type, "type"},
        {ChatMessageModel::Identificator, "identificator"},
        {ChatMessageModel::SenderIdentificator, "senderIdentificator"},
        {ChatMessageModel::Date, "date"},
        {ChatMessageModel::DateTime, "dateTime"},
        {ChatMessageModel::Direction, "direction"},
        {ChatMessageModel::DeliveryStatus, "deliveryStatus"},
        {ChatMessageModel::CommentsReferenceUrl, "commentsReferenceUrl"},
        {ChatMessageModel::CommentsLoaded, "commentsLoaded"},
        {ChatMessageModel::CommentsCount, "commentsCount"},
        {ChatMessageModel::CommentatorsIds, "commentatorsIds"},
        {ChatMessageModel::Content, "content"},
        {ChatMessageModel::ReplyMarkup, "replyMarkup"},
        {ChatMessageModel::Edited, "edited"},
        {ChatMessageModel::Editable, "editable"},
        {ChatMessageModel::Forwarded, "forwarded"},
        {ChatMessageModel::Forwardable, "forwardable"},
        {ChatMessageModel::ImageSize, "imageSize"},
        {ChatMessageModel::ReplyMessageId, "replyMessageId"},
        {ChatMessageModel::ReplyText, "replyText"},
        {ChatMessageModel::ReplySenderName, "replySender"},
        {ChatMessageModel::ReplyType, "replyType"},
        {ChatMessageModel::PreviousSenderIdentificator, "previousSenderIdentificator"},
        {ChatMessageModel::PreviousType, "previousType"},
    };
    return names;
}

}  // namespace

QVariant ChatMessageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || chatId_ == 0)
        return {};
    // The cast turns a negative role into a huge number, so one comparison rejects both ends: -1
    // and Qt::UserRole (256) become Invalid, while 0 to 23 pass. A standard Qt role within that
    // range is answered as the model's own, so Qt::DisplayRole (0) reads Type.
    if (unsigned(role) >= unsigned(RolesCount))
        role = Invalid;
    return getData(index.row(), role);
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const
{
    registerInt64ListOnce();
    return chatMessageRoleNames();
}

QModelIndex ChatMessageModel::lastMessageIndex() const
{
    return events_.empty() ? QModelIndex() : index(int(events_.size()) - 1);
}

// The order of the checks matters: the previous-row roles and the id need no repository, marker
// rows must be answered before the cache is asked for a message, and the remaining roles need the
// cached entry.
QVariant ChatMessageModel::getData(int row, int role) const
{
    if (row < 0 || row >= int(events_.size()))
        return {};
    // Asks the row above through the same method, one level deep. For row 0 that is row -1, which
    // fails the range check; a marker or an uncached message above gives an invalid value as well,
    // and each of these becomes sender 0.
    if (role == PreviousSenderIdentificator) {
        const QVariant sender = getData(row - 1, SenderIdentificator);
        return sender.isValid() ? sender : QVariant::fromValue(Int64(0));
    }
    if (role == PreviousType)
        return row > 0 ? getData(row - 1, Type).toInt() : 0;
    const ChatEvent& event = events_[size_t(row)];
    // Answered from the row itself, so the id is available even while the entry is out of the
    // cache; marker rows give 0.
    if (role == Identificator)
        return QVariant::fromValue(Int64(event.messageId));
    const auto repository = rowsMessageRepository();
    if (!repository) {
        qCCritical(lcMessagesModel) << objectName() << "getData" << kMessageRowsNoRepository;
        return {};
    }
    if (!event.isMessage()) {
        switch (role) {
        case Type: return event.type;
        case Date: return event.date;
        default: return {};
        }
    }
    const QSharedPointer<MessageEntry> entry = repository->cachedMessage(event.messageId);
    // The row reads as empty for now. When the entry arrives, onMissingEntry announces the change
    // and the view reads the roles again.
    if (!entry) {
        requestMissingEntry(event.messageId);
        return {};
    }
    switch (role) {
    case Type: return int(entry->type());
    case SenderIdentificator: return QVariant::fromValue(Int64(entry->senderId()));
    // The day is taken in local time, while DateTime hands out the entry's own value. A message of
    // 23:30 UTC belongs to the next day for a reader at UTC+3.
    case Date: return entry->dateTime().toLocalTime().date();
    case DateTime: return entry->dateTime();
    case Direction: return int(entry->direction());
    case DeliveryStatus: return int(entry->deliveryStatus());
    case CommentsReferenceUrl: return entry->commentsReferenceUrl();
    // Tells whether an answer for the url was stored, not whether there are comments: an answer
    // with zero comments also counts as loaded.
    case CommentsLoaded: return commentsInfoByUrl_.contains(entry->commentsReferenceUrl());
    case CommentsCount: return commentsInfoByUrl_.value(entry->commentsReferenceUrl()).commentsCount;
    case CommentatorsIds: {
        const auto it = commentsInfoByUrl_.constFind(entry->commentsReferenceUrl());
        // Without stored information the value is an empty Int64List, with it a QVariantList of
        // Int64. C++ code that reads this role has to expect either type.
        if (it == commentsInfoByUrl_.constEnd()) {
            registerInt64ListOnce();
            return QVariant::fromValue(Int64List());
        }
        QVariantList ids;
        ids.reserve(it->commentatorsIds.size());
        for (const qint64 id : it->commentatorsIds)
            ids << QVariant::fromValue(Int64(id));
        return ids;
    }
    case Content: return entry->content();
    case ReplyMarkup: return entry->replyMarkup().toVariantMap();
    case Edited: return entry->edited();
    case Editable: return entry->isEditable();
    case Forwarded: return entry->forwarded();
    case Forwardable: return entry->isForwardable();
    case ImageSize: {
        // An entry that is not an image, or fails the cast, gives the invalid size -1 by -1.
        auto* image = entry->type() == MessageEntry::Image ? dynamic_cast<ImageMessageEntry*>(entry.data()) : nullptr;
        return image ? image->imageSize() : QSize();
    }
    case ReplyMessageId:
    case ReplyText:
    case ReplySenderName:
    case ReplyType: return getReplyData(event, *entry, role);
    default: return {};
    }
}

QVariant ChatMessageModel::getReplyData(const ChatEvent& event, const MessageEntry& entry, int role) const
{
    // Returned when the message replies to nothing and also when the replied-to message is not
    // cached. So ReplyMessageId is 0 in both cases, and the other reply roles are invalid values.
    const QVariant fallback = role == ReplyMessageId ? QVariant(qlonglong(0)) : QVariant();
    const qint64 replyId = entry.replyMessageId();
    if (!isMessageRowsReplyId(replyId))
        return fallback;
    const auto repository = rowsMessageRepository();
    // A missing repository ends as a null entry and leaves through the fallback, which is why the
    // repository can be used unchecked further down.
    const QSharedPointer<MessageEntry> replied = repository ? repository->cachedMessage(replyId) : nullptr;
    if (!replied)
        return fallback;
    switch (role) {
    case ReplyMessageId: return QVariant::fromValue(Int64(replyId));
    // Already escaped by the entry's own rendering.
    case ReplyText: return replied->quotedText();
    case ReplyType: return int(replied->type());
    default: break;
    }
    const auto contacts = ServiceRegistry::instance().get<ContactRepository>();
    if (!contacts) {
        qCCritical(lcMessagesModel) << objectName() << "getReplyData" << "Contact repository is not available!";
        return {};
    }
    const QString name = contacts->getContactName(replied->senderId());
    // Only a null name, not an empty one, is registered as awaited. The sender is that of the
    // quoted message, but the message id is that of the replying row, since that row displays the
    // name.
    if (name.isNull())
        repository->addMessageWaitingForContact(replied->senderId(), event.messageId);
    return name;
}

void ChatMessageModel::requestMissingEntry(qint64 messageId) const
{
    if (missingRequested_.contains(messageId))
        return;
    const auto repository = rowsMessageRepository();
    if (!repository)
        return;
    // Marked before the request goes out, so reading the other roles of the row does not send it
    // again. With no repository the id stays unmarked and a later read can still ask.
    missingRequested_.insert(messageId);
    // Reading is const, but the answer has to update the reply index and emit change signals, so
    // the delegate needs a mutable model.
    auto* self = const_cast<ChatMessageModel*>(this);
    repository->requestMessage(messageId, MessageDelegate(self, [self](qint64 id, const QSharedPointer<MessageEntry>& entry) {
                                   self->onMissingEntry(id, entry);
                               }));
}

void ChatMessageModel::onMissingEntry(qint64 messageId, const QSharedPointer<MessageEntry>& entry)
{
    // A message that is gone stays asked for: it is not asked again.
    if (!entry)
        return;
    // Clearing the mark allows a new request should the entry leave the cache again.
    missingRequested_.remove(messageId);
    // The row may have been removed while the request was under way; indexing it then would leave
    // a reply record without a row.
    if (getMessageIndex(messageId) < 0)
        return;
    indexReply(messageId, entry.data());
    onMessageChanged(messageId);
}

// Keeps two maps in step: if message 12 replies to 7, replyOf_ holds 12 -> 7 and replyingIds_
// holds 7 -> [12]. A message already in replyOf_ is skipped, so the list has no duplicates and the
// first target stays until unindexReply.
void ChatMessageModel::indexReply(qint64 messageId, const MessageEntry* entry)
{
    if (!entry || replyOf_.contains(messageId) || !isMessageRowsReplyId(entry->replyMessageId()))
        return;
    replyOf_.insert(messageId, entry->replyMessageId());
    replyingIds_[entry->replyMessageId()].append(messageId);
}

// Finds the target through replyOf_ rather than the entry, so it works when the entry is no longer
// cached. An id that was not indexed is ignored.
void ChatMessageModel::unindexReply(qint64 messageId)
{
    const auto it = replyOf_.find(messageId);
    if (it == replyOf_.end())
        return;
    auto replying = replyingIds_.find(it.value());
    if (replying != replyingIds_.end()) {
        replying->removeOne(messageId);
        // An emptied list is dropped, so a key in replyingIds_ means at least one indexed reply.
        if (replying->isEmpty())
            replyingIds_.erase(replying);
    }
    replyOf_.erase(it);
}

// A marker row gives its own day, a message row the local day of its entry. A row out of range or
// an uncached entry gives a null date.
QDate ChatMessageModel::getDate(int index) const
{
    return getData(index, Date).toDate();
}

QVariantMap ChatMessageModel::getMessageData(Int64 messageId) const
{
    const int row = getMessageIndex(messageId);
    if (row < 0)
        return {};
    QVariantMap map;
    const QHash<int, QByteArray>& names = chatMessageRoleNames();
    // The message's own data: the row above is not the message's.
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        if (it.key() != PreviousSenderIdentificator && it.key() != PreviousType)
            map.insert(QString::fromLatin1(it.value()), getData(row, it.key()));
    }
    return map;
}

// Reads the cache by id, so the message need not be in the rows. An uncached one gives an empty
// string and is not requested.
QString ChatMessageModel::getMessageReplyText(Int64 messageId) const
{
    const auto repository = rowsMessageRepository();
    if (!repository) {
        qCCritical(lcMessagesModel) << objectName() << "getMessageReplyText" << kMessageRowsNoRepository;
        return {};
    }
    const QSharedPointer<MessageEntry> entry = repository->cachedMessage(messageId.value);
    return entry ? entry->text() : QString();
}

Int64 ChatMessageModel::getLastEditableMessage() const
{
    // Also keeps the subtraction below from wrapping around on an empty model, as the size is
    // unsigned.
    if (events_.size() < 2)
        return 0;
    const auto repository = rowsMessageRepository();
    if (!repository) {
        qCCritical(lcMessagesModel) << objectName() << "getLastEditableMessage" << kMessageRowsNoRepository;
        return 0;
    }
    // Goes from the newest row upwards and stops before row 0: with three rows it looks at 2, then
    // 1. Markers and uncached messages are passed over.
    for (size_t row = events_.size() - 1; row >= 1; --row) {
        const qint64 id = events_[row].messageId;
        if (id == 0)
            continue;
        const QSharedPointer<MessageEntry> entry = repository->cachedMessage(id);
        if (entry && entry->isEditable())
            return id;
    }
    return 0;
}

void ChatMessageModel::updateMessage(Int64 messageId)
{
    qCDebug(lcMessagesModel) << Q_FUNC_INFO << this << messageId.value;
    const auto repository = rowsMessageRepository();
    if (!repository) {
        qCCritical(lcMessagesModel) << objectName() << "updateMessage" << kMessageRowsNoRepository;
        return;
    }
    repository->requestMiniBubbleUpdate(messageId.value);
}

void ChatMessageModel::onMessageChanged(qlonglong messageId)
{
    const int row = getMessageIndex(messageId);
    // The empty role list tells the view that every role may have changed.
    if (row >= 0)
        emit dataChanged(index(row), index(row), {});
    if (!rowsMessageRepository()) {
        qCCritical(lcMessagesModel) << objectName() << "onMessageChanged" << kMessageRowsNoRepository;
        return;
    }
    // Looked up even when the changed message has no row of its own, because rows in the window
    // may still quote it.
    const auto replying = replyingIds_.constFind(messageId);
    if (replying == replyingIds_.constEnd())
        return;
    static const QVector<int> replyRoles{ReplyText, ReplySenderName, ReplyType};
    for (const qint64 id : *replying) {
        const int replyingRow = getMessageIndex(id);
        if (replyingRow >= 0)
            emit dataChanged(index(replyingRow), index(replyingRow), replyRoles);
    }
}

void ChatMessageModel::updateMessageCommentsInfo(Int64 messageId)
{
    qCDebug(lcMessagesModel) << Q_FUNC_INFO << this << messageId.value;
    const auto repository = rowsMessageRepository();
    if (!repository) {
        qCCritical(lcMessagesModel) << "updateMessageCommentsInfo" << kMessageRowsNoRepository;
        return;
    }
    const QSharedPointer<MessageEntry> entry = repository->cachedMessage(messageId.value);
    if (!entry)
        return;
    const QString url = entry->commentsReferenceUrl();
    // The stored pair of url and message doubles as the mark of a request already made. Two
    // messages with the same url each send one request, but a repeated call for either sends none.
    if (url.isEmpty() || messageIdsByCommentsUrl_.contains(url, messageId.value))
        return;
    messageIdsByCommentsUrl_.insert(url, messageId.value);
    repository->requestCommentsInfo(url, CommentsInfoDelegate(this, [this](const QString& referenceUrl,
                                                                             const CommentsInfo& info) {
                                        onCommentsInfoReceived(referenceUrl, info);
                                    }));
}

void ChatMessageModel::onCommentsInfoReceived(QString referenceUrl, CommentsInfo commentsInfo)
{
    qCDebug(lcMessagesModel) << Q_FUNC_INFO << this << referenceUrl << commentsInfo.commentsCount;
    // Stored before the signals below, because a view may read the comment roles as soon as it is
    // notified.
    commentsInfoByUrl_.insert(referenceUrl, commentsInfo);
    static const QVector<int> commentRoles{CommentsLoaded, CommentsCount, CommentatorsIds};
    // QMultiHash keeps equal keys next to each other, so the walk ends at the first different key.
    // One answer thus repaints each registered message with this url that still has a row.
    for (auto it = messageIdsByCommentsUrl_.constFind(referenceUrl);
         it != messageIdsByCommentsUrl_.constEnd() && it.key() == referenceUrl; ++it) {
        const int row = getMessageIndex(it.value());
        if (row >= 0)
            emit dataChanged(index(row), index(row), commentRoles);
    }
}
