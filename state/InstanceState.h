#pragma once

#include "dsp/Freeze.h"
#include "dsp/Onset.h"
#include "modulation/EnvelopeSequencer.h"
#include "modulation/Pattern.h"
#include "modulation/PatternSwitch.h"
#include "modulation/SongPosition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace kolvane
{
/** Module kinds as they appear in the tab order. */
enum class ModuleKind : int
{
    filter = 0,
    saturation = 1,
    resonator = 2,
    freeze = 3
};
inline constexpr int numModules = 4;

/** What the state document, the preset library and the MIDI export read and write of an instance,
    apart from the audio it makes: the pattern, the envelopes' own settings, the module order, the
    sequencing switches, the Quality and the preset identity. The processor is one; these layers see
    it only as this. */
class InstanceState
{
public:
    InstanceState() noexcept;
    virtual ~InstanceState() = default;

    /** The host parameters. */
    virtual juce::AudioProcessorValueTreeState& parameterTree() noexcept = 0;

    /** Sets the instance's Quality (kolvane::Quality), telling the host the new latency. */
    virtual void setQuality (int newQuality) = 0;

    // Preset identity ---------------------------------------------------------------------------
    /** Marks the current preset modified; counts a revision only on the change from clean to modified. */
    void markPresetDirty() noexcept;
    void setCurrentPreset (const juce::String& presetId, bool dirty);
    juce::String getCurrentPresetId() const;

    /** Every pattern, envelope target and CC number, the grain length, the switches of the
        sequencing and the pattern switching, and the module order (filter, saturation, resonator, freeze) as a new
        instance has them: the one place these defaults are written. Play positions are left alone. */
    void resetSequencerData() noexcept;

    /** The bank of patterns the sequencers play, one at a time. */
    std::array<Pattern, numPatterns> patterns;
    /** Pattern 1: the one a document without patterns describes, and the one a new instance plays. */
    Pattern& pattern = patterns[0];

    /** The pattern that plays (0..11), as the audio thread last switched; a switch that waits for its
        step or bar is `queuedPattern` until then (-1: none). */
    std::atomic<int> playingPattern { 0 };
    std::atomic<int> queuedPattern { -1 };
    /** When a switch takes effect (kolvane::PatternTiming), and the lowest note of the octave that
        selects patterns. */
    std::atomic<int> patternTiming { 0 };
    std::atomic<int> patternNoteBase { defaultPatternNoteBase };
    /** A restored state's pattern, which the audio thread plays from its next block at once, whatever
        the timing (-1: none). */
    std::atomic<int> restoredPattern { -1 };

    /** Which pattern the page edits: the one that plays (following it), or a chosen one. */
    std::atomic<bool> editFollowsPlaying { true };
    std::atomic<int> editedPatternChoice { 0 };
    int editedPatternIndex() const noexcept
    {
        const int index = editFollowsPlaying.load() ? playingPattern.load() : editedPatternChoice.load();
        return std::clamp (index, 0, numPatterns - 1);
    }
    Pattern& editedPattern() noexcept { return patterns[(size_t) editedPatternIndex()]; }

    /** Whether every pattern of the bank is a copy of pattern 1. */
    bool bankIsSinglePattern() const noexcept;

    /** Every pattern of the bank as bytes, for the undo history: cheap to take and to compare. */
    juce::MemoryBlock bankSnapshot() const;
    /** Sets every pattern from a `bankSnapshot`; returns false, changing nothing, for other bytes. */
    bool restoreBank (const juce::MemoryBlock& snapshot) noexcept;

    /** The three envelopes: their controller numbers, targets and follower inputs, and how they play. */
    std::array<EnvelopeSequencer, numEnvelopes> envelopes;

    /** Module kind per slot, in processing order. */
    std::array<std::atomic<int>, numModules> tabOrder;

    std::atomic<float> freezeGrainLengthMs { defaultGrainLengthMs };

    /** The sequencers follow the host's song position while it plays (off: they count from the start
        of playback). */
    std::atomic<bool> songPositionLock { false };
    /** What restarts every running sequencer at its first step: nothing, a note-on at the MIDI input,
        or a hit (a transient) in the main input or the sidechain. */
    std::atomic<TriggerSource> triggerSource { TriggerSource::off };
    /** How far a hit must rise above the input's recent level to trigger, in dB. */
    std::atomic<float> triggerThresholdDb { OnsetDetector::defaultThresholdDb };
    /** The module sequencers' swing, 0..1 (1 makes even steps last 1.33 steps and odd ones 0.67). */
    std::atomic<float> stepSwing { 0.0f };

    /** The instance's Quality (kolvane::Quality), read by the audio thread once per block. Set it
        through setQuality. */
    std::atomic<int> quality { 0 };

    std::atomic<double> hostTempo { 120.0 };

    // Preset identity.
    juce::CriticalSection presetLock;
    juce::String currentPresetId { "factory:init" };
    std::atomic<bool> presetDirty { false };
    std::atomic<bool> suppressPresetDirty { false };
    std::atomic<int> presetRevision { 0 };

    /** The state document of a freshly constructed instance; readers fall back on it. */
    juce::String initialStateText;
};
} // namespace kolvane
