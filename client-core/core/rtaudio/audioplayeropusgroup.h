#pragma once

#include "core/rtaudio/audiopacketcipher.h"
#include "core/rtaudio/audioplayeropusbase.h"
#include "core/rtaudio/jitterbuffer.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

struct OpusDecoder;

// One member of a group call as the player hears it: a decoder made on the
// member's first packet and what it decoded last.
struct GroupMemberStream {
    GroupMemberStream();
    ~GroupMemberStream();
    GroupMemberStream(const GroupMemberStream&) = delete;
    GroupMemberStream& operator=(const GroupMemberStream&) = delete;

    OpusDecoder* decoder = nullptr;
    int16_t buffer[AudioPlayerOpusBase::DecodeBufferSamples] = {};
    // Samples decoded from the member's last packet, or a negative Opus error.
    int decodedCount = 0;
    std::atomic<bool> paused{false};
};

// The player of a group call. Every 20 ms the server forwards one bundle
// with the current packets of several members; bundles go through the
// jitter buffer, and the one due is split by member, each packet decrypted
// with the member's own number, decoded by the member's decoder and mixed
// into one frame.
//
// A bundle is a run of entries: member id (signed 8-bit), length (8-bit),
// then `length` bytes: a big-endian 32-bit member packet number and the
// encrypted Opus packet. Entries of length 4 or less carry no audio.
class AudioPlayerOpusGroup : public AudioPlayerOpusBase
{
public:
    // The largest bundle the jitter buffer keeps; longer ones are dropped.
    static constexpr int SlotBytes = 640;

    explicit AudioPlayerOpusGroup(JitterBuffer::Clock clock = {});
    ~AudioPlayerOpusGroup() override;

    // Only the sequence reconstruction starts over: buffered bundles and
    // member streams stay.
    void reset() override;
    void setHighLatencyMode(bool) override {}
    int bufferLevel() override { return 0; }
    int targetLevel() override { return 0; }
    int lossCount() override { return 0; }

    void storePacket(const char* data, int size, int sequence) override;
    bool nextPacket(QByteArray* packet) override;
    bool decodePacket(const char* data, int size, int16_t* out, int maxSamples) override;

    // While the group connection is down: nothing is stored or played.
    void pauseAll();
    void resumeAll();
    bool isPaused() const { return paused_.load(); }

    // Set by the group call, initialised for decryption; without one the
    // member packets are decoded as they come. Any thread.
    void setReceiveCipher(std::unique_ptr<AudioPacketCipher> cipher);
    bool hasReceiveCipher() const;

    JitterBuffer& jitterBuffer() { return jitter_; }
    // Streams made so far; bundles dropped for their size.
    int memberCount() const;
    long long oversizedBundles() const { return jitter_.oversizedDrops(); }

private:
    static constexpr int MemberIds = 256;

    GroupMemberStream& streamFor(int8_t memberId);

    // By member id, offset by 128; owned. Made by the device thread, and
    // marked paused from the group call's thread while it may be making one.
    std::array<std::atomic<GroupMemberStream*>, MemberIds> members_{};
    std::atomic<int> memberCount_{0};
    JitterBuffer jitter_;
    std::atomic<bool> paused_{false};
    mutable std::mutex cipherMutex_;
    std::unique_ptr<AudioPacketCipher> cipher_;
    // The streams of the bundle being mixed, and a mark per member against
    // mixing one twice.
    std::array<GroupMemberStream*, MemberIds> present_{};
    std::array<unsigned, MemberIds> presentMark_{};
    unsigned bundleMark_ = 0;
};
