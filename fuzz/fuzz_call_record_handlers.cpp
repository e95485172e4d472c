// The records of the call-server and relay connections as their own
// handlers take them: the one-to-one call's context (established, past the
// key agreement) and a group call's relay connection. The input is the plain
// record stream, encrypted here under the connection's chain, so the reader
// decrypts exactly the fuzzer's bytes. The first byte picks the connection,
// the second how the stream is cut into reads.
#include "support/fuzzcallpki.h"
#include "support/fuzzestablishedcall.h"
#include "support/fuzzinput.h"
#include "support/manualcallclock.h"

#include "core/network/calls/callcontextcrypto.h"
#include "core/network/calls/callrecordreader.h"
#include "core/network/calls/relayconnection.h"

#include <QUdpSocket>

ZORVEK_FUZZ_CALL_PKI_APPLICATION()

namespace {

const QByteArray kKey(32, 'k');
const QByteArray kIv(16, 'i');

void readAll(CallRecordHandler& handler, CallRecords::Connection connection, const QByteArray& stream, int piece)
{
    auto client = CallContextCrypto::newCrypto(kKey, kIv, kIv);
    if (!client)
        return;
    CallRecordReader reader(client.get(), handler, connection);
    for (int offset = 0; offset < stream.size(); offset += piece) {
        if (reader.read(stream.mid(offset, piece)) != CallRecordReader::Result::Ok)
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const bool relay = input.takeByte() % 2;
    const int piece = 1 + input.takeByte();
    QByteArray plain = input.rest();
    plain.append((16 - plain.size() % 16) % 16, '\0');
    auto server = CallContextCrypto::newCrypto(kKey, kIv, kIv);
    QByteArray stream;
    if (!server || !server->encrypt(plain, stream))
        return 0;

    // Both classes keep their handlers private; the C-style cast reaches the
    // same base their own readers are given.
    if (relay) {
        ManualCallClock clock;
        QUdpSocket udp;
        udp.bind(QHostAddress(QHostAddress::LocalHost), 0);
        RelayConnection connection(&udp, clock.source());
        readAll((CallRecordHandler&)connection, CallRecords::Connection::Relay, stream, piece);
        return 0;
    }
    FuzzEstablishedCall& call = FuzzEstablishedCall::standing();
    readAll((CallRecordHandler&)call.callee(), CallRecords::Connection::CallServer, stream, piece);
    call.runEvents(2);
    return 0;
}
