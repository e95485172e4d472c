/*
 * Fixes the integer values of an avatar update's outcomes and lets QVariant carry them.
 */
#pragma once

#include <QMetaType>

namespace CoreApi {

enum class UpdateAvatarResult : int {
    Ok = 0,
    AvatarOversize = 1,
    IdNotFound = 2,
    UnknownError = 3,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::UpdateAvatarResult)
