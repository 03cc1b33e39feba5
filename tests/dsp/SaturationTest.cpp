/*
 * Pins the saturation code to hand-worked numbers, then checks its block routines against its
 * one-sample routine. The first tests fix the curves, the soft clip and the output gain at chosen
 * points. The span test then uses the one-sample slot as its reference, and the last test uses the
 * span as the reference for the steady version. An error common to all three routines can
 * therefore show up only in the reference-point tests. The random inputs come from fixed seeds, so
 * a failure repeats at the same sample.
 */
#include "dsp/Saturation.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

using namespace kolvane;

namespace
{
// The step rows and the choice parameter hold the curve as a number.
constexpr int saturator = static_cast<int> (SaturationType::saturator);
constexpr int overdrive = static_cast<int> (SaturationType::overdrive);
constexpr int distortion = static_cast<int> (SaturationType::distortion);
constexpr int fuzz = static_cast<int> (SaturationType::fuzz);
} // namespace

TEST (Saturation, theFourCurvesAtTheirReferencePoints)
{
    struct Case { int type; float drive, x, expected; };
    const float root2 = std::sqrt (2.0f);
    // The expected values are written as formulas so that the input scaling and the level division
    // stay visible. Overdrive at drive 0.5 scales its input by 8.5 and divides by root 2. An input
    // of 0.01 becomes 0.085, on the straight segment of slope 2; a scaled 0.5 gives (3 - (2 -
    // 1.5)^2) / 3 = 0.917; from 2/3 upwards the curve is flat at 1. Distortion at full drive
    // scales by 41, so -0.01 stays unlimited at -0.41 while 1.0 is held at 1.
    const Case cases[] = {
        { saturator, 0.0f, 0.7f, 0.7f },  // no drive leaves every curve alone
        { fuzz, 0.00009f, -0.3f, -0.3f },
        { 7, 0.8f, 0.3f, 0.3f },          // an unknown type passes
        { saturator, 1.0f, 0.05f, std::tanh (1.0f) / root2 },
        { saturator, 1.0f, -1.0f, -1.0f / root2 },
        { overdrive, 0.5f, 0.01f, 2.0f * 8.5f * 0.01f / root2 },
        { overdrive, 0.5f, 2.0f / (3.0f * 8.5f), 1.0f / root2 },
        { overdrive, 0.5f, -0.9f, -1.0f / root2 },
        { overdrive, 0.5f, 0.5f / 8.5f, (3.0f - 0.25f) / 3.0f / root2 }, // middle segment at |a| = 0.5
        { distortion, 1.0f, 1.0f, 1.0f / std::sqrt (41.0f) },
        { distortion, 1.0f, -0.01f, -0.41f / std::sqrt (41.0f) },
        { fuzz, 0.5f, 0.1f, (1.0f - std::exp (-2.6f)) / (1.0f - std::exp (-26.0f)) / std::sqrt (1.5f) },
        { fuzz, 0.5f, -0.1f, -(1.0f - std::exp (-2.6f)) / (1.0f - std::exp (-26.0f)) / std::sqrt (1.5f) },
    };
    for (const auto& k : cases)
        EXPECT_NEAR (saturateSample (k.x, k.type, k.drive), k.expected, 1.0e-5f)
            << "type " << k.type << " drive " << k.drive << " x " << k.x;
}

TEST (Saturation, theSoftClipBendsOnlyAboveNineTenthsAndNeverReachesOne)
{
    // The knee itself belongs to the untouched range, hence exact equality here and a tolerance
    // for the bent values.
    EXPECT_EQ (driveSoftClip (0.9f), 0.9f);
    EXPECT_EQ (driveSoftClip (-0.5f), -0.5f);
    // Above the knee the excess is squeezed into the remaining 0.1: 0.95 is 0.05 over, and 0.05 /
    // 0.1 = 0.5 goes into the exponential, giving about 0.9393.
    EXPECT_NEAR (driveSoftClip (0.95f), 0.9f + 0.1f * (1.0f - std::exp (-0.5f)), 1.0e-6f);
    EXPECT_NEAR (driveSoftClip (0.95f), 0.939f, 1.0e-3f);
    EXPECT_NEAR (driveSoftClip (-0.95f), -0.939f, 1.0e-3f);
    // The bound includes 1 because at an input of 100 the exponential term is too small for a
    // float to hold next to 1.
    EXPECT_LE (driveSoftClip (100.0f), 1.0f);
    EXPECT_GT (driveSoftClip (100.0f), 0.999f);
}

TEST (SaturationSlot, outputGainAndClipApplyEvenWhenSwitchedOff)
{
    // The three points lie on a line in decibels, -24 + 30 times the setting: 0.75 gives -1.5 dB
    // (0.841), 1 gives +6 dB (1.995) and 0 gives -24 dB (0.0631).
    EXPECT_NEAR (saturationOutputGain (0.75f), 0.841f, 1.0e-3f);
    EXPECT_NEAR (saturationOutputGain (1.0f), 1.995f, 1.0e-3f);
    EXPECT_NEAR (saturationOutputGain (0.0f), 0.0631f, 1.0e-4f);

    SaturationSettings s;
    s.enabled = false;
    // Full drive would bend the samples visibly if the curve ran, so plain multiples of the gain
    // prove that the switched-off slot skips it.
    s.drive = 1.0f;
    s.outputGain = saturationOutputGain (1.0f);
    float l = 0.1f, r = -0.2f;
    EXPECT_FALSE (processSaturationSlot (l, r, true, s));
    EXPECT_NEAR (l, 0.1995f, 1.0e-4f);
    EXPECT_NEAR (r, -0.399f, 1.0e-3f);

    s.outputGain = 1.0f;
    s.clip = true;
    l = 0.95f;
    r = 0.0f;
    // The return value reports whether the clip changed a sample; here only the left channel
    // exceeds 0.9.
    EXPECT_TRUE (processSaturationSlot (l, r, true, s));
    EXPECT_NEAR (l, 0.939f, 1.0e-3f);

    // Samples exactly at the knee, on both sides of zero, do not count as clipped.
    l = 0.9f;
    r = -0.9f;
    EXPECT_FALSE (processSaturationSlot (l, r, true, s));
    EXPECT_EQ (l, 0.9f);

    // Enabled with a mix: the wet share of the curve; one channel copies left to right.
    s = {};
    s.drive = 1.0f;
    s.type = distortion;
    s.mix = 0.5f;
    l = 1.0f;
    // A value far from any valid result shows that mono processing ignores the right input and
    // overwrites it.
    r = 123.0f;
    processSaturationSlot (l, r, false, s);
    // Half the dry 1.0 plus half the curve's 1 / sqrt (41) = 0.156 gives about 0.578.
    EXPECT_NEAR (l, 0.5f + 0.5f / std::sqrt (41.0f), 1.0e-6f);
    EXPECT_EQ (r, l);
}

TEST (SaturationSlot, aSpanGivesExactlyTheSamplesOfOneAtATime)
{
    // Drive sweeping through the pass-through threshold, types changing inside the span (and one
    // unknown), a moving mix and gain, loud samples for the clip, mono and stereo.
    constexpr int n = 64;
    float drive[n], mix[n], gain[n], left[n], right[n];
    int type[n];
    juce::Random random (7);
    for (int i = 0; i < n; ++i)
    {
        // The first four drives are 0, 0.00005, 0.0001 and 0.00015, stepping across the threshold.
        drive[i] = i < 4 ? 0.00005f * (float) i : random.nextFloat();
        // Types 0 to 3 run for ten samples each, 9 fills samples 40 to 43, and fuzz takes the
        // rest, so a known curve must resume after the unknown one.
        type[i] = i < 40 ? (i / 10) % 4 : (i < 44 ? 9 : fuzz);
        mix[i] = random.nextFloat();
        gain[i] = 0.5f + random.nextFloat();
        left[i] = 3.0f * (random.nextFloat() - 0.5f);
        right[i] = 3.0f * (random.nextFloat() - 0.5f);
    }
    for (const bool stereo : { true, false })
        for (const bool enabled : { true, false })
            for (const bool clip : { false, true })
            {
                // Processing happens in place, so each combination starts from fresh copies of the
                // input.
                float spanLeft[n], spanRight[n];
                std::copy_n (left, n, spanLeft);
                std::copy_n (right, n, spanRight);
                const bool spanClipped = processSaturationSpan (spanLeft, spanRight, n, stereo, { drive, type, mix, gain, enabled, clip });
                bool clipped = false;
                for (int i = 0; i < n; ++i)
                {
                    SaturationSettings s { drive[i], type[i], mix[i], gain[i], enabled, clip };
                    float l = left[i], r = right[i];
                    // The slot call stands before the "or": the other way round, the first clipped
                    // sample would stop the later ones from being processed.
                    clipped = processSaturationSlot (l, r, stereo, s) || clipped;
                    EXPECT_EQ (spanLeft[i], l) << "sample " << i << " stereo " << stereo << " enabled " << enabled << " clip " << clip;
                    // Compared in mono too, where the span must copy left to right just as the
                    // slot does.
                    EXPECT_EQ (spanRight[i], r) << "sample " << i << " stereo " << stereo << " enabled " << enabled << " clip " << clip;
                }
                EXPECT_EQ (spanClipped, clipped);
            }
}

TEST (SaturationSlot, aSpanThatStandsStillGivesExactlyTheSamplesOfTheSpanWithItsSettingsAtEverySample)
{
    // Every curve, an unknown type, drives at, below and above the pass-through threshold, with the
    // slot on and off, the clip on and off, mono and stereo; loud samples so that the clip acts.
    constexpr int n = 48;
    float left[n], right[n];
    juce::Random random (11);
    for (int i = 0; i < n; ++i)
    {
        left[i] = 3.0f * (random.nextFloat() - 0.5f);
        right[i] = 3.0f * (random.nextFloat() - 0.5f);
    }
    for (const int type : { saturator, overdrive, distortion, fuzz, 9 })
        for (const float drive : { 0.0f, 0.00005f, 0.0001f, 0.35f, 1.0f })
            for (const bool stereo : { true, false })
                for (const bool enabled : { true, false })
                    for (const bool clip : { false, true })
                    {
                        // A mix of 0.7 and a gain of 1.3 both alter the signal, so leaving out
                        // either step would show.
                        const SaturationSettings s { drive, type, 0.7f, 1.3f, enabled, clip };
                        float driveRow[n], mixRow[n], gainRow[n];
                        int typeRow[n];
                        // The span reads its settings from one row per sample, so the constant
                        // settings are spread over full rows to describe the same sound.
                        std::fill_n (driveRow, n, s.drive);
                        std::fill_n (typeRow, n, s.type);
                        std::fill_n (mixRow, n, s.mix);
                        std::fill_n (gainRow, n, s.outputGain);
                        float spanLeft[n], spanRight[n], steadyLeft[n], steadyRight[n];
                        std::copy_n (left, n, spanLeft);
                        std::copy_n (right, n, spanRight);
                        std::copy_n (left, n, steadyLeft);
                        std::copy_n (right, n, steadyRight);
                        const bool spanClipped = processSaturationSpan (spanLeft, spanRight, n, stereo,
                                                                        { driveRow, typeRow, mixRow, gainRow, enabled, clip });
                        // The curve is looked up once by the caller from type and drive, and must
                        // match the settings passed beside it.
                        const bool steadyClipped = processSaturationSteady (steadyLeft, steadyRight, n, stereo, s,
                                                                            saturationCurve (type, drive));
                        EXPECT_EQ (steadyClipped, spanClipped) << "type " << type << " drive " << drive;
                        for (int i = 0; i < n; ++i)
                        {
                            // Comparing bit patterns is stricter than float equality, which would
                            // accept -0 for +0.
                            ASSERT_EQ (std::bit_cast<std::uint32_t> (steadyLeft[i]), std::bit_cast<std::uint32_t> (spanLeft[i]))
                                << "sample " << i << " type " << type << " drive " << drive << " stereo " << stereo
                                << " enabled " << enabled << " clip " << clip;
                            ASSERT_EQ (std::bit_cast<std::uint32_t> (steadyRight[i]), std::bit_cast<std::uint32_t> (spanRight[i]))
                                << "sample " << i << " type " << type << " drive " << drive << " stereo " << stereo
                                << " enabled " << enabled << " clip " << clip;
                        }
                    }
}
