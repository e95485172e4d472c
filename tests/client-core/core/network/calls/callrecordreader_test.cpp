/*
 * Feeds encrypted streams to CallRecordReader and compares the text lines its handler recorded.
 * Plain records are joined, encrypted from the server's IV by the reference cipher and passed to
 * read(), which decrypts, finds the record limits and calls the handler. Cipher and reader both
 * keep state between reads, so each independent stream needs a new ClientSide or a reset() with a
 * new cipher. The cases cover split input, short payloads, stopping, reconnecting and random
 * streams.
 */
#include "core/network/calls/callrecordreader.h"

#include "core/network/calls/callcontextcrypto.h"

#include "callrecordsreference.h"
#include "recordinghandler.h"

#include <gtest/gtest.h>

#include <random>

using namespace CallRecordsReference;

namespace {

// What the server sends: records padded as its writer pads them, one chain
// from the server's IV.
QByteArray serverStream(const QList<QByteArray>& plainRecords)
{
    QByteArray plain;
    for (const QByteArray& r : plainRecords)
        plain += r;
    return cbc(true, kKey, kServerIv, plain);
}

// The order of the members matters: the reader is built from the cipher's raw pointer and a
// reference to the handler, so both must exist before it and outlive it.
struct ClientSide
{
    std::unique_ptr<CallContextCrypto> crypto = CallContextCrypto::newCrypto(kKey, kClientIv, kServerIv);
    RecordingCallRecordHandler handler;
    CallRecordReader reader{crypto.get(), handler, CallRecords::Connection::CallServer};
};

const QByteArray kStopRinging = paddedRecord(0x0913, be64(77) + be64(0x400000070000000Eull));
// A type the handler gets no call for; the reader has to step over it by its length, or the
// records behind it would be lost.
const QByteArray kUnknown = paddedRecord(0x0999, bytesFrom('u', 30));
const QByteArray kReadyForCall = paddedRecord(0x4006, streamBytes("-----BEGIN CERTIFICATE-----"));
const QByteArray kHosts =
    paddedRecord(0x4015, streamIpv4(0x0A000002) + streamIpv4(0xCB007109) + be16(40000));

const QStringList kThreeCalls = {"StopRinging 77 400000070000000e",
                                 "ReadyForCall -----BEGIN CERTIFICATE-----",
                                 "DirectCallHosts 10.0.0.2 203.0.113.9 40000"};

}  // namespace

TEST(CallRecordReaderTest, SameRecordsWhereverTcpSplitsTheStream)
{
    const QByteArray stream = serverStream({kStopRinging, kUnknown, kReadyForCall, kHosts});
    // The stream is 32 + 48 + 48 + 16 = 144 bytes. Splits at 0 and at 144 make one of the two
    // reads empty, which must be Ok as well.
    for (int split = 0; split <= stream.size(); ++split) {
        ClientSide client;
        ASSERT_EQ(client.reader.read(stream.left(split)), CallRecordReader::Result::Ok);
        ASSERT_EQ(client.reader.read(stream.mid(split)), CallRecordReader::Result::Ok);
        EXPECT_EQ(client.handler.calls, kThreeCalls) << "split at " << split;
        EXPECT_EQ(client.reader.buffered(), 0);
    }
    // Byte by byte: nothing is handed on before its last byte.
    ClientSide client;
    // The last record is one block, so it starts at byte 128; whole-block records keep the same
    // offsets in plain and cipher text.
    const int end = stream.size() - kHosts.size();
    for (int i = 0; i < stream.size(); ++i) {
        ASSERT_EQ(client.reader.read(stream.mid(i, 1)), CallRecordReader::Result::Ok);
        // Byte 127 completes the third record. Two calls are due by then, as the unknown record
        // makes none.
        if (i == end - 1) {
            EXPECT_EQ(client.handler.calls.size(), 2);
        }
    }
    EXPECT_EQ(client.handler.calls, kThreeCalls);
}

TEST(CallRecordReaderTest, RecordsNeedNotEndOnABlock)
{
    // A peer may send records whose lengths do not fill whole blocks, as long
    // as the stream does; the next record starts right after the length.
    const QByteArray records = record(0x0804, {}) + record(0x8801, be64(0) + be16(5000) + be64(0xAB) + be64(0xCD))
                               + record(0x8802, be64(0) + be16(6000) + be64(0xEF)) + record(0x0805, {});
    // The records take 4 + 30 + 22 + 4 = 60 bytes, so 4 zeros fill the last block. These look like
    // a header of type 0 and length 0 and must not add a call. The outer % 16 keeps a stream that
    // is already whole from growing by a block.
    const QByteArray plain = records + QByteArray((16 - records.size() % 16) % 16, '\0');
    ClientSide client;
    ASSERT_EQ(client.reader.read(cbc(true, kKey, kServerIv, plain)), CallRecordReader::Result::Ok);
    EXPECT_EQ(client.handler.calls, QStringList({"RelayUdpKeyReceived", "RelayLoginResult 0 5000 ab cd",
                                                 "RelayForceTcpResult 0 6000 ef", "RelayTcpKeyReceived"}));
}

TEST(CallRecordReaderTest, TruncatedPayloadsAreRefusedNotReadAsZeros)
{
    struct Case
    {
        const char* name;
        QByteArray record;
        QString call;  // empty: refused
    };
    // A success result (0) must bring its remaining fields, or the record is dropped. A failure
    // code may stand alone, and the absent fields are then reported as 0 or none. The certificate
    // row announces 40 bytes but holds 5, and the hosts row has one of the port's two bytes.
    const Case cases[] = {
        {"stop ringing without its reason", record(0x0913, be64(77) + be32(0)), {}},
        {"certificate longer than the payload", record(0x4006, be32(40) + "short"), {}},
        {"hosts without the port", record(0x4015, streamIpv4(1) + streamIpv4(2) + "\x01"), {}},
        {"call-server login result without relogin key", record(0x8801, be64(0) + be16(1) + be64(2)), {}},
        {"failed login result", record(0x8801, be64(0x4000000300000001ull)), "RelayLoginResult 4000000300000001 0 0 none"},
        {"force-tcp result without its key", record(0x8802, be64(0) + be16(7)), {}},
        {"failed force-tcp result", record(0x8802, be64(9)), "RelayForceTcpResult 9 0 0"},
    };
    for (const Case& c : cases) {
        // Each is followed by a record that must still be handled.
        QByteArray plain = c.record + record(0x4013, {});
        plain += QByteArray((16 - plain.size() % 16) % 16, '\0');
        ClientSide client;
        // A refused record doesn't fail the read: the result stays Ok and the walk goes on behind
        // it.
        ASSERT_EQ(client.reader.read(cbc(true, kKey, kServerIv, plain)), CallRecordReader::Result::Ok) << c.name;
        QStringList expected;
        if (!c.call.isEmpty())
            expected << c.call;
        expected << "CallRestored";
        EXPECT_EQ(client.handler.calls, expected) << c.name;
    }
}

TEST(CallRecordReaderTest, RelayLoginResultCarriesNoReloginKeyOnTheRelay)
{
    // The payload is 18 bytes, padded to 28, so 10 zero bytes follow the last field. That is
    // enough to pass for an 8-byte relogin key of 0, so the reader has to go by the connection
    // kind and not by the bytes left.
    const QByteArray stream = serverStream({paddedRecord(0x8801, be64(0) + be16(3478) + be64(0x1234))});
    auto crypto = CallContextCrypto::newCrypto(kKey, kClientIv, kServerIv);
    RecordingCallRecordHandler handler;
    CallRecordReader reader(crypto.get(), handler, CallRecords::Connection::Relay);
    ASSERT_EQ(reader.read(stream), CallRecordReader::Result::Ok);
    EXPECT_EQ(handler.calls, QStringList{"RelayLoginResult 0 3478 1234 none"});
}

TEST(CallRecordReaderTest, AHandlerStopsTheWalk)
{
    const QByteArray stream =
        serverStream({kStopRinging, paddedRecord(0x4012, {}), kReadyForCall}) + serverStream({kHosts}).left(16);
    ClientSide client;
    client.handler.stopAtPeerConnectionLost = true;
    // The certificate record arrives in the same read, behind the one that stops the walk, and
    // must not reach the handler.
    EXPECT_EQ(client.reader.read(stream), CallRecordReader::Result::Stopped);
    EXPECT_EQ(client.handler.calls, QStringList({"StopRinging 77 400000070000000e", "PeerConnectionLost"}));
    // The stop lasts: a later read reports it again and hands nothing on.
    EXPECT_EQ(client.reader.read(serverStream({kHosts})), CallRecordReader::Result::Stopped);
    EXPECT_EQ(client.handler.calls.size(), 2);
}

TEST(CallRecordReaderTest, ANewConnectionRestartsTheChain)
{
    ClientSide client;
    const QByteArray first = serverStream({kStopRinging, kHosts});
    // 43 of 48 bytes arrive: two blocks, which hold the first record, and 11 bytes of the third.
    ASSERT_EQ(client.reader.read(first.left(first.size() - 5)), CallRecordReader::Result::Ok);
    auto next = CallContextCrypto::newCrypto(kKey, kClientIv, kServerIv);
    // Both parts of the old state must go. Leftover bytes would shift the block limits of the new
    // stream, and the old cipher would go on from the old chain instead of the IV.
    client.reader.reset(next.get());
    EXPECT_EQ(client.reader.buffered(), 0);
    ASSERT_EQ(client.reader.read(serverStream({kReadyForCall})), CallRecordReader::Result::Ok);
    EXPECT_EQ(client.handler.calls, QStringList({kThreeCalls[0], kThreeCalls[1]}));
}

TEST(CallRecordReaderTest, NothingToReadWithoutACipher)
{
    RecordingCallRecordHandler handler;
    CallRecordReader reader(nullptr, handler, CallRecords::Connection::CallServer);
    // The input is a whole block, so its size isn't what makes the read fail.
    EXPECT_EQ(reader.read(QByteArray(16, 'x')), CallRecordReader::Result::Failed);
    EXPECT_TRUE(handler.calls.isEmpty());
}

// Random streams of records of random types and lengths, cut into random
// pieces: every record reaches the handler exactly as the walker below reads
// it, and no read runs past a record.
TEST(CallRecordReaderTest, RandomStreamsWithFixedSeeds)
{
    const quint16 types[] = {0x0803, 0x0804, 0x0805, 0x0913, 0x4006, 0x4012, 0x4013, 0x4015, 0x8801, 0x8802, 0x0999};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        QByteArray plain;
        QStringList encapsulated;
        for (int n = 0; n < 30; ++n) {
            const quint16 type = types[random() % std::size(types)];
            // About one record in eight may be up to 2999 bytes long and so span several reads;
            // the others stay below 40.
            const int length = random() % 8 == 0 ? int(random() % 3000) : int(random() % 40);
            QByteArray payload;
            // Roughly three bytes in four are zero, so result codes and length fields often come
            // out as 0 or small.
            for (int i = 0; i < length; ++i)
                payload.append(char(random() % 4 == 0 ? random() : 0));
            plain += record(type, payload);
            // Only this type is compared: its payload is expected back whole as hex, whereas calls
            // for other types depend on what their random fields say.
            if (type == 0x0803)
                encapsulated << "EncapsulatedData " + payload.toHex();
        }
        plain += QByteArray((16 - plain.size() % 16) % 16, '\0');
        const QByteArray stream = cbc(true, kKey, kServerIv, plain);
        ClientSide client;
        // Pieces are 1 to 700 bytes and ignore block and record limits; mid() cuts the last one
        // short at the end.
        for (int offset = 0; offset < stream.size();) {
            const int piece = 1 + int(random() % 700);
            ASSERT_NE(client.reader.read(stream.mid(offset, piece)), CallRecordReader::Result::Failed);
            offset += piece;
        }
        QStringList seen;
        for (const QString& call : client.handler.calls) {
            if (call.startsWith("EncapsulatedData"))
                seen << call;
        }
        EXPECT_EQ(seen, encapsulated) << "seed " << seed;
        // No more than 15 bytes of padding follow the last record, so a reader that has kept up
        // stays below this bound.
        EXPECT_LT(client.reader.buffered(), 16 + 4) << "seed " << seed;
    }
}
