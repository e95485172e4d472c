#pragma once

#include <QMetaType>

namespace CoreApi {

// Where an outgoing message stands; stored in the messages' status bits.
enum class MessageDeliveryStatus : int {
    Uploaded = 0,
    Delivered = 1,
    Read = 2,
    Uploading = 3,
    Error = 4,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::MessageDeliveryStatus)
