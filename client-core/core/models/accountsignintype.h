#pragma once

#include <QMetaType>

namespace CoreApi {

// Whether a verified phone or e-mail code opened an account that already had
// a name of its own.
enum class AccountSignInType : int {
    FirstSignIn = 0,
    SecondSignIn = 1,
    Unknown = 2,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::AccountSignInType)
