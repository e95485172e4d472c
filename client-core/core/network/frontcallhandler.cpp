/*
 * Turns the server's call packets into signals of the connection. The cases read their fields in
 * wire order, ask finishedExactly() once at the end, and only then log and emit. Because a failed
 * reader stays failed, no check is needed between the reads. A false return means that the body
 * did not have its form or that the command is not one of these, and in both cases nothing was
 * emitted.
 */
#include "core/network/frontcallhandler.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontcallhostaddress.h"
#include "core/network/frontendconnection.h"

// Needs a variable named connection in scope, so it works only inside handle(); it is undefined
// again at the end.
#define CALL_HANDLER_LOG qCDebug(FrontendConnection::logCategory()).noquote() << connection.objectName()

// Names the same ten commands that handle() switches on. A command listed here without a case
// there would end in the default branch and be refused.
QVector<quint16> FrontCallHandler::commands() const
{
    return {ServerCall,   ServerCallConfirm, CallError,       BreakCall,        UdpPortCatchConfirm,
            StartRinging, StopRinging,       ClientCallResult, StartCallResult, AcceptCallResult};
}

bool FrontCallHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    switch (command) {
    case ServerCall: {
        ServerCallParams params;
        params.read(body);
        // Refuses a body that is too short as well as one with bytes left over, so the default
        // values of failed reads do not reach a receiver.
        if (!body.finishedExactly())
            return false;
        CALL_HANDLER_LOG << "processServerCall" << " callId: " << params.callId << " oldCallId: " << params.oldCallId;
        emit connection.callbackServerCall(params);
        return true;
    }
    case ServerCallConfirm: {
        const qint64 callId = body.readInt64();
        const quint64 result = body.readUInt64();
        // The address has no fixed length, so the port can be found only once the address is read.
        // An unknown protocol byte fails the reader, which the check below catches.
        const QHostAddress address = readFrontCallHostAddress(body);
        // The port travels as a signed 16-bit value and the cast restores its upper half: 50000 is
        // read as -15536 and becomes 50000 again.
        const quint16 port = quint16(body.readInt16());
        const qint64 calleeDeviceHash = body.readInt64();
        if (!body.finishedExactly())
            return false;
        CALL_HANDLER_LOG << "processServerCallConfirm" << callId << QString::number(result, 16);
        // The signal takes the device hash before the address and port, although it comes last in
        // the body.
        emit connection.callbackServerCallConfirm(callId, result, calleeDeviceHash, address, port);
        return true;
    }
    case CallError: {
        const qint64 callId = body.readInt64();
        const quint64 errorCode = body.readUInt64();
        if (!body.finishedExactly())
            return false;
        CALL_HANDLER_LOG << "processServerCallError" << callId << QString::number(errorCode, 16);
        emit connection.callbackCallError(callId, errorCode);
        return true;
    }
    case BreakCall: {
        const qint64 callId = body.readInt64();
        if (!body.finishedExactly())
            return false;
        emit connection.callbackBreakCall(callId);
        return true;
    }
    case UdpPortCatchConfirm: {
        const quint16 port = quint16(body.readInt16());
        const qint64 key = body.readInt64();
        if (!body.finishedExactly())
            return false;
        emit connection.callbackServerUdpPortCatchConfirm(port, key);
        return true;
    }
    case StartRinging: {
        const qint64 callId = body.readInt64();
        const QByteArray callerLoginHash = body.readByteArray();
        const qint64 callerDeviceHash = body.readInt64();
        if (!body.finishedExactly())
            return false;
        CALL_HANDLER_LOG << " #NETSTAT" << "processStartRinging" << " INCOMING CALL";
        CALL_HANDLER_LOG << "processStartRinging" << " callId: " << callId
                         << " callerLoginHash: " + QString::fromLatin1(callerLoginHash.toHex())
                         << " callerDeviceHash: " << callerDeviceHash;
        emit connection.callbackStartRinging(callId, callerLoginHash, callerDeviceHash);
        return true;
    }
    case StopRinging: {
        const qint64 callId = body.readInt64();
        const qint64 reason = body.readInt64();
        if (!body.finishedExactly())
            return false;
        CALL_HANDLER_LOG << "processStopRinging" << " callId: " << callId << " reason: " << reason;
        emit connection.callbackStopRinging(callId, reason);
        return true;
    }
    case ClientCallResult: {
        const qint64 initialCallId = body.readInt64();
        const quint64 result = body.readUInt64();
        ClientCallResultParams params;
        params.read(body);
        if (!body.finishedExactly())
            return false;
        CALL_HANDLER_LOG << "processClientCallResult" << initialCallId << QString::number(result, 16);
        emit connection.callbackClientCallResult(initialCallId, result, params);
        return true;
    }
    // Both answers have one form and differ only in the signal.
    case StartCallResult:
    case AcceptCallResult: {
        CallDefinitionParams params;
        params.read(body);
        if (!body.finishedExactly())
            return false;
        // The request's id is inside the parameters, so the watchdog can be removed only after
        // they are read. A malformed answer returns earlier and leaves it in place.
        connection.removeWatchDog(params.opaqueData);
        if (command == StartCallResult)
            emit connection.callbackStartCall(params);
        else
            emit connection.callbackAcceptCall(params);
        return true;
    }
    default:
        return false;
    }
}

#undef CALL_HANDLER_LOG
