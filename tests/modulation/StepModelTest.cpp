#include "modulation/TempoClock.h"
#include "modulation/MergeGroup.h"
#include "modulation/Waveforms.h"
#include "state/RawParameters.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kolvane;

TEST (TempoClock, divisionsBecomeIncrementsPerSample)
{
    EXPECT_DOUBLE_EQ (stepIncrement (11, 120.0, 48000.0), 1.0 / 6000.0); // "1/16" at 120 BPM
    EXPECT_DOUBLE_EQ (stepIncrement (11, 0.0, 48000.0), stepIncrement (11, 1.0, 48000.0));
    EXPECT_DOUBLE_EQ (stepIncrement (11, -50.0, 48000.0), stepIncrement (11, 1.0, 48000.0));
    EXPECT_DOUBLE_EQ (divisionWholeNotes[4], 1.0 / 3.0);                   // "1/2T"
    EXPECT_DOUBLE_EQ (divisionSeconds (11, 120.0), 0.125);
    EXPECT_DOUBLE_EQ (divisionSeconds (99, 120.0), divisionSeconds (14, 120.0)); // clamped index
    EXPECT_DOUBLE_EQ (divisionSeconds (-3, 120.0), 2.0);
    EXPECT_EQ (divisionSamples (5, 120.0, 44100.0), 22050);
    EXPECT_DOUBLE_EQ (divisionMilliseconds (5, 120.0), 500.0);

    // Choices round half away from zero and clamp.
    EXPECT_EQ (roundChoice (2.5f, 14), 3);
    EXPECT_EQ (roundChoice (2.49f, 14), 2);
    EXPECT_EQ (roundChoice (-0.7f, 14), 0);
    EXPECT_EQ (roundChoice (40.0f, 14), 14);
    EXPECT_EQ (roundChoice (std::nanf (""), 6), 0);
}

TEST (Waveforms, shapesAtTheirSwitchingPoints)
{
    struct Case { int waveform; float p, expected; };
    auto w = [] (Waveform shape) { return static_cast<int> (shape); }; // step rows hold the shape as a number
    using enum Waveform;
    const Case cases[] = {
        { w (sine), 0.0f, 0.0f }, { w (sine), 0.25f, 1.0f }, { w (sine), 0.75f, -1.0f },
        { w (triangle), 0.0f, -1.0f }, { w (triangle), 0.5f, 1.0f }, { w (triangle), 1.0f, -1.0f },
        { w (sawtooth), 0.0f, -1.0f }, { w (sawtooth), 0.75f, 0.5f },
        { w (ramp), 0.0f, 1.0f }, { w (ramp), 0.75f, -0.5f },
        { w (square), 0.0f, 1.0f }, { w (square), 0.4999f, 1.0f }, { w (square), 0.5f, -1.0f },
        { w (none), 0.3f, 0.0f },
        { w (randomHold), 0.3f, 0.42f }, { 9, 0.9f, 0.42f }, { -1, 0.1f, 0.42f }, // unknown numbers hold the random value
    };
    for (const auto& k : cases)
        EXPECT_NEAR (waveShape (k.waveform, k.p, 0.42f), k.expected, 1.0e-6f) << k.waveform << " at " << k.p;
}

TEST (MergeGroups, aMergeFlagJoinsAStepToTheNextButNeverWrapsRound)
{
    struct Case
    {
        std::vector<int> mergedSteps;
        int length, step, leader, size;
    };
    const Case cases[] = {
        { {}, 16, 5, 5, 1 },
        { { 2, 3 }, 16, 2, 2, 3 }, // steps 2, 3, 4 form one group led by 2
        { { 2, 3 }, 16, 3, 2, 3 },
        { { 2, 3 }, 16, 4, 2, 3 },
        { { 2, 3 }, 16, 5, 5, 1 },
        { { 2, 3 }, 4, 2, 2, 2 },  // the length cuts the group
        { { 3 }, 4, 3, 3, 1 },     // a flag on the last played step does not join step 0
        { { 3 }, 4, 0, 0, 1 },
        { { 0 }, 1, 0, 0, 1 },     // length 1
        { { 15 }, 16, 15, 15, 1 },
        { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 16, 9, 0, 16 },
    };
    for (const auto& k : cases)
    {
        auto merged = [&] (int i) { return std::find (k.mergedSteps.begin(), k.mergedSteps.end(), i) != k.mergedSteps.end(); };
        const auto g = mergeGroupOf (k.step, k.length, merged);
        EXPECT_EQ (g.leader, k.leader) << "step " << k.step << " length " << k.length;
        EXPECT_EQ (g.size, k.size) << "step " << k.step << " length " << k.length;
    }

    // Across a group of three, the position runs once from 0 to 1: a sine leader makes one cycle.
    const MergeGroup group { 2, 3 };
    EXPECT_FLOAT_EQ (group.position (2, 0.0), 0.0f);
    EXPECT_FLOAT_EQ (group.position (3, 0.5), 0.5f);
    EXPECT_NEAR (group.position (4, 0.999), 0.99967f, 1.0e-5f);
}
