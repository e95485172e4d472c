#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace CoreApi {

// The outcome of removing one message: 0 removed, 2 not in the chat, 3 failed.
struct MessageRemoveResultStruct
{
    qint64 messageId = 0;
    int result = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::MessageRemoveResultStruct)
