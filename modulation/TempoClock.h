#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace kolvane
{
inline constexpr int numDivisions = 15;

/** Length of one step of each division, in whole notes ("1/1" .. "1/32T"). */
inline constexpr std::array<double, numDivisions> divisionWholeNotes {
    1.0, 3.0 / 4.0, 1.0 / 2.0, 3.0 / 8.0, 1.0 / 3.0, 1.0 / 4.0, 3.0 / 16.0, 1.0 / 6.0,
    1.0 / 8.0, 3.0 / 32.0, 1.0 / 12.0, 1.0 / 16.0, 1.0 / 24.0, 1.0 / 32.0, 1.0 / 48.0,
};

inline int clampDivision (int index) noexcept { return std::clamp (index, 0, numDivisions - 1); }

/** Beyond this a reported tempo is not music but a fault of the host. It also keeps every
    sequencer's increment below one step per sample down to very low sample rates. */
inline constexpr double highestHostTempo = 10000.0;

/** Whether a tempo the host reports may replace the last one: a NaN, an infinity, zero, a negative
    or an absurdly high tempo leaves the last usable tempo in force. */
inline bool isUsableHostTempo (double bpm) noexcept { return bpm > 0.0 && bpm <= highestHostTempo; }

/** A tempo of 0 or below counts as one beat per minute, so every increment stays finite. */
inline double effectiveTempo (double bpm) noexcept { return std::max (bpm, 1.0); }

/** Steps per sample for a division at a tempo. */
inline double stepIncrement (int division, double bpm, double sampleRate) noexcept
{
    return effectiveTempo (bpm) / (divisionWholeNotes[(size_t) clampDivision (division)] * 240.0) / sampleRate;
}

inline double divisionSeconds (int division, double bpm) noexcept
{
    return divisionWholeNotes[(size_t) clampDivision (division)] * 240.0 / effectiveTempo (bpm);
}

inline int divisionSamples (int division, double bpm, double sampleRate) noexcept
{
    return (int) (divisionSeconds (division, bpm) * sampleRate);
}

inline double divisionMilliseconds (int division, double bpm) noexcept
{
    return divisionWholeNotes[(size_t) clampDivision (division)] * 240000.0 / effectiveTempo (bpm);
}

} // namespace kolvane
