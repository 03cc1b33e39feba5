// The per-block pass: clock and parameters, then the envelopes, then span by span the controls (the
// sequencers a quiet stretch at a time), each module of the chain in the user's order and the dry/wet mix;
// after the spans the limiter, a last check for non-finite values and the output meters.
#include "engine/KolvaneAudioProcessor.h"
#include "engine/SidechainInput.h"
#include "engine/Span.h"
#include "dsp/Finite.h"
#include "modulation/EnvelopeBlock.h"
#include "modulation/PatternSwitch.h"
#include "modulation/TempoClock.h"
#include "state/RawParameters.h"

#include <algorithm>
#include <functional>
#include <limits>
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
    int division = 0;            // the shared step division
    bool qualityPath = false; // the oversampled stages (or a fade to or from them) run in this block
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
    readAudioTrigger (pass, buffer);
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
    const auto peaks = guardOutput (buffer);

    outputPeakLeft.store (peaks[0]);
    outputPeakRight.store (numChannels > 1 ? peaks[1] : peaks[0]);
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
    pass.division = choiceOf (b.timeDivision, numDivisions - 1);
    steps.increment = stepIncrement (pass.division, hostTempo.load(), currentSampleRate);
    steps.swing = stepSwing.load (std::memory_order_relaxed) * fullSwing;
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
        // Most blocks find the parameter where it was: the framework's own check for that is dearer.
        if (const float target = entry.target(); ! aimedBySteps && ! std::equal_to<float>{} (target, smoother->getTargetValue()))
            entry.smoother->setTargetValue (target);
    }
}

float KolvaneAudioProcessor::readInput (juce::AudioBuffer<float>& buffer) noexcept
{
    // A host that hands over NaN or infinite samples gets them treated as silence, so they can
    // neither reach the follower nor settle in any module's memory.
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    std::array<float, 2> peaks {};
    for (int ch = 0; ch < numChannels; ++ch)
    {
        bool finite = true;
        float peak = finitePeak (buffer.getReadPointer (ch), numSamples, finite);
        if (! finite)
        {
            silenceNonFinite (buffer.getWritePointer (ch), numSamples);
            peak = finitePeak (buffer.getReadPointer (ch), numSamples, finite);
        }
        if (ch < 2)
            peaks[(size_t) ch] = peak;
    }
    if (numChannels == 0)
        return 0.0f;

    const float left = peaks[0];
    const float right = numChannels > 1 ? peaks[1] : left;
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
    context.division = pass.division;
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
    SpanEvents events;
    events.restartAt = pass.restarts.count > 0 ? pass.restarts.at[0].sample : -1;
    events.requestAt = pass.patternRequests.count > 0 ? pass.patternRequests.at[0].sample : -1;

    span.filter.cutoffDepth = modulationTable.largestDepth[0];
    span.filter.resonanceDepth = modulationTable.largestDepth[1];
    span.filter.sequenced = pass.steps.filterSteps;
    auto& audio = spanAudio;
    audio.stereo = stereo;

    // Which slots hand their signal on to a running module that keeps memories of it (so must run
    // even when the mix does not let the chain be heard).
    std::array<bool, numModules> feedsMemory {};
    bool memory = false;
    for (size_t slot = pass.order.size(); slot-- > 0;)
    {
        feedsMemory[slot] = memory;
        memory = memory || keepsMemory (pass.order[slot], pass);
    }
    auto copyInput = [&] (int start, int length)
    {
        std::copy_n (left + start, length, audio.left.begin());
        std::copy_n (stereo ? right + start : left + start, length, audio.right.begin());
    };

    // The dry/wet mix over a span: the chain's sound against the input (no module ran: the input itself).
    auto mixSpan = [&] (int start, int length, bool copied)
    {
        if (! copied)
            copyInput (start, length);
        if (pass.qualityPath)
            for (int i = 0; i < length; ++i)
            {
                const auto k = (size_t) i;
                float dryLeft = left[start + i];
                float dryRight = stereo ? right[start + i] : dryLeft;
                qualityStages.alignDry (dryLeft, dryRight);
                left[start + i] = dryLeft + (audio.left[k] - dryLeft) * span.mix[k];
                if (stereo)
                    right[start + i] = dryRight + (audio.right[k] - dryRight) * span.mix[k];
            }
        else
        {
            // Without the Quality delay the dry signal is the input itself: one plain loop per channel.
            auto mixInto = [&] (float* channel, const SpanRow<float>& wet)
            {
                float* dry = channel + start;
                for (int i = 0; i < length; ++i)
                    dry[i] = dry[i] + (wet[(size_t) i] - dry[i]) * span.mix[(size_t) i];
            };
            mixInto (left, audio.left);
            if (stereo)
                mixInto (right, audio.right);
        }
    };
    const bool scoping = pass.steps.playing && stepScopeWanted.load (std::memory_order_relaxed);

    for (int start = 0; start < pass.numSamples; start += maxSpanLength)
    {
        const int length = std::min (maxSpanLength, pass.numSamples - start);
        span.length = audio.length = length;

        // With the mix at 0 all through the span (and no Quality delay on the dry path) the chain is not
        // heard: the modules with memories still run, the mix leaves the input as it is.
        const bool mixStandsAtZero = ! smoothers.mix.isSmoothing() && std::equal_to<float>{} (smoothers.mix.getTargetValue(), 0.0f);
        if (! mixStandsAtZero || pass.qualityPath)
            fillSmoothed (smoothers.mix, span.mix.data(), length);
        const bool silentChain = ! pass.qualityPath
                                 && (mixStandsAtZero || std::all_of (span.mix.begin(), span.mix.begin() + length,
                                                                     [] (float m) { return std::equal_to<float>{} (m, 0.0f); }));
        for (size_t slot = 0; slot < pass.order.size(); ++slot)
            span.runs[(size_t) pass.order[slot]] = moduleRuns (pass.order[slot], pass, silentChain && ! feedsMemory[slot]);
        // Where the step strips stand as the span starts, and the sound coming in, for the page.
        std::array<int, StepScope::numStrips> scopeColumns {};
        SampleRange scopeInput;
        if (scoping)
        {
            scopeColumns = stepScopeColumns (pass);
            scopeInput = SampleRange::of (left + start, length);
            if (stereo)
                scopeInput = scopeInput.with (SampleRange::of (right + start, length));
        }
        fillSpan (pass, events, start, length);

        bool copied = false;
        for (const auto kind : pass.order)
        {
            if (! span.runs[(size_t) kind])
                continue;
            if (! copied)
                copyInput (start, length);
            copied = true;
            runModuleSpan (kind, pass, start);
        }
        if (! silentChain)
            mixSpan (start, length, copied);
        if (scoping)
        {
            auto output = SampleRange::of (left + start, length);
            if (stereo)
                output = output.with (SampleRange::of (right + start, length));
            for (int strip = 0; strip < StepScope::numStrips; ++strip)
                if (scopeColumns[(size_t) strip] >= 0)
                    stepScope.write (strip, scopeColumns[(size_t) strip], scopeInput, output);
        }
    }
}

std::array<int, StepScope::numStrips> KolvaneAudioProcessor::stepScopeColumns (const PassSettings& pass) const noexcept
{
    std::array<int, StepScope::numStrips> columns;
    columns.fill (-1);
    const auto& steps = pass.steps;
    auto columnOf = [] (const auto& clock) { return StepScope::columnOf (clock.step, (float) clock.position()); };
    if (steps.filterSteps)
        columns[StepScope::filter] = columnOf (filterSequencer.clock);
    if (steps.driveSteps)
        columns[StepScope::drive] = columnOf (driveSequencer.clock);
    if (pass.resonatorActive && steps.resonatorSteps)
        columns[StepScope::resonator] = columnOf (resonatorSequencer.clock);
    if (pass.freezeActive && steps.freezeSteps)
        columns[StepScope::freeze] = columnOf (freezeSequencer.clock);
    // The envelopes move once per block, so their whole block falls in the column they reached.
    for (size_t k = 0; k < envelopes.size(); ++k)
        if (const auto& env = envelopes[k]; playsSteps (env))
        {
            const int step = env.currentStep.load (std::memory_order_relaxed);
            const float length = swungStepLength (step, envelopeSwing (env));
            columns[StepScope::envelope1 + k] = StepScope::columnOf (step, env.phase / length);
        }
    return columns;
}

bool KolvaneAudioProcessor::keepsMemory (ModuleKind kind, const PassSettings& pass) noexcept
{
    switch (kind)
    {
        case ModuleKind::filter: return pass.filterOn;
        case ModuleKind::saturation: return pass.qualityPath; // its resampling filters; none at Standard
        case ModuleKind::resonator: return pass.resonatorActive;
        case ModuleKind::freeze: return pass.freezeActive;
    }
    return false;
}

bool KolvaneAudioProcessor::moduleRuns (ModuleKind kind, const PassSettings& pass, bool unheard) noexcept
{
    // The saturation slot runs (it is always in the chain) unless it keeps no memory, is not heard and
    // its clip lamp is not asked; every other module runs while it is on.
    return keepsMemory (kind, pass) || (kind == ModuleKind::saturation && (! unheard || pass.clipOn));
}

void KolvaneAudioProcessor::runModuleSpan (ModuleKind kind, const PassSettings& pass, int start) noexcept
{
    switch (kind)
    {
        case ModuleKind::filter:
            runFilterSpan (filter, span.filter, pass.sampleRate, spanAudio);
            break;
        case ModuleKind::saturation:
            if (runSaturationSpan (saturation, pass.qualityPath ? &qualityStages : nullptr, start, span.saturation,
                                   pass.satOn, pass.clipOn, spanAudio))
                driveClipping.store (true, std::memory_order_relaxed);
            break;
        case ModuleKind::resonator:
            runResonatorSpan (resonator, span.resonator, spanAudio);
            break;
        case ModuleKind::freeze:
            runFreezeSpan (freeze, span.freeze, pass.grainLength, spanAudio);
            break;
    }
}


void KolvaneAudioProcessor::fillSpan (const PassSettings& pass, SpanEvents& events, int start, int length) noexcept
{
    const auto& steps = pass.steps;
    const auto& modulation = modulationTable;
    auto& f = span.filter;
    auto& sat = span.saturation;
    const bool filterRuns = span.runs[(size_t) ModuleKind::filter];
    const bool saturationRuns = span.runs[(size_t) ModuleKind::saturation];
    const bool resonatorSteps = pass.resonatorActive && steps.resonatorSteps && (steps.filterSteps || steps.playing);

    // With no module listening, no sequencer running, no glide moving and nothing due in the span, only
    // the free LFO's clock moves (it must: it places the filter's shape when a module comes back).
    const bool nothingListens = ! filterRuns && ! saturationRuns && ! pass.resonatorActive && ! pass.freezeActive
                                && ! steps.filterSteps && ! steps.driveSteps && pendingPattern < 0
                                && (events.requestAt < 0 || events.requestAt >= start + length)
                                && (events.restartAt < 0 || events.restartAt >= start + length)
                                && ! smoothers.filterCutoff.isSmoothing() && ! smoothers.filterResonance.isSmoothing()
                                && ! smoothers.driveAmount.isSmoothing();
    // Otherwise the sequencers and their glides. A sample where something happens (a switch, a restart,
    // a step, a repeat, a new LFO cycle) takes the rules one sample at a time; between such samples the
    // values are plain functions of the clocks and are worked out a stretch at a time.
    const bool freezeMoves = pass.freezeActive && steps.freezeSteps && steps.playing;
    // A switch that waits for the next step comes where the filter's clock (or its free LFO) ends a
    // stretch anyway; one that waits for the next bar comes at a known sample. Only a switch due at
    // once (or while the host is stopped) takes its sample on its own.
    auto nextEvent = [this, &events, &pass] (int sample)
    {
        if (pendingPattern >= 0 && (! pass.steps.playing || pass.patternTiming == PatternTiming::atOnce))
            return sample;
        int at = std::numeric_limits<int>::max();
        const int bar = pendingPattern >= 0 && pass.patternTiming == PatternTiming::nextBar ? pendingAt : -1;
        for (const int due : { events.requestAt, events.restartAt, bar })
            if (due >= sample)
                at = std::min (at, due);
        return at;
    };
    if (nothingListens)
        advanceFreeLfo (steps, filterSequencer, driveSequencer, length);
    else
        for (int i = 0; i < length;)
        {
            const int sample = start + i;
            int quiet = 0;
            if (const int due = nextEvent (sample); due > sample)
                quiet = quietStretch (steps, filterSequencer, driveSequencer, freezeSequencer, resonatorSequencer,
                                      resonatorSteps, freezeMoves, std::min (length - i, due - sample), quietPhases);
            if (quiet == 0)
            {
                fillSample (pass, events, sample, i, resonatorSteps);
                ++i;
                continue;
            }
            fillQuietly (pass, i, quiet, resonatorSteps);
            i += quiet;
        }

    // The envelopes' pull on what the sequencers gave, and the settings that only follow their
    // parameters, a span at a time.
    auto applyTarget = [&modulation] (int target, float* values, int n) { modulation.applySpan (target, values, n); };
    if (saturationRuns)
        applyTarget (3, sat.drive.data(), length);
    if (filterRuns)
    {
        applyTarget (0, f.cutoff.data(), length);
        applyTarget (1, f.resonance.data(), length);
    }
    if (filterRuns)
    {
        fillSmoothed (smoothers.filterMix, f.mix.data(), length);
        applyTarget (2, f.mix.data(), length);
    }
    else
    {
        skipSmoothed (smoothers.filterMix, length);
    }
    if (saturationRuns)
    {
        fillSmoothed (smoothers.satMix, sat.mix.data(), length);
        applyTarget (4, sat.mix.data(), length);
        fillSmoothed (smoothers.driveOutputLevel, sat.outputGain.data(), length,
                      [this] (float level) { return saturation.gain (level); });
    }
    else
    {
        skipSmoothed (smoothers.satMix, length);
        skipSmoothed (smoothers.driveOutputLevel, length);
    }
    fillResonatorSpan (pass, length, resonatorSteps);
}

void KolvaneAudioProcessor::fillSample (const PassSettings& pass, SpanEvents& events, int sample, int i, bool resonatorSteps) noexcept
{
    if (sample == events.requestAt) [[unlikely]]
        events.requestAt = takePatternRequests (pass, events.nextRequest, sample);
    if (pendingPattern >= 0) [[unlikely]]
        switchIfDue (pass, sample);
    bool restarted = false;
    if (sample == events.restartAt) [[unlikely]]
        events.restartAt = placeRestarts (pass, events.nextRestart, sample, restarted);

    const auto& steps = pass.steps;
    const auto k = (size_t) i;
    const auto filterSample = stepFilter (steps, filterSequencer, driveSequencer, smoothers.filterCutoff, smoothers.filterResonance);
    const float drive = stepDrive (steps, filterSequencer, filterSample, driveSequencer, smoothers.driveAmount);
    if (span.runs[(size_t) ModuleKind::saturation])
    {
        span.saturation.drive[k] = drive; // the envelopes' pull follows, a span at a time
        span.saturation.type[k] = steps.driveSteps ? driveSequencer.satType() : pass.globalSatType;
    }
    if (span.runs[(size_t) ModuleKind::filter])
    {
        auto& f = span.filter;
        f.cutoff[k] = filterSample.cutoff;
        f.cutoffShape[k] = filterSample.cutoffShape;
        f.resonance[k] = filterSample.resonance;
        f.resonanceShape[k] = filterSample.resonanceShape;
    }
    if (resonatorSteps)
    {
        stepResonator (steps, filterSequencer, resonatorSequencer);
        span.resonator.leader[k] = resonatorSequencer.leader;
        span.resonator.rows[k] = resonatorSequencer.rows; // a switch may come later in the span
    }
    if (pass.freezeActive)
        fillFreezeSample (pass, i, restarted);
    else if (restarted) // the freeze plays no part in this block, so its grain can go at once
        freeze.captured = false;
}

void KolvaneAudioProcessor::fillQuietly (const PassSettings& pass, int i, int n, bool resonatorSteps) noexcept
{
    const auto& steps = pass.steps;
    const auto k = (size_t) i;
    auto& f = span.filter;
    SpanRow<float> groupPosition;
    fillFilterQuietly (steps, filterSequencer, smoothers.filterCutoff, smoothers.filterResonance, quietPhases, n,
                       { f.cutoff.data() + k, f.resonance.data() + k, f.cutoffShape.data() + k,
                         f.resonanceShape.data() + k, groupPosition.data() });
    auto& sat = span.saturation;
    fillDriveQuietly (steps, groupPosition.data(), driveSequencer, smoothers.driveAmount, quietPhases,
                      n, sat.drive.data() + k);
    std::fill_n (sat.type.begin() + i, n, steps.driveSteps ? driveSequencer.satType() : pass.globalSatType);
    if (resonatorSteps)
    {
        passResonatorQuietly (steps, filterSequencer, resonatorSequencer, n);
        std::fill_n (span.resonator.leader.begin() + i, n, resonatorSequencer.leader);
        std::fill_n (span.resonator.rows.begin() + i, n, resonatorSequencer.rows);
    }
    if (pass.freezeActive)
        fillFreezeQuietly (pass, i, n);
}

void KolvaneAudioProcessor::fillResonatorSpan (const PassSettings& pass, int length, bool fromSteps) noexcept
{
    auto& r = span.resonator;
    if (! pass.resonatorActive)
    {
        for (auto* smoother : { &smoothers.resPitch, &smoothers.resStructure, &smoothers.resBrightness, &smoothers.resMix })
            skipSmoothed (*smoother, length);
        return;
    }
    // Its settings: the leading step of its sequencer, or the parameters.
    const bool smoothersStill = ! smoothers.resPitch.isSmoothing() && ! smoothers.resStructure.isSmoothing()
                                && ! smoothers.resBrightness.isSmoothing() && ! smoothers.resMix.isSmoothing();
    SpanRow<float> pitch, structure, brightness, mix;
    fillSmoothed (smoothers.resPitch, pitch.data(), length);
    fillSmoothed (smoothers.resStructure, structure.data(), length);
    fillSmoothed (smoothers.resBrightness, brightness.data(), length);
    fillSmoothed (smoothers.resMix, mix.data(), length);
    const auto& modulation = modulationTable;
    const std::equal_to<float> same;
    auto leaderAt = [&] (size_t k) { return fromSteps ? r.leader[k] : -1; };
    auto rowsAt = [&] (size_t k) { return fromSteps ? r.rows[k] : nullptr; };
    for (int i = 0; i < length;)
    {
        const auto k = (size_t) i;
        const int leader = leaderAt (k);
        const auto* rows = leader >= 0 ? rowsAt (k) : nullptr;
        // While neither the leading step nor the smoothed settings move, the settings are the first sample's.
        auto end = k + 1;
        while (end < (size_t) length && leaderAt (end) == leader && (leader < 0 || rowsAt (end) == rows)
               && (smoothersStill
                   || (same (pitch[end], pitch[end - 1]) && same (structure[end], structure[end - 1])
                       && same (brightness[end], brightness[end - 1]) && same (mix[end], mix[end - 1]))))
            ++end;
        int semitones = 0;
        int model = pass.globalResType;
        float s = structure[k], b = brightness[k], m = mix[k];
        if (rows != nullptr)
        {
            semitones = stepAt (rows->pitch, leader);
            model = std::clamp (stepAt (rows->type, leader), 0, numResonatorModels - 1);
            m = std::clamp (stepAt (rows->mix, leader), 0.0f, 1.0f);
            s = stepAt (rows->structure, leader);
            b = stepAt (rows->brightness, leader);
        }
        const auto n = end - k;
        std::fill_n (r.model.begin() + i, n, model);
        std::fill_n (r.structure.begin() + i, n, modulation.apply (7, s));
        std::fill_n (r.brightness.begin() + i, n, modulation.apply (8, b));
        std::fill_n (r.mix.begin() + i, n, modulation.apply (6, m));
        std::fill_n (r.hz.begin() + i, n,
                     resonator.pitch ([] (float p, float t) { return resonatorPitchHz (p, (int) t); }, pitch[k], (float) semitones));
        i = (int) end;
    }
}

void KolvaneAudioProcessor::fillFreezeSample (const PassSettings& pass, int i, bool restarted) noexcept
{
    // Wet amount and direction: the leading step of its sequencer, or the global settings. Without a
    // playing sequencer nothing moves from one sample to the next, so that is the quiet fill's.
    const auto& steps = pass.steps;
    auto& f = span.freeze;
    const auto k = (size_t) i;
    if (! steps.freezeSteps || ! steps.playing)
        fillFreezeQuietly (pass, i, 1);
    else
    {
        // Every step boundary ends the grain, inside a merged group as well.
        const bool stepped = stepFreeze (steps, freezeSequencer, smoothers.freezeWet);
        const float smoothedWet = smoothers.freezeWet.getNextValue();
        f.wet[k] = modulationTable.apply (5, steps.freezeGlide ? smoothedWet : freezeSequencer.lane.value());
        f.flags[k] = (std::uint8_t) (FreezeControls::mayPlay | (freezeSequencer.reversed() ? FreezeControls::reversed : 0)
                                     | (stepped ? FreezeControls::endGrain : 0));
    }
    if (restarted)
        f.flags[k] |= FreezeControls::endGrain;
}

void KolvaneAudioProcessor::fillFreezeQuietly (const PassSettings& pass, int i, int n) noexcept
{
    auto& f = span.freeze;
    const auto& steps = pass.steps;
    auto* wet = f.wet.data() + i;
    auto* flags = f.flags.data() + i;
    if (! steps.freezeSteps)
    {
        std::fill_n (wet, n, pass.globalFreezeWet);
        std::fill_n (flags, n, (std::uint8_t) (FreezeControls::mayPlay | (pass.freezeGlobalReverse ? FreezeControls::reversed : 0)));
        return;
    }
    if (! steps.playing)
    {
        std::fill_n (wet, n, 0.0f);
        std::fill_n (flags, n, (std::uint8_t) FreezeControls::release);
        return;
    }
    passFreezeQuietly (freezeSequencer, quietPhases, n);
    if (steps.freezeGlide)
        fillSmoothed (smoothers.freezeWet, wet, n, [this] (float w) { return modulationTable.apply (5, w); });
    else
    {
        skipSmoothed (smoothers.freezeWet, n);
        std::fill_n (wet, n, modulationTable.apply (5, freezeSequencer.lane.value()));
    }
    std::fill_n (flags, n, (std::uint8_t) (FreezeControls::mayPlay | (freezeSequencer.reversed() ? FreezeControls::reversed : 0)));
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
    // A span at a time: the drive gain and the ceiling are worked out once while they stand still.
    SpanRow<float> gains, ceilings;
    for (int start = 0; start < pass.numSamples; start += maxSpanLength)
    {
        const int length = std::min (maxSpanLength, pass.numSamples - start);
        fillSmoothed (smoothers.limiterDrive, gains.data(), length, [this] (float drive) { return limiter.gain (drive); });
        fillSmoothed (smoothers.limiterCeiling, ceilings.data(), length, [] (float c) { return limiterCeiling (c); });
        for (int ch = 0; ch < numChannels; ++ch)
            limitSpan (channels[ch] + start, length, 1, gains.data(), ceilings.data(), pass.limiterLaw);
    }
}

std::array<float, 2> KolvaneAudioProcessor::guardOutput (juce::AudioBuffer<float>& buffer) noexcept
{
    // The last line of defence: whatever put a NaN or an infinity into a module (a fault of ours, a
    // host's garbage), this block goes out silent, every module starts afresh, and the next block
    // plays normally. A NaN must never reach the speakers, nor stay in a memory for good.
    bool finite = moduleStateIsFinite();
    std::array<float, 2> peaks {};
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        bool channelFinite = true;
        const float peak = finitePeak (buffer.getReadPointer (ch), buffer.getNumSamples(), channelFinite);
        finite = finite && channelFinite;
        if (ch < 2)
            peaks[(size_t) ch] = peak;
    }
    if (! finite)
    {
        buffer.clear();
        recoverFromNonFiniteState();
        return {};
    }
    return peaks;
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
    if (! pass.steps.playing || triggerSource.load (std::memory_order_relaxed) != TriggerSource::midi)
        return;
    for (const auto metadata : midi)
        if (metadata.numBytes >= 3 && (metadata.data[0] & 0xf0) == 0x90 && metadata.data[2] != 0)
            pass.restarts.add ({ std::clamp (metadata.samplePosition, 0, std::max (pass.numSamples - 1, 0)), 0.0, false });
}

void KolvaneAudioProcessor::readAudioTrigger (PassSettings& pass, const juce::AudioBuffer<float>& buffer) noexcept
{
    // The detector listens only while a hit can trigger; switched on again it starts from rest, not
    // from whatever it last heard.
    const auto source = triggerSource.load (std::memory_order_relaxed);
    const bool listening = listensToAudio (source) && buffer.getNumChannels() > 0;
    if (! listening)
    {
        triggerListening = false;
        return;
    }
    if (! triggerListening)
        onsetDetector.reset();
    triggerListening = true;

    std::array<const float*, 2> channels {};
    if (source == TriggerSource::main)
        channels = { buffer.getReadPointer (0), buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr };
    else
        channels = sidechainChannels (*this, buffer);
    if (channels[0] == nullptr || pass.numSamples <= 0)
        return;

    std::array<int, SequencerRestarts::capacity> hits {};
    const int found = onsetDetector.process (channels[0], channels[1], pass.numSamples, triggerThresholdDb.load (std::memory_order_relaxed),
                                             hits.data(), (int) hits.size());
    if (pass.steps.playing)
        for (int k = 0; k < std::min (found, (int) hits.size()); ++k)
            pass.restarts.add ({ hits[(size_t) k], 0.0, false });
    if (found > 0)
        triggerCount.fetch_add (found, std::memory_order_relaxed);
    const float level = onsetDetector.levelDb();
    if (level > triggerLevelDb.load (std::memory_order_relaxed))
        triggerLevelDb.store (level, std::memory_order_relaxed);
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
        const auto& clock = filterSequencer.clock;
        due = steps.filterSteps ? clock.phase + steps.increment >= clock.end
                                : filterSequencer.lfoPhase + steps.increment >= 1.0;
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
        // An envelope at its own rate counts the song in steps of its own division.
        auto& env = envelopes[k];
        const int division = envelopeDivision (env, pass.division);
        const double scale = division == pass.division ? 1.0
                                                       : divisionWholeNotes[(size_t) pass.division] / divisionWholeNotes[(size_t) division];
        if (pass.song.locked)
            placeEnvelopeAt (env, patterns[(size_t) playingIndex].envelopes[k], pass.song.startSteps * scale, false);
        if (restart != nullptr)
            placeEnvelopeAt (env, patterns[(size_t) playingIndex].envelopes[k],
                             (restart->songSteps - (double) restart->sample * pass.steps.increment) * scale, true);
    }
}

int KolvaneAudioProcessor::placeRestarts (const PassSettings& pass, int& next, int sample, bool& freezeMoved) noexcept
{
    for (; next < pass.restarts.count && pass.restarts.at[(size_t) next].sample <= sample; ++next)
    {
        const auto& restart = pass.restarts.at[(size_t) next];
        if (placeSequencers (pass.steps, restart.songSteps, restart.fromSong, filterSequencer, driveSequencer,
                             freezeSequencer, resonatorSequencer, smoothers.filterCutoff, smoothers.filterResonance,
                             smoothers.driveAmount, smoothers.freezeWet))
            freezeMoved = true;
    }
    return next < pass.restarts.count ? pass.restarts.at[(size_t) next].sample : -1;
}
