// Datagrams of the reliable signal transport as a peer may send them, into a
// transport that has sent a few payloads of its own. Each datagram is a
// length byte and that many bytes; a length byte of 0 lets 500 ms pass on
// the transport's clock instead.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"
#include "support/manualcallclock.h"

#include "core/network/calls/directconnectionsignaltransportprotocolimpl.h"
#include "core/network/calls/directconnectionsinternalobjectinterface.h"

ZORVEK_FUZZ_APPLICATION()

namespace {

class CountingOwner : public DirectConnectionsInternalObjectInterface
{
public:
    quint64 bytes = 0;
    void sequentialPacketReceived(const QByteArray& payload) override { bytes += payload.size(); }
    void sendPacket(const QByteArray& datagram) override { bytes += datagram.size(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ManualCallClock clock;
    CountingOwner owner;
    DirectConnectionSignalTransportProtocolImpl transport(&owner, clock.source());
    for (int i = 0; i < 70; ++i)
        transport.sendData(QByteArray(1 + i % 9, 'p'));
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (int offset = 0; offset < bytes.size();) {
        const int length = quint8(bytes[offset++]);
        if (length == 0) {
            clock.advance(500);
            continue;
        }
        transport.receivePacket(bytes.mid(offset, length));
        offset += length;
        clock.advance(0);
    }
    return 0;
}
