/*
 * Runs a relay connection against a TCP and UDP relay on loopback, with a clock that moves only
 * when a test advances it, so timer limits can be checked to the millisecond. A test waits for the
 * client's plain login, lets the relay answer with encrypted records or raw bytes, then checks the
 * signals, the bytes written and the UDP datagrams. Sockets still need real time, so each clock
 * step is paired with a wait or a short run of the event loop. The relay's IV carries over from
 * record to record and has to stay in step with what the client has decrypted.
 */
#include "core/network/calls/relayconnection.h"

#include "callrecordsreference.h"
#include "support/calltestwaiting.h"
#include "support/manualcallclock.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QUdpSocket>

using namespace CallRecordsReference;
using CallTestWaiting::runEventsFor;
using CallTestWaiting::waitUntil;

namespace {

// The bytes within each key all differ, so a wrong byte order or a shifted field shows up in the
// comparisons.
constexpr quint64 kRelayLoginKey = 0x0102030405060708ull;
constexpr quint64 kPeerKey = 0x1122334455667788ull;

// A relay scripted by the test: it reads what the client writes and sends
// records under its own running chain (key bytes 0-31, IV bytes 32-47).
struct ScriptedRelay
{
    ScriptedRelay()
    {
        // No port is given, so the system picks a free one; the fixture reads it back for the
        // start parameters.
        tcp.listen(QHostAddress(QHostAddress::LocalHost));
        udp.bind(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&tcp, &QTcpServer::newConnection, [this] {
            // The socket stays null until the client has connected, and the send methods use it
            // unchecked. Tests therefore wait for the login bytes before they let the relay talk.
            socket = tcp.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this] { received += socket->readAll(); });
        });
        QObject::connect(&udp, &QUdpSocket::readyRead, [this] {
            while (udp.hasPendingDatagrams()) {
                // Each datagram is kept as its own entry, so the size of the list is the number of
                // UDP tests sent.
                QByteArray d(int(udp.pendingDatagramSize()), '\0');
                udp.readDatagram(d.data(), d.size());
                datagrams.append(d);
            }
        });
    }

    // Encrypted, continuing the chain.
    void send(quint16 type, const QByteArray& payload)
    {
        const QByteArray cipher = cbc(true, kKey, chainIv, paddedRecord(type, payload));
        // The last cipher block is the IV of the next record. A test that encrypts a record itself
        // has to store it here too, or the client decrypts the following record wrongly.
        chainIv = cipher.right(16);
        socket->write(cipher);
    }
    void sendRaw(const QByteArray& bytes) { socket->write(bytes); }
    void loginResult(quint64 result)
    {
        // Success carries 8 + 2 + 8 = 18 bytes: a zero result, the relay's real UDP port and the
        // key the client must send there. A refusal carries just the 8-byte result.
        send(0x8801, result == 0 ? be64(0) + be16(udp.localPort()) + be64(kPeerKey) : be64(result));
    }

    QTcpServer tcp;
    QUdpSocket udp;
    QTcpSocket* socket = nullptr;
    QByteArray received;
    QList<QByteArray> datagrams;
    QByteArray chainIv = kServerIv;
};

struct RelayFixture
{
    RelayFixture(bool forceTcp = false)
    {
        // The members, spies included, are built before this body runs, so signals emitted inside
        // start() are already recorded.
        clientUdp.bind(QHostAddress(QHostAddress::LocalHost), 0);
        RelayConnectionInterface::StartParams params;
        params.callId = 99;
        params.host = "127.0.0.1";
        params.tcpPort = relay.tcp.serverPort();
        params.loginKey = kRelayLoginKey;
        // The order is fixed: 32 bytes of key, the 16-byte IV the relay starts its chain with,
        // then another 16-byte IV, 64 bytes in all.
        params.keyMaterial = kKey + kServerIv + kClientIv;
        params.forceTcp = forceTcp;
        connection.start(params);
    }
    // The login is 12 bytes: a 4-byte header and the 8-byte key.
    bool loggedIn() { return waitUntil([&] { return relay.received.size() >= 12; }); }

    ManualCallClock clock;
    ScriptedRelay relay;
    QUdpSocket clientUdp;
    // Declared after the clock and the UDP socket it is given, so it is destroyed before them.
    RelayConnection connection{&clientUdp, clock.source()};
    QSignalSpy results{&connection, &RelayConnectionInterface::callbackRelayTunnelEstablishResult};
    QSignalSpy errors{&connection, &RelayConnectionInterface::callbackError};
    QSignalSpy data{&connection, &RelayConnectionInterface::callbackRelayEncapsulatedDataReceived};
};

// The -1 for no signal keeps last() from being called on an empty spy.
int resultOf(const QSignalSpy& spy) { return spy.isEmpty() ? -1 : spy.last().at(0).toInt(); }

}  // namespace

TEST(RelayConnectionTest, PlainLoginThenUdpTestsAtTwentyAndEveryThreeHundredMsUntilConfirmed)
{
    RelayFixture f;
    ASSERT_TRUE(f.loggedIn());
    EXPECT_EQ(f.relay.received, QByteArray::fromHex("08010008") + be64(kRelayLoginKey));
    f.relay.loginResult(0);
    // The clock may move only once the login result has been taken in, as the test times count
    // from there.
    ASSERT_TRUE(waitUntil([&] { return f.connection.relayPort() == f.relay.udp.localPort(); }));
    // The tests are due at 20, 320 and 620 ms. Each round stops one millisecond short, sees
    // nothing new, then takes the last millisecond.
    for (const int at : {20, 300, 300}) {
        const int before = f.relay.datagrams.size();
        f.clock.advance(at - 1);
        runEventsFor(20);
        EXPECT_EQ(f.relay.datagrams.size(), before) << at;
        f.clock.advance(1);
        ASSERT_TRUE(waitUntil([&] { return f.relay.datagrams.size() == before + 1; })) << at;
        EXPECT_EQ(f.relay.datagrams.last(), be64(kPeerKey));
    }
    f.relay.send(0x0804, QByteArray());
    ASSERT_TRUE(waitUntil([&] { return !f.results.isEmpty(); }));
    EXPECT_EQ(resultOf(f.results), RelayConnectionInterface::UdpTunnel);
    EXPECT_EQ(f.results.last().at(1).value<CallId>(), 99u);
    EXPECT_FALSE(f.connection.isTunnelTimerActive());
    EXPECT_FALSE(f.connection.isUdpTestTimerActive());
    // Well past both the 300 ms repeat and the 20000 ms timeout: a timer left running would add a
    // datagram or a second result.
    f.clock.advance(30000);
    runEventsFor(20);
    EXPECT_EQ(f.relay.datagrams.size(), 3);
    EXPECT_EQ(f.results.size(), 1);
}

TEST(RelayConnectionTest, WithoutConfirmationStepTenAsksForTcpAndReportsNetworkError)
{
    RelayFixture f;
    ASSERT_TRUE(f.loggedIn());
    f.relay.received.clear();
    f.relay.loginResult(0);
    ASSERT_TRUE(waitUntil([&] { return f.connection.relayPort() != 0; }));
    // Nine tests fall at 20, 320 and so on up to 20 + 8 * 300 = 2420 ms. The tenth step is due at
    // 2720 ms, one millisecond after this.
    f.clock.advance(2719);
    ASSERT_TRUE(waitUntil([&] { return f.relay.datagrams.size() == 9; }));
    EXPECT_TRUE(f.errors.isEmpty());
    f.clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return f.relay.received == QByteArray::fromHex("08020000"); }));
    ASSERT_EQ(f.errors.size(), 1);
    EXPECT_EQ(f.errors.at(0).at(0).value<CoreApi::CalledPartyReturnCode>(), CoreApi::CalledPartyReturnCode::NetworkError);
    runEventsFor(20);
    EXPECT_EQ(f.relay.datagrams.size(), 9);
}

TEST(RelayConnectionTest, ForceTcpGoesOutRightAfterTheLogin)
{
    RelayFixture f(true);
    ASSERT_TRUE(f.loggedIn());
    f.relay.received.clear();
    f.relay.loginResult(0);
    ASSERT_TRUE(waitUntil([&] { return !f.results.isEmpty(); }));
    EXPECT_EQ(resultOf(f.results), RelayConnectionInterface::TcpTunnel);
    ASSERT_TRUE(waitUntil([&] { return f.relay.received == QByteArray::fromHex("08020000"); }));
    // With TCP forced, neither a UDP test nor the login timeout may follow the result already
    // given.
    f.clock.advance(30000);
    runEventsFor(20);
    EXPECT_TRUE(f.relay.datagrams.isEmpty());
    EXPECT_EQ(f.results.size(), 1);
}

TEST(RelayConnectionTest, ARefusedLoginOrSilenceTimesOutAt20000Ms)
{
    for (const bool refused : {true, false}) {
        RelayFixture f;
        ASSERT_TRUE(f.loggedIn());
        if (refused)
            f.relay.loginResult(0x4000000100000002ull);
        // Lets the refusal reach the client before the clock moves. It must not end the wait
        // early: both rounds report the timeout at 20000 ms and not before.
        runEventsFor(50);
        f.clock.advance(19999);
        runEventsFor(20);
        EXPECT_TRUE(f.results.isEmpty()) << refused;
        f.clock.advance(1);
        ASSERT_EQ(f.results.size(), 1) << refused;
        EXPECT_EQ(resultOf(f.results), RelayConnectionInterface::Timeout) << refused;
        EXPECT_TRUE(f.relay.datagrams.isEmpty()) << refused;
    }
}

TEST(RelayConnectionTest, EncapsulatedDataBothWaysAndZeroFillerLeavesTheChain)
{
    RelayFixture f(true);
    ASSERT_TRUE(f.loggedIn());
    f.relay.received.clear();
    const QByteArray hundred = bytesFrom(1, 100);
    f.connection.sendTcpEncapsulatedData(hundred);
    // 4 header bytes and 100 of payload, 0x64 in the length field. The client's record goes out
    // unencrypted and unpadded, and here even before any login result.
    ASSERT_TRUE(waitUntil([&] { return f.relay.received.size() == 104; }));
    EXPECT_EQ(f.relay.received, QByteArray::fromHex("08030064") + hundred);

    // Filler at a block boundary, then records split in odd places.
    f.relay.sendRaw(QByteArray(4, '\0'));
    // The filler was sent as plain zeros and chainIv was not moved, so the next record decrypts
    // only if the client kept the filler out of its chain as well.
    runEventsFor(50);
    // With the 4-byte header this makes 25 bytes, padded to 32, so 7 zeros follow the frame in
    // what is delivered.
    const QByteArray frame = bytesFrom(0x40, 21);
    const QByteArray cipher = cbc(true, kKey, f.relay.chainIv, paddedRecord(0x0803, frame));
    f.relay.chainIv = cipher.right(16);
    // Five bytes are less than one cipher block, so the client has to hold them until the rest
    // comes. The flush and the pause let them arrive on their own.
    f.relay.sendRaw(cipher.left(5));
    f.relay.socket->flush();
    runEventsFor(30);
    f.relay.sendRaw(cipher.mid(5));
    ASSERT_TRUE(waitUntil([&] { return !f.data.isEmpty(); }));
    // The padding is part of the record's length.
    EXPECT_EQ(f.data.at(0).at(0).toByteArray(), frame + QByteArray(32 - 4 - 21, '\0'));
}

// The filler and the record behind it in one chunk: only the four bytes go.
TEST(RelayConnectionTest, ZeroFillerSharingAChunkWithARecordDropsOnlyItsFourBytes)
{
    RelayFixture f(true);
    ASSERT_TRUE(f.loggedIn());
    QByteArray stream;
    QList<QByteArray> frames;
    for (int n = 0; n < 3; ++n) {
        // 4 + 12 bytes fill exactly one block, so these records have no padding and the frames
        // compare as they are.
        frames << bytesFrom(0x10 * (n + 1), 12);
        const QByteArray cipher = cbc(true, kKey, f.relay.chainIv, paddedRecord(0x0803, frames.last()));
        f.relay.chainIv = cipher.right(16);
        // Three times 4 + 16 bytes, 60 in all, with filler at 0, 20 and 40. Dropping more than
        // four bytes at any of them would break the record behind it.
        stream += QByteArray(4, '\0') + cipher;
    }
    f.relay.sendRaw(stream);
    ASSERT_TRUE(waitUntil([&] { return f.data.size() == 3; }));
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(f.data.at(n).at(0).toByteArray(), frames[n]) << n;
}

TEST(RelayConnectionTest, KeyMaterialNotOf64BytesFailsBeforeAnyConnection)
{
    ManualCallClock clock;
    QTcpServer server;
    server.listen(QHostAddress(QHostAddress::LocalHost));
    RelayConnection connection(nullptr, clock.source());
    QSignalSpy errors(&connection, &RelayConnectionInterface::callbackError);
    RelayConnectionInterface::StartParams params;
    params.host = "127.0.0.1";
    params.tcpPort = server.serverPort();
    // One byte short of the 64 needed.
    params.keyMaterial = QByteArray(63, 'k');
    connection.start(params);
    // Checked without running the event loop, so the error has to come from within start() itself.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).at(0).value<CoreApi::CalledPartyReturnCode>(), CoreApi::CalledPartyReturnCode::UnknownError);
    runEventsFor(100);
    EXPECT_FALSE(server.hasPendingConnections());
}
