#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

namespace kolvane
{
inline constexpr int designWidth = 920;
inline constexpr int designHeight = 1050;

/** The window scales the page offers, smallest first. */
inline constexpr std::array<float, 4> uiScaleSteps { 0.5f, 0.65f, 0.8f, 1.0f };

/** The step nearest to a requested scale; a tie keeps the smaller one. */
float snapUiScale (double requested) noexcept;

/** The window size at a scale: design size times scale, rounded half to even. */
juce::Point<int> windowSizeForScale (float scale) noexcept;

/** The largest step that fits a display's usable height (less 120 pixels of host chrome), or 0.5. */
float defaultUiScale (std::optional<int> userAreaHeight) noexcept;

/** "ui_scale.txt" beside the user's presets: the application-data folder, "Application Support", "Kolvane". */
juce::File uiScaleFile();

/** The stored scale when the file holds a number in 0.4..1.0, otherwise 0. */
float loadUiScale (const juce::File& file);

/** Writes the scale with two decimals; failures are ignored. */
void saveUiScale (const juce::File& file, float scale);
} // namespace kolvane
