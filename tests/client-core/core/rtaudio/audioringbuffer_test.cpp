/*
 * Tests two byte rings through the same view: write copies bytes in, and read hands out up to two
 * pointers into the storage, the second for the part that wrapped to its start. The shared cases
 * run on both rings. Separate ones show where they differ: a full ByteRingBuffer gives up its
 * oldest bytes, a full AudioRingBuffer refuses what does not fit. AudioRingBuffer also has a
 * prebuffer step that holds back the first read and then discards older data. The last test runs
 * it between two threads.
 */
#include "core/rtaudio/audioringbuffer.h"
#include "core/rtaudio/byteringbuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::vector<char> ringPattern(int bytes, char first)
{
    std::vector<char> data(static_cast<size_t>(bytes));
    for (int i = 0; i < bytes; ++i)
        data[static_cast<size_t>(i)] = static_cast<char>(first + i);
    return data;
}

// What one read returned. The lengths and the fill start at -1, so a 0 seen in a check was really
// written by the read.
struct RingRegions {
    const char* first = nullptr;
    int firstLength = -1;
    const char* second = nullptr;
    int secondLength = -1;
    int fill = -1;

    // The pointers lead into the ring, so the bytes have to be copied out before a later write
    // reuses that space.
    std::vector<char> joined() const
    {
        std::vector<char> out;
        if (first)
            out.insert(out.end(), first, first + firstLength);
        if (second)
            out.insert(out.end(), second, second + secondLength);
        return out;
    }
};

template<typename Ring>
RingRegions readRing(Ring& ring, int bytes)
{
    RingRegions r;
    r.fill = ring.read(bytes, &r.first, &r.firstLength, &r.second, &r.secondLength);
    return r;
}

// The cases both rings share: the single-thread ring and the two-thread one
// with no prebuffer (whose first read drops what is older than it asks for,
// so each case starts with a read that ends the prebuffer step).
template<typename Ring>
class RingBufferSharedTest : public ::testing::Test
{
};

// Fixes the prebuffer at 0, so both types are built from a size alone, as TypeParam ring(100)
// needs.
struct AudioRingWithoutPrebuffer : AudioRingBuffer {
    explicit AudioRingWithoutPrebuffer(int size)
        : AudioRingBuffer(size, 0)
    {
    }
};

using SharedRingTypes = ::testing::Types<ByteRingBuffer, AudioRingWithoutPrebuffer>;
TYPED_TEST_SUITE(RingBufferSharedTest, SharedRingTypes);

// Moves 8 bytes through, so the prebuffer step is over; returns the start of
// the storage, where that first read began.
template<typename Ring>
const char* primeRing(Ring& ring)
{
    const auto data = ringPattern(8, 0);
    ring.write(data.data(), 8);
    // This is the start of the storage just for a new ring, where the 8 bytes lie at offset 0.
    // Both positions are at 8 afterwards.
    return readRing(ring, 8).first;
}

TYPED_TEST(RingBufferSharedTest, AShortReadHandsOutNothingAndChangesNothing)
{
    TypeParam ring(100);
    primeRing(ring);
    const auto data = ringPattern(30, 'a');
    ring.write(data.data(), 30);
    readRing(ring, 10);

    // 30 written less 10 read leaves 20, one short of the 21 asked for. The read takes nothing,
    // not the 20 it could have, and the next one gets them all.
    const RingRegions shortRead = readRing(ring, 21);
    EXPECT_EQ(shortRead.first, nullptr);
    EXPECT_EQ(shortRead.second, nullptr);
    EXPECT_EQ(shortRead.firstLength, 0);
    EXPECT_EQ(shortRead.secondLength, 0);
    EXPECT_EQ(shortRead.fill, 20);

    const RingRegions rest = readRing(ring, 20);
    EXPECT_EQ(rest.joined(), std::vector<char>(data.begin() + 10, data.end()));
    EXPECT_EQ(rest.fill, 0);
}

TYPED_TEST(RingBufferSharedTest, AReadAcrossTheEndYieldsTwoRegionsInOrder)
{
    TypeParam ring(100);
    const char* storage = primeRing(ring);
    ASSERT_NE(storage, nullptr);
    const auto head = ringPattern(72, 0);
    ring.write(head.data(), 72);
    readRing(ring, 72);

    // Both positions are at 8 + 72 = 80. Of the 50 bytes 20 fit up to offset 100 and 30 go to the
    // start.
    const auto wrapped = ringPattern(50, 'A');
    ring.write(wrapped.data(), 50);
    const RingRegions across = readRing(ring, 50);
    EXPECT_EQ(across.first, storage + 80);
    EXPECT_EQ(across.firstLength, 20);
    EXPECT_EQ(across.second, storage);
    EXPECT_EQ(across.secondLength, 30);
    EXPECT_EQ(across.joined(), wrapped);
    EXPECT_EQ(across.fill, 0);
}

TYPED_TEST(RingBufferSharedTest, AWriteEndingAtTheEndLeavesTheWritePositionAtZero)
{
    TypeParam ring(64);
    const char* storage = primeRing(ring);
    const auto toEnd = ringPattern(56, 'x');
    ring.write(toEnd.data(), 56);  // ends exactly at the end of the storage
    const RingRegions untilEnd = readRing(ring, 56);
    EXPECT_EQ(untilEnd.first, storage + 8);
    EXPECT_EQ(untilEnd.secondLength, 0);

    // 8 + 56 = 64 is the size, so the position must be 0 again; left at 64, this write would start
    // past the storage.
    const auto next = ringPattern(16, 'N');
    ring.write(next.data(), 16);
    const RingRegions after = readRing(ring, 16);
    EXPECT_EQ(after.first, storage);
    EXPECT_EQ(after.firstLength, 16);
    EXPECT_EQ(after.second, nullptr);
    EXPECT_EQ(after.joined(), next);
}

TYPED_TEST(RingBufferSharedTest, AWriteLargerThanTheStorageStaysInsideIt)
{
    TypeParam ring(64);
    primeRing(ring);
    const auto tooLarge = ringPattern(65, 'a');
    ring.write(tooLarge.data(), 65);
    EXPECT_EQ(ring.fill(), 64);
    EXPECT_EQ(ring.droppedBytes(), 1);
    // The ring is full already, so 10 more bytes are lost: 1 + 10 = 11. Which ones differs by
    // ring, the new ones or the oldest; the count is the same.
    ring.write(tooLarge.data(), 10);
    EXPECT_EQ(ring.fill(), 64);
    EXPECT_EQ(ring.droppedBytes(), 11);
}

TEST(AudioRingBufferTest, KeepsWhatIsStoredAndDropsTheNewDataThatDoesNotFit)
{
    AudioRingBuffer ring(64, 0);
    const auto stored = ringPattern(60, 0);
    ring.write(stored.data(), 60);
    const auto extra = ringPattern(10, 'z');
    // 60 + 10 is 6 over 64: the first 4 new bytes are stored and write returns the fill.
    EXPECT_EQ(ring.write(extra.data(), 10), 64);
    EXPECT_EQ(ring.droppedBytes(), 6);

    std::vector<char> expected = stored;
    expected.insert(expected.end(), extra.begin(), extra.begin() + 4);
    EXPECT_EQ(readRing(ring, 64).joined(), expected);
}

TEST(ByteRingBufferTest, DropsTheOldestBytesWhenNewDataDoesNotFit)
{
    ByteRingBuffer ring(64);
    const auto stored = ringPattern(60, 0);
    ring.write(stored.data(), 60);
    const auto extra = ringPattern(10, 'z');
    ring.write(extra.data(), 10);
    EXPECT_EQ(ring.fill(), 64);
    EXPECT_EQ(ring.droppedBytes(), 6);

    std::vector<char> expected(stored.begin() + 6, stored.end());
    expected.insert(expected.end(), extra.begin(), extra.end());
    EXPECT_EQ(readRing(ring, 64).joined(), expected);

    // Larger than the storage: only its newest bytes stay.
    const auto huge = ringPattern(100, 'A');
    ring.write(huge.data(), 100);
    EXPECT_EQ(ring.fill(), 64);
    EXPECT_EQ(readRing(ring, 64).joined(), std::vector<char>(huge.begin() + 36, huge.end()));
}

TEST(AudioRingBufferTest, FirstReadWithoutPrebufferHandsOutTheLastOfThreeWrites)
{
    AudioRingBuffer ring(25600, 0);
    for (char block = 1; block <= 3; ++block) {
        const std::vector<char> data(640, block);
        ring.write(data.data(), 640);
    }
    // 1920 bytes are stored and 640 asked for, so with a prebuffer of 0 the first read skips the
    // 1280 older ones.
    const RingRegions first = readRing(ring, 640);
    EXPECT_EQ(first.joined(), std::vector<char>(640, 3));
    EXPECT_EQ(first.fill, 0);
    EXPECT_EQ(ring.fill(), 0);
}

TEST(AudioRingBufferTest, PrebufferHoldsTheFirstReadBackThenKeepsExactlyThatMuch)
{
    AudioRingBuffer ring(1000, 100);
    const auto a = ringPattern(80, 0);
    ring.write(a.data(), 80);
    EXPECT_EQ(readRing(ring, 50).first, nullptr);  // 80 < 50 + 100
    EXPECT_EQ(ring.fill(), 80);

    const auto b = ringPattern(120, 80);
    ring.write(b.data(), 120);  // 200 stored: the oldest 50 go
    const RingRegions first = readRing(ring, 50);
    std::vector<char> all = a;
    all.insert(all.end(), b.begin(), b.end());
    EXPECT_EQ(first.joined(), std::vector<char>(all.begin() + 50, all.begin() + 100));
    EXPECT_EQ(first.fill, 100);

    // The step ran once: later reads take what is there.
    EXPECT_EQ(readRing(ring, 100).joined(), std::vector<char>(all.begin() + 100, all.end()));
}

TEST(AudioRingBufferTest, ResetArmsThePrebufferStepAgain)
{
    AudioRingBuffer ring(25600, 0);
    const std::vector<char> one(640, 1);
    ring.write(one.data(), 640);
    readRing(ring, 640);
    ring.write(one.data(), 640);
    const std::vector<char> two(640, 2);
    ring.write(two.data(), 640);
    ring.write(two.data(), 640);

    ring.reset();
    EXPECT_EQ(ring.fill(), 0);
    const std::vector<char> three(640, 3);
    ring.write(two.data(), 640);
    ring.write(three.data(), 640);
    // The first read of the test had ended the step. Without the reset arming it again this read
    // would return the block of twos.
    const RingRegions afterReset = readRing(ring, 640);
    EXPECT_EQ(afterReset.joined(), three);
    EXPECT_EQ(afterReset.fill, 0);
}

TEST(AudioRingBufferTest, WithoutThePrebufferStepEveryWriteIsReadInOrder)
{
    AudioRingBuffer ring(7680, AudioRingBuffer::NoPrebufferStep);
    for (int round = 0; round < 2; ++round) {
        for (char block = 1; block <= 3; ++block) {
            const std::vector<char> data(640, block);
            ring.write(data.data(), 640);
        }
        for (char block = 1; block <= 3; ++block)
            EXPECT_EQ(readRing(ring, 640).joined(), std::vector<char>(640, block)) << round;
        EXPECT_EQ(ring.fill(), 0);
        // A leftover byte: if reset kept it, the blocks of the next round would be shifted by one.
        // Reset must not arm the step here either, or that round would lose its first two blocks.
        ring.write("x", 1);
        ring.reset();  // and after a reset alike
    }
}

// A producer and a consumer thread move numbered 640-byte blocks; the
// producer keeps a block of room free, as a producer on another thread must.
TEST(AudioRingBufferTest, MovesAMillionNumberedBlocksBetweenTwoThreadsInOrder)
{
    constexpr int kBlocks = 1000000;
    constexpr int kBlock = 640;
    AudioRingBuffer ring(25600, 0);
    std::atomic<bool> consumerDone{false};

    // The number in the first 4 bytes and a filling derived from it let the consumer rebuild the
    // block, so one mixed from two writes shows up.
    auto fillBlock = [](char* block, uint32_t number) {
        std::memcpy(block, &number, sizeof number);
        for (int i = 4; i < kBlock; ++i)
            block[i] = static_cast<char>(number * 7 + static_cast<uint32_t>(i));
    };

    std::thread producer([&] {
        char block[kBlock];
        for (uint32_t n = 0; n < kBlocks && !consumerDone.load(); ++n) {
            fillBlock(block, n);
            // Waits for two free blocks and fills one, so at most 39 of the 40 are in use.
            // Checking consumerDone here too lets the thread end when the consumer has stopped
            // early; otherwise the join would hang.
            while (ring.size() - ring.fill() < 2 * kBlock && !consumerDone.load())
                std::this_thread::yield();
            ring.write(block, kBlock);
        }
    });

    long long received = 0;
    long long mismatches = 0;
    long long gaps = 0;
    int64_t expected = -1;
    char block[kBlock];
    char reference[kBlock];
    while (expected < kBlocks - 1) {
        if (!ring.readInto(block, kBlock)) {
            std::this_thread::yield();
            continue;
        }
        uint32_t number;
        std::memcpy(&number, block, sizeof number);
        // The first block read may have any number, as the first read drops older ones; from then
        // on each must be one higher.
        if (expected >= 0 && number != static_cast<uint32_t>(expected + 1))
            ++gaps;
        expected = number;
        fillBlock(reference, number);
        if (std::memcmp(block, reference, kBlock) != 0)
            ++mismatches;
        ++received;
        if (gaps > 0 || mismatches > 0)
            break;
    }
    consumerDone.store(true);
    producer.join();

    EXPECT_EQ(gaps, 0);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(expected, kBlocks - 1);
    // With at most 39 blocks stored, the first read can drop 38, which leaves 999962 received,
    // above the bound of 999960.
    EXPECT_GT(received, kBlocks - 40);  // only what preceded the first read was dropped
    EXPECT_EQ(ring.droppedBytes(), 0);
}

}  // namespace
