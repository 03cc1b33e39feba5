#pragma once

#include <cmath>

namespace kolvane
{
/** True when every sample is a finite number: one pass without branches, cheap enough for every block. */
inline bool allFinite (const float* samples, int numSamples) noexcept
{
    bool finite = true;
    for (int i = 0; i < numSamples; ++i)
        finite &= std::isfinite (samples[i]);
    return finite;
}

/** Replaces every NaN or infinite sample by silence. */
inline void silenceNonFinite (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}
} // namespace kolvane
