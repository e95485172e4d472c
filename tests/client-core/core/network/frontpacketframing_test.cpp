/*
 * Pins the bytes of outgoing packets and the rule for cutting large payloads into parts. A packet
 * is a 16-bit command, a 16-bit body length and the body; an envelope body holds an opaque, a part
 * index and a length-prefixed chunk. The writer is compared with bytes spelled out by hand and
 * with the test peer's own framing. One table of sizes drives both the client's splitter and the
 * peer's, so the two sides cannot drift apart unnoticed.
 */
#include "core/network/frontpacketwriter.h"
#include "core/network/frontpayloadsplitter.h"
#include "peers/frontpeerpacket.h"

#include <gtest/gtest.h>

namespace {

// Spaces only separate the fields for the reader and are removed before decoding.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Index -1 stands for an unsplit payload and 127 for the last of the numbered parts. A table row
// expects every part but the last to be full.
struct SplitRow
{
    int size;
    QList<int> parts;  // index of each part, in order
    int lastSize;
};

QList<SplitRow> splitRows()
{
    // The largest payload uses indexes 0 to 125 and then 127; 126 does not occur. That makes 126
    // full parts of 65000 bytes and a last one of 64999, together 8254999.
    QList<int> large;
    for (int i = 0; i <= 125; ++i)
        large << i;
    large << 127;
    // The rows sit on both sides of each limit. At 65000 bytes a payload is still one part but
    // already carries index 127 instead of -1.
    return {
        {0, {-1}, 0},
        {64999, {-1}, 64999},
        {65000, {127}, 65000},
        {65001, {0, 127}, 1},
        {130000, {0, 127}, 65000},
        {130001, {0, 1, 127}, 1},
        {8254999, large, 64999},
    };
}

QByteArray splitPayload(int size)
{
    // The pattern repeats every 256 bytes, which does not divide 65000: byte 0 is 0 and byte 65000
    // is 24. Neighbouring parts therefore differ, and swapping them would show.
    QByteArray payload(size, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 31);
    return payload;
}

}  // namespace

TEST(FrontPacketFramingTest, EnvelopeOfTheWorkedExample)
{
    // The length 0x0010 counts the body alone: 8 bytes of opaque, 1 of index, 4 of chunk length
    // and 3 of data. Index -1 is written as FF.
    const QByteArray expected = hex("0A14 0010 8000000000000001 FF 00000003 616263");
    EXPECT_EQ(FrontPacketWriter::envelopePacket(0x8000000000000001ull, 0x0A14, -1, "abc").toHex(), expected.toHex());
    // The peer frames on its own; both must give the same bytes.
    EXPECT_EQ(FrontPeerPacket::frame(0x0A14, FrontPeerPacket::envelopeBody(0x8000000000000001ull, -1, "abc")).toHex(),
              expected.toHex());
}

TEST(FrontPacketFramingTest, KeepAliveIsFourBytes)
{
    FrontPacketWriter writer;
    writer.beginPacket(0x0815);
    // A packet without a body is just its header, with length 0.
    EXPECT_EQ(writer.finishPacket().toHex(), QByteArray("08150000"));
}

TEST(FrontPacketFramingTest, LengthHintIsCorrectedAndKeptWhenRight)
{
    FrontPacketWriter writer;
    // The hint of 100 must not reach the wire; finishPacket puts in the 8 bytes really written.
    writer.beginPacket(0x8B12, 100);
    writer.stream() << qint64(7);
    EXPECT_EQ(writer.finishPacket().toHex(), QByteArray("8b1200080000000000000007"));
    // The same writer is used again, so nothing of the first packet may remain in the second.
    writer.beginPacket(0x0857, 8);
    writer.stream() << qint64(-1);
    EXPECT_EQ(writer.finishPacket().toHex(), QByteArray("08570008ffffffffffffffff"));
}

TEST(FrontPacketFramingTest, NullAndEmptyPayloads)
{
    // A null chunk has length FFFFFFFF and an empty one 0. Both bodies are 13 bytes, so only the
    // length field tells them apart.
    EXPECT_EQ(FrontPacketWriter::envelopePacket(1, 0x0B48, -1, QByteArray()).toHex(),
              hex("0B48 000D 0000000000000001 FF FFFFFFFF").toHex());
    EXPECT_EQ(FrontPacketWriter::envelopePacket(1, 0x0B48, -1, QByteArray("")).toHex(),
              hex("0B48 000D 0000000000000001 FF 00000000").toHex());
}

TEST(FrontPacketFramingTest, SplitPacketGivesCommandAndBody)
{
    const auto split = FrontPacketWriter::splitPacket(hex("0B1A 0003 010203"));
    EXPECT_EQ(split.command, 0x0B1A);
    EXPECT_EQ(split.body, hex("010203"));
}

TEST(FrontPacketFramingTest, LargestSinglePacket)
{
    const QByteArray packet = FrontPacketWriter::envelopePacket(5, 0x0C04, -1, QByteArray(64999, 'x'));
    // 64999 bytes of data, 13 of envelope fields and 4 of header.
    EXPECT_EQ(packet.size(), 65016);
    EXPECT_EQ(packet.mid(2, 2).toHex(), QByteArray("fdf4"));  // 65012
}

TEST(FrontPayloadSplitterTest, PartsFollowTheLimits)
{
    for (const SplitRow& row : splitRows()) {
        const QByteArray payload = splitPayload(row.size);
        QList<QueuedPacketPart> parts;
        ASSERT_TRUE(FrontPayloadSplitter::split(9, 0x0B0B, payload, &parts)) << row.size;
        QList<int> indexes;
        QByteArray joined;
        for (const QueuedPacketPart& part : parts) {
            indexes << part.part;
            joined += part.data;
            EXPECT_EQ(part.opaque, 9u);
            EXPECT_EQ(part.command, 0x0B0B);
            // The last part is recognized by its address in the list, since its index may be -1 or
            // 127.
            if (&part != &parts.last()) {
                EXPECT_EQ(part.data.size(), 65000) << row.size;
            }
        }
        EXPECT_EQ(indexes, row.parts) << row.size;
        EXPECT_EQ(parts.last().data.size(), row.lastSize) << row.size;
        EXPECT_EQ(joined, payload) << row.size;
    }
}

// The server's results and notifications in parts follow the same limits;
// every body fits its packet's 16-bit length.
TEST(FrontPayloadSplitterTest, ThePeersPartsFollowTheSameLimits)
{
    for (const SplitRow& row : splitRows()) {
        const QByteArray payload = splitPayload(row.size);
        const QList<QByteArray> bodies = FrontPeerPacket::envelopeBodies(9, payload);
        ASSERT_FALSE(bodies.isEmpty()) << row.size;
        QList<int> indexes;
        QByteArray joined;
        for (const QByteArray& body : bodies) {
            EXPECT_LE(body.size(), 65535) << row.size;
            FrontPeerPacket packet;
            // The body is parsed without a frame, so no command is set.
            packet.body = body;
            const FrontPeerPacket::Envelope envelope = packet.envelope();
            ASSERT_TRUE(envelope.valid) << row.size;
            EXPECT_EQ(envelope.opaque, 9u);
            indexes << envelope.part;
            joined += envelope.data;
        }
        EXPECT_EQ(indexes, row.parts) << row.size;
        EXPECT_EQ(joined, payload) << row.size;
    }
    // The peer reports a payload that is too large by returning no bodies.
    EXPECT_TRUE(FrontPeerPacket::envelopeBodies(1, QByteArray(8255000, 'a')).isEmpty());
}

TEST(FrontPayloadSplitterTest, RefusesTheLimitAndAbove)
{
    QList<QueuedPacketPart> parts;
    // 8255000 is 127 * 65000, so even the last part would be full. A refusal must leave the output
    // list untouched.
    EXPECT_FALSE(FrontPayloadSplitter::split(1, 0x0A14, QByteArray(8255000, 'a'), &parts));
    EXPECT_TRUE(parts.isEmpty());
    EXPECT_FALSE(FrontPayloadSplitter::split(1, 0x0A14, QByteArray(8255001, 'a'), &parts));
}
