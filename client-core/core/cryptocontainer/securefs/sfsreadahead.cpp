#include "sfsreadahead.h"

#include "sfsblockcipher.h"
#include "sfscodec.h"
#include "sfsdecryptpool.h"
#include "sfsspin.h"

#include <openssl/crypto.h>
#include <pthread.h>

#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// A block takes the pool a few microseconds: the reader waits a moment for
// one about to be done before it decrypts the block itself.
constexpr int kSfsReadAheadSpins = 64;
constexpr size_t kSfsSpareWindows = 8;

}  // namespace

namespace {

// Windows let go of, kept for the next: a window is large, and replacing
// busy ones one after the other would otherwise grow and shrink the heap
// all through a scan. Never destroyed: the decryption thread may let go of
// a window while the process exits.
struct SfsSpareWindows
{
    std::mutex mutex;
    std::vector<SfsReadAhead*> windows;
};

SfsSpareWindows* sfsSpares = nullptr;

SfsSpareWindows& sfsSpareWindows()
{
    static SfsSpareWindows* const spares = [] {
        sfsSpares = new SfsSpareWindows;
        // The decryption thread may hold the mutex when the process forks.
        pthread_atfork([] { sfsSpares->mutex.lock(); }, [] { sfsSpares->mutex.unlock(); },
                       [] { sfsSpares->mutex.unlock(); });
        return sfsSpares;
    }();
    return *spares;
}

}  // namespace

SfsReadAhead* SfsReadAhead::create()
{
    {
        SfsSpareWindows& spares = sfsSpareWindows();
        std::lock_guard<std::mutex> lock(spares.mutex);
        if (!spares.windows.empty()) {
            SfsReadAhead* window = spares.windows.back();
            spares.windows.pop_back();
            window->references_.store(1, std::memory_order_relaxed);
            return window;
        }
    }
    return new (std::nothrow) SfsReadAhead;
}

void SfsReadAhead::release()
{
    if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    OPENSSL_cleanse(key_, sizeof key_);
    count_ = 0;
    generation_ = 0;
    {
        SfsSpareWindows& spares = sfsSpareWindows();
        std::lock_guard<std::mutex> lock(spares.mutex);
        if (spares.windows.size() < kSfsSpareWindows) {
            spares.windows.push_back(this);
            return;
        }
    }
    delete this;
}

SfsReadAhead::Take SfsReadAhead::take(int64_t index, uint64_t generation, unsigned char* clear,
                                      const unsigned char** raw, bool* tagSound)
{
    if (generation != generation_ || index < first_ || index >= first_ + count_)
        return Absent;
    const int slot = static_cast<int>(index - first_);
    uint8_t state = states_[slot].load(std::memory_order_acquire);
    for (int spins = 0;; ++spins) {
        if (state == Unread) {
            if (states_[slot].compare_exchange_strong(state, Reading, std::memory_order_acq_rel)) {
                state = readOwn(slot);
                break;
            }
        } else if (state == Pending) {
            if (states_[slot].compare_exchange_strong(state, Reader, std::memory_order_acq_rel)) {
                state = Reader;
                break;
            }
        } else if (state == Reading) {
            // The pool's read, of a few blocks: reading the block again
            // would cost the reader as much.
            state = awaitRead(slot);
            if (state == Reading)
                break;
        } else if (state == Working && spins < kSfsReadAheadSpins) {
            sfsSpinPause();
            state = states_[slot].load(std::memory_order_acquire);
        } else {
            break;
        }
    }
    if (state == Done) {
        std::memcpy(clear, clear_ + kSfsBlockSize * slot, kSfsBlockSize);
        *tagSound = tagSound_[slot];
        return Clear;
    }
    if (state == Left || state == Reading)
        return Missing;
    // Taken now or before, still in the pool's hands, or failed there: the
    // reader decrypts it and meets any failure itself. The encrypted bytes
    // stay as they are while the pool works.
    *raw = raw_ + kSfsBlockSize * slot;
    return Encrypted;
}

uint8_t SfsReadAhead::awaitRead(int slot)
{
    // A read of a few blocks: it ends long before a sleep would.
    uint8_t state = states_[slot].load(std::memory_order_acquire);
    for (int spins = 0; state == Reading; ++spins) {
        if (spins < kSfsReadAheadSpins)
            sfsSpinPause();
        else if (SfsDecryptPool::inForkedChild())
            return Reading;
        else
            std::this_thread::yield();
        state = states_[slot].load(std::memory_order_acquire);
    }
    return state;
}

SfsReadAhead::State SfsReadAhead::readOwn(int slot)
{
    // The pool has not begun the block, so it is behind: the reader reads it
    // and the blocks after it that the pool has not begun either, in one read.
    // A failed read is met again by each block, read by itself.
    return readRun(slot, claimRun(slot + 1, count_), Reader) == SQLITE_OK ? Reader : Left;
}

int SfsReadAhead::claimRun(int from, int limit)
{
    int end = from;
    for (; end < limit; ++end) {
        uint8_t state = Unread;
        if (!states_[end].compare_exchange_strong(state, Reading, std::memory_order_acq_rel))
            break;
    }
    return end;
}

int SfsReadAhead::readRun(int from, int to, State read)
{
    const int rc = readBlocks(from, to);
    for (int claimed = from; claimed < to; ++claimed)
        states_[claimed].store(rc == SQLITE_OK ? read : Left, std::memory_order_release);
    return rc;
}

int SfsReadAhead::readBlocks(int from, int to)
{
    return file_->pMethods->xRead(file_, raw_ + kSfsBlockSize * from, static_cast<int>(kSfsBlockSize) * (to - from),
                                  kSfsBlockSize * (first_ + from + 1));
}

bool SfsReadAhead::reusable()
{
    leavePending();
    for (int slot = 0; slot < count_; ++slot) {
        if (awaitRead(slot) == Reading)
            return false;
    }
    // What those reads left pending is left too: no decryption begins after
    // this.
    leavePending();
    for (int slot = 0; slot < count_; ++slot) {
        if (states_[slot].load(std::memory_order_acquire) == Working)
            return false;
    }
    return true;
}

int SfsReadAhead::fill(sqlite3_file* file, int64_t index, int count, uint64_t generation,
                       const SfsContext* context, SfsWindowJobs* jobs, const unsigned char** raw)
{
    // No job claims a block of the window until the states below are set:
    // the fields are this fill's before any job reads them.
    count_ = 0;
    first_ = index;
    file_ = file;
    const bool poolReads = jobs && !raw;
    if (!poolReads) {
        const int rc = readBlocks(0, count);
        if (rc != SQLITE_OK)
            return rc;
    }
    count_ = count;
    generation_ = generation;
    checksums_ = context->checksums;
    std::memcpy(key_, context->keyMaterial, sizeof key_);
    pooled_ = jobs != nullptr;
    const int readersOwn = raw ? 1 : 0;
    // The slots past the blocks stay out of the jobs of any fill.
    for (int slot = 0; slot < kSfsReadAheadBlocks; ++slot) {
        const State state = slot >= count ? Left
                            : !jobs || slot < readersOwn ? Reader
                            : poolReads ? Unread
                                        : Pending;
        states_[slot].store(state, std::memory_order_release);
    }
    if (poolReads)
        jobs->postReads(this, count);
    else if (jobs)
        jobs->post(this, readersOwn, count);
    if (raw)
        *raw = raw_;
    return SQLITE_OK;
}

void SfsReadAhead::cancel()
{
    reusable();
}

void SfsReadAhead::leavePending()
{
    for (int slot = 0; slot < count_; ++slot) {
        uint8_t state = Unread;
        if (!states_[slot].compare_exchange_strong(state, Left, std::memory_order_acq_rel) && state == Pending)
            states_[slot].compare_exchange_strong(state, Reader, std::memory_order_acq_rel);
    }
}

void SfsReadAhead::decryptQueued(int slot, SfsBlockCipher& decryptor)
{
    uint8_t state = Pending;
    if (!states_[slot].compare_exchange_strong(state, Working, std::memory_order_acq_rel))
        return;
    decryptSlot(slot, decryptor);
}

void SfsReadAhead::readQueued(int slot, SfsBlockCipher& decryptor)
{
    // The blocks of the job still unread, from the first of them on; the
    // reader takes blocks in order, so the ones it took come first. Only
    // once a block is claimed are the window's fields those of its fill.
    const int end = std::min(slot + kSfsPoolReadBlocks, static_cast<int>(kSfsReadAheadBlocks));
    int from = slot;
    while (from < end && claimRun(from, from + 1) == from)
        ++from;
    if (from == end)
        return;
    const int to = claimRun(from + 1, end);
    // Read, the blocks are pending as any others: a reader that comes to
    // one first takes it, and the pool goes on with the next.
    if (readRun(from, to, Pending) != SQLITE_OK)
        return;
    for (int claimed = from; claimed < to; ++claimed)
        decryptQueued(claimed, decryptor);
}

void SfsReadAhead::decryptSlot(int slot, SfsBlockCipher& decryptor)
{
    unsigned char* clear = clear_ + kSfsBlockSize * slot;
    const bool decrypted = decryptor.decrypt(key_, kSfsBlockSize * (first_ + slot), raw_ + kSfsBlockSize * slot,
                                             clear);
    tagSound_[slot] = decrypted && checksums_
                      && sfsTagMatches(clear, kSfsBlockSize - kSfsTagSize, clear + kSfsBlockSize - kSfsTagSize);
    states_[slot].store(decrypted ? Done : Failed, std::memory_order_release);
}
