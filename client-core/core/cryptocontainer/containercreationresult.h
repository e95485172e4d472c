#pragma once

#include <QMetaType>

namespace CoreApi {

// Outcome of creating a container. The container itself answers Ok,
// NotEnoughtSpace and UnknownError; the others belong to the container manager.
enum class ContainerCreationResult : int {
    Ok = 0,
    IncorrectPassword = 1,
    NotEnoughtSpace = 2,
    AlreadyExist = 3,
    UnknownError = 4,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ContainerCreationResult)
