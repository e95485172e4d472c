#pragma once

#include <QMetaType>

namespace CoreApi {

// The outcome of a password change.
enum class ChangeLoginPasswordResult : int {
    Ok = 0,
    OldPasswordRejected = 1,
    SamePassword = 2,
    UnknownError = 3,
    NetworkError = 4,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ChangeLoginPasswordResult)
