#include "services/deviceservice.h"

#include "core/controllers/uifacing/devicesgeneratedinterface.h"
#include "services/corecalls.h"
#include "services/coreservice.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDeviceService, "app.deviceService")

using Devices = CoreApi::DevicesGeneratedInterface;

namespace {

std::shared_ptr<Devices> devicesManagerOf(const std::shared_ptr<CoreService>& coreService, const QObject& service,
                                          const char* operation)
{
    auto manager = coreService ? coreService->devicesManager() : nullptr;
    if (!manager)
        qCCritical(lcDeviceService).noquote() << service.objectName() << operation << "Device manager not available";
    return manager;
}

}  // namespace

DeviceService::DeviceService(std::shared_ptr<CoreService> coreService, QObject* parent)
    : IClientService(parent)
    , coreService_(std::move(coreService))
{
    setObjectName(QStringLiteral("DeviceService"));
    qRegisterMetaType<Device>("Device");
    qRegisterMetaType<QList<Device>>("QList<Device>");
}

DeviceService::~DeviceService() = default;

bool DeviceService::requestDeviceList()
{
    const DeviceListDelegate delegate(this, [this](CoreApi::DeviceListResult result,
                                                   QList<CoreApi::DeviceInfoData> records) {
        switch (result) {
        case CoreApi::DeviceListResult::Success: {
            QList<Device> devices;
            devices.reserve(records.size());
            for (const CoreApi::DeviceInfoData& record : records)
                devices.append(Device::fromCore(record));
            emit deviceList(devices);
            break;
        }
        case CoreApi::DeviceListResult::NetworkFailure:
            emit deviceListError(tr("Network error."));
            break;
        default:
            emit deviceListError(tr("Unknown error."));
            break;
        }
    });
    return CoreCalls::queueToManager(devicesManagerOf(coreService_, *this, "requestDeviceList"),
                                     [delegate](Devices& manager) { manager.requestDeviceList(delegate); });
}

bool DeviceService::requestCurrentDeviceId()
{
    const DeviceCurrentDelegate delegate(this, [this](qint64 id) { emit currentDeviceId(id); });
    return CoreCalls::queueToManager(devicesManagerOf(coreService_, *this, "requestCurrentDeviceId"),
                                     [delegate](Devices& manager) { manager.currentDevice(delegate); });
}

bool DeviceService::requestRemoveDevice(qlonglong id)
{
    const DeviceRemovedDelegate delegate(this, [this](CoreApi::DeviceRemoveResult result, qlonglong deviceId) {
        switch (result) {
        case CoreApi::DeviceRemoveResult::Success:
            emit deviceRemoved(deviceId);
            break;
        case CoreApi::DeviceRemoveResult::InvalidDeviceId:
            emit deviceRemovedError(tr("Invalid ID."));
            break;
        case CoreApi::DeviceRemoveResult::NetworkFailure:
            emit deviceRemovedError(tr("Network error."));
            break;
        default:
            emit deviceRemovedError(tr("Unknown error."));
            break;
        }
    });
    return CoreCalls::queueToManager(devicesManagerOf(coreService_, *this, "requestRemoveDevice"),
                                     [id, delegate](Devices& manager) { manager.requestRemoveDevice(id, delegate); });
}
