#pragma once

// The four module sequencers as they play, sample by sample: which step each is on, the merged group,
// the held "Random" values and the glide targets of their smoothers. The processor owns one of each
// and the rows they read; these functions hold the rules, so they can be tested without a whole pass.
#include "modulation/StepSequencer.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace kolvane
{
using LinearSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

/** What the sequencers need to know of the block: the clock and which of them run. */
struct SequencerBlock
{
    double increment = 0.0; // steps per sample
    bool playing = false;
    bool filterSteps = false, filterGlide = false; // the filter sequencer runs; it glides between steps
    bool driveSteps = false, driveGlide = false;
    bool freezeSteps = false, freezeGlide = false;
    bool resonatorSteps = false;
    int lfoWaveform = 0;      // the filter's free LFO
    int driveLfoWaveform = 0; // the drive's shape while its own sequencer is off
    // Whether anyone hears the filter's shapes and the drive amount this block. When not, the shapes
    // are not worked out; clocks, draws and glides move all the same.
    bool filterHeard = true, driveHeard = true;
};

/** The filter's modulation source: a free LFO, or the sequencer with its cutoff and resonance rows. */
struct FilterSequencer
{
    FilterSequencer (const std::atomic<int>& length, std::atomic<int>& currentStep, const StepRow<float>& cutoffs,
                     const StepRow<int>& cutoffWaveforms, const StepRow<bool>& cutoffMerge,
                     const StepRow<float>& resonances, const StepRow<int>& resonanceWaveforms,
                     const StepRow<bool>& resonanceMerge) noexcept
        : clock (length, currentStep), cutoff (cutoffs, cutoffWaveforms, cutoffMerge),
          resonance (resonances, resonanceWaveforms, resonanceMerge)
    {
    }

    StepClock<double> clock;
    StepLane cutoff, resonance; // the LFO's "Random" shape holds its value in the cutoff lane
    double lfoPhase = 0.0;
    juce::Random random; // the cutoff and resonance rows' "Random" draws
};

/** The drive's sequencer: its row and saturation types, on its own clock or on the filter's. */
struct DriveSequencer
{
    DriveSequencer (const std::atomic<int>& length, std::atomic<int>& currentStep, const StepRow<float>& values,
                    const StepRow<int>& waveforms, const StepRow<bool>& merge, const StepRow<int>& satTypeRow) noexcept
        : clock (length, currentStep), lane (values, waveforms, merge), satTypes (satTypeRow)
    {
    }

    StepClock<double> clock;
    StepLane lane; // also holds the drive LFO's "Random" value while the sequencer is off
    const StepRow<int>& satTypes;
    juce::Random random;

    int satType() const noexcept { return std::clamp (stepAt (satTypes, lane.group.leader), 0, 3); }
};

/** The freeze's sequencer: wet amount and direction per group; every step boundary ends the grain. */
struct FreezeSequencer
{
    FreezeSequencer (const std::atomic<int>& length, std::atomic<int>& currentStep, const StepRow<float>& wet,
                     const StepRow<int>& waveforms, const StepRow<bool>& merge, const StepRow<bool>& reverseRow) noexcept
        : clock (length, currentStep), lane (wet, waveforms, merge), reverse (reverseRow)
    {
    }

    StepClock<float> clock;
    StepLane lane;
    const StepRow<bool>& reverse;

    bool reversed() const noexcept { return stepAt (reverse, lane.group.leader); }
};

/** The resonator's sequencer: its settings come from the leading step of the group it is in. */
struct ResonatorSequencer
{
    ResonatorSequencer (const std::atomic<int>& length, std::atomic<int>& currentStep, const StepRow<bool>& mergeRow) noexcept
        : clock (length, currentStep), merge (mergeRow)
    {
    }

    StepClock<float> clock;
    const StepRow<bool>& merge;
    int leader = 0;

    void locate() noexcept { leader = mergeGroupOf (clock.step, clock.length, merge).leader; }
};

/** Starts a block: every clock takes its stored length and step, every lane finds its group, and the
    smoothers of gliding sequencers aim at their groups' values. While the drive follows the filter it
    plays the filter's step number, beyond its own length if need be: holding that number to the drive's
    length would make every block start with a step change (a new draw and a restarted glide). */
void beginSequencerBlock (const SequencerBlock& block, FilterSequencer& filter, DriveSequencer& drive,
                          FreezeSequencer& freeze, ResonatorSequencer& resonator, LinearSmoother& cutoffGlide,
                          LinearSmoother& resonanceGlide, LinearSmoother& driveGlide, LinearSmoother& freezeGlide) noexcept;

/** The filter's source for one sample. */
struct FilterSample
{
    float cutoff = 0.0f, resonance = 0.0f;            // 0..1, before the envelopes
    float cutoffShape = 0.0f, resonanceShape = 0.0f;  // -1..1
    float groupPosition = 0.0f;                       // where the drive LFO reads its shape under the sequencer
};

/** Moves the filter's LFO or sequencer on by one sample and reads its values. */
FilterSample stepFilter (const SequencerBlock& block, FilterSequencer& filter, DriveSequencer& drive,
                         LinearSmoother& cutoffGlide, LinearSmoother& resonanceGlide) noexcept;

/** The drive's amount 0..1 for one sample, before the envelopes: its sequencer (on its own clock or the
    filter's), or the smoothed parameter under the drive LFO. */
float stepDrive (const SequencerBlock& block, const FilterSequencer& filter, const FilterSample& filterSample,
                 DriveSequencer& drive, LinearSmoother& driveAmount) noexcept;

/** Moves the resonator's sequencer on by one sample (counting the filter's steps while that runs).
    Only called while the resonator plays its steps. */
void stepResonator (const SequencerBlock& block, const FilterSequencer& filter, ResonatorSequencer& resonator) noexcept;

/** Moves the freeze sequencer on by one sample while the host plays. Returns true on a step change,
    which ends the grain. */
bool stepFreeze (const SequencerBlock& block, FreezeSequencer& freeze, LinearSmoother& freezeGlide) noexcept;
} // namespace kolvane
