#pragma once

#include "dsp/Biquad.h"

#include <algorithm>
#include <cmath>

namespace kolvane
{
/** Cutoff in hertz: 20 x 1000^c, moved up to two octaves by the shape w, less the share an
    envelope at depth d takes over. Kept below 0.49 of the sample rate where 20 kHz would not be. */
inline float filterCutoffHz (float c, float w, float depth, float sampleRate) noexcept
{
    const float hz = 20.0f * std::exp (6.9078f * c) * std::exp2 (2.0f * w * (1.0f - depth));
    return std::clamp (hz, 20.0f, std::min (20000.0f, 0.49f * sampleRate));
}

/** Q of the free-running filter: 0.5 x 16^r, with no shape. */
inline float filterQ (float r) noexcept { return 0.5f * std::exp (2.7726f * r); }

/** Q of the sequenced filter: the resonance step's own shape moves it, within 0.5..20. */
inline float sequencedFilterQ (float r, float w, float depth) noexcept
{
    return std::clamp (filterQ (r) * std::exp2 (2.0f * w * (1.0f - depth)), 0.5f, 20.0f);
}

/** The filter slot on one pair of samples; with one channel the right sample follows the left. */
inline void processFilterSlot (float& left, float& right, bool stereo, Biquad& filterLeft, Biquad& filterRight,
                               bool enabled, float mix) noexcept
{
    if (! enabled)
        return;

    const float x = left;
    left = x + mix * (filterLeft.processSample (x) - x);

    if (! stereo)
    {
        right = left;
        return;
    }
    const float xr = right;
    right = xr + mix * (filterRight.processSample (xr) - xr);
}
} // namespace kolvane
