#pragma once

#include "services/device.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

class DeviceService;

// The account's other devices, in the server's order; this device is never a
// row. Fills itself from the device service's broadcasts.
class DeviceListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        Invalid = Qt::UserRole + 1,
        Id,
        Ip,
        Os,
        Name,
        Registered,
        RoleCount,
    };
    Q_ENUM(Role)

    // The program's device service (QML builds it so).
    explicit DeviceListModel(QObject* parent = nullptr);
    DeviceListModel(DeviceService* service, QObject* parent);

    int count() const { return devices_.size(); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private slots:
    void onLoadDevices(QList<Device> devices);
    void onDeviceRemoved(qlonglong id);
    void onCurrentDeviceId(qlonglong id);

private:
    const QPointer<DeviceService> service_;
    QList<Device> devices_;
    qint64 currentDeviceId_ = 0;
};
