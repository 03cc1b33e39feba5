#pragma once

#include "dsp/Saturation.h"

#include <cmath>

namespace kolvane
{
/** The antiderivative of shapeSample (curve, x) in x, zero at x = 0, in double precision: the
    difference of two values divided by the difference of their inputs must stay accurate when the
    inputs lie close together. */
double shapeAntiderivative (const SaturationCurve& curve, double x) noexcept;

/** The antiderivative of driveSoftClip, zero at 0. */
double softClipAntiderivative (double x) noexcept;

/** First-order antiderivative anti-aliasing of one memoryless curve on one channel: the output is
    the curve's mean over the straight line from the previous input to this one, (F(x) - F(x0)) /
    (x - x0), which acts like the curve followed by a one-sample average and folds far less of its
    harmonics back. It lags the input by half a sample; `midpoint` gives the input delayed alike. */
struct AntialiasedCurve
{
    double previous = 0.0;
    double previousIntegral = 0.0;
    /** Markers in `curve.type`: nothing integrated since a skip or reset, or the soft clip's integral. */
    static constexpr int noIntegral = -2, softClipIntegral = -3;
    /** The curve previousIntegral was worked out with. */
    SaturationCurve curve { noIntegral, 0.0f, 0.0f, 0.0f };

    /** Inputs closer than this take the curve at their midpoint: the quotient is ill-conditioned
        there, and the midpoint is its limit. */
    static constexpr double closeInputs = 1.0e-6;
    /** Whether two inputs lie far enough apart for the quotient. */
    static bool farApart (double before, double now) noexcept { return std::abs (now - before) > closeInputs; }

    float shape (const SaturationCurve& c, float x) noexcept;
    /** `n` inputs in place, each becoming its dry share (`midpoint`) moved towards its shape by
        `mix`: exactly `midpoint` and `shape` sample after sample, with the curve looked at once. */
    void shapeMixed (const SaturationCurve& c, float mix, float* x, int n) noexcept;
    /** `hostSamples` host samples of `factor` sub-samples each in place, host sample i with the curve
        `curves[i]` and the mix `mixes[i]`: exactly shapeMixed on each host sample's sub-samples in
        turn, worked as loops over runs of host samples whose curves have the same form, at most
        mostSubSamples sub-samples (mostHostSamples host samples) at a time. */
    void shapeSpan (const SaturationCurve* curves, const float* mixes, int hostSamples, int factor, float* x) noexcept;
    // (`mixes` may be null: the shaped values alone, as `shape` gives them.)
    static constexpr int mostHostSamples = 128, mostSubSamples = 128;
    float softClip (float x) noexcept;
    float midpoint (float x) const noexcept { return (float) (0.5 * (previous + (double) x)); }
    /** Takes an input without shaping it (the stage is switched off), so a later shape starts from it. */
    void skip (float x) noexcept
    {
        previous = x;
        curve.type = noIntegral;
        previousIntegral = 0.0;
    }

    void reset() noexcept { *this = {}; }
};
} // namespace kolvane
