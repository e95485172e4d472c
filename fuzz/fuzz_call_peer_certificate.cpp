// The certificate the call server hands over as the peer's, checked by the
// key agreement of a one-to-one call: a real caller and callee agree over
// their reliable signal transports while the callee holds the input's bytes
// as the caller's certificate. The server relaying the handshake is not
// trusted: the callee may agree only when it holds the caller's own
// certificate.
#include "support/fuzzcallpki.h"
#include "support/manualcallclock.h"

#include "core/network/calls/directconnectionencryptionestablisher.h"
#include "core/network/calls/directconnectionsignaltransportprotocolimpl.h"
#include "core/network/calls/directconnectionsinternalobjectinterface.h"

#include <cstdlib>
#include <utility>

namespace {

// Hands what its transport delivers to its side's key agreement and keeps
// what the transport sends for the other side.
class RoutingOwner : public DirectConnectionsInternalObjectInterface
{
public:
    DirectConnectionEncryptionEstablisher* establisher = nullptr;
    QList<QByteArray> outgoing;
    void sequentialPacketReceived(const QByteArray& payload) override
    {
        if (establisher)
            establisher->processMessage(payload);
    }
    void sendPacket(const QByteArray& datagram) override { outgoing << datagram; }
};

}  // namespace

ZORVEK_FUZZ_CALL_PKI_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzCallPki& pki = FuzzCallPki::instance();
    const QByteArray presented(reinterpret_cast<const char*>(data), int(size));
    EncryptionEstablisherParams callee = pki.callee;
    callee.peerCertificate = presented;

    ManualCallClock clock;
    RoutingOwner calleeOwner;
    RoutingOwner callerOwner;
    auto calleeTransport = std::make_shared<DirectConnectionSignalTransportProtocolImpl>(&calleeOwner, clock.source());
    auto callerTransport = std::make_shared<DirectConnectionSignalTransportProtocolImpl>(&callerOwner, clock.source());
    DirectConnectionEncryptionEstablisher calleeSide(calleeTransport, clock.source());
    DirectConnectionEncryptionEstablisher callerSide(callerTransport, clock.source());
    calleeOwner.establisher = &calleeSide;
    callerOwner.establisher = &callerSide;
    bool agreed = false;
    QObject::connect(&calleeSide, &DirectConnectionEncryptionEstablisher::callbackConnectionEstablised,
                     [&agreed](CallId, const QByteArray&, quint16) { agreed = true; });
    calleeSide.start(callee);
    callerSide.start(pki.caller);
    // The transports acknowledge and the key agreement answers on their
    // timers: the clock moves on between the exchanges.
    for (int round = 0; round < 40 && !agreed; ++round) {
        for (const QByteArray& datagram : std::exchange(calleeOwner.outgoing, {}))
            callerTransport->receivePacket(datagram);
        for (const QByteArray& datagram : std::exchange(callerOwner.outgoing, {}))
            calleeTransport->receivePacket(datagram);
        clock.advance(10);
    }
    calleeTransport->stopTimers();
    callerTransport->stopTimers();
    if (agreed && !pki.isCallerCertificate(presented))
        std::abort();
    return 0;
}
