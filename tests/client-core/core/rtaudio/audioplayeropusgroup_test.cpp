/*
 * Tests the player of a group call, whose packets are bundles of entries from several members. A
 * bundle runs through pushPacket and the jitter buffer to decodePacket, which walks the entries,
 * decrypts them when a cipher is set, decodes each with its member's own decoder and adds up the
 * results. groupEntry builds bundles, parseBundle takes them apart again, and ReferenceMix
 * computes the expected sum with libopus directly, so frames can be compared sample for sample.
 * Further tests cover pausing, also from a second thread, malformed bundles and the 15-bit
 * numbering.
 */
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayeropusgroup.h"
#include "core/rtaudio/directconnectionsenderinterface.h"

#include "support/ofbaudiopacketcipher.h"
#include "voicetestsupport.h"

#include <gtest/gtest.h>

#include <opus/opus.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

const QByteArray kGroupKey(32, '\x6b');
const QByteArray kGroupIv = QByteArray::fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");

// One entry of a bundle as the server writes it: member id, length, the
// member's big-endian packet number and its packet.
QByteArray groupEntry(int8_t member, quint32 number, const QByteArray& packet)
{
    QByteArray entry;
    entry.append(char(member));
    // The length counts the 4 number bytes plus the packet: a 20-byte packet gives 24 and an entry
    // of 26 bytes. One byte holds it, so packets must not exceed 251 bytes.
    entry.append(char(quint8(4 + packet.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        entry.append(char(quint8(number >> shift)));
    return entry + packet;
}

struct ParsedEntry {
    int8_t member;
    quint32 number;
    QByteArray packet;
};

// The test's own reading of a well-formed bundle.
std::vector<ParsedEntry> parseBundle(const QByteArray& bundle)
{
    std::vector<ParsedEntry> entries;
    int at = 0;
    while (at + 2 <= bundle.size()) {
        const int length = quint8(bundle[at + 1]);
        // A length of 4 or less leaves no packet after the number; such an entry is stepped over
        // by its length.
        if (length > 4) {
            const auto* b = reinterpret_cast<const quint8*>(bundle.constData() + at + 2);
            // Widened to quint32 before the shift, as a byte of 0x80 or more shifted by 24 would
            // not fit an int.
            entries.push_back({int8_t(bundle[at]), quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3],
                               bundle.mid(at + 6, length - 4)});
        }
        at += 2 + length;
    }
    return entries;
}

// libopus alone, one decoder per member, as many samples as it decodes.
class ReferenceMix
{
public:
    ~ReferenceMix()
    {
        for (auto& member : decoders_)
            opus_decoder_destroy(member.second);
    }
    // The clamped sum of the members' decodes of one bundle, and the raw sum.
    std::vector<int16_t> mix(const std::vector<std::pair<int8_t, QByteArray>>& packets, std::vector<int>* raw = nullptr)
    {
        // Summed in int and clamped once at the end. Clamping after each member would change the
        // result: 30000 + 30000 - 30000 is 30000, but with a clamp in between it is 32767 - 30000
        // = 2767.
        std::vector<int> sum(320, 0);
        for (const auto& entry : packets) {
            // The map inserts a null pointer for a new member, which then gets its decoder. It is
            // kept for later bundles because Opus decoding depends on the packets before.
            OpusDecoder*& decoder = decoders_[entry.first];
            if (!decoder)
                decoder = opus_decoder_create(16000, 1, nullptr);
            int16_t pcm[960];
            const int n = opus_decode(decoder, reinterpret_cast<const unsigned char*>(entry.second.constData()),
                                      entry.second.size(), pcm, 960, 0);
            // 320 samples are 20 ms at 16 kHz. A failed decode gives a negative count, and the
            // loop below then adds nothing.
            EXPECT_EQ(n, 320);
            for (int i = 0; i < std::min(n, 320); ++i)
                sum[size_t(i)] += pcm[i];
        }
        std::vector<int16_t> out(320);
        for (size_t i = 0; i < 320; ++i)
            out[i] = int16_t(std::min(32767, std::max(-32768, sum[i])));
        if (raw)
            *raw = sum;
        return out;
    }

private:
    std::map<int8_t, OpusDecoder*> decoders_;
};

std::vector<QByteArray> opusPackets(double frequency, double amplitude, int frames)
{
    const QList<QByteArray> packets = voicetest::encode(voicetest::sine(frames * 320, frequency, amplitude));
    return std::vector<QByteArray>(packets.begin(), packets.end());
}

std::vector<int16_t> decodeBundle(AudioPlayerOpusGroup& player, const QByteArray& bundle, bool* decoded = nullptr)
{
    // The player is offered room for 960 samples; the one frame a bundle carries takes the first
    // 320.
    std::vector<int16_t> out(960, 0);
    const bool ok = player.decodePacket(bundle.constData(), bundle.size(), out.data(), 960);
    if (decoded)
        *decoded = ok;
    out.resize(320);
    return out;
}

TEST(AudioPlayerOpusGroupTest, MixesTheMembersOfABundleWithSaturation)
{
    // Three loud members in phase: their sum passes both ends of the range.
    const std::vector<QByteArray> a = opusPackets(300, 14000, 6);
    const std::vector<QByteArray> b = opusPackets(300, 14000, 6);
    const std::vector<QByteArray> c = opusPackets(300, 14000, 6);
    AudioPlayerOpusGroup player;
    ReferenceMix reference;
    bool clampedHigh = false;
    bool clampedLow = false;
    for (int f = 0; f < 6; ++f) {
        const QByteArray bundle = groupEntry(1, quint32(f), a[size_t(f)]) + groupEntry(2, quint32(f), b[size_t(f)])
                                  + groupEntry(3, quint32(f), c[size_t(f)]);
        std::vector<int> raw;
        const std::vector<int16_t> expected = reference.mix({{1, a[size_t(f)]}, {2, b[size_t(f)]}, {3, c[size_t(f)]}}, &raw);
        bool decoded = false;
        const std::vector<int16_t> mixed = decodeBundle(player, bundle, &decoded);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(mixed, expected) << "frame " << f;
        for (size_t i = 0; i < 320; ++i) {
            // Peaks reach about 3 * 14000 = 42000. 40000 lies below that and well above 32767, so
            // samples past it must have been clamped; the two flags prove that both ends were
            // really reached.
            if (raw[i] >= 40000) {
                EXPECT_EQ(mixed[i], 32767);
                clampedHigh = true;
            }
            if (raw[i] <= -40000) {
                EXPECT_EQ(mixed[i], -32768);
                clampedLow = true;
            }
        }
    }
    EXPECT_TRUE(clampedHigh);
    EXPECT_TRUE(clampedLow);
    EXPECT_EQ(player.memberCount(), 3);
}

TEST(AudioPlayerOpusGroupTest, EntriesAndMembersTable)
{
    const std::vector<QByteArray> a = opusPackets(500, 6000, 4);
    const std::vector<QByteArray> b = opusPackets(900, 6000, 4);

    // An entry of length 3 carries no audio: the entry after it is decoded.
    {
        AudioPlayerOpusGroup player;
        ReferenceMix reference;
        // The first entry takes 2 + 3 = 5 bytes, so the next header is at offset 5. Id 5 gets no
        // decoder, which leaves one member.
        const QByteArray bundle = QByteArray("\x05\x03\x01\x02\x03", 5) + groupEntry(7, 0, a[0]);
        EXPECT_EQ(decodeBundle(player, bundle), reference.mix({{7, a[0]}}));
        EXPECT_EQ(player.memberCount(), 1);
    }
    // Ids are signed: 0x80 and 0 are two members with a decoder each.
    {
        AudioPlayerOpusGroup player;
        ReferenceMix reference;
        // Read as int8_t, 0x80 is -128. The same packet under both ids gives twice its samples,
        // which a merged member would not: one decoder would take the packet twice in a row.
        const QByteArray bundle = groupEntry(int8_t(0x80), 0, a[0]) + groupEntry(0, 0, a[0]);
        EXPECT_EQ(decodeBundle(player, bundle), reference.mix({{int8_t(0x80), a[0]}, {0, a[0]}}));
        EXPECT_EQ(player.memberCount(), 2);
    }
    // A member missing from a bundle adds nothing and keeps its decoder's
    // state for its next packet.
    {
        AudioPlayerOpusGroup player;
        ReferenceMix reference;
        EXPECT_EQ(decodeBundle(player, groupEntry(1, 0, a[0]) + groupEntry(2, 0, b[0])),
                  reference.mix({{1, a[0]}, {2, b[0]}}));
        // Member 2 is left out here on both sides. Had the player concealed or reset it, its
        // decode of b[1] in the next bundle would no longer match the reference.
        EXPECT_EQ(decodeBundle(player, groupEntry(1, 1, a[1])), reference.mix({{1, a[1]}}));
        EXPECT_EQ(decodeBundle(player, groupEntry(1, 2, a[2]) + groupEntry(2, 1, b[1])),
                  reference.mix({{1, a[2]}, {2, b[1]}}));
    }
    // No member decodes: no frame; a null packet is silence for everyone.
    {
        AudioPlayerOpusGroup player;
        bool decoded = true;
        decodeBundle(player, groupEntry(4, 0, QByteArray("\x03", 1)), &decoded);
        EXPECT_FALSE(decoded);
        decodeBundle(player, QByteArray("\x04\x04\x00\x00\x00\x01", 6), &decoded);
        EXPECT_FALSE(decoded);
        decodeBundle(player, groupEntry(4, 1, a[0]), &decoded);
        EXPECT_TRUE(decoded);
        // Filled with 77 so that the check sees all 960 samples being overwritten, not just the
        // first frame.
        std::vector<int16_t> out(960, 77);
        EXPECT_TRUE(player.decodePacket(nullptr, 0, out.data(), 960));
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    }
}

// Each member encodes with the call encoder at the group's bit rate and its
// own packet numbers under the group key; the server's bundles go through
// the jitter buffer.
class CollectingGroupSender : public DirectConnectionSenderInterface
{
public:
    void sendAudioPacket(QByteArray packet, int number) override { packets.emplace_back(std::move(packet), number); }
    std::vector<std::pair<QByteArray, int>> packets;
};

// Keeps the bundles the jitter buffer hands out.
class ObservedGroupPlayer : public AudioPlayerOpusGroup
{
public:
    using AudioPlayerOpusGroup::AudioPlayerOpusGroup;
    bool nextPacket(QByteArray* packet) override
    {
        const bool got = AudioPlayerOpusGroup::nextPacket(packet);
        // Gaps are kept as empty arrays, so index i here is pull i of the test.
        handedOut.push_back(got ? *packet : QByteArray());
        return got;
    }
    std::vector<QByteArray> handedOut;
};

// Both directions use one key and IV, the same as the encoders in the test below; what differs
// between packets is the number passed along with them.
std::unique_ptr<AudioPacketCipher> groupCipher(bool forEncrypt)
{
    auto cipher = std::make_unique<OfbTestCipher>();
    if (forEncrypt)
        cipher->initEncrypt(kGroupKey, kGroupIv);
    else
        cipher->initDecrypt(kGroupKey, kGroupIv);
    return cipher;
}

TEST(AudioPlayerOpusGroupTest, PlaysTheClampedSumOfTheMembersEncodedByTheCallEncoder)
{
    constexpr int kFrames = 120;
    const double frequencies[] = {300, 700, 1100};
    std::vector<std::vector<std::pair<QByteArray, int>>> sent;
    for (int m = 0; m < 3; ++m) {
        AudioInputProcessorOpusDirect encoder([] { return std::make_unique<OfbTestCipher>(); });
        encoder.setBitrate(20000);
        encoder.packetCipher().initEncrypt(kGroupKey, kGroupIv);
        auto sender = std::make_shared<CollectingGroupSender>();
        encoder.setSender(sender);
        // Every member's numbers start elsewhere.
        const std::vector<int16_t> silence(320, 0);
        // Runs 11, 22 and 33 silent frames through the encoders. The members' numbers then differ
        // from each other and from the bundle number, so a player that decrypted with a number
        // other than the entry's own would not match.
        for (int skip = 0; skip < 11 * (m + 1); ++skip)
            encoder.processFrame(silence.data(), 320);
        sender->packets.clear();
        // 0.2 * 32767 is about 6553 per member, so three add up to about 19660 and stay inside the
        // range.
        const std::vector<int16_t> pcm = voicetest::sine(kFrames * 320, frequencies[m], 0.2 * 32767);
        for (int f = 0; f < kFrames; ++f)
            encoder.processFrame(pcm.data() + f * 320, 320);
        ASSERT_EQ(sender->packets.size(), size_t(kFrames));
        sent.push_back(sender->packets);
    }

    int64_t now = 0;
    // The player reads its clock through this reference, so now must outlive it and be set before
    // the push it belongs to.
    ObservedGroupPlayer player([&now] { return now; });
    player.setReceiveCipher(groupCipher(false));
    EXPECT_TRUE(player.hasReceiveCipher());
    const auto bundleOf = [&](int f) {
        QByteArray bundle;
        for (int m = 0; m < 3; ++m)
            bundle += groupEntry(int8_t(10 + m), quint32(sent[size_t(m)][size_t(f)].second), sent[size_t(m)][size_t(f)].first);
        return bundle;
    };
    std::vector<std::vector<int16_t>> pulled;
    for (int f = 0; f < kFrames; ++f) {
        now = f * 20;
        const QByteArray bundle = bundleOf(f);
        player.pushPacket(bundle.constData(), bundle.size(), f);
        const int16_t* frame = player.pullFrame(320, nullptr);
        pulled.emplace_back(frame, frame + 320);
    }

    // The test's own decryption and decodes of what was handed out.
    ReferenceMix reference;
    OfbTestCipher decrypt;
    decrypt.initDecrypt(kGroupKey, kGroupIv);
    int played = 0;
    ASSERT_EQ(player.handedOut.size(), pulled.size());
    for (size_t i = 0; i < pulled.size(); ++i) {
        if (player.handedOut[i].isEmpty()) {
            // A pull without a bundle has to be silent: the group player answers a null packet
            // with zeros.
            EXPECT_TRUE(std::all_of(pulled[i].begin(), pulled[i].end(), [](int16_t s) { return s == 0; })) << i;
            continue;
        }
        std::vector<std::pair<int8_t, QByteArray>> packets;
        for (const ParsedEntry& entry : parseBundle(player.handedOut[i]))
            packets.emplace_back(entry.member, decrypt.decrypt(entry.packet, entry.number));
        ASSERT_EQ(packets.size(), 3u);
        ASSERT_EQ(pulled[i], reference.mix(packets)) << "pull " << i;
        ++played;
    }
    // Prebuffering takes the first 31 pulls; after it every pull plays.
    EXPECT_GE(played, kFrames - 32);
    // The mix carries sound: not silence.
    EXPECT_TRUE(std::any_of(pulled.back().begin(), pulled.back().end(), [](int16_t s) { return std::abs(s) > 1000; }));
}

TEST(AudioPlayerOpusGroupTest, WhilePausedNothingIsStoredOrPlayed)
{
    const std::vector<QByteArray> a = opusPackets(440, 8000, 80);
    int64_t now = 0;
    AudioPlayerOpusGroup player([&now] { return now; });
    player.pauseAll();
    EXPECT_TRUE(player.isPaused());
    QByteArray packet;
    for (int f = 0; f < 40; ++f) {
        const QByteArray bundle = groupEntry(1, quint32(f), a[size_t(f)]);
        player.pushPacket(bundle.constData(), bundle.size(), f);
        EXPECT_FALSE(player.nextPacket(&packet));
    }
    EXPECT_EQ(player.jitterBuffer().receivedCount(), 0);
    // Decoding stops at the first member entry while paused.
    std::vector<int16_t> out(960);
    const QByteArray bundle = groupEntry(1, 0, a[0]);
    EXPECT_FALSE(player.decodePacket(bundle.constData(), bundle.size(), out.data(), 960));

    player.resumeAll();
    EXPECT_FALSE(player.isPaused());
    int got = 0;
    for (int f = 40; f < 80; ++f) {
        // The clock stood at 0 during the pause and now jumps to 800 ms with bundle 40.
        now = f * 20;
        const QByteArray next = groupEntry(1, quint32(f), a[size_t(f)]);
        player.pushPacket(next.constData(), next.size(), f);
        got += player.nextPacket(&packet) ? 1 : 0;
    }
    EXPECT_EQ(player.jitterBuffer().receivedCount(), 40);
    EXPECT_GT(got, 0);
    // Without a cipher the member packets were decoded as they came.
    EXPECT_FALSE(player.hasReceiveCipher());
    bool decoded = false;
    decodeBundle(player, groupEntry(1, 99, a[79]), &decoded);
    EXPECT_TRUE(decoded);
    // reset leaves the members and the buffer.
    player.reset();
    EXPECT_EQ(player.memberCount(), 1);
    EXPECT_EQ(player.jitterBuffer().receivedCount(), 40);
    EXPECT_EQ(player.bufferLevel(), 0);
    EXPECT_EQ(player.targetLevel(), 0);
    EXPECT_EQ(player.lossCount(), 0);
    EXPECT_TRUE(player.isPriority());
}

// The group call pauses and resumes from its own thread while the device
// thread decodes and makes streams for new members.
TEST(AudioPlayerOpusGroupTest, PausingFromTheCallsThreadWhileTheDeviceDecodes)
{
    const QByteArray packet = opusPackets(440, 8000, 1)[0];
    AudioPlayerOpusGroup player;
    std::atomic<bool> done{false};
    std::thread call([&] {
        while (!done.load()) {
            player.pauseAll();
            player.resumeAll();
        }
    });
    std::vector<int16_t> out(960);
    // 256 rounds cover the whole range of a one-byte id: 128 to 255 turn into -128 to -1. Results
    // are not checked, as a pause may fall into any round.
    for (int id = 0; id < 256; ++id) {
        const QByteArray bundle = groupEntry(int8_t(id), quint32(id), packet);
        player.decodePacket(bundle.constData(), bundle.size(), out.data(), 960);
    }
    // done has to be set before the join, or the loop would not end. After the join no pause can
    // interfere with the last decode.
    done = true;
    call.join();
    player.resumeAll();
    // At most, not exactly: a bundle that met a pause may have made no stream.
    EXPECT_LE(player.memberCount(), 256);
    const QByteArray bundle = groupEntry(5, 1, packet);
    EXPECT_TRUE(player.decodePacket(bundle.constData(), bundle.size(), out.data(), 960));
}

// Bundles come from the network: nothing is read past their end.
TEST(AudioPlayerOpusGroupTest, BoundsOfTheBundle)
{
    const QByteArray packet = opusPackets(440, 8000, 1)[0];
    const QByteArray good = groupEntry(3, 5, packet);
    struct Case {
        const char* name;
        QByteArray bundle;
        bool decodes;
    };
    // Expected true where a complete entry decodes before the broken part, false where none does.
    // In the first case 0x30 announces 48 bytes and 2 follow; the entry cut short keeps its
    // header, its number and 3 bytes of the packet.
    const Case cases[] = {
        {"length above the rest", QByteArray("\x01\x30\x00\x00", 4), false},
        {"a 1-byte tail", good + QByteArray("\x09", 1), true},
        {"length 255 with 10 bytes left", QByteArray("\x02\xff", 2) + QByteArray(10, '\x01'), false},
        {"an empty bundle", QByteArray(), false},
        {"a good entry then one cut short", good + groupEntry(4, 1, packet).left(9), true},
        {"a header cut in two", QByteArray("\x05", 1), false},
        {"length 4 only", QByteArray("\x06\x04\x00\x00\x00\x07", 6), false},
    };
    for (const Case& c : cases) {
        AudioPlayerOpusGroup player;
        // Exactly the bundle's bytes, so that ASan sees any read beyond.
        std::vector<char> exact(c.bundle.begin(), c.bundle.end());
        std::vector<int16_t> out(960);
        // data() of an empty vector may be null, and a null packet means a gap that decodes as
        // silence. Another valid pointer with size 0 keeps this case an empty bundle.
        const bool decoded = player.decodePacket(exact.empty() ? reinterpret_cast<const char*>(out.data()) : exact.data(),
                                                 int(exact.size()), out.data(), 960);
        EXPECT_EQ(decoded, c.decodes) << c.name;
    }

    // Above the 640-byte slot: dropped and counted.
    AudioPlayerOpusGroup player;
    // 641 is one byte over the slot, 640 fills it exactly. The counter rises for the first and
    // stays for the second, which is the one packet the buffer received.
    const QByteArray large(641, '\x01');
    player.pushPacket(large.constData(), large.size(), 0);
    EXPECT_EQ(player.oversizedBundles(), 1);
    const QByteArray fits(640, '\x01');
    player.pushPacket(fits.constData(), fits.size(), 1);
    EXPECT_EQ(player.oversizedBundles(), 1);
    EXPECT_EQ(player.jitterBuffer().receivedCount(), 1);
}

// Random and cut bundles, mixed with good ones, through the whole player.
TEST(AudioPlayerOpusGroupTest, RandomBundlesAreHandledWithinBounds)
{
    const std::vector<QByteArray> packets = opusPackets(600, 9000, 20);
    std::mt19937 random(159);
    int64_t now = 0;
    AudioPlayerOpusGroup player([&now] { return now; });
    player.setReceiveCipher(groupCipher(false));
    for (int round = 0; round < 3000; ++round) {
        QByteArray bundle;
        const int entries = int(random() % 5);
        for (int e = 0; e < entries; ++e)
            bundle += groupEntry(int8_t(random() % 256), random(), packets[random() % packets.size()]);
        switch (random() % 4) {
        case 0:
            // size + 1 lets the cut fall anywhere from nothing kept to nothing cut, and keeps the
            // modulus above zero for an empty bundle.
            bundle = bundle.left(int(random() % (bundle.size() + 1)));
            break;
        case 1:
            // The empty check guards the modulus in the loop body.
            for (int flips = 0; flips < 4 && !bundle.isEmpty(); ++flips)
                bundle[int(random() % uint32_t(bundle.size()))] = char(random());
            break;
        case 2: {
            // Up to 699 bytes, so some bundles can exceed the 640-byte slot.
            bundle.resize(int(random() % 700));
            for (char& byte : bundle)
                byte = char(random());
            break;
        }
        default:
            break;
        }
        std::vector<char> exact(bundle.begin(), bundle.end());
        exact.push_back('\0');  // a valid pointer for the empty one
        std::vector<int16_t> out(960);
        // Decoded directly first, then pushed under a random number: the buffer may hold back or
        // drop what it gets, while the direct call reaches the parser in every round.
        player.decodePacket(exact.data(), bundle.size(), out.data(), 960);
        now = round * 20;
        player.pushPacket(exact.data(), bundle.size(), int(random() % 32768));
        player.pullFrame(320, nullptr);
    }
    // Ids are one byte, so random data can't make more than 256 members.
    EXPECT_LE(player.memberCount(), 256);
}

// The group processor passes the low 15 bits of its 16-bit bundle counter:
// across 65535 -> 0 the sequences go on rising and nothing is dropped.
TEST(AudioPlayerOpusGroupTest, AMasked16BitCounterKeepsRisingPastItsWrap)
{
    int64_t now = 0;
    AudioPlayerOpusGroup player([&now] { return now; });
    const QByteArray bundle = groupEntry(1, 0, QByteArray(20, '\x01'));
    int lastSequence = -1;
    int pushed = 0;
    for (int counter = 65500; counter < 65700; ++counter) {
        now += 20;
        // Counter 65535 gives 32767 and 65536 gives 0. The 36 numbers from 32732 to 32767 come
        // before that, more than the 11 that arm the wrap, so 0 becomes sequence 32768.
        player.pushPacket(bundle.constData(), bundle.size(), (counter & 0xffff) & 0x7fff);
        ++pushed;
        const JitterBuffer& jitter = player.jitterBuffer();
        // Looks at the slot written last; the first round has nothing to compare with and sets the
        // start.
        const int sequence = jitter.slotSequence(jitter.writeIndex());
        EXPECT_EQ(sequence, lastSequence < 0 ? sequence : lastSequence + 1) << counter;
        lastSequence = sequence;
    }
    EXPECT_EQ(player.jitterBuffer().receivedCount(), pushed);
    // A 16-bit number above 15 bits is not a wire number: dropped.
    player.pushPacket(bundle.constData(), bundle.size(), 65535);
    EXPECT_EQ(player.jitterBuffer().receivedCount(), pushed);
}

}  // namespace
