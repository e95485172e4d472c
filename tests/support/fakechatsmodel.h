#pragma once

// The chats model without a server: requests are counted. Header-only: only
// tests that link the models use it.

#include "core/models/chatsmodelinterface.h"

class FakeChatsModel : public ChatsModelInterface
{
public:
    FakeChatsModel()
        : ChatsModelInterface(true)
    {
    }

    void requestUserGroupChats() override { ++userGroupChatsRequests; }

    int userGroupChatsRequests = 0;
};
