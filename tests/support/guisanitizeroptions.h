#pragma once

// Sanitizer settings of the test mains and of the programs the tests start.
// Include from exactly one file of an executable.

#if defined(__SANITIZE_ADDRESS__) && defined(ZORVEK_SANITIZED_ALONE)
// A sanitized executable over an uninstrumented main: the main cannot look
// away while the application object is made, so full allocation stacks (Qt
// has no frame pointers) let the suppression name that one place. It renders
// nothing: the slow unwinder's deadlock in libgcc under Mesa's JIT (below)
// does not arise.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}
#elif defined(__SANITIZE_ADDRESS__)
// The committed suppressions come in through the ZORVEK_ASAN build. Stacks
// stay fast-unwound: the slow unwinder, called for an allocation that libgcc
// makes under its frame table lock, takes that lock again and hangs the
// process once Mesa's llvmpipe has registered its JIT code.
#ifdef ZORVEK_LSAN_SUPPRESSIONS
extern "C" const char* __lsan_default_options() { return "suppressions=" ZORVEK_LSAN_SUPPRESSIONS; }
#endif
#endif

#if defined(__SANITIZE_ADDRESS__) && !defined(ZORVEK_SANITIZED_ALONE)
#include <sanitizer/lsan_interface.h>

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>
#endif

// Made just before the application object, ended just after it: Qt's
// platform layer never frees the screen and cursor that object's constructor
// creates, and the leak checker looks away from them (and from them only).
class ApplicationLeakPause
{
public:
#if defined(__SANITIZE_ADDRESS__) && !defined(ZORVEK_SANITIZED_ALONE)
    ApplicationLeakPause() { __lsan_disable(); }
    void end()
    {
        if (!ended_)
            __lsan_enable();
        ended_ = true;
    }
    ~ApplicationLeakPause() { end(); }

private:
    bool ended_ = false;
#else
    void end() {}
#endif
};

// Called before the application object ends. Mesa's GL driver is unloaded
// with the display then, and the blocks that only its static data still
// points to would look leaked at exit: kept loaded, they stay reachable.
inline void keepGlDriversLoaded()
{
#if defined(__SANITIZE_ADDRESS__) && !defined(ZORVEK_SANITIZED_ALONE)
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                static_cast<std::vector<std::string>*>(found)->push_back(info->dlpi_name);
            return 0;
        },
        &drivers);
    // Opened outside the iteration, which holds the loader's lock.
    for (const std::string& driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}
