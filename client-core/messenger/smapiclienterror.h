#pragma once

#include "messenger/categoryerror.h"

namespace Messenger {
namespace smapi {
namespace client {

using SMAPIClientError = CategoryError<Error::SMAPIClient>;

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
