#pragma once

// The devices model without a server: requests wait with their callbacks
// until the test answers them. Header-only: only tests that link the models
// use it.

#include "core/models/devicemodelinterface.h"

class FakeDevicesModel : public CoreApi::DeviceModelInterface
{
public:
    FakeDevicesModel()
        : DeviceModelInterface(true)
    {
    }

    void requestDeviceList(DeviceListCallback callback) override { listCallbacks.append(std::move(callback)); }
    void removeDevice(qlonglong devHash, DeviceRemoveCallback callback) override
    {
        removedHashes.append(devHash);
        removeCallbacks.append(std::move(callback));
    }
    void updateCurrentDeviceName(const QString& name, UpdateDeviceNameCallback callback) override
    {
        names.append(name);
        renameCallbacks.append(std::move(callback));
    }
    CurrentDeviceInfo currentDevice() override
    {
        ++currentDeviceCalls;
        return current;
    }

    // Requests that went to the server.
    int requestCount() const { return listCallbacks.size() + removeCallbacks.size() + renameCallbacks.size(); }

    CurrentDeviceInfo current;
    int currentDeviceCalls = 0;
    QList<DeviceListCallback> listCallbacks;
    QList<qlonglong> removedHashes;
    QList<DeviceRemoveCallback> removeCallbacks;
    QList<QString> names;
    QList<UpdateDeviceNameCallback> renameCallbacks;
};
