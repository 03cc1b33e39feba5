#pragma once

#include <array>
#include <atomic>

namespace kolvane
{
inline constexpr int maxSteps = 16;
inline constexpr int numEnvelopes = 3; // envelope sequencers per instance

/** One row of step values shared between the page (writer) and the audio thread (reader).
    Every slot is its own atomic, so a reader can see a mix of two edits but never a torn value. */
template <typename T>
using StepRow = std::array<std::atomic<T>, maxSteps>;

template <typename T>
void fillRow (StepRow<T>& row, T value) noexcept
{
    for (auto& slot : row)
        slot.store (value, std::memory_order_relaxed);
}
} // namespace kolvane
