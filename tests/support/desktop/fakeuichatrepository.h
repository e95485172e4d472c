#pragma once

#include "ui/uichatrepository.h"

#include <QHash>

// Chats by id with their muted flag; an unknown id has no chat.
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

    QHash<qint64, bool> muted;
};
