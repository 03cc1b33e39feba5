// The stepping rules of the module sequencers, against the units themselves rather than a whole pass.
#include "modulation/ModuleSequencers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace kolvane;

namespace
{
/** A pattern with a distinct cutoff per step and everything else at rest, and a published position. */
struct Rows
{
    Pattern pattern;
    std::atomic<int>& length = pattern.filterLength;
    std::atomic<int> currentStep { 0 };
    StepRow<int>& waveforms = pattern.cutoff.waveforms;
    StepRow<bool>& merge = pattern.cutoff.merge;

    Rows()
    {
        for (int i = 0; i < maxSteps; ++i)
            pattern.cutoff.values[(size_t) i].store (0.05f * (float) i);
    }

    void mergeSteps (std::initializer_list<int> steps)
    {
        for (int s : steps)
            merge[(size_t) s].store (true);
    }
};

constexpr int randomShape = static_cast<int> (Waveform::randomHold);

/** The samples (from 1) at which a clock changes step over `samples` samples. */
template <typename Phase>
std::vector<int> stepChanges (StepClock<Phase>& clock, double increment, int samples)
{
    std::vector<int> at;
    for (int n = 1; n <= samples; ++n)
        if (clock.advance (increment))
            at.push_back (n);
    return at;
}
} // namespace

TEST (StepClock, movesOnAtEveryWholeStepAndWrapsAtItsLength)
{
    Rows rows;
    rows.length.store (3);
    StepClock<double> clock (rows.length, rows.currentStep);
    clock.beginBlock();

    std::vector<int> steps;
    for (int n = 1; n <= 16; ++n)
        if (clock.advance (0.25))
            steps.push_back (clock.step);
    EXPECT_EQ (steps, (std::vector<int> { 1, 2, 0, 1 })); // a step every four samples, round a length of 3
    EXPECT_EQ (rows.currentStep.load(), 1) << "every step change is published";
    EXPECT_EQ (clock.phase, 0.0);

    clock.rewind();
    EXPECT_EQ (rows.currentStep.load(), 0);
    EXPECT_EQ (clock.phase, 0.0);
}

TEST (StepClock, readsItsLengthAndStepAtEveryBlockWithinBounds)
{
    struct Case { int storedLength, storedStep, length, step; };
    const Case cases[] = {
        { 16, 5, 16, 5 },  { 3, 7, 3, 2 },   // a step beyond a shortened length plays the last step
        { 0, 0, 1, 0 },    { -4, 3, 1, 0 },  // no length at all is one step
        { 99, 40, 16, 15 }, { 8, -2, 8, 0 },
    };
    for (const auto& c : cases)
    {
        Rows rows;
        rows.length.store (c.storedLength);
        rows.currentStep.store (c.storedStep);
        StepClock<float> clock (rows.length, rows.currentStep);
        clock.beginBlock();
        EXPECT_EQ (clock.length, c.length) << c.storedLength << "/" << c.storedStep;
        EXPECT_EQ (clock.step, c.step) << c.storedLength << "/" << c.storedStep;
    }
}

TEST (StepClock, countsInItsOwnPhaseTypeSampleForSample)
{
    // The freeze and resonator sequencers have always counted in floats, the filter and drive in
    // doubles: at an increment a float cannot hold, their boundaries fall on different samples, and
    // each must keep its own.
    const double increment = 1.0 / 4410.7;
    auto reference = [increment] (auto phase)
    {
        std::vector<int> at;
        for (int n = 1; n <= 200000; ++n)
        {
            phase += (decltype (phase)) increment;
            if (phase >= 1)
            {
                phase -= 1;
                at.push_back (n);
            }
        }
        return at;
    };

    Rows rows;
    StepClock<float> floatClock (rows.length, rows.currentStep);
    StepClock<double> doubleClock (rows.length, rows.currentStep);
    const auto floatSteps = stepChanges (floatClock, increment, 200000);
    const auto doubleSteps = stepChanges (doubleClock, increment, 200000);
    EXPECT_EQ (floatSteps, reference (0.0f));
    EXPECT_EQ (doubleSteps, reference (0.0));
    EXPECT_NE (floatSteps, doubleSteps) << "the two counts drift apart at this increment";
}

TEST (StepClock, withSwingEvenStepsRunLongAndOddShortAndRepeatsDivideTheSwungStep)
{
    // 100 % swing: even steps last 1.33 steps of the clock, odd 0.67. A step starts on the first sample
    // whose count reaches the swung grid; a ratchet of 2 on step 2 repeats halfway through that long step.
    // (4096 samples a step: every sum is exact, so the grid is met to the sample.)
    const double samplesPerStep = 4096.0;
    const float swing = fullSwing;
    std::vector<int> gridStarts, gridRepeats;
    double at = 0.0;
    for (int k = 0; k < 20; ++k)
    {
        const double length = swungStepLength (k % 16, swing) * samplesPerStep;
        if (k % 16 == 2)
            gridRepeats.push_back ((int) std::ceil (at + length / 2.0));
        at += length;
        gridStarts.push_back ((int) std::ceil (at));
    }

    Rows rows;
    rows.pattern.cutoff.ratchets[2].store (2);
    StepLane lane (rows.pattern.cutoff);
    StepClock<double> clock (rows.length, rows.currentStep);
    clock.beginBlock (swing);
    lane.locate (clock.step, clock.length);
    std::vector<int> starts, repeats;
    for (int n = 1; n <= (int) (samplesPerStep * 20.5); ++n)
    {
        if (clock.advance (1.0 / samplesPerStep))
        {
            starts.push_back (n);
            lane.locate (clock.step, clock.length);
            lane.enter (clock.step, nullptr);
        }
        else if (lane.moveRepeat (lane.position (clock.step, clock.position()), nullptr))
            repeats.push_back (n);
    }
    EXPECT_EQ (starts, gridStarts);
    EXPECT_EQ (repeats, gridRepeats);

    // Placed by the song's position, a swung row stands where playing from the start would have taken it.
    struct Place { double songSteps; int step; double position; };
    const Place places[] { { 0.5, 0, 0.5 / 1.33 }, { 1.33 + 0.335, 1, 0.5 }, { 2.1, 2, 0.1 / 1.33 }, { 16.0 + 3.0, 2, 1.0 / 1.33 },
                           { -1.0, 14, 1.0 / 1.33 } }; // the song's last step before its start: 15 is short
    for (const auto& place : places)
    {
        clock.placeAt (place.songSteps);
        EXPECT_EQ (clock.step, place.step) << place.songSteps;
        EXPECT_NEAR (clock.position(), place.position, 1.0e-6) << place.songSteps;
    }
}

TEST (StepLane, aMergedGroupPlaysItsLeadersSettingsAcrossItsSteps)
{
    Rows rows;
    rows.mergeSteps ({ 1, 2 }); // steps 1, 2 and 3 make one group
    rows.waveforms[1].store (static_cast<int> (Waveform::sawtooth));
    StepLane lane (rows.pattern.cutoff);

    lane.locate (2, maxSteps);
    EXPECT_EQ (lane.group.leader, 1);
    EXPECT_EQ (lane.group.size, 3);
    EXPECT_FALSE (lane.startsGroup (2));
    EXPECT_FLOAT_EQ (lane.value(), 0.05f);
    EXPECT_FLOAT_EQ (lane.position (2, 0.5), 1.5f / 3.0f);
    EXPECT_FLOAT_EQ (lane.shape (2, 0.5), 2.0f * (1.5f / 3.0f) - 1.0f) << "one saw across the whole group";

    // A merge flag on the last played step does not reach round to step 0.
    Rows wrapped;
    wrapped.mergeSteps ({ 3 });
    StepLane short4 (wrapped.pattern.cutoff);
    short4.locate (3, 4);
    EXPECT_EQ (short4.group.size, 1);
    short4.locate (0, 4);
    EXPECT_EQ (short4.group.leader, 0);
}

TEST (StepLane, aRandomShapeDrawsOnceAtTheStartOfItsGroup)
{
    Rows rows;
    rows.mergeSteps ({ 4 });                  // steps 4 and 5: one random group
    rows.waveforms[4].store (randomShape);
    rows.waveforms[6].store (static_cast<int> (Waveform::sine));
    rows.waveforms[7].store (42);             // any unknown number is "Random" too
    StepLane lane (rows.pattern.cutoff);

    juce::Random generator (1234), expected (1234);
    struct Case { int step; bool draws; };
    const Case cases[] = { { 4, true }, { 5, false }, { 6, false }, { 7, true } };
    for (const auto& c : cases)
    {
        const float before = lane.heldRandom;
        lane.locate (c.step, maxSteps);
        lane.drawIfRandomStart (c.step, generator);
        if (c.draws)
            EXPECT_EQ (lane.heldRandom, drawHeldRandom (expected)) << "step " << c.step;
        else
            EXPECT_EQ (lane.heldRandom, before) << "step " << c.step << " holds the group's value";
    }
}

TEST (FollowingSequencers, theDrivePlaysTheFiltersStepAndTheResonatorCountsIt)
{
    Rows rows;
    rows.pattern.driveLength.store (4);
    rows.pattern.resonatorLength.store (3);
    std::atomic<int> driveStep { 0 }, freezeStep { 0 }, resonatorStep { 0 };
    StepClock<double> filter (rows.pattern.filterLength, rows.currentStep);
    StepClock<double> drive (rows.pattern.driveLength, driveStep);
    StepClock<float> resonator (rows.pattern.resonatorLength, resonatorStep);
    for (auto* clock : { &filter, &drive })
        clock->beginBlock();
    resonator.beginBlock();

    filter.moveTo (10);
    filter.phase = 0.375;
    EXPECT_TRUE (followStep (drive, filter));
    EXPECT_EQ (drive.step, 10) << "beyond its own length of 4";
    EXPECT_EQ (driveStep.load(), 10);
    EXPECT_EQ (drive.phase, 0.375);
    EXPECT_FALSE (followStep (drive, filter)) << "the same step is no change";

    EXPECT_TRUE (countStepsOf (resonator, filter));
    EXPECT_EQ (resonator.step, 10 % 3);
    EXPECT_EQ (resonator.phase, 0.375f);

    // The next block keeps the drive where the filter put it instead of folding it into 0..3.
    SequencerBlock block;
    block.filterSteps = block.driveSteps = true;
    FilterSequencer filterSeq (rows.pattern, rows.currentStep);
    DriveSequencer driveSeq (rows.pattern, driveStep);
    FreezeSequencer freezeSeq (rows.pattern, freezeStep);
    ResonatorSequencer resonatorSeq (rows.pattern, resonatorStep);
    LinearSmoother a, b, c, d;
    beginSequencerBlock (block, filterSeq, driveSeq, freezeSeq, resonatorSeq, a, b, c, d);
    EXPECT_EQ (driveSeq.clock.step, 10);
    block.filterSteps = false;
    beginSequencerBlock (block, filterSeq, driveSeq, freezeSeq, resonatorSeq, a, b, c, d);
    EXPECT_EQ (driveSeq.clock.step, 3) << "on its own clock it plays within its length";
}

TEST (FilterSequencer, stepsAimTheGlideOrPlayTheirValueOutright)
{
    for (const bool glide : { false, true })
    {
        SCOPED_TRACE (glide ? "gliding" : "stepping");
        Rows rows;
        std::atomic<int> driveStep { 0 };
        FilterSequencer filter (rows.pattern, rows.currentStep);
        DriveSequencer drive (rows.pattern, driveStep);
        LinearSmoother cutoff, resonance;
        cutoff.reset (8);
        resonance.reset (8);
        cutoff.setCurrentAndTargetValue (0.0f);
        resonance.setCurrentAndTargetValue (0.25f);

        SequencerBlock block;
        block.filterSteps = block.playing = true;
        block.filterGlide = glide;
        block.increment = 0.25;
        filter.clock.beginBlock();
        filter.cutoff.locate (0, maxSteps);
        filter.resonance.locate (0, maxSteps);

        FilterSample sample;
        for (int n = 0; n < 4; ++n) // the fourth sample reaches step 1
            sample = stepFilter (block, filter, drive, cutoff, resonance);
        ASSERT_EQ (filter.clock.step, 1);
        if (glide)
        {
            EXPECT_FLOAT_EQ (cutoff.getTargetValue(), 0.05f);
            EXPECT_FLOAT_EQ (sample.cutoff, 0.05f / 8.0f) << "one eighth of the way on the first sample of the step";
        }
        else
        {
            EXPECT_FLOAT_EQ (sample.cutoff, 0.05f);
            EXPECT_FLOAT_EQ (cutoff.getTargetValue(), 0.0f) << "no glide: the smoother is left alone";
        }

        // Stopped, the sequencer stands still.
        block.playing = false;
        for (int n = 0; n < 8; ++n)
            stepFilter (block, filter, drive, cutoff, resonance);
        EXPECT_EQ (filter.clock.step, 1);
    }
}

TEST (FilterSequencer, theFreeLfoDrawsItsRandomValueOncePerCycle)
{
    Rows rows;
    std::atomic<int> driveStep { 0 };
    FilterSequencer filter (rows.pattern, rows.currentStep);
    DriveSequencer drive (rows.pattern, driveStep);
    filter.random.setSeed (7);
    juce::Random expected (7);
    LinearSmoother cutoff, resonance;

    SequencerBlock block;
    block.lfoWaveform = randomShape;
    block.driveLfoWaveform = static_cast<int> (Waveform::none);
    block.increment = 0.1;
    float held = 0.0f;
    int draws = 0;
    for (int n = 0; n < 100; ++n) // ten cycles
    {
        const auto sample = stepFilter (block, filter, drive, cutoff, resonance);
        if (std::bit_cast<std::uint32_t> (sample.cutoffShape) != std::bit_cast<std::uint32_t> (held))
        {
            ++draws;
            held = sample.cutoffShape;
            EXPECT_EQ (held, drawHeldRandom (expected));
        }
    }
    EXPECT_GE (draws, 9);
    EXPECT_LE (draws, 10);
    EXPECT_EQ (drive.lane.heldRandom, 0.0f) << "a drive LFO without \"Random\" draws nothing";
}
