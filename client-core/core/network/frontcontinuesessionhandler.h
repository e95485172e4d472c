#pragma once

#include "core/network/frontcommandhandler.h"

// The answer 0x88B8 to both forms of the session continuation.
class FrontContinueSessionHandler : public FrontCommandHandler
{
public:
    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
