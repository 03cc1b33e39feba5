#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/Biquad.h"
#include "dsp/Freeze.h"
#include "dsp/Resonator.h"
#include "dsp/Saturation.h"
#include "modulation/EnvelopeSequencer.h"
#include "modulation/ModulationTargets.h"
#include "modulation/StepData.h"
#include "state/EditHistory.h"
#include "state/ParameterLayout.h"

#include <array>
#include <atomic>

namespace kolvane
{
/** Module kinds as they appear in the tab order. */
enum ModuleKind
{
    moduleFilter = 0,
    moduleSaturation = 1,
    moduleResonator = 2,
    moduleFreeze = 3
};
inline constexpr int numModules = 4;

/** The value smoothers of the processing pass. */
struct Smoothers
{
    using Linear = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    Linear mix, filterCutoff, filterResonance, driveAmount, driveOutputLevel, filterMix, satMix,
        limiterCeiling, limiterDrive, resPitch, resStructure, resBrightness, resMix, freezeWet;
};
} // namespace kolvane

/** The object the host talks to. It owns the parameters, every sequencer's step data, the module
    state and the preset identity; the editor and the state code use its public members directly. */
class KolvaneAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener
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

    // Preset identity ---------------------------------------------------------------------------
    /** Marks the current preset modified; counts a revision only on the change from clean to modified. */
    void markPresetDirty() noexcept;
    void setCurrentPreset (const juce::String& presetId, bool dirty);
    juce::String getCurrentPresetId() const;

    // Parameters ---------------------------------------------------------------------------------
    juce::AudioProcessorValueTreeState parameters;

    // Meters -------------------------------------------------------------------------------------
    std::atomic<float> inputPeakLeft { 0.0f }, inputPeakRight { 0.0f };
    std::atomic<float> outputPeakLeft { 0.0f }, outputPeakRight { 0.0f };

    std::atomic<double> hostTempo { 120.0 };
    std::atomic<bool> driveClipping { false };

    // Filter sequencer: cutoff row, and the resonance row that shares its length and current step.
    kolvane::StepRow<float> cutoffSteps;
    kolvane::StepRow<int> cutoffWaveforms;
    kolvane::StepRow<bool> cutoffMerge;
    std::atomic<int> filterCurrentStep { 0 };
    std::atomic<int> filterLength { kolvane::maxSteps };
    kolvane::StepRow<float> resonanceSteps;
    kolvane::StepRow<int> resonanceWaveforms;
    kolvane::StepRow<bool> resonanceMerge;

    // Drive sequencer.
    kolvane::StepRow<float> driveSteps;
    kolvane::StepRow<int> driveWaveforms;
    kolvane::StepRow<int> driveSatTypes;
    kolvane::StepRow<bool> driveMerge;
    std::atomic<int> driveCurrentStep { 0 };
    std::atomic<int> driveLength { kolvane::maxSteps };

    // Envelope targets: the published modulated values and the raw values of the modulated parameters.
    std::array<std::atomic<float>, kolvane::numEnvelopeTargets> targetValues;
    std::array<std::atomic<float>*, kolvane::numEnvelopeTargets> targetBase {};

    std::array<kolvane::EnvelopeSequencer, kolvane::numEnvelopes> envelopes;

    // Freeze sequencer.
    kolvane::StepRow<float> freezeWetSteps;
    kolvane::StepRow<int> freezeWaveforms;
    kolvane::StepRow<bool> freezeMerge;
    kolvane::StepRow<bool> freezeReverse;
    std::atomic<int> freezeLength { kolvane::maxSteps };
    std::atomic<int> freezeCurrentStep { 0 };
    std::atomic<float> freezeGrainLengthMs { 100.0f };

    // Resonator sequencer.
    kolvane::StepRow<int> resPitchSteps;
    kolvane::StepRow<int> resTypeSteps;
    kolvane::StepRow<float> resMixSteps;
    kolvane::StepRow<float> resStructureSteps;
    kolvane::StepRow<float> resBrightnessSteps;
    kolvane::StepRow<bool> resMerge;
    std::atomic<int> resLength { kolvane::maxSteps };
    std::atomic<int> resCurrentStep { 0 };

    /** Module kind per slot, in processing order. */
    std::array<std::atomic<int>, kolvane::numModules> tabOrder;

    // Preset identity.
    juce::CriticalSection presetLock;
    juce::String currentPresetId { "factory:init" };
    std::atomic<bool> presetDirty { false };
    std::atomic<bool> suppressPresetDirty { false };
    std::atomic<int> presetRevision { 0 };

    /** The user's edits on the page, for undo and redo; it outlives every editor (message thread). */
    kolvane::EditHistory& editHistory() noexcept { return edits; }

    juce::StringArray listenedIds;
    /** The state document of a freshly constructed processor; readers fall back on it. */
    juce::String initialStateText;

    kolvane::Smoothers smoothers;

    // Module state (audio thread).
    kolvane::Biquad filterLeft, filterRight;
    kolvane::ResonatorState resonator;
    // Settings recomputed only when their inputs move (the same inputs give the same values).
    kolvane::Memo<2> filterTuning;
    kolvane::Memo<4> cutoffMemo;
    kolvane::Memo<3> sequencedQMemo;
    kolvane::Memo<1> freeQMemo;
    kolvane::Memo<1> outputGainMemo, limiterGainMemo;
    kolvane::Memo<2> saturationTuning;
    kolvane::SaturationCurve saturationShape;
    kolvane::FreezeState freeze;

    // Clock state (audio thread).
    bool lastPlayState = false;
    double lfoPhase = 0.0;
    double filterSeqPhase = 0.0;
    double driveSeqPhase = 0.0;
    float freezeSeqPhase = 0.0f;
    float resSeqPhase = 0.0f;
    float cutoffHeldRandom = 0.0f, resonanceHeldRandom = 0.0f, driveHeldRandom = 0.0f;

    /** The first serves the cutoff and resonance rows, the second the drive, the third the envelopes'
        "Random" steps (one of our own: the framework's shared generator is not safe to use here). */
    juce::Random filterRandomGenerator, driveRandomGenerator, envelopeRandomGenerator;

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
    void resetSmoothers() noexcept;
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
    } blockParams;

    kolvane::EditHistory edits;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KolvaneAudioProcessor)
};
