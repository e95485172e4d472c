#pragma once

#include "int64.h"
#include "services/device.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

class DeviceService;

// This device as the devices dialog shows it, and the removal of the others.
// Reading a value not yet known asks the device service for it: the id while
// it is 0 (one request at a time), the rest through one list request.
class DevicePresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Int64 id READ id NOTIFY idChanged)
    Q_PROPERTY(QString ip READ ip NOTIFY ipChanged)
    Q_PROPERTY(int os READ os NOTIFY osChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QDateTime registered READ registered NOTIFY registeredChanged)

public:
    // The program's device service (QML builds it so).
    explicit DevicePresenter(QObject* parent = nullptr);
    DevicePresenter(DeviceService* service, QObject* parent);

    Int64 id();
    QString ip();
    int os();
    QString name();
    QDateTime registered();

signals:
    void idChanged();
    void ipChanged();
    void osChanged();
    void nameChanged();
    void registeredChanged();
    void deviceRemoved(Int64 id);
    void deviceRemovedError(QString error);

public slots:
    void removeDevice(Int64 id);

private slots:
    void onDeviceList(QList<Device> devices);

private:
    void setId(qlonglong id);
    void requestListOnce();

    const QPointer<DeviceService> service_;
    qint64 id_ = 0;
    Device device_;
    bool listRequested_ = false;
    bool idRequestInFlight_ = false;
};
