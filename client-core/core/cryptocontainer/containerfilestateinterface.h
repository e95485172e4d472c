#pragma once

namespace CoreApi {

// What the container's file objects switch in the core state: the single
// flag that a container file is being written. The core's state dispatcher
// implements it; the container only hands it on to its file objects.
class ContainerFileStateInterface
{
public:
    virtual ~ContainerFileStateInterface() = default;
    // Reports whether the state changed.
    virtual bool setWritingContainerFileState(bool writing) = 0;
};

}  // namespace CoreApi
