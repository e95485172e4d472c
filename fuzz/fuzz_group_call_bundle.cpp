// Group call bundles from the server: split by member, decrypted, decoded
// and mixed, directly and through the jitter buffer. The first byte picks
// whether a cipher is set, the next two give the wire number.
#include "support/fuzzapplication.h"
#include "support/fuzzinput.h"
#include "support/ofbaudiopacketcipher.h"

#include "core/rtaudio/audioplayeropusgroup.h"

#include <vector>

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 selector = input.takeByte();
    const int number = ((input.takeByte() << 8) | input.takeByte()) & 0x7fff;
    const QByteArray bundle = input.rest();
    // Exactly the bundle's bytes, so that a read past them is seen.
    std::vector<char> exact(bundle.begin(), bundle.end());

    static int64_t now = 0;
    AudioPlayerOpusGroup player([] { return now; });
    if (selector & 1) {
        auto cipher = std::make_unique<OfbTestCipher>();
        cipher->initDecrypt(QByteArray(32, '\x6b'), QByteArray(16, '\x0f'));
        player.setReceiveCipher(std::move(cipher));
    }
    std::vector<int16_t> out(AudioPlayerOpusBase::DecodeBufferSamples);
    player.decodePacket(exact.empty() ? nullptr : exact.data(), int(exact.size()), out.data(), int(out.size()));
    if (exact.empty())
        return 0;
    // Enough bundles to pass the prebuffering, then pulls of what is due.
    for (int i = 0; i < 40; ++i) {
        now += 20;
        player.pushPacket(exact.data(), int(exact.size()), (number + i) & 0x7fff);
        if (i >= 30)
            player.pullFrame(320, nullptr);
    }
    return 0;
}
