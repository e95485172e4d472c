#pragma once

#include "messenger/categoryerror.h"

namespace Messenger {

using DatabaseBrokerError = CategoryError<Error::DatabaseBrokerService>;

}  // namespace Messenger
