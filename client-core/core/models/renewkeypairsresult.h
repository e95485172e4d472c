#pragma once

#include <QMetaType>

namespace CoreApi {

// The outcome of replacing the device's key pairs and certificates.
enum class RenewKeyPairsResult : int {
    Ok = 0,
    WrongAccountState = 1,
    WrongOnlineState = 2,
    TooOftenError = 3,
    UnknownError = 4,
    NetworkError = 5,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::RenewKeyPairsResult)
