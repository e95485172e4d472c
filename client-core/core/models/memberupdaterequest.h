#pragma once

#include "core/components/delegate.h"
#include "core/controllers/chatresulttypes.h"
#include "core/models/contactidwithdescription.h"

#include <QList>

using ChatMembersResultDelegate = Delegate<void(CoreApi::UpdateChatMembersResult)>;

// A member addition or removal waiting for the server, under the request id
// the server echoes.
struct MemberUpdateRequest
{
    qint64 chatId = 0;
    ChatMembersResultDelegate delegate;
    QList<CoreApi::ContactIdWithDescription> membersToAdd;
    QList<qint64> membersToRemove;
};
