#pragma once

#include "core/components/delegate.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

// The message repository as the UI layer reads it: new messages, what a
// cached entry says about raising a popup, and what a notification shows of
// it. Looked up in the service registry under this type, where the program
// puts a view over IMessageRepository (uirepositoryadapters.h); the operations
// carry the repository's own names.
class UiMessageRepository : public QObject
{
    Q_OBJECT

public:
    // What the UI layer reads of a message entry.
    struct CachedMessage
    {
        bool incoming = false;
        // The message mentions the own account: it pops up in a muted chat too.
        bool mentioned = false;
        qint64 senderContactId = 0;
        // The entry's type; 1 is a text message.
        int type = 0;
        QString text;
        // The text-entity list in its JSON form.
        QByteArray textEntitiesData;
        // The entry's one-line plain description (its display mode 0), such as
        // the word for an image.
        QString displayDescription;
    };
    static constexpr int kTextType = 1;

    using MessageDelegate = Delegate<void(qint64 messageId, std::optional<CachedMessage> message)>;

    using QObject::QObject;

    // From the entry cache only: empty when the entry is not cached.
    virtual std::optional<CachedMessage> cachedMessage(qint64 messageId) = 0;
    // Reads one message through the core and answers on the receiver's thread;
    // empty when the core does not know it.
    virtual void requestMessage(qint64 messageId, MessageDelegate delegate) = 0;
    // messageChanged follows for the message once the contact's data arrives.
    virtual void addMessageWaitingForContact(qint64 contactId, qint64 messageId) = 0;

signals:
    void messageAdded(qint64 chatId, qint64 messageId);
    void messageChanged(qlonglong messageId);
};
