#pragma once

#include <QMetaType>

namespace CoreApi {

// Answers of the device requests, as the desktop receives them.
enum class DeviceListResult : int {
    Success = 0,
    Failure = 1,
    NetworkFailure = 2,
};

enum class DeviceRemoveResult : int {
    Success = 0,
    InvalidDeviceId = 1,
    Failure = 2,
    NetworkFailure = 3,
};

enum class UpdateDeviceNameResult : int {
    Success = 0,
    Failure = 1,
    NetworkFailure = 2,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::DeviceListResult)
Q_DECLARE_METATYPE(CoreApi::DeviceRemoveResult)
Q_DECLARE_METATYPE(CoreApi::UpdateDeviceNameResult)
