#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>

namespace CoreApi {
namespace ApiV2 {

// A delivery status of one message for one user.
struct MessageStatusV2
{
    // Login hash of the user the status is about.
    QByteArray statusUser;
    qint64 statusMessageId = 0;
    qint32 deliveryStatus = 0;
    QDateTime statusTime;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageStatusV2)
