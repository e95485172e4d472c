#pragma once

#include "ui/uimessagerepository.h"

#include <QHash>
#include <QList>
#include <QPair>

// An entry cache filled by the test; an id not in it is not cached. Message
// requests are kept for the test to answer; contact waits are recorded.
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

    void requestMessage(qint64 messageId, MessageDelegate delegate) override
    {
        requests.append({messageId, std::move(delegate)});
    }

    void addMessageWaitingForContact(qint64 contactId, qint64 messageId) override
    {
        contactWaits.append({contactId, messageId});
    }

    QHash<qint64, CachedMessage> cache;
    QList<QPair<qint64, MessageDelegate>> requests;
    QList<QPair<qint64, qint64>> contactWaits;
};
