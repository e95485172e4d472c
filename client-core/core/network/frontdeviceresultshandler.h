#pragma once

#include "core/network/frontcommandhandler.h"

// The answers to the device requests (rename, list, remove), the VoIP push
// token and the messaging error report.
class FrontDeviceResultsHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 DeviceNameUpdatedResult = 0x8824;
    static constexpr quint16 DeviceListResult = 0x8825;
    static constexpr quint16 DeviceRemovedResult = 0x8826;
    static constexpr quint16 SaveAppleVoipTokenResult = 0x890F;
    static constexpr quint16 MessagingErrorInfoResult = 0x8A14;

    // The smallest stream form of one device: two 64-bit values, an empty
    // name, a date-time, an empty address and the system byte.
    static constexpr int MinDeviceInfoSize = 8 + 8 + 4 + 13 + 4 + 1;

    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
