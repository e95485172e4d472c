#pragma once

#include <memory>

// A byte ring that one thread both fills and empties (or that its owner
// guards). A read hands out regions of the storage instead of copying. When
// new data would not fit, the oldest bytes give way and are counted.
class ByteRingBuffer
{
public:
    explicit ByteRingBuffer(int size);
    ~ByteRingBuffer();
    ByteRingBuffer(const ByteRingBuffer&) = delete;
    ByteRingBuffer& operator=(const ByteRingBuffer&) = delete;

    void write(const void* data, int bytes);
    // Hands out `bytes` bytes as one or two regions, or nothing (both null)
    // while fewer are stored. Returns the fill afterwards.
    int read(int bytes, const char** first, int* firstLength, const char** second, int* secondLength);
    // Copies `bytes` bytes out, or nothing and false while fewer are stored.
    bool readInto(void* destination, int bytes);
    int fill() const { return fill_; }
    void clear();

    int size() const { return size_; }
    long long droppedBytes() const { return dropped_; }

private:
    void drop(int bytes);

    const std::unique_ptr<char[]> storage_;
    const int size_;
    int writePosition_ = 0;
    int readPosition_ = 0;
    int fill_ = 0;
    long long dropped_ = 0;
};
