// The deployment's one-to-one calls: the front server's side of starting,
// ringing, accepting and ending a call, with the definitions that send both
// sides to the loopback call server.

#include "peers/loopbackdeployment.h"

#include "peers/callserver/loopbackcallserver.h"
#include "peers/frontpeercallbytes.h"
#include "peers/frontpeercursor.h"
#include "peers/frontpeersession.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QRandomGenerator>

namespace {

Q_LOGGING_CATEGORY(lcLoopbackCalls, "loopback.calls")

constexpr int kCallsLoginHashSize = 32;

// Each byte is drawn separately from the system generator. The upper bound 256 is exclusive, so
// draws run from 0 to 255 and cover the full byte range.
QByteArray callsRandom(int size)
{
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

// The key and the two IVs come from separate draws, so no two sides share them. The result has to
// be kept by the caller: the call server and the definitions sent to the peer must carry the same
// values, and a second draw would not match.
LoopbackCallServer::Side callsNewSide(quint64 loginKey, const QByteArray& certificatePem)
{
    LoopbackCallServer::Side side;
    side.loginKey = loginKey;
    side.key = callsRandom(32);
    side.clientIv = callsRandom(16);
    side.serverIv = callsRandom(16);
    side.certificatePem = certificatePem;
    return side;
}

// The definitions that send a side to the call server.
QByteArray callsDefinition(quint64 opaque, qint64 callId, const LoopbackCallServer::Side& side, const QString& host,
                           quint16 port)
{
    FrontPeerCallBytes::CallDefinition definition;
    definition.opaque = opaque;
    definition.callId = callId;
    definition.loginKey = qint64(side.loginKey);
    definition.key = side.key;
    // Names turn around here: the peer sends with what the side calls the client IV and receives
    // with the server IV. Swapping them would leave both ends disagreeing about the direction.
    definition.sendIv = side.clientIv;
    definition.receiveIv = side.serverIv;
    definition.host = host;
    definition.port = port;
    return FrontPeerCallBytes::callDefinition(definition);
}

// A definitions answer carrying only the refusal.
QByteArray callsRefusal(quint64 opaque, quint64 result)
{
    FrontPeerCallBytes::CallDefinition definition;
    definition.opaque = opaque;
    definition.result = result;
    return FrontPeerCallBytes::callDefinition(definition);
}

}  // namespace

// Serials and certificates are parallel lists, so the position of the session's serial selects its
// certificate. An unknown account, an unknown serial or a certificate list that is too short all
// yield an empty array, which startCall and acceptCall treat as a reason to refuse.
QByteArray LoopbackDeployment::sessionCertificate(const Session& session) const
{
    const LoopbackAccountDirectory::Account* account = accounts_.find(session.loginHash);
    if (!account)
        return {};
    const int index = account->loginSerials.indexOf(session.loginSerial);
    return index < 0 ? QByteArray() : account->loginCertificates.value(index);
}

// The meaning of first depends on the command: for 0x0914 and 0x0915 it is the opaque value echoed
// in the answer, for the others it is the call id.
void LoopbackDeployment::serveCalls(FrontPeerSession* session, const Session& from, quint16 command, quint64 first,
                                    FrontPeerCursor& cursor)
{
    if (command == 0x0914) {
        startCall(session, from, first, cursor);
        return;
    }
    if (command == 0x0915) {
        acceptCall(session, from, first, cursor);
        return;
    }
    // Busy, reject and client error carry the call id alone.
    const qint64 callId = qint64(first);
    if (!cursor.atEnd()) {
        refuse(session, command, QStringLiteral("malformed"), 0, false);
        return;
    }
    const auto found = calls_.find(callId);
    // Ended calls stay in calls_, so being found is not enough. The login hash test keeps an
    // account that is neither caller nor callee from ending the call.
    if (found == calls_.end() || found->ended || (found->caller != from.loginHash && found->callee != from.loginHash)) {
        refuse(session, command, QStringLiteral("no such call"), 0, false);
        return;
    }
    // Only the callee turns a call away busy or rejects it.
    if (command != 0x0918 && found->callee != from.loginHash) {
        refuse(session, command, QStringLiteral("not the callee"), 0, false);
        return;
    }
    // 0x0916 maps to busy and 0x0917 to rejected; whatever else arrives counts as failed. Since
    // the check above lets just 0x0918 through from a caller, a caller's message here ends the
    // call as failed.
    const quint64 reason =
        command == 0x0916 ? StopRingingBusy : command == 0x0917 ? StopRingingRejected : StopRingingFailed;
    endCall(*found, from.loginHash, reason, session);
}

void LoopbackDeployment::startCall(FrontPeerSession* session, const Session& from, quint64 opaque,
                                   FrontPeerCursor& cursor)
{
    const QByteArray callee = cursor.bytes();
    if (!cursor.atEnd() || callee.size() != kCallsLoginHashSize) {
        refuse(session, 0x0914, QStringLiteral("malformed"), opaque, false);
        session->send(0x8914, callsRefusal(opaque, ResultRefused));
        return;
    }
    const QByteArray certificate = sessionCertificate(from);
    // An account cannot call itself, and a caller without a certificate is refused because its
    // side of the call server is created with that certificate.
    if (!accounts_.find(callee) || callee == from.loginHash || certificate.isEmpty()) {
        refuse(session, 0x0914, QStringLiteral("no callee"), opaque, false);
        session->send(0x8914, callsRefusal(opaque, ResultRefused));
        return;
    }
    // The list is taken once and used for both watching and ringing, so the sessions that ring are
    // exactly those whose loss is noticed.
    const QList<FrontPeerSession*> ringing = onlineSessions(callee);
    if (ringing.isEmpty()) {
        // Nobody to ring: the call ends as one that is not answered.
        session->send(0x8914, callsRefusal(opaque, StopRingingCallEnded));
        return;
    }
    Call call;
    call.id = nextCallId_++;
    call.caller = from.loginHash;
    call.callee = callee;
    // Login keys derive from the call id, so they stay distinct across calls: call 5 gives its
    // caller 10 and its callee 11.
    const LoopbackCallServer::Side callerSide = callsNewSide(call.id * 2, certificate);
    // The callee's certificate is known once one of its devices takes the call.
    const LoopbackCallServer::Side calleeSide = callsNewSide(call.id * 2 + 1, QByteArray());
    call.callerLoginKey = callerSide.loginKey;
    call.calleeLoginKey = calleeSide.loginKey;
    call.callerSession = session;
    watchCallSession(session);
    for (FrontPeerSession* target : ringing)
        watchCallSession(target);
    // The call server learns both sides before any definition is sent, so a peer that logs in at
    // once finds its key known.
    callServer_->addCall(quint64(call.id), callerSide, calleeSide);
    // The callee's keys are put aside because the accepting device is not known yet; acceptCall
    // sends it these same values.
    calleeSides_.insert(call.id, calleeSide);
    calls_.insert(call.id, call);
    qCInfo(lcLoopbackCalls).noquote() << "call" << QString::number(call.id, 16) << "rings for"
                                      << QString::fromLatin1(callee.left(8).toHex());

    const QByteArray definition = callsDefinition(opaque, call.id, callerSide, host(), callServer_->port());
    const qint64 callId = call.id;
    // The send may run after a delay, when the session could already be destroyed. The guarded
    // pointer turns null in that case, and the lambda then neither sends nor starts the login
    // timer.
    const QPointer<FrontPeerSession> caller(session);
    const auto sendDefinition = [this, caller, definition, callId] {
        if (!caller || caller->isClosed())
            return;
        caller->send(0x8914, definition);
        // The login timeout counts from the sending of the definition. With a definitions delay of
        // 2000 ms and a timeout of 5000 ms, the check runs about 7000 ms after the start request.
        QTimer::singleShot(callerLoginTimeoutMs_, this, [this, callId] { onCallerLoginTimeout(callId); });
    };
    // Without a delay the caller's definition goes out before the callee's devices ring; with one,
    // the ringing goes first.
    if (callDefinitionsDelayMs_ > 0)
        QTimer::singleShot(callDefinitionsDelayMs_, this, sendDefinition);
    else
        sendDefinition();
    for (FrontPeerSession* target : ringing)
        target->send(0x0912, FrontPeerCallBytes::startRinging(call.id, from.loginHash, from.deviceHash));
}

void LoopbackDeployment::acceptCall(FrontPeerSession* session, const Session& from, quint64 opaque,
                                    FrontPeerCursor& cursor)
{
    const qint64 callId = qint64(cursor.u64());
    if (!cursor.atEnd()) {
        refuse(session, 0x0915, QStringLiteral("malformed"), opaque, false);
        session->send(0x8915, callsRefusal(opaque, ResultRefused));
        return;
    }
    const auto found = calls_.find(callId);
    const QByteArray certificate = sessionCertificate(from);
    // The accepted test lets the first device win: a second device of the same callee that answers
    // later is refused, though the call is still running.
    if (found == calls_.end() || found->ended || found->accepted || found->callee != from.loginHash
        || certificate.isEmpty()) {
        refuse(session, 0x0915, QStringLiteral("no call to accept"), opaque, false);
        session->send(0x8915, callsRefusal(opaque, ResultRefused));
        return;
    }
    // From here on, onCallSessionGone ties the callee's side to this one session instead of to
    // whether any callee device is online.
    found->accepted = true;
    found->calleeSession = session;
    const LoopbackCallServer::Side calleeSide = calleeSides_.value(callId);
    // The certificate missing since startCall is filled in before the device gets its definitions,
    // so it is in place when that device logs in.
    callServer_->setCertificate(calleeSide.loginKey, certificate);
    session->send(0x8915, callsDefinition(opaque, callId, calleeSide, host(), callServer_->port()));
    // The callee's other devices ring no more.
    stopRinging(*found, from.loginHash, StopRingingCallEnded, session);
}

// A reason is recorded for each session told, not once per call: with three devices online and one
// excepted, stopReasons grows by two.
void LoopbackDeployment::stopRinging(Call& call, const QByteArray& loginHash, quint64 reason,
                                     FrontPeerSession* except)
{
    for (FrontPeerSession* target : onlineSessions(loginHash)) {
        if (target == except)
            continue;
        call.stopReasons << reason;
        target->send(0x0913, FrontPeerCallBytes::stopRinging(call.id, reason));
    }
}

void LoopbackDeployment::endCall(Call& call, const QByteArray& by, quint64 reason, FrontPeerSession* from)
{
    // The flag is set before anything is sent. A later bye, timeout or lost session then finds the
    // call ended and does nothing, so each call ends once.
    call.ended = true;
    qCInfo(lcLoopbackCalls).noquote() << "call" << QString::number(call.id, 16) << "ends, reason"
                                      << QString::number(reason, 16);
    // The given reason goes to the party that did not end the call. When a callee rejects, the
    // caller's sessions hear the rejection, while the callee's other devices just hear that the
    // call ended.
    stopRinging(call, by == call.caller ? call.callee : call.caller, reason);
    // The ender's own other devices stop ringing too.
    if (by == call.callee && !call.accepted)
        stopRinging(call, call.callee, StopRingingCallEnded, from);
}

void LoopbackDeployment::onCallBye(quint64 callId, quint64 loginKey)
{
    const auto found = calls_.find(qint64(callId));
    if (found == calls_.end() || found->ended)
        return;
    // A key other than the caller's counts as the callee's. For call 5, a bye under login key 10
    // ends it for the caller, one under 11 for the callee.
    endCall(*found, loginKey == found->callerLoginKey ? found->caller : found->callee, StopRingingCallEnded);
}

void LoopbackDeployment::watchCallSession(FrontPeerSession* session)
{
    // A session can take part in several calls; connecting it twice would run the loss handler
    // twice.
    if (watchedCallSessions_.contains(session))
        return;
    const Session& of = sessions_.value(session);
    // The hashes are copied now so that onCallSessionGone does not depend on the session's entry
    // still being in sessions_.
    watchedCallSessions_.insert(session, {of.loginHash, of.deviceHash});
    connect(session->socket(), &QAbstractSocket::disconnected, this, [this, session] { onCallSessionGone(session); });
    // Dropping the pointer on destruction keeps a new session allocated at the same address from
    // passing as already watched.
    connect(session, &QObject::destroyed, this, [this, session] { watchedCallSessions_.remove(session); });
}

// The other side hears that the call ended, as from a party that left: a
// ringing callee as not answered, a talking side as the end of the call.
void LoopbackDeployment::onCallSessionGone(FrontPeerSession* session)
{
    const Device device = watchedCallSessions_.take(session);
    // The device's group calls go on without it.
    QSet<qint64> groupCalls;
    // Sides are erased first and the calls left afterwards. The set folds several logins to one
    // call into a single leave, and a later report from the relay for an erased login finds
    // nothing to do.
    for (auto it = groupCallSides_.begin(); it != groupCallSides_.end();) {
        if (it->loginHash == device.first && it->deviceHash == device.second) {
            groupCalls.insert(it->callId);
            it = groupCallSides_.erase(it);
        } else {
            ++it;
        }
    }
    for (qint64 callId : qAsConst(groupCalls))
        leaveGroupCall(callId, device);
    for (Call& call : calls_) {
        if (call.ended)
            continue;
        if (call.callerSession == session) {
            qCInfo(lcLoopbackCalls).noquote() << "call" << QString::number(call.id, 16) << "lost its caller";
            // An accepted call depends on the one device that took it. A call still ringing ends
            // once no callee session is online: if a phone drops while a laptop rings, the call
            // goes on.
            endCall(call, call.caller, StopRingingCallEnded);
        } else if (call.accepted ? call.calleeSession == session : onlineSessions(call.callee).isEmpty()) {
            qCInfo(lcLoopbackCalls).noquote() << "call" << QString::number(call.id, 16) << "lost its callee";
            endCall(call, call.callee, StopRingingCallEnded);
        }
    }
}

// A caller that hung up before its definitions came never logs in to the
// call server, and tells the front server nothing.
void LoopbackDeployment::onCallerLoginTimeout(qint64 callId)
{
    const auto found = calls_.find(callId);
    // The timer is not cancelled when things go well, so the call is looked up afresh and left
    // alone if it has ended or its caller has logged in at least once.
    if (found == calls_.end() || found->ended || callServer_->logins(found->callerLoginKey) > 0)
        return;
    qCInfo(lcLoopbackCalls).noquote() << "call" << QString::number(callId, 16) << "never reached by its caller";
    endCall(*found, found->caller, StopRingingCallEnded);
}
