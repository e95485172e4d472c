#pragma once

#include <QMetaType>

namespace CoreApi {
namespace ApiV2 {

// One page of a chat's history.
struct ChatMessagesQuery
{
    qint64 opaque = 0;
    qint64 chatId = 0;
    qint64 fromMessageId = 0;
    int offset = 0;
    int count = 0;
    int firstMessageId = 0;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::ChatMessagesQuery)
