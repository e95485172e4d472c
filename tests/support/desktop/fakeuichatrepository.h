#pragma once

#include "repositories/chat.h"
#include "ui/uichatrepository.h"

#include <QHash>
#include <QList>

// Chats by id with their muted flag; an unknown id has no chat. Entities are
// made on request as the repository makes them; loads and unread-count
// requests are counted, and the test delivers their answers.
class FakeUiChatRepository : public UiChatRepository
{
public:
    using UiChatRepository::UiChatRepository;

    std::optional<bool> isChatMuted(qint64 chatId) override
    {
        const auto it = muted.constFind(chatId);
        if (it == muted.constEnd())
            return std::nullopt;
        return *it;
    }

    QSharedPointer<Chat> getChatById(qint64 chatId) override
    {
        if (chatId == 0)
            return {};
        QSharedPointer<Chat>& chat = chats[chatId];
        if (!chat)
            chat = QSharedPointer<Chat>::create(chatId);
        return chat;
    }

    void load(QSharedPointer<Chat> chat) override { loads.append(chat ? chat->id() : 0); }
    void requestTotalUnreadMessageCount() override { ++unreadCountRequests; }

    // A chat as the core describes it, cached.
    QSharedPointer<Chat> addChat(qint64 chatId, Chat::Type type, const QString& name, const QUrl& avatar = QUrl())
    {
        QSharedPointer<Chat> chat = getChatById(chatId);
        chat->setType(type);
        chat->setName(name);
        chat->setAvatarUrl(avatar);
        return chat;
    }

    QHash<qint64, bool> muted;
    QHash<qint64, QSharedPointer<Chat>> chats;
    QList<qint64> loads;
    int unreadCountRequests = 0;
};
