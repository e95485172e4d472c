// Call signalling over the front connection: one-to-one calls, group calls
// and their keys. Keys, initialisation vectors and certificates never reach
// the log.

#include "core/network/frontcallpackets.h"
#include "core/network/frontendconnection.h"
#include "core/network/frontstreamedpacket.h"

#include <QTime>

// Writes the client's call signalling and turns failed call requests into callback signals.
// One-way signals, apart from the group key answer, go through writeUntrackedCallPacket, which
// drops them unless the connection is logged in. Requests with a result go through
// sendTrackedCallRequest, which starts the request under an opaque number before it builds the
// packet, and carry a report that emits the request's own callback with whatever values are known
// locally. Where a method logs through this macro, it does so before those checks, so a log line
// shows that the method was called, not that a packet left.
#define CALL_REQUEST_LOG qCDebug(lcFrontendConnection).noquote() << objectName()

namespace {

// Gives local wall-clock time with milliseconds, for example 09:05:07.042, so that call steps can
// be timed from the log text alone. qCDebug does not evaluate its streamed arguments while the
// category is off, so the clock is read only for lines that are really printed.
QString callRequestTime()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

}  // namespace

// Last step of the one-way call signals. A packet offered outside LoggedIn is dropped without a
// warning and the caller is not told, so a caller that must know the outcome needs a tracked
// request. The packet is an argument and therefore already built when the state is tested.
void FrontendConnection::writeUntrackedCallPacket(const QByteArray& packet)
{
    if (state_ != LoggedIn)
        return;
    // An empty array is how a builder says that the fields did not fit. It has to be caught here,
    // because the builders themselves log nothing in these methods and writePacket would otherwise
    // be given no bytes.
    if (packet.isEmpty()) {
        qCWarning(lcFrontendConnection).noquote() << objectName() << "call request too large";
        return;
    }
    writePacket(packet);
}

// Common path of the call requests that have a result. The caller supplies two functions: build
// makes the packet and runs before this method returns, while report tells the caller about a
// failure and may be needed later, so it must not refer to the caller's local variables.
void FrontendConnection::sendTrackedCallRequest(quint64 opaque, const QString& name, const FailureReport& report,
                                                const std::function<QByteArray(quint64)>& build)
{
    // The request is started before anything is built or written, so an answer cannot arrive for
    // an opaque that is not yet known. When startRequest refuses, build is never run.
    if (!startRequest(opaque, FrontStateRule::LoggedIn, timeouts_.command, name, report))
        return;
    // build receives the opaque the request was started under, so that the packet can carry the
    // same number. The report is handed on again, which gives the writing step the same way to
    // reach the caller as startRequest has.
    writeRequestPacket(opaque, build(opaque), report);
}

void FrontendConnection::sendClientCall(qint64 callId, const QByteArray& callingLoginHash, qint64 oldCallId,
                                        qint64 oldOtherPartyDeviceHash, const QByteArray& callExtraData)
{
    // The ids are cast to quint64 and printed in hexadecimal, so -1 shows as ffffffffffffffff. The
    // other call methods log callId in decimal: call 255 is ff here and 255 in
    // sendCallEstablished, which matters when following one call through the log.
    CALL_REQUEST_LOG << callRequestTime() << "sendClientCall"
                     << " callId: " + QString::number(quint64(callId), 16)
                     << " oldCallId: " + QString::number(quint64(oldCallId), 16)
                     << " oldOtherPartyDeviceHash: " + QString::number(quint64(oldOtherPartyDeviceHash), 16);
    // Extra data over the limit is cut, not refused, so the call still goes out with the first
    // MaxCallExtraData bytes. Shorter data passes unchanged, since left returns the whole array
    // when asked for more than it has.
    const QByteArray extra = callExtraData.left(FrontCallPackets::MaxCallExtraData);
    writeUntrackedCallPacket(FrontStreamedPacket::packet(FrontCallPackets::ClientCallCommand, [&](QDataStream& s) {
        s << callId << callingLoginHash << oldCallId << oldOtherPartyDeviceHash << extra;
    }));
}

void FrontendConnection::sendCallEstablished(qint64 callId)
{
    CALL_REQUEST_LOG << callRequestTime() << "sending call established to server. callId:" << callId;
    writeUntrackedCallPacket(FrontCallPackets::withId(FrontCallPackets::CallEstablishedCommand, callId));
}

void FrontendConnection::sendReadyForReceiveDirectCall(qint64 callId, const QHostAddress& ha, quint16 udpPort,
                                                       qint64 resultCode)
{
    writeUntrackedCallPacket(
        FrontStreamedPacket::packet(FrontCallPackets::ReadyForReceiveDirectCallCommand, [&](QDataStream& s) {
            // The cast keeps the sixteen bits and changes only their reading: port 50000 is
            // streamed as -15536, which is the same two bytes, C350 in hexadecimal. The address
            // takes a different length for IPv4 and IPv6, so the port has no fixed offset in the
            // packet.
            s << callId << ha << qint16(udpPort) << resultCode;
        }));
}

void FrontendConnection::sendCallUnestablished(qint64 callId)
{
    CALL_REQUEST_LOG << callRequestTime() << "sending call unestablished to server. callId:" << callId;
    writeUntrackedCallPacket(FrontCallPackets::withId(FrontCallPackets::CallUnestablishedCommand, callId));
}

void FrontendConnection::sendBreakCall(qint64 callId, qint64 reason)
{
    CALL_REQUEST_LOG << "sendBreakCall" << " callId: " << callId << " reason: " << reason;
    // The reason is streamed as a full 64-bit value after the call id. Narrowing its type in the
    // signature would also shorten the packet.
    writeUntrackedCallPacket(FrontStreamedPacket::packet(FrontCallPackets::BreakCallCommand,
                                                         [&](QDataStream& s) { s << callId << reason; }));
}

// Takes the same arguments as sendReadyContinueOutgoingDirectCall and builds its packet with the
// same helper, so only the command tells the two apart on the wire. The log line of both gives
// address and port but not the call id.
void FrontendConnection::sendClientDirectCallBackPortReady(qint64 callId, const QHostAddress& udpAddress, quint16 port)
{
    CALL_REQUEST_LOG << "sendClientDirectCallBackPortReady" << udpAddress.toString() << port;
    writeUntrackedCallPacket(
        FrontCallPackets::withAddress(FrontCallPackets::DirectCallBackPortReadyCommand, callId, udpAddress, port));
}

void FrontendConnection::sendReadyContinueOutgoingDirectCall(qint64 callId, const QHostAddress& udpAddress,
                                                             quint16 port)
{
    CALL_REQUEST_LOG << "sendReadyContinueOutgoingDirectCall" << udpAddress.toString() << port;
    writeUntrackedCallPacket(FrontCallPackets::withAddress(FrontCallPackets::ReadyContinueOutgoingDirectCallCommand,
                                                           callId, udpAddress, port));
}

void FrontendConnection::sendIncreaseCallTimers(qint64 callId, int seconds)
{
    // The explicit qint32 fixes the field at four bytes whatever the size of int. The value is not
    // range-checked, so zero or a negative number of seconds is sent as given.
    writeUntrackedCallPacket(FrontStreamedPacket::packet(FrontCallPackets::IncreaseCallTimersCommand,
                                                         [&](QDataStream& s) { s << callId << qint32(seconds); }));
}

void FrontendConnection::sendAcceptIncomingCallViaPush(qint64 callId)
{
    CALL_REQUEST_LOG << "sendAcceptIncomingCallViaPush" << " callId: " << callId;
    writeUntrackedCallPacket(FrontCallPackets::withId(FrontCallPackets::AcceptIncomingCallViaPushCommand, callId));
}

// The packet is built just like that of sendCallReject, with the call id as its one argument, and
// differs only in the command. Calling the wrong one of the two still yields a well-formed packet,
// so the mistake would not show up locally.
void FrontendConnection::sendRejectIncomingCallViaPush(qint64 callId)
{
    CALL_REQUEST_LOG << "sendRejectIncomingCallViaPush" << " callId: " << callId;
    writeUntrackedCallPacket(FrontCallPackets::withId(FrontCallPackets::RejectIncomingCallViaPushCommand, callId));
}

void FrontendConnection::sendCallBusy(qint64 callId)
{
    CALL_REQUEST_LOG << "sendCallBusy" << " callId: " << callId;
    writeUntrackedCallPacket(FrontCallPackets::withId(FrontCallPackets::CallBusyCommand, callId));
}

void FrontendConnection::sendCallReject(qint64 callId)
{
    CALL_REQUEST_LOG << "sendCallReject" << " callId: " << callId;
    writeUntrackedCallPacket(FrontCallPackets::withId(FrontCallPackets::CallRejectCommand, callId));
}

void FrontendConnection::sendCallClientError(qint64 callId)
{
    CALL_REQUEST_LOG << "sendCallClientError" << " callId: " << callId;
    writeUntrackedCallPacket(FrontCallPackets::withId(FrontCallPackets::CallClientErrorCommand, callId));
}

void FrontendConnection::sendGroupCallReject(qint64 groupCallId)
{
    // withId has a single id argument, and here it is filled with the group call id instead of a
    // one-to-one call id.
    writeUntrackedCallPacket(FrontCallPackets::withId(FrontCallPackets::GroupCallRejectCommand, groupCallId));
}

// Answers a key request from another device, named by login hash and device hash, with the key for
// the group call. Nothing but the size warning is logged, which keeps the key out of the log.
void FrontendConnection::sendGetGroupCallEncryptionKeyResult(qint64 groupCallId, const QByteArray& loginHash,
                                                             qint64 deviceHash, const QByteArray& encryptionKey)
{
    const QByteArray packet =
        FrontStreamedPacket::packet(FrontCallPackets::GroupCallEncryptionKeyAnswerCommand, [&](QDataStream& s) {
            s << groupCallId << loginHash << deviceHash << encryptionKey;
        });
    // The size test is repeated because this packet goes straight to writePacket and not through
    // writeUntrackedCallPacket.
    if (packet.isEmpty()) {
        qCWarning(lcFrontendConnection).noquote() << objectName() << "call request too large";
        return;
    }
    writePacket(packet);
}

void FrontendConnection::sendStartCall(quint64 opaqueData, const QByteArray& calleeLoginHash)
{
    CALL_REQUEST_LOG << "sendStartCall";
    CALL_REQUEST_LOG << " #NETSTAT" << "sendStartCall" << " OUTGOUING CALL";
    // Captures only the connection pointer and takes the rest as arguments, so it stays usable
    // after this method has returned. Fields of the params other than the opaque and the result
    // code keep their defaults, since a failed start has no call to describe.
    const auto report = [this](quint64 opaque, quint64 result) {
        CallDefinitionParams params;
        params.opaqueData = opaque;
        params.resultCode = result;
        emit callbackStartCall(params);
    };
    // The build function may hold the login hash by reference because sendTrackedCallRequest calls
    // it before returning. It would be left with a dangling reference if it were ever stored for
    // later.
    sendTrackedCallRequest(opaqueData, QStringLiteral("sendStartCall"), report,
                           [&calleeLoginHash](quint64 opaque) {
                               return FrontStreamedPacket::packet(FrontCallPackets::StartCallCommand, [&](QDataStream& s) {
                                   s << qint64(opaque) << calleeLoginHash;
                               });
                           });
}

void FrontendConnection::sendAcceptCall(quint64 opaqueData, qint64 callId)
{
    // The call id is copied into the report, so that a failure names the call that was not
    // accepted as well as the opaque. sendStartCall cannot do this, as it has no call id yet.
    const auto report = [this, callId](quint64 opaque, quint64 result) {
        CallDefinitionParams params;
        params.opaqueData = opaque;
        params.resultCode = result;
        params.callId = callId;
        emit callbackAcceptCall(params);
    };
    sendTrackedCallRequest(opaqueData, QStringLiteral("sendAcceptCall"), report,
                           [callId](quint64 opaque) {
                               return FrontStreamedPacket::packet(FrontCallPackets::AcceptCallCommand,
                                                                  [&](QDataStream& s) { s << qint64(opaque) << callId; });
                           });
}

void FrontendConnection::sendStartGroupCall(quint64 opaqueData, qint64 groupId)
{
    // The last argument is 0 because a request that failed has no value to give there. Receivers
    // must look at the result before using it.
    const auto report = [this](quint64 opaque, quint64 result) { emit callbackStartGroupCallResult(opaque, result, 0); };
    sendTrackedCallRequest(opaqueData, QStringLiteral("sendStartGroupCall"), report,
                           [groupId](quint64 opaque) {
                               return FrontStreamedPacket::packet(FrontCallPackets::StartGroupCallCommand,
                                                                  [&](QDataStream& s) { s << qint64(opaque) << groupId; });
                           });
}

void FrontendConnection::sendGetGroupCallActiveMembers(quint64 opaqueData, qint64 groupCallId)
{
    // The signal has no place for a result code, so the result is ignored and a failure reaches
    // the receiver as an empty member list for this group call.
    const auto report = [this, groupCallId](quint64 opaque, quint64) {
        emit callbackGroupCallActiveMembers(opaque, groupCallId, QByteArrayList());
    };
    sendTrackedCallRequest(
        opaqueData, QStringLiteral("sendGetGroupCallActiveMembers"), report,
        [groupCallId](quint64 opaque) {
            return FrontStreamedPacket::packet(FrontCallPackets::GroupCallActiveMembersCommand,
                                               [&](QDataStream& s) { s << qint64(opaque) << groupCallId; });
        });
}

// There is no opaque parameter: the group call id itself becomes the opaque, and the packet
// carries that id once instead of an opaque followed by an id. The build function therefore
// ignores its argument.
void FrontendConnection::sendRequestGroupCallEncryptionKey(qint64 groupCallId)
{
    // The opaque is ignored because it only repeats the group call id, which is captured with its
    // own signed type. A failure delivers an empty key together with the result code.
    const auto report = [this, groupCallId](quint64, quint64 result) {
        emit callbackRequestGroupCallEncryptionKeyResult(groupCallId, QByteArray(), result);
    };
    sendTrackedCallRequest(quint64(groupCallId), QStringLiteral("sendRequestGroupCallEncryptionKey"), report,
                           [groupCallId](quint64) {
                               return FrontCallPackets::withId(FrontCallPackets::RequestGroupCallEncryptionKeyCommand,
                                                               groupCallId);
                           });
}

void FrontendConnection::sendGetGroupCallServerKeys(qint64 groupCallId)
{
    // Sets the result code and the group call id and leaves the key fields at their defaults, so a
    // receiver must check the code before it reads any keys. As in
    // sendRequestGroupCallEncryptionKey, the id doubles as the opaque.
    const auto report = [this, groupCallId](quint64, quint64 result) {
        GroupCallServerKeysParams params;
        params.resultCode = result;
        params.groupCallId = groupCallId;
        emit callbackGroupCallServerKeys(params);
    };
    sendTrackedCallRequest(quint64(groupCallId), QStringLiteral("sendGetGroupCallServerKeys"), report,
                           [groupCallId](quint64) {
                               return FrontCallPackets::withId(FrontCallPackets::GroupCallServerKeysCommand, groupCallId);
                           });
}

#undef CALL_REQUEST_LOG
