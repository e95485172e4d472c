#pragma once

#include "core/utils/singleshottimer.h"

#include <QString>

#include <memory>

// A get-or-create of the comments chat of a page, waiting for the server or
// for the chat.
struct PendingJoinByUrl
{
    // 0 until the server has answered.
    qint64 serverChatId = 0;
    std::shared_ptr<SingleShotTimer> timer;
    QString parentUrl;
    QString referrerUrl;
};
