#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

// Where a page of a chat's messages starts.
enum class RelativeMessageType : qint32 {
    MessageId = 0,
    LastMessage = 1,
    FirstUnreadMessage = 2,
    // Spelled so in the interface.
    FistUnreadMentionMessage = 3,
    // The oldest messages of the chat, read without the pages between.
    FirstMessage = 4,
    // The page that ends offset messages before the newest one: any place of
    // the chat, read without the pages between.
    PositionFromLast = 5,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::RelativeMessageType)
