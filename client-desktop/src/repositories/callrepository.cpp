#include "repositories/callrepository.h"

CallRepository::CallRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent)
    : ICallRepository(parent)
    , core_(core)
{
    setObjectName(QStringLiteral("CallRepository"));
}

CallRepository::~CallRepository() = default;

