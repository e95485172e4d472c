// The records of the call-server and relay connections as the record reader
// walks them, with every handler's payload reads. The input is the plain
// record stream: it is encrypted here under the connection's chain, so the
// reader decrypts exactly the fuzzer's bytes. The first byte picks the
// connection, the second how the stream is cut into reads.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"

#include "core/network/calls/callcontextcrypto.h"
#include "core/network/calls/callrecordreader.h"

ZORVEK_FUZZ_APPLICATION()

namespace {

// Touches every field it is given, so a read past a payload shows.
class TouchingHandler : public CallRecordHandler
{
public:
    quint64 sum = 0;
    bool onEncapsulatedData(const QByteArray& payload) override { return touch(payload); }
    bool onStopRinging(const StopRingingRecord& r) override { return touch(r.callId + r.reason); }
    bool onReadyForCall(const QByteArray& pem) override { return touch(pem); }
    bool onPeerConnectionLost() override { return (++sum & 0xFF) != 0; }
    bool onDirectCallHosts(const DirectCallHostsRecord& r) override
    {
        return touch(r.localAddress.toString().size() + r.publicAddress.toString().size() + r.udpPort);
    }
    bool onRelayLoginResult(const RelayLoginResultRecord& r) override
    {
        return touch(r.result + r.relayUdpPort + r.udpTestKey + r.reloginKey.value_or(0));
    }
    bool onRelayForceTcpResult(const RelayForceTcpResultRecord& r) override
    {
        return touch(r.result + r.tcpRelayPort + r.tcpRelayKey);
    }

private:
    bool touch(quint64 value)
    {
        sum += value;
        return true;
    }
    bool touch(const QByteArray& bytes)
    {
        for (char c : bytes)
            sum += quint8(c);
        return true;
    }
};

const QByteArray kKey(32, 'k');
const QByteArray kIv(16, 'i');

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const auto connection = input.takeByte() % 2 ? CallRecords::Connection::Relay : CallRecords::Connection::CallServer;
    const int piece = 1 + input.takeByte();
    QByteArray plain = input.rest();
    plain.append((16 - plain.size() % 16) % 16, '\0');

    auto server = CallContextCrypto::newCrypto(kKey, kIv, kIv);
    auto client = CallContextCrypto::newCrypto(kKey, kIv, kIv);
    QByteArray stream;
    if (!server || !client || !server->encrypt(plain, stream))
        return 0;
    TouchingHandler handler;
    CallRecordReader reader(client.get(), handler, connection);
    for (int offset = 0; offset < stream.size(); offset += piece) {
        if (reader.read(stream.mid(offset, piece)) != CallRecordReader::Result::Ok)
            break;
    }
    return 0;
}
