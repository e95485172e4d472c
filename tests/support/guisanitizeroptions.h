#pragma once

// Sanitizer settings of the test mains that create a QApplication. Include
// from exactly one file of an executable.

#if defined(__SANITIZE_ADDRESS__)
// Qt's offscreen platform never frees the screen and cursor it creates in
// the application object's constructor. Full allocation stacks (Qt has no
// frame pointers) let the suppression name that one place.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}
#endif
