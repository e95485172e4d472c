#pragma once

#include <QMetaType>

namespace CoreApi {

// By the search answer it comes from: Added once a found contact is listed.
enum class AddContactByHashResult : int {
    Added = 0,
    Exist = 1,
    NotFound = 2,
    Pending = 3,
    UnknownError = 4,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::AddContactByHashResult)
