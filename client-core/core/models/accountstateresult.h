#pragma once

#include <QMetaType>

namespace CoreApi {

// Where the account stands; the accounts model never sets NeedRepeatAuthorization itself.
enum class AccountStateResult : int {
    NoAccountPresent = 0,
    AccountRegistrationInProcess = 1,
    AccountRegistrationIncomplete = 2,
    Ready = 3,
    AccountRepeatAuthorizationInProcess = 4,
    NeedSetUserName = 5,
    NeedRepeatAuthorization = 6,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::AccountStateResult)
