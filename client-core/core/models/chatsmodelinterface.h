#pragma once

#include "core/components/corecomponent.h"

// The chats model as the account import sees it. Lives on the core execution
// thread and is called there directly.
class ChatsModelInterface : public CoreComponent
{
    Q_OBJECT

public:
    using CoreComponent::CoreComponent;

    // Asks the server for the account's group chats; the answers are the
    // model's own business.
    virtual void requestUserGroupChats() = 0;
};
