#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The unsent text of a chat. At most one of the two ids is non-zero.
struct ChatDraft
{
    QString text;
    // The entity list in the serialized form the core gives.
    QByteArray textEntities;
    qint64 replyMessageId = 0;
    qint64 editMessageId = 0;

    bool operator==(const ChatDraft& other) const
    {
        return text == other.text && textEntities == other.textEntities && replyMessageId == other.replyMessageId
               && editMessageId == other.editMessageId;
    }
    bool operator!=(const ChatDraft& other) const { return !(*this == other); }
};
