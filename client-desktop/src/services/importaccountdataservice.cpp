/*
 * Takes shared ownership of the core it is constructed with and does nothing further with it here.
 */
#include "services/importaccountdataservice.h"

ImportAccountDataService::ImportAccountDataService(std::shared_ptr<CoreApi::ApiGeneratedInterface> core,
                                                   QObject* parent)
    : IClientService(parent)
    , core_(std::move(core))
{
}

ImportAccountDataService::~ImportAccountDataService() = default;
