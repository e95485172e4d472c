#pragma once

// The thread checker's settings of a program's main: Qt comes uninstrumented,
// so the accesses its own code makes through intercepted calls (memmove,
// free, pthread) are left out, and in a ZORVEK_TSAN build the committed
// suppressions of the hand-overs made inside Qt are read. Include from
// exactly one file of an executable.

#include "core/utils/threadsanitizer.h"

#if defined(ZORVEK_THREAD_SANITIZER)
#if defined(ZORVEK_TSAN_SUPPRESSIONS)
extern "C" const char* __tsan_default_options()
{
    return "ignore_noninstrumented_modules=1 suppressions=" ZORVEK_TSAN_SUPPRESSIONS;
}
#else
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif
#endif
