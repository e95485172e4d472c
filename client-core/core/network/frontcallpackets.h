#pragma once

#include <QByteArray>
#include <QHostAddress>

// The packets of call signalling: header and body, written straight to the
// socket without envelope (FrontStreamedPacket builds the others).
class FrontCallPackets
{
public:
    static constexpr quint16 ClientCallCommand = 0x0901;
    static constexpr quint16 CallEstablishedCommand = 0x0905;
    static constexpr quint16 ReadyForReceiveDirectCallCommand = 0x0907;
    static constexpr quint16 CallUnestablishedCommand = 0x0909;
    static constexpr quint16 BreakCallCommand = 0x090A;
    static constexpr quint16 DirectCallBackPortReadyCommand = 0x090B;
    static constexpr quint16 ReadyContinueOutgoingDirectCallCommand = 0x090C;
    static constexpr quint16 IncreaseCallTimersCommand = 0x090D;
    static constexpr quint16 AcceptIncomingCallViaPushCommand = 0x0910;
    static constexpr quint16 RejectIncomingCallViaPushCommand = 0x0911;
    static constexpr quint16 StartCallCommand = 0x0914;
    static constexpr quint16 AcceptCallCommand = 0x0915;
    static constexpr quint16 CallBusyCommand = 0x0916;
    static constexpr quint16 CallRejectCommand = 0x0917;
    static constexpr quint16 CallClientErrorCommand = 0x0918;
    static constexpr quint16 StartGroupCallCommand = 0x0B20;
    static constexpr quint16 GroupCallActiveMembersCommand = 0x0B24;
    static constexpr quint16 RequestGroupCallEncryptionKeyCommand = 0x0B26;
    static constexpr quint16 GroupCallServerKeysCommand = 0x0B27;
    static constexpr quint16 GroupCallRejectCommand = 0x0B30;
    static constexpr quint16 GroupCallEncryptionKeyAnswerCommand = 0x8B25;

    static constexpr int MaxCallExtraData = 1024;

    // One 64-bit value, the call's or the group call's id.
    static QByteArray withId(quint16 command, qint64 id);
    // A call id, an address and a port.
    static QByteArray withAddress(quint16 command, qint64 callId, const QHostAddress& address, quint16 port);
};
