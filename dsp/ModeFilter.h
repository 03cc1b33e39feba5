#pragma once

#include <algorithm>
#include <cmath>

namespace kolvane
{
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

    float processSample (float x) noexcept
    {
        const float v3 = x - ic2;
        const float v1 = a1 * ic1 + a2 * v3;
        const float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0f * v1 - ic1;
        ic2 = 2.0f * v2 - ic2;
        return k * v1;
    }
};
} // namespace kolvane
