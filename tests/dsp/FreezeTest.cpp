#include "dsp/Freeze.h"
#include "modulation/TempoClock.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

using namespace kolvane;

namespace
{
/** A freeze whose rings hold the ramp 0, 1, 2, ... with the write index at `writeIndex`. */
FreezeState rampRecorded (double sampleRate, int writeIndex)
{
    FreezeState freeze;
    freeze.prepare (sampleRate);
    for (int i = 0; i < freeze.ringLength; ++i)
    {
        freeze.captureLeft[(size_t) i] = (float) i;
        freeze.captureRight[(size_t) i] = (float) -i;
    }
    freeze.writeIndex = writeIndex;
    return freeze;
}

/** A processor with only the freeze in a transparent chain, fed a ramp so that every sample says where it came from. */
struct FreezeRig
{
    KolvaneAudioProcessor p;
    test::FakePlayHead playHead;
    int position = 0; // samples fed so far

    explicit FreezeRig (bool playing = true)
    {
        playHead.playing = playing;
        p.setPlayHead (&playHead);
        test::makeChainTransparent (p);
    }

    void start() { p.prepareToPlay (48000.0, 480); }

    /** Feeds the next `n` ramp values and returns the output of the left channel. */
    std::vector<float> feed (int n, int blockSize = 480)
    {
        juce::AudioBuffer<float> signal (2, n);
        for (int i = 0; i < n; ++i)
        {
            signal.setSample (0, i, (float) (position + i) * 1.0e-5f);
            signal.setSample (1, i, (float) (position + i) * -1.0e-5f);
        }
        position += n;
        test::processInBlocks (p, signal, blockSize);
        const float* left = signal.getReadPointer (0);
        return { left, left + n };
    }
};

/** The ramp index a sample of the rig's output carries. */
int rampIndex (float sample) { return (int) std::lround (sample * 1.0e5f); }
} // namespace

TEST (Freeze, grainLengthsFollowTheMillisecondsOrTheDivisionWithinTheRing)
{
    const int ring = 4 * 48000;
    EXPECT_EQ (freezeFreeLength (100.0f, 48000.0, ring), 4800);
    EXPECT_EQ (freezeFreeLength (5.0f, 48000.0, ring), 480) << "10 ms is the floor";
    EXPECT_EQ (freezeFreeLength (2000.0f, 48000.0, ring), 96000);
    EXPECT_EQ (freezeSyncLength (divisionWholeNotes[8], 120.0, 48000.0, ring), 12000); // 1/8
    EXPECT_EQ (freezeSyncLength (divisionWholeNotes[0], 60.0, 48000.0, ring), ring);   // 1/1: exactly the ring
    EXPECT_EQ (freezeSyncLength (divisionWholeNotes[0], 30.0, 48000.0, ring), ring);
    EXPECT_EQ (freezeSyncLength (divisionWholeNotes[0], 0.0, 48000.0, ring), ring) << "tempo 0 counts as 1";

    FreezeState freeze;
    freeze.prepare (44100.0);
    EXPECT_EQ (freeze.ringLength, 176400);
    EXPECT_EQ (freeze.grainLeft.size(), 176400u);
}

TEST (Freeze, aCaptureTakesTheSamplesBeforeTheCurrentOneAcrossTheRingsEnd)
{
    // Write index 100 and a grain of 300: samples B-200 .. B-1, then 0 .. 99.
    auto freeze = rampRecorded (48000.0, 100);
    const int b = freeze.ringLength;
    freeze.capture (300);
    EXPECT_TRUE (freeze.captured);
    EXPECT_EQ (freeze.grainLength, 300);
    for (int i = 0; i < 300; ++i)
    {
        const int expected = i < 200 ? b - 200 + i : i - 200;
        ASSERT_EQ (freeze.grainLeft[(size_t) i], (float) expected) << i;
        ASSERT_EQ (freeze.grainRight[(size_t) i], (float) -expected) << i;
    }

    auto whole = rampRecorded (48000.0, 0);
    whole.capture (b * 2);
    EXPECT_EQ (whole.grainLength, b) << "a grain never exceeds the ring";
    EXPECT_EQ (whole.grainLeft[0], 0.0f);
    EXPECT_EQ (whole.grainLeft[(size_t) b - 1], (float) b - 1);
}

TEST (Freeze, playbackLoopsForwardsOrBackwardsWithAHardSplice)
{
    auto freeze = rampRecorded (48000.0, 4);
    freeze.capture (4); // the grain 0, 1, 2, 3

    auto playFour = [&] (bool reverse, float wet)
    {
        std::vector<float> out;
        for (int n = 0; n < 6; ++n)
        {
            float l = 100.0f, r = 100.0f;
            freeze.play (l, r, wet, reverse);
            out.push_back (l);
        }
        return out;
    };
    EXPECT_EQ (playFour (false, 1.0f), (std::vector<float> { 0, 1, 2, 3, 0, 1 }));
    freeze.grainPosition = 0;
    EXPECT_EQ (playFour (true, 1.0f), (std::vector<float> { 3, 2, 1, 0, 3, 2 }));
    freeze.grainPosition = 0;
    EXPECT_EQ (playFour (false, 0.5f), (std::vector<float> { 50, 50.5f, 51, 51.5f, 50, 50.5f }));
}

TEST (Freeze, theGlobalFreezeCapturesWhenTheWetRisesAndKeepsItsGrainUntilToldOtherwise)
{
    FreezeRig rig;
    test::setParameter (rig.p, "freezeGlobalActive", 1.0f);
    rig.start();

    // Wet 0: nothing captured, the signal passes.
    auto out = rig.feed (9600);
    EXPECT_EQ (rampIndex (out[5000]), 5000);
    EXPECT_FALSE (rig.p.freeze.captured);

    // Wet 1 at sample 9600: the grain is the 4800 samples before, repeating every 100 ms.
    test::setParameter (rig.p, "freezeGlobalWet", 1.0f);
    out = rig.feed (9600);
    for (int i : { 0, 1, 4799, 4800, 4801, 9599 })
        EXPECT_EQ (rampIndex (out[(size_t) i]), 4800 + i % 4800) << i;

    // Pausing the wet and raising it again resumes the same grain where it stopped.
    test::setParameter (rig.p, "freezeGlobalWet", 0.0f);
    out = rig.feed (960);
    EXPECT_EQ (rampIndex (out[10]), 19200 + 10);
    test::setParameter (rig.p, "freezeGlobalWet", 1.0f);
    out = rig.feed (480);
    EXPECT_EQ (rampIndex (out[0]), 4800);

    // Half wet is an equal mix of the grain and the live input.
    test::setParameter (rig.p, "freezeGlobalWet", 0.5f);
    out = rig.feed (480);
    EXPECT_NEAR (out[0] * 1.0e5f, 0.5f * (4800 + 480) + 0.5f * (19200 + 960 + 480), 0.05f);

    // A new grain length recaptures at the start of the next block: 200 ms before sample 21120.
    test::setParameter (rig.p, "freezeGlobalWet", 1.0f);
    rig.p.freezeGrainLengthMs.store (200.0f);
    out = rig.feed (480);
    EXPECT_EQ (rig.p.freeze.grainLength, 9600);
    EXPECT_EQ (rampIndex (out[0]), 21120 - 9600);

    // Switching the global freeze off and on takes a fresh grain. While off it recorded nothing,
    // so the grain ends with the last sample recorded before it was switched off.
    test::setParameter (rig.p, "freezeGlobalActive", 0.0f);
    out = rig.feed (480);
    EXPECT_EQ (rampIndex (out[0]), 21600);
    test::setParameter (rig.p, "freezeGlobalActive", 1.0f);
    out = rig.feed (480);
    EXPECT_EQ (rampIndex (out[0]), 21600 - 9600);
}

TEST (Freeze, reverseAndSyncedGrainsPlayAsSet)
{
    FreezeRig rig;
    test::setParameter (rig.p, "freezeGlobalActive", 1.0f);
    test::setParameter (rig.p, "freezeGlobalReverse", 1.0f);
    test::setParameter (rig.p, "freezeGrainSyncMode", 1.0f);
    test::setParameter (rig.p, "freezeTimeDivision", 8.0f); // 1/8 at 120 BPM: 12000 samples
    rig.start();
    rig.feed (24000);

    test::setParameter (rig.p, "freezeGlobalWet", 1.0f);
    const auto out = rig.feed (24000);
    EXPECT_EQ (rig.p.freeze.grainLength, 12000);
    EXPECT_EQ (rampIndex (out[0]), 23999);
    EXPECT_EQ (rampIndex (out[11999]), 12000);
    EXPECT_EQ (rampIndex (out[12000]), 23999);
}

TEST (Freeze, theSequencerRecapturesAtEveryStepAndIsSilentWhileStopped)
{
    FreezeRig rig;
    test::setParameter (rig.p, "freezeSeqActive", 1.0f);
    test::setParameter (rig.p, "timeDivision", 11.0f); // 1/16: 6000 samples a step
    rig.p.pattern.freeze.values[0].store (1.0f);
    rig.p.pattern.freeze.merge[0].store (true); // steps 0 and 1 form one group led by step 0
    rig.p.pattern.freeze.values[1].store (0.0f);
    rig.p.pattern.freezeReverse[0].store (false);
    rig.start();

    // Step 0 starts at sample 0 with an empty ring: the first grain is silence.
    auto out = rig.feed (6000);
    EXPECT_EQ (rampIndex (out[100]), 0);
    // Step 1 plays the leader's wet but takes a new grain at its boundary: samples 1200 .. 5999.
    out = rig.feed (6000);
    EXPECT_EQ (rampIndex (out[0]), 1200);
    EXPECT_EQ (rig.p.freezeCurrentStep.load(), 1);
    // Step 2 has no wet: the input passes.
    out = rig.feed (6000);
    EXPECT_EQ (rampIndex (out[10]), 12010);

    // With the transport stopped the freeze is not heard, but the rings keep recording.
    rig.playHead.playing = false;
    const int writeBefore = rig.p.freeze.writeIndex;
    rig.p.pattern.freeze.values[0].store (1.0f);
    out = rig.feed (960);
    EXPECT_EQ (rampIndex (out[500]), 18500);
    EXPECT_FALSE (rig.p.freeze.captured);
    EXPECT_EQ (rig.p.freeze.writeIndex, writeBefore + 960);
}

TEST (Freeze, anInactiveFreezeRecordsNothing)
{
    FreezeRig rig;
    rig.start();
    const auto out = rig.feed (960);
    EXPECT_EQ (rampIndex (out[700]), 700);
    EXPECT_EQ (rig.p.freeze.writeIndex, 0);
}
