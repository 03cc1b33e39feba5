#pragma once

#include "modulation/EnvelopeSequencer.h"

#include <algorithm>
#include <array>

namespace kolvane
{
/** The envelopes' pull on the nine targets for one block: each envelope whose switch for a target
    is on adds an entry, in envelope order. */
struct ModulationTable
{
    struct Entry
    {
        float value = 0.0f, minimum = 0.0f, maximum = 1.0f, depth = 1.0f;
    };

    std::array<std::array<Entry, numEnvelopes>, numEnvelopeTargets> entries {};
    std::array<int, numEnvelopeTargets> counts {};
    std::array<float, numEnvelopeTargets> largestDepth {};

    /** Rebuilds the table from the envelopes' current outputs and settings. */
    void build (const std::array<EnvelopeSequencer, numEnvelopes>& envelopes) noexcept
    {
        counts.fill (0);
        largestDepth.fill (0.0f);
        for (const auto& env : envelopes)
        {
            const float v = env.outputValue.load (std::memory_order_relaxed);
            for (size_t k = 0; k < (size_t) numEnvelopeTargets; ++k)
            {
                // The switch alone decides: a stopped envelope still holds its target at its last value.
                if (env.params.targetSwitches[k]->load (std::memory_order_relaxed) <= 0.5f)
                    continue;
                const float depth = env.targetDepths[k].load (std::memory_order_relaxed);
                entries[k][(size_t) counts[k]++] = { env.targetInvert[k].load (std::memory_order_relaxed) ? 1.0f - v : v,
                                                     env.targetMinimums[k].load (std::memory_order_relaxed),
                                                     env.targetMaximums[k].load (std::memory_order_relaxed), depth };
                largestDepth[k] = std::max (largestDepth[k], depth);
            }
        }
    }

    /** Target k applied to x: each entry pulls x towards its value mapped into its window, by its depth.
        A target without entries returns x untouched. */
    float apply (int k, float x) const noexcept
    {
        const auto target = (size_t) k;
        for (int e = 0; e < counts[target]; ++e)
            x = pull (entries[target][(size_t) e], x);
        return x;
    }

    /** apply (k, x) for each of `n` values: entry by entry over the values, so that it vectorises. */
    void applySpan (int k, float* x, int n) const noexcept
    {
        const auto target = (size_t) k;
        for (int e = 0; e < counts[target]; ++e)
        {
            const auto entry = entries[target][(size_t) e];
            for (int i = 0; i < n; ++i)
                x[i] = pull (entry, x[i]);
        }
    }

    /** One entry's pull on x: towards its value mapped into its window, by its depth, within 0..1. */
    static float pull (const Entry& entry, float x) noexcept
    {
        const float mapped = entry.minimum + (entry.maximum - entry.minimum) * entry.value;
        return std::clamp (x + (mapped - x) * entry.depth, 0.0f, 1.0f);
    }
};
} // namespace kolvane
