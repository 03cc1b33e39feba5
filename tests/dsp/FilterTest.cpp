#include "dsp/Filter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kolvane;

TEST (FilterMapping, cutoffAndQFollowTheirCurvesAndClamps)
{
    struct Case { float c, w, depth, sampleRate, expectedHz; };
    const Case cases[] = {
        { 0.566f, 0.0f, 0.0f, 48000.0f, 998.0f },    // the default cutoff
        { 0.0f, -1.0f, 0.0f, 48000.0f, 20.0f },      // 5 Hz by the curve, held at the floor
        { 1.0f, 0.0f, 0.0f, 48000.0f, 20000.0f },    // 20001 Hz by the curve, cut to the ceiling
        { 1.0f, 1.0f, 0.0f, 44100.0f, 20000.0f },
        { 0.5f, 1.0f, 1.0f, 48000.0f, 632.5f },      // an envelope at full depth removes the shape
        { 0.5f, 1.0f, 0.5f, 48000.0f, 1265.0f },     // at half depth the sweep is one octave
        { 0.5f, -1.0f, 0.5f, 48000.0f, 316.2f },
        { 1.0f, 0.0f, 0.0f, 32000.0f, 15680.0f },    // low rates stay below 0.49 of the rate
    };
    for (const auto& k : cases)
        EXPECT_NEAR (filterCutoffHz (k.c, k.w, k.depth, k.sampleRate), k.expectedHz, k.expectedHz * 0.002f)
            << "c " << k.c << " w " << k.w << " depth " << k.depth << " rate " << k.sampleRate;

    EXPECT_NEAR (filterQ (0.25f), 1.0f, 1.0e-3f);
    EXPECT_NEAR (filterQ (0.0f), 0.5f, 1.0e-6f);
    EXPECT_NEAR (filterQ (1.0f), 8.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (sequencedFilterQ (1.0f, 1.0f, 0.0f), 20.0f);  // 32 by the curve
    EXPECT_FLOAT_EQ (sequencedFilterQ (0.0f, -1.0f, 0.0f), 0.5f);  // 0.03 by the curve
    EXPECT_NEAR (sequencedFilterQ (0.25f, 1.0f, 1.0f), 1.0f, 1.0e-3f);
}

namespace
{
/** Gain of the filter at a frequency, measured by running a sine through it. */
double measuredGain (float cutoff, float q, float sampleRate, double frequency)
{
    Biquad filter;
    filter.setLowPass (cutoff, q, sampleRate);
    const int settle = (int) sampleRate;
    const int measure = (int) sampleRate;
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const double x = std::sin (2.0 * 3.141592653589793 * frequency * i / sampleRate);
        const double y = filter.processSample ((float) x);
        if (i >= settle)
        {
            inEnergy += x * x;
            outEnergy += y * y;
        }
    }
    return std::sqrt (outEnergy / inEnergy);
}

/** The analogue two-pole low-pass at the frequency the bilinear transform maps f to. */
double analyticGain (double cutoff, double q, double sampleRate, double f)
{
    const double pi = 3.141592653589793;
    const double w = std::tan (pi * f / sampleRate) / std::tan (pi * cutoff / sampleRate);
    return 1.0 / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + (w / q) * (w / q));
}
} // namespace

TEST (Biquad, theLowPassResponseMatchesTheAnalyticCurve)
{
    struct Case { float cutoff, q, sampleRate; double frequency; };
    const Case cases[] = {
        { 1000.0f, 0.7071f, 48000.0f, 100.0 },
        { 1000.0f, 0.7071f, 48000.0f, 1000.0 },  // -3 dB at the cutoff
        { 1000.0f, 0.7071f, 48000.0f, 4000.0 },  // -24 dB two octaves up
        { 1000.0f, 8.0f, 48000.0f, 1000.0 },     // the resonant peak: gain Q at the cutoff
        { 5000.0f, 1.0f, 44100.0f, 12000.0 },
    };
    for (const auto& k : cases)
    {
        const double expected = analyticGain (k.cutoff, k.q, k.sampleRate, k.frequency);
        EXPECT_NEAR (measuredGain (k.cutoff, k.q, k.sampleRate, k.frequency), expected, expected * 0.01)
            << k.cutoff << " Hz, Q " << k.q << ", at " << k.frequency << " Hz";
    }
}

TEST (FilterSlot, switchedOffItPassesBitForBitAndWithZeroMixItPassesButKeepsRunning)
{
    Biquad l, r;
    l.setLowPass (200.0f, 2.0f, 48000.0f);
    r = l;
    float left = 0.37f, right = -0.21f;
    processFilterSlot (left, right, true, l, r, false, 1.0f);
    EXPECT_EQ (left, 0.37f);
    EXPECT_EQ (right, -0.21f);
    EXPECT_EQ (l.x1, 0.0f);

    processFilterSlot (left, right, true, l, r, true, 0.0f);
    EXPECT_EQ (left, 0.37f);
    EXPECT_EQ (right, -0.21f);
    EXPECT_EQ (l.x1, 0.37f); // the state still advanced
    EXPECT_EQ (r.x1, -0.21f);

    // One channel: the right output follows the left.
    float mono = 0.5f, copy = 0.5f;
    processFilterSlot (mono, copy, false, l, r, true, 1.0f);
    EXPECT_EQ (copy, mono);
    EXPECT_EQ (r.x1, -0.21f);
}
