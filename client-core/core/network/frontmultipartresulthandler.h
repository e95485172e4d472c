#pragma once

#include "core/network/frontcommandhandler.h"

// The request-bound results that come in parts: each part is added to its
// request's watchdog, and the last one hands the joined payload to the result
// handler the request registered. The code itself is not looked at.
class FrontMultiPartResultHandler : public FrontCommandHandler
{
public:
    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
