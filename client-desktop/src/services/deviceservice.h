#pragma once

#include "iclientservice.h"

// The account's devices. Stand-in: only the service object for now; the full
// class is still to come.
class DeviceService : public IClientService
{
    Q_OBJECT

public:
    explicit DeviceService(QObject* parent = nullptr);
    ~DeviceService() override;
};
