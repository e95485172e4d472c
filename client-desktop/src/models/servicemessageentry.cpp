#include "models/servicemessageentry.h"

ServiceMessageEntry::ServiceMessageEntry(qint64 id, int kind)
    : MessageEntry(id, Service)
    , kind_(kind)
{
}

ServiceMessageEntry::~ServiceMessageEntry() = default;

void ServiceMessageEntry::setServiceData(qint64 deviceId, const QString& device, const QString& address,
                                         const QString& third)
{
    newDeviceId_ = deviceId;
    newDevice_ = device;
    newDeviceAddress_ = address;
    newDeviceThird_ = third;
}
