#pragma once

#include "core/components/corecomponent.h"
#include "core/models/currentdeviceinfo.h"
#include "core/models/deviceresulttypes.h"
#include "core/network/deviceinfo.h"

#include <QList>
#include <QString>

#include <functional>

namespace CoreApi {

// The account's devices as the front server knows them. Lives on the core
// execution thread and is called there directly; each callback is called at
// most once, on that thread.
class DeviceModelInterface : public CoreComponent
{
    Q_OBJECT

public:
    using DeviceListCallback = std::function<void(CoreApi::DeviceListResult, QList<DeviceInfo>)>;
    using DeviceRemoveCallback = std::function<void(CoreApi::DeviceRemoveResult)>;
    using UpdateDeviceNameCallback = std::function<void(CoreApi::UpdateDeviceNameResult)>;

    using CoreComponent::CoreComponent;

    virtual void requestDeviceList(DeviceListCallback callback) = 0;
    virtual void removeDevice(qlonglong devHash, DeviceRemoveCallback callback) = 0;
    virtual void updateCurrentDeviceName(const QString& name, UpdateDeviceNameCallback callback) = 0;
    // Asks no server.
    virtual CurrentDeviceInfo currentDevice() = 0;
};

}  // namespace CoreApi
