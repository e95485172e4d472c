#pragma once

#include <QObject>

#include <optional>

// The message repository as the UI service reads it: new messages, and what a
// cached entry says about raising a popup. Looked up in the service registry
// under this type.
class UiMessageRepository : public QObject
{
    Q_OBJECT

public:
    struct CachedMessage
    {
        bool incoming = false;
        // The message mentions the own account: it pops up in a muted chat too.
        bool mentioned = false;
    };

    using QObject::QObject;

    // From the entry cache only: empty when the entry is not cached.
    virtual std::optional<CachedMessage> cachedMessage(qint64 messageId) = 0;

signals:
    void messageAdded(qint64 chatId, qint64 messageId);
};
