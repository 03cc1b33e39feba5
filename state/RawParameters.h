#pragma once

// Reading a parameter's raw value on the audio thread: the framework keeps each one in an atomic float,
// and switches and choices are floats that must be rounded the same way everywhere.
#include <atomic>
#include <cmath>

namespace kolvane
{
inline float load (const std::atomic<float>* raw) noexcept { return raw->load (std::memory_order_relaxed); }

/** A switch is on above one half. */
inline bool isOn (const std::atomic<float>* raw) noexcept { return load (raw) > 0.5f; }

/** Choice parameters are rounded half away from zero, then clamped. */
inline int roundChoice (float raw, int maxIndex) noexcept
{
    const float r = std::trunc (raw < 0.0f ? raw - 0.5f : raw + 0.5f);
    if (! (r > 0.0f)) // negative, zero or NaN
        return 0;
    return r >= (float) maxIndex ? maxIndex : (int) r;
}

inline int choiceOf (const std::atomic<float>* raw, int maxIndex) noexcept { return roundChoice (load (raw), maxIndex); }
} // namespace kolvane
