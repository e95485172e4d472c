// The deployment's group calls: the front server's side of starting a call
// in a group, ringing its members, handing each joining member the group
// relay's keys, passing the group key from a member who holds it to one who
// asks, telling the members who came and went (through the relay or with
// their session), and ending the call once the last member left.

#include "peers/loopbackdeployment.h"

#include "peers/frontpeercallbytes.h"
#include "peers/frontpeercursor.h"
#include "peers/frontpeermessagebytes.h"
#include "peers/frontpeersession.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QRandomGenerator>

namespace {

Q_LOGGING_CATEGORY(lcLoopbackGroupCalls, "loopback.groupcalls")

// A start for a group whose call is already running.
constexpr quint64 kGroupCallRunning = 0x4000000800000005ull;

QByteArray groupCallsRandom(int size)
{
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

// Integer division drops the remainder, so 2999 ms counts as 2 seconds.
qint64 groupCallsElapsedSeconds(const LoopbackDeployment::GroupCall& call)
{
    return (QDateTime::currentMSecsSinceEpoch() - call.startMs) / 1000;
}

// Joining (0x0B22) and leaving (0x0B23) share this layout: call id, group id, then the login hash
// of the member concerned.
QByteArray groupCallsMemberBody(const LoopbackDeployment::GroupCall& call, const QByteArray& loginHash)
{
    return FrontPeerMessageBytes().i64(call.id).i64(call.groupId).bytes(loginHash).data();
}

}  // namespace

// The message reaches the online sessions of the whole group, whether or not they are in the call.
// The exception covers one session, not one member, so that member's other devices still hear it.
// An unknown group is passed over silently.
void LoopbackDeployment::notifyGroup(qint64 groupId, quint16 command, const QByteArray& body, FrontPeerSession* except)
{
    const Chat* group = chat(groupId);
    if (!group)
        return;
    for (const Member& member : group->members) {
        for (FrontPeerSession* target : onlineSessions(member.loginHash)) {
            if (target != except)
                target->send(command, body);
        }
    }
}

// For 0x0B20 and 0x0B24 first is the opaque value to echo, and the body holds the group or call
// id. For the other commands first is the call id itself.
void LoopbackDeployment::serveGroupCalls(FrontPeerSession* session, const Session& from, quint16 command,
                                         quint64 first, FrontPeerCursor& cursor)
{
    if (command == 0x0B20) {
        const qint64 groupId = qint64(cursor.u64());
        const Chat* group = chat(groupId);
        if (!cursor.atEnd() || !group || !group->group || !group->member(from.loginHash)) {
            refuse(session, command, QStringLiteral("no group to call"), first, false);
            session->send(0x8B20, FrontPeerMessageBytes().i64(qint64(first)).i64(qint64(ResultRefused)).i64(-1).data());
            return;
        }
        // Ended calls remain in groupCalls_, so they are skipped here. Finding a running one stops
        // a second start, which keeps a group to one running call at a time.
        for (GroupCall& running : groupCalls_) {
            if (running.groupId == groupId && !running.ended) {
                // The member joins the running call as any other does.
                session->send(0x8B20, FrontPeerMessageBytes()
                                          .i64(qint64(first))
                                          .i64(qint64(kGroupCallRunning))
                                          .i64(groupId)
                                          .data());
                session->send(0x0B29, FrontPeerMessageBytes()
                                          .i64(running.id)
                                          .i64(groupId)
                                          .i64(groupCallsElapsedSeconds(running))
                                          .data());
                return;
            }
        }
        GroupCall call;
        call.id = nextGroupCallId_++;
        call.groupId = groupId;
        call.initiator = from.loginHash;
        call.startMs = QDateTime::currentMSecsSinceEpoch();
        // The call starts with an empty member list. Starting does not join: the initiator enters
        // through 0x0B27 like everyone else.
        groupCalls_.insert(call.id, call);
        // The initiator draws the group key.
        groupKeyHolders_[call.id] = {{from.loginHash, from.deviceHash}};
        qCInfo(lcLoopbackGroupCalls).noquote() << "group call" << QString::number(call.id, 16) << "starts in group"
                                               << groupId;
        session->send(0x8B20, FrontPeerMessageBytes().i64(qint64(first)).i64(0).i64(groupId).data());
        // The last field is the elapsed time, zero for a fresh call; a member who tries to start a
        // running call gets the actual seconds in the same place.
        session->send(0x0B29, FrontPeerMessageBytes().i64(call.id).i64(groupId).i64(0).data());
        notifyGroup(groupId, 0x0B21,
                    FrontPeerMessageBytes().i64(call.id).i64(groupId).bytes(from.loginHash).i64(0).data(), session);
        return;
    }
    if (command == 0x8B25) {
        // A key holder's answer: the group key encrypted for the asking device.
        const qint64 callId = qint64(first);
        const QByteArray loginHash = cursor.bytes();
        const qint64 deviceHash = qint64(cursor.u64());
        const QByteArray key = cursor.bytes();
        const Device asking{loginHash, deviceHash};
        QHash<Device, QPointer<FrontPeerSession>>& waiting = groupKeyWaiting_[callId];
        // Taking the entry lets each request be answered once, so a second holder's answer is
        // refused. The pointer is also null when the asking session has been destroyed meanwhile.
        const QPointer<FrontPeerSession> target = waiting.take(asking);
        if (!cursor.atEnd() || !target) {
            refuse(session, command, QStringLiteral("no key request to answer"), first, false);
            return;
        }
        target->send(0x8B26, FrontPeerMessageBytes().i64(0).i64(callId).bytes(key).data());
        // The asking device now counts as a holder and can serve later requests, so the key can
        // outlast the initiator's stay. The test avoids listing a device twice.
        if (!groupKeyHolders_[callId].contains(asking))
            groupKeyHolders_[callId].append(asking);
        return;
    }
    // The rest name a running call of a group the member belongs to.
    const bool opaqueFirst = command == 0x0B24;
    const qint64 callId = opaqueFirst ? qint64(cursor.u64()) : qint64(first);
    const auto found = groupCalls_.find(callId);
    const Chat* group = found == groupCalls_.end() ? nullptr : chat(found->groupId);
    // The order matters: group is null when the call was not found, so the test on group must come
    // before found is dereferenced.
    if (!cursor.atEnd() || !group || found->ended || !group->member(from.loginHash)) {
        refuse(session, command, QStringLiteral("no such group call"), first, false);
        if (command == 0x0B24)
            session->send(0x8B24, FrontPeerMessageBytes().i64(qint64(first)).i64(callId).i32(0).data());
        else if (command == 0x0B27)
            session->send(0x8B27, FrontPeerCallBytes::serverKeys(ResultRefused, callId, 0, QByteArray(), QString(), 0));
        else if (command == 0x0B26)
            session->send(0x8B26, FrontPeerMessageBytes().i64(qint64(ResultRefused)).i64(callId).bytes({}).data());
        return;
    }
    switch (command) {
    case 0x0B24: {
        FrontPeerMessageBytes body;
        // The count precedes the login hashes so the reader knows how many follow; the refusal
        // above keeps the same layout with a count of zero.
        body.i64(qint64(first)).i64(callId).i32(found->members.size());
        for (const QByteArray& member : qAsConst(found->members))
            body.bytes(member);
        session->send(0x8B24, body.data());
        return;
    }
    case 0x0B27:
        joinGroupCall(session, from, *found);
        return;
    case 0x0B26:
        askGroupKey(session, from, *found);
        return;
    default:
        // A member turning the call down: nothing changes for the others.
        return;
    }
}

void LoopbackDeployment::joinGroupCall(FrontPeerSession* session, const Session& from, GroupCall& call)
{
    // Every join draws a new login key and new key bytes, even for a member already in the call.
    // The relay's member id runs from 1 to 120 and so fits a signed byte: login key 119 gives 120,
    // and 120 starts again at 1.
    const quint64 loginKey = nextGroupLoginKey_++;
    const QByteArray keys = groupCallsRandom(64);
    // Member ids tell the relay's bundle entries apart; they run with the keys.
    groupRelay_->addMember(loginKey, qint8(loginKey % 120 + 1), keys);
    // The relay reports a departure by login key alone; this entry leads onGroupRelayMemberLeft
    // back to the call and the device.
    groupCallSides_.insert(loginKey, {call.id, from.loginHash, from.deviceHash});
    watchCallSession(session);
    session->send(0x8B27, FrontPeerCallBytes::serverKeys(0, call.id, qint64(loginKey), keys, host(), groupRelay_->port()));
    // A member joining again, or from a second device, has its keys by now but is not listed or
    // announced a second time.
    if (call.members.contains(from.loginHash))
        return;
    call.members.append(from.loginHash);
    qCInfo(lcLoopbackGroupCalls).noquote() << "group call" << QString::number(call.id, 16) << "joined by"
                                           << QString::fromLatin1(from.loginHash.left(4).toHex());
    notifyGroup(call.groupId, 0x0B22, groupCallsMemberBody(call, from.loginHash), session);
}

// The key is asked of a device that holds it, with the asking device's
// encryption certificate; its answer goes back to the asking device.
void LoopbackDeployment::askGroupKey(FrontPeerSession* session, const Session& from, GroupCall& call)
{
    const LoopbackAccountDirectory::Account* account = accounts_.find(from.loginHash);
    const int index = account ? account->loginSerials.indexOf(from.loginSerial) : -1;
    // A known serial selects the certificate at the same position. An unknown serial falls back to
    // the account's last certificate, and a missing account gives an empty one. With no
    // certificates at all the index is -1, for which value() also returns an empty array.
    const QByteArray certificate =
        index < 0 ? (account ? account->encryptionCertificates.value(account->encryptionCertificates.size() - 1)
                             : QByteArray())
                  : account->encryptionCertificates.value(index);
    const Device asking{from.loginHash, from.deviceHash};
    for (const Device& holder : groupKeyHolders_.value(call.id)) {
        // A device that already holds the key may ask again, and it must not be sent its own
        // request.
        if (holder == asking)
            continue;
        for (auto it = sessions_.constBegin(); it != sessions_.constEnd(); ++it) {
            // Holders are tried in list order. One without an open full session is passed over but
            // stays listed, and the search ends with the first device that can be asked.
            if (!it->fullSession || it->loginHash != holder.first || it->deviceHash != holder.second
                || it.key()->isClosed())
                continue;
            // The request is noted before it is sent, so the answer finds it. If the same device
            // asks again, the newer session replaces the older and receives the key.
            groupKeyWaiting_[call.id].insert(asking, session);
            it.key()->send(0x0B25, FrontPeerMessageBytes()
                                       .i64(call.id)
                                       .bytes(from.loginHash)
                                       .i64(from.deviceHash)
                                       .bytes(certificate)
                                       .data());
            return;
        }
    }
    refuse(session, 0x0B26, QStringLiteral("nobody holds the group key"), quint64(call.id), false);
    session->send(0x8B26, FrontPeerMessageBytes().i64(qint64(ResultRefused)).i64(call.id).bytes({}).data());
}

void LoopbackDeployment::onGroupRelayMemberLeft(quint64 loginKey)
{
    const auto taken = groupCallSides_.find(loginKey);
    if (taken == groupCallSides_.end())
        return;
    // The side is copied because erasing the entry invalidates the iterator. The entry must be
    // gone before the scan below, or the login would find itself and the member would not leave.
    // With logins 7 and 8 from one device, losing 7 changes nothing until 8 is gone too.
    const GroupCallSide side = taken.value();
    groupCallSides_.erase(taken);
    // Another login of the same member keeps it in the call.
    for (const GroupCallSide& other : qAsConst(groupCallSides_)) {
        if (other.callId == side.callId && other.loginHash == side.loginHash && other.deviceHash == side.deviceHash)
            return;
    }
    leaveGroupCall(side.callId, {side.loginHash, side.deviceHash});
}

void LoopbackDeployment::leaveGroupCall(qint64 callId, const Device& device)
{
    const auto found = groupCalls_.find(callId);
    // Both the relay and a lost session lead here, so the same departure may arrive twice; the
    // second finds the member missing and stops.
    if (found == groupCalls_.end() || found->ended || !found->members.contains(device.first))
        return;
    found->members.removeAll(device.first);
    groupKeyHolders_[callId].removeAll(device);
    qCInfo(lcLoopbackGroupCalls).noquote() << "group call" << QString::number(found->id, 16) << "left by"
                                           << QString::fromLatin1(device.first.left(4).toHex());
    // No session is excepted, so the leaving member's own online devices are told as well.
    notifyGroup(found->groupId, 0x0B23, groupCallsMemberBody(*found, device.first));
    if (!found->members.isEmpty())
        return;
    // The call record stays, marked as ended, so late commands naming it are refused and the group
    // can start a new call under a new id.
    found->ended = true;
    groupKeyHolders_.remove(found->id);
    // With the waiting requests gone, a holder's late answer finds nobody to pass the key to and
    // is refused.
    groupKeyWaiting_.remove(found->id);
    qCInfo(lcLoopbackGroupCalls).noquote() << "group call" << QString::number(found->id, 16) << "ends";
    notifyGroup(found->groupId, 0x0B28, FrontPeerMessageBytes().i64(found->id).i64(found->groupId).data());
}
