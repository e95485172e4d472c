#pragma once

#include <QObject>
#include <QSharedPointer>

#include <optional>

class Chat;

// The chat repository as the UI layer reads it: the total unread count for
// the tray and the badge, whether a chat is muted for the popups, and the
// chat entities the notification presenter shows. Looked up in the service
// registry under this type, where the program puts a view over ChatRepository
// (uirepositoryadapters.h); the operations carry the repository's own names.
class UiChatRepository : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Empty when the repository has no chat for the id.
    virtual std::optional<bool> isChatMuted(qint64 chatId) = 0;
    // The cached chat, or a new one not loaded yet; null for id 0.
    virtual QSharedPointer<Chat> getChatById(qint64 chatId) = 0;
    // Loads a chat that is not loaded; chatDataLoaded announces the result.
    virtual void load(QSharedPointer<Chat> chat) = 0;
    // The answer comes as totalUnreadMessageCountChanged.
    virtual void requestTotalUnreadMessageCount() = 0;

signals:
    // May be emitted on a core thread.
    void totalUnreadMessageCountChanged(int count);
    void chatDataLoaded(qlonglong chatId);
    void chatNameChanged(qlonglong chatId);
    void chatAvatarUrlChanged(qlonglong chatId);
};
