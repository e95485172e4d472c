#pragma once

#include <QMetaType>

namespace CoreApi {

// The push service a device token belongs to.
enum class PushTokenType : int {
    Default = 0,
    Voip = 1,
    Huawei = 2,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::PushTokenType)
