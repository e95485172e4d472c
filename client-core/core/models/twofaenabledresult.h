#pragma once

#include <QMetaType>

namespace CoreApi {

// Whether two-factor authentication is on; Error when the server answered with one.
enum class TwoFAEnabledResult : int {
    Error = 0,
    Disabled = 1,
    Enabled = 2,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::TwoFAEnabledResult)
