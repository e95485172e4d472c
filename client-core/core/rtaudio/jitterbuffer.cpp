/*
 * Smooths packet arrival by parking each packet in a ring slot chosen by its sequence number and
 * handing the slots out in order at the caller's pace. push() fills slots, times the arrivals and
 * turns the largest gap into a target depth. pull() waits for enough packets, then steps through
 * the ring, holding or skipping a frame to bring the depth back to that target. received_ and
 * played_ count sequence positions rather than packets, so their difference is the depth in
 * frames. Both sides share this state under one mutex.
 */
#include "core/rtaudio/jitterbuffer.h"

#include "core/utils/monotonicmilliseconds.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kJitterFrameMs = 20;
constexpr int kJitterMaxTarget = 80;
constexpr int kJitterMinTarget = 6;
constexpr int kJitterMinTargetHighLatency = 10;
constexpr int kJitterAdjustmentFrames = 25;
constexpr int kJitterMissFlagAfter = 8;
constexpr int kJitterResetJump = 32;
constexpr int kJitterLateWindow = 100;

// The C++ remainder keeps the sign of its left side, so an index stepped back past slot 0 needs
// the correction: -3 becomes 997.
int jitterSlotOf(long long value)
{
    const long long slot = value % JitterBuffer::SlotCount;
    return static_cast<int>(slot < 0 ? slot + JitterBuffer::SlotCount : slot);
}

}  // namespace

struct JitterBuffer::Slot {
    char* bytes = nullptr;
    int size = 0;
    SlotState state = Empty;
    int64_t arrival = 0;
    int64_t gap = -1;
    int sequence = -1;
};

JitterBuffer::JitterBuffer(int slotCapacity, Clock clock)
    : slotCapacity_(std::max(slotCapacity, 1))
    , clock_(clock ? std::move(clock) : Clock(MonotonicMilliseconds()))
    , slots_(new Slot[SlotCount])
    , storage_(new char[static_cast<size_t>(SlotCount) * static_cast<size_t>(slotCapacity_)]())
{
    for (int i = 0; i < SlotCount; ++i)
        slots_[i].bytes = storage_.get() + static_cast<size_t>(i) * static_cast<size_t>(slotCapacity_);
}

JitterBuffer::~JitterBuffer() = default;

// The caller has checked that size fits the slot, and moves lastArrival_ only after this call,
// since the gap is measured against the old value.
void JitterBuffer::fillSlot(int index, const char* data, int size, int sequence, int64_t now)
{
    Slot& slot = slots_[index];
    std::memcpy(slot.bytes, data, static_cast<size_t>(size));
    slot.size = size;
    slot.state = Filled;
    slot.arrival = now;
    slot.gap = now - lastArrival_;
    slot.sequence = sequence;
}

void JitterBuffer::push(const char* data, int size, int sequence)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!data || size <= 0)
        return;
    if (size > slotCapacity_) {
        ++oversizedDrops_;
        return;
    }
    const int64_t now = clock_();
    const int index = jitterSlotOf(sequence);
    // The first packet after a start or reset is made to look like the next one in an even stream:
    // a jump of 1 and a gap of 20 ms.
    if (received_ == 0) {
        writeIndex_ = index;
        lastArrival_ = now - kJitterFrameMs;
        lastSequence_ = sequence - 1;
    }
    if (sequence <= lastSequence_) {
        // Late: kept if its slot is still ahead of playback; a replay of
        // what was stored or played is dropped.
        const bool stored = slots_[index].state == Filled && slots_[index].sequence == sequence;
        if (lastSequence_ - sequence < kJitterLateWindow && !stored && sequence > lastPlayedSequence_) {
            fillSlot(index, data, size, sequence, now);
            lastArrival_ = now;
        }
    } else {
        ++received_;
        const int jump = sequence - lastSequence_;
        // A jump of 32 or more starts the buffer afresh. The packet that shows it is dropped with
        // the rest, and the next one begins the count again.
        if (jump >= kJitterResetJump) {
            resetLocked();
            return;
        }
        if (jump > 1) {
            // Jumping from 10 to 13 marks the empty slots of 11 and 12 as Lost and adds 2 to
            // received_, so the depth still counts the missing frames.
            for (int back = 1; back < jump; ++back) {
                Slot& slot = slots_[jitterSlotOf(static_cast<long long>(index) - back)];
                if (slot.state == Empty) {
                    slot.state = Lost;
                    slot.gap = -1;
                }
            }
            received_ += jump - 1;
        }
        lastSequence_ = sequence;
        writeIndex_ = index;
        fillSlot(index, data, size, sequence, now);
        lastArrival_ = now;
    }
    if (received_ > PrebufferPackets - 1)
        updateTarget();
    // After 8 or more misses in a row the read position is stepped back by that many. With 100
    // received, 8 misses take played_ from 101 to 109; the push that brings received_ to 101
    // returns played_ to 101.
    if (missFlag_) {
        readIndex_ = jitterSlotOf(static_cast<long long>(readIndex_) - consecutiveMisses_);
        played_ -= consecutiveMisses_;
        missFlag_ = false;
    }
    // Old slots are emptied well before the ring comes round to them. The sweep is 32 wide because
    // an accepted jump is at most 31, so no slot is passed over.
    for (int back = 512; back < 544; ++back) {
        Slot& slot = slots_[jitterSlotOf(static_cast<long long>(writeIndex_) - back)];
        slot.state = Empty;
    }
}

void JitterBuffer::updateTarget()
{
    // Plain loop over the raw array: this runs on every push.
    int64_t largestGap = 0;
    const Slot* slot = slots_.get();
    // Gaps count even in slots since emptied, so one long pause keeps the target up until its slot
    // is reused.
    for (int i = 0; i < SlotCount; ++i) {
        if (slot[i].gap > largestGap)
            largestGap = slot[i].gap;
    }
    // Rounds up to whole frames: a gap of 130 ms gives 7, which is above the normal floor of 6 but
    // is raised to 10 with high latency.
    int target = static_cast<int>(std::min<int64_t>((largestGap + kJitterFrameMs - 1) / kJitterFrameMs, kJitterMaxTarget));
    target_ = std::max(target, highLatency_ ? kJitterMinTargetHighLatency : kJitterMinTarget);
}

JitterBuffer::PullResult JitterBuffer::pull(QByteArray* packet)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (prebuffering_) {
        if (received_ < PrebufferPackets)
            return Prebuffering;
        readIndex_ = jitterSlotOf(static_cast<long long>(writeIndex_) - target_ - 1);
        played_ = received_ - target_ - 1;
        prebuffering_ = false;
        // Playback starts `target` packets behind the newest one: that slot
        // and the newer ones stay.
        for (int back = target_ + 1; back < SlotCount; ++back)
            slots_[jitterSlotOf(static_cast<long long>(writeIndex_) - back)].state = Empty;
    }
    if (played_ > received_) {
        if (++consecutiveMisses_ >= kJitterMissFlagAfter)
            missFlag_ = true;
        readIndex_ = jitterSlotOf(readIndex_ + 1);
        ++played_;
        return Miss;
    }
    consecutiveMisses_ = 0;
    const int level = received_ - played_;
    // Too shallow: neither index moves, so the depth can gain a frame. played_ must advance by
    // more than 25 between two adjustments.
    if (level < target_ && played_ - lastAdjustment_ > kJitterAdjustmentFrames) {
        lastAdjustment_ = played_;
        return Hold;
    }
    ++played_;
    readIndex_ = jitterSlotOf(readIndex_ + 1);
    int chosen = readIndex_;
    // Too deep: passes over one frame, or two when more than target + 20 behind, but only if the
    // slot it would land on holds a packet.
    if (level > target_ && played_ - lastAdjustment_ > kJitterAdjustmentFrames) {
        const int distance = jitterSlotOf(static_cast<long long>(writeIndex_) - readIndex_);
        const int step = distance > target_ + 20 ? 2 : 1;
        const int ahead = jitterSlotOf(readIndex_ + step);
        if (slots_[ahead].state == Filled) {
            chosen = ahead;
            readIndex_ = ahead;
            played_ += step;
            lastAdjustment_ = played_;
        }
    }
    const Slot& slot = slots_[chosen];
    // A lost or empty slot still uses up its turn, so later packets keep their place in time.
    if (slot.state != Filled)
        return Miss;
    lastPlayedSequence_ = std::max(lastPlayedSequence_, slot.sequence);
    if (packet)
        *packet = QByteArray(slot.bytes, slot.size);
    return Packet;
}

// The caller holds mutex_, which is not recursive; push() calls this under its own lock.
void JitterBuffer::resetLocked()
{
    readIndex_ = -1;
    writeIndex_ = -1;
    lastSequence_ = -1;
    received_ = 0;
    played_ = 0;
    consecutiveMisses_ = 0;
    lastAdjustment_ = 0;
    target_ = InitialTarget;
    prebuffering_ = true;
    missFlag_ = false;
    lastPlayedSequence_ = -1;
    for (int i = 0; i < SlotCount; ++i) {
        slots_[i].state = Empty;
        slots_[i].gap = -1;
        slots_[i].sequence = -1;
    }
}

void JitterBuffer::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    resetLocked();
}

void JitterBuffer::setHighLatency(bool enabled)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes effect at the next updateTarget(), not at once.
    highLatency_ = enabled;
}

int JitterBuffer::targetLevel() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return target_;
}

int JitterBuffer::bufferLevel() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return prebuffering_ ? 0 : std::max(0, received_ - played_);
}

bool JitterBuffer::isPrebuffering() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return prebuffering_;
}

int JitterBuffer::receivedCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

int JitterBuffer::playedCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return played_;
}

int JitterBuffer::readIndex() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return readIndex_;
}

int JitterBuffer::writeIndex() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writeIndex_;
}

bool JitterBuffer::missFlag() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return missFlag_;
}

JitterBuffer::SlotState JitterBuffer::slotState(int slot) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_[jitterSlotOf(slot)].state;
}

int JitterBuffer::slotSequence(int slot) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_[jitterSlotOf(slot)].sequence;
}

long long JitterBuffer::oversizedDrops() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return oversizedDrops_;
}
