#pragma once

#include <QMetaType>

namespace CoreApi {

// Whether the two-factor code given during a sign-in was accepted.
enum class TwoFAValidationCodeCheckResult : int {
    Valid = 0,
    Wrong = 1,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::TwoFAValidationCodeCheckResult)
