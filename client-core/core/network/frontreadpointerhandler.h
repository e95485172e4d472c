#pragma once

#include "core/network/frontcommandhandler.h"

// A read pointer that moved, as the server tells it (0x085C).
class FrontReadPointerHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 ReadPointerNotification = 0x085C;

    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
