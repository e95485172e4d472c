#pragma once

#include "core/network/frontcommandhandler.h"

// The server's nonce 0x0814 and the login result 0x8801.
class FrontLoginHandler : public FrontCommandHandler
{
public:
    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
