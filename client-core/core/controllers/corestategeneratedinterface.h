#pragma once

#include <QString>

#include <memory>

namespace CoreApi {

// A read-only view of the core's activity flags.
class CoreStateGeneratedInterface
{
public:
    virtual ~CoreStateGeneratedInterface() = default;
    virtual bool isOnlineState() const = 0;
    virtual bool isConnectingToFrontendState() const = 0;
    virtual bool isWritingContainerFileState() const = 0;
    // Names the lowest flag that changed, or empty when none did.
    virtual QString describeChange() const = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::CoreStateGeneratedInterface>)
