#include "services/containerfileservice.h"

ContainerFileService::ContainerFileService(QObject* parent)
    : IContainerFileService(parent)
{
}

ContainerFileService::~ContainerFileService() = default;

qint64 ContainerFileService::exportFilePartToMemory(qint64, qint64, const QString&, int)
{
    return 0;
}

qint64 ContainerFileService::exportFileToMemory(qint64, qint64, const QString&)
{
    return 0;
}
