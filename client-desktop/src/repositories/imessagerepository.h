#pragma once

#include "core/components/delegate.h"
#include "entries/messageentry.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>

using MessageThumbnailDelegate = Delegate<void(qint64, QByteArray)>;

// Chat messages as cached entries.
// Stand-in: only what the client uses; the full interface is still to come.
class IMessageRepository : public QObject
{
    Q_OBJECT

public:
    explicit IMessageRepository(QObject* parent = nullptr)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("IMessageRepository"));
    }
    ~IMessageRepository() override = default;

    // The cached entry, or null; never loads. Takes no lock: GUI thread.
    virtual QSharedPointer<MessageEntry> cachedMessage(qint64 messageId) = 0;
    // Empties the message cache.
    virtual void clearCache() = 0;
    // The thumbnail bytes of the message through the core. GUI thread.
    virtual void requestMessageThumbnailData(qint64 messageId, MessageThumbnailDelegate delegate) = 0;
};
