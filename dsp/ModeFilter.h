#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace kolvane
{
/** One sample through a trapezoidal state-variable band-pass: its memories ic1 and ic2 move on, and the
    band-pass node comes back in v1 (the output before its 1/Q scale). For one mode (floats) or a group
    of modes side by side (vectors of lanes, with the same input in every lane); everything by
    reference, so that a group of the wide build's lanes is never passed in a way the plain build would
    pass it differently. */
template <typename T, typename X>
[[gnu::always_inline]] inline void modeStepInto (X x, const T& a1, const T& a2, const T& a3, T& ic1, T& ic2, T& v1) noexcept
{
    const T v3 = x - ic2;
    v1 = a1 * ic1 + a2 * v3;
    const T v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2.0f * v1 - ic1;
    ic2 = 2.0f * v2 - ic2;
}

/** modeStepInto, giving back the band-pass node. */
template <typename T, typename X>
[[gnu::always_inline]] inline T modeStep (X x, T a1, T a2, T a3, T& ic1, T& ic2) noexcept
{
    T v1;
    modeStepInto (x, a1, a2, a3, ic1, ic2, v1);
    return v1;
}

/** A band-pass with 0 dB peak gain: the same response as Biquad::setBandPass (both are the bilinear
    transform of s/Q / (s^2 + s/Q + 1), prewarped at the centre), built as a trapezoidal
    state-variable filter. Its state is a pair of integrator memories, which stay in scale when the
    tuning moves; a direct-form filter at a Q of a thousand and more keeps output history that, once
    retuned to a low note, rings out up to hundreds of times too loud. */
struct ModeFilter
{
    float k = 10.0f;            // 1 / Q
    float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1 = 0.0f, ic2 = 0.0f;

    void resetState() noexcept { ic1 = ic2 = 0.0f; }

    void setBandPass (float centreHz, float sampleRate, float q) noexcept
    {
        const float g = std::tan (3.14159265f * centreHz / sampleRate);
        k = 1.0f / std::max (q, 0.1f);
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    void copyCoefficientsFrom (const ModeFilter& other) noexcept
    {
        k = other.k;
        a1 = other.a1;
        a2 = other.a2;
        a3 = other.a3;
    }

    float processSample (float x) noexcept { return k * modeStep (x, a1, a2, a3, ic1, ic2); }
};

/** N ModeFilters side by side, one array per coefficient and per memory, so that one sample of every
    mode runs as a few wide operations. Each mode computes exactly what a ModeFilter with the same
    tuning computes, operation for operation. */
template <std::size_t N>
struct ModeBank
{
    std::array<float, N> k, a1, a2, a3, ic1, ic2;

    ModeBank() noexcept
    {
        const ModeFilter untuned;
        for (std::size_t m = 0; m < N; ++m)
            setMode (m, untuned);
        resetState();
    }

    void resetState() noexcept
    {
        ic1.fill (0.0f);
        ic2.fill (0.0f);
    }

    void setBandPass (std::size_t m, float centreHz, float sampleRate, float q) noexcept
    {
        ModeFilter tuned;
        tuned.setBandPass (centreHz, sampleRate, q);
        setMode (m, tuned);
    }

    /** Takes a filter's tuning for mode m and keeps the mode's memories. */
    void setMode (std::size_t m, const ModeFilter& f) noexcept
    {
        k[m] = f.k;
        a1[m] = f.a1;
        a2[m] = f.a2;
        a3[m] = f.a3;
    }

    void copyCoefficientsFrom (std::size_t m, const ModeBank& other) noexcept
    {
        k[m] = other.k[m];
        a1[m] = other.a1[m];
        a2[m] = other.a2[m];
        a3[m] = other.a3[m];
    }

    /** Mode m as a stand-alone filter (tuning and memories). */
    ModeFilter mode (std::size_t m) const noexcept
    {
        ModeFilter f;
        f.k = k[m];
        f.a1 = a1[m];
        f.a2 = a2[m];
        f.a3 = a3[m];
        f.ic1 = ic1[m];
        f.ic2 = ic2[m];
        return f;
    }

    /** One input sample through every mode; out[m] is mode m's output. */
    void process (float x, std::array<float, N>& out) noexcept
    {
        for (std::size_t m = 0; m < N; ++m)
            out[m] = k[m] * modeStep (x, a1[m], a2[m], a3[m], ic1[m], ic2[m]);
    }
};
} // namespace kolvane
