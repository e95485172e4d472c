#pragma once

#include "core/components/netifaceinfo.h"

#include <QList>

namespace CoreApi {

// Implemented by a QObject (the network manager) that declares these as slots;
// the platform connects its connectivity notifications to them.
class NetworkListenerInterface
{
public:
    virtual ~NetworkListenerInterface() = default;

    virtual void networkOffline() = 0;
    virtual void networkOnline() = 0;
    virtual void networkConfigChanged(QList<NetIfaceInfo> configurations) = 0;
};

}  // namespace CoreApi
