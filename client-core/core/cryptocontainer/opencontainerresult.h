#pragma once

#include <QMetaType>

namespace CoreApi {

// Outcome of opening a container. The container itself answers Ok, WrongPass
// and UnknownError; the others belong to the container manager.
enum class OpenContainerResult : int {
    Ok = 0,
    OpeningInProgress = 1,
    AlreadyOpened = 2,
    WrongPass = 3,
    UnknownError = 4,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::OpenContainerResult)
