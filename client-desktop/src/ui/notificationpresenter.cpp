/*
 * Composes what a popup shows from a chat and a message that are looked up by id. The setters take
 * what the repositories hold and ask for the rest; the answers come back through the slots, which
 * drop ids other than the current ones. updateMessage builds the text and its entities from chat_
 * and message_ together, so the chat id has to be set before the message id for the text to appear
 * at once. The name and avatar are read from chat_ on each call, while the text is stored.
 */
#include "notificationpresenter.h"

#include "applicationsettings.h"
#include "services/applinkservice.h"
#include "iuiclient.h"
#include "messenger/text/textentity.h"
#include "repositories/chat.h"
#include "serviceregistry.h"
#include "uichatrepository.h"
#include "uicontactrepository.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcNotificationPresenter, "app.NotificationPresenter")

const QByteArray kHighlightEntityType = QByteArrayLiteral("Highlight");

CoreApi::TextEntity highlight(int length)
{
    return CoreApi::TextEntity(kHighlightEntityType, 0, length, QJsonObject());
}

// The user may keep message contents out of the popups.
bool previewsShown()
{
    // Without a client or its settings, previews count as shown.
    IUiClient* client = IUiClient::instance();
    const ApplicationSettings* settings = client ? client->applicationSettings() : nullptr;
    return !settings || settings->showPreviewInNotification();
}

}  // namespace

NotificationPresenter::NotificationPresenter(QObject* parent)
    : QObject(parent)
{
    makeConnections();
}

NotificationPresenter::~NotificationPresenter() = default;

void NotificationPresenter::makeConnections()
{
    // The connections are made once, from the constructor, so both repositories must be registered
    // before a presenter is created.
    const auto chatRepository = ServiceRegistry::instance().get<UiChatRepository>();
    if (!chatRepository) {
        qCCritical(lcNotificationPresenter) << Q_FUNC_INFO << "Unable to access chat repository";
        return;
    }
    connect(chatRepository.get(), &UiChatRepository::chatDataLoaded, this, &NotificationPresenter::onChatDataLoaded);
    connect(chatRepository.get(), &UiChatRepository::chatNameChanged, this, &NotificationPresenter::onChatNameChanged);
    connect(chatRepository.get(), &UiChatRepository::chatAvatarUrlChanged, this,
            &NotificationPresenter::onChatAvatarUrlChanged);

    const auto messageRepository = ServiceRegistry::instance().get<UiMessageRepository>();
    if (!messageRepository) {
        qCCritical(lcNotificationPresenter) << Q_FUNC_INFO << "Unable to access messages repository";
        return;
    }
    connect(messageRepository.get(), &UiMessageRepository::messageChanged, this,
            &NotificationPresenter::onMessageChanged);
}

void NotificationPresenter::setChatId(Int64 chatId)
{
    if (chatId_.value == chatId.value)
        return;
    chatId_ = chatId;
    const auto chatRepository = ServiceRegistry::instance().get<UiChatRepository>();
    if (!chatRepository)
        qCCritical(lcNotificationPresenter) << Q_FUNC_INFO << "Unable to access chat repository";
    if (chatRepository && chatId.value != 0) {
        // The chat object may still lack its data; load asks for it, and chatDataLoaded then makes
        // the name and avatar be read again.
        chat_ = chatRepository->getChatById(chatId.value);
        chatRepository->load(chat_);
    } else {
        chat_.reset();
    }
    // The name, avatar and link all follow from the chat, so they are announced with the id, and
    // only after chat_ has been replaced: a binding that rereads them at once gets the new chat.
    emit chatIdChanged();
    emit chatNameChanged();
    emit chatAvatarUrlChanged();
    emit callbackUrlChanged();
}

void NotificationPresenter::setMessageId(Int64 messageId)
{
    if (messageId_.value == messageId.value)
        return;
    messageId_ = messageId;
    const auto messageRepository = ServiceRegistry::instance().get<UiMessageRepository>();
    if (!messageRepository) {
        qCCritical(lcNotificationPresenter) << Q_FUNC_INFO << "Unable to access messages repository";
        message_.reset();
        return;
    }
    emit messageIdChanged();
    if (messageId.value == 0)
        return;

    message_ = messageRepository->cachedMessage(messageId.value);
    if (!message_) {
        // messageId_ already has the new value here, so an answer delivered inside this call
        // passes the id check in onMessageLoaded.
        messageRepository->requestMessage(
            messageId.value,
            UiMessageRepository::MessageDelegate(
                this, [this](qint64 id, std::optional<UiMessageRepository::CachedMessage> message) {
                    onMessageLoaded(id, std::move(message));
                }));
        // A repository may answer at once.
        if (!message_) {
            clearText();
            return;
        }
    }
    updateMessage();
}

void NotificationPresenter::clearText()
{
    messageText_.clear();
    messageTextEntitiesData_.clear();
}

void NotificationPresenter::updateMessage()
{
    // Both parts are needed: the chat's type decides on the sender prefix, and the message gives
    // the content.
    if (!chat_ || !message_) {
        clearText();
        return;
    }

    QString text;
    QByteArray entities;
    // With previews off the text names neither sender nor content, and the entities stay empty.
    if (!previewsShown()) {
        text = tr("New message");
    } else {
        QString prefix;
        // Only a group chat needs the sender's name in the text; elsewhere the prefix stays empty.
        if (chat_->type() == Chat::GroupChat) {
            const qint64 senderId = message_->senderContactId;
            const auto contactRepository = ServiceRegistry::instance().get<UiContactRepository>();
            QString name;
            if (contactRepository && senderId != 0)
                name = contactRepository->getContactName(senderId);
            // The name is not known yet: the contact is requested and the message is noted as
            // waiting for it. The text goes out without a prefix for now, and a later
            // messageChanged for this message composes it again.
            if (name.isEmpty() && contactRepository) {
                contactRepository->load(contactRepository->getContactById(senderId));
                const auto messageRepository = ServiceRegistry::instance().get<UiMessageRepository>();
                if (!messageRepository) {
                    qCCritical(lcNotificationPresenter) << Q_FUNC_INFO << "Unable to access messages repository";
                    return;
                }
                messageRepository->addMessageWaitingForContact(senderId, messageId_.value);
            }
            if (!name.isEmpty())
                prefix = name + QStringLiteral(": ");
        }

        if (message_->type == UiMessageRepository::kTextType) {
            text = prefix + message_->text;
            entities = message_->textEntitiesData;
            // Entity positions count from the start of the text, so the prefix moves them all.
            // With "Anna: " (6 characters) an entity at 0 to 4 moves to 6 to 10, and a highlight
            // of length 6 goes in front for the name.
            if (!prefix.isEmpty()) {
                QList<CoreApi::TextEntity> list = CoreApi::TextEntity::listFromJson(entities);
                for (CoreApi::TextEntity& entity : list) {
                    entity.setBegin(entity.begin() + prefix.size());
                    entity.setEnd(entity.end() + prefix.size());
                }
                list.prepend(highlight(prefix.size()));
                entities = CoreApi::TextEntity::listToJson(list);
            }
        } else {
            // Other message types show their description, highlighted as a whole with the prefix:
            // "Anna: " and "Photo" give one highlight of length 11.
            text = prefix + message_->displayDescription;
            entities = CoreApi::TextEntity::listToJson({highlight(text.size())});
        }
    }

    // Both fields are stored before either signal goes out, so a handler that reads the two
    // together never pairs the new text with the old entities.
    messageText_ = text;
    messageTextEntitiesData_ = entities;
    emit messageTextChanged();
    emit messageTextEntitiesDataChanged();
}

QString NotificationPresenter::chatName() const
{
    return chat_ ? chat_->name() : QString();
}

QUrl NotificationPresenter::chatAvatarUrl() const
{
    return chat_ ? chat_->avatarUrl() : QUrl();
}

QString NotificationPresenter::callbackUrl() const
{
    // Built from the id alone, so the link is available before the chat's data has loaded.
    return AppLinkService::makeChatUrl(chatId_);
}

void NotificationPresenter::onChatDataLoaded(qlonglong chatId)
{
    // The repository signals for every chat it loads; a popup reacts to its own only.
    if (chatId != chatId_.value)
        return;
    emit chatNameChanged();
    emit chatAvatarUrlChanged();
}

void NotificationPresenter::onContactDataLoaded(qlonglong contactId)
{
    if (message_ && contactId == message_->senderContactId)
        updateMessage();
}

void NotificationPresenter::onChatNameChanged(qlonglong chatId)
{
    if (chatId == chatId_.value)
        emit chatNameChanged();
}

void NotificationPresenter::onChatAvatarUrlChanged(qlonglong chatId)
{
    if (chatId == chatId_.value)
        emit chatAvatarUrlChanged();
}

void NotificationPresenter::onMessageLoaded(qlonglong messageId,
                                            std::optional<UiMessageRepository::CachedMessage> message)
{
    // An answer can arrive after the popup has moved on: if message 7 was requested and the id is
    // now 9, the answer for 7 is dropped.
    if (messageId != messageId_.value)
        return;
    // An empty answer is stored too, and updateMessage then clears the text.
    message_ = std::move(message);
    updateMessage();
}

void NotificationPresenter::onMessageChanged(qlonglong messageId)
{
    if (messageId != messageId_.value)
        return;
    // The entry the repository holds is the message's current form.
    if (const auto messageRepository = ServiceRegistry::instance().get<UiMessageRepository>()) {
        // If the cache no longer holds the message, the copy kept here stays and is composed
        // again.
        if (auto cached = messageRepository->cachedMessage(messageId))
            message_ = std::move(cached);
    }
    updateMessage();
}
