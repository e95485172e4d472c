#pragma once

#include "sfscontext.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>

class SfsBlockCipher;

// Blocks of one database file read in sequence: read from the file several in
// one read, and decrypted, while SQLite works on the first of them, by the
// decryption pool, or by the reader alone when the pool does not pay (see
// SfsPoolChoice). A block the pool has not begun is decrypted by the reader
// as before. The window is valid for the write generation it was read at.
//
// The reader (the file's connection, under the context lock) owns the window;
// the pool's threads only turn pending blocks into decrypted ones. The reader
// never waits for the pool: a block still being decrypted there is decrypted
// by the reader too, and a window with such a block is not filled again but
// left to the pool and replaced. Shared by reference count: queued and
// running decryptions keep a window alive after the reader let go of it.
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
    // left, and nothing is being decrypted.
    bool reusable();
    // Reads `count` blocks from `index` on from `file` into the window (which
    // must be reusable) and, when `pooled` and there is a pool, hands them to
    // it, all of them or, when `raw` is given, all but the first, which is
    // then the reader's and `raw` points to it. The key and tag setting are
    // those of the context. On a failed read the window is empty.
    int fill(sqlite3_file* file, int64_t index, int count, uint64_t generation, const SfsContext* context,
             bool pooled, const unsigned char** raw);
    // Whether the pool got the blocks of the last fill.
    bool pooled() const { return pooled_; }
    // The blocks held, [first, end); none when end is first.
    int64_t first() const { return first_; }
    int64_t end() const { return first_ + count_; }
    // Leaves what the pool has not begun; the file is closing.
    void cancel();

    // On a pool thread: decrypts block `slot` unless it was taken or left.
    void decryptQueued(int slot, SfsBlockCipher& decryptor);
    void retain() { references_.fetch_add(1, std::memory_order_relaxed); }

private:
    enum State : uint8_t
    {
        Pending,
        Working,
        Done,
        Failed,
        // Taken by the reader, encrypted; or left.
        Reader,
    };

    SfsReadAhead() = default;
    ~SfsReadAhead() = default;
    void leavePending();

    std::atomic<int> references_{1};
    std::atomic<uint8_t> states_[kSfsReadAheadBlocks] = {};
    // Written by the reader before the blocks become pending.
    int64_t first_ = 0;
    int count_ = 0;
    uint64_t generation_ = 0;
    bool checksums_ = false;
    bool pooled_ = false;
    unsigned char key_[64] = {};
    bool tagSound_[kSfsReadAheadBlocks] = {};
    unsigned char raw_[kSfsBlockSize * kSfsReadAheadBlocks];
    unsigned char clear_[kSfsBlockSize * kSfsReadAheadBlocks];
};
