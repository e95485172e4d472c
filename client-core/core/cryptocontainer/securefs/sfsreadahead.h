#pragma once

#include "sfscontext.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>

class SfsBlockCipher;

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
// begun is waited for when the reader lets go of the window (a read of a few
// blocks), so that no read reaches the file once the reader has closed it.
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
        // In the window, but its bytes were never read: read it by itself.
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
    // must be reusable) and, when `pooled` and there is a pool, hands them to
    // it, all of them or, when `raw` is given, all but the first, which is
    // then the reader's and `raw` points to it. Without `raw`, with the pool,
    // the pool reads them from `file` too. The key and tag setting are those
    // of the context. On a failed read the window is empty.
    int fill(sqlite3_file* file, int64_t index, int count, uint64_t generation, const SfsContext* context,
             bool pooled, const unsigned char** raw);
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

    // On a pool thread: decrypts block `slot` unless it was taken or left.
    void decryptQueued(int slot, SfsBlockCipher& decryptor);
    // On a pool thread: reads the blocks of the job from `slot` on that were
    // neither taken nor left, then decrypts them.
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
        // The pool's read of it failed.
        ReadFailed,
        // Taken by the reader, encrypted; or left. Never read in a window
        // the pool reads.
        Reader,
        // Read by the reader in a window the pool reads, encrypted.
        Taken,
    };

    SfsReadAhead() = default;
    ~SfsReadAhead() = default;
    void leavePending();
    void decryptSlot(int slot, SfsBlockCipher& decryptor);
    // The reader reads block `slot`, claimed already, and the pending ones
    // after it; Taken, or Reader when the read failed.
    State readOwn(int slot);

    std::atomic<int> references_{1};
    std::atomic<uint8_t> states_[kSfsReadAheadBlocks] = {};
    // Written by the reader before the blocks become pending.
    int64_t first_ = 0;
    int count_ = 0;
    uint64_t generation_ = 0;
    bool checksums_ = false;
    bool pooled_ = false;
    // The pool reads the blocks from `file_`.
    bool poolReads_ = false;
    sqlite3_file* file_ = nullptr;
    unsigned char key_[64] = {};
    bool tagSound_[kSfsReadAheadBlocks] = {};
    unsigned char raw_[kSfsBlockSize * kSfsReadAheadBlocks];
    unsigned char clear_[kSfsBlockSize * kSfsReadAheadBlocks];
};
