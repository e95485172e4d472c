#pragma once

#include "core/network/frontcommandhandler.h"

// The notification that a user's activity status changed (typing and the like).
class FrontContactActivityHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 ContactActivityStatusChanged = 0x0829;

    QVector<quint16> commands() const override { return {ContactActivityStatusChanged}; }
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
