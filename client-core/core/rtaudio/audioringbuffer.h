#pragma once

#include <atomic>
#include <memory>

// A byte ring between one producer and one consumer on different threads.
// The first read after creation or reset waits until `prebuffer` bytes more
// than it asks for have arrived and drops everything older, so the consumer
// starts with a fixed amount of buffered audio. A read hands out regions of
// the storage instead of copying; a producer on another thread keeps at least
// one read's worth of room free, so it never overwrites a region the consumer
// is still copying. A write never passes the storage: what does not fit of
// the new data is dropped and counted.
class AudioRingBuffer
{
public:
    // A negative prebuffer leaves the prebuffer step out: every byte written
    // is read in order, none dropped.
    static constexpr int NoPrebufferStep = -1;

    AudioRingBuffer(int size, int prebuffer);
    ~AudioRingBuffer();
    AudioRingBuffer(const AudioRingBuffer&) = delete;
    AudioRingBuffer& operator=(const AudioRingBuffer&) = delete;

    // Producer side: appends what fits and returns the fill afterwards.
    int write(const void* data, int bytes);

    // Consumer side: hands out `bytes` bytes as one or two regions, or
    // nothing (both regions null) while fewer are stored or the prebuffer
    // step still waits. Returns the fill afterwards.
    int read(int bytes, const char** first, int* firstLength, const char** second, int* secondLength);

    // Copies `bytes` bytes out, or nothing and false (as read).
    bool readInto(void* destination, int bytes);

    // Only while neither side is active.
    void reset();

    int size() const { return size_; }
    int fill() const { return fill_.load(std::memory_order_acquire); }
    // Bytes of new data that did not fit, since creation.
    long long droppedBytes() const { return dropped_.load(std::memory_order_relaxed); }

private:
    const std::unique_ptr<char[]> storage_;
    const int size_;
    int writePosition_ = 0;
    const int prebuffer_;
    const bool prebufferStep_;
    bool prebuffering_;
    int readPosition_ = 0;
    std::atomic<int> fill_{0};
    std::atomic<long long> dropped_{0};
};
