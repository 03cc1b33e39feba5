#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/Filter.h"
#include "dsp/Freeze.h"
#include "dsp/Limiter.h"
#include "dsp/Quality.h"
#include "dsp/Resonator.h"
#include "dsp/Saturation.h"
#include "engine/Span.h"
#include "engine/StepScope.h"
#include "modulation/EnvelopeSequencer.h"
#include "modulation/ModuleSequencers.h"
#include "modulation/ModulationTargets.h"
#include "modulation/Pattern.h"
#include "modulation/SongPosition.h"
#include "state/EditHistory.h"
#include "state/InstanceState.h"
#include "state/ParameterLayout.h"

#include <array>
#include <atomic>

namespace kolvane
{
/** The value smoothers of the processing pass. */
struct Smoothers
{
    using Linear = LinearSmoother;

    Linear mix, filterCutoff, filterResonance, driveAmount, driveOutputLevel, filterMix, satMix,
        limiterCeiling, limiterDrive, resPitch, resStructure, resBrightness, resMix, freezeWet;
};
} // namespace kolvane

/** The object the host talks to. It owns the parameters, the instance's state (its pattern, settings
    and preset identity, which the state code sees through kolvane::InstanceState) and the module
    state of the processing pass; the editor uses its public members directly. */
class KolvaneAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener,
                              public kolvane::InstanceState,
                              private juce::Timer
{
public:
    KolvaneAudioProcessor();
    ~KolvaneAudioProcessor() override;

    const juce::String getName() const override { return "Kolvane"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Parameters ---------------------------------------------------------------------------------
    juce::AudioProcessorValueTreeState parameters;
    juce::AudioProcessorValueTreeState& parameterTree() noexcept override { return parameters; }
    void setQuality (int newQuality) override;
    /** Asks for pattern `index` (0..11) through the "Pattern" parameter, as one gesture the host hears
        (message thread); the audio thread switches as the timing says. */
    void choosePattern (int index);

    // Meters -------------------------------------------------------------------------------------
    std::atomic<float> inputPeakLeft { 0.0f }, inputPeakRight { 0.0f };
    std::atomic<float> outputPeakLeft { 0.0f }, outputPeakRight { 0.0f };

    std::atomic<bool> driveClipping { false };

    // The audio trigger: the hit detector over the chosen input (audio thread), the hits it has found,
    // and its loudest level since the page last looked, in dB (the page swaps in 0 as it reads).
    kolvane::OnsetDetector onsetDetector;
    std::atomic<int> triggerCount { 0 };
    std::atomic<float> triggerLevelDb { 0.0f };

    /** The sound behind the step strips, written while an editor asks for it (`stepScopeWanted`). */
    kolvane::StepScope stepScope;
    std::atomic<bool> stepScopeWanted { false };

    // Where each module sequencer stands, published for the page and the state.
    std::atomic<int> filterCurrentStep { 0 }, driveCurrentStep { 0 }, freezeCurrentStep { 0 }, resCurrentStep { 0 };

    // Envelope targets: the published modulated values and the raw values of the modulated parameters.
    std::array<std::atomic<float>, kolvane::numEnvelopeTargets> targetValues;
    std::array<std::atomic<float>*, kolvane::numEnvelopeTargets> targetBase {};

    /** The user's edits on the page, for undo and redo; it outlives every editor (message thread).
        A state the host has restored since the last call empties it first: every "before" it held
        describes a state that is gone. */
    kolvane::EditHistory& editHistory() noexcept;
    /** Counts the states the host has restored (set on any thread the host likes). */
    std::atomic<int> hostRestores { 0 };

    juce::StringArray listenedIds;

    kolvane::Smoothers smoothers;

    // Module state (audio thread). Each module keeps the settings it recomputes only when their
    // inputs move, and forgets them in its own reset.
    kolvane::FilterModule filter;
    kolvane::SaturationModule saturation;
    kolvane::ResonatorState resonator;
    kolvane::FreezeState freeze;
    kolvane::LimiterModule limiter;
    /** The oversampled saturation slot and limiter, the dry path's delay and the change-over fade. */
    kolvane::QualityStages qualityStages;

    // The module sequencers as they play (audio thread), over the pattern's rows. Their "Random" draws
    // come from generators of their own (the framework's shared generator is not safe to use here);
    // the envelopes' steps draw from the third.
    kolvane::FilterSequencer filterSequencer { pattern, filterCurrentStep };
    kolvane::DriveSequencer driveSequencer { pattern, driveCurrentStep };
    kolvane::FreezeSequencer freezeSequencer { pattern, freezeCurrentStep };
    kolvane::ResonatorSequencer resonatorSequencer { pattern, resCurrentStep };
    juce::Random envelopeRandomGenerator;
    juce::Random chanceGenerator; // the steps' probability draws, module sequencers and envelopes alike
    kolvane::SongFollower songFollower;
    bool lastPlayState = false;
    bool triggerListening = false; // the hit detector ran in the last block

    /** The envelopes' pull on the nine targets, rebuilt every block (audio thread). */
    kolvane::ModulationTable modulationTable;

    double currentSampleRate = 44100.0;

    /** Raw value of a parameter by id (never null for the ids of the layout). */
    std::atomic<float>* raw (const juce::String& id) const { return parameters.getRawParameterValue (id); }

    /** True when the small per-sample memories (filters, smoothers, phases, held values) hold only
        finite numbers; cheap enough for every block. */
    bool moduleStateIsFinite() const noexcept;
    /** Puts every module's memory back to rest after a non-finite value turned up, without
        allocating: filters, resonator lines and modes, freeze rings, smoothers and the envelopes'
        levels. Step positions and the clock carry on. */
    void recoverFromNonFiniteState() noexcept;

private:
    /** Stereo in and out, and the sidechain input where the format offers one. */
    static BusesProperties busesFor (WrapperType wrapper);

    // The processing pass, in the order processBlock runs it.
    struct PassSettings;   // what is read once per block
    /** Where the block's next restart and next pattern request are, as the spans reach them. */
    struct SpanEvents
    {
        int nextRestart = 0, restartAt = -1;
        int nextRequest = 0, requestAt = -1;
    };
    PassSettings readPassSettings (int numSamples) noexcept;
    void aimSmoothers (const PassSettings&) noexcept;
    float readInput (juce::AudioBuffer<float>&) noexcept;
    void runEnvelopes (PassSettings&, float inputPeak, float sidechainPeak, juce::MidiBuffer&) noexcept;
    void prepareFreeze (const PassSettings&) noexcept;
    static kolvane::HostTransport readTransport (const juce::AudioPlayHead::PositionInfo&) noexcept;
    void readRestarts (PassSettings&, const juce::MidiBuffer&) noexcept;
    /** Runs the hit detector over the main input or the sidechain, as the trigger source says, and adds
        a restart at each hit while the host plays. */
    void readAudioTrigger (PassSettings&, const juce::AudioBuffer<float>&) noexcept;
    /** The column of each step strip the span starting now falls in, or -1 for a strip whose
        sequencer does not play. */
    std::array<int, kolvane::StepScope::numStrips> stepScopeColumns (const PassSettings&) const noexcept;
    void placeEnvelopes (const PassSettings&) noexcept;
    void processSamples (juce::AudioBuffer<float>&, const PassSettings&) noexcept;
    /** Places the sequencers at the block's restarts due at `sample`, from `next` on; returns the sample
        of the next restart, or -1. `freezeMoved` is set when the freeze sequencer moved (its grain ends). */
    int placeRestarts (const PassSettings&, int& next, int sample, bool& freezeMoved) noexcept;
    /** Moves the sequencers and smoothers on over the span of `length` samples from sample `start` of
        the block and writes what the modules read into the span's controls. */
    void fillSpan (const PassSettings&, SpanEvents&, int start, int length) noexcept;
    /** The resonator's settings over the span; `fromSteps` when its sequencer's leaders were filled in. */
    void fillResonatorSpan (const PassSettings&, int length, bool fromSteps) noexcept;
    void fillFreezeSample (const PassSettings&, int i, bool restarted) noexcept;
    /** The controls of the span's sample `i` (the block's `sample`), with whatever is due there. */
    void fillSample (const PassSettings&, SpanEvents&, int sample, int i, bool resonatorSteps) noexcept;
    /** The controls of `n` samples from the span's sample `i` on, over which the sequencers play quietly. */
    void fillQuietly (const PassSettings&, int i, int n, bool resonatorSteps) noexcept;
    void fillFreezeQuietly (const PassSettings&, int i, int n) noexcept;
    /** Whether the module of `kind` runs in this block and keeps memories of what it is fed. */
    static bool keepsMemory (kolvane::ModuleKind kind, const PassSettings&) noexcept;
    /** Whether the module of `kind` runs over this span: it is on, and (for one that keeps no memory)
        its output is heard, which it is not when `unheard`. */
    static bool moduleRuns (kolvane::ModuleKind kind, const PassSettings&, bool unheard) noexcept;
    /** Runs the module of `kind` over the span that starts at sample `start` of the block. */
    void runModuleSpan (kolvane::ModuleKind kind, const PassSettings&, int start) noexcept;
    void applyLimiter (juce::AudioBuffer<float>&, const PassSettings&) noexcept;
    /** Silences the block and starts every module afresh when a non-finite value turned up; returns the
        peaks of the first two channels as they go out. */
    std::array<float, 2> guardOutput (juce::AudioBuffer<float>&) noexcept;

    void readPatternRequests (PassSettings&, const juce::MidiBuffer&) noexcept;
    /** Takes the block's request at `sample`, if any; returns the sample of the next one, or -1. */
    int takePatternRequests (const PassSettings&, int& next, int sample) noexcept;
    /** Starts the waiting switch at `sample` when its moment has come (the caller has checked that one
        waits). */
    void switchIfDue (const PassSettings&, int sample) noexcept;
    /** The sequencers read pattern `index`'s rows from now on; a waiting switch is dropped. */
    void playPattern (int index) noexcept;
    /** Plays pattern `index` from this sample on: the sequencers read its rows, stand inside its lengths
        and their glides aim at its values. */
    void switchPattern (const PassSettings&, int index) noexcept;
    /** Shows the playing pattern on the "Pattern" parameter (message thread). */
    void timerCallback() override;

    void resetSmoothers() noexcept;
    void clearHeldRandomValues() noexcept;
    /** Starting or stopping the host sends every sequencer back to its first step. */
    void resetOnPlayStateChange() noexcept;

    /** Each block smoother and the parameter whose value it follows. */
    struct SmoothedParameter
    {
        kolvane::Smoothers::Linear* smoother;
        std::atomic<float>* raw;
        float defaultValue;

        /** The parameter's value, or its default should it ever not be a finite number. */
        float target() const noexcept
        {
            const float value = raw->load (std::memory_order_relaxed);
            return std::isfinite (value) ? value : defaultValue;
        }
    };
    std::array<SmoothedParameter, 13> smoothedParameters {};

    // Raw values read once per block by the processing pass.
    struct BlockParameters
    {
        std::atomic<float>* timeDivision = nullptr;
        std::atomic<float>* waveform = nullptr;
        std::atomic<float>* satType = nullptr;
        std::atomic<float>* driveWaveform = nullptr;
        std::atomic<float>* driveClipActive = nullptr;
        std::atomic<float>* seqActive = nullptr;
        std::atomic<float>* driveSeqActive = nullptr;
        std::atomic<float>* seqSmoothing = nullptr;
        std::atomic<float>* driveSeqSmoothing = nullptr;
        std::atomic<float>* freezeSeqActive = nullptr;
        std::atomic<float>* freezeSeqSmoothing = nullptr;
        std::atomic<float>* freezeGrainSyncMode = nullptr;
        std::atomic<float>* freezeTimeDivision = nullptr;
        std::atomic<float>* freezeGlobalActive = nullptr;
        std::atomic<float>* freezeGlobalReverse = nullptr;
        std::atomic<float>* freezeGlobalWet = nullptr;
        std::atomic<float>* filterEnabled = nullptr;
        std::atomic<float>* satEnabled = nullptr;
        std::atomic<float>* resGlobalActive = nullptr;
        std::atomic<float>* resSeqActive = nullptr;
        std::atomic<float>* resType = nullptr;
        std::atomic<float>* limiterEnabled = nullptr;
        std::atomic<float>* limiterType = nullptr;
        std::atomic<float>* pattern = nullptr;
    } blockParams;

    // Pattern switching (audio thread): the pattern the sequencers read, a switch waiting for its step
    // or bar, the "Pattern" parameter's choice as the last block read it, and the quarter notes played
    // since the start, for bars when the host gives no song position.
    int playingIndex = 0;
    int pendingPattern = -1;
    int pendingAt = -1; // the sample in this block of a waiting switch's bar, or -1
    int lastPatternParameter = 0;
    double playedBeats = 0.0;
    /** The parameter's choice the message thread last showed. */
    int shownPattern = 0;

    // The span being played: its controls and the signal on its way through the chain (audio thread).
    kolvane::SpanControls span;
    kolvane::QuietPhases quietPhases; // the clocks over a quiet stretch of the span being filled
    kolvane::SpanAudio spanAudio;

    kolvane::EditHistory edits;
    /** The host restores the history has been emptied for (message thread). */
    int restoresSeenByHistory = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KolvaneAudioProcessor)
};
