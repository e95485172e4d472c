#pragma once

#include "messenger/categoryerror.h"

namespace Messenger {

using HttpError = CategoryError<Error::HTTPError>;

}  // namespace Messenger
