/*
 * Fetches the current device's data on demand and passes the removal of a device on to the
 * service. A getter without a value sends a request and returns the empty value; the answer comes
 * back as a service signal, and the change signals then make bindings read again. The id has to be
 * known before a device list can be used, since this device's entry is found by it.
 */
#include "presenters/devicepresenter.h"

#include "serviceregistry.h"
#include "services/deviceservice.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDevicePresenter, "app.devicePresenter", QtWarningMsg)

namespace {

constexpr char kNoDeviceServiceForPresenter[] = "Device service isn't available";

}  // namespace

DevicePresenter::DevicePresenter(QObject* parent)
    : DevicePresenter(ServiceRegistry::instance().get<DeviceService>().get(), parent)
{
}

DevicePresenter::DevicePresenter(DeviceService* service, QObject* parent)
    : QObject(parent)
    , service_(service)
{
    if (!service_) {
        qCCritical(lcDevicePresenter).noquote() << "makeConnection" << kNoDeviceServiceForPresenter;
        return;
    }
    connect(service_, &DeviceService::currentDeviceId, this, &DevicePresenter::setId);
    connect(service_, &DeviceService::deviceList, this, &DevicePresenter::onDeviceList);
    connect(service_, &DeviceService::deviceRemoved, this, [this](qlonglong id) { emit deviceRemoved(Int64(id)); });
    connect(service_, &DeviceService::deviceRemovedError, this, &DevicePresenter::deviceRemovedError);
}

void DevicePresenter::setId(qlonglong id)
{
    // Any answer ends the request, whichever reader asked.
    idRequestInFlight_ = false;
    if (id == id_)
        return;
    id_ = id;
    emit idChanged();
}

Int64 DevicePresenter::id()
{
    if (id_ != 0)
        return Int64(id_);
    if (!service_) {
        qCCritical(lcDevicePresenter).noquote() << "id" << kNoDeviceServiceForPresenter;
        return Int64(0);
    }
    // Bindings read this often; the id needs one answer.
    if (!idRequestInFlight_)
        idRequestInFlight_ = service_->requestCurrentDeviceId();
    // The answer arrives in setId(). A request call that returned false leaves the flag clear, so
    // the next read asks again.
    return Int64(0);
}

void DevicePresenter::requestListOnce()
{
    if (listRequested_)
        return;
    if (!service_) {
        qCCritical(lcDevicePresenter).noquote() << "requestDeviceList" << kNoDeviceServiceForPresenter;
        return;
    }
    // Set only once a service is there, and before the call: ip, os, name and registered read one
    // after another send a single request.
    listRequested_ = true;
    service_->requestDeviceList();
}

QString DevicePresenter::ip()
{
    if (device_.ip.isEmpty())
        requestListOnce();
    return device_.ip;
}

int DevicePresenter::os()
{
    if (device_.os == Device::Unknown)
        requestListOnce();
    return int(device_.os);
}

QString DevicePresenter::name()
{
    if (device_.name.isEmpty())
        requestListOnce();
    return device_.name;
}

QDateTime DevicePresenter::registered()
{
    if (!device_.registered.isValid())
        requestListOnce();
    return device_.registered;
}

void DevicePresenter::onDeviceList(QList<Device> devices)
{
    // Uses id() and not id_, so an unknown id is also requested here.
    const qint64 current = id();
    if (current == 0)
        return;
    const auto it = std::find_if(devices.cbegin(), devices.cend(),
                                 [current](const Device& device) { return device.id == current; });
    if (it == devices.cend() || *it == device_)
        return;
    // Stored before the four signals, so a slot on the first of them already reads the whole new
    // entry.
    device_ = *it;
    emit ipChanged();
    emit osChanged();
    emit nameChanged();
    emit registeredChanged();
}

void DevicePresenter::removeDevice(Int64 id)
{
    if (!service_) {
        qCCritical(lcDevicePresenter).noquote() << "removeDevice" << kNoDeviceServiceForPresenter;
        return;
    }
    // The outcome comes later, as deviceRemoved or deviceRemovedError.
    service_->requestRemoveDevice(id);
}
