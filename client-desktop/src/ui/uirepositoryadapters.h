#pragma once

#include "ui/uichatrepository.h"
#include "ui/uicontactrepository.h"
#include "ui/uimessagerepository.h"

#include <QPointer>

class ChatRepository;
class ContactRepository;
class IMessageRepository;
class ServiceRegistry;

// The UI layer's views of the program's repositories. Each forwards to the
// repository it was made over and passes its signals on; once that repository
// is gone it answers like an empty one. GUI thread.
class ChatRepositoryUiAdapter : public UiChatRepository
{
    Q_OBJECT

public:
    explicit ChatRepositoryUiAdapter(ChatRepository* repository, QObject* parent = nullptr);

    std::optional<bool> isChatMuted(qint64 chatId) override;
    QSharedPointer<Chat> getChatById(qint64 chatId) override;
    void load(QSharedPointer<Chat> chat) override;
    void requestTotalUnreadMessageCount() override;

private:
    QPointer<ChatRepository> repository_;
};

class ContactRepositoryUiAdapter : public UiContactRepository
{
    Q_OBJECT

public:
    explicit ContactRepositoryUiAdapter(ContactRepository* repository, QObject* parent = nullptr);

    QString getContactName(qint64 contactId) override;
    QSharedPointer<Contact> getContactById(qint64 contactId) override;
    void load(QSharedPointer<Contact> contact) override;

private:
    QPointer<ContactRepository> repository_;
};

class MessageRepositoryUiAdapter : public UiMessageRepository
{
    Q_OBJECT

public:
    explicit MessageRepositoryUiAdapter(IMessageRepository* repository, QObject* parent = nullptr);

    std::optional<CachedMessage> cachedMessage(qint64 messageId) override;
    void requestMessage(qint64 messageId, MessageDelegate delegate) override;
    void addMessageWaitingForContact(qint64 contactId, qint64 messageId) override;

private:
    QPointer<IMessageRepository> repository_;
};

// Registers a view over each of the three repositories the registry holds
// (none for an absent one, none where a view is there already); the removal
// takes out only these views. The composition root calls both around the
// repositories' own registration.
void addUiRepositoryAdapters(ServiceRegistry& registry);
void removeUiRepositoryAdapters(ServiceRegistry& registry);
