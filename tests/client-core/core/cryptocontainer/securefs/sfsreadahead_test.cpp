#include "core/cryptocontainer/securefs/sfsblockcipher.h"
#include "core/cryptocontainer/securefs/sfscontext.h"
#include "core/cryptocontainer/securefs/sfsdecryptpool.h"
#include "core/cryptocontainer/securefs/sfsreadahead.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBlocks = 48;

// Plain block `index`: its index, then a byte of its own.
std::vector<unsigned char> plainBlock(int64_t index)
{
    std::vector<unsigned char> block(kSfsBlockSize, static_cast<unsigned char>(0x5a ^ (index * 7)));
    std::memcpy(block.data(), &index, sizeof index);
    return block;
}

enum class Fault
{
    None,
    // The read fails.
    Fails,
    // The read ends before the block, the rest zeroed.
    Short,
    // The read waits until released.
    Blocks,
};

// A wrapped file of kBlocks encrypted blocks, block i at (i + 1) blocks, as
// the layer lays them out; reads that reach `faultBlock` meet `fault`.
struct FakeFile
{
    sqlite3_file base;
    std::vector<unsigned char> bytes;
    Fault fault = Fault::None;
    int64_t faultBlock = -1;
    std::atomic<int> reads{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;

    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

int fakeRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset)
{
    auto* f = reinterpret_cast<FakeFile*>(file);
    f->reads.fetch_add(1);
    const int64_t first = offset / kSfsBlockSize - 1;
    const bool hit = f->faultBlock >= first && f->faultBlock < first + amount / kSfsBlockSize;
    if (hit && f->fault == Fault::Blocks) {
        std::unique_lock<std::mutex> lock(f->mutex);
        f->entered = true;
        f->changed.notify_all();
        f->changed.wait(lock, [f] { return f->released; });
    }
    if (hit && f->fault == Fault::Fails)
        return SQLITE_IOERR_READ;
    const int64_t present = hit && f->fault == Fault::Short ? (f->faultBlock - first) * kSfsBlockSize : amount;
    std::memcpy(out, f->bytes.data() + offset, static_cast<size_t>(present));
    std::memset(static_cast<unsigned char*>(out) + present, 0, static_cast<size_t>(amount - present));
    return present < amount ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

const sqlite3_io_methods* fakeMethods()
{
    static const sqlite3_io_methods methods = [] {
        sqlite3_io_methods m{};
        m.iVersion = 1;
        m.xRead = fakeRead;
        return m;
    }();
    return &methods;
}

// The jobs a window hands out, run when and where the test says.
struct HeldJobs : SfsWindowJobs
{
    struct Job
    {
        SfsReadAhead* ahead;
        int slot;
        bool read;
    };

    void post(SfsReadAhead* ahead, int from, int to) override
    {
        for (int slot = from; slot < to; ++slot)
            hold(ahead, slot, false);
    }
    void postReads(SfsReadAhead* ahead, int count) override
    {
        for (int slot = 0; slot < count; slot += kSfsPoolReadBlocks)
            hold(ahead, slot, true);
    }
    // Runs the next `count` jobs, or all that are left.
    void run(size_t count = SIZE_MAX)
    {
        for (; next < jobs.size() && count > 0; ++next, --count) {
            const Job& job = jobs[next];
            if (job.read)
                job.ahead->readQueued(job.slot, cipher);
            else
                job.ahead->decryptQueued(job.slot, cipher);
            job.ahead->release();
        }
    }
    ~HeldJobs()
    {
        for (; next < jobs.size(); ++next)
            jobs[next].ahead->release();
    }

    std::vector<Job> jobs;
    size_t next = 0;
    SfsBlockCipher cipher;

private:
    void hold(SfsReadAhead* ahead, int slot, bool read)
    {
        ahead->retain();
        jobs.push_back(Job{ahead, slot, read});
    }
};

class SfsReadAheadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < kSfsKeyMaterialSize; ++i)
            context_.keyMaterial[i] = static_cast<unsigned char>(i * 13 + 1);
        file_.base.pMethods = fakeMethods();
        file_.bytes.assign(static_cast<size_t>(kSfsBlockSize * (kBlocks + 1)), 0);
        SfsBlockCipher cipher;
        for (int64_t i = 0; i < kBlocks; ++i) {
            ASSERT_TRUE(cipher.encrypt(context_.keyMaterial, kSfsBlockSize * i, plainBlock(i).data(),
                                       file_.bytes.data() + kSfsBlockSize * (i + 1)));
        }
        window_ = SfsReadAhead::create();
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override
    {
        if (window_)
            window_->release();
    }

    // Block `index` from the window at `generation`: "missing", "absent", or
    // whether it came out as written ("sound" or "wrong").
    std::string take(int64_t index, uint64_t generation)
    {
        std::vector<unsigned char> clear(kSfsBlockSize);
        const unsigned char* raw = nullptr;
        bool tagSound = false;
        switch (window_->take(index, generation, clear.data(), &raw, &tagSound)) {
        case SfsReadAhead::Absent:
            return "absent";
        case SfsReadAhead::Missing:
            return "missing";
        case SfsReadAhead::Encrypted:
            if (!decryptor_.decrypt(context_.keyMaterial, kSfsBlockSize * index, raw, clear.data()))
                return "wrong";
            break;
        case SfsReadAhead::Clear:
            break;
        }
        return clear == plainBlock(index) ? "sound" : "wrong";
    }

    // Fills the window with blocks 16..31, read by the reader: its buffer
    // then holds bytes no later fill may hand out as its own.
    void fillWithOtherBlocks()
    {
        ASSERT_EQ(window_->fill(&file_.base, 16, 16, 1, &context_, nullptr, nullptr), SQLITE_OK);
        ASSERT_TRUE(window_->reusable());
    }

    // Fills the window with blocks 0..15 for the pool to read, and runs its
    // first job, which reads blocks 0..3, until the read is under way and
    // waits for `file_.release()`.
    std::thread beginBlockedPoolRead(HeldJobs& jobs)
    {
        file_.fault = Fault::Blocks;
        file_.faultBlock = 2;
        EXPECT_EQ(window_->fill(&file_.base, 0, 16, 1, &context_, &jobs, nullptr), SQLITE_OK);
        std::thread pool([&jobs] { jobs.run(1); });
        file_.waitEntered();
        return pool;
    }

    SfsContext context_;
    FakeFile file_;
    SfsReadAhead* window_ = nullptr;
    SfsBlockCipher decryptor_;
};

}  // namespace

TEST_F(SfsReadAheadTest, ABlockWhoseReadFailedIsLeftToBeReadAloneNeverHandedOutStale)
{
    struct Case
    {
        const char* name;
        Fault fault;
        int64_t faultBlock;
        // Jobs of 4 blocks the pool runs before the reader comes.
        size_t poolJobs;
        // The blocks the failed read claimed.
        int missingFrom;
        int missingTo;
    };
    const Case cases[] = {
        {"nothing fails", Fault::None, -1, 1, 0, 0},
        {"the pool's read fails", Fault::Fails, 5, 4, 4, 8},
        {"the pool's read ends short", Fault::Short, 6, 4, 4, 8},
        {"the reader's read fails", Fault::Fails, 5, 0, 0, 16},
        {"the reader's read ends short", Fault::Short, 12, 0, 0, 16},
        {"the reader's read after the pool's first jobs fails", Fault::Fails, 13, 2, 8, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillWithOtherBlocks();
        file_.fault = c.fault;
        file_.faultBlock = c.faultBlock;
        HeldJobs jobs;
        ASSERT_EQ(window_->fill(&file_.base, 0, 16, 2, &context_, &jobs, nullptr), SQLITE_OK);
        ASSERT_EQ(jobs.jobs.size(), 4u);
        jobs.run(c.poolJobs);
        std::vector<std::string> taken;
        for (int64_t index = 0; index < 16; ++index) {
            taken.push_back(take(index, 2));
            const bool missing = index >= c.missingFrom && index < c.missingTo;
            EXPECT_EQ(taken.back(), missing ? "missing" : "sound") << "block " << index;
        }
        // What the pool has not run yet finds every block taken or left.
        const int reads = file_.reads.load();
        jobs.run();
        EXPECT_EQ(file_.reads.load(), reads);
        for (int64_t index = 0; index < 16; ++index)
            EXPECT_EQ(take(index, 2), taken[static_cast<size_t>(index)]) << "block " << index;
        EXPECT_TRUE(window_->reusable());
        file_.fault = Fault::None;
    }
}

TEST_F(SfsReadAheadTest, JobsOfAFillRunAfterTheWindowWasLeftOrFilledAgainHandOutOnlyTheNewBlocks)
{
    enum class Then
    {
        Cancel,
        RefillByTheReader,
        RefillDecryptedByThePool,
        RefillReadByThePool,
    };
    struct Case
    {
        const char* name;
        Then then;
        // Reads of the file by the old jobs.
        int oldJobReads;
        // What each of the blocks 0..15 of the old fill and 16..31 of the
        // new one comes out as.
        const char* oldBlocks;
        const char* newBlocks;
    };
    const Case cases[] = {
        {"left", Then::Cancel, 0, "missing", "absent"},
        {"filled again by the reader", Then::RefillByTheReader, 0, "absent", "sound"},
        {"filled again, the pool decrypting", Then::RefillDecryptedByThePool, 0, "absent", "sound"},
        // Its blocks are unread again: the old jobs read them for the new fill.
        {"filled again, the pool reading", Then::RefillReadByThePool, 4, "absent", "sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldJobs oldJobs;
        ASSERT_EQ(window_->fill(&file_.base, 0, 16, 1, &context_, &oldJobs, nullptr), SQLITE_OK);
        HeldJobs newJobs;
        const unsigned char* raw = nullptr;
        switch (c.then) {
        case Then::Cancel:
            window_->cancel();
            break;
        case Then::RefillByTheReader:
            ASSERT_TRUE(window_->reusable());
            ASSERT_EQ(window_->fill(&file_.base, 16, 16, 2, &context_, nullptr, nullptr), SQLITE_OK);
            break;
        case Then::RefillDecryptedByThePool:
            ASSERT_TRUE(window_->reusable());
            ASSERT_EQ(window_->fill(&file_.base, 16, 16, 2, &context_, &newJobs, &raw), SQLITE_OK);
            break;
        case Then::RefillReadByThePool:
            ASSERT_TRUE(window_->reusable());
            ASSERT_EQ(window_->fill(&file_.base, 16, 16, 2, &context_, &newJobs, nullptr), SQLITE_OK);
            break;
        }
        const int reads = file_.reads.load();
        oldJobs.run();
        EXPECT_EQ(file_.reads.load() - reads, c.oldJobReads);
        newJobs.run();
        for (int64_t index = 0; index < 16; ++index)
            EXPECT_EQ(take(index, 1), c.oldBlocks) << "block " << index;
        for (int64_t index = 16; index < 32; ++index)
            EXPECT_EQ(take(index, 2), c.newBlocks) << "block " << index;
        ASSERT_TRUE(window_->reusable());
    }
}

TEST_F(SfsReadAheadTest, TheReaderWaitsForAReadThePoolBeganInsteadOfReadingItAgain)
{
    HeldJobs jobs;
    std::thread pool = beginBlockedPoolRead(jobs);
    // Long against the reader's spinning, short for a test.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        file_.release();
    });
    EXPECT_EQ(take(1, 1), "sound");
    release.join();
    pool.join();
    EXPECT_EQ(file_.reads.load(), 1);
    for (int64_t index = 2; index < 4; ++index)
        EXPECT_EQ(take(index, 1), "sound") << "block " << index;
}

TEST_F(SfsReadAheadTest, AChildOfForkGivesUpAReadThePoolBeganInItsParent)
{
    // The child knows itself as one by the pool's fork handler.
    if (!SfsDecryptPool::instance())
        GTEST_SKIP() << "no pool on a single core";
    HeldJobs jobs;
    std::thread pool = beginBlockedPoolRead(jobs);
    const pid_t child = fork();
    if (child == 0) {
        // A wait for the read would never end.
        alarm(10);
        const bool missing = take(1, 1) == "missing";
        const bool reusable = window_->reusable();
        _exit(missing && !reusable ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    file_.release();
    pool.join();
    ASSERT_TRUE(WIFEXITED(status)) << "child stopped by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(take(1, 1), "sound");
}
