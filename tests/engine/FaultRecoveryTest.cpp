// What the processing pass does when numbers go bad: a NaN in a module's memory, garbage from the
// host's clock, and a drive sequencer that follows the filter past its own length.
#include "AllocationCounter.h"
#include "engine/KolvaneAudioProcessor.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace kolvane;
using kolvane::test::setParameter;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

/** A transport whose every field can be set, or left out, per block. */
struct ScriptedPlayHead : juce::AudioPlayHead
{
    std::optional<double> bpm = 120.0;
    std::optional<double> ppq;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        if (ppq.has_value())
            info.setPpqPosition (*ppq);
        info.setIsPlaying (playing);
        return info;
    }
};

/** Every module at work: filter, saturation, a resonator model, the freeze, the hard limiter and
    envelope 1 following the input onto the cutoff. */
void switchEverythingOn (KolvaneAudioProcessor& p, int resonatorModel)
{
    setParameter (p, "mix", 1.0f);
    setParameter (p, "filterEnabled", 1.0f);
    setParameter (p, "filterCutoff", 0.6f);
    setParameter (p, "satEnabled", 1.0f);
    setParameter (p, "driveAmount", 0.5f);
    setParameter (p, "resGlobalActive", 1.0f);
    setParameter (p, "resType", (float) resonatorModel);
    setParameter (p, "resMix", 0.5f);
    setParameter (p, "freezeGlobalActive", 1.0f);
    setParameter (p, "freezeGlobalWet", 0.5f);
    setParameter (p, "limiterEnabled", 1.0f);
    setParameter (p, "limiterType", 1.0f); // the hard law
    setParameter (p, "envSourceMode", 1.0f);
    setParameter (p, "envTargetFilterCutoff", 1.0f);
    setParameter (p, "envSeqActive", 1.0f);
}

float blockPeak (const juce::AudioBuffer<float>& block)
{
    float peak = 0.0f;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (block.getSample (ch, i)));
    return peak;
}

/** How far the samples of the left channel spread: a held value, full-scale DC included, spreads 0. */
float blockSpread (const juce::AudioBuffer<float>& block)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (block.getReadPointer (0), block.getNumSamples());
    return range.getLength();
}

bool blockIsFinite (const juce::AudioBuffer<float>& block)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (! std::isfinite (block.getSample (ch, i)))
                return false;
    return true;
}
} // namespace

TEST (FaultRecovery, aNaNInAnyModulesMemoryCostsAtMostOneSilentBlockThenPlaysOn)
{
    struct Case
    {
        const char* where;
        int resonatorModel;
        std::function<void (KolvaneAudioProcessor&)> inject;
    };
    const Case cases[] = {
        { "filter memory", 0, [] (auto& p) { p.filter.left.y1 = notANumber; } },
        { "resonator modes", 0, [] (auto& p) { p.resonator.modes[1].ic1.fill (notANumber); } },
        { "resonator string line", 1, [] (auto& p) { std::fill (p.resonator.mainLines[0].begin(), p.resonator.mainLines[0].end(), notANumber); } },
        { "resonator sympathetic combs", 2, [] (auto& p) { std::fill (p.resonator.combLines[1][2].begin(), p.resonator.combLines[1][2].end(), notANumber); } },
        { "freeze grain", 0, [] (auto& p) { std::fill (p.freeze.grainLeft.begin(), p.freeze.grainLeft.end(), notANumber); } },
        { "mix smoother", 0, [] (auto& p) { p.smoothers.mix.setCurrentAndTargetValue (notANumber); } },
        { "limiter ceiling smoother", 0, [] (auto& p) { p.smoothers.limiterCeiling.setCurrentAndTargetValue (notANumber); } },
        { "envelope follower", 0, [] (auto& p) { p.envelopes[0].followerLevel = notANumber; } },
        { "LFO phase", 0, [] (auto& p) { p.filterSequencer.lfoPhase = (double) notANumber; } },
    };

    constexpr int blockSize = 256;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        KolvaneAudioProcessor p;
        test::FakePlayHead playHead;
        p.setPlayHead (&playHead);
        switchEverythingOn (p, c.resonatorModel);
        p.prepareToPlay (48000.0, blockSize);

        const auto signal = test::testSignal (2, 60 * blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096); // as a host's wrapper does: the envelope's controllers need room
        auto blockAt = [&] (int index)
        {
            juce::AudioBuffer<float> block (2, blockSize);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, signal, ch, index * blockSize, blockSize);
            return block;
        };

        for (int b = 0; b < 30; ++b)
        {
            auto block = blockAt (b);
            p.processBlock (block, midi);
            midi.clear();
        }

        c.inject (p);

        int silentBlocks = 0;
        std::vector<float> peaks, spreads;
        for (int b = 30; b < 60; ++b)
        {
            auto block = blockAt (b);
            {
                test::ScopedAllocationCounter allocations;
                p.processBlock (block, midi);
                ASSERT_EQ (allocations.count(), 0u) << "block " << b;
            }
            midi.clear();
            ASSERT_TRUE (blockIsFinite (block)) << "block " << b;
            const float peak = blockPeak (block);
            if (peak <= 0.0f) // a peak is never negative: this is silence
                ++silentBlocks;
            peaks.push_back (peak);
            spreads.push_back (blockSpread (block));
        }
        EXPECT_LE (silentBlocks, 1);
        // Playing on means sound, not a held full-scale value: every late block moves and stays
        // below the hard limiter's ceiling.
        for (size_t k = peaks.size() - 10; k < peaks.size(); ++k)
        {
            EXPECT_GT (spreads[k], 1.0e-3f);
            EXPECT_LE (peaks[k], 1.0f);
        }
    }
}

TEST (FaultRecovery, aHostThatSendsNonFiniteSamplesIsHeardAsSilence)
{
    KolvaneAudioProcessor p;
    test::FakePlayHead playHead;
    p.setPlayHead (&playHead);
    switchEverythingOn (p, 1);
    p.prepareToPlay (48000.0, 256);

    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        auto block = test::testSignal (2, 256);
        if (b == 10)
            block.setSample (0, 17, notANumber);
        if (b == 11)
            block.setSample (1, 3, (float) infinity);
        p.processBlock (block, midi);
        midi.clear();
        ASSERT_TRUE (blockIsFinite (block)) << "block " << b;
        EXPECT_GT (blockSpread (block), 1.0e-3f) << "block " << b << ": a bad sample silences only itself, it holds nothing";
    }
}

TEST (FaultRecovery, theHardLimiterLetsANaNThroughForThePassToCatchRatherThanHoldingFullScale)
{
    KolvaneAudioProcessor p;
    setParameter (p, "limiterEnabled", 1.0f);
    setParameter (p, "limiterType", 1.0f);
    p.prepareToPlay (48000.0, 128);
    p.smoothers.mix.setCurrentAndTargetValue (notANumber);

    juce::MidiBuffer midi;
    auto block = test::testSignal (2, 128);
    p.processBlock (block, midi);
    EXPECT_EQ (blockPeak (block), 0.0f) << "a NaN block goes out silent, not at -ceiling";
}

TEST (HostClock, aTempoOrPositionThatIsNotOneLeavesTheLastUsableTempoInForce)
{
    // Rendered once with a steady 140 BPM and once with garbage in every other block: the garbage
    // must change nothing, not even a sample.
    const std::optional<double> garbage[] = { (double) notANumber, infinity, -infinity, 0.0, -120.0, 1.0e300, std::nullopt };
    const std::optional<double> garbagePositions[] = { (double) notANumber, -4.0, infinity };

    auto render = [] (const std::function<void (ScriptedPlayHead&, int)>& script)
    {
        KolvaneAudioProcessor p;
        ScriptedPlayHead playHead;
        p.setPlayHead (&playHead);
        setParameter (p, "mix", 1.0f);
        setParameter (p, "filterEnabled", 1.0f);
        setParameter (p, "waveform", 0.0f); // the sine LFO sweeps the cutoff at the tempo
        setParameter (p, "timeDivision", 11.0f);
        setParameter (p, "freezeGlobalActive", 1.0f);
        setParameter (p, "freezeGrainSyncMode", 1.0f);
        setParameter (p, "freezeGlobalWet", 0.3f);
        setParameter (p, "envSeqActive", 1.0f);
        setParameter (p, "envTargetFilterRes", 1.0f);
        p.envelopeRandomGenerator.setSeed (5);
        p.filterSequencer.random.setSeed (6);
        p.driveSequencer.random.setSeed (7);
        p.prepareToPlay (48000.0, 256);

        auto signal = test::testSignal (2, 80 * 256);
        juce::MidiBuffer midi;
        std::vector<double> tempi;
        for (int b = 0; b < 80; ++b)
        {
            script (playHead, b);
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, b * 256, 256);
            p.processBlock (block, midi);
            midi.clear();
            tempi.push_back (p.hostTempo.load());
        }
        return std::make_pair (signal, tempi);
    };

    const auto [steady, steadyTempi] = render ([] (ScriptedPlayHead& head, int) { head.bpm = 140.0; head.ppq = 0.0; });
    const auto [messy, messyTempi] = render ([&] (ScriptedPlayHead& head, int b)
    {
        head.bpm = b % 2 == 0 ? std::optional<double> (140.0) : garbage[(size_t) (b / 2) % std::size (garbage)];
        head.ppq = garbagePositions[(size_t) b % std::size (garbagePositions)];
    });

    EXPECT_EQ (messyTempi, steadyTempi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < steady.getNumSamples(); ++i)
            ASSERT_EQ (messy.getSample (ch, i), steady.getSample (ch, i)) << "channel " << ch << " sample " << i;

    // Before any usable tempo the clock runs at 120.
    KolvaneAudioProcessor fresh;
    ScriptedPlayHead head;
    head.bpm = (double) notANumber;
    fresh.setPlayHead (&head);
    fresh.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    fresh.processBlock (block, midi);
    EXPECT_EQ (fresh.hostTempo.load(), 120.0);
}

TEST (DriveSequencer, followingTheFilterPastItsOwnLengthHoldsEachDrawForTheWholeStepAtAnyBlockSize)
{
    // The drive row is 4 long and "Random" with a glide; the filter row runs 16 steps, so for 12 of
    // them the drive plays a step beyond its length. Each step draws once and glides once, so the
    // output cannot depend on how the host cuts the audio into blocks.
    auto render = [] (int blockSize)
    {
        KolvaneAudioProcessor p;
        test::FakePlayHead playHead;
        p.setPlayHead (&playHead);
        setParameter (p, "mix", 1.0f);
        setParameter (p, "filterEnabled", 1.0f);
        setParameter (p, "seqActive", 1.0f);
        setParameter (p, "timeDivision", 13.0f); // 1/32: 3000 samples a step at 120 BPM
        setParameter (p, "satEnabled", 1.0f);
        setParameter (p, "driveSeqActive", 1.0f);
        setParameter (p, "driveSeqSmoothing", 1.0f);
        p.pattern.driveLength.store (4);
        for (int i = 0; i < maxSteps; ++i)
        {
            p.pattern.cutoff.values[(size_t) i].store (0.3f + 0.04f * (float) i);
            p.pattern.drive.values[(size_t) i].store (0.2f + 0.05f * (float) i);
            p.pattern.drive.waveforms[(size_t) i].store (5); // "Random"
        }
        p.filterSequencer.random.setSeed (11);
        p.driveSequencer.random.setSeed (12);
        p.envelopeRandomGenerator.setSeed (13);
        p.prepareToPlay (48000.0, blockSize);

        auto signal = test::testSignal (2, 20 * 3000);
        test::processInBlocks (p, signal, blockSize);
        return signal;
    };

    const auto reference = render (4096);
    for (const int blockSize : { 32, 512 })
    {
        const auto other = render (blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < reference.getNumSamples(); ++i)
                ASSERT_EQ (other.getSample (ch, i), reference.getSample (ch, i))
                    << "blocks of " << blockSize << ", channel " << ch << ", sample " << i;
    }
}
