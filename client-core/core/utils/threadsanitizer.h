#pragma once

// Qt's event queue synchronises through code that ThreadSanitizer cannot see,
// so hand-offs through it are announced here: a release on the posting side
// pairs with an acquire on the handling side. Both do nothing in other builds.

#if defined(__SANITIZE_THREAD__)
#define ZORVEK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZORVEK_THREAD_SANITIZER 1
#endif
#endif

#ifdef ZORVEK_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
inline void tsanRelease(const void* address) { __tsan_release(const_cast<void*>(address)); }
inline void tsanAcquire(const void* address) { __tsan_acquire(const_cast<void*>(address)); }
#else
inline void tsanRelease(const void*) {}
inline void tsanAcquire(const void*) {}
#endif

#include <utility>

// A stretch of code on either side of such a hand-over that reads and writes
// the handed state: it acquires the key as it starts and releases it as it
// ends, so that each side sees the other's last stretch.
class TsanHandOverScope
{
public:
    explicit TsanHandOverScope(const void* key)
        : key_(key)
    {
        tsanAcquire(key_);
    }
    ~TsanHandOverScope() { tsanRelease(key_); }
    TsanHandOverScope(const TsanHandOverScope&) = delete;
    TsanHandOverScope& operator=(const TsanHandOverScope&) = delete;

private:
    const void* key_;
};

// The last member of a functor handed to Qt's queue: Qt moves the functor
// into its event on the posting thread, and this member's move, which follows
// the moves of the members declared before it, releases; the functor acquires
// through it on the receiving thread before it reads the others.
class TsanQueuedHandOver
{
public:
    TsanQueuedHandOver() = default;
    TsanQueuedHandOver(const TsanQueuedHandOver&) { tsanRelease(this); }
    TsanQueuedHandOver(TsanQueuedHandOver&&) noexcept { tsanRelease(this); }
    TsanQueuedHandOver& operator=(const TsanQueuedHandOver&) = delete;
    TsanQueuedHandOver& operator=(TsanQueuedHandOver&&) = delete;

    void acquire() const { tsanAcquire(this); }
};

template <typename Fn>
struct TsanQueuedCall
{
    Fn fn;
    TsanQueuedHandOver handOver;

    decltype(auto) operator()()
    {
        handOver.acquire();
        return fn();
    }
};

// A functor for QMetaObject::invokeMethod whose hand-over to the receiver's
// thread the thread checker sees.
template <typename Fn>
TsanQueuedCall<Fn> tsanQueued(Fn fn)
{
    return TsanQueuedCall<Fn>{std::move(fn), {}};
}

// One process-wide point for arguments of queued signals: the thread that
// copies an annotated argument into Qt's event releases it, and a receiver
// acquires it before Qt hands the copy on (a core component does so in its
// event filter for every queued call).
inline const void* tsanQueuedArgumentsKey()
{
    static const char key = 0;
    return &key;
}
