#pragma once

#include "dsp/Biquad.h"
#include "dsp/FastMath.h"
#include "dsp/Memo.h"

#include <algorithm>
#include <cmath>

namespace kolvane
{
/** The cutoff before its shape, 20 x 1000^c: the part that stands still while a step's shape moves. */
inline float unshapedCutoffHz (float c) noexcept { return 20.0f * std::exp (6.9078f * c); }

/** The cutoff from its unshaped value: exactly filterCutoffHz for the c that gave `unshaped`. */
inline float shapedCutoffHz (float unshaped, float w, float depth, float sampleRate) noexcept
{
    const float hz = unshaped * (float) exp2Double (2.0f * w * (1.0f - depth));
    const float top = std::min (20000.0f, 0.49f * sampleRate);
    return hz < 20.0f ? 20.0f : (hz > top ? top : hz);
}

/** Cutoff in hertz: 20 x 1000^c, moved up to two octaves by the shape w, less the share an
    envelope at depth d takes over. Kept below 0.49 of the sample rate where 20 kHz would not be. */
inline float filterCutoffHz (float c, float w, float depth, float sampleRate) noexcept
{
    return shapedCutoffHz (unshapedCutoffHz (c), w, depth, sampleRate);
}

/** Q of the free-running filter: 0.5 x 16^r, with no shape. */
inline float filterQ (float r) noexcept { return 0.5f * std::exp (2.7726f * r); }

/** The sequenced Q from the free-running one: exactly sequencedFilterQ for the r that gave `unshaped`. */
inline float shapedFilterQ (float unshaped, float w, float depth) noexcept
{
    const float q = unshaped * (float) exp2Double (2.0f * w * (1.0f - depth));
    return q < 0.5f ? 0.5f : (q > 20.0f ? 20.0f : q);
}

/** Q of the sequenced filter: the resonance step's own shape moves it, within 0.5..20. */
inline float sequencedFilterQ (float r, float w, float depth) noexcept { return shapedFilterQ (filterQ (r), w, depth); }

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

/** The filter module: one low-pass response shared by both channels. A step's shape moves the cutoff
    and Q at every sample while the settings under it mostly stand still, so the exponentials of those
    settings are kept apart from the shaped results. */
struct FilterModule
{
    Biquad left, right;
    Memo<1> unshapedCutoff; // cutoff
    Memo<1> freeQ;          // resonance
    struct Tuning
    {
        Memo<2> inputs; // cutoff in hertz and Q
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    } tuning;

    /** Silence in both memories, and every tuning forgotten (the sample rate may have changed). */
    void reset() noexcept
    {
        left.resetState();
        right.resetState();
        unshapedCutoff.forget();
        freeQ.forget();
        tuning.inputs.forget();
    }

    bool isFinite() const noexcept
    {
        return std::isfinite (left.x1 + left.x2 + left.y1 + left.y2 + right.x1 + right.x2 + right.y1 + right.y2);
    }
};

/** A span's low-pass coefficients, one per sample (b2 is b0). */
struct LowPassRows
{
    float *b0, *b1, *a1, *a2;
};

/** The filter's retuning over a span of `n` samples: the shaped cutoff and Q of each sample
    (shapedCutoffHz, and shapedFilterQ where `resonanceShape` is given, else the unshaped Q as it is)
    and their coefficients, the same values lowPassCoefficients gives for each. While cutoff and Q
    stand still the tuning's remembered coefficients serve; where they move, every sample's are
    worked out in loops that become SIMD code, but for the library's sine and cosine. */
void tuneLowPassSpan (FilterModule::Tuning& tuning, const float* unshapedHz, const float* cutoffShape, float cutoffDepth,
                      const float* unshapedQ, const float* resonanceShape, float resonanceDepth, float sampleRate, int n,
                      LowPassRows rows) noexcept;
} // namespace kolvane
