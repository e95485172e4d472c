#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

// The answer of one forward into a chat.
enum class MessageForwardResult : qint32 {
    Forwarded = 0,
    // The message is not held, or the messages model refused the forward.
    MessageNotHeld = 1,
    // The target chat is not held, or the account may not post into it.
    ChatNotHeld = 2,
    // The message's content is not on this device.
    ContentNotLoaded = 3,
    // A container file was not listed, or could not be forwarded.
    FileNotForwarded = 4,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::MessageForwardResult)
