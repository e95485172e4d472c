#pragma once

#include "core/network/frontcommandhandler.h"

#include <QDateTime>

// Group-call signalling from the server: calls started and ended, members
// connecting and leaving, the server's request for the call's key, and the
// results of the group-call requests.
class FrontGroupCallHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 GroupCallNotify = 0x0B21;
    static constexpr quint16 MemberConnected = 0x0B22;
    static constexpr quint16 MemberDisconnected = 0x0B23;
    static constexpr quint16 EncryptionKeyRequest = 0x0B25;
    static constexpr quint16 GroupCallEndNotify = 0x0B28;
    static constexpr quint16 InitiatorNotify = 0x0B29;
    static constexpr quint16 StartGroupCallResult = 0x8B20;
    static constexpr quint16 ActiveMembersResult = 0x8B24;
    static constexpr quint16 EncryptionKeyResult = 0x8B26;
    static constexpr quint16 ServerKeysResult = 0x8B27;

    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;

    // When a call began that the server says has run for elapsedSeconds;
    // invalid when that start lies beyond what a date's milliseconds hold.
    static QDateTime startDate(qint64 elapsedSeconds);
};
