/*
 * Checks that packets are recovered from a byte stream however it is cut into segments. The reader
 * takes a 4-byte header as soon as it is there, remembers command and length, and calls the
 * handler only when the whole body has arrived. That state lives in the reader between calls, so
 * one stream needs one reader and one device throughout. The last test compares it with the peer's
 * separate unframing on random data.
 */
#include "core/network/frontpacketreader.h"
#include "peers/frontpeerpacket.h"
#include "support/arrivingbytes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QRandomGenerator>

namespace {

// Keeps the body by value so that packets can be compared after the handler has returned.
struct Dispatched
{
    quint16 command;
    QByteArray body;
    bool operator==(const Dispatched& other) const { return command == other.command && body == other.body; }
};

}  // namespace

TEST(FrontPacketReaderTest, HeaderAndBodyInSeparateSegments)
{
    ArrivingBytes bytes;
    FrontPacketReader reader;
    QList<Dispatched> dispatched;
    auto handler = [&](quint16 command, const QByteArray& body) { dispatched.append({command, body}); };

    const QByteArray packet = FrontPeerPacket::frame(0x8B12, QByteArray::fromHex("0102030405"));
    bytes.arrive(packet.left(4));
    reader.readAvailable(bytes.device(), handler);
    EXPECT_TRUE(dispatched.isEmpty());
    // The length comes from the header alone; none of the 5 body bytes has arrived yet.
    EXPECT_EQ(reader.pendingLength(), 5);
    // The command has its top bit set, so it is compared as an unsigned 16-bit number.
    EXPECT_EQ(quint16(reader.pendingCommand()), 0x8B12);
    EXPECT_EQ(bytes.device()->bytesAvailable(), 0);  // the header is consumed at once
    // Four of the five body bytes: one short, so nothing may be dispatched yet.
    bytes.arrive(packet.mid(4, 4));
    reader.readAvailable(bytes.device(), handler);
    EXPECT_TRUE(dispatched.isEmpty());
    bytes.arrive(packet.mid(8));
    reader.readAvailable(bytes.device(), handler);
    ASSERT_EQ(dispatched.size(), 1);
    EXPECT_EQ(dispatched[0].command, 0x8B12);
    EXPECT_EQ(dispatched[0].body, QByteArray::fromHex("0102030405"));
    EXPECT_EQ(reader.pendingLength(), 0);
}

TEST(FrontPacketReaderTest, SeveralPacketsAndEmptyBodiesInOneSegment)
{
    ArrivingBytes bytes;
    FrontPacketReader reader;
    QList<Dispatched> dispatched;
    // An empty body must be dispatched without waiting for more data, and 0xFFFF is an ordinary
    // command here. The single byte at the end is too short for a header and must stay in the
    // device.
    bytes.arrive(FrontPeerPacket::frame(0x0816, {}) + FrontPeerPacket::frame(0xFFFF, QByteArray(3, 'z'))
                 + FrontPeerPacket::frame(0x0814, "nonce") + QByteArray::fromHex("08"));
    reader.readAvailable(bytes.device(), [&](quint16 command, const QByteArray& body) { dispatched.append({command, body}); });
    const QList<Dispatched> expected = {{0x0816, {}}, {0xFFFF, "zzz"}, {0x0814, "nonce"}};
    EXPECT_EQ(dispatched, expected);
    EXPECT_EQ(bytes.device()->bytesAvailable(), 1);
}

TEST(FrontPacketReaderTest, LengthsUpToTheUnsignedMaximum)
{
    ArrivingBytes bytes;
    FrontPacketReader reader;
    QList<Dispatched> dispatched;
    // The length field is FFFF. Read as a signed 16-bit number it would be -1.
    const QByteArray body(65535, 'q');
    bytes.arrive(FrontPeerPacket::frame(0x8A20, body));
    reader.readAvailable(bytes.device(), [&](quint16 command, const QByteArray& b) { dispatched.append({command, b}); });
    ASSERT_EQ(dispatched.size(), 1);
    EXPECT_EQ(dispatched[0].body.size(), 65535);
}

// Random streams cut into random segments: the reader gives exactly the packets
// an independent unframing finds, never holds more than the device, and a
// truncated tail leaves only a pending header.
TEST(FrontPacketReaderTest, RandomAndTruncatedStreams)
{
    // The fixed seed makes each run use the same streams, so a reported round can be repeated.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 200; ++round) {
        QByteArray stream;
        const int packets = random.bounded(1, 12);
        for (int i = 0; i < packets; ++i) {
            const int kind = random.bounded(4);
            QByteArray chunk;
            if (kind == 0) {
                chunk = QByteArray(random.bounded(0, 5), '\0');  // garbage shorter than a header
            } else {
                // One kind in four may fill the whole 16-bit length; the other framed kinds stay
                // below 64 bytes, which keeps many packet borders within one segment.
                const int length = kind == 3 ? random.bounded(0, 65536) : random.bounded(0, 64);
                QByteArray body(length, '\0');
                for (char& c : body)
                    c = char(random.bounded(256));
                chunk = FrontPeerPacket::frame(quint16(random.bounded(65536)), body);
            }
            // About one byte in fifty is replaced, headers included. A changed length shifts all
            // later packet borders, which is fine because both sides parse the same bytes.
            for (char& c : chunk) {
                if (random.bounded(50) == 0)
                    c = char(random.bounded(256));
            }
            stream += chunk;
        }
        // Half of the rounds may lose their tail. The new size lies between 0 and the full size,
        // so a cut can also remove nothing or everything.
        if (random.bounded(2))
            stream.truncate(random.bounded(stream.size() + 1));

        ArrivingBytes bytes;
        FrontPacketReader reader;
        QList<Dispatched> dispatched;
        qint64 dispatchedBytes = 0;
        int offset = 0;
        while (offset < stream.size()) {
            const int segment = qMin(stream.size() - offset, random.bounded(1, 9000));
            bytes.arrive(stream.mid(offset, segment));
            offset += segment;
            reader.readAvailable(bytes.device(), [&](quint16 command, const QByteArray& body) {
                dispatched.append({command, body});
                // Counts what the packet took from the stream, header included.
                dispatchedBytes += 4 + body.size();
            });
        }
        // Unframing works on a copy through a pointer, so the stream stays intact for the size
        // check below.
        QByteArray rest = stream;
        QList<Dispatched> expected;
        for (const FrontPeerPacket& packet : FrontPeerPacket::unframe(&rest))
            expected.append({packet.command, packet.body});
        ASSERT_EQ(dispatched, expected) << "round " << round;
        // A header already consumed without its body is in neither of the other two counts. For
        // example, a packet with a 3-byte body followed by a lone header announcing 5 bytes gives
        // 7 + 4 + 0 = 11, the whole stream.
        const qint64 pending = reader.pendingLength() != 0 ? 4 : 0;
        EXPECT_EQ(dispatchedBytes + pending + bytes.device()->bytesAvailable(), stream.size()) << "round " << round;
    }
}
