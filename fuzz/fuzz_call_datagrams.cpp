// The datagrams that reach an established one-to-one call from the relay or
// the peer, as the call sorts them: audio (first bit set) to the player,
// the rest to the reliable signal transport, whose deliveries the call
// decrypts. Each datagram follows its length byte.
#include "support/fuzzcallpki.h"
#include "support/fuzzestablishedcall.h"
#include "support/fuzzinput.h"

#include "core/rtaudio/audioplayeropusdirect.h"

ZORVEK_FUZZ_CALL_PKI_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEstablishedCall& call = FuzzEstablishedCall::standing();
    // The player's wrap count and jitter buffer start afresh, so that an
    // input's finding shows again when it is replayed alone.
    if (const auto player = call.callee().directPlayer())
        player->reset();
    FuzzInput input(data, size);
    const QByteArray bytes = input.rest();
    for (int offset = 0; offset < bytes.size();) {
        const int length = quint8(bytes[offset]);
        const QByteArray datagram = bytes.mid(offset + 1, length);
        offset += 1 + length;
        call.callee().processIncomingPacket(datagram);
    }
    call.runEvents(2);
    return 0;
}
