/*
 * Keeps the viewer's rows in step with the message repository. A new chat or filter clears the
 * list and asks the repository for the chat's image ids; the answer becomes rows, with a
 * placeholder where a message is not cached. entryAt() requests the message behind such a
 * placeholder, and the repository's entry then takes over the row, which is found again by message
 * id because rows may have moved meanwhile. Later additions and deletions touch single rows, while
 * setMultimedia() goes round the request to show one file. The repository must be registered
 * before the model is constructed, as the connections are made there.
 */
#include "models/filelistmodel.h"

#include "imageutils.h"
#include "models/imagemessageentry.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"

#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFileListModel, "app.fileListModel", QtWarningMsg)

namespace {

const char kFileListNoMessageRepository[] = "Message repository is not available!";

// Looked up on each call, so the model holds no reference to the repository between calls. Callers
// must expect null.
std::shared_ptr<IMessageRepository> fileListMessages()
{
    return ServiceRegistry::instance().get<IMessageRepository>();
}

// The suffix is what follows the last dot, lowered before the lookup: "Photo.JPG" gives "jpg" and
// "a.png.txt" gives "txt".
bool isSupportedImageName(const QString& fileName)
{
    return supportedImageFormats().contains(QFileInfo(fileName).suffix().toLower());
}

// A name that app links and other people hand in must stay inside the chat's
// directory.
bool isBareFileName(const QString& fileName)
{
    // The dots are refused only as whole names, so ".hidden" and "a..b" pass; both slashes are
    // refused on every platform. An empty name passes too, so the caller has to rule it out first.
    return fileName != QLatin1String(".") && fileName != QLatin1String("..")
           && !fileName.contains(QLatin1Char('/')) && !fileName.contains(QLatin1Char('\\'))
           && !fileName.contains(QChar(0));
}

}  // namespace

FileListModel::FileListModel(QObject* parent)
    : QAbstractListModel(parent)
{
    setObjectName(QStringLiteral("FileListModel"));
    makeConnections();
}

FileListModel::~FileListModel() = default;

void FileListModel::makeConnections()
{
    const auto messages = fileListMessages();
    // Without a repository not even the model's own signals are connected: setChatId() and
    // setFilter() still store and announce their values, but nothing is reloaded.
    if (!messages) {
        qCWarning(lcFileListModel).noquote() << objectName() << "makeConnections" << kFileListNoMessageRepository;
        return;
    }
    // Connected during construction, ahead of outside listeners: a direct slot connected later to
    // chatIdChanged finds the former chat's rows already cleared.
    connect(this, &FileListModel::chatIdChanged, this, &FileListModel::onChatIdChanged);
    connect(this, &FileListModel::filterChanged, this, &FileListModel::onFilterChanged);
    connect(messages.get(), &IMessageRepository::messageAdded, this, &FileListModel::onMessageAdded);
    connect(messages.get(), &IMessageRepository::messageChanged, this, &FileListModel::onMessageChanged);
}

void FileListModel::setChatId(qint64 chatId)
{
    // A fresh model has chat id 0 and the filter Image, so setting either of these again loads
    // nothing.
    if (chatId_ == chatId)
        return;
    chatId_ = chatId;
    emit chatIdChanged();
}

void FileListModel::setFilter(int filter)
{
    // FilterCount is no filter itself: 5 and -1 are both stored as 0, while 4 stays 4. The stored
    // value is what gets compared, so -1 followed by 5 announces no second change.
    const int stored = filter < Invalid || filter >= FilterCount ? Invalid : filter;
    if (filter_ == stored)
        return;
    filter_ = stored;
    emit filterChanged();
}

void FileListModel::setEntries(const QList<QSharedPointer<AttachmentMessageEntry>>& entries)
{
    // The lists are compared by pointer, not by what the entries hold, so clearing an empty list
    // resets nothing.
    if (entries == entries_)
        return;
    const int before = entries_.size();
    beginResetModel();
    entries_ = entries;
    endResetModel();
    // Three rows replaced by three others are a reset without countChanged.
    if (entries_.size() != before)
        emit countChanged();
}

void FileListModel::onChatIdChanged()
{
    reload("onChatIdChanged");
}

void FileListModel::onFilterChanged()
{
    // The same lines as a change of chat.
    reload("onChatIdChanged");
}

void FileListModel::reload(const char* operation)
{
    // Cleared before the request, so the former chat's rows do not stay while the answer is out,
    // or when the filter leads to no request.
    setEntries({});
    const auto messages = fileListMessages();
    if (!messages) {
        qCWarning(lcFileListModel).noquote() << objectName() << operation << kFileListNoMessageRepository;
        return;
    }
    switch (filter_) {
    case Image: {
        const SearchMessagesDelegate delegate(this, [this](qint64 chatId, qint64, qint64, const QList<qint64>& ids) {
            applyImageIds(chatId, ids);
        });
        messages->requestAttachmentsByType(chatId_, CoreApi::SearchFilter{QString(), kCoreImageMessageType}, delegate);
        break;
    }
    case Invalid:
        qCWarning(lcFileListModel).noquote() << objectName() << operation << "Invalid filter type!";
        break;
    default:
        qCWarning(lcFileListModel).noquote() << objectName() << operation << "Filter type not implemented!";
        break;
    }
}

void FileListModel::applyImageIds(qint64 chatId, const QList<qint64>& ids)
{
    // An answer for a chat or a filter left since is stale.
    if (chatId != chatId_ || filter_ != Image)
        return;
    const auto messages = fileListMessages();
    QList<QSharedPointer<AttachmentMessageEntry>> entries;
    entries.reserve(ids.size());
    for (const qint64 id : ids) {
        const QSharedPointer<MessageEntry> cached = messages ? messages->cachedMessage(id) : nullptr;
        if (!cached) {
            // The id alone is enough for a row: loadMessage() asks for the rest, and
            // onMessageChanged() then swaps in the repository's entry.
            entries.append(QSharedPointer<AttachmentMessageEntry>(new ImageMessageEntry(id)));
            continue;
        }
        // A cached message that is no attachment (deleted since) has no row.
        if (const auto attachment = cached.dynamicCast<AttachmentMessageEntry>())
            entries.append(attachment);
    }
    setEntries(entries);
}

QSharedPointer<AttachmentMessageEntry> FileListModel::entryAt(int row)
{
    if (row < 0 || row >= entries_.size())
        return {};
    const QSharedPointer<AttachmentMessageEntry> entry = entries_.at(row);
    if (entry->isLoaded())
        return entry;
    // An answer given at once may have replaced or removed the row.
    const qint64 id = entry->id();
    loadMessage(id);
    // For a row that has gone the index is -1, which value() turns into a null pointer; at()
    // requires a valid index.
    return entries_.value(indexOfMessage(id));
}

int FileListModel::indexOfMessage(qint64 messageId) const
{
    for (int row = 0; row < entries_.size(); ++row) {
        if (entries_.at(row)->id() == messageId)
            return row;
    }
    return -1;
}

void FileListModel::loadMessage(qint64 messageId)
{
    const int row = indexOfMessage(messageId);
    if (row < 0 || entries_.at(row)->isLoaded())
        return;
    const auto messages = fileListMessages();
    if (!messages) {
        qCWarning(lcFileListModel).noquote() << objectName() << "loadMessage" << kFileListNoMessageRepository;
        return;
    }
    // The entry in the answer is ignored: onMessageChanged() reads the repository's cache, so an
    // answer and a change signal take the same path.
    messages->requestMessage(messageId, MessageDelegate(this, [this](qint64 id, const QSharedPointer<MessageEntry>&) {
                                 onMessageChanged(id);
                             }));
}

void FileListModel::onMessageAdded(qlonglong chatId, qlonglong messageId)
{
    if (chatId != chatId_)
        return;
    switch (filter_) {
    case Image:
        break;
    case Invalid:
        qCWarning(lcFileListModel).noquote() << objectName() << "onMessageAdded" << "Invalid filter type!";
        return;
    default:
        qCWarning(lcFileListModel).noquote() << objectName() << "onMessageAdded" << "Filter type not implemented!";
        return;
    }
    const auto messages = fileListMessages();
    if (!messages) {
        qCWarning(lcFileListModel).noquote() << objectName() << "onMessageAdded" << kFileListNoMessageRepository;
        return;
    }
    const QSharedPointer<MessageEntry> cached = messages->cachedMessage(messageId);
    // The row lookup keeps a message that is announced twice, or already listed by the answer,
    // from getting a second row.
    if (!cached || cached->type() != MessageEntry::Image || indexOfMessage(messageId) >= 0)
        return;
    const auto image = cached.dynamicCast<AttachmentMessageEntry>();
    if (!image)
        return;
    // First and last are the new row's number after the insert: with three rows present, both are
    // 3. New messages go to the end.
    beginInsertRows(QModelIndex(), entries_.size(), entries_.size());
    entries_.append(image);
    endInsertRows();
    emit countChanged();
}

void FileListModel::onMessageChanged(qlonglong messageId)
{
    const auto messages = fileListMessages();
    if (!messages) {
        qCWarning(lcFileListModel).noquote() << objectName() << "onMessageChanged" << kFileListNoMessageRepository;
        return;
    }
    const int row = indexOfMessage(messageId);
    if (row < 0)
        return;
    const QSharedPointer<MessageEntry> cached = messages->cachedMessage(messageId);
    // With nothing cached the row keeps the entry it has, placeholder or not.
    if (!cached)
        return;
    // Tested before the cast: a deleted message need not be an attachment any more, and the failed
    // cast would then leave its row standing.
    if (cached->type() == MessageEntry::Deleted) {
        removeRow(row);
        return;
    }
    const auto attachment = cached.dynamicCast<AttachmentMessageEntry>();
    if (!attachment)
        return;
    // The row is announced even when the pointer is the same, since the entry's contents may have
    // changed. The empty role list stands for all roles.
    entries_[row] = attachment;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {});
}

void FileListModel::onMessageDeleted(QSharedPointer<AttachmentMessageEntry> message)
{
    if (!message)
        return;
    const int row = indexOfMessage(message->id());
    if (row >= 0)
        removeRow(row);
}

// The row must be in the list; callers take it from indexOfMessage() and rule out -1. The entry
// has to go between the begin and end calls, by which views keep their own row numbers right.
void FileListModel::removeRow(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    entries_.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

void FileListModel::setMultimedia(qint64 chatId, qint64 messageId, const QString& fileName)
{
    // Cleared first, so each failure below leaves an empty list rather than the file shown before.
    setEntries({});
    const auto messages = fileListMessages();
    if (!messages) {
        qCWarning(lcFileListModel).noquote() << objectName() << "setMultimedia" << kFileListNoMessageRepository;
        return;
    }
    chatId_ = chatId;
    QSharedPointer<AttachmentMessageEntry> entry;
    if (!fileName.isEmpty()) {
        if (!isBareFileName(fileName)) {
            qCCritical(lcFileListModel).noquote() << objectName() << "setMultimedia" << "Message not found!";
            return;
        }
        // One arg() call fills all three places at once, so a "%1" within the name is not
        // replaced: chat 12 and "a%1.png" give "/.chats/12/a%1.png".
        const QString path =
            QStringLiteral("%1%2/%3").arg(QStringLiteral("/.chats/"), QString::number(chatId), fileName);
        entry.reset(isSupportedImageName(fileName) ? new ImageMessageEntry(messageId)
                                                   : new AttachmentMessageEntry(messageId));
        entry->setFilePath({CoreApi::APIResult::Ok, path});
        // Marked as loaded by hand, so entryAt() returns this entry as it is instead of asking the
        // repository for the message.
        entry->setLoadState(ILoadable::Loaded);
        entry->updateContentState(MessageEntry::ContentAvailable);
    } else {
        const QSharedPointer<MessageEntry> cached = messages->cachedMessage(messageId);
        if (cached && cached->type() == MessageEntry::Attachment)
            entry = cached.dynamicCast<AttachmentMessageEntry>();
        if (!entry) {
            qCCritical(lcFileListModel).noquote() << objectName() << "setMultimedia" << "Message not found!";
            return;
        }
    }
    setEntries({entry});
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is one of the rows, and those have no children.
    return parent.isValid() ? 0 : entries_.size();
}

QHash<int, QByteArray> FileListModel::roleNames() const
{
    // QML delegates reach a role by these names, so a new role needs an entry here as well as a
    // case in data().
    static const QHash<int, QByteArray> names = {
        {int(Role::MessageId), "messageId"},
        {int(Role::SenderId), "senderId"},
        {int(Role::DateTime), "dateTime"},
        {int(Role::AttachmentName), "attachmentName"},
        {int(Role::AttachmentUrl), "attachmentUrl"},
    };
    return names;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= entries_.size())
        return {};
    const QSharedPointer<AttachmentMessageEntry>& entry = entries_.at(index.row());
    switch (Role(role)) {
    case Role::MessageId:
        return QVariant::fromValue(Int64(entry->id()));
    case Role::SenderId:
        return QVariant::fromValue(Int64(entry->senderId()));
    case Role::DateTime:
        return entry->dateTime();
    case Role::AttachmentName:
        return entry->text();
    case Role::AttachmentUrl:
        return entry->filePath();
    default:
        return {};
    }
}
