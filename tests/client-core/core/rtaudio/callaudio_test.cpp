/*
 * Runs call audio from end to end: sine frames of 320 samples go through the Opus encoder and a
 * test cipher to a collecting sender, then behind a two-byte header into the player, which is
 * pulled on a clock the test moves. The encoder tests look at settings, packet numbers and
 * clamping. The player tests compare the output with a plain libopus decoder fed the same packets,
 * or watch how gaps, odd sizes and jitter are handled. Both ends are given the same key and IV,
 * and a packet has to be decrypted under the number it was encrypted with.
 */
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayeropusdirect.h"
#include "core/rtaudio/directconnectionsenderinterface.h"

#include "opusencodersettings.h"
#include "support/ofbaudiopacketcipher.h"

#include <gtest/gtest.h>

#include <opus/opus.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

namespace {

// Makes a new cipher object on each call of the factory, so an encoder and a player share no
// cipher state and each needs its own init call.
AudioPacketCipherFactory ofbCipherFactory()
{
    return [] { return std::make_unique<OfbTestCipher>(); };
}

const QByteArray kCallKey(32, '\x5a');
const QByteArray kCallIv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

// Keeps packets with their numbers in sending order. packets.back() belongs to the latest frame
// only if that frame was really sent.
class CollectingSender : public DirectConnectionSenderInterface
{
public:
    void sendAudioPacket(QByteArray packet, int number) override { packets.emplace_back(std::move(packet), number); }
    std::vector<std::pair<QByteArray, int>> packets;
};

// One 20 ms frame of a 1 kHz sine at 16 kHz. The phase comes from the absolute sample index, so
// consecutive frame numbers join without a step. A period is 16 samples and a frame holds exactly
// 20 of them, so leaving out or repeating a whole frame does not shift the phase either. The
// amplitude must stay within 1 to fit int16_t.
std::vector<int16_t> callSineFrame(long long frame, double amplitude)
{
    std::vector<int16_t> out(320);
    for (int i = 0; i < 320; ++i)
        out[size_t(i)] = int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 1000 * double(frame * 320 + i) / 16000)));
    return out;
}

TEST(AudioInputProcessorOpusDirectTest, SetsUpTheEncoderInOrderAndReadsItBack)
{
    // Discards what earlier encoders left recorded, so the list compared below holds this
    // constructor's settings alone.
    takeOpusEncoderSettings();
    AudioInputProcessorOpusDirect encoder(ofbCipherFactory());
    // Pairs of request and value, compared in order. All but the 4008 pair are also read back from
    // the encoder below.
    const std::vector<std::pair<int, int>> expected = {
        {4002, 40000}, {4008, -1000}, {4010, 3}, {4036, 16}, {4006, 1}, {4024, 3001}, {4040, 5004}};
    EXPECT_EQ(takeOpusEncoderSettings(), expected);
    EXPECT_EQ(encoder.encoderSetting(OPUS_GET_BITRATE_REQUEST), 40000);
    EXPECT_EQ(encoder.encoderSetting(OPUS_GET_COMPLEXITY_REQUEST), 3);
    EXPECT_EQ(encoder.encoderSetting(OPUS_GET_LSB_DEPTH_REQUEST), 16);
    EXPECT_EQ(encoder.encoderSetting(OPUS_GET_VBR_REQUEST), 1);
    EXPECT_EQ(encoder.encoderSetting(OPUS_GET_SIGNAL_REQUEST), 3001);
    EXPECT_EQ(encoder.encoderSetting(OPUS_GET_EXPERT_FRAME_DURATION_REQUEST), 5004);
    EXPECT_TRUE(encoder.isPriority());

    encoder.processFrame(callSineFrame(0, 0.3).data(), 320);
    EXPECT_GT(encoder.currentBitrate(), 0);
    encoder.setBitrate(20000);
    EXPECT_EQ(encoder.encoderSetting(OPUS_GET_BITRATE_REQUEST), 20000);
    // A new bitrate clears the measured one, which stays 0 until another frame has been encoded.
    EXPECT_EQ(encoder.currentBitrate(), 0);
    encoder.processFrame(callSineFrame(1, 0.3).data(), 320);
    EXPECT_GT(encoder.currentBitrate(), 0);
    // At 50 frames a second, each byte of a packet adds 8 * 50 = 400 bit/s, so a measured rate
    // must be a multiple of 400; a 50 byte packet gives 20000.
    EXPECT_EQ(encoder.currentBitrate() % 400, 0);
}

TEST(AudioInputProcessorOpusDirectTest, NumbersEveryFrameWhetherSentOrNot)
{
    AudioInputProcessorOpusDirect encoder(ofbCipherFactory());
    auto sender = std::make_shared<CollectingSender>();
    encoder.setSender(sender);
    // Muting does not stop the stream: five muted frames still produce five packets, numbered 0 to
    // 4.
    encoder.setMute(true);
    for (int f = 0; f < 5; ++f)
        encoder.processFrame(callSineFrame(f, 0.5).data(), 320);
    ASSERT_EQ(sender->packets.size(), 5u);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(sender->packets[size_t(n)].second, n);

    // Simulated loss of 100% keeps every packet from the sender, yet the 50 frames use up numbers
    // 5 to 54. The receiver can then see the gap, and no number is used for two frames.
    encoder.setLossPercent(100);
    for (int f = 0; f < 50; ++f)
        encoder.processFrame(callSineFrame(f, 0.5).data(), 320);
    EXPECT_EQ(sender->packets.size(), 5u);
    EXPECT_EQ(encoder.packetNumber(), 55);

    encoder.setLossPercent(0);
    encoder.processFrame(callSineFrame(0, 0.5).data(), 320);
    ASSERT_EQ(sender->packets.size(), 6u);
    EXPECT_EQ(sender->packets.back().second, 55);

    // Encrypted with its number once the cipher has its key.
    encoder.packetCipher().initEncrypt(kCallKey, kCallIv);
    encoder.processFrame(callSineFrame(0, 0.5).data(), 320);
    OfbTestCipher reference;
    reference.initDecrypt(kCallKey, kCallIv);
    // The frame before took number 55, so this one must decrypt under 56. A cipher that has seen
    // no other packet is enough, because key, IV and number are all it needs.
    const QByteArray plain = reference.decrypt(sender->packets.back().first, 56);
    OpusDecoder* decoder = opus_decoder_create(16000, 1, nullptr);
    int16_t pcm[960];
    // 320 decoded samples show that the decrypted bytes form a 20 ms Opus packet; pcm has room for
    // 60 ms.
    EXPECT_EQ(opus_decode(decoder, reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(), pcm, 960, 0),
              320);
    opus_decoder_destroy(decoder);

    // No start number was chosen here, so the reset goes back to 0; it also lifts the mute set
    // above.
    encoder.reset();
    EXPECT_EQ(encoder.packetNumber(), 0);
    EXPECT_FALSE(encoder.isMuted());
    EXPECT_EQ(encoder.currentBitrate(), 0);
}

// A chosen start survives a reset: a group member back at 0 would send the
// numbers the other members began at, under the one group key. Each frame is
// encrypted under its full 32-bit number, also past 2^31 and 2^32.
TEST(AudioInputProcessorOpusDirectTest, NumbersGoOnFromTheChosenStartAndAResetReturnsToIt)
{
    // The numbers expected from each start, with wrapping 32-bit arithmetic: 0xFFFFFFFF is
    // followed by 0.
    struct Case
    {
        quint32 start;
        std::vector<quint32> numbers;
    };
    const Case cases[] = {
        {0x7FFFFFFFu, {0x7FFFFFFFu, 0x80000000u}},
        {0xFFFFFFFFu, {0xFFFFFFFFu, 0x00000000u}},
    };
    OpusDecoder* decoder = opus_decoder_create(16000, 1, nullptr);
    ASSERT_TRUE(decoder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        AudioInputProcessorOpusDirect encoder(ofbCipherFactory());
        auto sender = std::make_shared<CollectingSender>();
        encoder.setSender(sender);
        encoder.packetCipher().initEncrypt(kCallKey, kCallIv);
        encoder.startNumbersAt(c.start);
        // The second round runs after a reset and must repeat the same numbers. The key is not set
        // again, so it has to survive the reset as well.
        for (int round = 0; round < 2; ++round) {
            sender->packets.clear();
            for (size_t f = 0; f < c.numbers.size(); ++f)
                encoder.processFrame(callSineFrame(static_cast<long long>(f), 0.5).data(), 320);
            ASSERT_EQ(sender->packets.size(), c.numbers.size());
            for (size_t n = 0; n < c.numbers.size(); ++n) {
                // The sender gets the number as an int, which is negative from 0x80000000 on, so
                // it is compared as unsigned.
                EXPECT_EQ(quint32(sender->packets[n].second), c.numbers[n]) << round;
                OfbTestCipher reference;
                reference.initDecrypt(kCallKey, kCallIv);
                const QByteArray plain = reference.decrypt(sender->packets[n].first, c.numbers[n]);
                int16_t pcm[960];
                EXPECT_EQ(opus_decode(decoder, reinterpret_cast<const unsigned char*>(plain.constData()),
                                      plain.size(), pcm, 960, 0),
                          320)
                    << round << " " << n;
            }
            encoder.reset();
            EXPECT_EQ(quint32(encoder.packetNumber()), c.start);
        }
    }
    opus_decoder_destroy(decoder);
}

TEST(AudioInputProcessorOpusDirectTest, FloatInputIsClampedBeforeTruncation)
{
    // Each call builds a new encoder, so the packets differ only through the input and not through
    // codec history.
    auto encode = [](float value) {
        AudioInputProcessorOpusDirect encoder(ofbCipherFactory());
        auto sender = std::make_shared<CollectingSender>();
        encoder.setSender(sender);
        // The sign alternates from sample to sample, so both the upper and the lower limit are
        // reached.
        std::vector<float> frame(320);
        for (int i = 0; i < 320; ++i)
            frame[size_t(i)] = (i % 2 ? value : -value);
        encoder.processFrameFloat(frame.data(), 320);
        return sender->packets.at(0).first;
    };
    // Unclamped, 1.7 would scale to about 55700, which does not fit int16_t. With clamping it
    // encodes to the same bytes as full scale.
    EXPECT_EQ(encode(1.7f), encode(1.0f));
    // Guards the check above: it would prove nothing if the packets were the same at every level.
    EXPECT_NE(encode(0.5f), encode(1.0f));
}

// The call context's side: the wire header and the player's input.
struct CallLink {
    // The player's clock in milliseconds. Tests move it by hand, and players read it through a
    // lambda that refers to this object, so the link has to outlive the player.
    int64_t nowMs = 0;
    AudioInputProcessorOpusDirect encoder{ofbCipherFactory()};
    std::shared_ptr<CollectingSender> sender = std::make_shared<CollectingSender>();

    CallLink()
    {
        encoder.setSender(sender);
        encoder.packetCipher().initEncrypt(kCallKey, kCallIv);
    }

    // Puts a big-endian 16-bit header before the packet: the top bit set and the low 15 bits of
    // the number. Number 300 becomes 0x81 0x2C; number 33000 is cut to 232 and becomes 0x80 0xE8.
    static QByteArray onWire(const QByteArray& packet, int number)
    {
        const quint16 header = quint16(0x8000 | (number & 0x7FFF));
        QByteArray datagram;
        datagram.append(char(header >> 8));
        datagram.append(char(header & 0xFF));
        return datagram + packet;
    }
    // Undoes onWire, so the player gets only the 15-bit number and must work out the full one for
    // decryption itself. The datagram needs at least its two header bytes.
    static void receive(AudioPlayerInterface& player, const QByteArray& datagram)
    {
        const int number = ((uchar(datagram[0]) & 0x7F) << 8) | uchar(datagram[1]);
        player.pushPacket(datagram.constData() + 2, datagram.size() - 2, number);
    }
};

// Remembers what the jitter buffer handed out, so a plain libopus decoder
// can follow the same order.
class RecordingDirectPlayer : public AudioPlayerOpusDirect
{
public:
    using AudioPlayerOpusDirect::AudioPlayerOpusDirect;
    // One entry for each nextPacket call. Tests read the last entry to learn whether the latest
    // pull had a packet.
    std::vector<QByteArray> handedOut;  // empty: no packet
    bool nextPacket(QByteArray* packet) override
    {
        const bool got = AudioPlayerOpusDirect::nextPacket(packet);
        handedOut.push_back(got ? *packet : QByteArray());
        return got;
    }
};

// Signal to noise ratio against a 1 kHz sine of known amplitude, from sample `from` on. The phase
// is fitted first, because codec and buffer delay are unknown; the amplitude is not, so a wrong
// level counts as noise.
double callSineSnrDb(const std::vector<int16_t>& signal, size_t from, double amplitude)
{
    double sinSum = 0;
    double cosSum = 0;
    for (size_t n = from; n < signal.size(); ++n) {
        const double w = 2 * M_PI * 1000 * double(n) / 16000;
        sinSum += signal[n] * std::sin(w);
        cosSum += signal[n] * std::cos(w);
    }
    // For sin(w + p) the sine sum is proportional to cos(p) and the cosine sum to sin(p), so atan2
    // gives p in the right quadrant.
    const double phase = std::atan2(cosSum, sinSum);
    double power = 0;
    double noise = 0;
    for (size_t n = from; n < signal.size(); ++n) {
        const double reference = amplitude * 32767 * std::sin(2 * M_PI * 1000 * double(n) / 16000 + phase);
        power += reference * reference;
        noise += (signal[n] - reference) * (signal[n] - reference);
    }
    // The lower bound avoids a division by zero when the signal matches exactly.
    return 10 * std::log10(power / std::max(noise, 1e-9));
}

// Both streams grow by 320 samples per pull, so they can be compared sample by sample.
struct RoundTrip {
    std::vector<int16_t> played;
    std::vector<int16_t> reference;
};

// Frames through encoder, cipher, wire and player, one push and one pull per
// 20 ms of the player's clock; `drop` leaves sent frames out.
RoundTrip runCallRoundTrip(long long frames, const std::function<bool(long long)>& drop, long long firstFrame = 0)
{
    CallLink link;
    // Encodes the earlier frames before a player exists, which brings the packet numbers up to
    // firstFrame; the packets themselves are thrown away.
    for (long long f = 0; f < firstFrame; ++f)
        link.encoder.processFrame(callSineFrame(f, 0.316).data(), 320);  // numbers advance
    link.sender->packets.clear();
    RecordingDirectPlayer player(ofbCipherFactory(), [&link] { return link.nowMs; });
    // The key is set before the reset, so this relies on the player's reset keeping it.
    player.receiveCipher().initDecrypt(kCallKey, kCallIv);
    player.reset();
    RoundTrip result;
    for (long long f = firstFrame; f < firstFrame + frames; ++f) {
        link.nowMs += 20;
        link.encoder.processFrame(callSineFrame(f, 0.316).data(), 320);
        // A dropped frame is still encoded and numbered; only its delivery is left out, so the
        // player sees a real gap in the numbers.
        const auto& sent = link.sender->packets.back();
        if (!drop(f))
            CallLink::receive(player, CallLink::onWire(sent.first, sent.second));
        // The samples are copied before the next pull, so nothing depends on how long the player's
        // buffer stays valid.
        const int16_t* frame = player.pullFrame(320, nullptr);
        result.played.insert(result.played.end(), frame, frame + 320);
    }
    // libopus alone on the packets in the order they were handed out.
    OpusDecoder* decoder = opus_decoder_create(16000, 1, nullptr);
    int16_t pcm[960] = {};
    int misses = 0;
    // The recorded packets are decoded as they are, without a cipher, so nextPacket must already
    // hand out decrypted ones.
    for (const QByteArray& packet : player.handedOut) {
        if (!packet.isEmpty()) {
            misses = 0;
            if (opus_decode(decoder, reinterpret_cast<const unsigned char*>(packet.constData()), packet.size(), pcm, 960,
                            0)
                < 0)
                ADD_FAILURE() << "reference decode failed";
        } else if (misses++ < 4) {
            // A null packet asks libopus to conceal one frame. The first four misses in a row are
            // concealed, later ones become silence without touching the decoder, and the next
            // packet restarts the count. The player has to follow the same rule for the streams to
            // match.
            if (opus_decode(decoder, nullptr, 0, pcm, 320, 0) < 0)
                ADD_FAILURE() << "reference concealment failed";
        } else {
            std::fill(pcm, pcm + 320, int16_t(0));
        }
        result.reference.insert(result.reference.end(), pcm, pcm + 320);
    }
    opus_decoder_destroy(decoder);
    return result;
}

TEST(AudioPlayerOpusDirectTest, ACallRoundTripPlaysWhatLibopusDecodes)
{
    const RoundTrip trip = runCallRoundTrip(500, [](long long) { return false; });
    ASSERT_EQ(trip.played.size(), trip.reference.size());
    EXPECT_TRUE(trip.played == trip.reference);
    // Skips the first second, which covers the silence while the buffer fills.
    const double snr = callSineSnrDb(trip.played, 16000, 0.316);
    RecordProperty("RoundTripSnrDb", std::to_string(snr));
    EXPECT_GE(snr, 10.0);
}

TEST(AudioPlayerOpusDirectTest, FramesStillDecryptPastTheWrapAndAGapOfForty)
{
    // 40000 frames in all: the 15-bit number wraps at 32768, then 40 go missing.
    const long long first = 32768 - 600;
    // Numbers start at 32168, so the wrap comes 600 frames in. Frames 33000 to 33039 are lost, and
    // the next number is 41 above the last one delivered.
    const RoundTrip trip = runCallRoundTrip(40000 - first, [](long long f) { return f >= 33000 && f < 33040; }, first);
    ASSERT_EQ(trip.played.size(), trip.reference.size());
    EXPECT_TRUE(trip.played == trip.reference);
    // The last 5 seconds, well after the gap.
    const std::vector<int16_t> tail(trip.played.end() - 5 * 16000, trip.played.end());
    const double snr = callSineSnrDb(tail, 0, 0.316);
    RecordProperty("AfterWrapSnrDb", std::to_string(snr));
    EXPECT_GE(snr, 10.0);
}

TEST(AudioPlayerOpusDirectTest, ConcealsFourFramesOfAGapThenPlaysSilence)
{
    CallLink link;
    RecordingDirectPlayer player(ofbCipherFactory(), [&link] { return link.nowMs; });
    player.receiveCipher().initDecrypt(kCallKey, kCallIv);
    player.reset();
    long long f = 0;
    // One 20 ms step: encodes the next frame, delivers it or not, pulls once and returns the
    // energy of what was played. The encoder goes on during the gap, so its numbers keep
    // advancing.
    auto sendAndPull = [&](bool deliver) {
        link.nowMs += 20;
        link.encoder.processFrame(callSineFrame(f++, 0.5).data(), 320);
        if (deliver)
            CallLink::receive(player, CallLink::onWire(link.sender->packets.back().first, link.sender->packets.back().second));
        const int16_t* frame = player.pullFrame(320, nullptr);
        double energy = 0;
        for (int i = 0; i < 320; ++i)
            energy += double(frame[i]) * frame[i];
        return energy;
    };
    for (int i = 0; i < 100; ++i)
        sendAndPull(true);
    // Nothing arrives any more: once the buffer runs dry, pulls find no packet.
    const size_t before = player.handedOut.size();
    std::vector<double> withoutPacket;
    // Stops after six pulls in a row without a packet, enough to see the four concealed frames and
    // two silent ones. The bound of 40 ends the loop if the buffer never runs dry.
    for (int i = 0; i < 40 && withoutPacket.size() < 6; ++i) {
        const double energy = sendAndPull(false);
        // A hold on the way conceals one frame too; the run that counts
        // starts after the last packet.
        if (player.handedOut.back().isEmpty())
            withoutPacket.push_back(energy);
        else
            withoutPacket.clear();
    }
    ASSERT_GT(player.handedOut.size(), before);
    ASSERT_EQ(withoutPacket.size(), 6u);
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(withoutPacket[size_t(i)], 0.0) << i;  // concealed, not silent
    EXPECT_EQ(withoutPacket[4], 0.0);
    EXPECT_EQ(withoutPacket[5], 0.0);
    EXPECT_GT(player.lossCount(), 0);
}

TEST(AudioPlayerOpusDirectTest, PacketsOfAnySizeStayInsideTheirSlots)
{
    AudioPlayerOpusDirect player([] { return std::make_unique<OfbTestCipher>(); });
    player.receiveCipher().initDecrypt(kCallKey, kCallIv);
    int number = 0;
    for (int size : {0, 1, 256, 257, 4000}) {
        // A size of 0 still gets one byte of storage, so data() points at something real.
        const std::vector<char> bytes(size_t(std::max(size, 1)), 'z');
        player.pushPacket(bytes.data(), size, number++);
    }
    // 257 and 4000 are over the 256 byte slot size. The empty packet is not counted as oversized,
    // but it leaves its slot empty.
    EXPECT_EQ(player.jitterBuffer().oversizedDrops(), 2);
    EXPECT_EQ(player.jitterBuffer().slotState(1), JitterBuffer::Filled);
    EXPECT_EQ(player.jitterBuffer().slotState(2), JitterBuffer::Filled);
    EXPECT_EQ(player.jitterBuffer().slotState(0), JitterBuffer::Empty);
}

TEST(AudioPlayerOpusDirectTest, LossJitterAndReorderingArePlayedThrough)
{
    CallLink link;
    RecordingDirectPlayer player(ofbCipherFactory(), [&link] { return link.nowMs; });
    player.receiveCipher().initDecrypt(kCallKey, kCallIv);
    player.reset();
    // The fixed seed gives the same losses and delays on each run with a given standard library.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    // Arrival times: 20 ms apart plus up to 60 ms of jitter, 10% lost, 2%
    // swapped with their successor.
    struct Arrival {
        int64_t at;
        QByteArray datagram;
    };
    std::vector<Arrival> arrivals;
    for (long long f = 0; f < 3000; ++f) {
        link.encoder.processFrame(callSineFrame(f, 0.316).data(), 320);
        const auto& sent = link.sender->packets.back();
        if (unit(random) < 0.10)
            continue;
        int64_t at = f * 20 + int64_t(unit(random) * 60);
        // 25 ms is more than the 20 ms between frames, so with equal jitter the packet arrives
        // after its successor.
        if (unit(random) < 0.02)
            at += 25;
        arrivals.push_back({at, CallLink::onWire(sent.first, sent.second)});
    }
    // Stable, so packets with the same arrival time keep their sending order.
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    size_t next = 0;
    int silent = 0;
    int concealedOrHeld = 0;
    int played = 0;
    long long levelSum = 0;
    for (int64_t t = 0; t < 3000 * 20 + 200; t += 20) {
        link.nowMs = t;
        // Delivers all packets that are due before the pull, as a network thread running ahead of
        // playback would.
        while (next < arrivals.size() && arrivals[next].at <= t)
            CallLink::receive(player, arrivals[next++].datagram);
        const int16_t* frame = player.pullFrame(320, nullptr);
        const bool got = !player.handedOut.back().isEmpty();
        bool allZero = true;
        for (int i = 0; i < 320 && allZero; ++i)
            allZero = frame[i] == 0;
        // Each pull falls into exactly one class: a packet, concealed sound without a packet, or
        // silence.
        played += got;
        concealedOrHeld += !got && !allZero;
        silent += !got && allZero;
        levelSum += player.bufferLevel();
    }
    // The loop makes (60000 + 200) / 20 = 3010 pulls, and each buffered packet stands for 20 ms of
    // delay.
    const double meanDelayMs = 20.0 * double(levelSum) / double(3000 + 10);
    std::printf("loss 10%%, jitter 60 ms, reordering 2%%: %d played, %d concealed, %d silent, mean delay %.0f ms, "
                "target %d\n",
                played, concealedOrHeld, silent, meanDelayMs, player.targetLevel());
    // About 2700 of the 3000 packets survive the loss, which leaves room for some that arrive too
    // late or are skipped.
    EXPECT_GT(played, 2400);
    EXPECT_GT(player.targetLevel(), 3);
}

}  // namespace
