#pragma once

#include <algorithm>
#include <cmath>

#include "dsp/FastTanh.h"

namespace kolvane
{
enum LimiterLaw
{
    softClip = 0,
    hardLimit = 1
};

/** Drive gain of the limiter: 0..1 spans 0..+12 dB. */
inline float limiterDriveGain (float drive) noexcept { return std::pow (10.0f, drive * 12.0f / 20.0f); }

/** The ceiling as a linear amplitude, never below -80 dBFS. */
inline float limiterCeiling (float ceiling) noexcept { return std::max (ceiling, 0.0001f); }

/** One sample through the limiter law; the output never exceeds the ceiling in magnitude. A NaN stays
    a NaN (for the processing pass to catch) rather than becoming a full-scale -ceiling. */
inline float limitSample (int law, float x, float gain, float ceiling) noexcept
{
    if (law == hardLimit)
        return std::clamp (gain * x, -ceiling, ceiling);
    return ceiling * tanhFromExp (gain * x / ceiling);
}
} // namespace kolvane
