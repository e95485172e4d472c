#pragma once

#include "core/components/delegate.h"
#include "iclientservice.h"

#include <QByteArray>
#include <QSize>

using ContactAvatarDelegate = Delegate<void(qint64, QByteArray)>;

// The contact service as the image responses use it. Stand-in: the full
// interface is still to come.
class IContactService : public IClientService
{
    Q_OBJECT

public:
    using IClientService::IClientService;

    // The small avatar when the size fits into it, else the big one; empty
    // bytes without a core. Answers on the delegate's thread.
    virtual void requestContactBigAvatar(qint64 contactId, QSize size, ContactAvatarDelegate delegate) = 0;
};
