/*
 * Splits each bundle into its members' packets, decodes them with one decoder per member and adds
 * the results into a single frame. storePacket queues bundles still encrypted, nextPacket takes
 * out the one due, and decodePacket does the decrypting, decoding and mixing. Streams are made on
 * a member's first audio entry and live until the destructor, so pointers to them stay valid
 * between bundles. The paused flag is checked at storing, pulling and decoding, and the cipher
 * mutex keeps the cipher in place while a bundle's entries are read.
 */
#include "core/rtaudio/audioplayeropusgroup.h"

#include "core/rtaudio/audiosamples.h"
#include "core/utils/dcheckmessage.h"

#include <opus/opus.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kGroupEntryHeaderBytes = 2;
constexpr int kGroupMemberNumberBytes = 4;

int memberIndex(int8_t memberId)
{
    // Maps the signed id to an array slot: -128 gives 0, 0 gives 128 and 127 gives 255.
    return int(memberId) + 128;
}

}  // namespace

GroupMemberStream::GroupMemberStream() = default;

GroupMemberStream::~GroupMemberStream()
{
    if (decoder)
        opus_decoder_destroy(decoder);
}

AudioPlayerOpusGroup::AudioPlayerOpusGroup(JitterBuffer::Clock clock)
    : jitter_(SlotBytes, std::move(clock))
{
}

AudioPlayerOpusGroup::~AudioPlayerOpusGroup()
{
    pauseAll();
    {
        std::lock_guard<std::mutex> lock(cipherMutex_);
        cipher_.reset();
    }
    for (std::atomic<GroupMemberStream*>& slot : members_)
        delete slot.exchange(nullptr);
}

void AudioPlayerOpusGroup::reset()
{
    resetBase();
}

void AudioPlayerOpusGroup::setReceiveCipher(std::unique_ptr<AudioPacketCipher> cipher)
{
    // Waits while decodePacket is going through a bundle's entries, so the old cipher is not
    // destroyed in use.
    std::lock_guard<std::mutex> lock(cipherMutex_);
    cipher_ = std::move(cipher);
}

bool AudioPlayerOpusGroup::hasReceiveCipher() const
{
    std::lock_guard<std::mutex> lock(cipherMutex_);
    return cipher_ != nullptr;
}

int AudioPlayerOpusGroup::memberCount() const
{
    return memberCount_.load();
}

void AudioPlayerOpusGroup::pauseAll()
{
    // The flag goes up before the walk, so a stream that reads it later starts out paused. A
    // repeated call has nothing left to do.
    if (paused_.exchange(true))
        return;
    // Acquire pairs with the release store in streamFor: a stream seen here is fully constructed.
    for (const std::atomic<GroupMemberStream*>& slot : members_)
        if (GroupMemberStream* stream = slot.load(std::memory_order_acquire))
            stream->paused = true;
}

void AudioPlayerOpusGroup::resumeAll()
{
    paused_ = false;
    for (const std::atomic<GroupMemberStream*>& slot : members_)
        if (GroupMemberStream* stream = slot.load(std::memory_order_acquire))
            stream->paused = false;
}

void AudioPlayerOpusGroup::storePacket(const char* data, int size, int sequence)
{
    if (!paused_.load())
        jitter_.push(data, size, sequence);
}

bool AudioPlayerOpusGroup::nextPacket(QByteArray* packet)
{
    if (paused_.load())
        return false;
    return jitter_.pull(packet) == JitterBuffer::Packet;
}

GroupMemberStream& AudioPlayerOpusGroup::streamFor(int8_t memberId)
{
    std::atomic<GroupMemberStream*>& member = members_[size_t(memberIndex(memberId))];
    // Relaxed is enough because the slots are filled by this same thread.
    GroupMemberStream* slot = member.load(std::memory_order_relaxed);
    if (!slot) {
        slot = new GroupMemberStream();
        slot->paused = paused_.load();
        member.store(slot, std::memory_order_release);
        ++memberCount_;
    }
    // A stream whose decoder could not be made stays in its slot, and the making is tried again at
    // the member's next packet.
    if (!slot->decoder) {
        int error = OPUS_OK;
        slot->decoder = opus_decoder_create(AudioFormat::SampleRate, 1, &error);
        DCHECK(error == OPUS_OK && slot->decoder) << "";
        if (error != OPUS_OK && slot->decoder) {
            opus_decoder_destroy(slot->decoder);
            slot->decoder = nullptr;
        }
        slot->decodedCount = 0;
        std::fill(std::begin(slot->buffer), std::end(slot->buffer), int16_t(0));
    }
    return *slot;
}

bool AudioPlayerOpusGroup::decodePacket(const char* data, int size, int16_t* out, int maxSamples)
{
    // The member buffers hold 960 samples, so the mixing loop must not run further than that.
    maxSamples = std::min(std::max(maxSamples, 0), DecodeBufferSamples);
    // A missing bundle becomes silence instead of per-member concealment; the decoders themselves
    // are not touched.
    if (!data) {
        std::fill(out, out + maxSamples, int16_t(0));
        for (const std::atomic<GroupMemberStream*>& slot : members_) {
            if (GroupMemberStream* stream = slot.load(std::memory_order_relaxed)) {
                stream->decodedCount = 0;
                std::fill(std::begin(stream->buffer), std::end(stream->buffer), int16_t(0));
            }
        }
        return true;
    }

    std::unique_lock<std::mutex> cipherLock(cipherMutex_);
    // A new mark per bundle saves clearing presentMark_. The first one is 1, which differs from
    // the initial zeros.
    const unsigned mark = ++bundleMark_;
    int present = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    int at = 0;
    // The bundle comes from the network: every entry must lie wholly inside it.
    while (size - at >= kGroupEntryHeaderBytes) {
        const int8_t memberId = int8_t(bytes[at]);
        const int length = bytes[at + 1];
        at += kGroupEntryHeaderBytes;
        // With 8 bytes left after the header, a length of 8 fits and 9 ends the loop. Entries
        // already decoded are still mixed.
        if (length > size - at)
            break;
        const int entry = at;
        at += length;
        if (length <= kGroupMemberNumberBytes)
            continue;
        if (paused_.load())
            return false;
        // The bytes are unsigned, so no sign bits spread in the shifts: 0, 0, 1, 2 gives 258.
        const quint32 number = quint32(bytes[entry]) << 24 | quint32(bytes[entry + 1]) << 16
                               | quint32(bytes[entry + 2]) << 8 | quint32(bytes[entry + 3]);
        const char* payload = data + entry + kGroupMemberNumberBytes;
        int payloadSize = length - kGroupMemberNumberBytes;
        QByteArray plain;
        if (cipher_) {
            plain = cipher_->decrypt(QByteArray::fromRawData(payload, payloadSize), number);
            // payload now points into plain, which therefore has to outlive the decode call below.
            payload = plain.constData();
            payloadSize = plain.size();
        }
        GroupMemberStream& stream = streamFor(memberId);
        if (!stream.paused.load()) {
            stream.decodedCount =
                stream.decoder ? opus_decode(stream.decoder, reinterpret_cast<const unsigned char*>(payload),
                                             payloadSize, stream.buffer, DecodeBufferSamples, 0)
                               : OPUS_INVALID_STATE;
        }
        const size_t index = size_t(memberIndex(memberId));
        // If a member has two entries, both go through its decoder in order, but the stream is
        // listed once and its buffer holds the later result.
        if (presentMark_[index] != mark) {
            presentMark_[index] = mark;
            present_[size_t(present++)] = &stream;
        }
    }
    cipherLock.unlock();

    // Only streams that decoded take part; the others add nothing.
    int mixed = 0;
    // Compacting in place works because mixed never gets ahead of i.
    for (int i = 0; i < present; ++i)
        if (present_[size_t(i)]->decodedCount >= 0)
            present_[size_t(mixed++)] = present_[size_t(i)];
    if (mixed == 0)
        return false;
    for (int n = 0; n < maxSamples; ++n) {
        int sum = 0;
        for (int i = 0; i < mixed; ++i)
            sum += present_[size_t(i)]->buffer[n];
        // Loud sums are clamped instead of wrapping: 20000 + 20000 gives 32767. Even 256 streams
        // at full scale stay far inside an int.
        out[n] = int16_t(std::min(32767, std::max(-32768, sum)));
    }
    return true;
}
