/*
 * Checks the processor's side towards the host and the preset handling rather than its sound; no
 * test here processes a block. It covers the supported bus layouts, the values a new instance
 * starts with, how changes mark the current preset as modified, and what a second prepareToPlay
 * keeps or resets. The tests read and write the processor's public members directly, so renaming
 * or reordering those means changing the tests too.
 */
#include "engine/KolvaneAudioProcessor.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

namespace
{
using kolvane::test::setParameter;
using kolvane::test::testSignal;

/** Main buses as given, the sidechain off (the sidechain's own cases are in the sidechain tests). */
juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    // The sidechain needs an entry even when it is off, since JUCE turns down a layout whose
    // number of buses differs from the processor's.
    l.inputBuses.add (juce::AudioChannelSet::disabled());
    l.outputBuses.add (out);
    return l;
}

} // namespace

TEST (ProcessorFrame, presentsItselfAsAStereoEffectWithMidiInAndOutAndOneProgram)
{
    KolvaneAudioProcessor p;
    EXPECT_EQ (p.getName(), "Kolvane");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Choosing another program has no effect, and any index asked for below gets the one program's
    // name, even 7.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getProgramName (7), "Default");

    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    // Two channels in total, all from the main input: the sidechain bus is off until a host
    // enables it.
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    // Of the four mono and stereo pairings only stereo to stereo is accepted as a layout, although
    // processBlock itself copes with a one-channel buffer.
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (stereo, mono)));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (mono, mono)));
}

TEST (ProcessorFrame, startsWithTheDocumentedDefaults)
{
    KolvaneAudioProcessor p;
    EXPECT_EQ (p.getCurrentPresetId(), "factory:init");
    EXPECT_FALSE (p.presetDirty.load());
    EXPECT_EQ (p.presetRevision.load(), 0);
    EXPECT_EQ (p.envelopes[0].ccNumber.load(), 74);
    EXPECT_EQ (p.envelopes[1].ccNumber.load(), 75);
    EXPECT_EQ (p.envelopes[2].ccNumber.load(), 76);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ (p.tabOrder[(size_t) slot].load(), slot);
    EXPECT_EQ (p.pattern.resonance.values[5].load(), 0.25f);
    EXPECT_EQ (p.pattern.resonator.structure[15].load(), 0.5f);
    EXPECT_EQ (p.pattern.envelopes[2].values[0].load(), 0.5f);
    EXPECT_EQ (p.freezeGrainLengthMs.load(), 100.0f);
    EXPECT_EQ (p.hostTempo.load(), 120.0);
    EXPECT_TRUE (p.initialStateText.isNotEmpty());
    // An exact count, so adding or removing a listened parameter means updating this number.
    EXPECT_EQ (p.listenedIds.size(), 102);

    // Every envelope parameter pointer and target base pointer was found.
    for (const auto& env : p.envelopes)
    {
        EXPECT_NE (env.params.followDelayDivision, nullptr);
        EXPECT_NE (env.params.timeDivision, nullptr);
        for (auto* s : env.params.targetSwitches)
            EXPECT_NE (s, nullptr);
    }
    // Compares addresses, not values: entry 5 must point at this very parameter. That ties the
    // order of the targets to their indices, so reordering them breaks this.
    EXPECT_EQ (p.targetBase[5], p.parameters.getRawParameterValue ("freezeGlobalWet"));
    EXPECT_EQ (p.targetBase[8], p.parameters.getRawParameterValue ("resBrightness"));
    // Parameter names count the envelopes from 1 and the array from 0, so the suffix 3 belongs to
    // index 2.
    EXPECT_EQ (p.envelopes[2].params.slew, p.parameters.getRawParameterValue ("envSlew3"));
}

TEST (ProcessorFrame, aParameterChangeMarksThePresetModifiedAndCountsOneRevisionUntilCleared)
{
    KolvaneAudioProcessor p;

    setParameter (p, "mix", 0.3f);
    EXPECT_TRUE (p.presetDirty.load());
    EXPECT_EQ (p.presetRevision.load(), 1);

    // The preset is already marked as modified, so two more changes leave the revision at 1. It
    // counts the move from clean to modified, not each edit.
    setParameter (p, "driveAmount", 0.7f);
    setParameter (p, "resType", 3.0f);
    EXPECT_EQ (p.presetRevision.load(), 1);

    // Setting a preset raises the revision by itself, here from 1 to 2, and clears the mark. The
    // next edit can then count again, to 3.
    p.setCurrentPreset ("user:Mine", false);
    EXPECT_EQ (p.getCurrentPresetId(), "user:Mine");
    EXPECT_FALSE (p.presetDirty.load());
    EXPECT_EQ (p.presetRevision.load(), 2);

    setParameter (p, "mix", 0.9f);
    EXPECT_TRUE (p.presetDirty.load());
    EXPECT_EQ (p.presetRevision.load(), 3);

    // The preset was already modified and stays so, yet the revision still goes from 3 to 4,
    // because setting a preset counts whatever the flag was.
    p.setCurrentPreset ("factory:init", true);
    EXPECT_TRUE (p.presetDirty.load());
    EXPECT_EQ (p.presetRevision.load(), 4);
}

TEST (ProcessorFrame, changesWhileApplyingStateDoNotMarkThePresetModified)
{
    KolvaneAudioProcessor p;
    // While this is set, neither a parameter change nor a direct call to markPresetDirty may touch
    // the flag or the revision. It has to be cleared again, or later edits would go unnoticed.
    p.suppressPresetDirty.store (true);
    setParameter (p, "mix", 0.1f);
    p.markPresetDirty();
    EXPECT_FALSE (p.presetDirty.load());
    EXPECT_EQ (p.presetRevision.load(), 0);
    p.suppressPresetDirty.store (false);

    p.markPresetDirty();
    EXPECT_TRUE (p.presetDirty.load());
    EXPECT_EQ (p.presetRevision.load(), 1);
}

TEST (ProcessorFrame, preparingAgainKeepsStepDataAndOrderButRestartsPlayback)
{
    KolvaneAudioProcessor p;
    p.prepareToPlay (44100.0, 512);

    // Values unlike the defaults, so that a reset would show. The two tab slots swap their
    // entries, which keeps each tab in the order exactly once.
    p.pattern.cutoff.values[3].store (0.8f);
    p.pattern.driveSatTypes[7].store (2);
    p.pattern.resonator.pitch[1].store (-12);
    p.pattern.envelopes[1].values[4].store (0.1f);
    p.envelopes[1].targetDepths[2].store (0.3f);
    p.envelopes[1].mapLearnRequest.store (true);
    p.pattern.filterLength.store (7);
    p.tabOrder[0].store (3);
    p.tabOrder[3].store (0);
    // From here on it is playback state, which the next prepareToPlay must put back to the start.
    p.filterCurrentStep.store (5);
    p.envelopes[0].currentStep.store (9);
    p.envelopes[0].lastSentCc = 64;
    p.setCurrentPreset ("user:Keep", true);

    // Another sample rate and block size, as when a host changes its audio settings in the middle
    // of a session.
    p.prepareToPlay (96000.0, 128);

    EXPECT_EQ (p.currentSampleRate, 96000.0);
    EXPECT_EQ (p.pattern.cutoff.values[3].load(), 0.8f);
    EXPECT_EQ (p.pattern.driveSatTypes[7].load(), 2);
    EXPECT_EQ (p.pattern.resonator.pitch[1].load(), -12);
    EXPECT_EQ (p.pattern.envelopes[1].values[4].load(), 0.1f);
    EXPECT_EQ (p.envelopes[1].targetDepths[2].load(), 0.3f);
    EXPECT_TRUE (p.envelopes[1].mapLearnRequest.load()); // a pending learn request survives
    EXPECT_EQ (p.pattern.filterLength.load(), 7);
    EXPECT_EQ (p.tabOrder[0].load(), 3);
    EXPECT_EQ (p.tabOrder[3].load(), 0);
    EXPECT_EQ (p.getCurrentPresetId(), "user:Keep");

    EXPECT_EQ (p.filterCurrentStep.load(), 0);
    EXPECT_EQ (p.envelopes[0].currentStep.load(), 0);
    // -1 lies outside the controller range of 0 to 127, so it cannot be mistaken for a value that
    // was sent.
    EXPECT_EQ (p.envelopes[0].lastSentCc, -1);
}
