#include "frontconnectionfixture.h"

#include "core/network/frontbodyreader.h"
#include "core/network/frontcommandtable.h"
#include "peers/frontloginresponder.h"
#include "peers/frontpeerpacket.h"
#include "support/arrivingbytes.h"

#include <QtEndian>

namespace {

QByteArray dispatcherBe64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian<quint64>(value, bytes.data());
    return bytes;
}

// A notification in parts under a code of its own, joined under the
// chat-message key as the message family's handler does.
class FrontTestJoinHandler : public FrontCommandHandler
{
public:
    explicit FrontTestJoinHandler(QStringList* joined)
        : joined_(joined)
    {
    }
    QVector<quint16> commands() const override { return {0x07F0}; }
    bool handle(FrontendConnection& connection, quint16, FrontBodyReader& body) override
    {
        quint64 opaque = 0;
        QByteArray payload;
        if (!connection.joinPacketParts(0x085B, body, opaque, payload))
            return body.finishedExactly();
        *joined_ << QString::number(opaque, 16) + ":" + QString::fromLatin1(payload);
        return true;
    }

private:
    QStringList* joined_;
};

// A connection without socket on the test's thread, fed from a device.
class FrontDispatcherTest : public FrontConnectionFixture
{
protected:
    void SetUp() override
    {
        connection_ = std::make_shared<FrontTestableConnection>(nullptr, nullptr, nullptr);
        FrontendTimings timings;
        timings.partialPacketTimeoutMs = 150;
        connection_->setTimings(timings);
        recordSignals(connection_.get());
    }
    void TearDown() override
    {
        connection_.reset();
        FrontConnectionFixture::TearDown();
    }

    // A multi-part result expected under opaque; its joined payload is noted.
    void expectMultiPartResult(quint64 opaque, int timeoutMs = 60000)
    {
        quint64 key = opaque;
        connection_->addWatchDog(
            key, [this](bool timedOut, quint64 o) { note((timedOut ? "timedOut:" : "dropped:") + frontHex(o)); },
            [this](quint64 o, const QByteArray& joined) { note("multipart:" + frontHex(o) + ":" + QString::fromLatin1(joined)); },
            QStringLiteral("test"), timeoutMs);
    }

    QStringList feed(const QList<QByteArray>& segments)
    {
        clearEvents();
        ArrivingBytes bytes;
        for (const QByteArray& segment : segments) {
            bytes.arrive(segment);
            connection_->readPackets(bytes.device());
        }
        return eventNames();
    }
};

QByteArray continueResult(quint64 opaque, quint64 result, qint32 state)
{
    return FrontPeerPacket::frame(0x88B8, FrontLoginResponder::continueResultBody(opaque, result, state));
}

}  // namespace

// The same packets cut at every byte boundary, byte by byte and all in one
// segment give the same signals in the same order; the unknown command, the
// keep-alive and the malformed packet between them change nothing.
TEST_F(FrontDispatcherTest, EveryCutOfTheStreamDispatchesTheSameSignals)
{
    QByteArray malformed = FrontLoginResponder::continueResultBody(0x40, 0, 1);
    malformed.chop(1);
    const QByteArray stream = continueResult(0x10, 0, 1) + FrontPeerPacket::frame(0x0816, "abc")
                              + FrontPeerPacket::frame(0x7777, "xyz") + FrontPeerPacket::frame(0x88B8, malformed)
                              + FrontPeerPacket::frame(0x8B45, FrontPeerPacket::envelopeBody(0x20, 0, "ab"))
                              + FrontPeerPacket::frame(0x0816, QByteArray())
                              + FrontPeerPacket::frame(0x8B45, FrontPeerPacket::envelopeBody(0x20, 127, "cd"))
                              + continueResult(0x30, 0x4000000500000001ull, 2)
                              + FrontPeerPacket::frame(0x0814, FrontLoginResponder::nonceBody("nonce"));
    const QStringList expected = {"continue:10:0:1", "multipart:20:abcd", "continue:30:4000000500000001:2"};

    expectMultiPartResult(0x20);
    EXPECT_EQ(feed({stream}), expected);
    for (int cut = 0; cut <= stream.size(); ++cut) {
        expectMultiPartResult(0x20);
        EXPECT_EQ(feed({stream.left(cut), stream.mid(cut)}), expected) << "cut at " << cut;
    }
    QList<QByteArray> single;
    for (char c : stream)
        single << QByteArray(1, c);
    expectMultiPartResult(0x20);
    EXPECT_EQ(feed(single), expected);
    QRandomGenerator random(19);
    for (int round = 0; round < 200; ++round) {
        int a = random.bounded(stream.size() + 1);
        int b = random.bounded(stream.size() + 1);
        if (a > b)
            std::swap(a, b);
        expectMultiPartResult(0x20);
        EXPECT_EQ(feed({stream.left(a), stream.mid(a, b - a), stream.mid(b)}), expected) << a << " " << b;
    }
    EXPECT_EQ(connection_->watchDogCount(), 0);
}

TEST_F(FrontDispatcherTest, APartedNotificationMissingAPartIsForgottenAfterItsTimeOut)
{
    QStringList joined;
    connection_->commandTable().add(std::make_unique<FrontTestJoinHandler>(&joined));
    auto part = [](quint64 opaque, qint8 index, const QByteArray& chunk) {
        return FrontPeerPacket::frame(0x07F0, FrontPeerPacket::envelopeBody(opaque, index, chunk));
    };
    feed({part(0xA, 0, "a") + part(0xA, 1, "b")});
    EXPECT_EQ(connection_->partialPacketCount(), 1);
    ASSERT_TRUE(frontWaitUntil([&] { return connection_->partialPacketCount() == 0; }, 2000));
    EXPECT_TRUE(joined.isEmpty());
    // A part with that opaque after the time-out starts a new packet.
    feed({part(0xA, 127, "z")});
    EXPECT_EQ(joined, QStringList({"a:z"}));
    // Interleaved packets each join in their arrival order; -1 is a packet in
    // one part.
    joined.clear();
    feed({part(0xB, 0, "1") + part(0xC, 0, "x") + part(0xB, 1, "2") + part(0xC, 127, "y") + part(0xB, 127, "3")
          + part(0xD, -1, "solo")});
    EXPECT_EQ(joined, QStringList({"c:xy", "b:123", "d:solo"}));
    EXPECT_EQ(connection_->partialPacketCount(), 0);
}

// Each part but the last gives the request's watchdog the part time-out
// anew, so a result arriving slowly in parts does not time out. The part
// time-out is long here so that no scheduling delay can outlast it, while the
// wait after each part outlasts the request's own time-out.
TEST_F(FrontDispatcherTest, PartsOfAResultKeepItsWatchDogAlive)
{
    FrontendTimings timings;
    timings.partialPacketTimeoutMs = 60000;
    connection_->setTimings(timings);
    expectMultiPartResult(0x50, 200);
    for (const char* chunk : {"p1", "p2", "p3"}) {
        feed({FrontPeerPacket::frame(0x8C05, FrontPeerPacket::envelopeBody(0x50, 0, chunk))});
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() <= 300)
            QTest::qWait(20);
        ASSERT_TRUE(eventNames().isEmpty()) << eventNames().join(' ').toStdString();
    }
    timings.partialPacketTimeoutMs = 150;
    connection_->setTimings(timings);
    feed({FrontPeerPacket::frame(0x8C05, FrontPeerPacket::envelopeBody(0x50, 127, "end"))});
    EXPECT_EQ(eventNames(), QStringList({"multipart:50:p1p2p3end"}));
    EXPECT_FALSE(connection_->hasWatchDog(0x50));
    // A part without watchdog is dropped.
    EXPECT_TRUE(feed({FrontPeerPacket::frame(0x8C05, FrontPeerPacket::envelopeBody(0x51, -1, "late"))}).isEmpty());
    // Without further parts the watchdog times out after the part time-out.
    expectMultiPartResult(0x52, 60000);
    feed({FrontPeerPacket::frame(0x8B45, FrontPeerPacket::envelopeBody(0x52, 0, "x"))});
    ASSERT_TRUE(frontWaitUntil([&] { return indexOf("timedOut:52") >= 0; }, 30000));
}

TEST_F(FrontDispatcherTest, ReadFieldsNeverOutgrowTheBody)
{
    const QByteArray body = dispatcherBe64(1) + QByteArray::fromHex("7fffffff") + "abc";
    FrontBodyReader reader(body);
    EXPECT_EQ(reader.readInt64(), 1);
    EXPECT_TRUE(reader.readByteArray().isNull());
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.readInt8(), 0);
    const struct
    {
        QByteArray bytes;
        int minElementSize;
        int expected;
    } counts[] = {
        {QByteArray::fromHex("00000002") + QByteArray(8, 'x'), 4, 2},
        {QByteArray::fromHex("00000003") + QByteArray(8, 'x'), 4, -1},
        {QByteArray::fromHex("ffffffff"), 1, -1},
        {QByteArray::fromHex("00000005") + QByteArray(5, 'x'), 0, 5},
    };
    for (const auto& row : counts) {
        FrontBodyReader countReader(row.bytes);
        EXPECT_EQ(countReader.readCount(row.minElementSize), row.expected) << row.bytes.toHex().constData();
    }
    FrontBodyReader text(QByteArray::fromHex("00000004004100e9"));
    EXPECT_EQ(text.readString(), QString::fromUtf8("A\xc3\xa9"));
    EXPECT_TRUE(text.finishedExactly());
    FrontBodyReader odd(QByteArray::fromHex("000000030041ff"));
    EXPECT_TRUE(odd.readString().isNull());
    EXPECT_FALSE(odd.ok());
    FrontBodyReader null(QByteArray::fromHex("ffffffff"));
    EXPECT_TRUE(null.readByteArray().isNull());
    EXPECT_TRUE(null.finishedExactly());
}
