#pragma once

// The rules every module sequencer plays by: a cursor over the steps moved on by the tempo clock, the
// group of merged steps the cursor is in, and the value a "Random" shape holds for a group. The four
// module sequencers (filter, drive, resonator, freeze) are built from these parts; what differs
// between them is only which rows they read and who follows whose clock.
#include "modulation/MergeGroup.h"
#include "modulation/StepData.h"
#include "modulation/Waveforms.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>

namespace kolvane
{
/** Step waveforms 0..4 are shapes; anything else on a step behaves as "Random". */
inline bool isRandomStep (int waveform) noexcept
{
    return waveform < static_cast<int> (Waveform::sine) || waveform > static_cast<int> (Waveform::square);
}

/** A new held value for a "Random" shape, -1 <= r < 1. */
inline float drawHeldRandom (juce::Random& generator) noexcept { return 2.0f * generator.nextFloat() - 1.0f; }

/** The value of a step, with the step number kept inside the row. */
template <typename T>
T stepAt (const StepRow<T>& row, int step) noexcept
{
    return row[(size_t) std::clamp (step, 0, maxSteps - 1)].load (std::memory_order_relaxed);
}

/** Where a sequencer is: its length and step (read from what the page and the state store at the start
    of every block), and the phase 0..1 within the step. The phase is a double for the filter and drive
    sequencers and a float for the freeze and resonator ones, as they have always counted. Every step
    change is published to `currentStep` for the page and the state. */
template <typename Phase>
struct StepClock
{
    StepClock (const std::atomic<int>& lengthToRead, std::atomic<int>& stepToPublish) noexcept
        : storedLength (lengthToRead), currentStep (stepToPublish)
    {
    }

    int length = maxSteps;
    int step = 0;
    Phase phase = 0;

    /** Takes the stored length and step, holding the step inside the length. */
    void beginBlock() noexcept
    {
        length = std::clamp (storedLength.load (std::memory_order_relaxed), 1, maxSteps);
        step = std::clamp (currentStep.load (std::memory_order_relaxed), 0, length - 1);
    }

    /** Takes the stored step as it is, up to the longest row: a sequencer that plays another's step
        numbers may stand beyond its own length. */
    void keepStoredStep() noexcept { step = std::clamp (currentStep.load (std::memory_order_relaxed), 0, maxSteps - 1); }

    /** Moves the phase on by one sample; on reaching a whole step, moves to the next step. Returns true
        on a step change. */
    bool advance (double increment) noexcept
    {
        phase += (Phase) increment;
        if (phase < (Phase) 1)
            return false;
        phase -= (Phase) 1;
        moveTo ((step + 1) % length);
        return true;
    }

    /** Plays step `s` from now on. */
    void moveTo (int s) noexcept
    {
        step = s;
        currentStep.store (s, std::memory_order_relaxed);
    }

    /** Back to the first step, at its start. */
    void rewind() noexcept
    {
        currentStep.store (0);
        phase = 0;
    }

private:
    const std::atomic<int>& storedLength;
    std::atomic<int>& currentStep;
};

/** One row of shaped steps as it plays (the filter's cutoff and resonance rows, the drive's row): the
    merged group the cursor is in, and the value a "Random" shape holds over that group. */
struct StepLane
{
    StepLane (const StepRow<float>& valueRow, const StepRow<int>& waveformRow, const StepRow<bool>& mergeRow) noexcept
        : values (valueRow), waveforms (waveformRow), merge (mergeRow)
    {
    }

    MergeGroup group;
    float heldRandom = 0.0f;

    /** Finds the group of `step` in a row of `length` steps. */
    void locate (int step, int length) noexcept { group = mergeGroupOf (step, length, merge); }

    /** Whether `step` is the first of its group: a group starts, and its "Random" shape draws, only there. */
    bool startsGroup (int step) const noexcept { return step == group.leader; }

    /** Draws a new held value when `step` starts a group whose shape is "Random". */
    void drawIfRandomStart (int step, juce::Random& generator) noexcept
    {
        if (startsGroup (step) && isRandomStep (waveform()))
            heldRandom = drawHeldRandom (generator);
    }

    /** The group's value and shape: the leading step's settings cover the whole group. */
    float value() const noexcept { return stepAt (values, group.leader); }
    int waveform() const noexcept { return stepAt (waveforms, group.leader); }

    /** Position 0..1 inside the group, and the shape's value -1..1 there. */
    float position (int step, double phase) const noexcept { return group.position (step, phase); }
    float shape (int step, double phase) const noexcept { return waveShape (waveform(), position (step, phase), heldRandom); }

    const StepRow<float>& values;
    const StepRow<int>& waveforms;
    const StepRow<bool>& merge;
};

/** A sequencer that plays another's steps (the drive following the filter): the same phase, and the
    leader's step number itself, beyond the follower's own length if need be. Returns true when the
    follower's step changed. */
template <typename Phase>
bool followStep (StepClock<Phase>& follower, const StepClock<double>& leader) noexcept
{
    follower.phase = (Phase) leader.phase;
    if (leader.step == follower.step)
        return false;
    follower.moveTo (leader.step);
    return true;
}

/** A sequencer that counts another's steps within its own length (the resonator following the filter).
    Returns true when the follower's step changed. */
inline bool countStepsOf (StepClock<float>& follower, const StepClock<double>& leader) noexcept
{
    follower.phase = (float) leader.phase;
    const int step = leader.step % follower.length;
    if (step == follower.step)
        return false;
    follower.moveTo (step);
    return true;
}
} // namespace kolvane
