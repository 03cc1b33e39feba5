#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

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

/** The largest magnitude of the samples, found in the same one pass as whether they are all finite
    (`finite`); the peak means nothing when they are not. Four samples at a time where the processor
    has the instructions (the compiler will not turn a floating-point maximum into them by itself). */
inline float finitePeak (const float* samples, int numSamples, bool& finite) noexcept
{
    int i = 0;
    float largest = 0.0f;
    std::uint32_t nonFinite = 0;
#if defined(__SSE2__)
    const __m128i exponent = _mm_set1_epi32 (0x7f800000);
    const __m128i magnitudeBits = _mm_set1_epi32 (0x7fffffff);
    __m128 peak = _mm_setzero_ps();
    __m128i bad = _mm_setzero_si128();
    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128i bits = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (samples + i));
        bad = _mm_or_si128 (bad, _mm_cmpeq_epi32 (_mm_and_si128 (bits, exponent), exponent));
        peak = _mm_max_ps (peak, _mm_castsi128_ps (_mm_and_si128 (bits, magnitudeBits)));
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peak);
    largest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    nonFinite = (std::uint32_t) _mm_movemask_epi8 (bad);
#endif
    for (; i < numSamples; ++i)
    {
        nonFinite |= (std::bit_cast<std::uint32_t> (samples[i]) & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
        largest = std::max (largest, std::abs (samples[i]));
    }
    finite = nonFinite == 0;
    return largest;
}

/** Replaces every NaN or infinite sample by silence. */
inline void silenceNonFinite (float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}
} // namespace kolvane
