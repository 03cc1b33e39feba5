#include "engine/KolvaneAudioProcessor.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

namespace
{
using kolvane::test::setParameter;

/** A processor on a playing host with its filter sequencer on at a division. */
struct SequencedProcessor
{
    KolvaneAudioProcessor p;
    kolvane::test::FakePlayHead playHead;

    SequencedProcessor (float division, int blockSize, bool driveFollows = false)
    {
        p.setPlayHead (&playHead);
        setParameter (p, "seqActive", 1.0f);
        setParameter (p, "driveSeqActive", driveFollows ? 1.0f : 0.0f);
        setParameter (p, "timeDivision", division);
        p.prepareToPlay (48000.0, blockSize);
    }
};

/** Processes `samples` samples in blocks of `blockSize`, calling `afterBlock` after each. */
template <typename AfterBlock>
void run (KolvaneAudioProcessor& p, int samples, int blockSize, AfterBlock&& afterBlock)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int done = 0; done < samples; done += blockSize)
    {
        block.clear();
        p.processBlock (block, midi);
        afterBlock (done + blockSize);
    }
}
} // namespace

TEST (SequencerTiming, theFilterStepChangesOnTheSampleTheIncrementsPredict)
{
    SequencedProcessor s (11.0f, 1); // "1/16": 6000 samples a step at 120 BPM, 48 kHz
    auto& p = s.p;

    // Where the steps should change: the running sum of increments reaches 1 again.
    const double increment = 1.0 / 6000.0;
    std::vector<int> predicted;
    double phase = 0.0;
    for (int n = 1; n <= 20000; ++n)
    {
        phase += increment;
        if (phase >= 1.0)
        {
            phase -= 1.0;
            predicted.push_back (n);
        }
    }
    ASSERT_GE (predicted.size(), 3u);
    EXPECT_NEAR (predicted[0], 6000, 1);

    std::vector<int> observed;
    int lastStep = 0;
    run (p, 20000, 1, [&] (int processed)
    {
        const int step = p.filterCurrentStep.load();
        if (step != lastStep)
        {
            observed.push_back (processed);
            lastStep = step;
        }
    });
    EXPECT_EQ (observed, predicted);
    EXPECT_EQ (p.filterCurrentStep.load(), 3);
}

TEST (SequencerTiming, stepsAreTheSameWhateverTheBlockSize)
{
    for (const int blockSize : { 1, 17, 64, 500, 4096 })
    {
        SequencedProcessor s (13.0f, blockSize, true); // "1/32": 3000 samples
        auto& p = s.p;
        const int total = blockSize * (100000 / blockSize);
        run (p, total, blockSize, [] (int) {});
        EXPECT_EQ (p.filterCurrentStep.load(), (total / 3000) % 16) << "block size " << blockSize;
    }
}

TEST (SequencerTiming, theDriveRowFollowsTheFilterStepBeyondItsOwnLength)
{
    SequencedProcessor s (14.0f, 100, true); // "1/32T": 2000 samples
    auto& p = s.p;
    p.pattern.driveLength.store (4);

    std::vector<int> driveSteps;
    run (p, 2000 * 18, 100, [&] (int processed)
    {
        if (processed % 2000 == 1000)
        {
            EXPECT_EQ (p.driveCurrentStep.load(), p.filterCurrentStep.load());
            driveSteps.push_back (p.driveCurrentStep.load());
        }
    });
    const std::vector<int> expected { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1 };
    EXPECT_EQ (driveSteps, expected);
}

TEST (SequencerTiming, startingOrStoppingTheHostSendsEverySequencerToItsFirstStep)
{
    SequencedProcessor s (14.0f, 500);
    auto& p = s.p;
    auto& playHead = s.playHead;

    run (p, 5000, 500, [] (int) {});
    EXPECT_EQ (p.filterCurrentStep.load(), 2);

    p.driveCurrentStep.store (5);
    p.resCurrentStep.store (4);
    p.freezeCurrentStep.store (3);
    p.envelopes[1].currentStep.store (7);
    p.envelopes[1].phase = 0.5f;

    playHead.playing = false;
    run (p, 500, 500, [] (int) {});
    EXPECT_EQ (p.filterCurrentStep.load(), 0);
    EXPECT_EQ (p.driveCurrentStep.load(), 0);
    EXPECT_EQ (p.resCurrentStep.load(), 0);
    EXPECT_EQ (p.freezeCurrentStep.load(), 0);
    EXPECT_EQ (p.envelopes[1].currentStep.load(), 0);
    EXPECT_EQ (p.envelopes[1].phase, 0.0f);

    // While stopped no sequencer moves, but the free LFO does.
    setParameter (p, "seqActive", 0.0f);
    const double lfoBefore = p.filterSequencer.lfoPhase;
    run (p, 5000, 500, [] (int) {});
    EXPECT_EQ (p.filterCurrentStep.load(), 0);
    EXPECT_NE (p.filterSequencer.lfoPhase, lfoBefore);

    // A host without a position leaves the plug-in stopped and keeps the last tempo.
    p.setPlayHead (nullptr);
    playHead.bpm = 90.0;
    run (p, 500, 500, [] (int) {});
    EXPECT_EQ (p.hostTempo.load(), 120.0);
}

TEST (SequencerTiming, aShortResonatorRowCountsTheFilterStepsModuloItsLength)
{
    SequencedProcessor s (14.0f, 100); // "1/32T": 2000 samples
    auto& p = s.p;
    setParameter (p, "resSeqActive", 1.0f);
    p.pattern.resonatorLength.store (3);

    std::vector<int> resonatorSteps;
    run (p, 2000 * 8, 100, [&] (int processed)
    {
        if (processed % 2000 == 1000)
            resonatorSteps.push_back (p.resCurrentStep.load());
    });
    EXPECT_EQ (resonatorSteps, (std::vector<int> { 0, 1, 2, 0, 1, 2, 0, 1 }));
}

TEST (SequencerTiming, withTheFilterInLfoModeTheResonatorRowKeepsItsOwnClockWhilePlaying)
{
    SequencedProcessor s (14.0f, 100);
    auto& p = s.p;
    setParameter (p, "seqActive", 0.0f);
    setParameter (p, "resSeqActive", 1.0f);
    p.pattern.resonatorLength.store (5);

    run (p, 2000 * 7 + 100, 100, [] (int) {});
    EXPECT_EQ (p.resCurrentStep.load(), 2);

    s.playHead.playing = false;
    run (p, 2000 * 3, 100, [] (int) {});
    EXPECT_EQ (p.resCurrentStep.load(), 0);
}

TEST (SequencerTiming, theResonatorSoundsItsParametersUntilTheHostPlaysThenItsSteps)
{
    // The parameters ask for a silent resonator (mix 0); every step asks for a fully wet one.
    auto renderWith = [] (bool filterSequencerOn, bool playing)
    {
        KolvaneAudioProcessor p;
        kolvane::test::FakePlayHead playHead;
        playHead.playing = playing;
        p.setPlayHead (&playHead);
        kolvane::test::makeChainTransparent (p);
        setParameter (p, "seqActive", filterSequencerOn ? 1.0f : 0.0f);
        setParameter (p, "resSeqActive", 1.0f);
        setParameter (p, "resMix", 0.0f);
        for (auto& mix : p.pattern.resonator.mix)
            mix.store (1.0f);
        p.prepareToPlay (48000.0, 512);

        auto signal = kolvane::test::testSignal (2, 2048);
        const auto input = signal;
        kolvane::test::processInBlocks (p, signal, 512);
        signal.addFrom (0, 0, input, 0, 0, 2048, -1.0f);
        return signal.getMagnitude (0, 0, 2048); // how far the output strays from the input
    };

    EXPECT_LT (renderWith (false, false), 1.0e-6f) << "filter in LFO mode, stopped: the parameters";
    EXPECT_GT (renderWith (false, true), 0.1f) << "filter in LFO mode, playing: the steps";
    EXPECT_GT (renderWith (true, false), 0.1f) << "filter sequencer on: the steps, even while stopped";
}

TEST (SequencerTiming, aSmoothedStepGlidesOverTwentyMillisecondsWhateverTheBlockSize)
{
    // The cutoff the filter is tuned to, read back from its tuning, at points along the glide from
    // step 0 (0.2) to step 1 (0.6): a straight line over 960 samples (20 ms), whatever the host's
    // blocks. A jump, a glide that restarts or one of another length each leaves this line.
    constexpr int stepStart = 6000; // "1/16" at 120 BPM and 48 kHz
    constexpr int glide = 960;
    const int checkpoints[] = { 0, 1, 120, 240, 480, 720, 900, 959, 960, 961, 2000 };

    for (const int blockSize : { 32, 480, 4096 })
    {
        SequencedProcessor s (11.0f, blockSize);
        auto& p = s.p;
        setParameter (p, "seqSmoothing", 1.0f);
        setParameter (p, "filterCutoff", 0.5f);
        p.pattern.cutoff.values[0].store (0.2f);
        p.pattern.cutoff.values[1].store (0.6f);
        p.pattern.cutoff.waveforms[1].store (4); // "Square": +1 over the first half of the step, where the glide runs
        p.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        int done = 0;
        float previous = 0.0f;
        for (const int k : checkpoints)
        {
            const int until = stepStart + k + 1; // through the k-th sample of step 1
            while (done < until)
            {
                const int n = std::min (blockSize, until - done);
                block.setSize (2, n, false, false, true);
                block.clear();
                p.processBlock (block, midi);
                done += n;
            }
            ASSERT_EQ (p.filterCurrentStep.load(), 1);

            // Undo the tuning under the shape: 20 e^(6.9078 c).
            const float used = std::log (p.filter.unshapedCutoff.value / 20.0f) / 6.9078f;
            const float line = 0.2f + 0.4f * (float) std::min (k + 1, glide) / (float) glide;
            EXPECT_NEAR (used, line, 2.0e-3f) << "blocks of " << blockSize << ", sample " << k << " of the glide";
            EXPECT_GE (used, previous - 1.0e-6f) << "blocks of " << blockSize << ": the glide never turns back";
            if (k + 1 < glide)
            {
                EXPECT_LT (used, 0.6f - 1.0e-3f) << "blocks of " << blockSize << ", sample " << k << ": still on its way";
            }
            previous = used;
        }
        EXPECT_FLOAT_EQ (p.smoothers.filterCutoff.getCurrentValue(), 0.6f) << "blocks of " << blockSize;
    }
}
