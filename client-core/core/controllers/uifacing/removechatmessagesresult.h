#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

// The answer of one removal of chosen messages; the per-message outcomes
// travel beside it.
enum RemoveChatMessagesResult : qint32 {
    // The removal ran; each message has its own result.
    RemoveChatMessagesOk = 0,
    RemoveChatMessagesUnknownChat = 1,
    RemoveChatMessagesTooManyIds = 2,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::RemoveChatMessagesResult)
