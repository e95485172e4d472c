#include "core/components/safeqthread.h"
#include "core/utils/blockingqueuedcall.h"

#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// OpenSSL's allocations, each tagged with whether the watched thread made it,
// so that what that thread still holds can be counted.
struct AllocationTag
{
    alignas(std::max_align_t) bool watched;
};

std::atomic<bool> watchedSet{false};
pthread_t watchedThread;
std::atomic<long> watchedLive{0};

void* countingMalloc(size_t size, const char*, int)
{
    auto* tag = static_cast<AllocationTag*>(std::malloc(sizeof(AllocationTag) + size));
    if (!tag)
        return nullptr;
    tag->watched = watchedSet.load() && pthread_equal(pthread_self(), watchedThread);
    if (tag->watched)
        ++watchedLive;
    return tag + 1;
}

void* countingRealloc(void* pointer, size_t size, const char* file, int line)
{
    if (!pointer)
        return countingMalloc(size, file, line);
    auto* tag = static_cast<AllocationTag*>(std::realloc(static_cast<AllocationTag*>(pointer) - 1,
                                                         sizeof(AllocationTag) + size));
    return tag ? tag + 1 : nullptr;
}

void countingFree(void* pointer, const char*, int)
{
    if (!pointer)
        return;
    auto* tag = static_cast<AllocationTag*>(pointer) - 1;
    if (tag->watched)
        --watchedLive;
    std::free(tag);
}

// In a fresh process: what a thread that drew random bytes still holds of
// OpenSSL when it reports finished, after which wait() returns. The exit
// code is that count, capped; 100 when the counting could not be set up.
[[noreturn]] void exitWithOpenSslStateLeftAtFinish()
{
    if (!CRYPTO_set_mem_functions(countingMalloc, countingRealloc, countingFree)) {
        std::fprintf(stderr, "OpenSSL allocated before the test\n");
        std::_Exit(100);
    }
    // The library's global state is made here, not on the watched thread.
    unsigned char bytes[8];
    RAND_bytes(bytes, sizeof bytes);

    auto thread = std::make_shared<SafeQThread>("OpenSslStateThread");
    std::atomic<long> atFinish{-1};
    QObject::connect(thread.get(), &QThread::finished, thread->contextObject(), [&] { atFinish = watchedLive.load(); },
                     Qt::DirectConnection);
    thread->start();
    invokeBlockingQueued(thread->contextObject(), [&] {
        watchedThread = pthread_self();
        watchedSet = true;
        RAND_bytes(bytes, sizeof bytes);
    });
    const long drawn = watchedLive.load();
    thread->quit();
    thread->wait();
    std::fprintf(stderr, "held after the draw: %ld, at finish: %ld\n", drawn, atFinish.load());
    std::_Exit(drawn > 0 ? int(qBound(0L, atFinish.load(), 99L)) : 101);
}

}  // namespace

// Freed only by the thread's exit handlers, which run after wait() has
// returned, the state of a thread could be freed while a program that has
// just stopped its threads is ending, as OpenSSL's clean-up at exit frees the
// same structures: the process then aborts with a double free.
TEST(SafeQThreadTest, AThreadHoldsNoOpenSslStateOnceItReportsFinished)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithOpenSslStateLeftAtFinish(), ::testing::ExitedWithCode(0), "at finish: 0");
}
