/*
 * Keeps one small row per chat for the preview of its last message and answers it as a map keyed
 * by role names. The message repository's signals fill and refresh the rows, the contact
 * repository's signal only announces them, and getLastMessageInfo looks up the sender's name when
 * it is asked. Two reverse indexes, from message to chats and from contact to chats, lead a change
 * to its rows and must be updated along with them. Both repositories have to be registered before
 * the object is made, since it connects once, in its constructor.
 */
#include "repositories/lastmessageprovider.h"

#include "models/messageentry.h"
#include "models/servicemessageentry.h"
#include "repositories/contact.h"
#include "repositories/contactrepository.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"

#include <QDateTime>
#include <QDebug>

namespace {

// The keys of the map, taken once at start.
const QHash<int, QByteArray> kLastMessageRoles = LastMessageProvider::roleNames();

QString roleKey(int role)
{
    return QString::fromLatin1(kLastMessageRoles.value(role));
}

// Has the same keys as the map of a real message, so a reader finds each role in both cases.
const QVariantMap& noLastMessage()
{
    static const QVariantMap map{
        {roleKey(LastMessageProvider::MessageIdRole), QVariant::fromValue(qint64(0))},
        {roleKey(LastMessageProvider::SenderRole), QString()},
        {roleKey(LastMessageProvider::DirectionRole), 0},
        {roleKey(LastMessageProvider::TypeRole), 0},
        {roleKey(LastMessageProvider::DisplayDescriptionRole), QString()},
        {roleKey(LastMessageProvider::DeliveryStatusRole), 0},
        {roleKey(LastMessageProvider::DateTimeRole), QDateTime()},
    };
    return map;
}

}  // namespace

LastMessageProvider::LastMessageProvider(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("LastMessageProvider"));
    ServiceRegistry& registry = ServiceRegistry::instance();
    if (const auto contacts = registry.get<ContactRepository>())
        connect(contacts.get(), &ContactRepository::contactDataChanged, this, &LastMessageProvider::onContactDataChanged);
    const auto messages = registry.get<IMessageRepository>();
    if (!messages) {
        qCritical() << objectName() << "makeConnections" << "Message repository is not available!";
        return;
    }
    connect(messages.get(), &IMessageRepository::lastChatMessageChanged, this,
            &LastMessageProvider::onLastMessageChanged);
    connect(messages.get(), &IMessageRepository::messageChanged, this, &LastMessageProvider::onMessageChanged);
}

LastMessageProvider::~LastMessageProvider() = default;

QHash<int, QByteArray> LastMessageProvider::roleNames()
{
    static const QHash<int, QByteArray> roles{
        {MessageIdRole, "messageId"},
        {SenderRole, "sender"},
        {DirectionRole, "direction"},
        {TypeRole, "type"},
        {DisplayDescriptionRole, "displayDescription"},
        {DeliveryStatusRole, "deliveryStatus"},
        {DateTimeRole, "dateTime"},
    };
    return roles;
}

// The message must not be null; both callers check. Afterwards one form of the preview is in use:
// a text fills description and leaves entry null, another kind does the reverse. The enum values
// must fit a qint8, -128 to 127.
void LastMessageProvider::takeMessage(LastMessage& last, const QSharedPointer<MessageEntry>& message)
{
    last.messageId = message->id();
    last.chatId = message->chatId();
    last.dateTime = message->dateTime();
    last.direction = qint8(message->direction());
    last.type = qint8(message->type());
    last.deliveryStatus = qint8(message->deliveryStatus());
    const bool ownText = message->type() == MessageEntry::Text || message->type() == MessageEntry::TextWithPreview;
    // Plain text: a sender's markup never reaches the chat list.
    last.description = ownText ? message->displayDescription(MessageEntry::SingleLineDescription) : QString();
    last.entry = ownText ? QSharedPointer<MessageEntry>() : message;
}

void LastMessageProvider::onLastMessageChanged(qlonglong chatId, QSharedPointer<MessageEntry> message)
{
    LastMessage& last = lastMessages_[chatId];
    // Another chat may still hold the same id as its last message.
    if (last.messageId != 0)
        chatsOfMessage_.remove(last.messageId, chatId);
    if (!message) {
        // The contact ids stay in the row, as their index pairs do: the next setContacts needs the
        // old ids to remove those pairs.
        last.messageId = 0;
        last.entry.reset();
        last.description.clear();
        emit lastMessageInfoChanged(chatId);
        return;
    }
    takeMessage(last, message);
    // The old pair was removed above, so a message announced twice for a chat is indexed once;
    // QMultiHash would keep both copies.
    chatsOfMessage_.insert(message->id(), chatId);
    qint64 senderId = message->senderId();
    qint64 serviceContactId = 0;
    if (const auto contacts = ServiceRegistry::instance().get<ContactRepository>()) {
        // Loaded, so that the name is in the contact repository's cache when
        // the row reads it.
        const QSharedPointer<Contact> sender = contacts->getContactById(message->senderId());
        contacts->load(sender);
        // An unknown sender becomes 0, which is not indexed and leaves the name empty.
        senderId = sender ? sender->id() : 0;
        if (message->type() == MessageEntry::Service) {
            const auto service = message.dynamicCast<ServiceMessageEntry>();
            // The entry finds the contact its text names while it makes
            // its description.
            if (service)
                service->displayDescription(MessageEntry::SingleLineDescription);
            const QSharedPointer<Contact> named = contacts->getContactById(service ? service->targetContactId() : 0);
            contacts->load(named);
            serviceContactId = named ? named->id() : 0;
        }
    }
    setContacts(chatId, last, senderId, serviceContactId);
    emit lastMessageInfoChanged(chatId);
}

// A contact that only moves from one field to the other keeps its pair. When sender 5 and service
// contact 7 give way to sender 7 and 0, the pair of 5 goes, 7 is found in place and 0 is skipped.
// The row's ids are overwritten last because the first loop reads the old ones.
void LastMessageProvider::setContacts(qint64 chatId, LastMessage& last, qint64 senderId, qint64 serviceContactId)
{
    // One pair per chat and contact, however many of its fields name it.
    for (const qint64 id : {last.senderId, last.serviceContactId}) {
        if (id != 0 && id != senderId && id != serviceContactId)
            chatsOfContact_.remove(id, chatId);
    }
    for (const qint64 id : {senderId, serviceContactId}) {
        if (id != 0 && !chatsOfContact_.contains(id, chatId))
            chatsOfContact_.insert(id, chatId);
    }
    last.senderId = senderId;
    last.serviceContactId = serviceContactId;
}

void LastMessageProvider::onMessageChanged(qlonglong messageId)
{
    // The first chat that holds it is announced, by the chat id its message
    // carries.
    for (auto it = chatsOfMessage_.constFind(messageId); it != chatsOfMessage_.constEnd() && it.key() == messageId;
         ++it) {
        // Equal keys lie together in a QMultiHash, so the walk stops at the first other key. A row
        // that holds another message by now is passed over.
        const auto last = lastMessages_.find(it.value());
        if (last == lastMessages_.end() || last->messageId != messageId)
            continue;
        // The repository changed its cached entry before it announced it.
        const auto messages = ServiceRegistry::instance().get<IMessageRepository>();
        if (const QSharedPointer<MessageEntry> changed = messages ? messages->cachedMessage(messageId) : QSharedPointer<MessageEntry>())
            takeMessage(*last, changed);
        // If the entry is no longer cached, the row keeps its old values and is announced all the
        // same. The return means no iterator is used after the receivers have run.
        emit lastMessageInfoChanged(last->chatId);
        return;
    }
}

void LastMessageProvider::onContactDataChanged(QSharedPointer<Contact> contact)
{
    if (!contact)
        return;
    // A copy: a receiver may change the index.
    const QList<qint64> chats = chatsOfContact_.values(contact->id());
    for (const qint64 chatId : chats)
        emit lastMessageInfoChanged(chatId);
}

QVariantMap LastMessageProvider::getLastMessageInfo(qint64 chatId) const
{
    const auto it = lastMessages_.constFind(chatId);
    if (it == lastMessages_.constEnd() || it->messageId == 0)
        return noLastMessage();
    QString sender;
    if (it->senderId != 0) {
        if (const auto contacts = ServiceRegistry::instance().get<ContactRepository>()) {
            sender = contacts->getContactName(it->senderId);
            // The repository caches fewer contacts than there are chats: a
            // sender it dropped is read again, and the row is announced when
            // the name is there.
            if (!contacts->findCachedContact(it->senderId))
                contacts->load(contacts->getContactById(it->senderId));
        }
    }
    // A kept entry is read afresh for direction, status, time and description; a text answers from
    // what takeMessage copied.
    const MessageEntry* const entry = it->entry.get();
    return {
        {roleKey(MessageIdRole), QVariant::fromValue(it->messageId)},
        {roleKey(SenderRole), sender},
        {roleKey(DirectionRole), entry ? int(entry->direction()) : int(it->direction)},
        {roleKey(TypeRole), int(it->type)},
        {roleKey(DisplayDescriptionRole),
         entry ? entry->displayDescription(MessageEntry::SingleLineDescription) : it->description},
        {roleKey(DeliveryStatusRole), entry ? int(entry->deliveryStatus()) : int(it->deliveryStatus)},
        {roleKey(DateTimeRole), entry ? entry->dateTime() : it->dateTime},
    };
}

// The indexes must go with the rows: onContactDataChanged announces the chats in its index without
// looking for a row.
void LastMessageProvider::clearCache()
{
    lastMessages_.clear();
    chatsOfMessage_.clear();
    chatsOfContact_.clear();
}
