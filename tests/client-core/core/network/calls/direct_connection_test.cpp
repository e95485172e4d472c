/*
 * Drives DirectConnection over real UDP sockets on loopback and checks how it finds a path to its
 * peer and which datagrams it lets through. The other end is either a second connection or a plain
 * socket that sends hand-written probe and answer bytes and records what comes back. Timers run on
 * a manual clock, but datagrams need the Qt event loop, so the tests wait for those in real time.
 * Each test starts a connection before it reads the local port or sets the peer.
 */
#include "core/network/calls/direct_connection.h"

#include "support/manualcallclock.h"

#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);

// A scripted peer: a plain socket that records what reaches it.
struct RawPeer
{
    RawPeer()
    {
        socket.bind(kLoopback, 0);
        // Reads until nothing is pending, because QUdpSocket does not signal readyRead again for
        // datagrams left unread.
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams())
                received.append(socket.receiveDatagram().data());
        });
    }
    quint16 port() const { return socket.localPort(); }
    void sendTo(const QByteArray& bytes, quint16 port) { socket.writeDatagram(bytes, kLoopback, port); }

    QUdpSocket socket;
    QList<QByteArray> received;
};

bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// One connection whose peer is a scripted socket on the loopback address.
class DirectConnectionToRawPeerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(connection.start());
        connection.setPeer(kLoopback, kLoopback, peer.port());
    }
    // An ASSERT that fails in here leaves just this helper; the calling test goes on and has to
    // notice the missing path itself.
    void establishPublicPath()
    {
        // 4803 is a probe and 4804 the answer to such a probe. The answer half establishes the
        // path; the probe half makes the connection send a 4804 back.
        peer.sendTo(QByteArray::fromHex("48034804"), connection.localPort());
        ASSERT_TRUE(waitFor([&] { return connection.established() != 0; }));
    }

    // The clock comes first because the connection is built from its source, and members are
    // destroyed in reverse order.
    ManualCallClock clock;
    RawPeer peer;
    DirectConnection connection{clock.source()};
};

}  // namespace

TEST(DirectConnectionTest, TwoConnectionsEstablishThePublicPath)
{
    ManualCallClock clock;
    DirectConnection a(clock.source());
    DirectConnection b(clock.source());
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    // Local and public addresses are the same here: the public path wins.
    a.setPeer(kLoopback, kLoopback, b.localPort());
    b.setPeer(kLoopback, kLoopback, a.localPort());
    // The clock stands still in this test, so the probes of the first cycle have to be enough.
    a.testRoutine();
    b.testRoutine();
    ASSERT_TRUE(waitFor([&] { return a.established() && b.established(); }));
    EXPECT_EQ(a.established(), DirectConnection::PublicPath);
    EXPECT_EQ(b.established(), DirectConnection::PublicPath);

    QSignalSpy incoming(&b, &DirectConnection::callbackIncomingPacket);
    // A datagram starting with a probe code is data once a path is there.
    EXPECT_EQ(a.send(QByteArray::fromHex("4803ff")), 3);
    ASSERT_TRUE(waitFor([&] { return incoming.count() == 1; }));
    EXPECT_EQ(incoming.at(0).at(0).toByteArray(), QByteArray::fromHex("4803ff"));
}

TEST_F(DirectConnectionToRawPeerTest, ProbeAndAnswerInOneDatagramEstablishAtOnce)
{
    establishPublicPath();
    EXPECT_EQ(connection.established(), DirectConnection::PublicPath);
    ASSERT_TRUE(waitFor([&] { return !peer.received.isEmpty(); }));
    // Exactly one datagram: the probe was answered, the answer was not.
    EXPECT_EQ(peer.received, QList<QByteArray>{QByteArray::fromHex("4804")});
}

TEST_F(DirectConnectionToRawPeerTest, LocalPathAndIgnoredDatagrams)
{
    RawPeer stranger;
    // The public address is now a documentation address that no peer uses, so what arrives from
    // loopback can match the local address alone.
    connection.setPeer(kLoopback, QHostAddress(QStringLiteral("192.0.2.1")), peer.port());
    // From another port, of one byte, and over 1472 bytes: none count.
    stranger.sendTo(QByteArray::fromHex("48014802"), connection.localPort());
    peer.sendTo(QByteArray::fromHex("48"), connection.localPort());
    peer.sendTo(QByteArray(1473, '\x48'), connection.localPort());
    peer.sendTo(QByteArray(), connection.localPort());
    // The valid probe goes last. Once its 4802 is the single datagram received, the bad ones sent
    // before it are known to have drawn no answer.
    peer.sendTo(QByteArray::fromHex("4801"), connection.localPort());
    ASSERT_TRUE(waitFor([&] { return peer.received.size() == 1; }));
    EXPECT_EQ(peer.received.at(0), QByteArray::fromHex("4802"));
    // Being probed shows that the peer can reach us, not that we can reach it, so no path is
    // established yet.
    EXPECT_EQ(connection.established(), DirectConnection::NotEstablished);
    peer.sendTo(QByteArray::fromHex("4802"), connection.localPort());
    ASSERT_TRUE(waitFor([&] { return connection.established() != 0; }));
    EXPECT_EQ(connection.established(), DirectConnection::LocalPath);
    EXPECT_TRUE(stranger.received.isEmpty());
}

// An answer only tells that a probe came: repeating one code does not make a
// datagram ask for hundreds of answers, to whatever address was announced.
TEST(DirectConnectionTest, ADatagramOfRepeatedProbesGetsOneAnswer)
{
    struct Case
    {
        const char* repeated;
        const char* answer;
        // Sent after it; its answer arrives after all the first one's.
        const char* marker;
        const char* markerAnswer;
    };
    const Case cases[] = {
        {"4801", "4802", "4803", "4804"},
        {"4803", "4804", "4801", "4802"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repeated);
        ManualCallClock clock;
        RawPeer peer;
        DirectConnection connection(clock.source());
        ASSERT_TRUE(connection.start());
        connection.setPeer(kLoopback, kLoopback, peer.port());
        // Two bytes times 736 is 1472, the largest datagram still accepted, so this is the most
        // probes one datagram can hold.
        const QByteArray probes = QByteArray::fromHex(c.repeated).repeated(736);
        ASSERT_EQ(probes.size(), 1472);
        peer.sendTo(probes, connection.localPort());
        peer.sendTo(QByteArray::fromHex(c.marker), connection.localPort());
        ASSERT_TRUE(waitFor([&] { return peer.received.contains(QByteArray::fromHex(c.markerAnswer)); }));
        // One answer for the 736 probes and one for the marker; an answer per probe would make
        // 737.
        EXPECT_EQ(peer.received.size(), 2);
        EXPECT_EQ(peer.received.first(), QByteArray::fromHex(c.answer));
        EXPECT_EQ(connection.established(), DirectConnection::NotEstablished);
    }
}

TEST_F(DirectConnectionToRawPeerTest, OnlyTheChosenPathIsDeliveredAfterEstablishment)
{
    RawPeer stranger;
    establishPublicPath();

    QSignalSpy incoming(&connection, &DirectConnection::callbackIncomingPacket);
    stranger.sendTo("from elsewhere", connection.localPort());
    peer.sendTo("from the peer", connection.localPort());
    ASSERT_TRUE(waitFor([&] { return incoming.count() >= 1; }));
    // The two senders use different sockets, so the stranger's datagram gets some extra time to
    // show up wrongly.
    QTest::qWait(50);
    ASSERT_EQ(incoming.count(), 1);
    EXPECT_EQ(incoming.at(0).at(0).toByteArray(), QByteArray("from the peer"));
}

TEST_F(DirectConnectionToRawPeerTest, SendBeforeEstablishmentIsASoftAssertion)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(connection.send("audio"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[DCHECK "), std::string::npos) << err;
    // The expected text includes the position of the check in direct_connection.cpp, so code added
    // or removed above that check changes it.
    EXPECT_NE(err.find("direct_connection.cpp:170]"), std::string::npos) << err;
    QTest::qWait(50);
    EXPECT_TRUE(peer.received.isEmpty());
}

TEST_F(DirectConnectionToRawPeerTest, WithoutAnswersExactlyEightCyclesGoOut)
{
    connection.testRoutine();
    QList<qint64> cycles{clock.now()};
    // A deadline of the maximum value means that no timer is armed. The loop ends because the
    // routine stops arming its own.
    while (clock.nextDeadline() != std::numeric_limits<qint64>::max()) {
        clock.advanceTo(clock.nextDeadline());
        cycles.append(clock.now());
    }
    // The ninth call ends the cycles and sends nothing.
    EXPECT_EQ(cycles, QList<qint64>({0, 400, 800, 1200, 1600, 2000, 2400, 2800, 3200}));
    // Eight cycles of two datagrams each, 4803 before 4801.
    ASSERT_TRUE(waitFor([&] { return peer.received.size() >= 16; }));
    QTest::qWait(50);
    ASSERT_EQ(peer.received.size(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(peer.received.at(i), QByteArray::fromHex(i % 2 ? "4801" : "4803")) << i;
}
