/*
 * Passes bytes from one writing thread to one reading thread without a lock. Each side moves its
 * own position, and the atomic fill is what they share: write raises it after copying, read lowers
 * it as it hands regions out. The prebuffer step runs inside read and relies on positions that
 * start at 0.
 */
#include "core/rtaudio/audioringbuffer.h"

#include "core/rtaudio/ringregions.h"

#include <algorithm>
#include <cstring>

// A size below 1 becomes 1, so the modulo in read never divides by zero. The step flag looks at
// the raw argument, since the clamped value no longer shows a negative one.
AudioRingBuffer::AudioRingBuffer(int size, int prebuffer)
    : storage_(new char[static_cast<size_t>(std::max(size, 1))]())
    , size_(std::max(size, 1))
    , prebuffer_(std::clamp(prebuffer, 0, std::max(size, 1)))
    , prebufferStep_(prebuffer >= 0)
    , prebuffering_(prebufferStep_)
{
}

AudioRingBuffer::~AudioRingBuffer() = default;

int AudioRingBuffer::write(const void* data, int bytes)
{
    const int fill = fill_.load(std::memory_order_acquire);
    if (!data || bytes <= 0)
        return fill;
    // The reader can only lower the fill meanwhile, so the room found here cannot shrink.
    const int count = std::min(bytes, size_ - fill);
    if (count < bytes)
        dropped_.fetch_add(bytes - count, std::memory_order_relaxed);
    if (count <= 0)
        return fill;
    const char* source = static_cast<const char*>(data);
    const int room = size_ - writePosition_;
    // With size 10, position 8 and 5 bytes, 2 go to the end, 3 to the start, and the position
    // becomes 3.
    if (room < count) {
        std::memcpy(storage_.get() + writePosition_, source, static_cast<size_t>(room));
        std::memcpy(storage_.get(), source + room, static_cast<size_t>(count - room));
        writePosition_ = count - room;
    } else {
        std::memcpy(storage_.get() + writePosition_, source, static_cast<size_t>(count));
        writePosition_ += count;
        if (writePosition_ == size_)
            writePosition_ = 0;
    }
    // Release makes the copied bytes visible before the new fill is.
    return fill_.fetch_add(count, std::memory_order_release) + count;
}

int AudioRingBuffer::read(int bytes, const char** first, int* firstLength, const char** second, int* secondLength)
{
    *first = nullptr;
    *firstLength = 0;
    *second = nullptr;
    *secondLength = 0;
    int fill = fill_.load(std::memory_order_acquire);
    if (bytes <= 0 || bytes > size_ || fill < bytes)
        return fill;
    if (prebuffering_) {
        const int keep = bytes + prebuffer_;
        if (fill < keep)
            return fill;
        // The data starts at offset 0 here. The excess is subtracted rather
        // than the fill stored, so a write racing with this step is kept.
        const int excess = fill - keep;
        // Asking for 20 with a prebuffer of 40 and a fill of 100 skips 40 bytes; after the read,
        // 40 remain.
        readPosition_ = excess % size_;
        fill_.fetch_sub(excess, std::memory_order_acq_rel);
        prebuffering_ = false;
    }
    const int untilEnd = size_ - readPosition_;
    *first = storage_.get() + readPosition_;
    if (untilEnd < bytes) {
        *firstLength = untilEnd;
        *second = storage_.get();
        *secondLength = bytes - untilEnd;
    } else {
        *firstLength = bytes;
    }
    readPosition_ += bytes;
    if (readPosition_ >= size_)
        readPosition_ -= size_;
    return fill_.fetch_sub(bytes, std::memory_order_release) - bytes;
}

bool AudioRingBuffer::readInto(void* destination, int bytes)
{
    return readRingInto(*this, destination, bytes);
}

void AudioRingBuffer::reset()
{
    std::memset(storage_.get(), 0, static_cast<size_t>(size_));
    writePosition_ = 0;
    readPosition_ = 0;
    prebuffering_ = prebufferStep_;
    fill_.store(0, std::memory_order_release);
}
