/*
 * A two-valued connection state, declared as a metatype so that QVariant can carry it.
 */
#pragma once

#include <QMetaType>

namespace CoreApi {

enum class OnlineStatus : int {
    Offline = 0,
    Online = 1,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::OnlineStatus)
