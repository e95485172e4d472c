#include "uirepositoryadapters.h"

#include "models/messageentry.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "repositories/imessagerepository.h"
#include "serviceregistry.h"

namespace {

// What the UI layer reads of an entry; the text in its plain form, which the
// entity offsets count in.
UiMessageRepository::CachedMessage uiCachedMessage(const MessageEntry& entry)
{
    UiMessageRepository::CachedMessage message;
    message.incoming = entry.direction() == MessageEntry::Incoming;
    message.mentioned = entry.mentioned();
    message.senderContactId = entry.senderId();
    message.type = entry.type();
    message.text = entry.textOriginal();
    message.textEntitiesData = entry.textEntitiesData();
    message.displayDescription = entry.displayDescription(0);
    return message;
}

std::optional<UiMessageRepository::CachedMessage> uiCachedMessage(const QSharedPointer<MessageEntry>& entry)
{
    if (!entry)
        return std::nullopt;
    return uiCachedMessage(*entry);
}

// Registers the view unless the registry lacks the repository or holds a view
// already (a test's own double, say).
template <class View, class Adapter, class Repository>
void addUiAdapter(ServiceRegistry& registry)
{
    if (registry.get<View>())
        return;
    const std::shared_ptr<Repository> repository = registry.get<Repository>();
    if (!repository)
        return;
    auto* adapter = new Adapter(repository.get());
    if (!registry.add<View>(adapter))
        delete adapter;
}

// Only a view of ours: a test's own double stays.
template <class View, class Adapter>
void removeUiAdapter(ServiceRegistry& registry)
{
    if (dynamic_cast<Adapter*>(registry.get<View>().get()))
        registry.remove<View>();
}

}  // namespace

static_assert(UiMessageRepository::kTextType == MessageEntry::Text);

ChatRepositoryUiAdapter::ChatRepositoryUiAdapter(ChatRepository* repository, QObject* parent)
    : UiChatRepository(parent)
    , repository_(repository)
{
    if (!repository)
        return;
    // The count may come on a core thread: queued to this object's thread.
    connect(repository, &ChatRepository::totalUnreadMessageCountChanged, this,
            &UiChatRepository::totalUnreadMessageCountChanged);
    connect(repository, &ChatRepository::chatDataLoaded, this, &UiChatRepository::chatDataLoaded);
    connect(repository, &ChatRepository::chatNameChanged, this, &UiChatRepository::chatNameChanged);
    connect(repository, &ChatRepository::chatAvatarUrlChanged, this, &UiChatRepository::chatAvatarUrlChanged);
}

std::optional<bool> ChatRepositoryUiAdapter::isChatMuted(qint64 chatId)
{
    const QSharedPointer<Chat> chat = getChatById(chatId);
    if (!chat)
        return std::nullopt;
    return chat->isMuted();
}

QSharedPointer<Chat> ChatRepositoryUiAdapter::getChatById(qint64 chatId)
{
    return repository_ ? repository_->getChatById(chatId) : QSharedPointer<Chat>();
}

void ChatRepositoryUiAdapter::load(QSharedPointer<Chat> chat)
{
    if (repository_)
        repository_->load(std::move(chat));
}

void ChatRepositoryUiAdapter::requestTotalUnreadMessageCount()
{
    if (repository_)
        repository_->requestTotalUnreadMessageCount();
}

ContactRepositoryUiAdapter::ContactRepositoryUiAdapter(ContactRepository* repository, QObject* parent)
    : UiContactRepository(parent)
    , repository_(repository)
{
}

QString ContactRepositoryUiAdapter::getContactName(qint64 contactId)
{
    return repository_ ? repository_->getContactName(contactId) : QString();
}

QSharedPointer<Contact> ContactRepositoryUiAdapter::getContactById(qint64 contactId)
{
    return repository_ ? repository_->getContactById(contactId) : QSharedPointer<Contact>();
}

void ContactRepositoryUiAdapter::load(QSharedPointer<Contact> contact)
{
    if (repository_)
        repository_->load(std::move(contact));
}

MessageRepositoryUiAdapter::MessageRepositoryUiAdapter(IMessageRepository* repository, QObject* parent)
    : UiMessageRepository(parent)
    , repository_(repository)
{
    if (!repository)
        return;
    connect(repository, &IMessageRepository::messageAdded, this, &UiMessageRepository::messageAdded);
    connect(repository, &IMessageRepository::messageChanged, this, &UiMessageRepository::messageChanged);
}

std::optional<UiMessageRepository::CachedMessage> MessageRepositoryUiAdapter::cachedMessage(qint64 messageId)
{
    return repository_ ? uiCachedMessage(repository_->cachedMessage(messageId)) : std::nullopt;
}

void MessageRepositoryUiAdapter::requestMessage(qint64 messageId, MessageDelegate delegate)
{
    if (!repository_)
        return;
    // The entry is read here, on the repository's thread; the answer then
    // travels as the caller's delegate says.
    repository_->requestMessage(
        messageId, ::MessageDelegate(this, [delegate](qint64 id, const QSharedPointer<MessageEntry>& entry) {
            delegate(id, uiCachedMessage(entry));
        }));
}

void MessageRepositoryUiAdapter::addMessageWaitingForContact(qint64 contactId, qint64 messageId)
{
    if (repository_)
        repository_->addMessageWaitingForContact(contactId, messageId);
}

void addUiRepositoryAdapters(ServiceRegistry& registry)
{
    addUiAdapter<UiChatRepository, ChatRepositoryUiAdapter, ChatRepository>(registry);
    addUiAdapter<UiContactRepository, ContactRepositoryUiAdapter, ContactRepository>(registry);
    addUiAdapter<UiMessageRepository, MessageRepositoryUiAdapter, IMessageRepository>(registry);
}

void removeUiRepositoryAdapters(ServiceRegistry& registry)
{
    removeUiAdapter<UiChatRepository, ChatRepositoryUiAdapter>(registry);
    removeUiAdapter<UiContactRepository, ContactRepositoryUiAdapter>(registry);
    removeUiAdapter<UiMessageRepository, MessageRepositoryUiAdapter>(registry);
}
