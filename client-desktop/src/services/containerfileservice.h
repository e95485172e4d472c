#pragma once

#include "iclientservice.h"

// Copies files between the encrypted container and the disk. Stand-in: only
// the service's start and stop for now; the full class is still to come.
class ContainerFileService : public IClientService
{
    Q_OBJECT

public:
    explicit ContainerFileService(QObject* parent = nullptr);
    ~ContainerFileService() override;
};
