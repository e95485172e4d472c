/*
 * Decodes the bodies of group call commands and passes them on as signals of the connection. Each
 * case of handle() reads its fields in wire order, then requires that the body ended exactly
 * there, and only after that touches a watchdog or emits. A false return therefore means that
 * nothing was changed or announced, whether the body was malformed or the command unknown. Answers
 * to pending requests also remove a watchdog, keyed by the opaque number or by the group call id,
 * depending on the command.
 */
#include "core/network/frontgroupcallhandler.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontendconnection.h"

// Expands to code that uses a local named connection, so it works only where one is in scope.
#define GROUP_CALL_HANDLER_LOG qCDebug(FrontendConnection::logCategory()).noquote() << connection.objectName()

// Keep this list in step with the switch in handle(): a command listed here without a case there
// ends in the default branch and returns false.
QVector<quint16> FrontGroupCallHandler::commands() const
{
    return {GroupCallNotify,   MemberConnected,      MemberDisconnected,  EncryptionKeyRequest, GroupCallEndNotify,
            InitiatorNotify,   StartGroupCallResult, ActiveMembersResult, EncryptionKeyResult,  ServerKeysResult};
}

// Turns an age in seconds into a point on the local clock: 90 becomes 90000 ms, giving the time
// one and a half minutes ago. A negative age gives a future date.
QDateTime FrontGroupCallHandler::startDate(qint64 elapsedSeconds)
{
    // Seconds whose milliseconds, or whose start, leave 64 bits would
    // overflow the negation and the date's own arithmetic.
    const QDateTime now = QDateTime::currentDateTime();
    qint64 elapsedMSecs = 0;
    qint64 startMSecs = 0;
    // The builtins return true on overflow, and the subtraction runs only if the product fitted.
    // The caller then gets an invalid QDateTime, and the signal is still emitted with it, so
    // receivers must check isValid().
    if (__builtin_mul_overflow(elapsedSeconds, qint64(1000), &elapsedMSecs)
        || __builtin_sub_overflow(now.toMSecsSinceEpoch(), elapsedMSecs, &startMSecs))
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(startMSecs);
}

bool FrontGroupCallHandler::handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body)
{
    switch (command) {
    case GroupCallNotify: {
        const qint64 groupCallId = body.readInt64();
        const qint64 groupId = body.readInt64();
        const QByteArray initiatorHash = body.readByteArray();
        const qint64 elapsed = body.readInt64();
        // The reads above are not checked one by one; this single test covers them, so no value
        // may be used before it.
        if (!body.finishedExactly())
            return false;
        GROUP_CALL_HANDLER_LOG << "processGroupCallNotify" << groupCallId << groupId << elapsed;
        emit connection.callbackGroupCallNotify(groupCallId, groupId, initiatorHash, startDate(elapsed));
        return true;
    }
    case MemberConnected:
    // Both commands share one body layout and differ only in the signal emitted.
    case MemberDisconnected: {
        const qint64 callId = body.readInt64();
        const qint64 groupId = body.readInt64();
        const QByteArray loginHash = body.readByteArray();
        if (!body.finishedExactly())
            return false;
        if (command == MemberConnected) {
            GROUP_CALL_HANDLER_LOG << "processGroupCallMemberConnected" << callId << groupId;
            emit connection.callbackGroupCallMemberConnected(callId, groupId, loginHash);
        } else {
            emit connection.callbackGroupCallMemberDisconnected(callId, groupId, loginHash);
        }
        return true;
    }
    case EncryptionKeyRequest: {
        const qint64 groupCallId = body.readInt64();
        const QByteArray loginHash = body.readByteArray();
        const qint64 deviceHash = body.readInt64();
        const QByteArray certPem = body.readByteArray();
        if (!body.finishedExactly())
            return false;
        // The server asks for the key itself: a pending request of ours for
        // that call has its answer.
        connection.removeWatchDog(quint64(groupCallId));
        emit connection.callbackGetGroupCallEncryptionKey(groupCallId, loginHash, deviceHash, certPem);
        return true;
    }
    case GroupCallEndNotify: {
        const qint64 groupCallId = body.readInt64();
        const qint64 groupId = body.readInt64();
        if (!body.finishedExactly())
            return false;
        emit connection.callbackGroupCallEndNotify(groupCallId, groupId);
        return true;
    }
    case InitiatorNotify: {
        const qint64 groupCallId = body.readInt64();
        const qint64 groupId = body.readInt64();
        const qint64 elapsed = body.readInt64();
        if (!body.finishedExactly())
            return false;
        emit connection.callbackGroupCallInitiatorNotify(groupCallId, groupId, startDate(elapsed));
        return true;
    }
    case StartGroupCallResult: {
        const quint64 opaque = body.readUInt64();
        const quint64 result = body.readUInt64();
        const qint64 serverGroupId = body.readInt64();
        if (!body.finishedExactly())
            return false;
        // Removed before the emit because a directly connected slot runs inside it, and may start
        // a new request under the same key. Any result ends the wait here, a refusal included.
        connection.removeWatchDog(opaque);
        emit connection.callbackStartGroupCallResult(opaque, result, serverGroupId);
        return true;
    }
    case ActiveMembersResult: {
        const quint64 opaque = body.readUInt64();
        const qint64 groupCallId = body.readInt64();
        QByteArrayList loginHashes;
        const int count = body.readCount(4);
        // The ok() test ends the loop once the reader has failed, rather than appending for the
        // rest of a wrong count.
        for (int i = 0; i < count && body.ok(); ++i)
            loginHashes.append(body.readByteArray());
        if (!body.finishedExactly())
            return false;
        connection.removeWatchDog(opaque);
        emit connection.callbackGroupCallActiveMembers(opaque, groupCallId, loginHashes);
        return true;
    }
    case EncryptionKeyResult: {
        const quint64 result = body.readUInt64();
        const qint64 groupCallId = body.readInt64();
        const QByteArray encryptionKey = body.readByteArray();
        if (!body.finishedExactly())
            return false;
        GROUP_CALL_HANDLER_LOG << "processRequestGroupCallEncryptionKeyResult" << groupCallId
                               << QString::number(result, 16);
        // A refusal keeps the request waiting: it ends by its time-out.
        if (result == 0)
            connection.removeWatchDog(quint64(groupCallId));
        // Emitted for refusals too, so receivers must look at the result before using the key.
        emit connection.callbackRequestGroupCallEncryptionKeyResult(groupCallId, encryptionKey, result);
        return true;
    }
    case ServerKeysResult: {
        GroupCallServerKeysParams params;
        params.read(body);
        if (!body.finishedExactly())
            return false;
        GROUP_CALL_HANDLER_LOG << "processGroupCallServerKeysResult" << params.groupCallId
                               << QString::number(params.resultCode, 16);
        // Unlike the encryption key result, this removes the watchdog whatever the result code.
        // The cast keeps the bits of the signed id, so the key matches only if the watchdog was
        // set under the same conversion.
        connection.removeWatchDog(quint64(params.groupCallId));
        emit connection.callbackGroupCallServerKeys(params);
        return true;
    }
    default:
        return false;
    }
}

#undef GROUP_CALL_HANDLER_LOG
