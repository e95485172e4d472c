#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// Received call packets by sequence in 1000 slots: prebuffers 32 packets,
// adapts its target depth to the largest arrival gap and holds or skips a
// frame now and then to stay near it. Pushed on the network thread, pulled on
// the device thread.
class JitterBuffer
{
public:
    enum PullResult { Packet = 0, Miss = 1, Hold = 2, Prebuffering = 4 };
    enum SlotState { Empty = 0, Filled = 1, Lost = 2 };

    static constexpr int SlotCount = 1000;
    static constexpr int PrebufferPackets = 32;
    static constexpr int InitialTarget = 10;

    // A monotonic clock in milliseconds.
    using Clock = std::function<int64_t()>;

    // slotCapacity: the largest packet a slot keeps; longer ones are dropped.
    JitterBuffer(int slotCapacity, Clock clock = {});
    ~JitterBuffer();
    JitterBuffer(const JitterBuffer&) = delete;
    JitterBuffer& operator=(const JitterBuffer&) = delete;

    void push(const char* data, int size, int sequence);
    // On Packet, `packet` holds the slot's bytes.
    PullResult pull(QByteArray* packet);
    // Back to prebuffering; the high-latency flag stays.
    void reset();

    void setHighLatency(bool enabled);
    int targetLevel() const;
    // 0 while prebuffering.
    int bufferLevel() const;
    bool isPrebuffering() const;

    // For observers.
    int receivedCount() const;
    int playedCount() const;
    int readIndex() const;
    int writeIndex() const;
    bool missFlag() const;
    SlotState slotState(int slot) const;
    int slotSequence(int slot) const;
    // Packets dropped because they did not fit a slot.
    long long oversizedDrops() const;

private:
    struct Slot;

    void resetLocked();
    void fillSlot(int index, const char* data, int size, int sequence, int64_t now);
    void updateTarget();

    const int slotCapacity_;
    const Clock clock_;
    int readIndex_ = -1;
    int writeIndex_ = -1;
    bool highLatency_ = false;
    int lastSequence_ = -1;
    int64_t lastArrival_ = 0;
    mutable std::mutex mutex_;
    bool missFlag_ = false;
    bool prebuffering_ = true;
    int received_ = 0;
    int played_ = 0;
    int consecutiveMisses_ = 0;
    int lastAdjustment_ = 0;
    int target_ = InitialTarget;
    // The newest sequence handed out: older ones are not stored again.
    int lastPlayedSequence_ = -1;
    long long oversizedDrops_ = 0;
    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<char[]> storage_;
};
