#pragma once

#include <cmath>

namespace kolvane
{
enum class Waveform : int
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
    switch (static_cast<Waveform> (waveform))
    {
        case Waveform::sine: return std::sin (6.2831855f * p);
        case Waveform::triangle: return 1.0f - 4.0f * std::abs (p - 0.5f);
        case Waveform::sawtooth: return 2.0f * p - 1.0f;
        case Waveform::ramp: return 1.0f - 2.0f * p;
        case Waveform::square: return p < 0.5f ? 1.0f : -1.0f;
        case Waveform::none: return 0.0f;
        case Waveform::randomHold:
        default: return heldRandom;
    }
}

/** `waveShape` of one waveform at each of `n` positions (which `out` may be). Each shape gets a loop of
    its own, so the straight-line ones vectorise. */
template <Waveform shape>
void fillWaveShapeOf (const float* positions, float* out, int n, float heldRandom) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = waveShape (static_cast<int> (shape), positions[i], heldRandom);
}

inline void fillWaveShape (int waveform, const float* positions, float* out, int n, float heldRandom) noexcept
{
    switch (static_cast<Waveform> (waveform))
    {
        case Waveform::sine: return fillWaveShapeOf<Waveform::sine> (positions, out, n, heldRandom);
        case Waveform::triangle: return fillWaveShapeOf<Waveform::triangle> (positions, out, n, heldRandom);
        case Waveform::sawtooth: return fillWaveShapeOf<Waveform::sawtooth> (positions, out, n, heldRandom);
        case Waveform::ramp: return fillWaveShapeOf<Waveform::ramp> (positions, out, n, heldRandom);
        case Waveform::square: return fillWaveShapeOf<Waveform::square> (positions, out, n, heldRandom);
        case Waveform::none: return fillWaveShapeOf<Waveform::none> (positions, out, n, heldRandom);
        case Waveform::randomHold:
        default: return fillWaveShapeOf<Waveform::randomHold> (positions, out, n, heldRandom);
    }
}
} // namespace kolvane
