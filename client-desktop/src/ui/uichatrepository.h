#pragma once

#include <QObject>

#include <optional>

// The chat repository as the UI service reads it: the total unread count for
// the tray and the badge, and whether a chat is muted for the popups. Looked
// up in the service registry under this type.
class UiChatRepository : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Empty when the repository has no chat for the id.
    virtual std::optional<bool> isChatMuted(qint64 chatId) = 0;

signals:
    // May be emitted on a core thread.
    void totalUnreadMessageCountChanged(int count);
};
