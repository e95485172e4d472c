/*
 * Backs a view of one chat's search hits by holding just the message ids and reading everything
 * else from the repositories when a role is asked for. setSearchResult swaps the whole list in;
 * from then on messageChanged refreshes single rows, and messagesRemoved takes rows out. A sender
 * whose contact is not loaded yet gives an empty name or avatar first, and the value is read again
 * once the repository reports the message as changed.
 */
#include "models/chatmessagelistsearchmodel.h"

#include "int64.h"
#include "repositories/contactrepository.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcChatMessageListSearchModel, "app.chatMessageListSearchModel", QtWarningMsg)

namespace {
constexpr char kNoMessageRepository[] = "Message repository is not available!";
}  // namespace

ChatMessageListSearchModel::ChatMessageListSearchModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // Set ahead of the repository check because the log lines print objectName().
    setObjectName(QStringLiteral("ChatMessageListSearchModel"));
    const auto repository = ServiceRegistry::instance().get<IMessageRepository>();
    if (!repository) {
        qCCritical(lcChatMessageListSearchModel).noquote() << objectName() << kNoMessageRepository;
        return;
    }
    connect(repository.get(), &IMessageRepository::messagesRemoved, this,
            &ChatMessageListSearchModel::onMessagesRemoved);
}

ChatMessageListSearchModel::~ChatMessageListSearchModel() = default;

void ChatMessageListSearchModel::setSearchResult(qint64 chatId, const QList<qint64>& ids)
{
    chatId_ = chatId;
    const auto repository = ServiceRegistry::instance().get<IMessageRepository>();
    if (!repository) {
        qCCritical(lcChatMessageListSearchModel).noquote() << objectName() << "setSearchResult"
                                                           << kNoMessageRepository;
        return;
    }
    // A search can run many times on one model. Without the unique connection each run would add
    // another, and one change would emit dataChanged several times.
    connect(repository.get(), &IMessageRepository::messageChanged, this, &ChatMessageListSearchModel::onMessageChanged,
            Qt::UniqueConnection);
    beginResetModel();
    ids_ = ids;
    // Ids 3, 5, 9 become rows 9, 5, 3.
    std::reverse(ids_.begin(), ids_.end());
    endResetModel();
    emit countChanged(ids_.size());
}

// chatId_ and the connections stay as they are; a later change or removal finds no row in the
// empty list.
void ChatMessageListSearchModel::clear()
{
    beginResetModel();
    ids_.clear();
    endResetModel();
}

int ChatMessageListSearchModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ids_.size(); }

QHash<int, QByteArray> ChatMessageListSearchModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {IdentificatorRole, QByteArrayLiteral("identificator")},
        {NameRole, QByteArrayLiteral("name")},
        {AvatarUrlRole, QByteArrayLiteral("avatarUrl")},
        {DateRole, QByteArrayLiteral("date")},
        {DateTimeRole, QByteArrayLiteral("dateTime")},
        {DirectionRole, QByteArrayLiteral("direction")},
        {DeliveryStatusRole, QByteArrayLiteral("deliveryStatus")},
        {TextRole, QByteArrayLiteral("text")},
    };
    return names;
}

QVariant ChatMessageListSearchModel::data(const QModelIndex& index, int role) const
{
    // The range check has to come before at(), which does not accept an index out of range.
    if (!index.isValid() || index.row() < 0 || index.row() >= ids_.size())
        return {};
    const qint64 id = ids_.at(index.row());
    // Answered before the repository is needed, so a row has its id even while its message is not
    // cached.
    if (role == IdentificatorRole)
        return QVariant::fromValue(Int64(id));
    const auto repository = ServiceRegistry::instance().get<IMessageRepository>();
    if (!repository) {
        qCCritical(lcChatMessageListSearchModel).noquote() << objectName() << "data" << kNoMessageRepository;
        return {};
    }
    // Reads the cache and requests nothing; a message missing there gives an empty value for each
    // remaining role.
    const QSharedPointer<MessageEntry> entry = repository->cachedMessage(id);
    if (!entry)
        return {};
    switch (role) {
    case NameRole:
    case AvatarUrlRole:
        return senderData(id, entry->senderId(), role);
    case DateRole:
        return entry->dateTime().date();
    case DateTimeRole:
        return entry->dateTime();
    case DirectionRole:
        return static_cast<int>(entry->direction());
    case DeliveryStatusRole:
        return static_cast<int>(entry->deliveryStatus());
    case TextRole:
        return entry->displayDescription(0);
    default:
        return {};
    }
}

// Answers at once when the contact is loaded. Otherwise it queues the message for that contact
// first and starts the load second, so that the message is already waiting whenever the contact
// arrives.
QVariant ChatMessageListSearchModel::senderData(qint64 messageId, qint64 senderId, int role) const
{
    const auto contacts = ServiceRegistry::instance().get<ContactRepository>();
    if (!contacts) {
        qCCritical(lcChatMessageListSearchModel) << Q_FUNC_INFO << "Unable to access contacts repository";
        return {};
    }
    const QSharedPointer<Contact> contact = contacts->getContactById(senderId);
    if (!contact)
        return {};
    if (contact->isLoaded())
        return role == NameRole ? QVariant(contact->displayName()) : QVariant(contact->avatarUrl());
    // The contact's arrival refreshes the row through messageChanged.
    if (const auto messages = ServiceRegistry::instance().get<IMessageRepository>())
        messages->addMessageWaitingForContact(senderId, messageId);
    else
        qCCritical(lcChatMessageListSearchModel) << Q_FUNC_INFO << "Unable to access messages repository";
    contacts->load(contact);
    return {};
}

void ChatMessageListSearchModel::onMessageChanged(qlonglong messageId)
{
    const int row = ids_.indexOf(messageId);
    if (row == -1)
        return;
    const QModelIndex changed = index(row);
    // Views read again just the roles named here; another role that should refresh on
    // messageChanged has to be added to this list.
    emit dataChanged(changed, changed, {NameRole, AvatarUrlRole, DeliveryStatusRole});
}

void ChatMessageListSearchModel::onMessagesRemoved(qlonglong chatId, QList<qint64> messageIds)
{
    if (chatId != chatId_)
        return;
    for (const qint64 id : messageIds) {
        // The row is looked up again for each id because earlier removals shift it: with rows 9,
        // 5, 3, taking out 9 moves 3 from row 2 to row 1.
        const int row = ids_.indexOf(id);
        if (row == -1)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        ids_.removeAt(row);
        endRemoveRows();
    }
    // Sent once after the loop, also when none of the ids was listed.
    emit countChanged(ids_.size());
}
