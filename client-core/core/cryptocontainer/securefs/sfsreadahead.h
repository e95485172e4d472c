#pragma once

#include "sfscontext.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>

class SfsBlockCipher;
class SfsReadAhead;

// Where a window's jobs go: the decryption pool, or whoever runs them.
class SfsWindowJobs
{
public:
    // Queues blocks [from, to) of the window; each queued block holds a
    // reference to it.
    virtual void post(SfsReadAhead* ahead, int from, int to) = 0;
    // Queues the read and decryption of the first `count` blocks of the
    // window, a job for every kSfsPoolReadBlocks; each job holds a
    // reference to it.
    virtual void postReads(SfsReadAhead* ahead, int count) = 0;

protected:
    ~SfsWindowJobs() = default;
};

// Blocks one job of the pool reads from the file: a window is read and
// decrypted by several threads at once, and its first blocks are ready before
// the whole of it.
constexpr int kSfsPoolReadBlocks = 4;

// Blocks of one database file read in sequence: read from the file several in
// one read, and decrypted, while SQLite works on the blocks before them, by
// the decryption pool, or by the reader alone when the pool does not pay (see
// SfsPoolChoice). A window the reader fills ahead of where it reads is read
// from the file by the pool as well, a few blocks per job, so that the
// reader's own work per block is a copy: the file's copy into memory costs as
// much as the decryption. A block the pool has not begun is the reader's, as
// before. The window is valid for the write generation it was read at.
//
// The reader (the file's connection, under the context lock) owns the window;
// the pool's threads only read and decrypt the blocks left to them. The reader
// never waits for a decryption: a block still being decrypted there is
// decrypted by the reader too, one the pool has not read yet is read by the
// reader by itself, and a window with such a block is not filled again but
// left to the pool and replaced. Only a read from the file that the pool has
// begun (of a few blocks) is waited for: when the reader comes to one of its
// blocks, as reading them again would cost as much, and when it lets go of
// the window, so that no read reaches the file once the reader has closed it.
// Shared by reference count: queued and running jobs keep a window alive
// after the reader let go of it.
class SfsReadAhead
{
public:
    enum Take
    {
        // Not in the window: read the block from the file.
        Absent,
        // In the window, still encrypted: `raw` points to it.
        Encrypted,
        // Decrypted already and copied out.
        Clear,
        // In the window, but its bytes were not read (a failed read, or a
        // fork's child): read it by itself.
        Missing,
    };

    // Null without memory.
    static SfsReadAhead* create();
    void release();

    // Block `index` of the window read at `generation`: copies it to `clear`
    // when decrypted (`tagSound` then tells whether its tag was checked and
    // matched), else hands out the encrypted bytes.
    Take take(int64_t index, uint64_t generation, unsigned char* clear, const unsigned char** raw,
              bool* tagSound);
    // Whether the window can be filled again: what the pool has not begun is
    // left, a read from the file it began is waited for, and nothing is
    // being decrypted.
    bool reusable();
    // Reads `count` blocks from `index` on from `file` into the window (which
    // must be reusable) and, given `jobs`, hands them to it, all of them or,
    // when `raw` is given, all but the first, which is then the reader's and
    // `raw` points to it. Without `raw`, given `jobs`, its jobs read them
    // from `file` too. The key and tag setting are those of the context. On
    // a failed read the window is empty.
    int fill(sqlite3_file* file, int64_t index, int count, uint64_t generation, const SfsContext* context,
             SfsWindowJobs* jobs, const unsigned char** raw);
    // Whether the pool got the blocks of the last fill.
    bool pooled() const { return pooled_; }
    // Whether block `index` is the first one held at `generation`.
    bool holds(int64_t index, uint64_t generation) const
    {
        return count_ > 0 && first_ == index && generation_ == generation;
    }
    // The blocks held, [first, end); none when end is first.
    int64_t first() const { return first_; }
    int64_t end() const { return first_ + count_; }
    // Leaves what the pool has not begun and waits for its read from the
    // file; the file is closing.
    void cancel();

    // A job: decrypts block `slot` unless it was taken or left.
    void decryptQueued(int slot, SfsBlockCipher& decryptor);
    // A job: reads the blocks of the job from `slot` on that were neither
    // taken nor left, then decrypts them.
    void readQueued(int slot, SfsBlockCipher& decryptor);
    void retain() { references_.fetch_add(1, std::memory_order_relaxed); }

private:
    enum State : uint8_t
    {
        // Read, for the pool to decrypt.
        Pending,
        // For the pool to read from the file and decrypt.
        Unread,
        // Being read from the file, by the pool or the reader.
        Reading,
        // Read, being decrypted by the pool.
        Working,
        Done,
        // Read, but its decryption failed.
        Failed,
        // The reader's, its encrypted bytes read.
        Reader,
        // Not read, and no one will: the reader reads it by itself. Left
        // by the reader, after a failed read, or past the blocks held.
        Left,
    };

    SfsReadAhead() = default;
    ~SfsReadAhead() = default;
    void leavePending();
    void decryptSlot(int slot, SfsBlockCipher& decryptor);
    // The state of block `slot` once a read of it from the file ended;
    // Reading in a child of fork, where the read never ends.
    uint8_t awaitRead(int slot);
    // The reader reads block `slot`, claimed already, and the unread ones
    // after it; Reader, or Left when the read failed.
    State readOwn(int slot);
    // Claims the unread blocks from `from` on, up to `limit`, until one is
    // not; the end of those claimed.
    int claimRun(int from, int limit);
    // Reads blocks [from, to), claimed, from the file; they become `read`,
    // or Left when the read failed.
    int readRun(int from, int to, State read);
    int readBlocks(int from, int to);

    std::atomic<int> references_{1};
    std::atomic<uint8_t> states_[kSfsReadAheadBlocks] = {};
    // Written by the reader before the blocks become pending.
    int64_t first_ = 0;
    int count_ = 0;
    uint64_t generation_ = 0;
    bool checksums_ = false;
    bool pooled_ = false;
    sqlite3_file* file_ = nullptr;
    unsigned char key_[64] = {};
    bool tagSound_[kSfsReadAheadBlocks] = {};
    unsigned char raw_[kSfsBlockSize * kSfsReadAheadBlocks];
    unsigned char clear_[kSfsBlockSize * kSfsReadAheadBlocks];
};
