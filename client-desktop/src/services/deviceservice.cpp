/*
 * Defines just the constructor, which passes the parent on, and the destructor.
 */
#include "services/deviceservice.h"

DeviceService::DeviceService(QObject* parent)
    : IClientService(parent)
{
}

DeviceService::~DeviceService() = default;
