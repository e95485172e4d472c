#include "sfswritebehind.h"

#include "sfscodec.h"
#include "sfsworkerstart.h"

#include <openssl/crypto.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <deque>
#include <new>
#include <utility>

namespace {

// Waking a sleeping thread takes a fifth of a millisecond on a lightly loaded
// machine, longer than a half takes to fill or to write: both sides look for
// the other's next step for a moment before they sleep.
constexpr auto kSfsWriterAwake = std::chrono::microseconds(500);
constexpr auto kSfsHalfWait = std::chrono::milliseconds(2);
// Blocks taken at a time: some microseconds of work, and one write when they
// follow each other in the file.
constexpr int kSfsEncryptSlice = 8;

// The thread that encrypts and writes full halves, one for the process,
// started at its first use.
class SfsWriterThread
{
public:
    // Null where the process has a single core and in a child of fork(): the
    // connection then writes every half itself.
    static SfsWriterThread* instance();
    // False once the process exits: the exit handler may have seen the queue
    // empty already, and the half is the connection's to write.
    bool post(SfsContext* context, SfsWriteBehind* writeBehind);

private:
    friend class SfsWorkerStart<SfsWriterThread>;

    void run(SfsBlockCipher& cipher);
    void quiesce();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::pair<SfsContext*, SfsWriteBehind*>> jobs_;
    std::atomic<int> queued_{0};
    int sleeping_ = 0;
    bool running_ = false;
    bool forked_ = false;
    bool exiting_ = false;
};

SfsWriterThread* SfsWriterThread::instance()
{
    static SfsWriterThread* const writer = SfsWorkerStart<SfsWriterThread>::start(1);
    return writer && !writer->forked_ ? writer : nullptr;
}

bool SfsWriterThread::post(SfsContext* context, SfsWriteBehind* writeBehind)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (exiting_ || forked_)
            return false;
        jobs_.emplace_back(context, writeBehind);
        queued_.fetch_add(1, std::memory_order_release);
        wake = sleeping_ > 0;
    }
    if (wake)
        wake_.notify_one();
    return true;
}

void SfsWriterThread::quiesce()
{
    if (forked_)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    exiting_ = true;
    // Halves posted already are still written: their connections wait.
    idle_.wait(lock, [this] { return !running_ && jobs_.empty(); });
}

void SfsWriterThread::run(SfsBlockCipher& cipher)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (jobs_.empty()) {
            lock.unlock();
            sfsSpinFor(kSfsWriterAwake, [this] { return queued_.load(std::memory_order_acquire) > 0; });
            lock.lock();
            ++sleeping_;
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            --sleeping_;
        }
        const auto job = jobs_.front();
        jobs_.pop_front();
        queued_.fetch_sub(1, std::memory_order_relaxed);
        running_ = true;
        lock.unlock();
        job.second->writeInFlight(job.first, cipher);
        lock.lock();
        running_ = false;
        if (exiting_ && jobs_.empty())
            idle_.notify_all();
    }
}

}  // namespace

SfsWriteBehind* SfsWriteBehind::create()
{
    void* memory = sqlite3_malloc64(sizeof(SfsWriteBehind));
    if (!memory)
        return nullptr;
    auto* made = new (memory) SfsWriteBehind();
    made->halves_[0].count = made->halves_[1].count = 0;
    made->halves_[0].file = made->halves_[1].file = nullptr;
    return made;
}

void SfsWriteBehind::destroy()
{
    // Blocks held back are pages.
    for (Half& half : halves_)
        OPENSSL_cleanse(half.clear, sizeof half.clear);
    this->~SfsWriteBehind();
    sqlite3_free(this);
}

void SfsWriteBehind::rewind(Half& half)
{
    half.next.store(0, std::memory_order_relaxed);
    half.done.store(0, std::memory_order_relaxed);
    half.error.store(SQLITE_OK, std::memory_order_relaxed);
}

void SfsWriteBehind::encryptAndWrite(SfsContext* context, Half& half, SfsBlockCipher* cipher)
{
    for (;;) {
        const int from = half.next.fetch_add(kSfsEncryptSlice, std::memory_order_relaxed);
        if (from >= half.count)
            return;
        const int to = std::min(half.count, from + kSfsEncryptSlice);
        int rc = SQLITE_OK;
        for (int k = from; k < to && rc == SQLITE_OK; ++k) {
            unsigned char* clear = half.clear + kSfsBlockSize * k;
            unsigned char* raw = half.raw + kSfsBlockSize * k;
            // The tag covers the bytes before it only, so putting it again
            // after a failed write changes nothing.
            if (half.needsTag[k])
                sfsPutTag(clear, kSfsBlockSize - kSfsTagSize, clear + kSfsBlockSize - kSfsTagSize);
            const int64_t position = half.positions[k];
            const bool ok = cipher ? cipher->encrypt(context->keyMaterial, position, clear, raw)
                                   : sfsCryptBlock(context, position, clear, raw, true) == SQLITE_OK;
            rc = ok ? SQLITE_OK : SQLITE_ERROR;
        }
        // A half holds each block once and no sync falls between its writes,
        // so its slices reach the file in any order; blocks that follow each
        // other in the file go in one write.
        for (int run = from; run < to && rc == SQLITE_OK;) {
            int end = run + 1;
            while (end < to && half.positions[end] == half.positions[end - 1] + kSfsBlockSize)
                ++end;
            rc = half.file->pMethods->xWrite(half.file, half.raw + kSfsBlockSize * run,
                                             static_cast<int>(kSfsBlockSize * (end - run)),
                                             half.positions[run] + kSfsBlockSize);
            run = end;
        }
        if (rc != SQLITE_OK) {
            int expected = SQLITE_OK;
            half.error.compare_exchange_strong(expected, rc, std::memory_order_relaxed);
        }
        half.done.fetch_add(to - from, std::memory_order_release);
    }
}

int SfsWriteBehind::write(SfsContext* context, Half& half, SfsBlockCipher* cipher)
{
    encryptAndWrite(context, half, cipher);
    // Another thread holds at most a slice.
    while (half.done.load(std::memory_order_acquire) < half.count)
        sfsSpinPause();
    // A failed half is written again whole: writing the rest again is harmless.
    return half.error.load(std::memory_order_relaxed);
}

int SfsWriteBehind::writeHere(SfsContext* context, Half& half)
{
    rewind(half);
    const int rc = write(context, half, nullptr);
    if (rc == SQLITE_OK) {
        half.count = 0;
        half.file = nullptr;
    }
    return rc;
}

void SfsWriteBehind::writeInFlight(SfsContext* context, SfsBlockCipher& cipher)
{
    // The connection does not touch the half in flight until it is done.
    const int rc = write(context, halves_[inFlight_], &cipher);
    // Notified under the lock: a connection that saw busy_ fall may free
    // this object as soon as it gets the lock, so nothing here may come after.
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = rc;
    busy_.store(false, std::memory_order_release);
    done_.notify_one();
}

int SfsWriteBehind::waitInFlight(SfsContext* context)
{
    if (inFlight_ < 0)
        return SQLITE_OK;
    int rc;
    {
        // Blocks the writer thread has not come to yet are written here.
        encryptAndWrite(context, halves_[inFlight_], nullptr);
        if (!sfsSpinFor(kSfsHalfWait, [this] { return !busy_.load(std::memory_order_acquire); })) {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return !busy_.load(std::memory_order_acquire); });
        }
        std::lock_guard<std::mutex> lock(mutex_);
        rc = result_;
    }
    Half& half = halves_[inFlight_];
    // What the writer thread could not write is written again here; until
    // then it stays, ahead of the half being filled.
    rc = rc == SQLITE_OK ? SQLITE_OK : writeHere(context, half);
    if (rc != SQLITE_OK)
        return rc;
    half.count = 0;
    half.file = nullptr;
    inFlight_ = -1;
    return SQLITE_OK;
}

int SfsWriteBehind::hold(SfsContext* context, sqlite3_file* file, int64_t position, const unsigned char* clear,
                         bool needsTag)
{
    Half* half = &halves_[filling_];
    if (half->count > 0 && half->file != file) {
        const int rc = flush(context);
        if (rc != SQLITE_OK)
            return rc;
    }
    if (half->count == kSfsWriteBehindBlocks) {
        int rc = waitInFlight(context);
        if (rc != SQLITE_OK)
            return rc;
        SfsWriterThread* writer = SfsWriterThread::instance();
        rewind(*half);
        bool posted = false;
        if (writer) {
            // Set before the post: the writer thread may start at once.
            inFlight_ = filling_;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                busy_.store(true, std::memory_order_relaxed);
                result_ = SQLITE_OK;
            }
            posted = writer->post(context, this);
            if (!posted) {
                inFlight_ = -1;
                busy_.store(false, std::memory_order_relaxed);
            }
        }
        if (posted) {
            filling_ = 1 - filling_;
            half = &halves_[filling_];
        } else {
            rc = writeHere(context, *half);
            if (rc != SQLITE_OK)
                return rc;
        }
    }
    // A block written again replaces its earlier bytes: nothing read or
    // synced them in between.
    int slot = 0;
    while (slot < half->count && half->positions[slot] != position)
        ++slot;
    std::memcpy(half->clear + kSfsBlockSize * slot, clear, kSfsBlockSize);
    half->positions[slot] = position;
    half->needsTag[slot] = needsTag;
    half->file = file;
    half->count = std::max(half->count, slot + 1);
    return SQLITE_OK;
}

int SfsWriteBehind::flush(SfsContext* context)
{
    int rc = waitInFlight(context);
    if (rc != SQLITE_OK)
        return rc;
    Half& half = halves_[filling_];
    return half.count == 0 ? SQLITE_OK : writeHere(context, half);
}

bool SfsWriteBehind::holdsFor(const sqlite3_file* file) const
{
    for (const Half& half : halves_) {
        if (half.count > 0 && half.file == file)
            return true;
    }
    return false;
}

void SfsWriteBehind::redirect(const sqlite3_file* from, sqlite3_file* to)
{
    for (Half& half : halves_) {
        if (half.file == from)
            half.file = to;
    }
}
