#pragma once

#include "core/network/frontcommandhandler.h"

// One-to-one call signalling from the server: the call notifications and the
// results of the client call, of starting and of accepting a call.
class FrontCallHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 ServerCall = 0x0902;
    static constexpr quint16 ServerCallConfirm = 0x0908;
    static constexpr quint16 CallError = 0x0909;
    static constexpr quint16 BreakCall = 0x090A;
    static constexpr quint16 UdpPortCatchConfirm = 0x0910;
    static constexpr quint16 StartRinging = 0x0912;
    static constexpr quint16 StopRinging = 0x0913;
    static constexpr quint16 ClientCallResult = 0x8901;
    static constexpr quint16 StartCallResult = 0x8914;
    static constexpr quint16 AcceptCallResult = 0x8915;

    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
