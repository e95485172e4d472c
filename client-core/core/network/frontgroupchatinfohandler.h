#pragma once

#include "core/network/frontcommandhandler.h"

// The answers that describe a group chat: its information by id, by link,
// for the chat list, and the parts that changed since the known hashes.
class FrontGroupChatInfoHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 GetGroupChatV4Result = 0x8B1B;
    static constexpr quint16 GetChatInfoByChatIdResult = 0x8B2B;
    static constexpr quint16 GetLinkedChatInfoByUrlResult = 0x8B2D;
    static constexpr quint16 CheckAndGetChatInfoIfChangedResult = 0x8B33;

    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
