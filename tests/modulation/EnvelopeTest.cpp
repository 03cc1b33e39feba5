#include "modulation/EnvelopeBlock.h"
#include "modulation/ModulationTargets.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

using namespace kolvane;
using kolvane::test::setParameter;

namespace
{
/** A processor at 48 kHz with envelope 1 running its steps at "1/16" (6000 samples a step at 120 BPM). */
struct EnvelopeRig
{
    KolvaneAudioProcessor p;
    test::FakePlayHead playHead;
    EnvelopeSequencer& env = p.envelopes[0];
    EnvelopeRows& steps = p.pattern.envelopes[0];
    juce::MidiBuffer midi;
    int blockSize;

    explicit EnvelopeRig (int blockSizeToUse = 60) : blockSize (blockSizeToUse)
    {
        p.setPlayHead (&playHead);
        setParameter (p, "timeDivision", 11.0f);
        setParameter (p, "envExternalOut", 1.0f);
        setParameter (p, "envSlew", 0.0f);
        p.prepareToPlay (48000.0, blockSize);
        midi.ensureSize (1024);
    }

    /** Runs `blocks` blocks of a constant input level; calls `after(blockIndex)` after each. */
    template <typename After>
    void run (int blocks, float inputLevel, After&& after)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), inputLevel, blockSize);
            midi.clear();
            p.processBlock (buffer, midi);
            after (b);
        }
    }
    void run (int blocks, float inputLevel = 0.0f) { run (blocks, inputLevel, [] (int) {}); }

    std::vector<int> controllerValues() const
    {
        std::vector<int> values;
        for (const auto metadata : midi)
        {
            const auto message = metadata.getMessage();
            EXPECT_TRUE (message.isController());
            EXPECT_EQ (message.getChannel(), 1);
            EXPECT_EQ (metadata.samplePosition, 0);
            values.push_back (message.getControllerValue());
        }
        return values;
    }
};
} // namespace

TEST (EnvelopeSequencer, swingLengthensEvenStepsAndShortensOddOnesAPairStaysTwoSteps)
{
    EnvelopeRig rig (60); // a step advances 0.01 per block
    setParameter (rig.p, "envSwing", 1.0f);

    std::vector<int> changes; // sample at which each step began
    int last = 0;
    rig.run (400, 0.0f, [&] (int b)
    {
        if (rig.env.currentStep.load() != last)
        {
            last = rig.env.currentStep.load();
            changes.push_back ((b + 1) * 60);
        }
    });
    ASSERT_GE (changes.size(), 3u);
    // Even step 0 lasts 1.33 steps, odd step 1 lasts 0.67; the pair lasts two steps.
    EXPECT_NEAR (changes[0], 1.33 * 6000, 60);
    EXPECT_NEAR (changes[1] - changes[0], 0.67 * 6000, 60);
    EXPECT_NEAR (changes[1], 2 * 6000, 60);
    EXPECT_NEAR (changes[2] - changes[1], 1.33 * 6000, 60);
}

TEST (EnvelopeSequencer, aFullSquareStepGivesOneThenPointEight)
{
    EnvelopeRig rig (600);
    rig.steps.values[0].store (1.0f);
    rig.steps.waveforms[0].store (4);
    rig.run (2); // a fifth of the step in
    EXPECT_FLOAT_EQ (rig.env.outputValue.load(), 1.0f);
    rig.run (5); // past the middle
    EXPECT_FLOAT_EQ (rig.env.outputValue.load(), 0.8f);
}

TEST (EnvelopeSequencer, slewZeroFollowsAtOnceAndSlewOneMovesThreePercentPerBlock)
{
    EnvelopeRig rig (64);
    for (auto& value : rig.steps.values)
        value.store (1.0f);
    for (auto& waveform : rig.steps.waveforms)
        waveform.store (4); // square: the first half is clamped at 1
    rig.run (1);
    EXPECT_FLOAT_EQ (rig.env.outputValue.load(), 1.0f);

    EnvelopeRig slow (64);
    setParameter (slow.p, "envSlew", 1.0f);
    for (auto& value : slow.steps.values)
        value.store (1.0f);
    for (auto& waveform : slow.steps.waveforms)
        waveform.store (4);
    slow.run (1);
    EXPECT_NEAR (slow.env.outputValue.load(), 0.5f + 0.03f * 0.5f, 1.0e-6f);
    slow.run (1);
    EXPECT_NEAR (slow.env.outputValue.load(), 0.515f + 0.03f * 0.485f, 1.0e-6f);
}

TEST (EnvelopeSequencer, theFollowerRunsWhileStoppedAndTheSequencerHolds)
{
    EnvelopeRig rig (480);
    rig.playHead.playing = false;
    rig.steps.values[0].store (0.9f);
    rig.run (10);
    EXPECT_EQ (rig.env.outputValue.load(), 0.5f) << "the sequencer holds its value while stopped";
    EXPECT_EQ (rig.env.currentStep.load(), 0);
    EXPECT_TRUE (rig.controllerValues().empty());

    setParameter (rig.p, "envSourceMode", 1.0f);
    setParameter (rig.p, "envFollowRise", 0.0f);
    setParameter (rig.p, "envFollowGain", 0.25f); // 0 dB
    rig.run (10, 0.5f);
    EXPECT_NEAR (rig.env.outputValue.load(), 0.5f, 0.01f) << "the follower tracks the input while stopped";
    EXPECT_GT (rig.env.scopeWriteCounter.load(), 0);
}

TEST (EnvelopeSequencer, theSyncedFollowerDelayOfAQuarterAt120IsHalfASecond)
{
    EnvelopeRig rig (48); // one block per millisecond
    setParameter (rig.p, "envSourceMode", 1.0f);
    setParameter (rig.p, "envFollowRise", 0.0f);
    setParameter (rig.p, "envFollowGain", 0.25f);
    setParameter (rig.p, "envFollowDelaySync", 1.0f);
    setParameter (rig.p, "envFollowDelayDivision", 5.0f); // "1/4"
    EXPECT_FLOAT_EQ (followerDelayMs (rig.env, 120.0), 500.0f);

    rig.run (1000, 0.0f); // fill more than the delay's worth of history with silence
    int outputStepAt = -1;
    rig.run (1000, 0.8f, [&] (int b)
    {
        if (outputStepAt < 0 && rig.env.outputValue.load() > 0.4f)
            outputStepAt = b;
    });
    EXPECT_NEAR (outputStepAt, 500, 1) << "milliseconds from the input step to the output step";
}

TEST (EnvelopeSequencer, switchingToTheFollowerLimitsTheDelayToTheHistorySinceTheSwitch)
{
    EnvelopeRig rig (48);
    setParameter (rig.p, "envFollowRise", 0.0f);
    setParameter (rig.p, "envFollowFall", 0.0f);
    setParameter (rig.p, "envFollowGain", 0.25f);
    setParameter (rig.p, "envFollowDelay", std::sqrt (0.5f)); // 500 ms

    // A loud first run fills the delay line; then back to the sequencer.
    setParameter (rig.p, "envSourceMode", 1.0f);
    rig.run (1000, 0.9f);
    setParameter (rig.p, "envSourceMode", 0.0f);
    rig.run (10);

    // Following silence again: only what was written since the switch is read, never the old loud history.
    setParameter (rig.p, "envSourceMode", 1.0f);
    float loudest = 0.0f;
    rig.run (600, 0.0f, [&] (int) { loudest = std::max (loudest, rig.env.outputValue.load()); });
    EXPECT_LT (loudest, 0.01f);
    EXPECT_EQ (rig.env.delayFillCount, 600);

    // Once the history is long enough the full delay applies again: a step in the input shows 500 ms later.
    int outputStepAt = -1;
    rig.run (700, 0.8f, [&] (int b)
    {
        if (outputStepAt < 0 && rig.env.outputValue.load() > 0.4f)
            outputStepAt = b;
    });
    EXPECT_NEAR (outputStepAt, 500, 1);
}

TEST (EnvelopeSequencer, anInstanceThatDrivesNothingSendsNothing)
{
    EnvelopeRig rig (480);
    setParameter (rig.p, "envExternalOut", 0.0f);
    setParameter (rig.p, "envSeqActive", 1.0f); // on, but no target switched on
    rig.steps.values[0].store (0.6f);
    rig.steps.waveforms[0].store (4); // square: 0.8 in the first half of the step
    rig.run (5, 0.0f, [&] (int) { EXPECT_TRUE (rig.controllerValues().empty()); });
    EXPECT_EQ (rig.env.outputValue.load(), 0.5f);

    setParameter (rig.p, "envTargetSatMix", 1.0f);
    rig.run (1);
    EXPECT_EQ (rig.controllerValues(), (std::vector<int> { (int) (0.8f * 127.0f) }));
}

TEST (EnvelopeSequencer, controllersGoOutOnlyWhenTheSevenBitValueMoves)
{
    EnvelopeRig rig (480);
    rig.env.ccNumber.store (20);
    for (int i = 0; i < 16; ++i)
    {
        rig.steps.values[(size_t) i].store (i < 8 ? 0.3f : 0.7f);
        rig.steps.waveforms[(size_t) i].store (1); // triangle: moves within each step
    }
    int messages = 0, blocks = 0;
    int previous = -1;
    rig.run (800, 0.0f, [&] (int)
    {
        ++blocks;
        const auto values = rig.controllerValues();
        ASSERT_LE (values.size(), 1u);
        for (const auto metadata : rig.midi)
            EXPECT_EQ (metadata.getMessage().getControllerNumber(), 20);
        if (! values.empty())
        {
            EXPECT_NE (values[0], previous);
            previous = values[0];
            ++messages;
        }
    });
    EXPECT_GT (messages, 20);
    EXPECT_LT (messages, blocks);
}

TEST (EnvelopeSequencer, mapLearnSendsARisingRampForOneSecondThenASingleZero)
{
    EnvelopeRig rig (4800); // ten blocks a second
    setParameter (rig.p, "envExternalOut", 0.0f); // the ramp runs whatever the switches
    rig.playHead.playing = false;
    rig.env.mapLearnRequest.store (true);

    std::vector<int> sent;
    rig.run (12, 0.0f, [&] (int)
    {
        for (int v : rig.controllerValues())
            sent.push_back (v);
    });
    EXPECT_EQ (sent, (std::vector<int> { 12, 25, 38, 50, 63, 76, 88, 101, 114, 0 }));
    EXPECT_FALSE (rig.env.mapLearnRequest.load());
}

TEST (ModulationTargets, entriesPullTheValueIntoTheirWindowByTheirDepthInEnvelopeOrder)
{
    KolvaneAudioProcessor p;
    auto& [first, second, third] = p.envelopes;
    ModulationTable table;

    // No entry: the value passes untouched, not even clamped.
    table.build (p.envelopes);
    EXPECT_EQ (table.apply (0, 1.5f), 1.5f);

    setParameter (p, "envTargetFilterCutoff", 1.0f);
    first.outputValue.store (0.5f);
    first.targetMinimums[0].store (0.2f);
    first.targetMaximums[0].store (0.8f);
    table.build (p.envelopes);
    EXPECT_FLOAT_EQ (table.apply (0, 0.9f), 0.5f);

    first.outputValue.store (0.25f);
    first.targetInvert[0].store (true);
    table.build (p.envelopes);
    EXPECT_FLOAT_EQ (table.apply (0, 0.9f), 0.65f);

    first.targetDepths[0].store (0.5f);
    table.build (p.envelopes);
    EXPECT_FLOAT_EQ (table.apply (0, 0.9f), 0.775f);
    EXPECT_FLOAT_EQ (table.largestDepth[0], 0.5f);

    // A second envelope at depth 1 wins.
    setParameter (p, "envTargetFilterCutoff3", 1.0f);
    third.outputValue.store (0.1f);
    table.build (p.envelopes);
    EXPECT_FLOAT_EQ (table.apply (0, 0.9f), 0.1f);
    EXPECT_FLOAT_EQ (table.largestDepth[0], 1.0f);

    // Depth 0 leaves the value but still counts, with depth 0, for the largest depth.
    setParameter (p, "envTargetResMix2", 1.0f);
    second.targetDepths[6].store (0.0f);
    table.build (p.envelopes);
    EXPECT_EQ (table.counts[6], 1);
    EXPECT_FLOAT_EQ (table.apply (6, 0.3f), 0.3f);
    EXPECT_EQ (table.largestDepth[6], 0.0f);
    EXPECT_EQ (table.counts[7], 0);
}

TEST (ModulationTargets, anEnvelopeOnTheCutoffTakesOverTheSweepByItsDepth)
{
    // The filter's LFO is a slow square, two octaves up for half a bar and down for the other half.
    auto sweepRatio = [] (float depth)
    {
        KolvaneAudioProcessor p;
        setParameter (p, "waveform", 4.0f);
        setParameter (p, "timeDivision", 0.0f);
        setParameter (p, "envTargetFilterCutoff", 1.0f);
        p.envelopes[0].targetDepths[0].store (depth);
        p.prepareToPlay (48000.0, 480);

        auto cutoffHz = [&p]
        {
            // The low-pass's cos w0 follows from b1 / a1 = -(1 - cos w0) / (2 cos w0).
            const double r = (double) p.filter.left.b1 / (double) p.filter.left.a1;
            return std::acos (1.0 / (1.0 - 2.0 * r)) * 48000.0 / juce::MathConstants<double>::twoPi;
        };
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        buffer.clear();
        p.processBlock (buffer, midi);
        const double high = cutoffHz();
        for (int b = 0; b < 150; ++b) // past the middle of the 2 s bar
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
        return high / cutoffHz();
    };
    EXPECT_NEAR (sweepRatio (0.0f), 16.0, 0.1);
    EXPECT_NEAR (sweepRatio (0.5f), 4.0, 0.02);
    EXPECT_NEAR (sweepRatio (1.0f), 1.0, 0.001);
}
