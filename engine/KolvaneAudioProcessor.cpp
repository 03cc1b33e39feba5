/*
 * Sets up the plug-in instance and handles everything around its audio pass: parameter lookups,
 * resets, recovery, saved state, latency and undo history. The constructor caches pointers to raw
 * parameter values, so later reads need no search by id. prepareToPlay sets the sample rate first
 * and then resets what depends on it. Threads meet through atomics: the timer reads the playing
 * pattern and shows it on the parameter, while host restores are counted on one side and acted on
 * by editHistory() on the other.
 */
#include "engine/KolvaneAudioProcessor.h"

#include "editor/KolvaneAudioProcessorEditor.h"
#include "engine/SidechainInput.h"
#include "state/StateDocument.h"

using namespace kolvane;

KolvaneAudioProcessor::KolvaneAudioProcessor()
    : AudioProcessor (busesFor (juce::PluginHostType::getPluginLoadedAs())),
      parameters (*this, nullptr, "Parameters", createParameterLayout())
{
    resetSequencerData();
    // The array has no initialiser in the class, so the values are set here before anything reads
    // them.
    for (auto& value : targetValues)
        value.store (0.0f);

    for (int i = 0; i < numEnvelopes; ++i)
    {
        auto& env = envelopes[(size_t) i];

        // The id is built from the base name and the instance number, so one list of names serves
        // all the envelopes.
        auto lookUp = [this, i] (const char* base) { return raw (instanceParameterId (base, i)); };
        env.params.seqActive = lookUp ("envSeqActive");
        env.params.externalOut = lookUp ("envExternalOut");
        env.params.slew = lookUp ("envSlew");
        env.params.swing = lookUp ("envSwing");
        env.params.timeDivision = lookUp ("envTimeDivision");
        env.params.sourceMode = lookUp ("envSourceMode");
        env.params.followGain = lookUp ("envFollowGain");
        env.params.followRise = lookUp ("envFollowRise");
        env.params.followFall = lookUp ("envFollowFall");
        env.params.followDelay = lookUp ("envFollowDelay");
        env.params.followDelaySync = lookUp ("envFollowDelaySync");
        env.params.followDelayDivision = lookUp ("envFollowDelayDivision");
        for (int t = 0; t < numEnvelopeTargets; ++t)
            env.params.targetSwitches[(size_t) t] = lookUp (envelopeTargets[(size_t) t].switchId);
    }

    // Entry t belongs to envelopeTargets[t], the same index used for the target switches above.
    for (int t = 0; t < numEnvelopeTargets; ++t)
        targetBase[(size_t) t] = raw (envelopeTargets[(size_t) t].modulatedParameterId);

    // The id must be in the layout, because its spec is dereferenced for the default value.
    auto smoothed = [this] (Smoothers::Linear& smoother, const char* id) -> SmoothedParameter
    {
        return { &smoother, raw (id), findParameterSpec (id)->defaultValue };
    };
    // These are the smoothers that follow a parameter. freezeWet is left out because it has none
    // here, so resetSmoothers handles it separately.
    smoothedParameters = { {
        smoothed (smoothers.mix, "mix"),
        smoothed (smoothers.filterCutoff, "filterCutoff"),
        smoothed (smoothers.filterResonance, "filterResonance"),
        smoothed (smoothers.driveAmount, "driveAmount"),
        smoothed (smoothers.driveOutputLevel, "driveOutputLevel"),
        smoothed (smoothers.filterMix, "filterMix"),
        smoothed (smoothers.satMix, "satMix"),
        smoothed (smoothers.limiterCeiling, "limiterCeiling"),
        smoothed (smoothers.limiterDrive, "limiterDrive"),
        smoothed (smoothers.resPitch, "resPitch"),
        smoothed (smoothers.resStructure, "resStructure"),
        smoothed (smoothers.resBrightness, "resBrightness"),
        smoothed (smoothers.resMix, "resMix"),
    } };
    blockParams.timeDivision = raw ("timeDivision");
    blockParams.waveform = raw ("waveform");
    blockParams.satType = raw ("satType");
    blockParams.driveWaveform = raw ("driveWaveform");
    blockParams.driveClipActive = raw ("driveClipActive");
    blockParams.seqActive = raw ("seqActive");
    blockParams.driveSeqActive = raw ("driveSeqActive");
    blockParams.seqSmoothing = raw ("seqSmoothing");
    blockParams.driveSeqSmoothing = raw ("driveSeqSmoothing");
    blockParams.freezeSeqActive = raw ("freezeSeqActive");
    blockParams.freezeSeqSmoothing = raw ("freezeSeqSmoothing");
    blockParams.freezeGrainSyncMode = raw ("freezeGrainSyncMode");
    blockParams.freezeTimeDivision = raw ("freezeTimeDivision");
    blockParams.freezeGlobalActive = raw ("freezeGlobalActive");
    blockParams.freezeGlobalReverse = raw ("freezeGlobalReverse");
    blockParams.freezeGlobalWet = raw ("freezeGlobalWet");
    blockParams.filterEnabled = raw ("filterEnabled");
    blockParams.satEnabled = raw ("satEnabled");
    blockParams.resGlobalActive = raw ("resGlobalActive");
    blockParams.resSeqActive = raw ("resSeqActive");
    blockParams.resType = raw ("resType");
    blockParams.limiterEnabled = raw ("limiterEnabled");
    blockParams.limiterType = raw ("limiterType");
    blockParams.pattern = raw ("pattern");

    // Taken before the listeners are added, while the parameters still hold the defaults of the
    // layout.
    initialStateText = buildStateDocument (*this, false)->toString();

    currentPresetId = "factory:init";

    // Listening starts after the set-up above, so no parameter callback can arrive during it. The
    // ids are kept so that the destructor removes exactly what was added.
    for (const auto& spec : parameterSpecs())
    {
        listenedIds.add (spec.id);
        parameters.addParameterListener (spec.id, this);
    }

    // This runs with the initial rate of 44100, which gives the smoothers a valid ramp before the
    // host calls prepareToPlay.
    resetSmoothers();
    startTimerHz (15);
}

KolvaneAudioProcessor::~KolvaneAudioProcessor()
{
    // The timer and the listeners go before the members they use are destroyed; the Timer base
    // itself outlives those members.
    stopTimer();
    for (const auto& id : listenedIds)
        parameters.removeParameterListener (id, this);
}

// Static because its result is passed to the base class constructor, before any member exists. The
// sidechain is offered switched off, and the host has to enable it.
juce::AudioProcessor::BusesProperties KolvaneAudioProcessor::busesFor (WrapperType wrapper)
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    return offersSidechain (wrapper) ? buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), false) : buses;
}

bool KolvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return isSupportedLayout (layouts);
}

void KolvaneAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // Switching patterns is playing the preset, not changing it.
    if (parameterID != "pattern")
        markPresetDirty();
}

void KolvaneAudioProcessor::timerCallback()
{
    // A switch by a MIDI note shows on the parameter, so the host, its automation lane and the page
    // agree on what plays. Only a change of the playing pattern is shown: a switch the parameter asked
    // for and which waits for its bar must not be overwritten meanwhile.
    const int playing = std::clamp (playingPattern.load(), 0, numPatterns - 1);
    // Say pattern 5 plays and the parameter asks for 7. Until the switch happens, playing and
    // shown are both 5 and nothing is sent. Once 7 plays, choosePattern finds the parameter
    // already there and sends nothing either. A MIDI switch to 7 finds the parameter at 5 and
    // moves it.
    if (playing == shownPattern)
        return;
    shownPattern = playing;
    choosePattern (playing);
}

void KolvaneAudioProcessor::choosePattern (int index)
{
    // Both sides are compared as normalised values from the same conversion, so choosing the
    // pattern already set makes no gesture and the host records nothing.
    auto* parameter = parameters.getParameter ("pattern");
    if (parameter == nullptr || index < 0 || index >= numPatterns
        || parameter->convertTo0to1 ((float) index) == parameter->getValue())
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
    parameter->endChangeGesture();
}

void KolvaneAudioProcessor::resetSmoothers() noexcept
{
    // A ramp lasts 20 ms: 960 samples at 48000 Hz, 882 at 44100.
    const auto rampLength = (int) std::floor (currentSampleRate * 0.02);

    // Current and target value are set together, so playback starts at the parameter's value
    // instead of gliding from an old one.
    auto reset = [rampLength] (Smoothers::Linear& smoother, float value)
    {
        smoother.reset (rampLength);
        smoother.setCurrentAndTargetValue (value);
    };

    for (const auto& entry : smoothedParameters)
        reset (*entry.smoother, entry.target());
    reset (smoothers.freezeWet, 0.0f);
}

bool KolvaneAudioProcessor::moduleStateIsFinite() const noexcept
{
    // One NaN or infinity makes the whole sum non-finite, and opposite infinities add up to NaN,
    // so a single test at the end covers all the terms. A new per-sample memory has to be added
    // here to be noticed, and to recoverFromNonFiniteState to be cleared.
    float sum = 0.0f;
    for (const auto& entry : smoothedParameters)
        sum += entry.smoother->getCurrentValue();
    sum += smoothers.freezeWet.getCurrentValue();
    sum += (float) (filterSequencer.lfoPhase + filterSequencer.clock.phase + driveSequencer.clock.phase)
         + freezeSequencer.clock.phase + resonatorSequencer.clock.phase;
    sum += filterSequencer.cutoff.heldRandom + filterSequencer.resonance.heldRandom + driveSequencer.lane.heldRandom;
    sum += resonator.damping[0] + resonator.damping[1];
    for (const auto& env : envelopes)
        sum += env.followerLevel + env.slewedValue;
    return std::isfinite (sum) && filter.isFinite();
}

void KolvaneAudioProcessor::recoverFromNonFiniteState() noexcept
{
    filter.reset();
    saturation.reset();
    limiter.reset();
    qualityStages.reset();
    resonator.clear();
    freeze.clear();
    resetSmoothers();
    // A phase that is still finite is kept, so the sequencers hold their place in the step; only a
    // broken one returns to 0. There are two loops because the first three phases are doubles and
    // the other two floats.
    for (double* phase : { &filterSequencer.lfoPhase, &filterSequencer.clock.phase, &driveSequencer.clock.phase })
        if (! std::isfinite (*phase))
            *phase = 0.0;
    for (float* phase : { &freezeSequencer.clock.phase, &resonatorSequencer.clock.phase })
        if (! std::isfinite (*phase))
            *phase = 0.0f;
    // The held random values are part of the sum in moduleStateIsFinite, so leaving a bad one here
    // would trip the test again.
    clearHeldRandomValues();
    for (auto& env : envelopes)
        env.clearSignalState();
}

void KolvaneAudioProcessor::clearHeldRandomValues() noexcept
{
    filterSequencer.cutoff.heldRandom = filterSequencer.resonance.heldRandom = driveSequencer.lane.heldRandom = 0.0f;
}

void KolvaneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // A rate of zero or less falls back to 44100. This must come before resetSmoothers and the
    // prepare calls, which all work from currentSampleRate.
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;

    resetSmoothers();

    filter.reset(); // the coefficients depend on the sample rate
    resonator.prepare (currentSampleRate);
    freeze.prepare (currentSampleRate);
    onsetDetector.prepare (currentSampleRate);
    qualityStages.prepare (currentSampleRate, quality.load());
    // The host delays other tracks by this figure, so it has to match the quality the stages were
    // just prepared for.
    setLatencySamples (qualityStages.latency (quality.load()));
    lastPlayState = false;
    // Zeroed here because resetOnPlayStateChange leaves the filter's lfoPhase alone.
    filterSequencer.lfoPhase = 0.0;
    clearHeldRandomValues();

    // Everything a transport start resets, and on top of that the envelopes' whole playback state.
    resetOnPlayStateChange();
    for (auto& env : envelopes)
        env.resetPlaybackState();
}

void KolvaneAudioProcessor::resetOnPlayStateChange() noexcept
{
    playedBeats = 0.0;
    filterSequencer.clock.rewind();
    driveSequencer.clock.rewind();
    // Step, phase and pending entry are set together so that each envelope starts from the
    // beginning of its first step; its other playback state is left to prepareToPlay.
    for (auto& env : envelopes)
    {
        env.currentStep.store (0);
        env.phase = 0.0f;
        env.enterPending = true;
    }
    freezeSequencer.clock.rewind();
    freeze.captured = false;
    resonatorSequencer.clock.rewind();
    resonator.resetPlayback();
}

void KolvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The same flag, true, is passed when the state is read back; the constructor's own snapshot
    // uses false.
    copyXmlToBinary (*buildStateDocument (*this, true), destData);
}

// Data that cannot be read, or that applyStateDocument turns down, is not counted, so the undo
// history survives it.
void KolvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The history belongs to the message thread and a host may restore from another one, so the
    // restore is only counted here; the history empties itself on its next use. Counting after the
    // state is in place means an edit the page records meanwhile is dropped with the rest.
    if (auto xml = readStateChunk (data, sizeInBytes))
        if (applyStateDocument (*this, *xml, true))
            hostRestores.fetch_add (1);
}

void KolvaneAudioProcessor::setQuality (int newQuality)
{
    // The index is mapped first, so readers of quality see the mapped value and the latency below
    // belongs to it.
    const int q = qualityIndex (newQuality);
    quality.store (q);
    // The host is told only when the delay really changes, as a new latency can make it realign
    // its tracks.
    if (getLatencySamples() != qualityStages.latency (q))
        setLatencySamples (qualityStages.latency (q));
}

kolvane::EditHistory& KolvaneAudioProcessor::editHistory() noexcept
{
    // The counter is read once: a restore that arrives after the read is still unseen and empties
    // the history on the next call. Two restores between calls, say 3 to 5, need one clearing.
    if (const int restores = hostRestores.load(); restores != restoresSeenByHistory)
    {
        restoresSeenByHistory = restores;
        edits.clear();
    }
    return edits;
}

juce::AudioProcessorEditor* KolvaneAudioProcessor::createEditor()
{
    // The caller takes ownership of the editor; it refers back to this processor, which must
    // outlive it.
    return new KolvaneAudioProcessorEditor (*this);
}

// The entry point through which JUCE's plug-in wrapper creates each instance, which the wrapper
// then owns.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KolvaneAudioProcessor();
}
