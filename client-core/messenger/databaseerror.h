#pragma once

#include "messenger/categoryerror.h"

namespace Messenger {

using DatabaseError = CategoryError<Error::Database>;

}  // namespace Messenger
