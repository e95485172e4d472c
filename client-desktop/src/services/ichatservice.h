#pragma once

#include "core/components/delegate.h"
#include "iclientservice.h"

#include <QByteArray>
#include <QSize>

using ChatAvatarDelegate = Delegate<void(qint64, QByteArray)>;

// The chat service as the image responses use it. Stand-in: the full
// interface is still to come.
class IChatService : public IClientService
{
    Q_OBJECT

public:
    using IClientService::IClientService;

    // The small avatar up to 128 x 128, else the big one; empty bytes without
    // a core. Answers on the delegate's thread.
    virtual void requestChatAvatar(qint64 chatId, QSize size, ChatAvatarDelegate delegate) = 0;
};
