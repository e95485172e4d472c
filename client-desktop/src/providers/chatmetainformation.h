#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One chat of the chat list as its order needs it.
struct ChatMetaInformation
{
    qint64 chatId = 0;
    // Invalid when not available.
    QDateTime creationDate;
    // Invalid when the chat has no message or its date is not available.
    QDateTime lastMessageDateTime;

    // What the chat sorts by.
    QDateTime orderKey() const { return lastMessageDateTime.isValid() ? lastMessageDateTime : creationDate; }
    // For debug lines only.
    QString description() const;

    bool operator==(const ChatMetaInformation& other) const
    {
        return chatId == other.chatId && creationDate == other.creationDate
               && lastMessageDateTime == other.lastMessageDateTime;
    }
    bool operator!=(const ChatMetaInformation& other) const { return !(*this == other); }
};

// The chat list's order: the latest key first; of equal keys (two invalid
// keys are equal, an invalid key is older than any valid one) the larger id.
inline bool chatComesBefore(const ChatMetaInformation& a, const ChatMetaInformation& b)
{
    const QDateTime keyA = a.orderKey();
    const QDateTime keyB = b.orderKey();
    if (keyA == keyB)
        return a.chatId > b.chatId;
    return keyB < keyA;
}

Q_DECLARE_METATYPE(ChatMetaInformation)
Q_DECLARE_METATYPE(QList<ChatMetaInformation>)
