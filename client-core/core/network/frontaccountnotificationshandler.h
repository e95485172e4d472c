#pragma once

#include "core/network/frontcommandhandler.h"

// The account's notifications: another device took over the session, and the
// client settings the server pushes.
class FrontAccountNotificationsHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 ConnectionPreemptedNotification = 0x0827;
    static constexpr quint16 ClientSettingsNotification = 0x085E;

    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
