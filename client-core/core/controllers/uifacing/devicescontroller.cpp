/*
 * Answers the desktop's calls about the account's devices from the devices model, turning the
 * model's records into the interface's own. For the list, a removal and a new name, the model gets
 * a callback holding the caller's delegate, so the answer goes to the delegate without touching
 * the controller again. Without a model the slots return and leave the delegate unanswered, which
 * is why doInitialize has the model checked first.
 */
#include "core/controllers/uifacing/devicescontroller.h"

#include "core/components/dependentcomponents.h"
#include "core/models/devicemodelinterface.h"

#include <QLoggingCategory>
#include <QThread>

namespace {

Q_LOGGING_CATEGORY(lcDevicesController, "c.devcs.cn")

// Shown as an unknown system.
constexpr int kDevicesControllerUnknownOs = 7;

}  // namespace

namespace CoreApi {

DevicesController::DevicesController(const std::shared_ptr<QThread>& thread,
                                     std::shared_ptr<DeviceModelInterface> devicesModel)
    : DevicesGeneratedInterface(true)
    , devicesModel_(std::move(devicesModel))
{
    if (thread)
        moveToThread(thread.get());
    // A queued call copies its arguments by registered type, looked up under the name in the
    // slot's signature; with a name left out, such a call fails at run time.
    qRegisterMetaType<DeviceInfoData>("CoreApi::DeviceInfoData");
    qRegisterMetaType<QList<DeviceInfoData>>("QList<CoreApi::DeviceInfoData>");
    qRegisterMetaType<DeviceListDelegate>("DeviceListDelegate");
    qRegisterMetaType<DeviceRemovedDelegate>("DeviceRemovedDelegate");
    qRegisterMetaType<DeviceNameDelegate>("DeviceNameDelegate");
    qRegisterMetaType<DeviceCurrentDelegate>("DeviceCurrentDelegate");
}

DevicesController::~DevicesController() = default;

bool DevicesController::doInitialize()
{
    if (!dependentComponentsReady({devicesModel_.get()}))
        return false;
    return DevicesGeneratedInterface::doInitialize();
}

int DevicesController::osForDeviceType(int deviceType)
{
    // The two numberings differ: type 2 gives 1 and type 5 gives 3, while 4 has no case and ends
    // as 7 like every other unlisted value.
    switch (deviceType) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 5:
        return 3;
    case 6:
        return 4;
    case 7:
        return 5;
    case 8:
        return 6;
    default:
        return kDevicesControllerUnknownOs;
    }
}

DeviceInfoData DevicesController::deviceInfoData(const DeviceInfo& device)
{
    DeviceInfoData data;
    data.id = device.devHash;
    data.name = QString::fromUtf8(device.name);
    data.registered = device.registered;
    data.ip = QString::fromUtf8(device.ip);
    data.os = osForDeviceType(device.os);
    return data;
}

void DevicesController::requestDeviceList(DeviceListDelegate delegate)
{
    if (!devicesModel_)
        return;
    // Read before the request, so the list is compared with the device that was current when it
    // was asked for.
    const qint64 currentHash = devicesModel_->currentDevice().deviceId;
    // The name, not the controller: the answer may outlive it.
    const QString name = objectName();
    devicesModel_->requestDeviceList([name, currentHash, delegate](DeviceListResult result,
                                                                   QList<DeviceInfo> devices) mutable {
        QList<DeviceInfoData> list;
        for (const DeviceInfo& device : qAsConst(devices)) {
            qCDebug(lcDevicesController).noquote()
                << name << "DevicesController::requestDeviceList" << device.devHash
                << QString::fromUtf8(device.name) << device.registered.toString(Qt::ISODateWithMs)
                << QString::fromUtf8(device.ip) << device.os;
            // With 20 as the current hash, records 10, 20, 30 come out as 20, 10, 30: 10 is
            // appended, 20 goes in front of it, 30 at the end.
            if (device.devHash == currentHash)
                list.prepend(deviceInfoData(device));
            else
                list.append(deviceInfoData(device));
        }
        delegate.callAndRelease(result, list);
    });
}

void DevicesController::requestRemoveDevice(qlonglong devHash, DeviceRemovedDelegate delegate)
{
    if (!devicesModel_)
        return;
    // The model's result carries no hash, so the callback keeps its own copy to hand on.
    devicesModel_->removeDevice(devHash, [devHash, delegate](DeviceRemoveResult result) mutable {
        delegate.callAndRelease(result, devHash);
    });
}

void DevicesController::updateDeviceName(QString name, DeviceNameDelegate delegate)
{
    if (!devicesModel_)
        return;
    devicesModel_->updateCurrentDeviceName(
        name, [delegate](UpdateDeviceNameResult result) mutable { delegate.callAndRelease(result); });
}

void DevicesController::currentDevice(DeviceCurrentDelegate delegate)
{
    if (!devicesModel_)
        return;
    delegate.callAndRelease(devicesModel_->currentDevice().deviceId);
}

}  // namespace CoreApi
