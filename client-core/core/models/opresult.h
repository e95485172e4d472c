#pragma once

#include <QMetaType>

namespace CoreApi {

// The outcome of a simple account operation, such as asking for a new code.
enum class OpResult : int {
    Ok = 0,
    Fail = 1,
    TooOften = 2,
    Expired = 3,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::OpResult)
