#pragma once

#include <QObject>
#include <QVariantMap>

// The last message of each chat for the chat list.
// Stand-in: only what the client and the chat list use; the full class is
// still to come.
class LastMessageProvider : public QObject
{
    Q_OBJECT

public:
    explicit LastMessageProvider(QObject* parent = nullptr);
    ~LastMessageProvider() override;

    // Empties the per-chat table.
    virtual void clearCache();
    // The description of the chat's last message (keys "messageId",
    // "sender", "direction", "type", "displayDescription", "deliveryStatus",
    // "dateTime"); empty while none is known.
    virtual QVariantMap getLastMessageInfo(qint64 chatId) const;

signals:
    void lastMessageInfoChanged(qlonglong chatId);
};
