#pragma once

#include "iclientservice.h"

// Reports info-bubble clicks to the core's analytics. Stand-in: only the
// service's start and stop for now; the full class is still to come.
class StatisticService : public IClientService
{
    Q_OBJECT

public:
    explicit StatisticService(QObject* parent = nullptr);
    ~StatisticService() override;
};
