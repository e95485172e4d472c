/*
 * Decodes the payload of one incoming record and passes the result to a handler. dispatch chooses
 * by type; a record with fields goes through a reader that returns an optional and then through
 * handle, which calls the matching CallRecordHandler method. Nothing is kept between calls, and
 * the returned bool tells the caller whether to go on.
 */
#include "core/network/calls/callrecords.h"

#include "core/network/calls/calllogging.h"

// The defaults return true, so a handler overrides just the records it acts on and the others let
// the walk go on.
bool CallRecordHandler::onEncapsulatedData(const QByteArray&) { return true; }
bool CallRecordHandler::onRelayUdpKeyReceived() { return true; }
bool CallRecordHandler::onRelayTcpKeyReceived() { return true; }
bool CallRecordHandler::onStopRinging(const StopRingingRecord&) { return true; }
bool CallRecordHandler::onReadyForCall(const QByteArray&) { return true; }
bool CallRecordHandler::onPeerConnectionLost() { return true; }
bool CallRecordHandler::onCallRestored() { return true; }
bool CallRecordHandler::onDirectCallHosts(const DirectCallHostsRecord&) { return true; }
bool CallRecordHandler::onRelayLoginResult(const RelayLoginResultRecord&) { return true; }
bool CallRecordHandler::onRelayForceTcpResult(const RelayForceTcpResultRecord&) { return true; }

namespace {

// A payload stream whose status tells a truncated payload from zeros.
class PayloadStream
{
public:
    explicit PayloadStream(const QByteArray& payload)
        : stream_(payload)
    {
        stream_.setVersion(CallRecords::kStreamVersion);
        stream_.setByteOrder(QDataStream::BigEndian);
    }
    template <typename T>
    PayloadStream& operator>>(T& value)
    {
        stream_ >> value;
        return *this;
    }
    // QDataStream keeps its first error, so a reader can chain its reads and ask once at the end.
    bool ok() const { return stream_.status() == QDataStream::Ok; }

private:
    QDataStream stream_;
};

// An empty optional yields true, so one truncated record does not stop the walk over those behind
// it.
template <typename Record>
bool handle(const utility::optional<Record>& record, quint16 type, bool (CallRecordHandler::*onRecord)(const Record&),
            CallRecordHandler& handler)
{
    if (!record) {
        qCWarning(lcCallsAp) << "Record payload too short, skipped; type" << Qt::hex << type;
        return true;
    }
    return (handler.*onRecord)(*record);
}

}  // namespace

namespace CallRecords {

// Needs 16 bytes; bytes behind the fields are ignored here and in the other readers, which lets
// padded records through. Encrypted, this record takes 4 + 16 = 20 bytes, padded to 32, so the
// payload arrives as 28 bytes with 12 zeros unread.
utility::optional<StopRingingRecord> readStopRinging(const QByteArray& payload)
{
    PayloadStream stream(payload);
    StopRingingRecord record;
    stream >> record.callId >> record.reason;
    if (!stream.ok())
        return {};
    return record;
}

utility::optional<QByteArray> readReadyForCall(const QByteArray& payload)
{
    PayloadStream stream(payload);
    QByteArray certificate;
    stream >> certificate;
    if (!stream.ok())
        return {};
    return certificate;
}

// Each address starts with a protocol byte, so the size varies: two IPv4 addresses and the port
// take 5 + 5 + 2 = 12 bytes.
utility::optional<DirectCallHostsRecord> readDirectCallHosts(const QByteArray& payload)
{
    PayloadStream stream(payload);
    DirectCallHostsRecord record;
    stream >> record.localAddress >> record.publicAddress >> record.udpPort;
    if (!stream.ok())
        return {};
    return record;
}

utility::optional<RelayLoginResultRecord> readRelayLoginResult(const QByteArray& payload, Connection connection)
{
    PayloadStream stream(payload);
    RelayLoginResultRecord record;
    stream >> record.result;
    // A failed read leaves result at 0, which is also the success value, so the status is checked
    // first. With any other result the remaining fields keep their defaults and the record still
    // reaches the handler, which must look at result before using them.
    if (stream.ok() && record.result == 0) {
        stream >> record.relayUdpPort >> record.udpTestKey;
        if (connection == Connection::CallServer) {
            quint64 reloginKey = 0;
            stream >> reloginKey;
            record.reloginKey = reloginKey;
        }
    }
    if (!stream.ok())
        return {};
    return record;
}

utility::optional<RelayForceTcpResultRecord> readRelayForceTcpResult(const QByteArray& payload)
{
    PayloadStream stream(payload);
    RelayForceTcpResultRecord record;
    stream >> record.result;
    if (stream.ok() && record.result == 0)
        stream >> record.tcpRelayPort >> record.tcpRelayKey;
    if (!stream.ok())
        return {};
    return record;
}

bool dispatch(quint16 type, const QByteArray& payload, CallRecordHandler& handler, Connection connection)
{
    // The enum's underlying type is fixed, so casting an unknown number is well defined and ends
    // in default, as do types without a handler method, such as Login.
    switch (static_cast<CallRecordType>(type)) {
    case CallRecordType::EncapsulatedData:
        return handler.onEncapsulatedData(payload);
    case CallRecordType::RelayUdpKeyReceived:
        return handler.onRelayUdpKeyReceived();
    case CallRecordType::RelayTcpKeyReceived:
        return handler.onRelayTcpKeyReceived();
    case CallRecordType::StopRinging:
        return handle(readStopRinging(payload), type, &CallRecordHandler::onStopRinging, handler);
    case CallRecordType::ReadyForCall:
        return handle(readReadyForCall(payload), type, &CallRecordHandler::onReadyForCall, handler);
    case CallRecordType::PeerConnectionLost:
        return handler.onPeerConnectionLost();
    case CallRecordType::CallRestored:
        return handler.onCallRestored();
    case CallRecordType::DirectCallHosts:
        return handle(readDirectCallHosts(payload), type, &CallRecordHandler::onDirectCallHosts, handler);
    case CallRecordType::RelayLoginResult:
        return handle(readRelayLoginResult(payload, connection), type, &CallRecordHandler::onRelayLoginResult,
                      handler);
    case CallRecordType::RelayForceTcpResult:
        return handle(readRelayForceTcpResult(payload), type, &CallRecordHandler::onRelayForceTcpResult, handler);
    default:
        break;
    }
    return true;
}

}  // namespace CallRecords
