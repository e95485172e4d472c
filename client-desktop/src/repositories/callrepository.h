#pragma once

#include "core/core/apigeneratedinterface.h"
#include "repositories/icallrepository.h"

#include <memory>

// Calls through the core's call controller.
// Stand-in: only what the client uses; the full class is still to come.
class CallRepository : public ICallRepository
{
    Q_OBJECT

public:
    CallRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent = nullptr);
    ~CallRepository() override;


private:
    const std::weak_ptr<CoreApi::ApiGeneratedInterface> core_;
};
