#pragma once

#include "modulation/StepData.h"

#include <concepts>

namespace kolvane
{
/** A run of merged steps: its first step (the leader, whose settings cover the group) and its size. */
struct MergeGroup
{
    int leader = 0;
    int size = 1;

    /** Position 0..1 inside the group of `step` at `phase` within that step. */
    float position (int step, double phase) const noexcept
    {
        return (float) (((double) (step - leader) + phase) / (double) size);
    }
};

/** The group that step s belongs to in a row of length `length`; a merge flag on the last
    played step does not wrap round to step 0. `merged(i)` reads the flag of step i. */
template <typename MergeFlag>
    requires std::invocable<MergeFlag, int>
MergeGroup mergeGroupOf (int s, int length, MergeFlag&& merged) noexcept
{
    MergeGroup g;
    g.leader = s;
    while (g.leader > 0 && merged (g.leader - 1))
        --g.leader;

    for (int k = g.leader + 1; k < length && merged (k - 1); ++k)
        ++g.size;
    return g;
}

inline MergeGroup mergeGroupOf (int s, int length, const StepRow<bool>& flags) noexcept
{
    return mergeGroupOf (s, length, [&flags] (int i) { return flags[(size_t) i].load (std::memory_order_relaxed); });
}
} // namespace kolvane
