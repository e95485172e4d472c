#pragma once

#include <cmath>
#include <cstdint>

// Audio inside the engine: 16 kHz mono, blocks of 10 ms, frames of 20 ms.
namespace AudioFormat {
constexpr int SampleRate = 16000;
constexpr int BlockSamples = 160;
constexpr int FrameSamples = 320;
}  // namespace AudioFormat

// Float samples in [-1, 1] against the 16-bit scale the processing stage
// works on: positive values span 32767, the others 32768.
inline float unitToPcmScale(float sample)
{
    return sample > 0.0f ? sample * 32767.0f : sample * 32768.0f;
}

inline float pcmScaleToUnit(float sample)
{
    return sample > 0.0f ? sample * (1.0f / 32767.0f) : sample * (1.0f / 32768.0f);
}

// Rounds half away from zero and saturates; NaN gives 0.
inline int16_t pcmScaleToInt16(float sample)
{
    if (sample >= 32766.5f)
        return 32767;
    if (sample <= -32767.5f)
        return -32768;
    if (!(sample == sample))
        return 0;
    return static_cast<int16_t>(std::lround(sample));
}
