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

void LastMessageProvider::onLastMessageChanged(qlonglong chatId, QSharedPointer<MessageEntry> message)
{
    LastMessage& entry = lastMessages_[chatId];
    // Another chat may still hold the same id as its last message.
    if (entry.message)
        chatsOfMessage_.remove(entry.message->id(), chatId);
    entry.message = message;
    if (message) {
        chatsOfMessage_.insert(message->id(), chatId);
        if (const auto contacts = ServiceRegistry::instance().get<ContactRepository>()) {
            setContact(chatId, entry.sender, contacts->getContactById(message->senderId()));
            contacts->load(entry.sender);
            if (message->type() == MessageEntry::Service) {
                const auto service = message.dynamicCast<ServiceMessageEntry>();
                // The entry finds the contact its text names while it makes
                // its description.
                if (service)
                    service->displayDescription(MessageEntry::SingleLineDescription);
                setContact(chatId, entry.serviceContact,
                           contacts->getContactById(service ? service->targetContactId() : 0));
                contacts->load(entry.serviceContact);
            }
        }
    }
    emit lastMessageInfoChanged(chatId);
}

void LastMessageProvider::setContact(qint64 chatId, QSharedPointer<Contact>& field,
                                     const QSharedPointer<Contact>& contact)
{
    const QSharedPointer<Contact> old = field;
    field = contact;
    if (old && (!contact || old->id() != contact->id()))
        unindexContact(chatId, old, lastMessages_.value(chatId));
    if (!contact || (old && old->id() == contact->id()))
        return;
    // The chat's other field may hold the pair already.
    const LastMessage& entry = lastMessages_[chatId];
    const QSharedPointer<Contact>& other = &field == &entry.sender ? entry.serviceContact : entry.sender;
    if (!other || other->id() != contact->id())
        chatsOfContact_.insert(contact->id(), chatId);
}

void LastMessageProvider::unindexContact(qint64 chatId, const QSharedPointer<Contact>& contact,
                                         const LastMessage& entry)
{
    // The chat's other field may still name the contact.
    const qint64 id = contact->id();
    if ((entry.sender && entry.sender->id() == id) || (entry.serviceContact && entry.serviceContact->id() == id))
        return;
    chatsOfContact_.remove(id, chatId);
}

void LastMessageProvider::onMessageChanged(qlonglong messageId)
{
    // The first chat that holds it is announced, by the chat id its message
    // carries.
    for (auto it = chatsOfMessage_.constFind(messageId); it != chatsOfMessage_.constEnd() && it.key() == messageId;
         ++it) {
        const qint64 chatId = it.value();
        const QSharedPointer<MessageEntry> message = lastMessages_.value(chatId).message;
        if (message && message->id() == messageId) {
            emit lastMessageInfoChanged(message->chatId());
            return;
        }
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
    if (it == lastMessages_.constEnd() || !it->message)
        return noLastMessage();
    const MessageEntry& message = *it->message;
    QString sender;
    if (it->sender) {
        if (const auto contacts = ServiceRegistry::instance().get<ContactRepository>())
            sender = contacts->getContactName(it->sender->id());
    }
    return {
        {roleKey(MessageIdRole), QVariant::fromValue(message.id())},
        {roleKey(SenderRole), sender},
        {roleKey(DirectionRole), int(message.direction())},
        {roleKey(TypeRole), int(message.type())},
        // Plain text: a sender's markup never reaches the chat list.
        {roleKey(DisplayDescriptionRole), message.displayDescription(MessageEntry::SingleLineDescription)},
        {roleKey(DeliveryStatusRole), int(message.deliveryStatus())},
        {roleKey(DateTimeRole), message.dateTime()},
    };
}

void LastMessageProvider::clearCache()
{
    lastMessages_.clear();
    chatsOfMessage_.clear();
    chatsOfContact_.clear();
}
