#pragma once

// A pattern: everything the sequencers play, as one value. The page edits it, the state document
// reads and writes it, and the sequencers read their rows through it; what belongs to the instance
// rather than to a pattern (host parameters, the module order, the envelopes' controller numbers and
// targets, the follower inputs, the grain length, the sequencing switches) lives elsewhere.
#include "modulation/StepData.h"

#include <array>
#include <atomic>
#include <functional>

namespace kolvane
{
/** One row of shaped steps: each step's value, shape, merge with the step before, the chance that its
    group plays (0..1) and how often its shape runs within it (1..4). */
struct LaneRows
{
    StepRow<float> values;
    StepRow<int> waveforms;
    StepRow<bool> merge;
    StepRow<float> probability;
    StepRow<int> ratchets;

    /** Every step at `value`, the first shape, unmerged, always playing, once. */
    void reset (float value) noexcept
    {
        fillRow (values, value);
        fillRow (waveforms, 0);
        fillRow (merge, false);
        fillRow (probability, 1.0f);
        fillRow (ratchets, 1);
    }
};

/** The resonator's steps: each plays its leading step's settings; they have no shape to repeat. */
struct ResonatorRows
{
    StepRow<int> pitch; // semitones, -24..24
    StepRow<int> type;  // the resonator model
    StepRow<float> mix, structure, brightness;
    StepRow<bool> merge;
    StepRow<float> probability;
};

/** An envelope's steps and its own length. */
struct EnvelopeRows : LaneRows
{
    std::atomic<int> length { maxSteps };
};

/** Everything a pattern is. Every field is atomic, slot by slot, so the page can edit the pattern that
    plays while the audio thread reads it: a reader may see a mix of two edits, never a torn value. */
struct Pattern
{
    Pattern() noexcept { reset(); }
    Pattern (const Pattern&) = delete;
    Pattern& operator= (const Pattern&) = delete;

    // The filter sequencer: the cutoff row, and the resonance row that shares its length and step.
    std::atomic<int> filterLength { maxSteps };
    LaneRows cutoff, resonance;

    std::atomic<int> driveLength { maxSteps };
    LaneRows drive;
    StepRow<int> driveSatTypes;

    std::atomic<int> freezeLength { maxSteps };
    LaneRows freeze; // the wet amount per step
    StepRow<bool> freezeReverse;

    std::atomic<int> resonatorLength { maxSteps };
    ResonatorRows resonator;

    std::array<EnvelopeRows, numEnvelopes> envelopes;

    /** The pattern a new instance has: the one place these defaults are written. */
    void reset() noexcept;

    /** Takes every step and length of `other` (one call for the bank, the clipboard and undo). */
    void copyFrom (const Pattern& other) noexcept;

    /** Whether every step and length equals `other`'s. */
    bool sameAs (const Pattern& other) const noexcept;

    /** Calls `visit (mine, theirs)` for each field of two patterns, lengths as atomics and rows as
        StepRows: the one list of what a pattern holds. */
    template <typename A, typename B, typename Visit>
    static void forEachField (A& a, B& b, Visit&& visit)
    {
        auto lane = [&] (auto& x, auto& y)
        {
            visit (x.values, y.values);
            visit (x.waveforms, y.waveforms);
            visit (x.merge, y.merge);
            visit (x.probability, y.probability);
            visit (x.ratchets, y.ratchets);
        };
        visit (a.filterLength, b.filterLength);
        lane (a.cutoff, b.cutoff);
        lane (a.resonance, b.resonance);
        visit (a.driveLength, b.driveLength);
        lane (a.drive, b.drive);
        visit (a.driveSatTypes, b.driveSatTypes);
        visit (a.freezeLength, b.freezeLength);
        lane (a.freeze, b.freeze);
        visit (a.freezeReverse, b.freezeReverse);
        visit (a.resonatorLength, b.resonatorLength);
        visit (a.resonator.pitch, b.resonator.pitch);
        visit (a.resonator.type, b.resonator.type);
        visit (a.resonator.mix, b.resonator.mix);
        visit (a.resonator.structure, b.resonator.structure);
        visit (a.resonator.brightness, b.resonator.brightness);
        visit (a.resonator.merge, b.resonator.merge);
        visit (a.resonator.probability, b.resonator.probability);
        for (size_t k = 0; k < a.envelopes.size(); ++k)
        {
            visit (a.envelopes[k].length, b.envelopes[k].length);
            lane (a.envelopes[k], b.envelopes[k]);
        }
    }
};

inline void Pattern::reset() noexcept
{
    for (auto* length : { &filterLength, &driveLength, &freezeLength, &resonatorLength })
        length->store (maxSteps);
    cutoff.reset (0.0f);
    resonance.reset (0.25f);
    drive.reset (0.0f);
    fillRow (driveSatTypes, 0);
    freeze.reset (0.0f);
    fillRow (freezeReverse, false);
    fillRow (resonator.pitch, 0);
    fillRow (resonator.type, 0);
    fillRow (resonator.mix, 0.0f);
    fillRow (resonator.structure, 0.5f);
    fillRow (resonator.brightness, 0.5f);
    fillRow (resonator.merge, false);
    fillRow (resonator.probability, 1.0f);
    for (auto& envelope : envelopes)
    {
        envelope.length.store (maxSteps);
        envelope.reset (0.5f);
    }
}

namespace detail
{
template <typename T>
void copyField (std::atomic<T>& to, const std::atomic<T>& from) noexcept
{
    to.store (from.load (std::memory_order_relaxed), std::memory_order_relaxed);
}

template <typename T>
void copyField (StepRow<T>& to, const StepRow<T>& from) noexcept
{
    for (size_t i = 0; i < to.size(); ++i)
        copyField (to[i], from[i]);
}

template <typename T>
bool sameField (const std::atomic<T>& a, const std::atomic<T>& b) noexcept
{
    // Exact: a value one step of precision away is a different pattern to store.
    return std::equal_to<T>{} (a.load (std::memory_order_relaxed), b.load (std::memory_order_relaxed));
}

template <typename T>
bool sameField (const StepRow<T>& a, const StepRow<T>& b) noexcept
{
    for (size_t i = 0; i < a.size(); ++i)
        if (! sameField (a[i], b[i]))
            return false;
    return true;
}
} // namespace detail

inline void Pattern::copyFrom (const Pattern& other) noexcept
{
    if (&other != this)
        forEachField (*this, other, [] (auto& mine, const auto& theirs) { detail::copyField (mine, theirs); });
}

inline bool Pattern::sameAs (const Pattern& other) const noexcept
{
    bool same = true;
    forEachField (*this, other, [&] (const auto& mine, const auto& theirs) { same = same && detail::sameField (mine, theirs); });
    return same;
}
} // namespace kolvane
