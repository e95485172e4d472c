#include "services/statisticservice.h"

StatisticService::StatisticService(QObject* parent)
    : IClientService(parent)
{
}

StatisticService::~StatisticService() = default;
