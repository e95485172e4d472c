#pragma once

#include "ui/uimessagerepository.h"

#include <QHash>

// An entry cache filled by the test; an id not in it is not cached.
class FakeUiMessageRepository : public UiMessageRepository
{
public:
    using UiMessageRepository::UiMessageRepository;

    std::optional<CachedMessage> cachedMessage(qint64 messageId) override
    {
        const auto it = cache.constFind(messageId);
        if (it == cache.constEnd())
            return std::nullopt;
        return *it;
    }

    QHash<qint64, CachedMessage> cache;
};
