// The per-block pass: clock and parameters, then the envelopes, then per sample the sequencers, the
// module chain in the user's order and the dry/wet mix; after the samples the limiter, a last check
// for non-finite values and the output meters.
#include "engine/KolvaneAudioProcessor.h"
#include "engine/SidechainInput.h"
#include "dsp/Finite.h"
#include "modulation/EnvelopeBlock.h"
#include "modulation/PatternSwitch.h"
#include "modulation/TempoClock.h"
#include "state/RawParameters.h"

#include <algorithm>
#include <utility>

using namespace kolvane;

/** What the pass reads once per block. */
struct KolvaneAudioProcessor::PassSettings
{
    int numSamples = 0;
    SequencerBlock steps;
    float sampleRate = 44100.0f;
    bool filterOn = false, satOn = false, clipOn = false;
    int globalSatType = 0;
    bool resonatorActive = false;
    int globalResType = 0;
    bool freezeActive = false, freezeGlobalOn = false, freezeGlobalReverse = false;
    float globalFreezeWet = 0.0f;
    int grainLength = 0; // in samples, for a grain taken in this block
    std::array<ModuleKind, numModules> order {};
    bool limiterOn = false;
    LimiterLaw limiterLaw = LimiterLaw::softClip;
    bool started = false;        // the host started to play with this block
    SongBlock song;              // where the song stands, while the lock holds
    SequencerRestarts restarts;  // where this block's sequencers are placed anew (jumps, notes)
    PatternRequests patternRequests; // where this block asks for another pattern (notes, the parameter)
    PatternTiming patternTiming = PatternTiming::atOnce;
    double beats = 0.0;          // quarter notes from the song's start (or from playback's) at the block's start
    double beatsPerSample = 0.0, beatsPerBar = 4.0;
    bool qualityPath = false; // the oversampled stages (or a fade to or from them) run in this block
};

/** What the modules play with for one sample. */
struct KolvaneAudioProcessor::SampleSettings
{
    float mix = 0.0f, filterMix = 0.0f;
    SaturationSettings saturation;
    int resonatorModel = 0;
    float resonatorHz = 0.0f, resonatorStructure = 0.0f, resonatorBrightness = 0.0f, resonatorMix = 0.0f;
    float freezeWet = 0.0f;
    bool freezeReversed = false, freezeMayPlay = false;
};

namespace
{
float channelPeak (const juce::AudioBuffer<float>& buffer, int channel, int numSamples)
{
    if (numSamples <= 0 || buffer.hasBeenCleared())
        return 0.0f;
    return buffer.getMagnitude (channel, 0, numSamples);
}

/** One pair of samples on its way through the chain; with one channel the right follows the left. */
struct Frame
{
    float left = 0.0f, right = 0.0f;
    bool stereo = true;
};
} // namespace

// The module slots, one function per module kind, in the order of ModuleKind.
struct KolvaneAudioProcessor::Slots
{
    using Slot = void (*) (KolvaneAudioProcessor&, const PassSettings&, const SampleSettings&, Frame&);

    static void filterSlot (KolvaneAudioProcessor& p, const PassSettings& pass, const SampleSettings& s, Frame& f) noexcept
    {
        if (pass.filterOn)
            p.filter.process (f.left, f.right, f.stereo, s.filterMix);
    }

    static void saturationSlot (KolvaneAudioProcessor& p, const PassSettings& pass, const SampleSettings& s, Frame& f) noexcept
    {
        if (pass.qualityPath ? p.qualityStages.saturate (f.left, f.right, f.stereo, s.saturation, p.saturation.curve)
                             : processSaturationSlot (f.left, f.right, f.stereo, s.saturation, p.saturation.curve))
            p.driveClipping.store (true, std::memory_order_relaxed);
    }

    static void resonatorSlot (KolvaneAudioProcessor& p, const PassSettings& pass, const SampleSettings& s, Frame& f) noexcept
    {
        if (! pass.resonatorActive)
            return;
        const auto [outLeft, outRight] = resonateSample (p.resonator, s.resonatorModel, f.left, f.right, s.resonatorHz,
                                                         s.resonatorStructure, s.resonatorBrightness);
        f.left += s.resonatorMix * (outLeft - f.left);
        f.right += s.resonatorMix * (outRight - f.right);
    }

    static void freezeSlot (KolvaneAudioProcessor& p, const PassSettings& pass, const SampleSettings& s, Frame& f) noexcept
    {
        if (! pass.freezeActive)
            return;
        auto& freeze = p.freeze;
        freeze.record (f.left, f.right);
        if (s.freezeMayPlay && s.freezeWet > freezeWetThreshold)
        {
            if (! freeze.captured)
                freeze.capture (pass.grainLength);
            freeze.play (f.left, f.right, s.freezeWet, s.freezeReversed);
        }
        freeze.advanceWriteIndex();
    }

    static constexpr std::array<Slot, numModules> table { filterSlot, saturationSlot, resonatorSlot, freezeSlot };

    /** Runs the slot of `kind`. Each entry is called through a constant index, so the compiler can
        inline it into the sample loop as if the chain were written out. */
    static void run (ModuleKind kind, KolvaneAudioProcessor& p, const PassSettings& pass, const SampleSettings& s, Frame& f) noexcept
    {
        [&]<std::size_t... index> (std::index_sequence<index...>)
        {
            ((static_cast<std::size_t> (kind) == index ? table[index](p, pass, s, f) : void()), ...);
        }(std::make_index_sequence<numModules>());
    }
};

void KolvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    auto pass = readPassSettings (numSamples);
    readRestarts (pass, midi);
    readPatternRequests (pass, midi);
    aimSmoothers (pass);
    const float inputPeak = readInput (buffer);
    // Only a follower set to the sidechain reads its peak.
    const bool sidechainHeard = std::any_of (envelopes.begin(), envelopes.end(), [] (const auto& env)
                                             { return env.followerInput.load (std::memory_order_relaxed) == FollowerInput::sidechain; });
    runEnvelopes (pass, inputPeak, sidechainHeard ? sidechainBlockPeak (*this, buffer) : 0.0f, midi);
    prepareFreeze (pass);
    beginSequencerBlock (pass.steps, filterSequencer, driveSequencer, freezeSequencer, resonatorSequencer,
                         smoothers.filterCutoff, smoothers.filterResonance, smoothers.driveAmount, smoothers.freezeWet);
    if (pass.started && pass.steps.playing && (pass.restarts.count == 0 || pass.restarts.at[0].sample > 0))
        enterCurrentGroups (pass.steps, filterSequencer, driveSequencer, freezeSequencer, resonatorSequencer,
                            smoothers.filterCutoff, smoothers.filterResonance, smoothers.driveAmount, smoothers.freezeWet);
    // Bars without a song position count the time played, block by block at the block's tempo.
    if (pass.steps.playing)
        playedBeats += (double) numSamples * pass.beatsPerSample;
    if (numChannels == 0)
        return;

    processSamples (buffer, pass);
    applyLimiter (buffer, pass);
    guardOutput (buffer);

    const float outLeft = channelPeak (buffer, 0, numSamples);
    outputPeakLeft.store (outLeft);
    outputPeakRight.store (numChannels > 1 ? channelPeak (buffer, 1, numSamples) : outLeft);
}

KolvaneAudioProcessor::PassSettings KolvaneAudioProcessor::readPassSettings (int numSamples) noexcept
{
    // Clock: tempo and play state once per block. Starting or stopping sends every sequencer home.
    bool playing = false;
    HostTransport transport;
    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            if (const auto bpm = position->getBpm(); bpm.hasValue() && isUsableHostTempo (*bpm))
                hostTempo.store (*bpm);
            playing = position->getIsPlaying();
            transport = readTransport (*position);
        }
    }
    const bool started = playing && ! lastPlayState;
    if (playing != lastPlayState)
        resetOnPlayStateChange();
    lastPlayState = playing;

    const auto& b = blockParams;
    PassSettings pass;
    pass.numSamples = numSamples;
    pass.sampleRate = (float) currentSampleRate;
    pass.filterOn = isOn (b.filterEnabled);
    pass.satOn = isOn (b.satEnabled);
    pass.clipOn = isOn (b.driveClipActive);
    pass.globalSatType = choiceOf (b.satType, numSaturationTypes - 1);

    auto& steps = pass.steps;
    steps.playing = playing;
    steps.increment = stepIncrement (choiceOf (b.timeDivision, numDivisions - 1), hostTempo.load(), currentSampleRate);
    steps.lfoWaveform = choiceOf (b.waveform, static_cast<int> (Waveform::none));
    steps.driveLfoWaveform = choiceOf (b.driveWaveform, static_cast<int> (Waveform::none));
    steps.filterSteps = isOn (b.seqActive);
    steps.filterGlide = isOn (b.seqSmoothing);
    steps.driveSteps = isOn (b.driveSeqActive);
    steps.driveGlide = isOn (b.driveSeqSmoothing);
    steps.freezeSteps = isOn (b.freezeSeqActive);
    steps.freezeGlide = isOn (b.freezeSeqSmoothing);
    steps.resonatorSteps = isOn (b.resSeqActive);
    // Shapes nobody hears are not worked out: the clocks, draws and glides still move as ever.
    steps.filterHeard = pass.filterOn;
    steps.driveHeard = pass.satOn;

    pass.resonatorActive = isOn (b.resGlobalActive) || steps.resonatorSteps;
    pass.globalResType = choiceOf (b.resType, numResonatorModels - 1);
    pass.freezeGlobalOn = isOn (b.freezeGlobalActive);
    pass.freezeGlobalReverse = isOn (b.freezeGlobalReverse);
    pass.freezeActive = (steps.freezeSteps || pass.freezeGlobalOn) && freeze.ringLength > 0;
    if (pass.freezeActive)
        pass.grainLength = isOn (b.freezeGrainSyncMode)
                               ? freezeSyncLength (divisionWholeNotes[(size_t) choiceOf (b.freezeTimeDivision, numDivisions - 1)],
                                                   hostTempo.load(), currentSampleRate, freeze.ringLength)
                               : freezeFreeLength (freezeGrainLengthMs.load (std::memory_order_relaxed), currentSampleRate,
                                                   freeze.ringLength);

    for (size_t slot = 0; slot < pass.order.size(); ++slot)
        pass.order[slot] = static_cast<ModuleKind> (std::clamp (tabOrder[slot].load (std::memory_order_relaxed), 0, numModules - 1));
    pass.limiterOn = isOn (b.limiterEnabled);
    pass.limiterLaw = static_cast<LimiterLaw> (choiceOf (b.limiterType, static_cast<int> (LimiterLaw::hardLimit)));

    pass.started = started;
    steps.chance = &chanceGenerator;
    transport.playing = playing;
    transport.bpm = hostTempo.load();
    pass.song = songFollower.follow (songPositionLock.load (std::memory_order_relaxed), transport, numSamples,
                                     currentSampleRate, choiceOf (b.timeDivision, numDivisions - 1), pass.restarts);
    pass.qualityPath = qualityStages.beginBlock (quality.load (std::memory_order_relaxed), numSamples);

    pass.patternTiming = static_cast<PatternTiming> (std::clamp (patternTiming.load (std::memory_order_relaxed), 0,
                                                                 numPatternTimings - 1));
    pass.beatsPerSample = effectiveTempo (hostTempo.load()) / 60.0 / currentSampleRate;
    pass.beatsPerBar = transport.beatsPerBar;
    pass.beats = transport.ppq.has_value() ? *transport.ppq : playedBeats;
    return pass;
}

void KolvaneAudioProcessor::aimSmoothers (const PassSettings& pass) noexcept
{
    // Every smoother aims at its parameter, except those a gliding sequencer aims at its step value:
    // aiming one at the parameter first would restart its glide at every block, so the glide would
    // take longer the smaller the host's blocks are.
    const auto& steps = pass.steps;
    const bool filterStepsGlide = steps.filterSteps && steps.filterGlide;
    const bool driveStepsGlide = steps.driveSteps && steps.driveGlide;
    for (const auto& entry : smoothedParameters)
    {
        const auto* smoother = entry.smoother;
        const bool aimedBySteps = (filterStepsGlide && (smoother == &smoothers.filterCutoff || smoother == &smoothers.filterResonance))
                               || (driveStepsGlide && smoother == &smoothers.driveAmount);
        if (! aimedBySteps)
            entry.smoother->setTargetValue (entry.target());
    }
}

float KolvaneAudioProcessor::readInput (juce::AudioBuffer<float>& buffer) noexcept
{
    // A host that hands over NaN or infinite samples gets them treated as silence, so they can
    // neither reach the follower nor settle in any module's memory.
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    for (int ch = 0; ch < numChannels; ++ch)
        if (! allFinite (buffer.getReadPointer (ch), numSamples))
            silenceNonFinite (buffer.getWritePointer (ch), numSamples);
    if (numChannels == 0)
        return 0.0f;

    const float left = channelPeak (buffer, 0, numSamples);
    const float right = numChannels > 1 ? channelPeak (buffer, 1, numSamples) : left;
    inputPeakLeft.store (left);
    inputPeakRight.store (right);
    return std::max (left, right);
}

void KolvaneAudioProcessor::runEnvelopes (PassSettings& pass, float inputPeak, float sidechainPeak,
                                          juce::MidiBuffer& midi) noexcept
{
    // Envelopes, once per block each, in order; their controller messages go out at offset 0.
    EnvelopeBlockContext context;
    context.numSamples = pass.numSamples;
    context.stepIncrement = pass.steps.increment;
    context.isPlaying = pass.steps.playing;
    context.inputPeak = inputPeak;
    context.sidechainPeak = sidechainPeak;
    context.sampleRate = currentSampleRate;
    context.tempo = hostTempo.load();
    context.random = &envelopeRandomGenerator;
    context.chance = &chanceGenerator;
    placeEnvelopes (pass);
    for (size_t k = 0; k < envelopes.size(); ++k)
    {
        auto& env = envelopes[k];
        const int value = runEnvelopeBlock (env, patterns[(size_t) playingIndex].envelopes[k], context);
        if (value >= 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, env.ccNumber.load() & 0x7f, value & 0x7f), 0);
    }

    modulationTable.build (envelopes);
    for (size_t k = 0; k < targetValues.size(); ++k)
        targetValues[k].store (modulationTable.apply ((int) k, targetBase[k]->load (std::memory_order_relaxed)),
                               std::memory_order_relaxed);
    pass.globalFreezeWet = modulationTable.apply (5, load (blockParams.freezeGlobalWet));
}

void KolvaneAudioProcessor::prepareFreeze (const PassSettings& pass) noexcept
{
    // The global mode takes a new grain when it is switched on and when the grain length changes.
    if (pass.freezeGlobalOn && ! freeze.lastGlobalSwitch)
        freeze.release();
    freeze.lastGlobalSwitch = pass.freezeGlobalOn;
    if (pass.freezeGlobalOn && freeze.captured && pass.grainLength != freeze.grainLength)
        freeze.release();
}

void KolvaneAudioProcessor::processSamples (juce::AudioBuffer<float>& buffer, const PassSettings& pass) noexcept
{
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    const bool stereo = right != nullptr;

    // Each of the block's restarts places the sequencers before its sample; a pattern switch due at a
    // sample takes effect before that, so a note that switches and restarts starts the new pattern.
    int nextRestart = 0;
    int restartAt = pass.restarts.count > 0 ? pass.restarts.at[0].sample : -1;
    int nextRequest = 0;
    int requestAt = pass.patternRequests.count > 0 ? pass.patternRequests.at[0].sample : -1;
    for (int i = 0; i < pass.numSamples; ++i)
    {
        if (i == requestAt) [[unlikely]]
            requestAt = takePatternRequests (pass, nextRequest, i);
        if (pendingPattern >= 0) [[unlikely]]
            switchIfDue (pass, i);
        if (i == restartAt) [[unlikely]]
            restartAt = placeRestarts (pass, nextRestart, i);
        const auto settings = nextSampleSettings (pass);
        Frame frame { left[i], stereo ? right[i] : left[i], stereo };
        Frame dry = frame;
        for (const auto kind : pass.order)
            Slots::run (kind, *this, pass, settings, frame);
        if (pass.qualityPath)
            qualityStages.alignDry (dry.left, dry.right);

        left[i] = dry.left + (frame.left - dry.left) * settings.mix;
        if (stereo)
            right[i] = dry.right + (frame.right - dry.right) * settings.mix;
    }
}

KolvaneAudioProcessor::SampleSettings KolvaneAudioProcessor::nextSampleSettings (const PassSettings& pass) noexcept
{
    const auto& steps = pass.steps;
    const auto& modulation = modulationTable;
    SampleSettings s;

    const auto filterSample = stepFilter (steps, filterSequencer, driveSequencer, smoothers.filterCutoff,
                                          smoothers.filterResonance);
    const float drive = modulation.apply (3, stepDrive (steps, filterSequencer, filterSample, driveSequencer, smoothers.driveAmount));
    const float outputLevel = smoothers.driveOutputLevel.getNextValue();
    s.mix = smoothers.mix.getNextValue();

    if (pass.filterOn)
        filter.tune (modulation.apply (0, filterSample.cutoff), filterSample.cutoffShape, modulation.largestDepth[0],
                     modulation.apply (1, filterSample.resonance), filterSample.resonanceShape, modulation.largestDepth[1],
                     steps.filterSteps, pass.sampleRate);
    s.filterMix = modulation.apply (2, smoothers.filterMix.getNextValue());

    auto& saturationSettings = s.saturation;
    saturationSettings.drive = drive;
    saturationSettings.type = steps.driveSteps ? driveSequencer.satType() : pass.globalSatType;
    saturationSettings.mix = modulation.apply (4, smoothers.satMix.getNextValue());
    saturationSettings.outputGain = saturation.gain (outputLevel);
    saturationSettings.enabled = pass.satOn;
    saturationSettings.clip = pass.clipOn;
    if (pass.satOn)
        saturation.shape (saturationSettings.type, drive);

    nextResonatorSettings (pass, s);
    nextFreezeSettings (pass, s);
    return s;
}

void KolvaneAudioProcessor::nextResonatorSettings (const PassSettings& pass, SampleSettings& s) noexcept
{
    // Its settings: the leading step of its sequencer, or the parameters.
    const auto& steps = pass.steps;
    const float pitch = smoothers.resPitch.getNextValue();
    s.resonatorStructure = smoothers.resStructure.getNextValue();
    s.resonatorBrightness = smoothers.resBrightness.getNextValue();
    s.resonatorMix = smoothers.resMix.getNextValue();
    s.resonatorModel = pass.globalResType;
    if (! pass.resonatorActive)
        return;

    int semitones = 0;
    if (steps.resonatorSteps && (steps.filterSteps || steps.playing))
    {
        stepResonator (steps, filterSequencer, resonatorSequencer);
        const int leader = resonatorSequencer.leader;
        semitones = stepAt (resonatorSequencer.rows->pitch, leader);
        s.resonatorModel = std::clamp (stepAt (resonatorSequencer.rows->type, leader), 0, numResonatorModels - 1);
        s.resonatorMix = std::clamp (stepAt (resonatorSequencer.rows->mix, leader), 0.0f, 1.0f);
        s.resonatorStructure = stepAt (resonatorSequencer.rows->structure, leader);
        s.resonatorBrightness = stepAt (resonatorSequencer.rows->brightness, leader);
    }
    resonator.noteModel (s.resonatorModel);
    const auto& modulation = modulationTable;
    s.resonatorStructure = modulation.apply (7, s.resonatorStructure);
    s.resonatorBrightness = modulation.apply (8, s.resonatorBrightness);
    s.resonatorMix = modulation.apply (6, s.resonatorMix);
    s.resonatorHz = resonator.pitch ([] (float p, float n) { return resonatorPitchHz (p, (int) n); }, pitch, (float) semitones);
}

void KolvaneAudioProcessor::nextFreezeSettings (const PassSettings& pass, SampleSettings& s) noexcept
{
    // Wet amount and direction: the leading step of its sequencer, or the global settings.
    if (! pass.freezeActive)
        return;
    const auto& steps = pass.steps;
    if (! steps.freezeSteps)
    {
        s.freezeWet = pass.globalFreezeWet;
        s.freezeReversed = pass.freezeGlobalReverse;
        s.freezeMayPlay = true;
        return;
    }
    if (! steps.playing)
    {
        freeze.release();
        return;
    }
    // Every step boundary ends the grain, inside a merged group as well.
    if (stepFreeze (steps, freezeSequencer, smoothers.freezeWet))
        freeze.captured = false;
    const float smoothedWet = smoothers.freezeWet.getNextValue();
    s.freezeWet = modulationTable.apply (5, steps.freezeGlide ? smoothedWet : freezeSequencer.lane.value());
    s.freezeReversed = freezeSequencer.reversed();
    s.freezeMayPlay = true;
}

void KolvaneAudioProcessor::applyLimiter (juce::AudioBuffer<float>& buffer, const PassSettings& pass) noexcept
{
    if (pass.qualityPath)
    {
        qualityStages.limit (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), pass.numSamples, pass.limiterLaw,
                             pass.limiterOn, [this] { return limiter.gain (smoothers.limiterDrive.getNextValue()); },
                             [this] { return limiterCeiling (smoothers.limiterCeiling.getNextValue()); });
        return;
    }
    if (! pass.limiterOn)
        return;
    const int numChannels = buffer.getNumChannels();
    float* const* channels = buffer.getArrayOfWritePointers();
    for (int i = 0; i < pass.numSamples; ++i)
    {
        const float gain = limiter.gain (smoothers.limiterDrive.getNextValue());
        const float ceiling = limiterCeiling (smoothers.limiterCeiling.getNextValue());
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] = limitSample (pass.limiterLaw, channels[ch][i], gain, ceiling);
    }
}

void KolvaneAudioProcessor::guardOutput (juce::AudioBuffer<float>& buffer) noexcept
{
    // The last line of defence: whatever put a NaN or an infinity into a module (a fault of ours, a
    // host's garbage), this block goes out silent, every module starts afresh, and the next block
    // plays normally. A NaN must never reach the speakers, nor stay in a memory for good.
    bool finite = moduleStateIsFinite();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        finite = allFinite (buffer.getReadPointer (ch), buffer.getNumSamples()) && finite;
    if (! finite)
    {
        buffer.clear();
        recoverFromNonFiniteState();
    }
}

HostTransport KolvaneAudioProcessor::readTransport (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    HostTransport transport;
    if (const auto ppq = position.getPpqPosition(); ppq.hasValue())
        transport.ppq = *ppq;
    if (const auto loop = position.getLoopPoints(); loop.hasValue() && position.getIsLooping())
    {
        transport.looping = true;
        transport.loopStart = loop->ppqStart;
        transport.loopEnd = loop->ppqEnd;
    }
    if (const auto signature = position.getTimeSignature();
        signature.hasValue() && signature->numerator > 0 && signature->numerator <= 64 && signature->denominator > 0
        && signature->denominator <= 64)
        transport.beatsPerBar = 4.0 * signature->numerator / signature->denominator;
    return transport;
}

void KolvaneAudioProcessor::readRestarts (PassSettings& pass, const juce::MidiBuffer& midi) noexcept
{
    // A note-on restarts the running sequencers at its sample; the MIDI itself passes on untouched.
    if (! pass.steps.playing || ! noteRetrigger.load (std::memory_order_relaxed))
        return;
    for (const auto metadata : midi)
        if (metadata.numBytes >= 3 && (metadata.data[0] & 0xf0) == 0x90 && metadata.data[2] != 0)
            pass.restarts.add ({ std::clamp (metadata.samplePosition, 0, std::max (pass.numSamples - 1, 0)), 0.0, false });
}

void KolvaneAudioProcessor::readPatternRequests (PassSettings& pass, const juce::MidiBuffer& midi) noexcept
{
    // A restored state plays its pattern from this block on, whatever the timing.
    // (The block's start places the sequencers in it right after.)
    if (const int restored = restoredPattern.exchange (-1); restored >= 0)
    {
        playPattern (restored);
        lastPatternParameter = choiceOf (blockParams.pattern, numPatterns - 1);
    }

    // The parameter asks at the block's start when the host (or the page) moved it; it showing the
    // pattern that plays asks for nothing.
    if (const int fromParameter = choiceOf (blockParams.pattern, numPatterns - 1); fromParameter != lastPatternParameter)
    {
        lastPatternParameter = fromParameter;
        if (fromParameter != playingIndex)
            pass.patternRequests.add (0, fromParameter);
    }

    // A note-on in the switching octave asks at its sample; the MIDI itself passes on untouched.
    const int noteBase = patternNoteBase.load (std::memory_order_relaxed);
    for (const auto metadata : midi)
        if (metadata.numBytes >= 3 && (metadata.data[0] & 0xf0) == 0x90 && metadata.data[2] != 0)
            if (const int index = patternForNote (metadata.data[1], noteBase); index >= 0)
                pass.patternRequests.add (std::clamp (metadata.samplePosition, 0, std::max (pass.numSamples - 1, 0)), index);

    // A switch that waited past the last block looks for its bar in this one.
    if (pendingPattern >= 0 && pass.patternTiming == PatternTiming::nextBar)
        pendingAt = samplesToNextBar (pass.beats, true, pass.beatsPerBar, pass.beatsPerSample, pass.numSamples).value_or (-1);
}

int KolvaneAudioProcessor::takePatternRequests (const PassSettings& pass, int& next, int sample) noexcept
{
    for (; next < pass.patternRequests.count && pass.patternRequests.at[(size_t) next].sample <= sample; ++next)
    {
        // The last request wins; asking for the pattern that plays takes back a switch that waits.
        const int index = pass.patternRequests.at[(size_t) next].index;
        pendingPattern = index == playingIndex ? -1 : index;
    }
    queuedPattern.store (pendingPattern, std::memory_order_relaxed);
    if (pendingPattern >= 0 && pass.patternTiming == PatternTiming::nextBar)
        pendingAt = sample + samplesToNextBar (pass.beats + (double) sample * pass.beatsPerSample, false, pass.beatsPerBar,
                                               pass.beatsPerSample, pass.numSamples - sample).value_or (-1 - sample);
    return next < pass.patternRequests.count ? pass.patternRequests.at[(size_t) next].sample : -1;
}

void KolvaneAudioProcessor::switchIfDue (const PassSettings& pass, int sample) noexcept
{
    // While the host is stopped no step or bar comes, so a switch then is at once.
    const auto& steps = pass.steps;
    bool due = pass.patternTiming == PatternTiming::atOnce || ! steps.playing;
    if (! due && pass.patternTiming == PatternTiming::nextStep)
    {
        // The same sum the clock makes as it moves on: a step starts at this sample exactly when it
        // reaches a whole step here.
        const double phase = steps.filterSteps ? filterSequencer.clock.phase : filterSequencer.lfoPhase;
        due = phase + steps.increment >= 1.0;
    }
    if (! due && pass.patternTiming == PatternTiming::nextBar)
        due = sample == pendingAt;
    if (due)
        switchPattern (pass, pendingPattern);
}

void KolvaneAudioProcessor::playPattern (int index) noexcept
{
    playingIndex = std::clamp (index, 0, numPatterns - 1);
    pendingPattern = pendingAt = -1;
    const auto& next = patterns[(size_t) playingIndex];
    filterSequencer.play (next);
    driveSequencer.play (next);
    freezeSequencer.play (next);
    resonatorSequencer.play (next);
    playingPattern.store (playingIndex, std::memory_order_relaxed);
    queuedPattern.store (-1, std::memory_order_relaxed);
}

void KolvaneAudioProcessor::switchPattern (const PassSettings& pass, int index) noexcept
{
    playPattern (index);
    beginSequencerBlock (pass.steps, filterSequencer, driveSequencer, freezeSequencer, resonatorSequencer,
                         smoothers.filterCutoff, smoothers.filterResonance, smoothers.driveAmount, smoothers.freezeWet);
}

void KolvaneAudioProcessor::placeEnvelopes (const PassSettings& pass) noexcept
{
    // The envelopes step once per block, so they take the song's position at the block's start, and
    // the block's last restart as if it had come at its first sample: the block ends where it should.
    const auto* restart = pass.restarts.last();
    if (! pass.song.locked && restart == nullptr)
        return;
    for (size_t k = 0; k < envelopes.size(); ++k)
    {
        if (pass.song.locked)
            placeEnvelopeAt (envelopes[k], patterns[(size_t) playingIndex].envelopes[k], pass.song.startSteps, false);
        if (restart != nullptr)
            placeEnvelopeAt (envelopes[k], patterns[(size_t) playingIndex].envelopes[k],
                             restart->songSteps - (double) restart->sample * pass.steps.increment, true);
    }
}

int KolvaneAudioProcessor::placeRestarts (const PassSettings& pass, int& next, int sample) noexcept
{
    for (; next < pass.restarts.count && pass.restarts.at[(size_t) next].sample <= sample; ++next)
    {
        const auto& restart = pass.restarts.at[(size_t) next];
        if (placeSequencers (pass.steps, restart.songSteps, restart.fromSong, filterSequencer, driveSequencer,
                             freezeSequencer, resonatorSequencer, smoothers.filterCutoff, smoothers.filterResonance,
                             smoothers.driveAmount, smoothers.freezeWet))
            freeze.captured = false;
    }
    return next < pass.restarts.count ? pass.restarts.at[(size_t) next].sample : -1;
}
