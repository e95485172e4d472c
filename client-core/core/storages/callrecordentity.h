#pragma once

#include "core/utils/optional.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace CoreApi {

// One finished call of the call history.
struct CallRecordEntity
{
    qint64 id = 0;
    qint64 chatId = 0;
    // The chat message that shows the call; 0 while there is none.
    qint64 messageId = 0;
    QDateTime dateTime;
    // Talk time in milliseconds; 0 for a call that never connected.
    qint32 duration = 0;
    bool isIncoming = false;
    qint32 callResult = 0;
    QString callId;
    // When a live call connected; kept by the call model, never stored.
    utility::optional<QDateTime> connectedAt;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::CallRecordEntity)
