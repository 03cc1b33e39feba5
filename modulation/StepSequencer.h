#pragma once

// The rules every module sequencer plays by: a cursor over the steps moved on by the tempo clock, the
// group of merged steps the cursor is in, and the value a "Random" shape holds for a group. The four
// module sequencers (filter, drive, resonator, freeze) are built from these parts; what differs
// between them is only which rows they read and who follows whose clock.
#include "modulation/MergeGroup.h"
#include "modulation/Pattern.h"
#include "modulation/StepData.h"
#include "modulation/Swing.h"
#include "modulation/Waveforms.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kolvane
{
/** Step waveforms 0..4 are shapes; anything else on a step behaves as "Random". */
inline bool isRandomStep (int waveform) noexcept
{
    return waveform < static_cast<int> (Waveform::sine) || waveform > static_cast<int> (Waveform::square);
}

/** A new held value for a "Random" shape, -1 <= r < 1. */
inline float drawHeldRandom (juce::Random& generator) noexcept { return 2.0f * generator.nextFloat() - 1.0f; }

/** Whether a group whose leading step has `probability` (0..1) plays this time. Only a probability
    strictly between 0 and 1 draws from `chance`, so rows at 100 % leave every generator untouched. */
inline bool groupPlays (float probability, juce::Random* chance) noexcept
{
    if (probability >= 1.0f)
        return true;
    if (probability <= 0.0f || chance == nullptr)
        return false;
    return chance->nextFloat() < probability;
}

/** Which repeat of a ratcheted step a position 0..1 lies in (0 for a step that plays once). */
inline int ratchetRepeat (float position, int ratchet) noexcept
{
    return ratchet <= 1 ? 0 : std::clamp ((int) (position * (float) ratchet), 0, ratchet - 1);
}

/** The position 0..1 within its repeat: each repeat of a ratcheted step runs its shape from the start. */
inline float ratchetPosition (float position, int ratchet) noexcept
{
    if (ratchet <= 1)
        return position;
    const float scaled = position * (float) ratchet;
    return scaled - (float) ratchetRepeat (position, ratchet);
}

inline constexpr int maxRatchet = 4;

/** The value of a step, with the step number kept inside the row. */
template <typename T>
T stepAt (const StepRow<T>& row, int step) noexcept
{
    return row[(size_t) std::clamp (step, 0, maxSteps - 1)].load (std::memory_order_relaxed);
}

/** Where a sequencer is: its length and step (read from what the page and the state store at the start
    of every block), and the phase within the step. The phase is a double for the filter and drive
    sequencers and a float for the freeze and resonator ones, as they have always counted. Every step
    change is published to `currentStep` for the page and the state.

    With swing, a step lasts `end` = 1 + swing or 1 - swing steps of the clock (even and odd steps), and
    the phase counts clock steps up to it, as the envelopes count theirs; `position` gives the place 0..1
    within the step, so shapes, groups and repeats divide the swung step as they divide a straight one.
    Without swing `end` is exactly 1 and every sum is that of a straight clock. */
template <typename Phase>
struct StepClock
{
    StepClock (const std::atomic<int>& lengthToRead, std::atomic<int>& stepToPublish) noexcept
        : storedLength (&lengthToRead), currentStep (stepToPublish)
    {
    }

    /** Reads its length from `lengthToRead` from the next block (or placement) on: another pattern's. */
    void readLengthFrom (const std::atomic<int>& lengthToRead) noexcept { storedLength = &lengthToRead; }

    int length = maxSteps;
    int step = 0;
    Phase phase = 0;
    float swing = 0.0f; // 0..fullSwing
    Phase end = 1;      // the length of this step, in steps of the clock
    double rate = 1.0;  // 1 / end

    /** Takes the stored length and step, holding the step inside the length, and the block's swing. */
    void beginBlock (float blockSwing = 0.0f) noexcept
    {
        length = std::clamp (storedLength->load (std::memory_order_relaxed), 1, maxSteps);
        swing = blockSwing;
        standOn (std::clamp (currentStep.load (std::memory_order_relaxed), 0, length - 1));
    }

    /** Takes the stored step as it is, up to the longest row: a sequencer that plays another's step
        numbers may stand beyond its own length. */
    void keepStoredStep() noexcept { standOn (std::clamp (currentStep.load (std::memory_order_relaxed), 0, maxSteps - 1)); }

    /** Where the phase stands within the step, 0..1. */
    double position() const noexcept { return (double) phase * rate; }

    /** Moves the phase on by one sample; on reaching the step's end, moves to the next step. Returns
        true on a step change. */
    bool advance (double increment) noexcept
    {
        phase += (Phase) increment;
        if (phase < end)
            return false;
        phase -= end;
        moveTo ((step + 1) % length);
        return true;
    }

    /** Plays step `s` from now on. */
    void moveTo (int s) noexcept
    {
        standOn (s);
        currentStep.store (s, std::memory_order_relaxed);
    }

    /** Stands at `songSteps` whole steps from the song's start: the step counts round the length from
        there (each step as long as its swing makes it), and the phase is how far into the step. */
    void placeAt (double songSteps) noexcept
    {
        if (swing > 0.0f)
        {
            const auto place = placeSwung (songSteps, length, swing);
            moveTo (place.step);
            phase = (Phase) place.into;
            return;
        }
        const double whole = std::floor (songSteps);
        phase = (Phase) (songSteps - whole);
        const auto n = (long long) whole % (long long) length;
        moveTo ((int) (n < 0 ? n + length : n));
    }

    /** Back to the first step, at its start. */
    void rewind() noexcept
    {
        currentStep.store (0);
        phase = 0;
    }

private:
    void standOn (int s) noexcept
    {
        step = s;
        end = swing > 0.0f ? (Phase) swungStepLength (s, swing) : (Phase) 1;
        rate = swing > 0.0f ? 1.0 / (double) end : 1.0;
    }

    const std::atomic<int>* storedLength;
    std::atomic<int>& currentStep;
};

/** One row of shaped steps as it plays (the filter's cutoff and resonance rows, the drive's row): the
    merged group the cursor is in, and the value a "Random" shape holds over that group. */
struct StepLane
{
    explicit StepLane (const LaneRows& laneRows) noexcept : rows (&laneRows) {}

    MergeGroup group;
    float heldRandom = 0.0f;

    // Chance and repeats. A group whose draw says it does not play sits out: the lane keeps playing the
    // last group that did (`source`), its shape frozen where that group left it. A ratcheted group runs
    // its shape `ratchet` times; `repeat` is the one playing.
    int source = 0, sourceBefore = 0;
    bool sittingOut = false;
    float lastShape = 0.0f, frozenShape = 0.0f;
    int ratchet = 1, repeat = 0;

    /** Finds the group of `step` in a row of `length` steps. */
    void locate (int step, int length) noexcept
    {
        group = mergeGroupOf (step, length, rows->merge);
        sourceBefore = source;
        if (! sittingOut)
            source = group.leader;
        ratchet = std::clamp (stepAt (rows->ratchets, group.leader), 1, maxRatchet);
    }

    /** Whether `step` is the first of its group: a group starts, and its "Random" shape draws, only there. */
    bool startsGroup (int step) const noexcept { return step == group.leader; }

    /** On entering `step`: at the start of a group (or anywhere, when `anywhere`), the leading step's
        probability decides whether the group plays, drawing from `chance`. */
    void enter (int step, juce::Random* chance, bool anywhere = false) noexcept
    {
        if (! anywhere && ! startsGroup (step))
            return;
        repeat = 0;
        const float probability = stepAt (rows->probability, group.leader);
        if (groupPlays (probability, chance))
        {
            sittingOut = false;
            source = group.leader;
            return;
        }
        if (! sittingOut)
        {
            frozenShape = lastShape;
            source = sourceBefore;
        }
        sittingOut = true;
    }

    /** Lands on `step` at `phase` from elsewhere (a jump, a restart, the start of playback): finds its
        group, lets the group's probability decide there and then, and takes the repeat it lands in. */
    void enterAt (int step, int length, double phase, juce::Random* chance) noexcept
    {
        locate (step, length);
        enter (step, chance, true);
        repeat = ratchetRepeat (position (step, phase), ratchet);
    }

    /** Draws a new held value when `step` starts a group whose shape is "Random". */
    void drawIfRandomStart (int step, juce::Random& generator) noexcept
    {
        if (startsGroup (step) && ! sittingOut && isRandomStep (waveform()))
            heldRandom = drawHeldRandom (generator);
    }

    /** Draws a new held value for a group entered anywhere (a jump of the song position). */
    void drawIfRandom (juce::Random& generator) noexcept
    {
        if (! sittingOut && isRandomStep (waveform()))
            heldRandom = drawHeldRandom (generator);
    }

    /** Follows a ratcheted group into its next repeat at `position` (0..1 in the group), where a
        "Random" shape draws again. Returns true when a new repeat began. */
    bool moveRepeat (float position, juce::Random* generator) noexcept
    {
        if (ratchet <= 1)
            return false;
        const int r = ratchetRepeat (position, ratchet);
        if (r == repeat)
            return false;
        repeat = r;
        if (generator != nullptr && ! sittingOut && isRandomStep (waveform()))
            heldRandom = drawHeldRandom (*generator);
        return true;
    }

    /** The group's value and shape: the leading step's settings cover the whole group. */
    float value() const noexcept { return stepAt (rows->values, source); }
    int waveform() const noexcept { return stepAt (rows->waveforms, source); }

    /** Position 0..1 inside the group, and the shape's value -1..1 there (each repeat of a ratcheted
        group from its start; a group sitting out holds the shape where the last one left it). */
    float position (int step, double phase) const noexcept { return group.position (step, phase); }
    float shapeAt (float groupPosition) noexcept
    {
        if (sittingOut)
            return frozenShape;
        lastShape = waveShape (waveform(), ratchetPosition (groupPosition, ratchet), heldRandom);
        return lastShape;
    }
    float shape (int step, double phase) noexcept { return shapeAt (position (step, phase)); }

    /** How many of `n` samples of `step` at the clock's `phases` (a step lasting 1 / `rate` of them)
        stay in the repeat that plays. */
    template <typename Phase>
    int samplesInRepeat (int step, const Phase* phases, int n, double rate) const noexcept
    {
        if (ratchet <= 1)
            return n;
        for (int i = 0; i < n; ++i)
            if (ratchetRepeat (position (step, (double) phases[i] * rate), ratchet) != repeat)
                return i;
        return n;
    }

    /** `position` and `shapeAt` for `n` samples of one step at the clock's `phases` (see
        `samplesInRepeat`), within one repeat of the group. `shapesAt` may write over its positions. */
    void positionsAt (int step, const double* phases, float* out, int n, double rate) const noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = group.position (step, phases[i] * rate);
    }
    void shapesAt (const float* positions, float* out, int n) noexcept
    {
        if (sittingOut)
        {
            std::fill_n (out, n, frozenShape);
            return;
        }
        if (ratchet > 1)
        {
            for (int i = 0; i < n; ++i)
                out[i] = ratchetPosition (positions[i], ratchet);
            positions = out;
        }
        fillWaveShape (waveform(), positions, out, n, heldRandom);
        if (n > 0)
            lastShape = out[n - 1];
    }

    /** The rows it plays: a lane of the pattern in play. */
    const LaneRows* rows;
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
