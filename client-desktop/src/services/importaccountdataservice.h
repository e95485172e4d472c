#pragma once

#include "core/core/apigeneratedinterface.h"
#include "iclientservice.h"

#include <memory>

// Relays the core's account-data import. Stand-in: it only holds the core
// for now; the full class is still to come.
class ImportAccountDataService : public IClientService
{
    Q_OBJECT

public:
    explicit ImportAccountDataService(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent = nullptr);
    ~ImportAccountDataService() override;

private:
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> core_;
};
