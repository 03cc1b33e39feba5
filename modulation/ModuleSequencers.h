#pragma once

// The four module sequencers as they play: which step each is on, the merged group, the held "Random"
// values and the glide targets of their smoothers, sample by sample where a step, a repeat or an LFO
// cycle comes and a quiet stretch at a time between such samples. The processor owns one of each
// and the rows they read; these functions hold the rules, so they can be tested without a whole pass.
#include "modulation/StepSequencer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <functional>

namespace kolvane
{
using LinearSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

/** A smoother's next `n` values through `map` (a pure function of the value): sample by sample while
    it moves, worked out once while it stands still. */
template <typename Map = std::identity>
void fillSmoothed (LinearSmoother& smoother, float* out, int n, Map&& map = {}) noexcept
{
    if (! smoother.isSmoothing())
    {
        std::fill_n (out, n, map (smoother.getTargetValue()));
        return;
    }
    for (int i = 0; i < n; ++i)
        out[i] = map (smoother.getNextValue());
}

/** Moves a smoother nobody reads on by `n` samples, as reading it would. */
inline void skipSmoothed (LinearSmoother& smoother, int n) noexcept
{
    for (int i = 0; i < n && smoother.isSmoothing(); ++i)
        smoother.getNextValue();
}

/** What the sequencers need to know of the block: the clock and which of them run. */
struct SequencerBlock
{
    double increment = 0.0; // steps per sample
    float swing = 0.0f;     // 0..fullSwing: the module sequencers' even steps last 1 + swing, odd ones 1 - swing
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
    juce::Random* chance = nullptr; // the draws of the steps' probabilities
};

/** The filter's modulation source: a free LFO, or the sequencer with its cutoff and resonance rows. */
struct FilterSequencer
{
    FilterSequencer (const Pattern& pattern, std::atomic<int>& currentStep) noexcept
        : clock (pattern.filterLength, currentStep), cutoff (pattern.cutoff), resonance (pattern.resonance)
    {
    }

    /** Reads `pattern`'s rows and length from now on. */
    void play (const Pattern& pattern) noexcept
    {
        clock.readLengthFrom (pattern.filterLength);
        cutoff.rows = &pattern.cutoff;
        resonance.rows = &pattern.resonance;
    }

    StepClock<double> clock;
    StepLane cutoff, resonance; // the LFO's "Random" shape holds its value in the cutoff lane
    double lfoPhase = 0.0;
    juce::Random random; // the cutoff and resonance rows' "Random" draws
};

/** The drive's sequencer: its row and saturation types, on its own clock or on the filter's. */
struct DriveSequencer
{
    DriveSequencer (const Pattern& pattern, std::atomic<int>& currentStep) noexcept
        : clock (pattern.driveLength, currentStep), lane (pattern.drive), satTypes (&pattern.driveSatTypes)
    {
    }

    void play (const Pattern& pattern) noexcept
    {
        clock.readLengthFrom (pattern.driveLength);
        lane.rows = &pattern.drive;
        satTypes = &pattern.driveSatTypes;
    }

    StepClock<double> clock;
    StepLane lane; // also holds the drive LFO's "Random" value while the sequencer is off
    const StepRow<int>* satTypes;
    juce::Random random;

    int satType() const noexcept { return std::clamp (stepAt (*satTypes, lane.source), 0, 3); }
};

/** The freeze's sequencer: wet amount and direction per group; every step boundary ends the grain. */
struct FreezeSequencer
{
    FreezeSequencer (const Pattern& pattern, std::atomic<int>& currentStep) noexcept
        : clock (pattern.freezeLength, currentStep), lane (pattern.freeze), reverse (&pattern.freezeReverse)
    {
    }

    void play (const Pattern& pattern) noexcept
    {
        clock.readLengthFrom (pattern.freezeLength);
        lane.rows = &pattern.freeze;
        reverse = &pattern.freezeReverse;
    }

    StepClock<float> clock;
    StepLane lane;
    const StepRow<bool>* reverse;

    bool reversed() const noexcept { return stepAt (*reverse, lane.source); }
};

/** The resonator's sequencer: its settings come from the leading step of the group it is in. */
struct ResonatorSequencer
{
    ResonatorSequencer (const Pattern& pattern, std::atomic<int>& currentStep) noexcept
        : clock (pattern.resonatorLength, currentStep), rows (&pattern.resonator)
    {
    }

    void play (const Pattern& pattern) noexcept
    {
        clock.readLengthFrom (pattern.resonatorLength);
        rows = &pattern.resonator;
    }

    StepClock<float> clock;
    const ResonatorRows* rows; // the settings of its steps
    int leader = 0; // the step whose settings play: its group's leader, or the last that played
    int groupLeader = 0, leaderBefore = 0;
    bool sittingOut = false;

    void locate() noexcept
    {
        groupLeader = mergeGroupOf (clock.step, clock.length, rows->merge).leader;
        leaderBefore = leader;
        if (! sittingOut)
            leader = groupLeader;
    }

    /** At the start of a group (or anywhere, when `anywhere`), its probability decides whether it plays;
        a group that does not keeps the settings of the last that did. */
    void enter (juce::Random* chance, bool anywhere = false) noexcept
    {
        if (! anywhere && clock.step != groupLeader)
            return;
        const bool plays = groupPlays (stepAt (rows->probability, groupLeader), chance);
        if (plays)
            leader = groupLeader;
        else if (! sittingOut)
            leader = leaderBefore;
        sittingOut = ! plays;
    }
};

/** Starts a block: every running sequencer's clock takes its stored length and step, its lanes find
    their groups, and the smoothers of gliding sequencers aim at their groups' values. While the drive follows the filter it
    plays the filter's step number, beyond its own length if need be: holding that number to the drive's
    length would make every block start with a step change (a new draw and a restarted glide). */
void beginSequencerBlock (const SequencerBlock& block, FilterSequencer& filter, DriveSequencer& drive,
                          FreezeSequencer& freeze, ResonatorSequencer& resonator, LinearSmoother& cutoffGlide,
                          LinearSmoother& resonanceGlide, LinearSmoother& driveGlide, LinearSmoother& freezeGlide) noexcept;

/** Moves every running sequencer to `songSteps` whole steps from the song's start (a jump of the host's
    song position, or 0 for a restart by a note), as if it had played there from the start: clocks,
    groups, probability draws, "Random" draws for the groups it lands in, and glide targets. With `lfo`
    the filter's free LFO takes the phase of that position too. Returns true when the freeze sequencer
    moved, which ends its grain. */
bool placeSequencers (const SequencerBlock& block, double songSteps, bool lfo, FilterSequencer& filter,
                      DriveSequencer& drive, FreezeSequencer& freeze, ResonatorSequencer& resonator,
                      LinearSmoother& cutoffGlide, LinearSmoother& resonanceGlide, LinearSmoother& driveGlide,
                      LinearSmoother& freezeGlide) noexcept;

/** Lets every running sequencer's probability decide on the group it starts in, as the host starts to
    play (the groups it reaches later decide as they start). */
void enterCurrentGroups (const SequencerBlock& block, FilterSequencer& filter, DriveSequencer& drive,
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
inline FilterSample stepFilter (const SequencerBlock& block, FilterSequencer& filter, DriveSequencer& drive,
                         LinearSmoother& cutoffGlide, LinearSmoother& resonanceGlide) noexcept;

/** The drive's amount 0..1 for one sample, before the envelopes: its sequencer (on its own clock or the
    filter's), or the smoothed parameter under the drive LFO. */
inline float stepDrive (const SequencerBlock& block, const FilterSequencer& filter, const FilterSample& filterSample,
                 DriveSequencer& drive, LinearSmoother& driveAmount) noexcept;

/** Moves the resonator's sequencer on by one sample (counting the filter's steps while that runs).
    Only called while the resonator plays its steps. */
inline void stepResonator (const SequencerBlock& block, const FilterSequencer& filter, ResonatorSequencer& resonator) noexcept;

/** Moves the freeze sequencer on by one sample while the host plays. Returns true on a step change,
    which ends the grain. */
inline bool stepFreeze (const SequencerBlock& block, FreezeSequencer& freeze, LinearSmoother& freezeGlide) noexcept;

/** The longest quiet stretch worked out in one go. */
inline constexpr int maxQuietStretch = 64;

/** How many of the next `limit` samples a clock at `phase` plays without reaching the end of its step
    (`end`, a whole step unless swung: the same sum `StepClock::advance` makes), the phases it passes
    written to `phases`. */
template <typename Phase>
int quietSamples (Phase phase, double increment, int limit, Phase* phases = nullptr, Phase end = 1) noexcept
{
    int n = 0;
    for (; n < limit; ++n)
    {
        const Phase next = phase + (Phase) increment;
        if (next >= end)
            break;
        phase = next;
        if (phases != nullptr)
            phases[n] = phase;
    }
    return n;
}

/** Where the clocks stand over a quiet stretch: the phase at each sample of the filter's clock (or of
    its free LFO), of the drive's own clock and of the freeze's clock. */
struct QuietPhases
{
    std::array<double, maxQuietStretch> filter {}, drive {};
    std::array<float, maxQuietStretch> freeze {};
};

/** How many of the next `limit` (at most maxQuietStretch) samples every sequencer that moves plays
    quietly: no step change, no new repeat, no new cycle of the free LFO, so nothing draws, enters a
    group or aims a glide, and every value is a plain function of the clocks. The resonator's and the
    freeze's sequencers count when `resonatorMoves` and `freezeMoves` (they move this block). */
int quietStretch (const SequencerBlock& block, const FilterSequencer& filter, const DriveSequencer& drive,
                  const FreezeSequencer& freeze, const ResonatorSequencer& resonator, bool resonatorMoves,
                  bool freezeMoves, int limit, QuietPhases& phases) noexcept;

/** Where the filter's values go over a stretch of samples. */
struct FilterRows
{
    float *cutoff, *resonance, *cutoffShape, *resonanceShape;
    float* groupPosition; // where the drive LFO reads its shape under the filter's sequencer
};

/** `stepFilter` over a quiet stretch of `n` samples: the same values, and the filter's clock (or free
    LFO) and glides moved on by `n`. */
void fillFilterQuietly (const SequencerBlock& block, FilterSequencer& filter, LinearSmoother& cutoffGlide,
                        LinearSmoother& resonanceGlide, const QuietPhases& phases, int n, const FilterRows& out) noexcept;

/** `stepDrive` over a quiet stretch, after `fillFilterQuietly` gave `groupPosition`: the drive amounts
    before the envelopes go to `out`. */
void fillDriveQuietly (const SequencerBlock& block, const float* groupPosition,
                       DriveSequencer& drive, LinearSmoother& driveAmount, const QuietPhases& phases, int n,
                       float* out) noexcept;

/** Moves the resonator's and the freeze's sequencers on over a quiet stretch of `n` samples. */
void passResonatorQuietly (const SequencerBlock& block, const FilterSequencer& filter, ResonatorSequencer& resonator, int n) noexcept;
void passFreezeQuietly (FreezeSequencer& freeze, const QuietPhases& phases, int n) noexcept;

// The per-sample rules are here rather than in a source file so that they inline into the pass.
namespace detail
{
inline bool isRandomHold (int waveform) noexcept { return waveform == static_cast<int> (Waveform::randomHold); }

/** The drive LFO's "Random" shape draws on the filter's clock, while the drive has no steps of its own. */
inline void drawDriveLfoRandom (const SequencerBlock& block, DriveSequencer& drive) noexcept
{
    if (! block.driveSteps && isRandomHold (block.driveLfoWaveform))
        drive.lane.heldRandom = drawHeldRandom (drive.random);
}

/** Moves the filter's ratcheted lanes into their next repeats (kept out of line: most steps play once). */
[[gnu::noinline]] inline void moveFilterRepeats (FilterSequencer& filter, float cutoffPosition) noexcept
{
    filter.cutoff.moveRepeat (cutoffPosition, &filter.random);
    filter.resonance.moveRepeat (filter.resonance.position (filter.clock.step, filter.clock.position()), &filter.random);
}

inline void onDriveStepChange (const SequencerBlock& block, DriveSequencer& drive, LinearSmoother& driveGlide) noexcept
{
    drive.lane.locate (drive.clock.step, drive.clock.length);
    drive.lane.enter (drive.clock.step, block.chance);
    drive.lane.drawIfRandomStart (drive.clock.step, drive.random);
    if (block.driveGlide)
        driveGlide.setTargetValue (drive.lane.value());
}
} // namespace detail

/** Moves the filter's free LFO on by `n` samples (while the filter sequencer is off): its phase, and
    the "Random" draws at its cycles' ends; sample by sample, the phase in a register until the last. */
[[gnu::always_inline]] inline void advanceFreeLfo (const SequencerBlock& block, FilterSequencer& filter, DriveSequencer& drive,
                                                   int n = 1) noexcept
{
    double phase = filter.lfoPhase;
    const double increment = block.increment;
    for (int i = 0; i < n; ++i)
    {
        phase += increment;
        if (phase >= 1.0)
        {
            phase -= 1.0;
            if (detail::isRandomHold (block.lfoWaveform))
                filter.cutoff.heldRandom = drawHeldRandom (filter.random);
            detail::drawDriveLfoRandom (block, drive);
        }
    }
    filter.lfoPhase = phase;
}

[[gnu::always_inline]] inline FilterSample stepFilter (const SequencerBlock& block, FilterSequencer& filter, DriveSequencer& drive,
                         LinearSmoother& cutoffGlide, LinearSmoother& resonanceGlide) noexcept
{
    FilterSample out;
    if (! block.filterSteps)
    {
        advanceFreeLfo (block, filter, drive);
        out.cutoff = cutoffGlide.getNextValue();
        out.resonance = resonanceGlide.getNextValue();
        if (block.filterHeard)
            out.cutoffShape = waveShape (block.lfoWaveform, (float) filter.lfoPhase, filter.cutoff.heldRandom);
        return out;
    }

    auto& clock = filter.clock;
    if (block.playing && clock.advance (block.increment))
    {
        filter.cutoff.locate (clock.step, clock.length);
        filter.resonance.locate (clock.step, clock.length);
        filter.cutoff.enter (clock.step, block.chance);
        filter.resonance.enter (clock.step, block.chance);
        if (block.filterGlide)
        {
            cutoffGlide.setTargetValue (filter.cutoff.value());
            resonanceGlide.setTargetValue (filter.resonance.value());
        }
        if (filter.cutoff.startsGroup (clock.step))
        {
            filter.cutoff.drawIfRandomStart (clock.step, filter.random);
            detail::drawDriveLfoRandom (block, drive);
        }
        filter.resonance.drawIfRandomStart (clock.step, filter.random);
    }

    const float smoothedCutoff = cutoffGlide.getNextValue();
    const float smoothedResonance = resonanceGlide.getNextValue();
    out.cutoff = block.filterGlide ? smoothedCutoff : filter.cutoff.value();
    out.resonance = block.filterGlide ? smoothedResonance : filter.resonance.value();
    out.groupPosition = filter.cutoff.position (clock.step, clock.position());
    if (filter.cutoff.ratchet > 1 || filter.resonance.ratchet > 1) [[unlikely]]
        detail::moveFilterRepeats (filter, out.groupPosition);
    if (block.filterHeard)
    {
        out.cutoffShape = filter.cutoff.shapeAt (out.groupPosition);
        out.resonanceShape = filter.resonance.shape (clock.step, clock.position());
    }
    return out;
}

inline float stepDrive (const SequencerBlock& block, const FilterSequencer& filter, const FilterSample& filterSample,
                 DriveSequencer& drive, LinearSmoother& driveAmount) noexcept
{
    if (block.driveSteps)
    {
        const bool stepChanged = block.filterSteps ? followStep (drive.clock, filter.clock)
                                                   : block.playing && drive.clock.advance (block.increment);
        if (stepChanged)
            detail::onDriveStepChange (block, drive, driveAmount);
    }

    const float smoothed = driveAmount.getNextValue();
    if (! block.driveHeard)
        return smoothed;
    float amount, shape;
    if (block.driveSteps)
    {
        const float position = drive.lane.position (drive.clock.step, drive.clock.position());
        drive.lane.moveRepeat (position, &drive.random);
        shape = drive.lane.shapeAt (position);
        amount = block.driveGlide ? smoothed : drive.lane.value();
    }
    else
    {
        // The LFO scales the amount by 0..1: nothing scales nothing (the sign of a zero kept), and
        // its shape is a pure function of the position, so it need not be worked out.
        if (std::equal_to<float> {}(smoothed, 0.0f))
            return smoothed;
        const float position = block.filterSteps ? filterSample.groupPosition : (float) filter.lfoPhase;
        shape = waveShape (block.driveLfoWaveform, position, drive.lane.heldRandom);
        amount = smoothed;
    }

    // With the LFO set to "None" and no steps of its own to follow, the drive is the plain amount.
    const bool shaped = block.driveLfoWaveform != static_cast<int> (Waveform::none) || (block.filterSteps && block.driveSteps);
    if (shaped)
        amount *= (shape + 1.0f) * 0.5f;
    return amount;
}

inline void stepResonator (const SequencerBlock& block, const FilterSequencer& filter, ResonatorSequencer& resonator) noexcept
{
    const bool stepChanged = block.filterSteps ? countStepsOf (resonator.clock, filter.clock)
                                               : resonator.clock.advance (block.increment);
    if (stepChanged)
    {
        resonator.locate();
        resonator.enter (block.chance);
    }
}

inline bool stepFreeze (const SequencerBlock& block, FreezeSequencer& freeze, LinearSmoother& freezeGlide) noexcept
{
    // Each repeat of a ratcheted step takes a grain of its own; a group that sits out carries on with
    // the grain of the last one that played.
    auto& lane = freeze.lane;
    if (! freeze.clock.advance (block.increment))
    {
        if (lane.ratchet <= 1) [[likely]]
            return false;
        return lane.moveRepeat (lane.position (freeze.clock.step, freeze.clock.position()), nullptr) && ! lane.sittingOut;
    }
    lane.locate (freeze.clock.step, freeze.clock.length);
    lane.enter (freeze.clock.step, block.chance);
    if (block.freezeGlide)
        freezeGlide.setTargetValue (lane.value());
    if (lane.ratchet > 1)
        lane.moveRepeat (lane.position (freeze.clock.step, freeze.clock.position()), nullptr);
    return ! lane.sittingOut;
}
} // namespace kolvane
