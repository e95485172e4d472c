// The key agreement's messages as a peer may send them, into a started
// establisher whose certificates are made once at start-up. The first byte
// picks the side (callee or caller); then each message is a length byte and
// that many bytes.
#include "support/fuzzcallpki.h"
#include "support/manualcallclock.h"

#include "core/network/calls/directconnectionencryptionestablisher.h"
#include "core/network/calls/directconnectionsignaltransportprotocolimpl.h"
#include "core/network/calls/directconnectionsinternalobjectinterface.h"

namespace {

class QuietOwner : public DirectConnectionsInternalObjectInterface
{
public:
    void sequentialPacketReceived(const QByteArray&) override {}
    void sendPacket(const QByteArray&) override {}
};

}  // namespace

ZORVEK_FUZZ_CALL_PKI_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ManualCallClock clock;
    QuietOwner owner;
    auto transport = std::make_shared<DirectConnectionSignalTransportProtocolImpl>(&owner, clock.source());
    DirectConnectionEncryptionEstablisher establisher(transport, clock.source());
    establisher.start(data[0] % 2 ? FuzzCallPki::instance().callee : FuzzCallPki::instance().caller);
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size) - 1);
    for (int offset = 0; offset < bytes.size();) {
        const int length = quint8(bytes[offset++]);
        establisher.processMessage(bytes.mid(offset, length));
        offset += length;
    }
    return 0;
}
