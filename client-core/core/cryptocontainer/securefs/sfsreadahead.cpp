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
    uint8_t state = Pending;
    if (!states_[slot].compare_exchange_strong(state, Reader, std::memory_order_acq_rel)) {
        for (int i = 0; state == Working && i < kSfsReadAheadSpins; ++i) {
            sfsSpinPause();
            state = states_[slot].load(std::memory_order_acquire);
        }
        if (state == Done) {
            std::memcpy(clear, clear_ + kSfsBlockSize * slot, kSfsBlockSize);
            *tagSound = tagSound_[slot];
            return Clear;
        }
    }
    // Taken now or before, still in the pool's hands, or failed there: the
    // reader decrypts it and meets any failure itself. The encrypted bytes
    // stay as they are while the pool works.
    *raw = raw_ + kSfsBlockSize * slot;
    return Encrypted;
}

bool SfsReadAhead::reusable()
{
    leavePending();
    for (int slot = 0; slot < count_; ++slot) {
        if (states_[slot].load(std::memory_order_acquire) == Working)
            return false;
    }
    return true;
}

int SfsReadAhead::fill(sqlite3_file* file, int64_t index, int count, uint64_t generation,
                       const SfsContext* context, bool pooled, const unsigned char** raw)
{
    count_ = 0;
    const int rc = file->pMethods->xRead(file, raw_, static_cast<int>(kSfsBlockSize) * count,
                                         kSfsBlockSize * (index + 1));
    if (rc != SQLITE_OK)
        return rc;
    first_ = index;
    count_ = count;
    generation_ = generation;
    checksums_ = context->checksums;
    std::memcpy(key_, context->keyMaterial, sizeof key_);
    SfsDecryptPool* const pool = pooled ? SfsDecryptPool::instance() : nullptr;
    pooled_ = pool != nullptr;
    const int readersOwn = raw ? 1 : 0;
    for (int slot = 0; slot < count; ++slot)
        states_[slot].store(pool && slot >= readersOwn ? Pending : Reader, std::memory_order_release);
    if (pool)
        pool->post(this, readersOwn, count);
    if (raw)
        *raw = raw_;
    return SQLITE_OK;
}

void SfsReadAhead::cancel()
{
    leavePending();
}

void SfsReadAhead::leavePending()
{
    for (int slot = 0; slot < count_; ++slot) {
        uint8_t state = Pending;
        states_[slot].compare_exchange_strong(state, Reader, std::memory_order_acq_rel);
    }
}

void SfsReadAhead::decryptQueued(int slot, SfsBlockCipher& decryptor)
{
    uint8_t state = Pending;
    if (!states_[slot].compare_exchange_strong(state, Working, std::memory_order_acq_rel))
        return;
    unsigned char* clear = clear_ + kSfsBlockSize * slot;
    const bool decrypted = decryptor.decrypt(key_, kSfsBlockSize * (first_ + slot), raw_ + kSfsBlockSize * slot,
                                             clear);
    tagSound_[slot] = decrypted && checksums_
                      && sfsTagMatches(clear, kSfsBlockSize - kSfsTagSize, clear + kSfsBlockSize - kSfsTagSize);
    states_[slot].store(decrypted ? Done : Failed, std::memory_order_release);
}
