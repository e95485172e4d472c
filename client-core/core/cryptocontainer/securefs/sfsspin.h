#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// One step of a short busy wait for another thread.
inline void sfsSpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}
