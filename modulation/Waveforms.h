#pragma once

#include <cmath>

namespace kolvane
{
enum Waveform
{
    sine = 0,
    triangle = 1,
    sawtooth = 2,
    ramp = 3,
    square = 4,
    randomHold = 5,
    none = 6
};

/** Shape value -1..1 of a waveform at position p in 0..1. "Random" (and any unknown number)
    gives the row's held random value. */
inline float waveShape (int waveform, float p, float heldRandom) noexcept
{
    switch (waveform)
    {
        case sine: return std::sin (6.2831855f * p);
        case triangle: return 1.0f - 4.0f * std::abs (p - 0.5f);
        case sawtooth: return 2.0f * p - 1.0f;
        case ramp: return 1.0f - 2.0f * p;
        case square: return p < 0.5f ? 1.0f : -1.0f;
        case none: return 0.0f;
        default: return heldRandom;
    }
}
} // namespace kolvane
