#pragma once

#include "core/components/corecomponent.h"
#include "core/components/delegate.h"
#include "core/controllers/uifacing/deviceinfodata.h"
#include "core/models/deviceresulttypes.h"

#include <QList>
#include <QString>

using DeviceListDelegate = Delegate<void(CoreApi::DeviceListResult, QList<CoreApi::DeviceInfoData>)>;
using DeviceRemovedDelegate = Delegate<void(CoreApi::DeviceRemoveResult, qlonglong)>;
using DeviceNameDelegate = Delegate<void(CoreApi::UpdateDeviceNameResult)>;
using DeviceCurrentDelegate = Delegate<void(qint64)>;

namespace CoreApi {

// The desktop's entry to the account's devices.
class DevicesGeneratedInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

public slots:
    // This device first, the others in the server's order.
    virtual void requestDeviceList(DeviceListDelegate delegate) = 0;
    // The delegate gets the hash it was asked for, whatever the answer.
    virtual void requestRemoveDevice(qlonglong devHash, DeviceRemovedDelegate delegate) = 0;
    virtual void updateDeviceName(QString name, DeviceNameDelegate delegate) = 0;
    // Answered at once, without the server.
    virtual void currentDevice(DeviceCurrentDelegate delegate) = 0;
};

}  // namespace CoreApi
