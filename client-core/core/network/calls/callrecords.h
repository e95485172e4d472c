#pragma once

// The records of the call-server and relay connections: a 16-bit type and a
// 16-bit length (big-endian), then the payload and, in an encrypted record,
// zero padding that the length counts. Payloads use a Qt data stream of
// version 16.

#include "core/utils/optional.h"

#include <QByteArray>
#include <QDataStream>
#include <QHostAddress>

enum class CallRecordType : quint16 {
    Login = 0x0801,
    ForceTcp = 0x0802,
    EncapsulatedData = 0x0803,
    RelayUdpKeyReceived = 0x0804,
    RelayTcpKeyReceived = 0x0805,
    KeepAlive = 0x0815,
    StopRinging = 0x0913,
    ReadyForCall = 0x4006,
    Bye = 0x4011,
    PeerConnectionLost = 0x4012,
    CallRestored = 0x4013,
    HostsAnnouncement = 0x4014,
    DirectCallHosts = 0x4015,
    RelayLoginResult = 0x8801,
    RelayForceTcpResult = 0x8802,
};

namespace CallRecords {

inline constexpr int kHeaderSize = 4;
inline constexpr int kMaxLength = 0xFFFF;
inline constexpr QDataStream::Version kStreamVersion = static_cast<QDataStream::Version>(16);

}  // namespace CallRecords

struct StopRingingRecord
{
    quint64 callId = 0;
    quint64 reason = 0;
};

struct DirectCallHostsRecord
{
    QHostAddress localAddress;
    QHostAddress publicAddress;
    quint16 udpPort = 0;
};

struct RelayLoginResultRecord
{
    quint64 result = 0;
    // On success only.
    quint16 relayUdpPort = 0;
    quint64 udpTestKey = 0;
    // On success on the call-server connection only.
    utility::optional<quint64> reloginKey;
};

struct RelayForceTcpResultRecord
{
    quint64 result = 0;
    // On success only.
    quint16 tcpRelayPort = 0;
    quint64 tcpRelayKey = 0;
};

// What a connection does with the records it understands. Each returns
// whether the walk over the records read so far goes on; a record of another
// type, or whose payload is shorter than its fields, never reaches it.
class CallRecordHandler
{
public:
    virtual ~CallRecordHandler() = default;

    virtual bool onEncapsulatedData(const QByteArray& payload);
    virtual bool onRelayUdpKeyReceived();
    virtual bool onRelayTcpKeyReceived();
    virtual bool onStopRinging(const StopRingingRecord& record);
    virtual bool onReadyForCall(const QByteArray& peerCertificatePem);
    virtual bool onPeerConnectionLost();
    virtual bool onCallRestored();
    virtual bool onDirectCallHosts(const DirectCallHostsRecord& record);
    virtual bool onRelayLoginResult(const RelayLoginResultRecord& record);
    virtual bool onRelayForceTcpResult(const RelayForceTcpResultRecord& record);
};

namespace CallRecords {

// Which connection a record came from: the relay's login result carries no
// relogin key.
enum class Connection { CallServer, Relay };

// Reads the payload of one record and hands it to the handler. Unknown types
// and truncated payloads are skipped (true); otherwise the handler's answer.
bool dispatch(quint16 type, const QByteArray& payload, CallRecordHandler& handler, Connection connection);

// Payload readers: none when the payload ends before the fields do.
utility::optional<StopRingingRecord> readStopRinging(const QByteArray& payload);
utility::optional<QByteArray> readReadyForCall(const QByteArray& payload);
utility::optional<DirectCallHostsRecord> readDirectCallHosts(const QByteArray& payload);
utility::optional<RelayLoginResultRecord> readRelayLoginResult(const QByteArray& payload, Connection connection);
utility::optional<RelayForceTcpResultRecord> readRelayForceTcpResult(const QByteArray& payload);

}  // namespace CallRecords
