#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace kolvane
{
/** True when every sample is a finite number: one pass without branches, cheap enough for every block.
    A float is a NaN or an infinity exactly when its exponent bits are all set; or-ing those tests lets
    the compiler check several samples per instruction. */
inline bool allFinite (const float* samples, int numSamples) noexcept
{
    std::uint32_t nonFinite = 0;
    for (int i = 0; i < numSamples; ++i)
        nonFinite |= (std::bit_cast<std::uint32_t> (samples[i]) & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
    return nonFinite == 0;
}

/** Replaces every NaN or infinite sample by silence. */
inline void silenceNonFinite (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}
} // namespace kolvane
