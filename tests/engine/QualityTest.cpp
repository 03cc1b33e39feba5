// The Quality setting through the whole processor: alias floors, the dry path's alignment, the latency
// the host is told, the state document, and changes while audio runs.
#include "AllocationCounter.h"
#include "dsp/Antiderivatives.h"
#include "dsp/VectorInstructions.h"
#include "dsp/Quality.h"
#include "state/PresetLibrary.h"
#include "state/StateDocument.h"
#include "support/Processing.h"
#include "tools/common/AliasSpectrum.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace kolvane;
using kolvane::test::setParameter;

namespace
{
constexpr int blockSize = 512;

/** The saturation alone at drive 1, mix 1, unity output, no clip, no limiter. */
void isolateSaturation (KolvaneAudioProcessor& p, int type, float drive)
{
    test::makeChainTransparent (p);
    setParameter (p, "satEnabled", 1.0f);
    setParameter (p, "satType", (float) type);
    setParameter (p, "driveAmount", drive);
    setParameter (p, "driveWaveform", 6.0f); // no LFO on the drive
    setParameter (p, "satMix", 1.0f);
    setParameter (p, "driveClipActive", 0.0f);
    setParameter (p, "limiterEnabled", 0.0f);
}

/** Runs a mono signal through both channels of the processor, block by block, keeping the left. */
auto throughProcessor (KolvaneAudioProcessor& p)
{
    return [&p] (float* x, int n)
    {
        juce::AudioBuffer<float> buffer (2, n);
        buffer.copyFrom (0, 0, x, n);
        buffer.copyFrom (1, 0, x, n);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, x);
    };
}

/** The output of an impulse (0.5 at sample 100) through a prepared processor. */
juce::AudioBuffer<float> impulseResponse (KolvaneAudioProcessor& p, int length = 512)
{
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (0, 100, 0.5f);
    buffer.setSample (1, 100, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return buffer;
}

int peakIndex (const juce::AudioBuffer<float>& buffer)
{
    const float* x = buffer.getReadPointer (0);
    return (int) (std::max_element (x, x + buffer.getNumSamples(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - x);
}
/** `total` samples of a sine, the right channel the left's negative. */
juce::AudioBuffer<float> antiPhaseSine (float amplitude, float hz, int total)
{
    juce::AudioBuffer<float> signal (2, total);
    for (int i = 0; i < total; ++i)
    {
        const float x = amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * hz * (float) i / 48000.0f);
        signal.setSample (0, i, x);
        signal.setSample (1, i, -x);
    }
    return signal;
}

/** The loudest sample of either channel above 8 kHz (two high-pass sections), in dB, past the
    filters' own start: where a click shows above a low signal's harmonics. */
float loudestAbove8kHzDb (const juce::AudioBuffer<float>& signal)
{
    const int total = signal.getNumSamples();
    juce::IIRFilter highPass[2];
    const auto coefficients = juce::IIRCoefficients::makeHighPass (48000.0, 8000.0, 0.7071);
    float loudest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto& stage : highPass)
        {
            stage.setCoefficients (coefficients);
            stage.reset();
        }
        std::vector<float> x (signal.getReadPointer (ch), signal.getReadPointer (ch) + total);
        highPass[0].processSamples (x.data(), total);
        highPass[1].processSamples (x.data(), total);
        for (int i = 4800; i < total; ++i)
            loudest = std::max (loudest, std::abs (x[(size_t) i]));
    }
    return juce::Decibels::gainToDecibels (loudest);
}
} // namespace

TEST (Quality, everyCurveMeetsItsAliasTargetAtEachRaisedQuality)
{
    struct Case
    {
        int quality;
        double sineHz;
        double targetDb;
    };
    const Case cases[] = {
        { 1, 1000.0, -50.0 }, { 2, 1000.0, -75.0 }, { 3, 1000.0, -95.0 }, { 3, 5000.0, -60.0 },
    };
    for (int type = 0; type < numSaturationTypes; ++type)
        for (const auto& k : cases)
        {
            KolvaneAudioProcessor p;
            isolateSaturation (p, type, 1.0f);
            p.setQuality (k.quality);
            p.prepareToPlay (alias::sampleRate, blockSize);
            const auto m = alias::measure (alias::binNear (k.sineHz), 0.5, throughProcessor (p), blockSize);
            EXPECT_LE (m.aliasDb, k.targetDb) << "curve " << type << ", quality " << k.quality << ", " << k.sineHz
                                              << " Hz sine: strongest alias at " << m.aliasHz << " Hz";
            EXPECT_GT (m.fundamentalDb, -20.0) << "the sine came through";
        }
}

TEST (Quality, atStandardTheSameSineAliasesAsItAlwaysHas)
{
    // The reference the raised qualities are measured against: the curves at the host's rate fold
    // their harmonics back to within about 20 dB of a 5 kHz fundamental.
    KolvaneAudioProcessor p;
    isolateSaturation (p, 3, 1.0f);
    p.prepareToPlay (alias::sampleRate, blockSize);
    const auto m = alias::measure (alias::binNear (5000.0), 0.5, throughProcessor (p), blockSize);
    EXPECT_GT (m.aliasDb, -30.0);
}

TEST (Quality, theDryPathIsDelayedToMeetTheWetAndTheHostIsToldTheDelay)
{
    for (int q = 0; q < numQualities; ++q)
    {
        auto responseAtMix = [q] (float mix, int* latency = nullptr)
        {
            KolvaneAudioProcessor p;
            isolateSaturation (p, 0, 0.0f); // the curve passes: the click shows the paths' delays alone
            setParameter (p, "mix", mix);
            setParameter (p, "limiterEnabled", 1.0f); // its filters delay the mixed signal, both paths alike
            p.setQuality (q);
            p.prepareToPlay (48000.0, blockSize);
            if (latency != nullptr)
                *latency = p.getLatencySamples();
            return impulseResponse (p);
        };
        int latency = -1;
        const auto dry = responseAtMix (0.0f, &latency), wet = responseAtMix (1.0f), half = responseAtMix (0.5f);
        EXPECT_LE (std::abs (peakIndex (dry) - peakIndex (wet)), 1) << "quality " << q;
        EXPECT_LE (std::abs (peakIndex (dry) - 100 - latency), 1) << "quality " << q << ": the click arrives when the host expects it";
        // Were the paths apart, mix 0.5 would split the click into two of half the height.
        EXPECT_GT (std::abs (half.getSample (0, peakIndex (half))), 0.9f * std::abs (wet.getSample (0, peakIndex (wet))))
            << "quality " << q;
    }
}

TEST (Quality, latencyIsWithinBoundsAndFollowsTheSetting)
{
    KolvaneAudioProcessor p;
    p.prepareToPlay (48000.0, blockSize);
    EXPECT_EQ (p.getLatencySamples(), 0);
    int last = 0;
    for (int q = 1; q < numQualities; ++q)
    {
        p.setQuality (q);
        EXPECT_EQ (p.getLatencySamples(), p.qualityStages.latency (q));
        EXPECT_GE (p.getLatencySamples(), last) << "a higher quality never has less delay";
        last = p.getLatencySamples();
    }
    p.setQuality (1);
    EXPECT_LE (p.getLatencySamples(), 8);
    p.setQuality (0);
    EXPECT_EQ (p.getLatencySamples(), 0);
    p.setQuality (17);
    EXPECT_EQ (p.quality.load(), 0) << "an unknown value is Standard";
}

TEST (Quality, theLimiterStaysUnderItsCeilingAtRaisedQualities)
{
    for (const float law : { 0.0f, 1.0f })
    {
        KolvaneAudioProcessor p;
        setParameter (p, "mix", 0.0f);
        setParameter (p, "limiterEnabled", 1.0f);
        setParameter (p, "limiterType", law);
        setParameter (p, "limiterDrive", 1.0f);
        setParameter (p, "limiterCeiling", 0.5f);
        p.setQuality (3);
        p.prepareToPlay (48000.0, blockSize);
        auto signal = test::testSignal (2, 48000);
        signal.applyGain (3.0f);
        test::processInBlocks (p, signal, 300); // blocks that are not a multiple of the stages' pieces
        EXPECT_LE (signal.getMagnitude (0, signal.getNumSamples()), 0.5f) << "law " << law;
        EXPECT_GT (signal.getMagnitude (0, signal.getNumSamples()), 0.45f) << "law " << law;

        // Switched off a while and on again: the limiter's filters come back faded in over the
        // unlimited signal they rested on, and the ceiling holds all through the fade.
        setParameter (p, "limiterEnabled", 0.0f);
        auto resting = test::testSignal (2, 24000);
        resting.applyGain (3.0f);
        test::processInBlocks (p, resting, 300);
        EXPECT_GT (resting.getMagnitude (0, resting.getNumSamples()), 1.0f) << "law " << law << ": off, the signal passes";
        setParameter (p, "limiterEnabled", 1.0f);
        auto back = test::testSignal (2, 24000);
        back.applyGain (3.0f);
        test::processInBlocks (p, back, 300);
        EXPECT_LE (back.getMagnitude (0, back.getNumSamples()), 0.5f) << "law " << law;
    }
}

TEST (Quality, aStageWithNothingToDoIsItsDelayAndNothingElse)
{
    // The saturation slot with its curve and clip off and the limiter off: at a raised rate their filters
    // would still colour the sound and cost what they cost with work to do. At rest each is its own
    // latency of delay, so the whole chain is the input, exactly where the host expects it.
    for (int q = 1; q < numQualities; ++q)
    {
        KolvaneAudioProcessor p;
        test::makeChainTransparent (p);
        setParameter (p, "driveClipActive", 0.0f);
        setParameter (p, "limiterEnabled", 0.0f);
        p.setQuality (q);
        p.prepareToPlay (48000.0, blockSize);
        const int latency = p.getLatencySamples();
        ASSERT_GT (latency, 0);

        const auto input = test::testSignal (2, 24000);
        auto output = input;
        test::processInBlocks (p, output, 333);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = latency; i < input.getNumSamples(); ++i) // off from the start, they rest from the start
                worst = std::max (worst, std::abs (output.getSample (ch, i) - input.getSample (ch, i - latency)));
        EXPECT_LE (worst, 1.0e-6f) << "quality " << q;
    }
}

TEST (Quality, switchingAStageOnOrOffWhileAudioRunsNeitherClicksNorAllocates)
{
    // The slot with a curve that passes and the hard limiter under a ceiling it never meets sound the
    // same on and off: what a switch could add is the change between a stage's filters and its rest,
    // which a fade in each direction smooths. A 1 kHz sine, whose filtered and delayed forms differ
    // by more than -60 dB, high-passed at 8 kHz to show a click.
    for (int q = 1; q < numQualities; ++q)
    {
        KolvaneAudioProcessor p;
        isolateSaturation (p, 0, 0.0f);
        setParameter (p, "limiterType", 1.0f);
        setParameter (p, "limiterDrive", 0.0f);
        setParameter (p, "limiterCeiling", 1.0f);
        p.setQuality (q);
        p.prepareToPlay (48000.0, 256);

        const int total = 48000 * 2;
        auto signal = antiPhaseSine (0.5f, 1000.0f, total);

        // block, parameter, value: off, on again after a rest, back off halfway through a fade, both at once.
        const struct { int block; const char* id; float value; } switches[] = {
            { 30, "satEnabled", 0.0f }, { 45, "limiterEnabled", 1.0f }, { 60, "satEnabled", 1.0f },
            { 61, "satEnabled", 0.0f }, { 80, "limiterEnabled", 0.0f }, { 81, "limiterEnabled", 1.0f },
            { 100, "satEnabled", 1.0f }, { 130, "satEnabled", 0.0f }, { 130, "limiterEnabled", 0.0f },
            { 160, "satEnabled", 1.0f }, { 160, "limiterEnabled", 1.0f },
        };
        setParameter (p, "limiterEnabled", 0.0f);
        juce::MidiBuffer midi;
        std::size_t allocations = 0; // the blocks' own, not the host's for the parameter changes
        size_t next = 0;
        for (int block = 0; block * 256 < total; ++block)
        {
            for (; next < std::size (switches) && switches[next].block == block; ++next)
                setParameter (p, switches[next].id, switches[next].value);
            juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, block * 256, 256);
            test::ScopedAllocationCounter counter;
            p.processBlock (view, midi);
            allocations += counter.count();
        }
        EXPECT_EQ (allocations, 0u) << "quality " << q;

        EXPECT_LT (loudestAbove8kHzDb (signal), -60.0f) << "quality " << q;
    }
}

TEST (Quality, belongsToTheInstanceInTheHostsStateAndNotToPresets)
{
    KolvaneAudioProcessor p;
    p.setQuality (2);
    const auto document = buildStateDocument (p, true);
    EXPECT_EQ (document->getIntAttribute ("quality", -1), 2);
    EXPECT_FALSE (buildStateDocument (p, false)->hasAttribute ("quality")) << "presets do not carry it";

    KolvaneAudioProcessor restored;
    ASSERT_TRUE (applyStateDocument (restored, *document, true));
    EXPECT_EQ (restored.quality.load(), 2);
    EXPECT_EQ (restored.getLatencySamples(), restored.qualityStages.latency (2));
    EXPECT_EQ (buildStateDocument (restored, true)->toString(), document->toString()) << "the round trip keeps it";

    // A document from before the setting restores Standard; loading a preset leaves the setting alone.
    auto older = buildStateDocument (p, true);
    older->removeAttribute ("quality");
    ASSERT_TRUE (applyStateDocument (restored, *older, true));
    EXPECT_EQ (restored.quality.load(), 0);
    EXPECT_EQ (restored.getLatencySamples(), 0);

    restored.setQuality (3);
    PresetLibrary library (restored, {}, factoryPresetsJson());
    ASSERT_TRUE (library.loadPreset ("factory:kolvane-showcase").ok);
    EXPECT_EQ (restored.quality.load(), 3);

    for (const auto* junk : { "-1", "9", "nan", "two" })
    {
        auto damaged = buildStateDocument (p, true);
        damaged->setAttribute ("quality", junk);
        ASSERT_TRUE (applyStateDocument (restored, *damaged, true));
        EXPECT_GE (restored.quality.load(), 0) << junk;
        EXPECT_LT (restored.quality.load(), numQualities) << junk;
    }
}

TEST (Quality, changingItWhileAudioRunsNeitherClicksNorAllocates)
{
    // A low sine through a driven saturator and the limiter; every change of Quality is faded. A
    // click shows as energy far above the sine's harmonics, so the output is high-passed at 8 kHz.
    KolvaneAudioProcessor p;
    isolateSaturation (p, 0, 0.2f);
    setParameter (p, "limiterEnabled", 1.0f);
    setParameter (p, "limiterDrive", 0.3f);
    p.prepareToPlay (48000.0, 256);

    const int total = 48000 * 2;
    auto signal = antiPhaseSine (0.25f, 100.0f, total);

    const int switches[][2] = { { 20, 1 }, { 40, 3 }, { 41, 0 }, { 60, 2 }, { 62, 1 }, { 80, 0 }, { 100, 3 }, { 130, 2 } };
    juce::MidiBuffer midi;
    {
        test::ScopedAllocationCounter counter;
        size_t next = 0;
        for (int block = 0; block * 256 < total; ++block)
        {
            if (next < std::size (switches) && switches[next][0] == block)
                p.quality.store (switches[next++][1]); // what setQuality does on the message thread
            juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, block * 256, 256);
            p.processBlock (view, midi);
        }
        EXPECT_EQ (counter.count(), 0u);
    }
    EXPECT_EQ (p.qualityStages.activeQuality(), 2);
    EXPECT_LT (loudestAbove8kHzDb (signal), -60.0f);
}

TEST (Quality, aSpanWhoseSettingsStandStillGivesTheSamplesOfOneWhoseSettingsMove)
{
    // The raised rates take a span whose settings all match through one curve worked out once; a span
    // whose last sample's settings differ goes the general way. The resampling filters are causal, so
    // every sample before the last must come out the same, bit for bit.
    constexpr int n = OversampledSaturation::maxSpan;
    juce::Random random (5);
    std::array<float, n> inLeft {}, inRight {};
    for (int i = 0; i < n; ++i)
    {
        inLeft[(size_t) i] = 1.5f * (random.nextFloat() - 0.5f);
        inRight[(size_t) i] = 1.5f * (random.nextFloat() - 0.5f);
    }
    for (int q = 1; q < numQualities; ++q)
        for (const int type : { 0, 1, 2, 3 })
            for (const bool stereo : { true, false })
                for (const bool enabled : { true, false })
                    for (const bool clip : { false, true })
                    {
                        const SaturationSettings s { 0.6f, type, 0.8f, 1.4f, enabled, clip };
                        std::array<SaturationSettings, n> still, moving;
                        std::array<SaturationCurve, n> curves;
                        still.fill (s);
                        moving.fill (s);
                        moving.back().mix = 0.1f;
                        curves.fill (saturationCurve (type, s.drive));
                        OversampledSaturation a (qualityDesign (q)), b (qualityDesign (q));
                        for (int round = 0; round < 2; ++round)
                        {
                            auto aLeft = inLeft, aRight = inRight, bLeft = inLeft, bRight = inRight;
                            a.processSpan (aLeft.data(), aRight.data(), n, stereo, still.data(), curves.data());
                            b.processSpan (bLeft.data(), bRight.data(), n, stereo, round == 0 ? still.data() : moving.data(),
                                           curves.data());
                            for (int i = 0; i < n - 1; ++i)
                            {
                                ASSERT_EQ (aLeft[(size_t) i], bLeft[(size_t) i]) << "quality " << q << " type " << type << " sample " << i
                                                                                 << " stereo " << stereo << " enabled " << enabled << " clip " << clip;
                                ASSERT_EQ (aRight[(size_t) i], bRight[(size_t) i]) << "quality " << q << " type " << type << " sample " << i;
                            }
                        }
                    }
}

TEST (Quality, everyStageGivesTheSameSamplesWithThePlainAndTheWideVectorInstructionsAtEveryQuality)
{
    // The showcase (the filter under its moving shapes, every curve in turn, a moving drive, the modal
    // bank, the limiter) at every Quality with both limiter laws, once with the processor's 256-bit
    // vector instructions and once without them.
    const bool wide = useWideVectorInstructions (true);
    if (! wide)
        GTEST_SKIP() << "this processor has no 256-bit vector instructions";
    for (const int quality : { 0, 1, 2, 3 })
        for (const float law : { 0.0f, 1.0f })
        {
            juce::AudioBuffer<float> renders[2];
            for (const bool useWide : { false, true })
            {
                useWideVectorInstructions (useWide);
                KolvaneAudioProcessor p;
                PresetLibrary library (p, {}, factoryPresetsJson());
                ASSERT_TRUE (library.loadPreset ("factory:kolvane-showcase").ok);
                setParameter (p, "limiterType", law);
                p.setQuality (quality);
                p.prepareToPlay (48000.0, blockSize);
                auto signal = test::testSignal (2, 48000);
                test::processInBlocks (p, signal, 300);
                renders[useWide ? 1 : 0] = signal;
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < renders[0].getNumSamples(); ++i)
                    ASSERT_EQ (renders[0].getSample (ch, i), renders[1].getSample (ch, i))
                        << "quality " << quality << " law " << law << " channel " << ch << " sample " << i;
        }
    useWideVectorInstructions (wide);
}
