#pragma once

#include "core/models/devicemodelinterface.h"

#include <QHash>

#include <memory>

class FrontendConnectionInterface;
class LocalSettingsStorage;
class QThread;

namespace CoreApi {

class PlatformInterface;

// Lists and removes the account's devices and renames this one through the
// front connection. Each callback waits under its request number until the
// matching result arrives; the connection answers every request it takes,
// a time-out included, so the model keeps no timer of its own.
class DevicesModel : public DeviceModelInterface
{
    Q_OBJECT

public:
    DevicesModel(const std::shared_ptr<QThread>& thread, std::shared_ptr<PlatformInterface> platform,
                 std::shared_ptr<FrontendConnectionInterface> frontendConnection,
                 std::shared_ptr<LocalSettingsStorage> settingsStorage);
    ~DevicesModel() override;

    void requestDeviceList(DeviceListCallback callback) override;
    void removeDevice(qlonglong devHash, DeviceRemoveCallback callback) override;
    void updateCurrentDeviceName(const QString& name, UpdateDeviceNameCallback callback) override;
    CurrentDeviceInfo currentDevice() override;

    // The server's 64-bit result codes in the interface's terms.
    static DeviceListResult deviceListResult(quint64 result);
    static DeviceRemoveResult deviceRemoveResult(quint64 result);
    static UpdateDeviceNameResult updateDeviceNameResult(quint64 result);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onDeviceListReceived(qulonglong opaqueData, qulonglong result, QList<DeviceInfo> devList);
    void onDeviceRemoved(qulonglong opaqueData, qulonglong result, int rowsDeleted);
    void onCurrentDeviceNameUpdatedWithResult(qulonglong opaqueData, qulonglong result);

private:
    QByteArray deviceIdSeed();

    QHash<qulonglong, DeviceListCallback> listRequests_;
    QHash<qulonglong, DeviceRemoveCallback> removeRequests_;
    QHash<qulonglong, UpdateDeviceNameCallback> renameRequests_;
    std::shared_ptr<FrontendConnectionInterface> frontendConnection_;
    std::shared_ptr<PlatformInterface> platform_;
    std::shared_ptr<LocalSettingsStorage> settingsStorage_;
    // The seed when no storage keeps it, so that the id stays the same.
    QByteArray unstoredSeed_;
};

}  // namespace CoreApi
