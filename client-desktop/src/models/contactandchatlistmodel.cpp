/*
 * Keeps one flat, name-sorted list of chats and contacts and turns repository signals into row
 * changes. fetchMore requests two id lists; once both are in, combineItems rebuilds entries_ from
 * cached entities and loadUnloaded asks for the rest in paced portions. Those answers gather in
 * loadedChats_ and loadedContacts_ until fileLoadedEntries files them, singly or under one reset.
 * chatNames_ and contactNames_ record the name an entity was last seen under, which is the key
 * find needs to reach its row, so a rename has to look the row up before overwriting the record.
 * Searches halve by name, so entries_ must be sorted whenever one runs.
 */
#include "models/contactandchatlistmodel.h"

#include "int64.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "serviceregistry.h"

#include "core/utils/dcheckmessage.h"

#include <QLoggingCategory>

#include <algorithm>
#include <iterator>

// The category starts at warning level, so the critical messages below show by default while debug
// and info output stays off.
Q_LOGGING_CATEGORY(lcContactAndChatListModel, "app.ContactAndChatListModel", QtWarningMsg)

namespace {

constexpr char kNoChatRepository[] = "Chat repository is not available!";
constexpr char kNoContactRepository[] = "Contact repository is not available!";
// Beyond this many chats and contacts filed at once the rows are announced as
// a reset.
constexpr int kLoadedChatsFiledOneByOne = 16;
// Chats and contacts made and asked for per turn of the list's first load,
// and the time between two such turns.
constexpr int kLoadsPerTurn = 200;
constexpr int kLoadPaceMs = 8;
// How long the answers to those gather before they are filed.
constexpr int kFilingPaceMs = 250;

// May return null, so callers test the result. The operation names the caller in the log; passing
// nullptr makes a missing repository silent, for places where its absence is an accepted case.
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
    , loadPacer_(new QTimer(this))
    , filingPacer_(new QTimer(this))
    , combiner_(new QTimer(this))
{
    // Single shot with interval 0: it fires once control is back in the event loop, and a second
    // start before that merely restarts it, so two lists arriving in one turn cause one rebuild.
    combiner_->setSingleShot(true);
    combiner_->setInterval(0);
    connect(combiner_, &QTimer::timeout, this, &ContactAndChatListModel::combineItems);
    // Left repeating, unlike the other two timers: loadUnloaded starts it while ids remain and
    // stops it when none do.
    loadPacer_->setInterval(kLoadPaceMs);
    connect(loadPacer_, &QTimer::timeout, this, &ContactAndChatListModel::loadUnloaded);
    filingPacer_->setSingleShot(true);
    filingPacer_->setInterval(kFilingPaceMs);
    connect(filingPacer_, &QTimer::timeout, this, &ContactAndChatListModel::fileLoadedEntries);
    makeConnections();
}

ContactAndChatListModel::~ContactAndChatListModel() = default;

// Runs once, from the constructor. The repositories must be registered before the model is made;
// one that is missing then is logged and its signals stay unconnected.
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
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : entries_.size();
}

bool ContactAndChatListModel::canFetchMore(const QModelIndex& parent) const
{
    // Stays true until both lists have arrived, so a view may call fetchMore again while one is
    // outstanding.
    return !parent.isValid() && !(chatListLoaded_ && contactListLoaded_);
}

void ContactAndChatListModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid())
        return;
    // Asks just for the list still missing: if the chats have come and the contacts have not, a
    // further call requests the contacts alone.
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
    // The range test relies on the roles being consecutive from ID to CanSendMessage. data() has
    // already turned away negative rows.
    if (row >= entries_.size() || role < ID || role > CanSendMessage)
        return {};
    const Row& entry = entries_.at(row);
    switch (role) {
    case ID:
        return QVariant::fromValue(Int64(entry.entry.id));
    case Name:
        return entry.name;
    case ChatType:
        return QVariant::fromValue(entry.chatType);
    case Encrypted:
        return entry.encrypted;
    case IsChat:
        return entry.entry.kind != Contact;
    case AvatarUrl:
        return entry.avatarUrl;
    // After the range test this can only be CanSendMessage. A role added to the enum needs a case
    // of its own, or it would answer with this value.
    default:
        return entry.canSendMessage;
    }
}

// Inside the class, Chat and Contact are EntryKind values that hide the entity classes of the same
// names, hence the leading :: on the types.
ContactAndChatListModel::Row ContactAndChatListModel::rowFor(const ::Chat& chat, EntryKind kind)
{
    Row row;
    row.name = chat.name();
    row.entry = {chat.id(), kind};
    row.chatType = chat.type();
    row.encrypted = chat.isEncrypted();
    row.canSendMessage = chat.canSendMessage();
    row.avatarUrl = chat.avatarUrl();
    // The peer is what lets isRepresentedByChat tie a contact to this row; for group chats and
    // channels it stays 0.
    row.peer = kind == SingleChat ? peerOf(chat) : 0;
    return row;
}

// chatType and encrypted keep the Row defaults, a single chat and true, so whether sendableAt
// accepts a contact's row depends solely on the contact being blocked or not.
ContactAndChatListModel::Row ContactAndChatListModel::rowFor(const ::Contact& contact)
{
    Row row;
    row.name = contact.displayName();
    row.entry = {contact.id(), Contact};
    row.canSendMessage = !contact.isBlocked();
    row.avatarUrl = contact.avatarUrl();
    return row;
}

ContactAndChatListModel::Row ContactAndChatListModel::stamped(Row row)
{
    // Incremented before use, so the first row filed gets 1 and 0 is left free for filedAt to mean
    // a row out of range.
    row.filed = ++revision_;
    return row;
}

ContactAndChatListModel::EntryKind ContactAndChatListModel::kindOf(const ::Chat& chat)
{
    return chat.type() == ::Chat::SingleChat ? SingleChat : Chat;
}

// Compares the kind as well as the id, because a chat may carry the same number as a contact. The
// remaining rows keep their order, so a sorted vector stays sorted. No row signals are sent: when
// applied to entries_, the caller must have begun a model reset.
void ContactAndChatListModel::dropContacts(Entries& rows, const QSet<qint64>& ids)
{
    if (ids.isEmpty())
        return;
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&ids](const Row& row) { return row.entry.kind == Contact && ids.contains(row.entry.id); }),
               rows.end());
}

qint64 ContactAndChatListModel::peerOf(const ::Chat& chat)
{
    return chat.members().isEmpty() ? 0 : chat.members().first().contactId;
}

// An empty optional means there is no contact repository, which admits() takes as no restriction.
// Callers filing many chats fetch it once and pass it along.
std::optional<qint64> ContactAndChatListModel::myContactId()
{
    const auto contacts = contactRepository(nullptr);
    if (!contacts)
        return std::nullopt;
    return contacts->getMyContact()->id();
}

bool ContactAndChatListModel::admits(const ::Chat& chat, std::optional<qint64> me)
{
    if (!me)
        return true;
    if (chat.isMemberExcluded(*me))
        return false;
    if (chat.type() != ::Chat::Channel)
        return true;
    // A channel passes only if the user's member record has a non-zero contactId and the Admin
    // role. One-to-one chats do not come here: the callers test the kind first.
    const ChatMember member = chat.getMember(*me);
    return member.contactId != 0 && member.role == ::Chat::Admin;
}

QString ContactAndChatListModel::nameAt(int row) const
{
    return row >= 0 && row < entries_.size() ? entries_.at(row).name : QString();
}

bool ContactAndChatListModel::isChatAt(int row) const
{
    return row >= 0 && row < entries_.size() && entries_.at(row).entry.kind != Contact;
}

bool ContactAndChatListModel::sendableAt(int row) const
{
    return row >= 0 && row < entries_.size() && entries_.at(row).canSendMessage && entries_.at(row).encrypted;
}

// Multiplying by 4 leaves the low two bits for the kind, which is 0, 1 or 2. Contact 5 gives 20,
// chat 5 gives 21 and one-to-one chat 5 gives 22. The arithmetic is unsigned because signed
// overflow would be undefined; a fourth kind would still fit, a fifth would not.
qint64 ContactAndChatListModel::keyAt(int row) const
{
    if (row < 0 || row >= entries_.size())
        return 0;
    const Entry& entry = entries_.at(row).entry;
    // Contacts and chats count their ids apart.
    return static_cast<qint64>(static_cast<quint64>(entry.id) * 4 + static_cast<quint64>(entry.kind));
}

quint64 ContactAndChatListModel::filedAt(int row) const
{
    return row >= 0 && row < entries_.size() ? entries_.at(row).filed : 0;
}

// Halves to the first row of the name, then walks the rows sharing it until id and kind match. The
// name must be the one the row is filed under, not the entity's newest one, or the row is missed.
int ContactAndChatListModel::find(const QString& name, const Entry& entry) const
{
    for (int row = insertionRow(name); row < entries_.size() && entries_.at(row).name == name; ++row) {
        if (entries_.at(row).entry == entry)
            return row;
    }
    return -1;
}

int ContactAndChatListModel::insertionRow(const QString& name) const
{
    // Finds the first row whose name is not less than the key. With Ann, Bob, Bob, Cid, the key
    // Bob gives 1, above its namesakes, and Dan gives 4, the end. The sorts and the merge below
    // must compare names in the same way, or this search would miss rows.
    const auto it = std::lower_bound(entries_.cbegin(), entries_.cend(), name,
                                     [](const Row& row, const QString& key) { return row.name < key; });
    return static_cast<int>(it - entries_.cbegin());
}

void ContactAndChatListModel::insertEntry(const Row& entry)
{
    // The row has to be known before beginInsertRows, which announces it while the vector is still
    // unchanged.
    const int row = insertionRow(entry.name);
    beginInsertRows(QModelIndex(), row, row);
    entries_.insert(row, stamped(entry));
    endInsertRows();
}

void ContactAndChatListModel::removeEntry(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    entries_.remove(row);
    endRemoveRows();
}

void ContactAndChatListModel::emitRowChanged(int row)
{
    const QModelIndex changed = index(row);
    // No roles are named, which tells views that any of them may have changed.
    emit dataChanged(changed, changed);
}

// For changes that leave the name alone: the row is neither moved nor checked against its
// neighbours, so an entry with another name would break the sort order. refile is for renames.
void ContactAndChatListModel::updateEntry(int row, const Row& entry)
{
    entries_[row] = stamped(entry);
    emitRowChanged(row);
}

// Example with rows Ann, Cid, Eve, Gus, where Ann becomes Fay. The search above row 0 is empty and
// gives 0, which equals from, so the rows below are searched: Gus is at 3, less one for the
// entry's own removal gives 2. The result is Cid, Eve, Fay, Gus.
void ContactAndChatListModel::refile(int from, const Row& renamed)
{
    // A copy is needed, since entries_.remove below destroys the element that was written in
    // place.
    const Row entry = stamped(renamed);
    entries_[from] = entry;
    emitRowChanged(from);
    // The row it lands in, counted without the entry itself: searched for
    // on either side of it, whose new name is out of order there.
    const auto byName = [](const Row& row, const QString& key) { return row.name < key; };
    const auto first = entries_.cbegin();
    int to = static_cast<int>(std::lower_bound(first, first + from, entry.name, byName) - first);
    if (to == from)
        to = static_cast<int>(std::lower_bound(first + from + 1, entries_.cend(), entry.name, byName) - first) - 1;
    const bool moves = to != from;
    // Qt counts the destination of a move before the row is taken out, so a move down passes to +
    // 1: from 0 to final row 2 is announced as 3. A move onto its own place is not allowed by
    // beginMoveRows, hence the test.
    if (moves)
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    entries_.remove(from);
    entries_.insert(to, entry);
    if (moves)
        endMoveRows();
}

// Looks through the rows filed under the given name for a one-to-one chat whose peer is the
// contact; callers pass the contact's display name.
bool ContactAndChatListModel::isRepresentedByChat(qint64 contactId, const QString& name) const
{
    for (int row = insertionRow(name); row < entries_.size() && entries_.at(row).name == name; ++row) {
        if (entries_.at(row).entry.kind == SingleChat && entries_.at(row).peer == contactId)
            return true;
    }
    return false;
}

void ContactAndChatListModel::removeContactEntry(qint64 contactId, const QString& fallbackName)
{
    // The contact's entry is filed under its own name, which may differ from
    // the chat's.
    const Entry entry{contactId, Contact};
    // An id without a record yields an empty name here, and the search then goes on with the
    // fallback name.
    int row = find(contactNames_.value(contactId), entry);
    if (row < 0)
        row = find(fallbackName, entry);
    if (row >= 0)
        removeEntry(row);
}

void ContactAndChatListModel::onChatListLoaded(QList<qint64> ids)
{
    chatListLoaded_ = true;
    // An empty name means that no data has been filed yet. Ids known already are blanked too,
    // until fillEntries or a later filing records their names again.
    for (const qint64 id : ids)
        chatNames_.insert(id, QString());
    scheduleCombining();
}

void ContactAndChatListModel::onContactListLoaded(QList<qint64> ids)
{
    contactListLoaded_ = true;
    for (const qint64 id : ids)
        contactNames_.insert(id, QString());
    scheduleCombining();
}

void ContactAndChatListModel::scheduleCombining()
{
    // In a turn of its own: the lists tend to come within the turn of the
    // search's first key, which has its own rows to make. What changes
    // before it is filed from the names and the caches it reads.
    if (chatListLoaded_ && contactListLoaded_)
        combiner_->start();
}

void ContactAndChatListModel::combineItems()
{
    DCHECK(chatListLoaded_ && contactListLoaded_) << "Must have both lists";
    // A list that arrives again rebuilds the entries rather than filing them
    // twice.
    beginResetModel();
    // What is still awaited or gathered belongs to the old entries and goes with them. A filing
    // already scheduled then finds empty lists, or newer answers, and both are handled.
    entries_.clear();
    loadedChats_.clear();
    awaitedChats_.clear();
    loadedContacts_.clear();
    awaitedContacts_.clear();
    unloadedContacts_.clear();
    unloadedChats_.clear();
    fillEntries();
    endResetModel();
    // Runs after the reset has ended, so the cached rows are shown before the rest is asked for.
    loadUnloaded();
}

void ContactAndChatListModel::loadUnloaded()
{
    // One budget serves both kinds, contacts first. With 250 contacts and 200 chats unloaded, the
    // first turn takes 200 contacts, the second 50 contacts and 150 chats, the third the last 50
    // chats. An id that yields no entity uses up budget as well.
    int budget = kLoadsPerTurn;
    // Made and handed to the repository's load, or filed with the next
    // answers when the entity is loaded already.
    const auto loadSome = [this, &budget](auto* repository, QVector<qint64>& ids, auto& loaded, auto& awaited,
                                          auto get) {
        while (repository && budget > 0 && !ids.isEmpty()) {
            --budget;
            const auto entity = (repository->*get)(ids.takeLast());
            if (!entity)
                continue;
            if (entity->isLoaded()) {
                // Must precede the append: scheduleFiling takes a non-empty list as a sign that a
                // filing is already on its way.
                scheduleFiling();
                loaded.append(entity);
                continue;
            }
            // Entered before load() is called, so that an answer delivered during the call would
            // already find it awaited.
            awaited.insert(entity->id(), entity);
            repository->load(entity);
        }
        // Without a repository the ids could never be worked off, and the pacer would tick for
        // good.
        if (!repository)
            ids.clear();
    };
    // The raw pointer is good for this call: the temporary shared_ptr that owns it lives until the
    // end of the full expression.
    loadSome(contactRepository(nullptr).get(), unloadedContacts_, loadedContacts_, awaitedContacts_,
             &ContactRepository::getContactById);
    loadSome(chatRepository(nullptr).get(), unloadedChats_, loadedChats_, awaitedChats_, &ChatRepository::getChatById);
    if (unloadedContacts_.isEmpty() && unloadedChats_.isEmpty())
        loadPacer_->stop();
    else if (!loadPacer_->isActive())
        loadPacer_->start();
}

void ContactAndChatListModel::fillEntries()
{
    // Filed unordered, then sorted once; the rows of one name keep the order
    // in which they were filed, newest first.
    if (const auto contacts = contactRepository("combineItems")) {
        entries_.reserve(contactNames_.size() + chatNames_.size());
        for (auto it = contactNames_.begin(); it != contactNames_.end(); ++it) {
            const QSharedPointer<::Contact> contact = contacts->findCachedContact(it.key());
            if (!contact || !contact->isLoaded()) {
                unloadedContacts_.append(it.key());
                continue;
            }
            // Recorded along with the row, so that later signals can find it by name.
            it.value() = contact->displayName();
            entries_.append(stamped(rowFor(*contact)));
        }
    }
    // A one-to-one chat takes its contact's place.
    QSet<qint64> peers;
    if (const auto chats = chatRepository("combineItems")) {
        const std::optional<qint64> me = myContactId();
        for (auto it = chatNames_.begin(); it != chatNames_.end(); ++it) {
            const QSharedPointer<::Chat> chat = chats->findCachedChat(it.key());
            if (!chat || !chat->isLoaded()) {
                unloadedChats_.append(it.key());
                continue;
            }
            // Recorded even if the chat is then not admitted; later lookups under this name simply
            // find no row.
            it.value() = chat->name();
            const EntryKind kind = kindOf(*chat);
            if (kind != SingleChat && !admits(*chat, me))
                continue;
            if (kind == SingleChat)
                peers.insert(peerOf(*chat));
            entries_.append(stamped(rowFor(*chat, kind)));
        }
    }
    // Has to wait until the chats have been gone through, as their peers are not known earlier. It
    // matches by id, so a contact goes even when its chat bears another name.
    dropContacts(entries_, peers);
    // Reversing puts the later filed first, and the stable sort keeps that within a name: contact
    // Bob filed before group Bob ends up below it. This matches insertEntry, which also puts a
    // newcomer above its namesakes.
    std::reverse(entries_.begin(), entries_.end());
    std::stable_sort(entries_.begin(), entries_.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
}

void ContactAndChatListModel::onChatLoaded(qlonglong id)
{
    // An awaited chat is held from its load until it is filed: the repository
    // delivers a load only into a chat somebody holds, and may let it go
    // before the turn in which it is filed.
    // (The answer to an earlier load of the id may come first.)
    const auto awaited = awaitedChats_.find(id);
    if (awaited != awaitedChats_.end()) {
        // An awaited chat that is still not loaded stays in awaitedChats_ for a later answer.
        if ((*awaited)->isLoaded()) {
            scheduleFiling();
            loadedChats_.append(*awaited);
            awaitedChats_.erase(awaited);
        }
        return;
    }
    const auto chats = chatRepository("onChatLoaded");
    const QSharedPointer<::Chat> chat = chats ? chats->getChatById(id) : nullptr;
    if (chat && chat->isLoaded())
        fileLoadedChat(chat);
}

void ContactAndChatListModel::scheduleFiling()
{
    // The first arrival schedules the filing and the others join it. Callers therefore call this
    // before they append; the other way round, nothing would be scheduled.
    if (!loadedChats_.isEmpty() || !loadedContacts_.isEmpty())
        return;
    // While many more are on their way, what came is filed a few times a
    // second: each filing of many resets the views, which make their rows
    // anew.
    if (loadPacer_->isActive() || awaitedChats_.size() + awaitedContacts_.size() > kLoadedChatsFiledOneByOne)
        filingPacer_->start();
    else
        QMetaObject::invokeMethod(this, &ContactAndChatListModel::fileLoadedEntries, Qt::QueuedConnection);
}

void ContactAndChatListModel::fileLoadedEntries()
{
    // The contacts first: a one-to-one chat then takes its contact's place.
    const QVector<QSharedPointer<::Contact>> contacts = std::exchange(loadedContacts_, {});
    const QVector<QSharedPointer<::Chat>> chats = std::exchange(loadedChats_, {});
    // Both kinds count together: 10 contacts and 7 chats make 17 and are filed under a reset,
    // while 16 are announced row by row.
    if (contacts.size() + chats.size() > kLoadedChatsFiledOneByOne) {
        fileManyLoaded(contacts, chats);
        return;
    }
    for (const QSharedPointer<::Contact>& contact : contacts)
        fileContact(contact);
    for (const QSharedPointer<::Chat>& chat : chats)
        fileLoadedChat(chat);
}

void ContactAndChatListModel::fileManyLoaded(const QVector<QSharedPointer<::Contact>>& contacts,
                                             const QVector<QSharedPointer<::Chat>>& chats)
{
    // As one at a time would file them, but sorted in once: the rows listed
    // stay sorted (and searchable) until the end.
    beginResetModel();
    Entries added;
    QSet<qint64> addedContacts;
    for (const QSharedPointer<::Contact>& contact : contacts) {
        const qint64 id = contact->id();
        const QString name = contact->displayName();
        // Passed over are blocked contacts, those a listed chat stands for, those listed already,
        // and those that belong to no contact list. Chats of the same batch are not in entries_
        // yet, so their peers are dealt with below.
        if (contact->isBlocked() || isRepresentedByChat(id, name) || find(name, {id, Contact}) >= 0
            || (!contactNames_.contains(id) && !contact->isInContactList()))
            continue;
        contactNames_.insert(id, name);
        addedContacts.insert(id);
        added.append(stamped(rowFor(*contact)));
    }
    QSet<qint64> droppedAdded;
    QSet<qint64> droppedListed;
    const std::optional<qint64> me = myContactId();
    for (const QSharedPointer<::Chat>& chat : chats) {
        const qint64 id = chat->id();
        const EntryKind kind = kindOf(*chat);
        if (find(chatNames_.value(id), {id, kind}) >= 0)
            continue;
        chatNames_.insert(id, chat->name());
        if (kind != SingleChat && !admits(*chat, me))
            continue;
        // If contact 7 and its one-to-one chat come in one batch, the contact is first added, then
        // noted in droppedAdded and taken out again. If contact 7 was listed earlier, its row
        // leaves entries_ instead.
        if (kind == SingleChat && !chat->members().isEmpty()) {
            const qint64 peer = peerOf(*chat);
            (addedContacts.contains(peer) ? droppedAdded : droppedListed).insert(peer);
        }
        added.append(stamped(rowFor(*chat, kind)));
    }
    // Newest first among rows of one name: the new ones in reverse, then
    // those listed, which are in that order already; merged into them.
    dropContacts(added, droppedAdded);
    std::reverse(added.begin(), added.end());
    const auto byName = [](const Row& a, const Row& b) { return a.name < b.name; };
    std::stable_sort(added.begin(), added.end(), byName);
    // The rows are moved, not copied: thousands of them at every filing, and
    // the model is being reset.
    dropContacts(entries_, droppedListed);
    Entries filed;
    filed.reserve(added.size() + entries_.size());
    // On equal names std::merge takes from the first range, so the added rows must be passed first
    // to land above those listed.
    std::merge(std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
               std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()),
               std::back_inserter(filed), byName);
    entries_ = std::move(filed);
    endResetModel();
}

void ContactAndChatListModel::fileLoadedChat(const QSharedPointer<::Chat>& chat)
{
    const qint64 id = chat->id();
    const EntryKind kind = kindOf(*chat);
    // A chat listed already (a reload) is not filed twice; its name changes
    // come as their own signal.
    if (find(chatNames_.value(id), {id, kind}) >= 0)
        return;
    // Recorded before the admission test, so a chat that is not admitted has a record but no row.
    chatNames_.insert(id, chat->name());
    if (kind != SingleChat && !admits(*chat, myContactId()))
        return;
    // The contact's row goes first, then the chat is inserted, so the person is not listed twice
    // in between.
    if (kind == SingleChat && !chat->members().isEmpty())
        removeContactEntry(peerOf(*chat), chat->name());
    insertEntry(rowFor(*chat, kind));
}

void ContactAndChatListModel::onChatNameChanged(qlonglong id)
{
    const auto chats = chatRepository("onChatNameChanged");
    const QSharedPointer<::Chat> chat = chats ? chats->getChatById(id) : nullptr;
    // One the repository let go comes back without its data.
    if (!chat || !chat->isLoaded())
        return;
    QString& recorded = chatNames_[id];
    // The row is still filed under the old name, so it must be found before the record is
    // overwritten. The record is a reference into chatNames_, so the assignment below updates the
    // hash.
    const int row = find(recorded, {id, kindOf(*chat)});
    if (row < 0)
        return;
    recorded = chat->name();
    refile(row, rowFor(*chat, kindOf(*chat)));
}

void ContactAndChatListModel::onChatAvatarUrlChanged(qlonglong id)
{
    const auto chats = chatRepository("onChatAvatarUrlChanged");
    const QSharedPointer<::Chat> chat = chats ? chats->getChatById(id) : nullptr;
    if (!chat || !chat->isLoaded())
        return;
    const int row = find(chatNames_[id], {id, kindOf(*chat)});
    if (row < 0)
        return;
    // Works on a copy with just the avatar replaced: the name, and with it the row's place, stays
    // as filed.
    Row entry = entries_.at(row);
    entry.avatarUrl = chat->avatarUrl();
    updateEntry(row, entry);
}

void ContactAndChatListModel::onChatAdded(QSharedPointer<::Chat> chat, CoreApi::NewChatResult result)
{
    // Only the result 0 with a chat is acted on; anything else leaves the list and the records as
    // they are.
    if (result != 0 || !chat)
        return;
    const qint64 id = chat->id();
    chatNames_.insert(id, chat->name());
    const EntryKind kind = kindOf(*chat);
    if (kind != SingleChat && !admits(*chat, myContactId()))
        return;
    if (find(chat->name(), {id, kind}) >= 0)
        return;
    if (kind == SingleChat && !chat->members().isEmpty()) {
        const int contactRow = find(chat->name(), {peerOf(*chat), Contact});
        if (contactRow >= 0) {
            // The contact's row becomes the chat's.
            Row entry = rowFor(*chat, SingleChat);
            // Keeping the filed name keeps the row in its sorted place, which updateEntry relies
            // on. Views see a change in one row instead of a removal and an insertion.
            entry.name = entries_.at(contactRow).name;
            updateEntry(contactRow, entry);
            return;
        }
    }
    insertEntry(rowFor(*chat, kind));
}

void ContactAndChatListModel::onChatDeleted(QSharedPointer<::Chat> chat, CoreApi::DeleteChatResult result)
{
    if (static_cast<int>(result) != 0 || !chat)
        return;
    const qint64 id = chat->id();
    // take() removes the record and hands back its name, which still finds the row if the chat's
    // present name is not the one it was filed under.
    const QString recorded = chatNames_.take(id);
    const EntryKind kind = kindOf(*chat);
    int row = find(chat->name(), {id, kind});
    if (row < 0)
        row = find(recorded, {id, kind});
    if (row < 0)
        return;
    if (kind == SingleChat) {
        const qint64 peer = peerOf(*chat);
        const auto contacts = contactRepository(nullptr);
        const QSharedPointer<::Contact> contact = contacts && peer != 0 ? contacts->getContactById(peer) : nullptr;
        // With no peer, no such contact or a blocked one, the code falls through and the row is
        // removed.
        if (contact && !contact->isBlocked()) {
            // The chat's row becomes the contact's again.
            Row entry = rowFor(*contact);
            // The row's name is kept for the same reason as in onChatAdded: updateEntry does not
            // move rows.
            entry.name = entries_.at(row).name;
            updateEntry(row, entry);
            return;
        }
    }
    removeEntry(row);
}

// Awaited contacts are gathered for a common filing; any other change is filed at once. An awaited
// contact announced before its data is there goes on waiting.
void ContactAndChatListModel::onContactChanged(QSharedPointer<::Contact> contact)
{
    if (!contact)
        return;
    const auto awaited = awaitedContacts_.find(contact->id());
    if (awaited != awaitedContacts_.end()) {
        if ((*awaited)->isLoaded()) {
            scheduleFiling();
            loadedContacts_.append(*awaited);
            awaitedContacts_.erase(awaited);
        }
        return;
    }
    fileContact(contact);
}

void ContactAndChatListModel::fileContact(const QSharedPointer<::Contact>& contact)
{
    const qint64 id = contact->id();
    const QString name = contact->displayName();
    if (isRepresentedByChat(id, name))
        return;
    // The row goes but the id stays in contactNames_, so that once unblocked the contact still
    // passes the membership test below and is inserted again.
    if (contact->isBlocked()) {
        removeContactEntry(id, name);
        return;
    }
    // Loading any sender's data announces it: only contacts of the lists are
    // recipients.
    if (!contactNames_.contains(id) && !contact->isInContactList())
        return;
    const QString recorded = contactNames_.value(id);
    // An empty record means no data was filed, so there is no old name to search by. The old name
    // is read before the insert below replaces it.
    const int row = recorded.isEmpty() ? -1 : find(recorded, {id, Contact});
    contactNames_.insert(id, name);
    if (row < 0) {
        // First data, or unblocked again.
        if (find(name, {id, Contact}) < 0)
            insertEntry(rowFor(*contact));
        return;
    }
    // With an unchanged name the row is replaced in place; otherwise refile moves it to where the
    // new name sorts.
    if (recorded == name) {
        updateEntry(row, rowFor(*contact));
        return;
    }
    refile(row, rowFor(*contact));
}

void ContactAndChatListModel::onContactAdded(QSharedPointer<::Contact> contact)
{
    if (!contact)
        return;
    const qint64 id = contact->id();
    const QString name = contact->displayName();
    // Recorded even for a blocked or represented contact, so fileContact later knows it as one of
    // the list.
    contactNames_.insert(id, name);
    if (contact->isBlocked() || isRepresentedByChat(id, name) || find(name, {id, Contact}) >= 0)
        return;
    insertEntry(rowFor(*contact));
}

void ContactAndChatListModel::onContactDeleted(QSharedPointer<::Contact> contact)
{
    if (!contact)
        return;
    // The row must go before the record does, since removeContactEntry searches by the recorded
    // name first.
    removeContactEntry(contact->id(), contact->displayName());
    contactNames_.remove(contact->id());
}
