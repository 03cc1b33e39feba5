#include "dsp/Filter.h"
#include "dsp/VectorInstructions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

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

// The span's retuning against the coefficients of one sample at a time, as the filter had them before
// spans: the loops that become SIMD code must give every sample's values bit for bit, with either
// instruction set, whether the span moves, stands still or does both, and across spans.
TEST (FilterTuning, aSpanGivesEachSampleTheCoefficientsOfThatSampleAloneWithEitherInstructionSet)
{
    using Row = std::function<float (int)>;
    struct Case
    {
        std::string what;
        Row unshapedHz, cutoffShape, unshapedQ, resonanceShape; // no resonance shape: Q unshaped
        float cutoffDepth, resonanceDepth;
    };
    const Row sweep = [] (int i) { return std::sin (0.05f * (float) i); };
    const Row still = [] (int) { return 0.3f; };
    const Case cases[] = {
        { "both shapes move", [] (int) { return 700.0f; }, sweep, [] (int) { return 4.0f; }, sweep, 0.0f, 0.0f },
        { "Q unshaped", [] (int) { return 700.0f; }, sweep, [] (int) { return 12.0f; }, nullptr, 0.25f, 0.0f },
        { "everything stands still", [] (int) { return 300.0f; }, still, [] (int) { return 2.0f; }, still, 0.5f, 0.5f },
        { "still, then moving, then still", [] (int) { return 5000.0f; },
          [] (int i) { return i < 70 ? 0.1f : (i < 110 ? 0.01f * (float) i - 0.6f : 0.5f); }, [] (int) { return 0.7f; }, still,
          0.0f, 1.0f },
        { "the settings under the shapes glide", [] (int i) { return 100.0f + 10.0f * (float) i; }, still,
          [] (int i) { return 0.5f + 0.1f * (float) i; }, sweep, 0.0f, 0.0f },
        { "the cutoff at both clamps", [] (int i) { return i % 2 == 0 ? 19000.0f : 25.0f; }, [] (int i) { return i % 2 == 0 ? 1.0f : -1.0f; },
          [] (int) { return 19.0f; }, [] (int) { return 1.0f; }, 0.0f, 0.0f },
    };
    constexpr int n = 150;
    constexpr float sampleRate = 44100.0f;
    const bool wide = useWideVectorInstructions (true);
    for (const auto& k : cases)
    {
        std::vector<float> hz, cutoffShape, q, resonanceShape;
        for (int i = 0; i < n; ++i)
        {
            hz.push_back (k.unshapedHz (i));
            cutoffShape.push_back (k.cutoffShape (i));
            q.push_back (k.unshapedQ (i));
            resonanceShape.push_back (k.resonanceShape ? k.resonanceShape (i) : 0.0f);
        }
        for (const bool useWide : { false, true })
        {
            useWideVectorInstructions (useWide);
            FilterModule::Tuning tuning;
            std::vector<float> b0 (n), b1 (n), a1 (n), a2 (n);
            // Spans of 100 (longer than the kernel takes at once) and 50 after it.
            for (const auto [start, length] : { std::pair { 0, 100 }, std::pair { 100, 50 } })
                tuneLowPassSpan (tuning, hz.data() + start, cutoffShape.data() + start, k.cutoffDepth, q.data() + start,
                                 k.resonanceShape ? resonanceShape.data() + start : nullptr, k.resonanceDepth, sampleRate,
                                 length, { b0.data() + start, b1.data() + start, a1.data() + start, a2.data() + start });
            for (int i = 0; i < n; ++i)
            {
                const auto at = (size_t) i;
                const float cutoff = shapedCutoffHz (hz[at], cutoffShape[at], k.cutoffDepth, sampleRate);
                const float resonance = k.resonanceShape ? shapedFilterQ (q[at], resonanceShape[at], k.resonanceDepth) : q[at];
                float e0, e1, e2, e3;
                lowPassCoefficients (cutoff, resonance, sampleRate, e0, e1, e2, e3);
                ASSERT_EQ (b0[at], e0) << k.what << ", sample " << i << ", wide " << useWide;
                ASSERT_EQ (b1[at], e1) << k.what << ", sample " << i << ", wide " << useWide;
                ASSERT_EQ (a1[at], e2) << k.what << ", sample " << i << ", wide " << useWide;
                ASSERT_EQ (a2[at], e3) << k.what << ", sample " << i << ", wide " << useWide;
            }
            // The tuning remembers the last sample's, for a span that stands still after it.
            EXPECT_EQ (tuning.b0, b0.back()) << k.what;
            EXPECT_EQ (tuning.a2, a2.back()) << k.what;
        }
    }
    useWideVectorInstructions (wide);
}
