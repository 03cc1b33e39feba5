#pragma once

#include <algorithm>
#include <cmath>

namespace kolvane
{
/** One second-order section, direct form I, coefficients normalised so that a0 = 1. */
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    void resetState() noexcept { x1 = x2 = y1 = y2 = 0.0f; }

    /** Low-pass of the audio-EQ cookbook, in single precision: the same values as a span of
        lowPassCoefficients gives. */
    void setLowPass (float cutoffHz, float q, float sampleRate) noexcept;

    /** Band-pass of the audio-EQ cookbook with 0 dB peak gain, in single precision. */
    void setBandPass (float centreHz, float sampleRate, float q) noexcept
    {
        const float w0 = 6.2831855f * centreHz / sampleRate;
        const float cs = std::cos (w0);
        const float alpha = std::sin (w0) / (2.0f * std::max (q, 0.1f));
        const float k = 1.0f / (1.0f + alpha);
        b0 = alpha * k;
        b1 = 0.0f;
        b2 = -alpha * k;
        a1 = -2.0f * cs * k;
        a2 = (1.0f - alpha) * k;
    }

    /** Takes another section's response and keeps this one's own state. */
    void copyCoefficientsFrom (const Biquad& other) noexcept
    {
        b0 = other.b0;
        b1 = other.b1;
        b2 = other.b2;
        a1 = other.a1;
        a2 = other.a2;
    }

    float processSample (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};
/** The low-pass's angle per sample for its cutoff. */
inline float lowPassAngle (float cutoffHz, float sampleRate) noexcept { return 6.2831855f * cutoffHz / sampleRate; }

/** The low-pass's coefficients (b2 is b0) from the sine and cosine of its angle and its Q. */
inline void lowPassFromSineAndCosine (float sn, float cs, float q, float& b0, float& b1, float& a1, float& a2) noexcept
{
    const float alpha = sn / (2.0f * (q < 0.01f ? 0.01f : q));
    const float k = 1.0f / (1.0f + alpha);
    b0 = (1.0f - cs) * 0.5f * k;
    b1 = (1.0f - cs) * k;
    a1 = -2.0f * cs * k;
    a2 = (1.0f - alpha) * k;
}

/** The low-pass's coefficients (b2 is b0) from its cutoff and Q. The library's sine and cosine are
    kept: a resonant filter's response moves with a unit in the last place of its coefficients, and
    the float nearest the true sine (which double precision gives) is not always the library's. */
inline void lowPassCoefficients (float cutoffHz, float q, float sampleRate, float& b0, float& b1, float& a1, float& a2) noexcept
{
    const float w0 = lowPassAngle (cutoffHz, sampleRate);
    lowPassFromSineAndCosine (std::sin (w0), std::cos (w0), q, b0, b1, a1, a2);
}

inline void Biquad::setLowPass (float cutoffHz, float q, float sampleRate) noexcept
{
    lowPassCoefficients (cutoffHz, q, sampleRate, b0, b1, a1, a2);
    b2 = b0;
}
} // namespace kolvane
