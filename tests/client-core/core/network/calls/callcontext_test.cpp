/*
 * Runs two call contexts, a caller and a callee, against a loopback call server and checks how a
 * call comes up, survives losses and ends. A test builds a Rig, delivers the call definitions,
 * lets the server send records or spoil the traffic, then waits on states, recorded signals and
 * the server's counters. The tests that move time by hand build the rig with false and step its
 * clock, but the sockets are real and still need event-loop time between steps. Audio is checked
 * end to end: frames encrypted on one side are pulled from the other side's jitter buffer. The
 * last two tests need no rig and check the tables that turn a stop reason into a death code and a
 * death code into the final state2.
 */
#include "callcontextrig.h"

#include "core/network/calls/calldeathtables.h"
#include "support/ofbaudiopacketcipher.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QUdpSocket>

using namespace CallContextRig;
using CoreApi::CalledPartyReturnCode;
using CoreApi::CallError;
using CoreApi::CallState;
using CoreApi::CallState2;

namespace {

QByteArray payloadOf(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Fixed before the first write, so the byte layout of addresses and strings does not follow
    // the default of the Qt version in use.
    stream.setVersion(16);
    write(stream);
    return bytes;
}

// Record types that the tests look up in the server's receivedCount, which is kept per login key.
constexpr quint16 kBye = 0x4011;
constexpr quint16 kForceTcp = 0x0802;
constexpr quint16 kHostsAnnouncement = 0x4014;

// Sends distinct frames from one side and reads what the other side's player
// decrypted into its jitter buffer.
QList<QByteArray> sendFramesAndPull(Party& from, Party& to, int count)
{
    auto processor = from.context->audioInputProcessor();
    auto player = to.context->directPlayer();
    // The count only makes sense as a difference: a second call on the same player would otherwise
    // be satisfied by frames of the first.
    const int before = player->jitterBuffer().receivedCount();
    // Written off the context's thread, as the audio thread does.
    for (int n = 0; n < count; ++n) {
        // The same n goes into the cipher and to sendAudioPacket. The number is mixed into the IV,
        // so a packet sent under a different number than it was encrypted with would decrypt to
        // garbage.
        const QByteArray frame = QByteArray("frame-") + QByteArray::number(n);
        from.context->sendAudioPacket(processor->packetCipher().encrypt(frame, quint32(n)), n);
    }
    // The result is not checked: after 10 seconds the frames that did arrive are pulled, and the
    // callers assert that the list is not empty.
    waitUntil([&] { return player->jitterBuffer().receivedCount() >= before + count; }, 10000);
    QList<QByteArray> pulled;
    QByteArray packet;
    // A pull may return something other than a packet, so there are twice as many attempts as
    // frames: 40 frames get 80 pulls. The list can still be shorter than count.
    for (int i = 0; i < count * 2; ++i) {
        if (player->jitterBuffer().pull(&packet) == JitterBuffer::Packet)
            pulled.append(packet);
    }
    return pulled;
}

}  // namespace

// The plain path with nothing disturbed. The full state lists are compared, so an extra, missing
// or swapped state change fails the test even if the call ends up established.
TEST(CallContextTest, CallerAndCalleeReachEstablishedAndAudioDecryptsBothWays)
{
    Rig rig(true);
    rig.startCall();
    ASSERT_TRUE(rig.wait([&] { return rig.bothEstablishedAndAnnounced(); }));

    // The finer state2 takes five steps while the caller's state takes three. The callee's list
    // further down starts at ConnectingToCall, so an IncomingCall signal there would fail the
    // comparison.
    const QList<CallState2> callerStates2{CallState2::Connecting, CallState2::Ringing, CallState2::ConnectingToCall,
                                          CallState2::Establishing, CallState2::Established};
    EXPECT_EQ(rig.caller.states2Seen(), callerStates2);
    EXPECT_EQ(rig.caller.statesSeen(),
              (QList<CallState>{CallState::Outgoing, CallState::Establishing, CallState::Established}));
    EXPECT_EQ(rig.callee.statesSeen(),
              (QList<CallState>{CallState::Incoming, CallState::Establishing, CallState::Established}));
    EXPECT_EQ(rig.callee.states2Seen(),
              (QList<CallState2>{CallState2::ConnectingToCall, CallState2::Establishing, CallState2::Established}));
    EXPECT_EQ(rig.caller.audioDevice->count(), 1);
    EXPECT_EQ(rig.callee.audioDevice->count(), 1);
    EXPECT_EQ(rig.caller.context->serverCallId().value_or(0), Rig::kCallId);

    // Established does not imply that audio may flow; the block is lifted separately, by the
    // outcome of the UDP test. Frames sent before that would make the counts below unreliable.
    ASSERT_TRUE(rig.wait([&] { return !rig.caller.context->isAudioBlocked() && !rig.callee.context->isAudioBlocked(); }));
    for (auto [from, to] : {std::make_pair(&rig.caller, &rig.callee), std::make_pair(&rig.callee, &rig.caller)}) {
        const QList<QByteArray> pulled = sendFramesAndPull(*from, *to, 40);
        ASSERT_FALSE(pulled.isEmpty());
        // OFB carries no integrity check, so a wrong key or packet number raises no error and
        // merely yields other bytes. The known prefix is what proves the decryption.
        for (const QByteArray& frame : pulled)
            EXPECT_TRUE(frame.startsWith("frame-")) << frame.toHex().constData();
        // sendAudioPacket was called from outside the context's thread, yet the socket must not
        // have been written from there.
        EXPECT_EQ(from->context->foreignThreadWrites(), 0);
    }
    // Each side announced its hosts once on its connection.
    EXPECT_LE(rig.server.receivedCount(rig.caller.side.loginKey, kHostsAnnouncement), 1);
}

TEST(CallContextTest, RecordsSplitIntoPiecesStillEstablish)
{
    Rig rig(true, 7);
    // Set before the call starts, so the records of the login are cut as well. The reader has to
    // keep an incomplete record until its remaining bytes come in.
    rig.server.setSplitWrites(3);
    rig.startCall();
    ASSERT_TRUE(rig.wait([&] { return rig.bothEstablished(); }));
}

TEST(CallContextTest, LostReorderedAndDuplicatedUdpStillEstablishes)
{
    // Before the rig: its server runs the fault until the rig is gone.
    int n = 0;
    // Shared by both directions, like n: the fault sees one stream of datagrams, so a held one may
    // be released after a datagram of the other side.
    QByteArray held;
    Rig rig(true, 9);
    // Without the peer's hosts neither side learns a direct path, so their datagrams have to pass
    // the server, where the fault sits.
    rig.server.setForwardHosts(false);
    rig.server.setUdpFault([&](const QByteArray& d) -> QList<QByteArray> {
        // Works in rounds of four, starting at n = 1. Datagrams d1 to d4 leave as d1, d1, d3, d2,
        // and d4 is lost.
        switch (++n % 4) {
        case 0:
            return {};  // lost
        case 1:
            return {d, d};  // duplicated
        case 2:
            held = d;  // sent after the next one
            return {};
        default: {
            QList<QByteArray> out{d};
            if (!held.isEmpty())
                out.append(held);
            // Cleared so that a later round cannot release the same datagram a second time.
            held.clear();
            return out;
        }
        }
    });
    rig.startCall();
    // Lost handshake packets come again only after a resend delay, hence the longer limit.
    ASSERT_TRUE(rig.wait([&] { return rig.bothEstablished(); }, 30000));
}

// Runs the manual clock in steps, with the sockets' events between them.
void advance(Rig& rig, int ms, int stepMs = 100)
{
    // The last step is cut to the remainder: 250 ms in steps of 100 runs 100, 100 and 50. One big
    // jump would fire many timers before the sockets could deliver an answer to the first.
    for (int t = 0; t < ms; t += stepMs) {
        rig.clock.advance(qMin(stepMs, ms - t));
        runEventsFor(2);
    }
}

// Follows the fallback from UDP to the tunnel on the manual clock. Each edge is checked from both
// sides, 499 ms with no change and then 1 ms more, so a timer that is early or late by a
// millisecond fails.
TEST(CallContextTest, WithUdpDroppedEightTestsThenForceTcpAndAudioOnlyAfterTheGreeting)
{
    Rig rig(false);
    rig.server.setDropUdp(true);
    rig.server.setForwardHosts(false);
    rig.startCall();
    const quint64 caller = rig.caller.side.loginKey;
    const quint64 callee = rig.callee.side.loginKey;
    // The first test datagram goes out without the clock having moved; the seven others follow in
    // the loop, the last at 7 * 500 = 3500 ms.
    ASSERT_TRUE(rig.wait([&] { return rig.server.udpTests(caller) == 1 && rig.server.udpTests(callee) == 1; }));
    // One test datagram every 500 ms: at 0, 500, ... 3500 ms.
    for (int step = 2; step <= 8; ++step) {
        rig.clock.advance(499);
        // Real time for a datagram sent too early to reach the server; without it the unchanged
        // count would prove nothing.
        runEventsFor(20);
        EXPECT_EQ(rig.server.udpTests(caller), step - 1);
        rig.clock.advance(1);
        ASSERT_TRUE(rig.wait([&] { return rig.server.udpTests(caller) == step; })) << step;
    }
    // Now at 3999 ms. The eighth test still has its full 500 ms to be answered, so TCP must not
    // have been asked for yet.
    rig.clock.advance(499);
    runEventsFor(20);
    EXPECT_EQ(rig.server.receivedCount(caller, kForceTcp), 0);
    EXPECT_TRUE(rig.caller.context->isAudioBlocked());
    EXPECT_NE(rig.caller.state(), CallState::Established);
    // 4000 ms: ForceTcp, then the greeting on the second connection and 0x0805.
    rig.clock.advance(1);
    // Read straight after the clock moved, with no wait: the status has to change in the timer's
    // own handling, not with a later event.
    EXPECT_EQ(rig.caller.context->udpTestStatus(), CallContext::UdpTestStatus::Failed);
    ASSERT_TRUE(rig.wait([&] { return rig.server.receivedCount(caller, kForceTcp) == 1; }));
    // Both sides must be on the tunnel before the handshake can get through, as UDP stays dropped
    // in both directions.
    ASSERT_TRUE(rig.wait([&] { return rig.server.tunnelled(caller) && rig.server.tunnelled(callee); }));
    ASSERT_TRUE(rig.wait([&] { return !rig.caller.context->isAudioBlocked(); }));
    // Still eight: the tick at 4000 ms gives up instead of sending a ninth test.
    EXPECT_EQ(rig.server.udpTests(caller), 8);

    // The handshake's packets are resent over the tunnel.
    for (int i = 0; i < 100 && !rig.bothEstablished(); ++i)
        advance(rig, 100);
    ASSERT_TRUE(rig.bothEstablished());
    // The handshake has already crossed the tunnel and been counted, so the 40 frames are measured
    // from here. The check below is a lower bound because other packets may be relayed meanwhile.
    const int overTcp = rig.server.relayedOverTcp();
    const QList<QByteArray> pulled = sendFramesAndPull(rig.caller, rig.callee, 40);
    ASSERT_FALSE(pulled.isEmpty());
    EXPECT_TRUE(pulled.first().startsWith("frame-"));
    EXPECT_GE(rig.server.relayedOverTcp(), overTcp + 40);
    // The datagram count stays at zero for the whole call, so the audio cannot have arrived by the
    // UDP relay.
    EXPECT_EQ(rig.server.relayedDatagrams(), 0);
}

// Sends the records in one chunk, followed by peer hosts that point at the
// target, and waits for the target's first probe: by then the records before
// it were read.
void sendWithHostsMarker(Rig& rig, quint64 key, QList<LoopbackCallServer::Record> records, QUdpSocket& target)
{
    // Both addresses are loopback with the target's port, so a probe to either one reaches the
    // target. The marker has to be the last record, since its probe is the sign that those before
    // it were read.
    records.append({0x4015, payloadOf([&](QDataStream& s) {
                        s << QHostAddress(QHostAddress::LocalHost) << QHostAddress(QHostAddress::LocalHost)
                          << target.localPort();
                    })});
    rig.server.sendRecords(key, records);
    // A failed ASSERT leaves only this helper, not the test. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop there too.
    ASSERT_TRUE(rig.wait([&] { return target.hasPendingDatagrams(); }));
}

// Both sides established over the UDP relay, on the manual clock.
void establishOverRelay(Rig& rig)
{
    // Has to come before startCall, as hosts that were already forwarded could open a direct path
    // and take the traffic off the relay.
    rig.server.setForwardHosts(false);
    rig.startCall();
    ASSERT_TRUE(rig.wait([&] { return rig.bothEstablished(); }));
}

// Losing the server connection does not end an established call. Audio is blocked while it
// reconnects and freed again once the call is restored.
TEST(CallContextTest, ATcpCloseWhileEstablishedReconnectsWithTheReloginKeyAndFreshChains)
{
    Rig rig(false);
    establishOverRelay(rig);
    const quint64 key = rig.caller.side.loginKey;
    const int connections = rig.server.connections();
    rig.server.closeConnection(key);
    ASSERT_TRUE(rig.wait([&] { return rig.caller.state() == CallState::Reconnecting; }));
    EXPECT_EQ(rig.caller.state2(), CallState2::Reconnecting);
    EXPECT_TRUE(rig.caller.context->isAudioBlocked());
    // No connection is made at once; the reconnection waits for its first tick.
    EXPECT_EQ(rig.server.connections(), connections);
    // The first tick, 1000 ms later, connects again and logs in by relogin key.
    rig.clock.advance(999);
    runEventsFor(20);
    EXPECT_EQ(rig.server.connections(), connections);
    rig.clock.advance(1);
    ASSERT_TRUE(rig.wait([&] { return rig.server.relogins(key) == 1; }));
    // Logins and relogins are counted apart. The one login is the original, so the new connection
    // came in by the relogin key alone.
    EXPECT_EQ(rig.server.logins(key), 1);
    // The server restores the call after a relogin by itself unless setRestoreOnRelogin(false) is
    // set, as the tests that run out the ticks do.
    ASSERT_TRUE(rig.wait([&] { return rig.caller.state() == CallState::Established; }));
    EXPECT_EQ(rig.caller.state2(), CallState2::Established);
    EXPECT_FALSE(rig.caller.context->isAudioBlocked());
    // The server reads the new connection's records from its fresh chain.
    const int keepAlives = rig.server.receivedCount(key, 0x0815);
    advance(rig, 1000);
    ASSERT_TRUE(rig.wait([&] { return rig.server.receivedCount(key, 0x0815) > keepAlives; }));
    // CallRestored stops the ticking at the next tick.
    advance(rig, 1000);
    // The counter goes back to zero, so a later loss gets its full run of ticks instead of the
    // rest of this one.
    EXPECT_EQ(rig.caller.context->reconnectTicks(), 0);
    EXPECT_TRUE(rig.caller.context->isAlive());
}

// The caller's server connection is gone and nothing restores the call: it
// lives through 28 reconnect ticks and ends at the 29th with NetworkError.
void expectTheTicksEndTheCallerAt29(Rig& rig)
{
    // The ticks start once the socket has seen the close.
    for (int wait = 0; wait < 5 && rig.caller.context->reconnectTicks() == 0; ++wait)
        advance(rig, 1000, 500);
    // The loop stops at the first tick it sees, so the count is exactly 1 here however long the
    // close took to be noticed. The numbers below depend on it.
    ASSERT_EQ(rig.caller.context->reconnectTicks(), 1);
    // Ticks 2 to 28 take 27 rounds of 1000 ms. The call must still be alive after them, and the
    // single round that follows is tick 29.
    for (int tick = 2; tick <= 28; ++tick)
        advance(rig, 1000, 500);
    EXPECT_TRUE(rig.caller.context->isAlive());
    EXPECT_EQ(rig.caller.context->reconnectTicks(), 28);
    advance(rig, 1000, 500);
    EXPECT_FALSE(rig.caller.context->isAlive());
    EXPECT_EQ(rig.caller.deathCode(), CalledPartyReturnCode::NetworkError);
    // The last recorded state2 signal: its first argument is the new state2 and its third the
    // error. The error tells this end from a normal hang-up, which also gives CallEnded.
    const QVariantList last = rig.caller.states2->at(rig.caller.states2->count() - 1);
    EXPECT_EQ(last.at(0).value<CallState2>(), CallState2::CallEnded);
    EXPECT_EQ(last.at(2).value<CallError>(), CallError::NetworkError);
}

TEST(CallContextTest, WithoutCallRestoredTheCallEndsWithNetworkErrorAtTick29)
{
    Rig rig(false);
    establishOverRelay(rig);
    // Set before the close; otherwise the relogin at the first tick would be answered with a
    // restore and the call would go on.
    rig.server.setRestoreOnRelogin(false);
    rig.server.closeConnection(rig.caller.side.loginKey);
    ASSERT_TRUE(rig.wait([&] { return rig.caller.state() == CallState::Reconnecting; }));
    expectTheTicksEndTheCallerAt29(rig);
}

// The same 0x4012 record that sends a ringing or an established call into Reconnecting ends a call
// whose key agreement is still running.
TEST(CallContextTest, PeerConnectionLostWhileEstablishingEndsTheCallAndTheRestOfTheChunkIsNotHandled)
{
    Rig rig(false);
    rig.create(rig.caller, false);
    rig.deliverDefinitions(rig.caller);
    const quint64 key = rig.caller.side.loginKey;
    ASSERT_TRUE(rig.wait([&] { return rig.server.logins(key) == 1; }));
    // The callee never comes: the server announces the call on its own.
    rig.server.sendRecord(key, 0x4006, payloadOf([&](QDataStream& s) { s << rig.callee.account.certificatePem; }));
    // The callee's certificate in 0x4006 is enough to take the caller from Ringing to
    // Establishing, where it stays because no key message follows.
    ASSERT_TRUE(rig.wait([&] { return rig.caller.state2() == CallState2::Establishing; }));
    ASSERT_EQ(rig.caller.state(), CallState::Establishing);

    QUdpSocket probeTarget;
    ASSERT_TRUE(probeTarget.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = probeTarget.localPort();
    const QByteArray hosts = payloadOf([&](QDataStream& s) {
        s << QHostAddress(QHostAddress::LocalHost) << QHostAddress(QHostAddress::LocalHost) << port;
    });
    // Both records go out in one call so that they arrive as one chunk. The first ends the call,
    // and the hosts behind it must then be left unread.
    rig.server.sendRecords(key, {{0x4012, QByteArray()}, {0x4015, hosts}});
    ASSERT_TRUE(rig.wait([&] { return !rig.caller.context->isAlive(); }));
    EXPECT_EQ(rig.caller.deathCode(), CalledPartyReturnCode::NetworkError);
    // Agrees with the row for Establishing and NetworkError in State2OnDeath.
    EXPECT_EQ(rig.caller.state2(), CallState2::ConnectingToCallFailed);
    // A missing probe can only be shown by giving it time: a full second on the clock with socket
    // events in between.
    advance(rig, 1000);
    EXPECT_FALSE(probeTarget.hasPendingDatagrams());
}

// A restore that follows no loss changes nothing: before the key agreement
// it would show a call connected that carries nothing.
TEST(CallContextTest, ACallRestoredBeforeTheKeysAreAgreedChangesNothing)
{
    struct Case
    {
        const char* name;
        bool readyForCall;
        CallState state;
        CallState2 state2;
    };
    const Case cases[] = {
        {"ringing", false, CallState::Outgoing, CallState2::Ringing},
        {"key agreement running", true, CallState::Establishing, CallState2::Establishing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(false);
        rig.create(rig.caller, false);
        rig.deliverDefinitions(rig.caller);
        const quint64 key = rig.caller.side.loginKey;
        ASSERT_TRUE(rig.wait([&] { return rig.server.logins(key) == 1; }));
        ASSERT_TRUE(rig.wait([&] { return rig.caller.state2() == CallState2::Ringing; }));
        if (c.readyForCall) {
            // The callee never comes: its key messages never arrive.
            rig.server.sendRecord(key, 0x4006,
                                  payloadOf([&](QDataStream& s) { s << rig.callee.account.certificatePem; }));
            ASSERT_TRUE(rig.wait([&] { return rig.caller.state2() == CallState2::Establishing; }));
        }
        QUdpSocket probeTarget;
        ASSERT_TRUE(probeTarget.bind(QHostAddress(QHostAddress::LocalHost), 0));
        // 0x4013 is the restore. Once the marker's probe arrives it has been handled, so the
        // unchanged states below are not just read too early.
        ASSERT_NO_FATAL_FAILURE(sendWithHostsMarker(rig, key, {{0x4013, QByteArray()}}, probeTarget));
        EXPECT_TRUE(rig.caller.context->isAlive());
        EXPECT_EQ(rig.caller.state(), c.state);
        EXPECT_EQ(rig.caller.state2(), c.state2);
        // Looks at the whole history, as a short change to Established and back would escape the
        // checks of the current state.
        EXPECT_FALSE(rig.caller.statesSeen().contains(CallState::Established));
    }
}

// A lost peer that comes back finds the call where it stood: a ringing call
// rings on and can be taken, and only agreed keys make a call connected.
TEST(CallContextTest, ARestoreAfterThePeersLossPutsBackWhatTheCallWas)
{
    enum class Setup { CallerRinging, CalleeRinging, Established };
    struct Case
    {
        const char* name;
        Setup setup;
        // How many 0x4012 records are sent before the restore. With two, the second arrives when
        // the call is already Reconnecting, and that must not replace the remembered state, or the
        // restore would lead back to Reconnecting.
        int losses;
        CallState state;
        CallState2 state2;
    };
    const Case cases[] = {
        {"established, same connection", Setup::Established, 1, CallState::Established, CallState2::Established},
        {"caller ringing", Setup::CallerRinging, 1, CallState::Outgoing, CallState2::Ringing},
        {"caller ringing, lost twice", Setup::CallerRinging, 2, CallState::Outgoing, CallState2::Ringing},
        {"callee ringing", Setup::CalleeRinging, 1, CallState::Incoming, CallState2::IncomingCall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(false);
        // Only the party under test is created in the ringing cases; the other one joins at the
        // end of the callee's case or not at all.
        Party& party = c.setup == Setup::CalleeRinging ? rig.callee : rig.caller;
        const quint64 key = party.side.loginKey;
        if (c.setup == Setup::Established) {
            establishOverRelay(rig);
            ASSERT_TRUE(rig.wait([&] { return !party.context->isAudioBlocked(); }));
        } else {
            rig.create(party, c.setup == Setup::CalleeRinging);
            rig.deliverDefinitions(party);
            ASSERT_TRUE(rig.wait([&] { return rig.server.logins(key) == 1; }));
            ASSERT_TRUE(rig.wait([&] { return party.state2() == c.state2; }));
            // The relay's answer to the UDP test frees the audio: taken
            // before the loss, it cannot land inside the reconnection.
            ASSERT_TRUE(rig.wait([&] { return party.context->udpTestStatus() == CallContext::UdpTestStatus::Passed; }));
        }
        // Taken before the loss, because the expected value is whatever held then and not a fixed
        // one.
        const bool audioBlockedBefore = party.context->isAudioBlocked();
        // After the restore the count must be double: one announcement before becomes two. On a
        // machine that announces nothing, 2 * 0 = 0 holds at once.
        const int announcedBefore = rig.server.receivedCount(key, kHostsAnnouncement);
        const int connections = rig.server.connections();

        for (int i = 0; i < c.losses; ++i)
            rig.server.sendRecord(key, 0x4012);
        ASSERT_TRUE(rig.wait([&] { return party.state() == CallState::Reconnecting; }));
        EXPECT_EQ(party.state2(), CallState2::Reconnecting);
        // Reconnecting blocks audio although the connection to the server is intact.
        EXPECT_TRUE(party.context->isAudioBlocked());

        QUdpSocket probeTarget;
        ASSERT_TRUE(probeTarget.bind(QHostAddress(QHostAddress::LocalHost), 0));
        ASSERT_NO_FATAL_FAILURE(sendWithHostsMarker(rig, key, {{0x4013, QByteArray()}}, probeTarget));
        // Under load a datagram was seen at the target before the restore
        // was handled: the restore is waited for itself.
        EXPECT_TRUE(rig.wait([&] { return party.state() == c.state; }));
        EXPECT_TRUE(party.context->isAlive());
        EXPECT_EQ(party.state(), c.state);
        EXPECT_EQ(party.state2(), c.state2);
        EXPECT_EQ(party.context->isAudioBlocked(), audioBlockedBefore);
        // Only the peer was lost, so the restore must arrive over the connection that was there
        // before, without a new login.
        EXPECT_EQ(rig.server.connections(), connections);
        if (c.setup != Setup::Established) {
            EXPECT_FALSE(party.statesSeen().contains(CallState::Established));
        } else {
            // The direct path lost with the peer comes back on a new port,
            // announced again on the same connection (none without a
            // non-loopback address on this machine).
            ASSERT_TRUE(rig.wait([&] { return rig.server.receivedCount(key, kHostsAnnouncement) == 2 * announcedBefore; }));
        }
        // Shows that the restored ringing is usable and not just displayed: the callee accepts,
        // the caller joins only now, and the keys are still agreed.
        if (c.setup == Setup::CalleeRinging) {
            // Taken after the restore, the call goes on to its keys.
            runOn(party.context.get(), [&] { party.context->accept(); });
            EXPECT_EQ(party.state(), CallState::Establishing);
            rig.create(rig.caller, false);
            rig.deliverDefinitions(rig.caller);
            ASSERT_TRUE(rig.wait([&] { return rig.bothEstablished(); }));
        }
    }
}

// A ringing call whose peer stays away, with the server connection lost as
// well, is not restored: the reconnection's ticks still end it.
TEST(CallContextTest, ARingingCallLostAndNeverRestoredEndsWithNetworkErrorAtTick29)
{
    Rig rig(false);
    rig.create(rig.caller, false);
    rig.deliverDefinitions(rig.caller);
    const quint64 key = rig.caller.side.loginKey;
    ASSERT_TRUE(rig.wait([&] { return rig.caller.state2() == CallState2::Ringing; }));
    rig.server.sendRecord(key, 0x4012);
    ASSERT_TRUE(rig.wait([&] { return rig.caller.state() == CallState::Reconnecting; }));
    // Switched off between the two losses: the peer's loss is left without a restore, and the
    // relogin after the close will bring none either.
    rig.server.setRestoreOnRelogin(false);
    rig.server.closeConnection(key);
    expectTheTicksEndTheCallerAt29(rig);
    // The caller did get back to the server, so it is the missing restore that ends the call and
    // not a failed connection.
    EXPECT_GE(rig.server.relogins(key), 1);
    EXPECT_FALSE(rig.caller.statesSeen().contains(CallState::Established));
}

TEST(CallContextTest, DyingTwiceGivesOneDeathAndOneBye)
{
    Rig rig(true);
    rig.create(rig.caller, false);
    rig.deliverDefinitions(rig.caller);
    const quint64 key = rig.caller.side.loginKey;
    // The login comes first so that there is a connection on which the server can receive and
    // count the Bye.
    ASSERT_TRUE(rig.wait([&] { return rig.server.logins(key) == 1; }));
    // Both calls run in one go on the context's thread, so no event can finish the first death
    // before the second die arrives. The first code, NoError, has to win.
    runOn(rig.caller.context.get(), [&] {
        rig.caller.context->die(CalledPartyReturnCode::NoError);
        rig.caller.context->die(CalledPartyReturnCode::NetworkError);
    });
    ASSERT_TRUE(rig.wait([&] { return rig.server.receivedCount(key, kBye) == 1; }));
    EXPECT_EQ(rig.caller.died->count(), 1);
    EXPECT_EQ(rig.caller.deathCode(), CalledPartyReturnCode::NoError);
    // An outgoing call dying unanswered in Ringing: state 2 CallEnded.
    EXPECT_EQ(rig.caller.state2(), CallState2::CallEnded);
    // Waits in real time for a second Bye that must not come, then counts again.
    runEventsFor(200);
    EXPECT_EQ(rig.server.receivedCount(key, kBye), 1);
}

// A silent death still reports its code and tells the server; only the state signals are left out.
TEST(CallContextTest, ASilentDeathSignalsNoStateButSendsBye)
{
    Rig rig(true);
    rig.create(rig.caller, false);
    rig.deliverDefinitions(rig.caller);
    const quint64 key = rig.caller.side.loginKey;
    ASSERT_TRUE(rig.wait([&] { return rig.server.logins(key) == 1; }));
    // Compared with the count after the death, so a signal that repeats the current state would be
    // noticed too.
    const int states = rig.caller.states->count();
    // Busy-class: the caller's own StopRinging reason 0x4000000300000008.
    rig.server.sendStopRinging(key, Rig::kCallId, 0x4000000300000008ull);
    ASSERT_TRUE(rig.wait([&] { return rig.server.receivedCount(key, kBye) == 1; }));
    EXPECT_EQ(rig.caller.deathCode(), CalledPartyReturnCode::Busy);
    EXPECT_EQ(rig.caller.states->count(), states);
    // The state still reads Outgoing after the death, so it cannot be used to tell whether a
    // context is alive.
    EXPECT_EQ(rig.caller.state(), CallState::Outgoing);
}

TEST(CallContextTest, EmptyAndForeignDatagramsChangeNothing)
{
    // Uses the relay so that the callee has a known port on the server's side and no direct peer
    // whose datagrams could change the count.
    Rig rig(false);
    establishOverRelay(rig);
    const quint64 key = rig.callee.side.loginKey;
    const quint16 port = rig.server.udpPort(key);
    ASSERT_NE(port, 0);
    auto player = rig.callee.context->directPlayer();
    const int received = player->jitterBuffer().receivedCount();
    // Bound to a port of its own, so its datagrams reach the callee from a source that is neither
    // the server nor the peer.
    QUdpSocket foreign;
    ASSERT_TRUE(foreign.bind(QHostAddress(QHostAddress::LocalHost), 0));
    foreign.writeDatagram(QByteArray(), QHostAddress(QHostAddress::LocalHost), port);
    const QByteArray audio = QByteArray::fromHex("8001") + QByteArray(20, 'x');
    foreign.writeDatagram(audio, QHostAddress(QHostAddress::LocalHost), port);
    foreign.writeDatagram(QByteArray::fromHex("0001000000000000"), QHostAddress(QHostAddress::LocalHost), port);
    // None of the three datagrams should have a visible effect, so there is no condition to wait
    // for and the time is fixed.
    runEventsFor(200);
    EXPECT_TRUE(rig.callee.context->isAlive());
    EXPECT_EQ(rig.callee.state(), CallState::Established);
    EXPECT_EQ(player->jitterBuffer().receivedCount(), received);
}

// Definitions with another opaque value belong to a different request and leave the call alive and
// still without definitions. Matching ones with a key or IV one byte short end it with
// UnknownError.
TEST(CallContextTest, DefinitionsOfAnotherRequestAreIgnoredAndBadKeysEndTheCall)
{
    struct Case
    {
        const char* name;
        std::function<void(CallDefinitionParams&)> change;
        bool dies;
    };
    const std::vector<Case> cases{
        {"another opaque", [](CallDefinitionParams& d) { d.opaqueData = 78; }, false},
        {"31-byte key", [](CallDefinitionParams& d) { d.key.chop(1); }, true},
        {"15-byte IV", [](CallDefinitionParams& d) { d.receiveIv.chop(1); }, true},
    };
    for (const Case& c : cases) {
        Rig rig(false);
        rig.create(rig.caller, false);
        CallDefinitionParams d = rig.caller.definitions;
        // Changes a copy, so one case differs from the party's valid definitions in a single
        // field.
        c.change(d);
        rig.deliverDefinitions(rig.caller, d);
        runEventsFor(50);
        EXPECT_EQ(!rig.caller.context->isAlive(), c.dies) << c.name;
        if (c.dies)
            EXPECT_EQ(rig.caller.deathCode(), CalledPartyReturnCode::UnknownError) << c.name;
        else
            EXPECT_FALSE(rig.caller.context->hasCallDefinitions()) << c.name;
    }
}

// One byte below the limit: the receive or send key at offset 160 ends at 160 + 32 = 192, so 191
// bytes cannot fill it.
TEST(CallContextTest, KeyMaterialUnder192BytesEndsTheCallWithEncryptionFailed)
{
    Rig rig(false);
    rig.create(rig.callee, true);
    rig.callee.context->onConnectionEstablised(Rig::kCallId, QByteArray(191, 'k'), 0);
    EXPECT_EQ(rig.callee.deathCode(), CalledPartyReturnCode::EncryptionFailed);
}

// The two roles cut the same material crosswise: the caller sends with the key at 0 and the IV at
// 64, exactly where the callee takes its receiving pair. Changing one role alone would leave both
// sides established but unable to decrypt each other.
TEST(CallContextTest, TheSharedKeyIsCutByRole)
{
    // Each byte holds its own offset, so a slice taken from the wrong place always differs from
    // the expected one.
    QByteArray material;
    for (int i = 0; i < 192; ++i)
        material.append(char(i));
    // Offsets of (audio send key, audio send IV, audio receive key, audio receive IV).
    struct Case
    {
        bool incoming;
        int sendKey, sendIv, receiveKey, receiveIv;
    };
    for (const Case& c : {Case{false, 0, 64, 160, 96}, Case{true, 160, 96, 0, 64}}) {
        Rig rig(false);
        Party& party = c.incoming ? rig.callee : rig.caller;
        rig.create(party, c.incoming);
        party.context->onConnectionEstablised(Rig::kCallId, material, 0);
        ASSERT_EQ(party.state(), CallState::Established);
        EXPECT_EQ(party.audioDevice->count(), 1);
        // 17 bytes is one more than an AES block, so the second key-stream block is compared as
        // well.
        const QByteArray frame("seventeen bytes!!");
        OfbTestCipher send;
        send.initEncrypt(material.mid(c.sendKey, 32), material.mid(c.sendIv, 16));
        // A number above 32767 shows that the full packet number goes into the IV and not just its
        // low 15 bits.
        EXPECT_EQ(party.context->audioInputProcessor()->packetCipher().encrypt(frame, 32768), send.encrypt(frame, 32768))
            << c.incoming;
        // Plays the peer. OFB combines the same key stream with the data in both directions, so a
        // cipher set up for encryption with the receiving key yields what the party must decrypt.
        OfbTestCipher receive;
        receive.initEncrypt(material.mid(c.receiveKey, 32), material.mid(c.receiveIv, 16));
        EXPECT_EQ(party.context->directPlayer()->receiveCipher().decrypt(receive.encrypt(frame, 5), 5), frame)
            << c.incoming;
    }
}

// The result is read as a high and a low 32-bit word: 0x4000000300000008 is 0x40000003 and 8, a
// silent Busy. The same low word under 0x40000004 is a NetworkError.
TEST(CallDeathTablesTest, StopRingingResults)
{
    using CallDeathTables::stopRingingDeath;
    struct Case
    {
        quint64 result;
        CallState state;
        bool incoming;
        CalledPartyReturnCode code;
        bool silent;
    };
    // The state matters as well as the result: a low word of 0x0E is NoError in Established or
    // Reconnecting but NoAnswer in Outgoing, and a result of 0 is NoAnswer only for the outgoing
    // call.
    const Case cases[] = {
        {0, CallState::Outgoing, false, CalledPartyReturnCode::NoAnswer, false},
        {0, CallState::Established, false, CalledPartyReturnCode::NoError, false},
        {0, CallState::Incoming, true, CalledPartyReturnCode::NoError, false},
        {0x4000000300000008ull, CallState::Outgoing, false, CalledPartyReturnCode::Busy, true},
        {0x4000000700000008ull, CallState::Incoming, true, CalledPartyReturnCode::Busy, true},
        {0x400000070000000Eull, CallState::Established, false, CalledPartyReturnCode::NoError, false},
        {0x400000030000000Eull, CallState::Reconnecting, true, CalledPartyReturnCode::NoError, false},
        {0x400000070000000Eull, CallState::Outgoing, false, CalledPartyReturnCode::NoAnswer, false},
        {0x400000030000000Full, CallState::Outgoing, false, CalledPartyReturnCode::Busy, false},
        {0x4000000700000010ull, CallState::Incoming, true, CalledPartyReturnCode::NoAnswer, false},
        {0x4000000300000010ull, CallState::Outgoing, false, CalledPartyReturnCode::Rejected, false},
        // Other high words and other low words are network errors.
        {0x4000000400000008ull, CallState::Outgoing, false, CalledPartyReturnCode::NetworkError, false},
        {0x4000000300000009ull, CallState::Outgoing, false, CalledPartyReturnCode::NetworkError, false},
        {0x0000000000000010ull, CallState::Outgoing, false, CalledPartyReturnCode::NetworkError, false},
    };
    for (const Case& c : cases) {
        const auto death = stopRingingDeath(c.result, c.state, c.incoming);
        EXPECT_EQ(death.code, c.code) << std::hex << c.result;
        EXPECT_EQ(death.silent, c.silent) << std::hex << c.result;
    }
}

// The same code ends differently by phase: Busy gives Busy while Ringing but CallEnded once
// Established.
TEST(CallDeathTablesTest, State2OnDeath)
{
    using C = CalledPartyReturnCode;
    using S = CallState2;
    struct Case
    {
        S before;
        C code;
        S after;
        CallError error;
        bool always;
    };
    // The error is set apart from the state: NetworkError in IncomingCall and in Reconnecting both
    // give CallEnded, but only the latter carries CallError::NetworkError.
    const Case cases[] = {
        {S::Connecting, C::NoError, S::CallEnded, CallError::NoError, false},
        {S::Connecting, C::Busy, S::Busy, CallError::NoError, false},
        {S::Connecting, C::Rejected, S::RingingFailed, CallError::NetworkError, true},
        {S::Ringing, C::NoError, S::CallEnded, CallError::NoError, false},
        {S::Ringing, C::Busy, S::Busy, CallError::NoError, false},
        {S::Ringing, C::Rejected, S::Rejected, CallError::NoError, false},
        {S::Ringing, C::NoAnswer, S::NoAnswer, CallError::NoError, false},
        {S::Ringing, C::EncryptionFailed, S::RingingFailed, CallError::NetworkError, true},
        {S::IncomingCall, C::NetworkError, S::CallEnded, CallError::NoError, false},
        {S::Established, C::Busy, S::CallEnded, CallError::NoError, false},
        {S::ConnectingToCall, C::NoError, S::CallEnded, CallError::NoError, false},
        {S::ConnectingToCall, C::Rejected, S::ConnectingToCallFailed, CallError::NoError, false},
        {S::Establishing, C::NoError, S::CallEnded, CallError::NoError, false},
        {S::Establishing, C::EncryptionFailed, S::EstablishingEncryptionFailed, CallError::NoError, false},
        {S::Establishing, C::AudioFailed, S::EstablishingAudioFailed, CallError::NoError, false},
        {S::Establishing, C::NetworkError, S::ConnectingToCallFailed, CallError::NoError, false},
        {S::Reconnecting, C::NoError, S::CallEnded, CallError::NoError, true},
        {S::Reconnecting, C::NetworkError, S::CallEnded, CallError::NetworkError, true},
    };
    for (const Case& c : cases) {
        const auto next = CallDeathTables::state2OnDeath(c.before, c.code);
        // Each row leaves its state. The loop at the end covers the opposite: from NoConnection,
        // CallEnded, Busy and ViaPush a death moves nothing, so a final state is not overwritten.
        EXPECT_TRUE(next.moves) << int(c.before) << " " << int(c.code);
        EXPECT_EQ(next.state2, c.after) << int(c.before) << " " << int(c.code);
        EXPECT_EQ(next.error, c.error) << int(c.before) << " " << int(c.code);
        EXPECT_EQ(next.always, c.always) << int(c.before) << " " << int(c.code);
    }
    for (S other : {S::NoConnection, S::CallEnded, S::Busy, S::ViaPush})
        EXPECT_FALSE(CallDeathTables::state2OnDeath(other, C::NetworkError).moves) << int(other);
}
