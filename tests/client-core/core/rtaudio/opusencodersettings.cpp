/*
 * Stands between the code under test and libopus: the linker sends opus_encoder_ctl calls to the
 * wrapper, which notes even-numbered requests with their value and passes them on.
 */
#include "opusencodersettings.h"

#include <opus/opus.h>

#include <cstdarg>
#include <mutex>

extern "C" int __real_opus_encoder_ctl(OpusEncoder* st, int request, ...);

namespace {
std::mutex g_encoderSettingsMutex;
std::vector<std::pair<int, int>> g_encoderSettings;
}  // namespace

extern "C" int __wrap_opus_encoder_ctl(OpusEncoder* st, int request, ...)
{
    va_list args;
    va_start(args, request);
    int result;
    if (request % 2 == 0) {  // a SET request: one value
        const opus_int32 value = va_arg(args, opus_int32);
        {
            // The lock is released before libopus is called, so it guards the list alone.
            std::lock_guard<std::mutex> lock(g_encoderSettingsMutex);
            g_encoderSettings.emplace_back(request, value);
        }
        result = __real_opus_encoder_ctl(st, request, value);
    } else {  // a GET request: where to put it
        opus_int32* value = va_arg(args, opus_int32*);
        result = __real_opus_encoder_ctl(st, request, value);
    }
    va_end(args);
    return result;
}

std::vector<std::pair<int, int>> takeOpusEncoderSettings()
{
    std::lock_guard<std::mutex> lock(g_encoderSettingsMutex);
    std::vector<std::pair<int, int>> settings;
    // The swap leaves the shared list empty, so the next call starts afresh.
    settings.swap(g_encoderSettings);
    return settings;
}
