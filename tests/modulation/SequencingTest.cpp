// Chance, repeats and song placement of the sequencers, against the units themselves.
#include "modulation/ModuleSequencers.h"
#include "modulation/SongPosition.h"
#include "support/SequencerSet.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

using namespace kolvane;

namespace
{
constexpr int randomShape = static_cast<int> (Waveform::randomHold);

/** The filter sequencer over a pattern with distinct cutoffs per step, every step at 100 % and once. */
struct FilterRig : test::SequencerSet
{
    std::atomic<int>& length = pattern.filterLength;
    StepRow<float>& cutoffs = pattern.cutoff.values;
    StepRow<float>& probabilities = pattern.cutoff.probability;
    StepRow<int>& waveforms = pattern.cutoff.waveforms;
    StepRow<int>& ratchets = pattern.cutoff.ratchets;
    StepRow<bool>& merge = pattern.cutoff.merge;

    explicit FilterRig (int samplesPerStep) : SequencerSet (99)
    {
        for (int i = 0; i < maxSteps; ++i)
            cutoffs[(size_t) i].store (0.05f * (float) (i + 1));
        fillRow (pattern.resonance.values, 0.25f);
        fillRow (pattern.drive.values, 0.25f);
        block.increment = 1.0 / samplesPerStep;
        block.playing = block.filterSteps = true;
    }

    FilterSample next()
    {
        return stepFilter (block, filter, drive, cutoffGlide, resonanceGlide);
    }
};
} // namespace

TEST (StepChance, aStepPlaysAsOftenAsItsProbabilitySays)
{
    // Ten thousand single-step groups at each probability: 0 % never plays, 100 % always does, and
    // 50 % lands within two points of half.
    struct Case { float probability; int lowest, highest; };
    const Case cases[] = { { 0.0f, 0, 0 }, { 1.0f, 10000, 10000 }, { 0.5f, 4800, 5200 } };
    for (const auto& c : cases)
    {
        FilterRig rig (4);
        fillRow (rig.probabilities, c.probability);
        rig.start();
        int played = 0;
        for (int n = 0; n < 10000 * 4; ++n)
        {
            rig.next();
            if (rig.filter.clock.phase < rig.block.increment) // the first sample of a step
                played += rig.filter.cutoff.sittingOut ? 0 : 1;
        }
        EXPECT_GE (played, c.lowest) << c.probability;
        EXPECT_LE (played, c.highest) << c.probability;
    }
}

TEST (StepChance, aStepThatDoesNotPlayHoldsThePreviousValueAndShape)
{
    FilterRig rig (100);
    fillRow (rig.waveforms, static_cast<int> (Waveform::sawtooth));
    rig.probabilities[2].store (0.0f);
    rig.start();

    float lastOfStep1 = 0.0f, lastShapeOfStep1 = 0.0f;
    for (int n = 0; n < 400; ++n)
    {
        const auto sample = rig.next();
        const int step = rig.filter.clock.step;
        if (step == 1)
        {
            lastOfStep1 = sample.cutoff;
            lastShapeOfStep1 = sample.cutoffShape;
        }
        else if (step == 2)
        {
            ASSERT_EQ (sample.cutoff, lastOfStep1) << "sample " << n;
            ASSERT_EQ (sample.cutoffShape, lastShapeOfStep1) << "sample " << n;
        }
        else if (step == 3)
        {
            ASSERT_FLOAT_EQ (sample.cutoff, rig.cutoffs[3].load()) << "the next step plays again";
        }
    }
}

TEST (StepChance, aMergedGroupDrawsOnceForAllItsSteps)
{
    // Steps 0..3 merged at 50 %: every step of a pass through the group plays or sits out together,
    // and the generator is asked once per group.
    FilterRig rig (4);
    rig.length.store (4);
    for (int s : { 0, 1, 2 })
        rig.merge[(size_t) s].store (true);
    fillRow (rig.probabilities, 0.5f);
    rig.start();

    juce::Random expected (99);
    int groups = 0, sittingOut = 0;
    bool plays = true; // the group playing when the rig starts has not been drawn for
    for (int n = 0; n < 16 * 200; ++n)
    {
        const int before = rig.filter.clock.step;
        rig.next();
        if (rig.filter.clock.step == 0 && before != 0)
        {
            plays = expected.nextFloat() < 0.5f;
            ++groups;
            sittingOut += plays ? 0 : 1;
        }
        ASSERT_EQ (rig.filter.cutoff.sittingOut, ! plays) << "sample " << n;
    }
    EXPECT_EQ (groups, 200);
    EXPECT_GT (sittingOut, 50);
    EXPECT_LT (sittingOut, 150);
}

TEST (StepRatchet, aRandomStepDrawsAgainAtEachRepeatOnThePredictedSamples)
{
    for (const int ratchet : { 2, 3, 4 })
    {
        const int samplesPerStep = 600;
        FilterRig rig (samplesPerStep);
        fillRow (rig.waveforms, randomShape);
        fillRow (rig.ratchets, ratchet);
        rig.start();

        // Where the value should change: every step start, and inside each step where the phase passes
        // each k / ratchet.
        std::vector<int> predicted;
        double phase = 0.0;
        int repeat = 0;
        for (int n = 0; n < samplesPerStep * 4; ++n)
        {
            phase += rig.block.increment;
            if (phase >= 1.0)
            {
                phase -= 1.0;
                repeat = 0;
                predicted.push_back (n);
            }
            else if (const int r = ratchetRepeat ((float) phase, ratchet); r != repeat)
            {
                repeat = r;
                predicted.push_back (n);
            }
        }

        std::vector<int> changes;
        float last = rig.next().cutoffShape;
        for (int n = 1; n < samplesPerStep * 4; ++n)
        {
            const float shape = rig.next().cutoffShape;
            if (std::bit_cast<std::uint32_t> (shape) != std::bit_cast<std::uint32_t> (last))
                changes.push_back (n);
            last = shape;
        }
        EXPECT_EQ (changes, predicted) << "ratchet " << ratchet;
        EXPECT_GE ((int) changes.size(), 3 * ratchet) << "ratchet " << ratchet;
    }
}

TEST (StepRatchet, eachRepeatRunsTheShapeFromItsStart)
{
    FilterRig rig (400);
    fillRow (rig.waveforms, static_cast<int> (Waveform::sawtooth));
    fillRow (rig.ratchets, 4);
    rig.start();
    auto& lane = rig.filter.cutoff;
    struct Case { float position, shape; };
    const Case cases[] = { { 0.0f, -1.0f }, { 0.125f, 0.0f }, { 0.25f, -1.0f }, { 0.875f, 0.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (lane.shapeAt (c.position), c.shape, 1.0e-6f) << c.position;
}

TEST (SongPlacement, aClockStandsWhereTheSongPutsItRoundItsLength)
{
    struct Case { double songSteps; int length, step; double phase; };
    const Case cases[] = {
        { 29.25, 16, 13, 0.25 }, { 29.0, 3, 2, 0.0 }, { 0.5, 16, 0, 0.5 },
        { -0.5, 16, 15, 0.5 },   // a count-in before the song's start
        { 1.0e7 + 0.75, 5, 0, 0.75 },
    };
    for (const auto& c : cases)
    {
        std::atomic<int> length { c.length }, current { 0 };
        StepClock<double> clock (length, current);
        clock.beginBlock();
        clock.placeAt (c.songSteps);
        EXPECT_EQ (clock.step, c.step) << c.songSteps;
        EXPECT_NEAR (clock.phase, c.phase, 1.0e-9) << c.songSteps;
        EXPECT_EQ (current.load(), c.step);
    }

    // Quarter notes become steps of the division: dotted and triplet ones too.
    struct Division { int index; double ppq, steps; };
    const Division divisions[] = { { 11, 7.25, 29.0 }, { 9, 3.0, 8.0 }, { 10, 3.0, 9.0 }, { 4, 8.0, 6.0 }, { 0, 2.0, 0.5 } };
    for (const auto& d : divisions)
        EXPECT_NEAR (songSteps (d.ppq, d.index), d.steps, 1.0e-12) << d.index;
}

TEST (SongPlacement, theFollowerPlacesAtTheFirstBlockAndAtJumpsOnly)
{
    // 120 BPM at 48 kHz: 1/24000 of a quarter note a sample; blocks of 480 samples (0.02 quarter notes).
    struct Block { bool playing; double ppq; int restarts; };
    const Block blocks[] = {
        { true, 4.0, 1 },      // the first locked block places
        { true, 4.02, 0 },     // where it was predicted
        { true, 4.04 + 1.0e-6, 0 }, // a host's rounding is no jump
        { true, 8.0, 1 },      // a seek
        { true, 8.02, 0 },
        { false, 8.04, 0 },    // stopped: nothing
        { true, 8.04, 1 },     // and playing again places anew
    };
    SongFollower follower;
    for (const auto& b : blocks)
    {
        HostTransport host;
        host.playing = b.playing;
        host.ppq = b.ppq;
        SequencerRestarts restarts;
        const auto song = follower.follow (true, host, 480, 48000.0, 11, restarts);
        EXPECT_EQ (restarts.count, b.restarts) << b.ppq;
        EXPECT_EQ (song.locked, b.playing);
        if (restarts.count > 0)
        {
            EXPECT_EQ (restarts.at[0].sample, 0);
            EXPECT_DOUBLE_EQ (restarts.at[0].songSteps, b.ppq * 4.0);
        }
    }

    // Without the lock or without a position there is nothing to follow.
    SequencerRestarts none;
    HostTransport noPosition;
    noPosition.playing = true;
    EXPECT_FALSE (follower.follow (true, noPosition, 480, 48000.0, 11, none).locked);
    HostTransport host;
    host.playing = true;
    host.ppq = 1.0;
    EXPECT_FALSE (follower.follow (false, host, 480, 48000.0, 11, none).locked);
    EXPECT_EQ (none.count, 0);
}

TEST (SongPlacement, aLoopThatEndsInsideABlockJumpsBackAtItsSample)
{
    SongFollower follower;
    HostTransport host;
    host.playing = true;
    host.looping = true;
    host.loopStart = 8.0;
    host.loopEnd = 16.0;
    host.ppq = 16.0 - 100.0 / 24000.0; // the loop ends 100 samples into this block
    SequencerRestarts restarts;
    follower.follow (true, host, 512, 48000.0, 11, restarts);
    ASSERT_EQ (restarts.count, 2);
    EXPECT_EQ (restarts.at[1].sample, 100);
    EXPECT_NEAR (restarts.at[1].songSteps, 32.0, 1.0e-9);

    // The host's next block starts where the loop took it: no jump.
    SequencerRestarts next;
    host.ppq = 8.0 + 412.0 / 24000.0;
    follower.follow (true, host, 512, 48000.0, 11, next);
    EXPECT_EQ (next.count, 0);
}

TEST (SongPlacement, aLoopEndOnAWholeSampleJumpsBackAtThatSampleWhateverTheRounding)
{
    // The host's block starts k samples before the loop's end, at positions a double can only round:
    // the sample that reaches the end must start the loop, never the one after it.
    struct Case { double bpm, sampleRate, loopEnd; };
    const Case cases[] { { 120.0, 48000.0, 16.0 }, { 97.0, 44100.0, 37.5 }, { 174.0, 96000.0, 1000.25 } };
    for (const auto& c : cases)
    {
        const double ppqPerSample = c.bpm / 60.0 / c.sampleRate;
        int late = 0;
        for (int k = 1; k < 512; ++k)
        {
            SongFollower follower;
            HostTransport host;
            host.playing = true;
            host.bpm = c.bpm;
            host.looping = true;
            host.loopStart = 4.0;
            host.loopEnd = c.loopEnd;
            host.ppq = c.loopEnd - (double) k * ppqPerSample;
            SequencerRestarts restarts;
            follower.follow (true, host, 512, c.sampleRate, 11, restarts);
            ASSERT_EQ (restarts.count, 2) << k;
            late += restarts.at[1].sample != k ? 1 : 0;
            EXPECT_EQ (restarts.at[1].sample, k) << c.bpm << " BPM, " << c.sampleRate << " Hz";
        }
        EXPECT_EQ (late, 0);
    }
}

TEST (SongPlacement, restartsKeepSampleOrderAndABlockHoldsAFewDozenAtMost)
{
    SequencerRestarts restarts;
    for (int sample : { 300, 0, 100, 100, 50 })
        restarts.add ({ sample, (double) sample, false });
    std::vector<int> order;
    for (int i = 0; i < restarts.count; ++i)
        order.push_back (restarts.at[(size_t) i].sample);
    EXPECT_EQ (order, (std::vector<int> { 0, 50, 100, 100, 300 }));
    for (int i = 0; i < 100; ++i)
        restarts.add ({ 1, 0.0, false });
    EXPECT_EQ (restarts.count, SequencerRestarts::capacity);
}
