// Signal packets of an established one-to-one call, which the call decrypts
// under the key the handshake agreed. The first byte picks the way in: even,
// the rest is the ciphertext the transport delivers to the callee; odd, the
// rest is what the caller sends, encrypted by the caller and carried to the
// callee by the transport and the relay.
#include "support/fuzzcallpki.h"
#include "support/fuzzestablishedcall.h"
#include "support/fuzzinput.h"

ZORVEK_FUZZ_CALL_PKI_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEstablishedCall& call = FuzzEstablishedCall::standing();
    FuzzInput input(data, size);
    const bool throughCaller = input.takeByte() & 1;
    const QByteArray payload = input.rest();
    if (throughCaller) {
        if (call.caller().sendSignalPacket(payload))
            call.runUntilRelayed(1);
    } else {
        call.callee().sequentialPacketReceived(payload);
    }
    return 0;
}
