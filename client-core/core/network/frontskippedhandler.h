#pragma once

#include "core/network/frontcommandhandler.h"

// The server's keep-alive 0x0816: nothing in it is used, its body is skipped.
class FrontSkippedHandler : public FrontCommandHandler
{
public:
    QVector<quint16> commands() const override { return {0x0816}; }
    bool handle(FrontendConnection&, quint16, FrontBodyReader&) override { return true; }
};
