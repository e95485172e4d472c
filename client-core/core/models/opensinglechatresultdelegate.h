#pragma once

#include "core/components/delegate.h"
#include "core/models/chatsmodeltypes.h"

// (result, chat id): the chat id is 0 unless the result is 0.
using OpenSingleChatResultDelegate = Delegate<void(CoreApi::OpenSingleChatResult, qint64)>;
