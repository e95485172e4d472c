#include "services/containerfileservice.h"

ContainerFileService::ContainerFileService(QObject* parent)
    : IClientService(parent)
{
}

ContainerFileService::~ContainerFileService() = default;
