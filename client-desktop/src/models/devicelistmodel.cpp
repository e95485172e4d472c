/*
 * Shows the account's devices except the one the program runs on. The constructor subscribes to
 * the device service and then asks it for the current device's id and for the list; the two
 * answers may come in either order. If the id is known first, onLoadDevices() leaves that device
 * out, and if the list is first, onCurrentDeviceId() takes its row away.
 */
#include "models/devicelistmodel.h"

#include "int64.h"
#include "serviceregistry.h"
#include "services/deviceservice.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDeviceListModel, "app.deviceListModel", QtWarningMsg)

namespace {

constexpr char kNoDeviceServiceForList[] = "Device service isn't available";

}  // namespace

DeviceListModel::DeviceListModel(QObject* parent)
    : DeviceListModel(ServiceRegistry::instance().get<DeviceService>().get(), parent)
{
}

DeviceListModel::DeviceListModel(DeviceService* service, QObject* parent)
    : QAbstractListModel(parent)
    , service_(service)
{
    // Without a service the model stays empty for good, since nothing is connected or requested.
    if (!service_) {
        qCCritical(lcDeviceListModel).noquote() << "makeConnections" << kNoDeviceServiceForList;
        qCCritical(lcDeviceListModel).noquote() << "initModel" << kNoDeviceServiceForList;
        return;
    }
    connect(service_, &DeviceService::deviceList, this, &DeviceListModel::onLoadDevices);
    connect(service_, &DeviceService::deviceRemoved, this, &DeviceListModel::onDeviceRemoved);
    connect(service_, &DeviceService::currentDeviceId, this, &DeviceListModel::onCurrentDeviceId);
    // Requested only after the connections are made, so an answer sent during the call is not
    // missed.
    service_->requestCurrentDeviceId();
    service_->requestDeviceList();
}

int DeviceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : devices_.size();
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const
{
    // Standard Qt roles such as Qt::DisplayRole lie below this range, so a view asking for them
    // gets an empty value and a logged warning.
    if (role < Invalid || role >= RoleCount) {
        qCWarning(lcDeviceListModel).noquote() << "intToRole" << "Role not in range!";
        return {};
    }
    if (!index.isValid() || index.row() >= devices_.size())
        return {};
    const Device& device = devices_.at(index.row());
    switch (Role(role)) {
    case Id:
        return QVariant::fromValue(Int64(device.id));
    case Ip:
        return device.ip;
    case Os:
        return int(device.os);
    case Name:
        return device.name;
    case Registered:
        return device.registered;
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const
{
    return {
        {Id, "id"}, {Ip, "ip"}, {Os, "os"}, {Name, "name"}, {Registered, "registered"},
    };
}

void DeviceListModel::onCurrentDeviceId(qlonglong id)
{
    currentDeviceId_ = id;
    // Reuses the removal of a device to drop this device's row; it does nothing when the list
    // hasn't arrived yet.
    onDeviceRemoved(id);
}

void DeviceListModel::onDeviceRemoved(qlonglong id)
{
    for (int row = 0; row < devices_.size(); ++row) {
        if (devices_.at(row).id != id)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        devices_.removeAt(row);
        endRemoveRows();
        emit countChanged();
        // Leaves the loop at once, as the removal has shifted the rows after this one.
        return;
    }
}

void DeviceListModel::onLoadDevices(QList<Device> devices)
{
    // Zero means the current id is not known yet, so the list is taken whole.
    if (currentDeviceId_ != 0) {
        const auto current = std::find_if(devices.begin(), devices.end(),
                                          [this](const Device& device) { return device.id == currentDeviceId_; });
        if (current != devices.end())
            devices.erase(current);
    }
    // Compared after this device is taken out, because devices_ never holds it once its id is
    // known. A repeated identical list then causes no signals.
    if (devices == devices_)
        return;
    if (devices_.isEmpty()) {
        // The list has at least one device here, since two empty lists were equal above, so the
        // last row is never -1. Three devices announce rows 0 to 2.
        beginInsertRows(QModelIndex(), 0, devices.size() - 1);
        devices_ = std::move(devices);
        endInsertRows();
    } else {
        beginResetModel();
        devices_ = std::move(devices);
        endResetModel();
    }
    emit countChanged();
}
