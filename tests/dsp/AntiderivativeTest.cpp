#include "dsp/Antiderivatives.h"
#include "dsp/VectorInstructions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kolvane;

TEST (Antiderivatives, differentiateBackToEveryCurveAndTheSoftClip)
{
    // A central difference of each antiderivative gives back its curve, across every piece of the
    // piecewise curves, both signs, and the ends where the curves flatten out.
    const float points[] = { -3.0f, -0.9f, -0.3f, -0.031f, -0.02f, -0.004f, 0.0007f, 0.012f, 0.017f, 0.05f, 0.4f, 1.0f, 2.5f };
    const double h = 1.0e-6;
    for (int type = 0; type < numSaturationTypes; ++type)
        for (const float drive : { 0.00005f, 0.2f, 0.5f, 1.0f })
        {
            const auto c = saturationCurve (type, drive);
            for (const float x : points)
            {
                const double slope = (shapeAntiderivative (c, x + h) - shapeAntiderivative (c, x - h)) / (2.0 * h);
                EXPECT_NEAR (slope, shapeSample (c, x), 2.0e-5) << "type " << type << " drive " << drive << " x " << x;
            }
            EXPECT_EQ (shapeAntiderivative (c, 0.0), 0.0);
        }
    for (const double x : { -5.0, -0.95, -0.3, 0.0, 0.5, 0.9001, 1.2, 40.0 })
        EXPECT_NEAR ((softClipAntiderivative (x + h) - softClipAntiderivative (x - h)) / (2.0 * h), driveSoftClip ((float) x), 2.0e-5)
            << "x " << x;
}

TEST (Antiderivatives, theAntialiasedCurveStaysFiniteAndOnTheCurveWhereTheQuotientIsIllConditioned)
{
    struct Case
    {
        const char* what;
        float first, second;
    };
    const Case cases[] = {
        { "the same input twice", 0.4f, 0.4f },
        { "inputs one float step apart", 0.4f, std::nextafter (0.4f, 1.0f) },
        { "inputs closer than the threshold", -0.25f, -0.25f + 2.0e-7f },
        { "huge inputs", 1.0e6f, 1.0e6f + 64.0f },
        { "a full-scale jump", -1.0e4f, 1.0e4f },
        { "tiny inputs", 1.0e-30f, -1.0e-30f },
    };
    for (int type = 0; type < numSaturationTypes; ++type)
    {
        const auto c = saturationCurve (type, 1.0f);
        for (const auto& k : cases)
        {
            AntialiasedCurve curve;
            curve.shape (c, k.first);
            const float y = curve.shape (c, k.second);
            ASSERT_TRUE (std::isfinite (y)) << k.what << ", type " << type;
            // The mean of a curve over an interval lies between its values at the ends.
            const float a = shapeSample (c, k.first), b = shapeSample (c, k.second);
            EXPECT_GE (y, std::min (a, b) - 1.0e-4f) << k.what << ", type " << type;
            EXPECT_LE (y, std::max (a, b) + 1.0e-4f) << k.what << ", type " << type;
        }
    }
}

TEST (Antiderivatives, aCurveThatMovesBetweenSamplesIsIntegratedWithTheNewCurveAtBothEnds)
{
    // The drive jumps between two samples: the output must be the new curve's mean over the step,
    // not a quotient mixing the old curve's integral with the new one's.
    const auto soft = saturationCurve (0, 0.1f), hard = saturationCurve (0, 1.0f);
    AntialiasedCurve curve;
    curve.shape (soft, 0.05f);
    const float y = curve.shape (hard, 0.06f);
    const double expected = (shapeAntiderivative (hard, 0.06f) - shapeAntiderivative (hard, 0.05f)) / (0.06f - 0.05f);
    EXPECT_NEAR (y, expected, 1.0e-4);
    EXPECT_GT (y, shapeSample (soft, 0.06f) + 0.2f) << "the soft curve lies well below the hard one here";
}

TEST (Antiderivatives, theSoftClipTakesUpAfterASkipWithoutAJump)
{
    // The clip switched on while a signal runs (it was skipped before): its first output is the mean
    // of the clip between the last skipped input and the new one, not a quotient against a stale
    // integral.
    for (const float level : { 0.3f, 0.5f, 0.95f, -1.4f })
    {
        AntialiasedCurve clip;
        clip.skip (level);
        const float next = level + 0.001f;
        const float y = clip.softClip (next);
        EXPECT_NEAR (y, driveSoftClip (0.5f * (level + next)), 1.0e-4f) << "level " << level;
    }
}

TEST (Antiderivatives, aRunOfOneCurveGivesExactlyTheSamplesOfOneAtATime)
{
    // Every curve (and one that passes its input), inputs that jump, creep and repeat (the midpoint
    // below closeInputs), a run after a run of another curve and after a skip, in pieces of 8.
    std::vector<float> input;
    for (int i = 0; i < 96; ++i)
        input.push_back (i % 13 == 0 ? input.empty() ? 0.0f : input.back()
                                     : 0.9f * std::sin (0.37f * (float) i) + (i % 5 == 0 ? 1.0e-7f * (float) i : 0.0f));
    const SaturationCurve curves[] = { saturationCurve (0, 0.8f), saturationCurve (1, 0.5f), saturationCurve (2, 1.0f),
                                       saturationCurve (3, 0.3f), saturationCurve (0, 0.00005f) };
    for (const auto& first : curves)
        for (const auto& second : curves)
            for (const float mix : { 1.0f, 0.35f })
            {
                AntialiasedCurve run, single;
                std::vector<float> a = input, b = input;
                for (int start = 0; start < (int) input.size(); start += 8)
                {
                    const auto& curve = start < 48 ? first : second;
                    if (start == 64)
                        for (auto* state : { &run, &single })
                            state->skip (a[(size_t) start - 1]);
                    run.shapeMixed (curve, mix, a.data() + start, 8);
                    for (int k = start; k < start + 8; ++k)
                    {
                        const float in = b[(size_t) k];
                        const float dryPart = single.midpoint (in);
                        b[(size_t) k] = dryPart + mix * (single.shape (curve, in) - dryPart);
                    }
                }
                for (size_t k = 0; k < input.size(); ++k)
                    ASSERT_EQ (a[k], b[k]) << "sample " << k << " curves " << first.type << "/" << second.type << " mix " << mix;
                EXPECT_EQ (run.previous, single.previous);
                EXPECT_EQ (run.previousIntegral, single.previousIntegral);
            }
}

TEST (Antiderivatives, aSpanGivesExactlyTheSamplesOfOneHostSampleAtATimeWithEitherInstructionSet)
{
    // Spans of host samples at 4x and 8x: a drive that moves every host sample, one that stands
    // still, a span whose curve changes its form halfway (worked a host sample at a time), inputs that
    // creep below closeInputs and repeat, a span after a skip. Each span against shapeMixed on every
    // host sample's sub-samples in turn, and the plain instructions against the wide ones.
    struct Case
    {
        const char* what;
        std::vector<SaturationCurve> (*curves) (int hostSamples);
    };
    const Case cases[] = {
        { "a moving drive", [] (int n) {
              std::vector<SaturationCurve> c;
              for (int i = 0; i < n; ++i)
                  c.push_back (saturationCurve (0, 0.3f + 0.01f * (float) i));
              return c;
          } },
        { "a steady drive", [] (int n) { return std::vector<SaturationCurve> ((size_t) n, saturationCurve (3, 0.7f)); } },
        { "a change of form", [] (int n) {
              std::vector<SaturationCurve> c;
              for (int i = 0; i < n; ++i)
                  c.push_back (saturationCurve (i < n / 2 ? 1 : 2, 0.5f + 0.005f * (float) i));
              return c;
          } },
        { "the fuzz at a moving drive", [] (int n) {
              std::vector<SaturationCurve> c;
              for (int i = 0; i < n; ++i)
                  c.push_back (saturationCurve (3, 0.9f - 0.01f * (float) i));
              return c;
          } },
        { "a drive too low to shape", [] (int n) { return std::vector<SaturationCurve> ((size_t) n, saturationCurve (0, 0.00005f)); } },
    };
    const bool wide = useWideVectorInstructions (true);
    for (const int factor : { 4, 8 })
        for (const auto& k : cases)
        {
            constexpr int hostSamples = 24;
            const auto curves = k.curves (hostSamples);
            std::vector<float> mixes;
            for (int i = 0; i < hostSamples; ++i)
                mixes.push_back (i % 3 == 0 ? 1.0f : 0.6f);
            std::vector<float> input;
            for (int i = 0; i < hostSamples * factor; ++i)
                input.push_back (i % 11 == 0 && ! input.empty() ? input.back()
                                                                : 1.1f * std::sin (0.21f * (float) i) + (i % 7 == 0 ? 3.0e-7f : 0.0f));

            std::vector<float> expected = input;
            AntialiasedCurve one;
            one.skip (0.2f);
            for (int i = 0; i < hostSamples; ++i)
                one.shapeMixed (curves[(size_t) i], mixes[(size_t) i], expected.data() + i * factor, factor);

            for (const bool useWide : { false, true })
            {
                useWideVectorInstructions (useWide);
                std::vector<float> got = input;
                AntialiasedCurve span;
                span.skip (0.2f);
                // Two spans, the second starting from the first's state; the first longer than the
                // kernel takes at once at 8x.
                span.shapeSpan (curves.data(), mixes.data(), 20, factor, got.data());
                span.shapeSpan (curves.data() + 20, mixes.data() + 20, hostSamples - 20, factor, got.data() + 20 * factor);
                for (size_t s = 0; s < got.size(); ++s)
                    ASSERT_EQ (got[s], expected[s]) << k.what << ", factor " << factor << ", sub-sample " << s << ", wide " << useWide;
                EXPECT_EQ (span.previous, one.previous);
                EXPECT_EQ (span.previousIntegral, one.previousIntegral) << k.what;
            }
        }
    useWideVectorInstructions (wide);
}
