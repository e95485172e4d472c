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

// One process-wide point for arguments of queued signals: the thread that
// copies an annotated argument into Qt's event releases it, and a receiver
// acquires it before Qt hands the copy on (a core component does so in its
// event filter for every queued call).
inline const void* tsanQueuedArgumentsKey()
{
    static const char key = 0;
    return &key;
}
