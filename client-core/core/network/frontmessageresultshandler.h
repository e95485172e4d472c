#pragma once

#include "core/network/frontcommandhandler.h"

// The single-packet results of the message-side requests: read pointers,
// unread counts, device horizons, chats with unread service messages,
// messages to chats that are not secret, deletion of messages.
class FrontMessageResultsHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 UpdateChatLastReadPtrResult = 0x8856;
    static constexpr quint16 ChatUnreadMessageCountResult = 0x8857;
    static constexpr quint16 MoveChatDeviceHorizonsResult = 0x8869;
    static constexpr quint16 ChatsWithUnreadServiceMessageResult = 0x886A;
    static constexpr quint16 SetChatsLastReadServiceMessageResult = 0x886B;
    static constexpr quint16 SendNonSecretChatMessageResult = 0x8A15;
    static constexpr quint16 DeleteMessagesResult = 0x8C09;

    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
