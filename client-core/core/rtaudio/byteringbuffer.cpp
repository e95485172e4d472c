/*
 * Holds the newest bytes in a fixed ring, making room by moving the read end forward. Positions
 * and fill are plain integers, so calls must not overlap. Regions from read point into the storage
 * and have to be used before the next write or clear.
 */
#include "core/rtaudio/byteringbuffer.h"

#include "core/rtaudio/ringregions.h"

#include <algorithm>
#include <cstring>

ByteRingBuffer::ByteRingBuffer(int size)
    : storage_(new char[static_cast<size_t>(std::max(size, 1))]())
    , size_(std::max(size, 1))
{
}

ByteRingBuffer::~ByteRingBuffer() = default;

// The amount must not exceed the fill. write keeps to this, because it calls here only with fewer
// new bytes than the ring holds.
void ByteRingBuffer::drop(int bytes)
{
    readPosition_ = (readPosition_ + bytes) % size_;
    fill_ -= bytes;
    dropped_ += bytes;
}

void ByteRingBuffer::write(const void* data, int bytes)
{
    if (!data || bytes <= 0)
        return;
    const char* source = static_cast<const char*>(data);
    // With size 8, fill 3 and 10 new bytes, 3 + 2 = 5 count as dropped and the last 8 are kept.
    if (bytes >= size_) {
        // Only the newest `size` bytes can stay.
        dropped_ += fill_ + (bytes - size_);
        std::memcpy(storage_.get(), source + (bytes - size_), static_cast<size_t>(size_));
        writePosition_ = 0;
        readPosition_ = 0;
        fill_ = size_;
        return;
    }
    // With size 8, fill 6 and 5 new bytes, the oldest 3 go and the ring ends up full.
    if (fill_ + bytes > size_)
        drop(fill_ + bytes - size_);
    const int room = size_ - writePosition_;
    if (room < bytes) {
        std::memcpy(storage_.get() + writePosition_, source, static_cast<size_t>(room));
        std::memcpy(storage_.get(), source + room, static_cast<size_t>(bytes - room));
        writePosition_ = bytes - room;
    } else {
        std::memcpy(storage_.get() + writePosition_, source, static_cast<size_t>(bytes));
        writePosition_ += bytes;
        if (writePosition_ == size_)
            writePosition_ = 0;
    }
    fill_ += bytes;
}

int ByteRingBuffer::read(int bytes, const char** first, int* firstLength, const char** second, int* secondLength)
{
    *first = nullptr;
    *firstLength = 0;
    *second = nullptr;
    *secondLength = 0;
    // The fill never exceeds the size, so this also refuses a request larger than the ring.
    if (bytes <= 0 || fill_ < bytes)
        return fill_;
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
    fill_ -= bytes;
    return fill_;
}

bool ByteRingBuffer::readInto(void* destination, int bytes)
{
    return readRingInto(*this, destination, bytes);
}

void ByteRingBuffer::clear()
{
    // The dropped count is kept across a clear.
    std::memset(storage_.get(), 0, static_cast<size_t>(size_));
    writePosition_ = 0;
    readPosition_ = 0;
    fill_ = 0;
}
