#pragma once

#include "core/network/frontcommandhandler.h"

// The chat notifications: a member's activity in a group chat, and a new
// link of a chat, which the client only logs.
class FrontChatNotificationHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 GroupChatActivityStatus = 0x0B09;
    static constexpr quint16 NewChatUrl = 0x0B54;

    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
