#pragma once

#include "core/network/frontcommandhandler.h"

// The modified-chats answers, which come in parts: the fourth form (0x8863),
// a binary-stream list of chat infos, and the sixth (0x8868), a list of
// ModifiedChatsInfoV6Item. The request's watchdog ends with the last part.
class FrontModifiedChatsHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 ModifiedChatsV4Result = 0x8863;
    static constexpr quint16 ModifiedChatsV6Result = 0x8868;

    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
