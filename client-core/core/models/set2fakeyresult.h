#pragma once

#include <QMetaType>

namespace CoreApi {

// The outcome of setting or removing the account's two-factor key.
enum class Set2FAKeyResult : int {
    Ok = 0,
    InvalidParams = 1,
    NewKeyVerificationCodeNotMatch = 2,
    OldKeyVerificationCodeNotMatch = 3,
    InternalServerError = 4,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::Set2FAKeyResult)
