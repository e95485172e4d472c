#pragma once

#include "core/network/frontcommandhandler.h"

// The single-packet results of the contact requests: the address-book
// import, the block list, the own vCard and the user vCard answered whole,
// the changes of the server contact list. Each ends its request's watchdog;
// one that comes after its watchdog ended is still emitted.
class FrontContactResultsHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 ImportContactsResult = 0x8A22;
    static constexpr quint16 BlockedContactsListResult = 0x8B12;
    static constexpr quint16 AddToBlockListResult = 0x8B13;
    static constexpr quint16 RemoveFromBlockListResult = 0x8B14;
    static constexpr quint16 GetUserVCardResult = 0x8B47;
    static constexpr quint16 SetUserVCardResult = 0x8B48;
    static constexpr quint16 AddToContactListResult = 0x8C01;
    static constexpr quint16 RemoveFromContactListResult = 0x8C02;
    static constexpr quint16 SaveContactVCardResult = 0x8C04;

    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
