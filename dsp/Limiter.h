#pragma once

#include <algorithm>
#include <cmath>

#include "dsp/FastMath.h"
#include "dsp/Memo.h"

namespace kolvane
{
enum class LimiterLaw : int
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
inline float limitSample (LimiterLaw law, float x, float gain, float ceiling) noexcept
{
    if (law == LimiterLaw::hardLimit)
        return std::clamp (gain * x, -ceiling, ceiling);
    return ceiling * tanhApprox (gain * x / ceiling);
}

/** The law over `n` host samples of `factor` sub-samples each (1, 2, 4 or 8), in place: every sub-sample
    of host sample i with gains[i] and ceilings[i], exactly as limitSample gives it. */
void limitSpan (float* x, int n, int factor, const float* gains, const float* ceilings, LimiterLaw law) noexcept;

/** The limiter's drive gain, worked out only when the drive moves. */
struct LimiterModule
{
    Memo<1> driveGain;

    float gain (float drive) noexcept { return driveGain (limiterDriveGain, drive); }
    void reset() noexcept { driveGain.forget(); }
};
} // namespace kolvane
