#pragma once

#include <QMetaType>

namespace CoreApi {

// The kinds of push token the desktop registers.
enum class PushTokenType : int {
    Default = 0,
    Voip = 1,
    Huawei = 2,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::PushTokenType)
