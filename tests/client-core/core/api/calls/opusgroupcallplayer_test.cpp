#include "core/api/calls/opusgroupcallplayer.h"

#include "core/network/calls/audiopacketcrypto.h"
#include "core/rtaudio/audioplayerinterface.h"

#include "client-core/core/rtaudio/voicetestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QByteArray kGroupPlayerKey(32, '\x3c');
const QByteArray kGroupPlayerIv = QByteArray::fromHex("00112233445566778899aabbccddeeff");

// One bundle entry as the group relay writes it: member id, length, the
// big-endian member packet number, then the encrypted packet.
QByteArray bundleEntry(int8_t member, quint32 number, const QByteArray& packet)
{
    QByteArray entry;
    entry.append(char(member));
    entry.append(char(quint8(4 + packet.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        entry.append(char(quint8(number >> shift)));
    return entry + packet;
}

} // namespace

// What a member sent, encrypted with the group key, plays as libopus decodes
// the plain packets once the call installs and keys the receive cipher the
// way the group call does.
TEST(OpusGroupCallPlayerTest, EncryptedMemberAudioPlaysDecrypted)
{
    constexpr int kFrames = 80;
    constexpr quint32 kFirstNumber = 1000;
    const QList<QByteArray> plain = voicetest::encode(voicetest::sine(kFrames * voicetest::kFrame, 500, 9000));
    ASSERT_EQ(plain.size(), kFrames);
    AudioPacketCrypto sender;
    ASSERT_TRUE(sender.initEncrypt(kGroupPlayerKey, kGroupPlayerIv));

    qint64 now = 0;
    OpusGroupCallPlayer player([&now] { return now; });
    EXPECT_EQ(player.receiveCipher(), nullptr);
    player.setReceiveCipher(std::make_unique<AudioPacketCrypto>());
    ASSERT_NE(player.receiveCipher(), nullptr);
    ASSERT_TRUE(player.receiveCipher()->initDecrypt(kGroupPlayerKey, kGroupPlayerIv));

    const std::shared_ptr<AudioPlayerInterface> device = player.audioPlayer();
    std::vector<int16_t> played;
    for (int f = 0; f < kFrames; ++f) {
        now = f * 20;
        const quint32 number = kFirstNumber + quint32(f);
        const QByteArray bundle = bundleEntry(7, number, sender.encrypt(plain[f], number));
        device->pushPacket(bundle.constData(), bundle.size(), f);
        const int16_t* frame = device->pullFrame(voicetest::kFrame, nullptr);
        ASSERT_NE(frame, nullptr);
        played.insert(played.end(), frame, frame + voicetest::kFrame);
    }

    // Prebuffering plays silence first; from the first sound on, the frames
    // are the member's in order, from the bundle the jitter buffer starts at,
    // decoded by a decoder made then.
    const auto first = std::find_if(played.begin(), played.end(), [](int16_t s) { return s != 0; });
    ASSERT_NE(first, played.end()) << "nothing decrypted into sound";
    const size_t start = size_t(first - played.begin()) / voicetest::kFrame * voicetest::kFrame;
    const std::vector<int16_t> heard(played.begin() + long(start), played.end());
    ASSERT_GE(heard.size(), size_t(30 * voicetest::kFrame));
    bool matched = false;
    for (int from = 0; from < kFrames && !matched; ++from) {
        const std::vector<int16_t> reference = voicetest::decode(plain.mid(from));
        matched = reference.size() >= heard.size() && std::equal(heard.begin(), heard.end(), reference.begin());
    }
    EXPECT_TRUE(matched) << "what played is not the member's audio";

    // Paused, the player takes in nothing and plays silence.
    player.pauseAll();
    now += 20;
    const QByteArray late = bundleEntry(7, kFirstNumber + kFrames, sender.encrypt(plain[0], kFirstNumber + kFrames));
    device->pushPacket(late.constData(), late.size(), kFrames);
    for (int i = 0; i < 40; ++i) {
        now += 20;
        const int16_t* frame = device->pullFrame(voicetest::kFrame, nullptr);
        ASSERT_TRUE(std::all_of(frame, frame + voicetest::kFrame, [](int16_t s) { return s == 0; }));
    }
}
