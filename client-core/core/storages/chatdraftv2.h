#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace CoreApi {

// The draft of a chat. The type belongs to the chat models (1 edits,
// 2 replies to the message of messageId); the storage keeps the integer.
struct ChatDraftV2
{
    QString text;
    qint32 type = 0;
    // The replied or edited message, 0 when none.
    qint64 messageId = 0;
    QByteArray textEntities;

    bool operator==(const ChatDraftV2& other) const
    {
        return text == other.text && type == other.type && messageId == other.messageId
               && textEntities == other.textEntities;
    }
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ChatDraftV2)
