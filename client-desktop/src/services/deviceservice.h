#pragma once

#include "iclientservice.h"
#include "services/device.h"

#include <QList>
#include <QString>

#include <memory>

class CoreService;

// The account's devices: the list, this device's id and the removal of
// another device, through the core's devices manager. Every answer is a
// signal, so whoever shows devices hears every request's result. Requests
// return whether they were sent (not without the manager).
class DeviceService : public IClientService
{
    Q_OBJECT

public:
    explicit DeviceService(std::shared_ptr<CoreService> coreService, QObject* parent = nullptr);
    ~DeviceService() override;

signals:
    void deviceList(QList<Device> devices);
    void deviceListError(QString error);
    void deviceRemoved(qlonglong deviceId);
    void currentDeviceId(qlonglong deviceId);
    void deviceRemovedError(QString error);

public slots:
    bool requestDeviceList();
    bool requestCurrentDeviceId();
    bool requestRemoveDevice(qlonglong id);

private:
    const std::shared_ptr<CoreService> coreService_;
};
