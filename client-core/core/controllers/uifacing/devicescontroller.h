#pragma once

#include "core/controllers/uifacing/devicesgeneratedinterface.h"

#include <memory>

struct DeviceInfo;
class QThread;

namespace CoreApi {

class DeviceModelInterface;

// Device list, removal and renaming for the desktop over the devices model:
// the server's records become the interface's, this device first.
class DevicesController : public DevicesGeneratedInterface
{
    Q_OBJECT

public:
    DevicesController(const std::shared_ptr<QThread>& thread, std::shared_ptr<DeviceModelInterface> devicesModel);
    ~DevicesController() override;

    // The interface's operating system for the server's device type.
    static int osForDeviceType(int deviceType);
    static DeviceInfoData deviceInfoData(const DeviceInfo& device);

public slots:
    void requestDeviceList(DeviceListDelegate delegate) override;
    void requestRemoveDevice(qlonglong devHash, DeviceRemovedDelegate delegate) override;
    void updateDeviceName(QString name, DeviceNameDelegate delegate) override;
    void currentDevice(DeviceCurrentDelegate delegate) override;

protected:
    bool doInitialize() override;

private:
    std::shared_ptr<DeviceModelInterface> devicesModel_;
};

}  // namespace CoreApi
