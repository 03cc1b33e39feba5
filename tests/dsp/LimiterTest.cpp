/*
 * Checks the limiter both as bare functions and inside the whole processor. The first test feeds
 * limitSample the gain and ceiling that two mapping functions derive from raw settings. The other
 * tests set the mix to 0, so a change in level can be put down to the limiter. The last one also
 * changes parameters between blocks, to see where the drive ramp starts.
 */
#include "dsp/Limiter.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

using namespace kolvane;

TEST (Limiter, lawsAndGainsAtTheirPoints)
{
    struct Case
    {
        LimiterLaw law;
        float x, drive, ceiling, expected;
    };
    // Full drive multiplies by about 3.981, so 0.5 becomes 1.9905: the hard law cuts that to the
    // ceiling, the soft law gives ceiling * tanh (1.9905 / ceiling).
    const Case cases[] = {
        { LimiterLaw::hardLimit, 0.7f, 0.0f, 1.0f, 0.7f },
        { LimiterLaw::hardLimit, 1.5f, 0.0f, 1.0f, 1.0f },
        { LimiterLaw::hardLimit, -1.5f, 0.0f, 1.0f, -1.0f },
        { LimiterLaw::softClip, 0.5f, 0.0f, 1.0f, std::tanh (0.5f) },
        { LimiterLaw::hardLimit, 0.5f, 1.0f, 1.0f, 1.0f },
        { LimiterLaw::softClip, 0.5f, 1.0f, 1.0f, std::tanh (1.9905f) },
        { LimiterLaw::softClip, 0.5f, 1.0f, 0.5f, 0.5f * std::tanh (1.9905f / 0.5f) },
        { LimiterLaw::hardLimit, 0.3f, 0.0f, 0.0f, 0.0001f },
        { LimiterLaw::softClip, 100.0f, 0.0f, 0.0f, 0.0001f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (limitSample (c.law, c.x, limiterDriveGain (c.drive), limiterCeiling (c.ceiling)), c.expected, 1.0e-4f)
            << "law " << static_cast<int> (c.law) << " x " << c.x << " drive " << c.drive << " ceiling " << c.ceiling;

    EXPECT_FLOAT_EQ (limiterDriveGain (0.0f), 1.0f);
    EXPECT_NEAR (limiterDriveGain (1.0f), 3.981f, 0.001f);
    EXPECT_TRUE (std::isnan (limitSample (LimiterLaw::softClip, std::nanf (""), 1.0f, 1.0f)));
}

TEST (Limiter, runsOnEveryChannelOnlyWhenEnabledAndTheMetersReportTheFirstTwo)
{
    auto limitedBy = [] (std::initializer_list<std::pair<const char*, float>> settings, int channels)
    {
        KolvaneAudioProcessor p;
        test::setParameter (p, "mix", 0.0f); // the output is the input until the limiter
        for (const auto& [id, value] : settings)
            test::setParameter (p, id, value);
        p.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (channels, 64);
        // Even and odd samples are 0.75 and 0.25 in channel 0, 1.5 and 0.5 in channel 1, 2.25 and
        // 0.75 in channel 2, so each channel peaks at a different level.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (ch, i, (i % 2 == 0 ? 1.5f : 0.5f) * (float) (ch + 1) * 0.5f);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        // The meters are read out here because the processor ends with the lambda; the order is
        // output left, output right, input left, input right.
        return std::pair { buffer, std::array { p.outputPeakLeft.load(), p.outputPeakRight.load(), p.inputPeakLeft.load(),
                                                p.inputPeakRight.load() } };
    };

    const auto [off, offMeters] = limitedBy ({ { "limiterType", 1.0f } }, 2);
    EXPECT_EQ (off.getSample (1, 0), 1.5f);
    EXPECT_EQ (offMeters[1], 1.5f);

    const auto [hard, hardMeters] = limitedBy ({ { "limiterEnabled", 1.0f }, { "limiterType", 1.0f } }, 3);
    EXPECT_EQ (hard.getSample (0, 0), 0.75f);
    EXPECT_EQ (hard.getSample (1, 0), 1.0f);
    EXPECT_EQ (hard.getSample (2, 0), 1.0f) << "channels beyond the second are limited too";
    EXPECT_EQ (hard.getSample (2, 1), 0.75f);
    EXPECT_EQ (hardMeters[0], 0.75f);
    EXPECT_EQ (hardMeters[1], 1.0f);
    EXPECT_EQ (hardMeters[3], 1.5f) << "the input meter sees the block before processing";

    // A ceiling setting of 0 still leaves a tiny ceiling of 0.0001, which bounds the soft curve.
    const auto [soft, softMeters] = limitedBy ({ { "limiterEnabled", 1.0f }, { "limiterCeiling", 0.0f } }, 1);
    EXPECT_LE (soft.getMagnitude (0, 0, 64), 0.0001f);
    EXPECT_EQ (softMeters[0], softMeters[1]) << "a mono block reports its one channel twice";
    EXPECT_EQ (softMeters[2], softMeters[3]);
}

TEST (Limiter, itsSmoothersStandStillWhileItIsOff)
{
    KolvaneAudioProcessor p;
    test::setParameter (p, "mix", 0.0f);
    // The hard law leaves samples below the ceiling linear, so output divided by input is the
    // drive gain.
    test::setParameter (p, "limiterType", 1.0f);
    p.prepareToPlay (48000.0, 480);

    // Drive goes to 1 while the limiter is off, for longer than a ramp.
    test::setParameter (p, "limiterDrive", 1.0f);
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    // Ten blocks of 480 samples last 100 ms, five times the 20 ms ramp.
    for (int n = 0; n < 10; ++n)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }

    // Switched on, the drive ramps from where it stood (0 dB) over 20 ms instead of jumping.
    test::setParameter (p, "limiterEnabled", 1.0f);
    for (int i = 0; i < 480; ++i)
        buffer.setSample (0, i, 0.1f);
    p.processBlock (buffer, midi);
    // 20 ms is 960 samples, so the first sample has moved 1/960 of the way.
    EXPECT_NEAR (buffer.getSample (0, 0), 0.1f * limiterDriveGain (1.0f / 960.0f), 1.0e-5f);
    // The block ends halfway up the ramp; a jump to full drive would give about 0.398.
    EXPECT_LT (buffer.getSample (0, 479), 0.1f * 3.0f);
    EXPECT_GT (buffer.getSample (0, 479), buffer.getSample (0, 0));
}
