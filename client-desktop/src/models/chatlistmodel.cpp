/*
 * Serves the chat list as a flat Qt model: row 0 is an empty placeholder, and the chats follow
 * from row 1 in chatComesBefore order. chats_ holds ids and the dates used for sorting; data()
 * fetches what a row shows from the chat repository and the last message provider. The list is
 * filled once, after fetchMore(), and until then changes to it are refused. Later signals either
 * repaint one row through refreshRow() or go through insertChat(), placeChat() and removeChat(),
 * which keep chats_, the id-to-position map indexes_ and the announced rows in step.
 */
#include "models/chatlistmodel.h"

#include "providers/chatlistmetainfoprovider.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "repositories/lastmessageprovider.h"
#include "serviceregistry.h"
#include "services/servicelookup.h"
#include "services/ichatservice.h"

#include "core/utils/dcheckmessage.h"

#include <QLoggingCategory>

#include <algorithm>

// QtDebugMsg is the lowest level enabled by default, so the debug output of placeChat() appears
// unless logging rules turn it off.
Q_LOGGING_CATEGORY(lcChatListModel, "com.zorvek.models.ChatListModel", QtDebugMsg)

namespace {

// Until the message repository announces last messages and its entries carry
// their date, these adapt to what is there.
template <typename Repository, typename Model, typename Slot>
auto chatListConnectLastMessage(Repository* repository, Model* model, Slot slot, int)
    -> decltype(&Repository::lastChatMessageChanged, bool())
{
    // This overload exists only if the repository type has the signal. The caller passes 0, an
    // exact match for int, so it wins over the long overload whenever both are viable.
    QObject::connect(repository, &Repository::lastChatMessageChanged, model, slot);
    return true;
}
template <typename Repository, typename Model, typename Slot>
bool chatListConnectLastMessage(Repository*, Model*, Slot, long)
{
    return false;
}

template <typename Entry>
auto chatListMessageDateTime(const Entry& entry, int) -> decltype(QDateTime(entry.dateTime()))
{
    return entry.dateTime();
}
template <typename Entry>
QDateTime chatListMessageDateTime(const Entry&, long)
{
    // Chosen when the entry type has no usable dateTime(); the invalid date then counts as no
    // known time of a last message.
    return QDateTime();
}

QString chatDraftPreview(const Chat& chat)
{
    // Cutting first limits the whitespace clean-up to kDraftPreviewLength characters, however long
    // the draft is; the result can be shorter than that limit.
    return chat.draft().text.left(ChatListModel::kDraftPreviewLength).simplified();
}

} // namespace

ChatListModel::ChatListModel(QObject* parent)
    : QAbstractListModel(parent)
    , metaInfoProvider_(new ChatListMetaInfoProvider(this))
{
    // Has to be set before makeConnections(), which connects to the provider only if there is one;
    // without it data() returns an empty map for the last message.
    if (const auto provider = ServiceRegistry::instance().get<LastMessageProvider>())
        lastMessageProvider_ = provider.get();
    setObjectName(QStringLiteral("ChatListModel"));
    makeConnections();
}

ChatListModel::~ChatListModel() = default;

void ChatListModel::makeConnections()
{
    // Replaces the whole map, including names that keepName() stored earlier.
    connect(metaInfoProvider_, &ChatListMetaInfoProvider::namesLoaded, this,
            [this](const QHash<qint64, QString>& names) { names_ = names; });
    connect(metaInfoProvider_, &ChatListMetaInfoProvider::loaded, this, &ChatListModel::onFullChatListLoaded);
    if (lastMessageProvider_)
        connect(lastMessageProvider_, &LastMessageProvider::lastMessageInfoChanged, this,
                &ChatListModel::onLastMessageInfoChanged);

    ServiceRegistry& registry = ServiceRegistry::instance();
    if (const auto chats = registry.get<ChatRepository>()) {
        ChatRepository* r = chats.get();
        connect(r, &ChatRepository::chatDataLoaded, this, &ChatListModel::onChatDataLoaded);
        connect(r, &ChatRepository::chatNameChanged, this, &ChatListModel::onChatNameChanged);
        connect(r, &ChatRepository::chatAvatarUrlChanged, this, &ChatListModel::onChatAvatarUrlChanged);
        connect(r, &ChatRepository::chatMutedChanged, this, &ChatListModel::onChatMutedChanged);
        connect(r, &ChatRepository::chatUnreadMessageCountChanged, this,
                &ChatListModel::onChatUnreadMessageCountChanged);
        connect(r, &ChatRepository::chatDraftChanged, this, &ChatListModel::onChatDraftChanged);
        connect(r, &ChatRepository::newChatResult, this, &ChatListModel::onNewChatResult);
        connect(r, &ChatRepository::deleteChatResult, this, &ChatListModel::onDeleteChatResult);
    }

    if (const auto messages = registry.get<IMessageRepository>())
        chatListConnectLastMessage(messages.get(), this, &ChatListModel::onLastMessageChanged, 0);
    else
        qCCritical(lcChatListModel) << objectName() << "makeConnections" << "Message repository is not available!";

    if (IChatService* service = ChatServiceLookup::current())
        connect(service, &IChatService::callbackOpenSingleChatResult, this, &ChatListModel::onSingleChatOpenResult);
    else
        qCCritical(lcChatListModel) << objectName() << "makeConnections" << "Chat service is not available!";
}

int ChatListModel::rowCount(const QModelIndex& parent) const
{
    // The extra row is the placeholder, so an empty chat list still has one row. A valid parent
    // has no children because the model is flat.
    return parent.isValid() ? 0 : chats_.size() + 1;
}

QHash<int, QByteArray> ChatListModel::roleNames() const
{
    static const QHash<int, QByteArray> roles{
        {ChatIdRole, "chatId"},
        {ChatTypeRole, "chatType"},
        {ChatNameRole, "chatName"},
        {ChatAvatarUrlRole, "chatAvatarUrl"},
        {ChatUnreadMentionCountRole, "chatUnreadMentionCount"},
        {ChatUnreadMessageCountRole, "chatUnreadMessageCount"},
        {ChatMutedRole, "chatMuted"},
        {ChatDraftPreviewRole, "chatDraftPreview"},
        {ChatActivitiesRole, "chatActivities"},
        {ChatLastMessageRole, "chatLastMessage"},
    };
    return roles;
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    // The placeholder has no chat behind it. It answers the known roles with empty values of a
    // definite type rather than an invalid QVariant, and must be handled before the row is turned
    // into a position in chats_.
    if (index.row() == 0) {
        switch (role) {
        case ChatIdRole:
            return QVariant::fromValue(Int64(placeholder_.chatId));
        case ChatTypeRole:
            return int(Chat::UnknownChat);
        case ChatNameRole:
        case ChatDraftPreviewRole:
        case ChatActivitiesRole:
            return QString();
        case ChatAvatarUrlRole:
            return QUrl();
        case ChatUnreadMentionCountRole:
        case ChatUnreadMessageCountRole:
            return 0;
        case ChatMutedRole:
            return false;
        case ChatLastMessageRole:
            return QVariantMap();
        default:
            return {};
        }
    }

    // Model rows run one ahead of positions in chats_: row 1 is chats_[0], row 5 is chats_[4].
    const qint64 chatId = chats_.at(index.row() - 1).chatId;
    const QSharedPointer<Chat> chat = getChat(chatId);
    if (!chat)
        return {};
    switch (role) {
    case ChatIdRole:
        return QVariant::fromValue(Int64(chatId));
    case ChatTypeRole:
        return int(chat->type());
    case ChatNameRole:
        return chat->name();
    case ChatAvatarUrlRole:
        return chat->avatarUrl();
    case ChatUnreadMentionCountRole:
        return chat->unreadMentionCount();
    case ChatUnreadMessageCountRole:
        return chat->unreadMessageCount();
    case ChatMutedRole:
        return chat->isMuted();
    case ChatDraftPreviewRole:
        return chatDraftPreview(*chat);
    case ChatActivitiesRole:
        return QString();
    case ChatLastMessageRole:
        return lastMessageProvider_ ? lastMessageProvider_->getLastMessageInfo(chatId) : QVariantMap();
    default:
        return {};
    }
}

bool ChatListModel::canFetchMore(const QModelIndex& parent) const
{
    // Views ask this before calling fetchMore(), so the first view attached starts the load; the
    // result arrives later in onFullChatListLoaded().
    return !parent.isValid() && metaInfoProvider_->isNotLoaded();
}

void ChatListModel::fetchMore(const QModelIndex& parent)
{
    if (!parent.isValid())
        metaInfoProvider_->load();
}

qint64 ChatListModel::chatIdAt(int row) const
{
    // Valid rows are 1 to chats_.size(). The placeholder and rows out of range give 0, which
    // callers take as no chat.
    return row >= 1 && row <= chats_.size() ? chats_.at(row - 1).chatId : 0;
}

QSharedPointer<Chat> ChatListModel::getChat(qint64 chatId) const
{
    const auto repository = ServiceRegistry::instance().get<ChatRepository>();
    if (!repository) {
        qCritical() << objectName() << "getChat" << "Chat repository is not available!";
        return {};
    }
    QSharedPointer<Chat> chat = repository->getChatById(chatId);
    // Each lookup also asks for the chat's data, so merely reading a row through data() can start
    // a load; onChatDataLoaded() repaints the row once the data are reported. Code that must not
    // cause loads uses findCachedChat() instead, as knownChatName() does.
    repository->load(chat);
    return chat;
}

QString ChatListModel::knownChatName(int row) const
{
    const qint64 chatId = chatIdAt(row);
    if (chatId == 0)
        return QString();
    // Kept as each load and rename brings it: the cached chat is asked only
    // for a chat the list came without a name for (a search tests every row).
    const auto listed = names_.constFind(chatId);
    if (listed != names_.cend() && !listed->isEmpty())
        return *listed;
    const auto repository = ServiceRegistry::instance().get<ChatRepository>();
    if (const QSharedPointer<Chat> chat = repository ? repository->findCachedChat(chatId) : nullptr) {
        // A cached chat that is not loaded yet is passed over, and the caller gets an empty
        // string.
        if (chat->isLoaded())
            return chat->name();
    }
    return QString();
}

Int64 ChatListModel::getFirstChat() const
{
    return chats_.isEmpty() ? 0 : chats_.first().chatId;
}

Int64 ChatListModel::getNextChat(Int64 chatId) const
{
    const int i = indexOf(chatId);
    // Returns 0 both for the last chat and for one that is not listed. With three chats, position
    // 2 fails the test 3 < 3, and an unknown id gives -1.
    return i >= 0 && i + 1 < chats_.size() ? chats_.at(i + 1).chatId : 0;
}

Int64 ChatListModel::getPreviousChat(Int64 chatId) const
{
    const int i = indexOf(chatId);
    return i > 0 ? chats_.at(i - 1).chatId : 0;
}

QVariantMap ChatListModel::getChatData(Int64 chatId) const
{
    const QSharedPointer<Chat> chat = getChat(chatId);
    if (!chat)
        return {};
    const auto contacts = ServiceRegistry::instance().get<ContactRepository>();
    return {
        {QStringLiteral("chatId"), QVariant::fromValue(chatId)},
        // The user is no longer in the chat (removed, or the group closed).
        {QStringLiteral("closed"), contacts && chat->isMemberExcluded(contacts->getMyContact()->id())},
        {QStringLiteral("muted"), chat->isMuted()},
        {QStringLiteral("type"), int(chat->type())},
        {QStringLiteral("name"), chat->name()},
        {QStringLiteral("unreadMessageCount"), chat->unreadMessageCount()},
        {QStringLiteral("unreadMentionsCount"), chat->unreadMentionCount()},
    };
}

void ChatListModel::setChatMuted(Int64 chatId, bool muted)
{
    // Only passes the request on. The row changes when the repository reports chatMutedChanged, so
    // the list does not run ahead of the result.
    if (IChatService* service = ChatServiceLookup::current())
        service->setChatMuted(chatId, muted);
}

void ChatListModel::deleteChat(Int64 chatId)
{
    // The row stays until onDeleteChatResult() reports success; a failed request leaves the list
    // as it was.
    if (const auto repository = ServiceRegistry::instance().get<ChatRepository>())
        repository->requestDeleteChat(chatId);
}

void ChatListModel::markRead(Int64 chatId)
{
    if (IChatService* service = ChatServiceLookup::current())
        service->clearChatUnreadMessageCount(chatId);
}

void ChatListModel::onFullChatListLoaded(QList<ChatMetaInformation> list)
{
    // A second full list is ignored: chats_ may have been changed by single inserts and moves
    // since the first.
    if (initialized_) {
        DCHECK(false) << "Must be initialized with full chat list data only once";
        qCWarning(lcChatListModel) << "onFullChatListLoaded" << "signal is ignored in initialized state";
        return;
    }
    if (!chats_.isEmpty()) {
        DCHECK(false) << "Must be empty";
        qCWarning(lcChatListModel) << "onFullChatListLoaded" << "signal is ignored due to logic error";
        return;
    }
    if (!list.isEmpty()) {
        std::stable_sort(list.begin(), list.end(), chatComesBefore);
        // The first new row is 1, below the placeholder, and the last is list.size(): three chats
        // take rows 1 to 3. The size has to be read here, before the list is moved from.
        beginInsertRows(QModelIndex(), 1, list.size());
        chats_ = std::move(list);
        reindex(0, chats_.size() - 1);
        endInsertRows();
    }
    // Set for an empty list too, since otherwise the first chat the user creates would be refused
    // by insertChat().
    initialized_ = true;
}

int ChatListModel::rowOfChat(Int64 chatId) const
{
    const int i = indexOf(chatId);
    // The reverse of chatIdAt(): position plus one for the placeholder, or -1 for a chat that is
    // not listed.
    return i >= 0 ? i + 1 : -1;
}

int ChatListModel::indexOf(qint64 chatId) const
{
    // Gives a position in chats_, not a model row. It is right only while every change of chats_
    // is followed by reindex() over the positions that shifted.
    return indexes_.value(chatId, -1);
}

int ChatListModel::lowerBound(const ChatMetaInformation& record) const
{
    // Finds the first position whose record does not come before the given one, so a record that
    // ties with others goes ahead of them. The binary search needs chats_ to be sorted when it is
    // called.
    return int(std::lower_bound(chats_.cbegin(), chats_.cend(), record, chatComesBefore) - chats_.cbegin());
}

void ChatListModel::reindex(int from, int to)
{
    // Both ends are included, and a range with from above to does nothing. That happens when the
    // last chat is removed: taking position 4 out of five leaves the call reindex(4, 3).
    for (int k = from; k <= to; ++k)
        indexes_[chats_.at(k).chatId] = k;
}

bool ChatListModel::insertChat(qint64 chatId, const ChatMetaInformation& record)
{
    if (!initialized_) {
        qCWarning(lcChatListModel) << "insertChat" << "chatId#" << chatId << "is ignored in uninitialized state";
        return false;
    }
    const int listed = indexOf(chatId);
    if (listed >= 0) {
        // A second report of a listed chat must not give it a second row:
        // it only brings a creation date the record may lack.
        ChatMetaInformation updated = chats_.at(listed);
        if (!updated.creationDate.isValid())
            updated.creationDate = record.creationDate;
        if (updated != chats_.at(listed))
            placeChat(listed, updated);
        return true;
    }
    const int p = lowerBound(record);
    beginInsertRows(QModelIndex(), p + 1, p + 1);
    chats_.insert(p, record);
    // Every chat from the insertion point down has moved by one, so all their positions are
    // rewritten before endInsertRows() lets views and slots look chats up again.
    reindex(p, chats_.size() - 1);
    endInsertRows();
    return true;
}

bool ChatListModel::moveChat(qint64 chatId, const ChatMetaInformation& record)
{
    if (!initialized_) {
        qCWarning(lcChatListModel) << "moveChat" << "is ignored in uninitialized state";
        return false;
    }
    const int i = indexOf(chatId);
    if (i < 0) {
        DCHECK(false) << "Chat must be present in model";
        return false;
    }
    ChatMetaInformation updated = chats_.at(i);
    // Only the last message date is taken from the passed record; the stored creation date is
    // kept, which is why onLastMessageChanged() can pass an empty one.
    updated.lastMessageDateTime = record.lastMessageDateTime;
    if (updated == chats_.at(i))
        return true;
    placeChat(i, updated);
    return true;
}

void ChatListModel::placeChat(int i, const ChatMetaInformation& updated)
{
    // Searched while the old record is still in place: writing the new dates first could leave
    // chats_ unsorted and make the binary search unreliable. The result p therefore counts the old
    // entry as well.
    const int p = lowerBound(updated);
    qCDebug(lcChatListModel) << "moveChat"
                             << "was: " << chats_.at(i).description() << "|" << i << "become:" << updated.description()
                             << "|" << p;
    chats_[i] = updated;
    // Qt refuses a move that would leave the row where it is, here when p is i or i + 1. The
    // record then keeps its place and is only reported as changed, with an empty role list that
    // stands for all roles.
    if (!beginMoveRows(QModelIndex(), i + 1, i + 1, QModelIndex(), p + 1)) {
        const QModelIndex row = index(i + 1);
        emit dataChanged(row, row, {});
        return;
    }
    // The stable re-sort of the range between the two places: the record
    // lands at p above its old place and at p - 1 below it.
    const int target = p < i ? p : p - 1;
    // With i = 1 and p = 4, taking the record out shifts the later ones up, so it lands at 3 and
    // positions 1 to 3 are reindexed. With i = 4 and p = 1 it lands at 1, and positions 1 to 4 are
    // reindexed.
    chats_.move(i, target);
    reindex(std::min(i, target), std::max(i, target));
    endMoveRows();
}

bool ChatListModel::removeChat(qint64 chatId)
{
    if (!initialized_) {
        qCWarning(lcChatListModel) << "removeChat" << "chatId#" << chatId << "is ignored in uninitialized state";
        return false;
    }
    const int i = indexOf(chatId);
    if (i < 0) {
        DCHECK(false) << "Chatid must be in model";
        qCWarning(lcChatListModel) << "removeChat" << "chatId#" << chatId << "is ignored due to logic error";
        return false;
    }
    beginRemoveRows(QModelIndex(), i + 1, i + 1);
    chats_.removeAt(i);
    // The id is dropped from the map first, then the chats that moved up get their new positions;
    // otherwise lookups would hit the neighbouring chat.
    indexes_.remove(chatId);
    reindex(i, chats_.size() - 1);
    endRemoveRows();
    return true;
}

void ChatListModel::onNewChatResult(QSharedPointer<Chat> chat, CoreApi::NewChatResult result)
{
    if (result != CoreApi::NewChatResult(0) || !chat)
        return;
    insertChat(chat->id(), {chat->id(), chat->creationDate(), QDateTime()});
}

void ChatListModel::onSingleChatOpenResult(qlonglong chatId)
{
    // Opening a chat that is already listed changes nothing here, not even its place.
    if (indexOf(chatId) >= 0)
        return;
    const auto repository = ServiceRegistry::instance().get<ChatRepository>();
    if (!repository)
        return;
    // The chat's data may not have arrived yet, so the creation date can be invalid;
    // onChatDataLoaded() then supplies it and moves the row.
    if (const QSharedPointer<Chat> chat = repository->getChatById(chatId))
        insertChat(chatId, {chatId, chat->creationDate(), QDateTime()});
}

void ChatListModel::onDeleteChatResult(QSharedPointer<Chat> chat, CoreApi::DeleteChatResult result)
{
    if (result != CoreApi::DeleteChatResult(0) || !chat)
        return;
    removeChat(chat->id());
}

void ChatListModel::onLastMessageChanged(qlonglong chatId, QSharedPointer<MessageEntry> message)
{
    if (indexOf(chatId) < 0)
        return;
    // Without a message the date is invalid, and moveChat() stores that in place of the old date,
    // so the chat is sorted again without a last message time.
    const QDateTime dateTime = message ? chatListMessageDateTime(*message, 0) : QDateTime();
    moveChat(chatId, {chatId, QDateTime(), dateTime});
}

void ChatListModel::refreshRow(const char* slot, qint64 chatId, const QVector<int>& roles)
{
    if (!initialized_) {
        qCWarning(lcChatListModel) << slot << "chatId#" << chatId << "signal is ignored in uninitialized state";
        return;
    }
    const int i = indexOf(chatId);
    if (i < 0)
        return;
    const QModelIndex row = index(i + 1);
    emit dataChanged(row, row, roles);
    // Sent after dataChanged, and only for a listed chat, so a slot that reads the name finds the
    // one keepName() stored just before.
    if (roles.contains(ChatNameRole))
        emit chatNameChanged(chatId);
}

void ChatListModel::onChatDataLoaded(qlonglong chatId)
{
    // Comes before refreshRow() so that listeners woken by its signals already get the new name
    // from knownChatName().
    keepName(chatId);
    refreshRow("onChatDataLoaded", chatId,
               {ChatTypeRole, ChatNameRole, ChatAvatarUrlRole, ChatUnreadMentionCountRole, ChatUnreadMessageCountRole,
                ChatMutedRole, ChatDraftPreviewRole, ChatActivitiesRole});
    // A chat listed before its data came (one the user just opened) sorts by
    // its creation date once that is known, not as the oldest of all.
    const int listed = initialized_ ? indexOf(chatId) : -1;
    // A creation date that is already known is left alone, so repeated loads of the same chat do
    // not move its row.
    if (listed < 0 || chats_.at(listed).creationDate.isValid())
        return;
    const auto repository = ServiceRegistry::instance().get<ChatRepository>();
    const QSharedPointer<Chat> chat = repository ? repository->getChatById(chatId) : nullptr;
    if (!chat || !chat->creationDate().isValid())
        return;
    ChatMetaInformation updated = chats_.at(listed);
    updated.creationDate = chat->creationDate();
    placeChat(listed, updated);
}

void ChatListModel::onChatNameChanged(qlonglong chatId)
{
    keepName(chatId);
    refreshRow("onChatNameChanged", chatId, {ChatNameRole});
}

void ChatListModel::keepName(qint64 chatId)
{
    const auto repository = ServiceRegistry::instance().get<ChatRepository>();
    const QSharedPointer<Chat> chat = repository ? repository->findCachedChat(chatId) : nullptr;
    // Uses the cache only, so storing a name starts no load. It works for unlisted chats and
    // before the list is filled as well, and a chat that is not loaded leaves the earlier name in
    // place.
    if (chat && chat->isLoaded())
        names_.insert(chatId, chat->name());
}

void ChatListModel::onChatAvatarUrlChanged(qlonglong chatId)
{
    refreshRow("onChatAvatarUrlChanged", chatId, {ChatAvatarUrlRole});
}

void ChatListModel::onChatMutedChanged(qlonglong chatId) { refreshRow("onChatMutedChanged", chatId, {ChatMutedRole}); }

void ChatListModel::onChatUnreadMessageCountChanged(qlonglong chatId)
{
    // One signal covers both counters, so the mention count is repainted together with the message
    // count.
    refreshRow("onChatUnreadMessageCountChanged", chatId, {ChatUnreadMentionCountRole, ChatUnreadMessageCountRole});
}

void ChatListModel::onChatDraftChanged(qlonglong chatId)
{
    refreshRow("onChatDraftChanged", chatId, {ChatDraftPreviewRole});
}

void ChatListModel::onLastMessageInfoChanged(qlonglong chatId)
{
    refreshRow("onLastMessageInfoChanged", chatId, {ChatLastMessageRole});
}
