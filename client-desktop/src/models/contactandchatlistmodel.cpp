#include "models/contactandchatlistmodel.h"

#include "int64.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"

#include <QLoggingCategory>

#include <iterator>

Q_LOGGING_CATEGORY(lcContactAndChatListModel, "app.ContactAndChatListModel", QtWarningMsg)

namespace {

constexpr char kNoChatRepository[] = "Chat repository is not available!";
constexpr char kNoContactRepository[] = "Contact repository is not available!";

std::shared_ptr<ChatRepository> chatRepository(const char* operation)
{
    auto repository = ServiceRegistry::instance().get<ChatRepository>();
    if (!repository && operation)
        qCCritical(lcContactAndChatListModel) << operation << kNoChatRepository;
    return repository;
}

std::shared_ptr<ContactRepository> contactRepository(const char* operation)
{
    auto repository = ServiceRegistry::instance().get<ContactRepository>();
    if (!repository && operation)
        qCCritical(lcContactAndChatListModel) << operation << kNoContactRepository;
    return repository;
}

}  // namespace

ContactAndChatListModel::ContactAndChatListModel(QObject* parent)
    : QAbstractListModel(parent)
{
    makeConnections();
}

ContactAndChatListModel::~ContactAndChatListModel() = default;

void ContactAndChatListModel::makeConnections()
{
    if (const auto chats = chatRepository("makeConnections")) {
        connect(chats.get(), &ChatRepository::chatListLoaded, this, &ContactAndChatListModel::onChatListLoaded);
        connect(chats.get(), &ChatRepository::chatDataLoaded, this, &ContactAndChatListModel::onChatLoaded);
        connect(chats.get(), &ChatRepository::chatNameChanged, this, &ContactAndChatListModel::onChatNameChanged);
        connect(chats.get(), &ChatRepository::chatAvatarUrlChanged, this,
                &ContactAndChatListModel::onChatAvatarUrlChanged);
        connect(chats.get(), &ChatRepository::newChatResult, this, &ContactAndChatListModel::onChatAdded);
        connect(chats.get(), &ChatRepository::deleteChatResult, this, &ContactAndChatListModel::onChatDeleted);
    }
    if (const auto contacts = contactRepository("makeConnections")) {
        connect(contacts.get(), &ContactRepository::contactListLoaded, this,
                &ContactAndChatListModel::onContactListLoaded);
        connect(contacts.get(), &ContactRepository::contactDataChanged, this,
                &ContactAndChatListModel::onContactChanged);
        connect(contacts.get(), &ContactRepository::contactAdded, this, &ContactAndChatListModel::onContactAdded);
        connect(contacts.get(), &ContactRepository::contactRemoved, this, &ContactAndChatListModel::onContactDeleted);
    }
}

int ContactAndChatListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : entries_.size();
}

bool ContactAndChatListModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !(chatListLoaded_ && contactListLoaded_);
}

void ContactAndChatListModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid())
        return;
    if (!chatListLoaded_) {
        if (const auto chats = chatRepository("fetchMore"))
            chats->requestChatList();
    }
    if (!contactListLoaded_) {
        if (const auto contacts = contactRepository("fetchMore"))
            contacts->requestContactList();
    }
}

QHash<int, QByteArray> ContactAndChatListModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {ID, QByteArrayLiteral("id")},
        {Name, QByteArrayLiteral("name")},
        {ChatType, QByteArrayLiteral("chatType")},
        {Encrypted, QByteArrayLiteral("encrypted")},
        {IsChat, QByteArrayLiteral("isChat")},
        {AvatarUrl, QByteArrayLiteral("avatarUrl")},
        {CanSendMessage, QByteArrayLiteral("canSendMessage")},
    };
    return names;
}

QVariant ContactAndChatListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0)
        return {};
    return getData(index.row(), role);
}

QVariant ContactAndChatListModel::getData(int row, int role) const
{
    if (row >= entries_.size() || role < ID || role > CanSendMessage)
        return {};
    const Entry entry = *std::next(entries_.cbegin(), row);
    if (entry.kind == Contact) {
        const auto contacts = contactRepository("getData");
        const QSharedPointer<::Contact> contact = contacts ? contacts->getContactById(entry.id) : nullptr;
        if (!contact)
            return {};
        contacts->load(contact);
        switch (role) {
        case ID:
            return QVariant::fromValue(Int64(entry.id));
        case Name:
            return contact->displayName();
        case ChatType:
            return QVariant::fromValue(::Chat::SingleChat);
        case Encrypted:
            return true;
        case IsChat:
            return false;
        case AvatarUrl:
            return contact->avatarUrl();
        default:
            return !contact->isBlocked();
        }
    }
    const auto chats = chatRepository("getData");
    const QSharedPointer<::Chat> chat = chats ? chats->getChatById(entry.id) : nullptr;
    if (!chat)
        return {};
    chats->load(chat);
    switch (role) {
    case ID:
        return QVariant::fromValue(Int64(entry.id));
    case Name:
        return chat->name();
    case ChatType:
        return QVariant::fromValue(chat->type());
    case Encrypted:
        return chat->isEncrypted();
    case IsChat:
        return true;
    case AvatarUrl:
        return chat->avatarUrl();
    default:
        return chat->canSendMessage();
    }
}

ContactAndChatListModel::EntryKind ContactAndChatListModel::kindOf(const ::Chat& chat)
{
    return chat.type() == ::Chat::SingleChat ? SingleChat : Chat;
}

qint64 ContactAndChatListModel::peerOf(const ::Chat& chat)
{
    return chat.members().isEmpty() ? 0 : chat.members().first().contactId;
}

bool ContactAndChatListModel::admits(const ::Chat& chat) const
{
    const auto contacts = contactRepository(nullptr);
    if (!contacts)
        return true;
    const qint64 me = contacts->getMyContact()->id();
    if (chat.isMemberExcluded(me))
        return false;
    if (chat.type() != ::Chat::Channel)
        return true;
    const ChatMember member = chat.getMember(me);
    return member.contactId != 0 && member.role == ::Chat::Admin;
}

ContactAndChatListModel::Entries::iterator ContactAndChatListModel::find(const QString& name, const Entry& entry)
{
    for (auto it = entries_.find(name); it != entries_.end() && it.key() == name; ++it) {
        if (it.value() == entry)
            return it;
    }
    return entries_.end();
}

ContactAndChatListModel::Entries::const_iterator ContactAndChatListModel::find(const QString& name,
                                                                               const Entry& entry) const
{
    for (auto it = entries_.constFind(name); it != entries_.cend() && it.key() == name; ++it) {
        if (it.value() == entry)
            return it;
    }
    return entries_.cend();
}

int ContactAndChatListModel::rowOf(Entries::const_iterator it) const
{
    return static_cast<int>(std::distance(entries_.cbegin(), it));
}

int ContactAndChatListModel::insertionRow(const QString& name) const { return rowOf(entries_.lowerBound(name)); }

void ContactAndChatListModel::insertEntry(const QString& name, const Entry& entry)
{
    const int row = insertionRow(name);
    beginInsertRows(QModelIndex(), row, row);
    entries_.insert(name, entry);
    endInsertRows();
}

void ContactAndChatListModel::removeEntry(Entries::iterator it)
{
    const int row = rowOf(it);
    beginRemoveRows(QModelIndex(), row, row);
    entries_.erase(it);
    endRemoveRows();
}

void ContactAndChatListModel::refile(Entries::iterator it, const QString& newName)
{
    const int from = rowOf(it);
    const QModelIndex changed = index(from);
    emit dataChanged(changed, changed);
    const Entry entry = it.value();
    // The row it lands in: counted without the entry itself.
    int to = insertionRow(newName);
    if (to > from)
        --to;
    const bool moves = to != from;
    if (moves)
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    entries_.erase(it);
    entries_.insert(newName, entry);
    if (moves)
        endMoveRows();
}

bool ContactAndChatListModel::isRepresentedByChat(qint64 contactId, const QString& name) const
{
    const auto chats = chatRepository(nullptr);
    if (!chats)
        return false;
    for (auto it = entries_.constFind(name); it != entries_.cend() && it.key() == name; ++it) {
        if (it.value().kind != SingleChat)
            continue;
        const QSharedPointer<::Chat> chat = chats->getChatById(it.value().id);
        if (chat && peerOf(*chat) == contactId)
            return true;
    }
    return false;
}

void ContactAndChatListModel::removeContactEntry(qint64 contactId, const QString& fallbackName)
{
    // The contact's entry is filed under its own name, which may differ from
    // the chat's.
    const Entry entry{contactId, Contact};
    auto it = find(contactNames_.value(contactId), entry);
    if (it == entries_.end())
        it = find(fallbackName, entry);
    if (it != entries_.end())
        removeEntry(it);
}

void ContactAndChatListModel::onChatListLoaded(QList<qint64> ids)
{
    chatListLoaded_ = true;
    for (const qint64 id : ids)
        chatNames_.insert(id, QString());
    combineItems();
}

void ContactAndChatListModel::onContactListLoaded(QList<qint64> ids)
{
    contactListLoaded_ = true;
    for (const qint64 id : ids)
        contactNames_.insert(id, QString());
    combineItems();
}

void ContactAndChatListModel::combineItems()
{
    if (!chatListLoaded_ || !contactListLoaded_)
        return;
    // A list that arrives again rebuilds the entries rather than filing them
    // twice.
    beginResetModel();
    entries_.clear();
    fillEntries();
    endResetModel();
}

void ContactAndChatListModel::fillEntries()
{
    if (const auto contacts = contactRepository("combineItems")) {
        for (auto it = contactNames_.begin(); it != contactNames_.end(); ++it) {
            const QSharedPointer<::Contact> contact = contacts->getContactById(it.key());
            if (!contact)
                continue;
            if (!contact->isLoaded()) {
                contacts->load(contact);
                continue;
            }
            it.value() = contact->displayName();
            entries_.insert(it.value(), {it.key(), Contact});
        }
    }
    if (const auto chats = chatRepository("combineItems")) {
        for (auto it = chatNames_.begin(); it != chatNames_.end(); ++it) {
            const QSharedPointer<::Chat> chat = chats->getChatById(it.key());
            if (!chat)
                continue;
            if (!chat->isLoaded()) {
                chats->load(chat);
                continue;
            }
            it.value() = chat->name();
            const EntryKind kind = kindOf(*chat);
            if (kind != SingleChat && !admits(*chat))
                continue;
            if (kind == SingleChat) {
                const qint64 peer = peerOf(*chat);
                auto contactEntry = find(contactNames_.value(peer), {peer, Contact});
                if (contactEntry == entries_.end())
                    contactEntry = find(chat->name(), {peer, Contact});
                if (contactEntry != entries_.end())
                    entries_.erase(contactEntry);
            }
            entries_.insert(it.value(), {it.key(), kind});
        }
    }
}

void ContactAndChatListModel::onChatLoaded(qlonglong id)
{
    const auto chats = chatRepository("onChatLoaded");
    const QSharedPointer<::Chat> chat = chats ? chats->getChatById(id) : nullptr;
    if (!chat)
        return;
    const EntryKind kind = kindOf(*chat);
    // A chat listed already (a reload) is not filed twice; its name changes
    // come as their own signal.
    if (find(chatNames_.value(id), {id, kind}) != entries_.end())
        return;
    chatNames_.insert(id, chat->name());
    if (kind != SingleChat && !admits(*chat))
        return;
    if (kind == SingleChat && !chat->members().isEmpty())
        removeContactEntry(peerOf(*chat), chat->name());
    insertEntry(chat->name(), {id, kind});
}

void ContactAndChatListModel::onChatNameChanged(qlonglong id)
{
    const auto chats = chatRepository("onChatNameChanged");
    const QSharedPointer<::Chat> chat = chats ? chats->getChatById(id) : nullptr;
    if (!chat)
        return;
    QString& recorded = chatNames_[id];
    const auto it = find(recorded, {id, kindOf(*chat)});
    if (it == entries_.end())
        return;
    recorded = chat->name();
    refile(it, chat->name());
}

void ContactAndChatListModel::onChatAvatarUrlChanged(qlonglong id)
{
    const auto chats = chatRepository("onChatAvatarUrlChanged");
    const QSharedPointer<::Chat> chat = chats ? chats->getChatById(id) : nullptr;
    if (!chat)
        return;
    const auto it = find(chatNames_[id], {id, kindOf(*chat)});
    if (it == entries_.end())
        return;
    const QModelIndex changed = index(rowOf(it));
    emit dataChanged(changed, changed);
}

void ContactAndChatListModel::onChatAdded(QSharedPointer<::Chat> chat, CoreApi::NewChatResult result)
{
    if (result != 0 || !chat)
        return;
    const qint64 id = chat->id();
    chatNames_.insert(id, chat->name());
    const EntryKind kind = kindOf(*chat);
    if (kind != SingleChat && !admits(*chat))
        return;
    if (find(chat->name(), {id, kind}) != entries_.end())
        return;
    if (kind == SingleChat && !chat->members().isEmpty()) {
        const auto contactEntry = find(chat->name(), {peerOf(*chat), Contact});
        if (contactEntry != entries_.end()) {
            // The contact's row becomes the chat's.
            contactEntry.value() = {id, SingleChat};
            const QModelIndex changed = index(rowOf(contactEntry));
            emit dataChanged(changed, changed);
            return;
        }
    }
    insertEntry(chat->name(), {id, kind});
}

void ContactAndChatListModel::onChatDeleted(QSharedPointer<::Chat> chat, CoreApi::DeleteChatResult result)
{
    if (static_cast<int>(result) != 0 || !chat)
        return;
    const qint64 id = chat->id();
    const QString recorded = chatNames_.take(id);
    const EntryKind kind = kindOf(*chat);
    auto it = find(chat->name(), {id, kind});
    if (it == entries_.end())
        it = find(recorded, {id, kind});
    if (it == entries_.end())
        return;
    if (kind == SingleChat) {
        const qint64 peer = peerOf(*chat);
        const auto contacts = contactRepository(nullptr);
        const QSharedPointer<::Contact> contact = contacts && peer != 0 ? contacts->getContactById(peer) : nullptr;
        if (contact && !contact->isBlocked()) {
            // The chat's row becomes the contact's again.
            it.value() = {peer, Contact};
            const QModelIndex changed = index(rowOf(it));
            emit dataChanged(changed, changed);
            return;
        }
    }
    removeEntry(it);
}

void ContactAndChatListModel::onContactChanged(QSharedPointer<::Contact> contact)
{
    if (!contact)
        return;
    const qint64 id = contact->id();
    const QString name = contact->displayName();
    if (isRepresentedByChat(id, name))
        return;
    if (contact->isBlocked()) {
        removeContactEntry(id, name);
        return;
    }
    // Loading any sender's data announces it: only contacts of the lists are
    // recipients.
    if (!contactNames_.contains(id) && !contact->isInContactList())
        return;
    const QString recorded = contactNames_.value(id);
    const auto it = recorded.isEmpty() ? entries_.end() : find(recorded, {id, Contact});
    contactNames_.insert(id, name);
    if (it == entries_.end()) {
        // First data, or unblocked again.
        if (find(name, {id, Contact}) == entries_.end())
            insertEntry(name, {id, Contact});
        return;
    }
    if (recorded == name) {
        const QModelIndex changed = index(rowOf(it));
        emit dataChanged(changed, changed);
        return;
    }
    refile(it, name);
}

void ContactAndChatListModel::onContactAdded(QSharedPointer<::Contact> contact)
{
    if (!contact)
        return;
    const qint64 id = contact->id();
    const QString name = contact->displayName();
    contactNames_.insert(id, name);
    if (contact->isBlocked() || isRepresentedByChat(id, name) || find(name, {id, Contact}) != entries_.end())
        return;
    insertEntry(name, {id, Contact});
}

void ContactAndChatListModel::onContactDeleted(QSharedPointer<::Contact> contact)
{
    if (!contact)
        return;
    removeContactEntry(contact->id(), contact->displayName());
    contactNames_.remove(contact->id());
}
