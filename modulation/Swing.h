#pragma once

// Swing: even steps (0, 2, 4, ...) play longer and odd ones shorter by the same amount, so a pair still
// lasts two steps and the pattern keeps its place against the beat. The envelopes swing by their own
// parameter; the module sequencers share one amount of the instance.
#include <cmath>

namespace kolvane
{
/** Swing at 100 % makes even steps last 1.33 steps and odd ones 0.67. */
inline constexpr float fullSwing = 0.33f;

/** Length in steps of step `index` with swing: even steps longer, odd steps shorter by the same amount. */
inline float swungStepLength (int index, float swing) noexcept { return index % 2 == 0 ? 1.0f + swing : 1.0f - swing; }

/** Where a swung row of `length` steps stands `songSteps` whole (unswung) steps from the song's start,
    wrapping from there: the step, and how far into it, in steps. */
struct SwungPlace
{
    int step = 0;
    double into = 0.0;
};

inline SwungPlace placeSwung (double songSteps, int length, float swing) noexcept
{
    double cycle = 0.0;
    for (int k = 0; k < length; ++k)
        cycle += swungStepLength (k, swing);

    double position = std::fmod (songSteps, cycle);
    if (position < 0.0)
        position += cycle;
    int step = 0;
    while (step < length - 1 && position >= swungStepLength (step, swing))
        position -= swungStepLength (step++, swing);
    return { step, position };
}
} // namespace kolvane
