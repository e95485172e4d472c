#pragma once

#include "core/utils/singleshottimer.h"

#include <QString>

#include <memory>

// A join of a chat by its server id and join key, waiting for the server or
// for the chat.
struct PendingJoinByKey
{
    qint64 serverChatId = 0;
    // Armed once the server has accepted the join.
    std::shared_ptr<SingleShotTimer> timer;
    qint64 key = 0;
    QString referrerUrl;
    // The channel-list URL the join comes from, else empty.
    QString autoJoinUrl;
};
