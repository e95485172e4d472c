// One-to-one call audio from the other side: encrypted Opus packets with
// their sequence numbers, as the call's transport hands them to the player,
// which decrypts each, keeps it in the jitter buffer and decodes what the
// buffer hands out while the device pulls frames. Input: records of a
// two-byte sequence, a length byte and that many bytes; a length byte with
// the high bit set pulls that many frames (low bits) instead. The cipher's
// transform must give back what it was given, for any length and number.
#include "support/fuzzapplication.h"
#include "support/fuzzcallaudiokey.h"
#include "support/fuzzinput.h"

#include "core/network/calls/audiopacketcrypto.h"
#include "core/rtaudio/audioplayeropusdirect.h"
#include "core/rtaudio/audiosamples.h"

#include <cstdlib>

ZORVEK_FUZZ_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    int64_t now = 0;
    AudioPlayerOpusDirect player(
        [] {
            auto cipher = std::make_unique<AudioPacketCrypto>();
            cipher->initDecrypt(fuzzCallAudioKey(), fuzzCallAudioIv());
            return cipher;
        },
        [&now] { return now; });
    player.receiveCipher().initDecrypt(fuzzCallAudioKey(), fuzzCallAudioIv());
    AudioPacketCrypto check;
    check.initEncrypt(fuzzCallAudioKey(), fuzzCallAudioIv());
    const QByteArray all = input.rest();
    int at = 0;
    int records = 0;
    while (at + 3 <= all.size() && records++ < 512) {
        const int sequence = (quint8(all[at]) << 8) | quint8(all[at + 1]);
        const quint8 length = quint8(all[at + 2]);
        at += 3;
        if (length & 0x80) {
            bool finished = false;
            for (int frame = 0; frame < (length & 0x7f); ++frame) {
                now += 20;
                player.pullFrame(AudioFormat::FrameSamples, &finished);
            }
            continue;
        }
        const QByteArray packet = all.mid(at, length);
        at += packet.size();
        const QByteArray transformed = check.encrypt(packet, quint32(sequence));
        if (transformed.size() != packet.size() || check.decrypt(transformed, quint32(sequence)) != packet)
            std::abort();
        player.pushPacket(packet.constData(), packet.size(), sequence);
    }
    player.bufferLevel();
    player.lossCount();
    return 0;
}
