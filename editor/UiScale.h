#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

namespace kolvane
{
inline constexpr int designWidth = 920;
inline constexpr int designHeight = 1050;

/** The window scales the page offers, smallest first: the four of every screen, then two for large
    screens. */
inline constexpr std::array<float, 6> uiScaleSteps { 0.5f, 0.65f, 0.8f, 1.0f, 1.25f, 1.5f };
/** The largest scale a window opens at when nothing was chosen yet; the larger ones are the user's choice. */
inline constexpr float largestDefaultUiScale = 1.0f;

/** The step nearest to a requested scale; a tie keeps the smaller one. */
float snapUiScale (double requested) noexcept;

/** The window size at a scale: design size times scale, rounded half to even. */
juce::Point<int> windowSizeForScale (float scale) noexcept;

/** The largest step up to `largestDefaultUiScale` that fits a display's usable height (less 120 pixels
    of host chrome), or 0.5. */
float defaultUiScale (std::optional<int> userAreaHeight) noexcept;

/** "ui_scale.txt" beside the user's presets: the application-data folder, "Application Support", "Kolvane". */
juce::File uiScaleFile();

/** The stored scale when the file holds a number in 0.4..1.5, otherwise 0. */
float loadUiScale (const juce::File& file);

/** The largest step whose window fits a display's usable height (less 120 pixels of host chrome), and
    never less than 1.0: the sizes a screen has room for. */
float largestFittingUiScale (std::optional<int> userAreaHeight) noexcept;

/** The scale GTK draws the web view at on Linux, from the value of GDK_SCALE (null when unset): GTK
    reads it as a whole number and takes 0 or anything unreadable as 1. */
int gdkWindowScale (const char* environmentValue) noexcept;

/** How much larger the editor must make itself, beyond the scale its host and the desktop already
    give it, for one pixel of the page to cover `webViewScale` pixels of the screen: the web view draws
    at its own scale whatever size its window has, so a window the host leaves at 1x would show the
    page at half its size on a 2x desktop. Never below 1: a host or desktop that already scales by
    more (a host's 3x on a GTK scale of 2) is followed as it is, and the page fills the larger window. */
float editorScaleBeyondHost (float hostScale, float desktopScale, int webViewScale) noexcept;

/** Writes the scale with two decimals; failures are ignored. */
void saveUiScale (const juce::File& file, float scale);
} // namespace kolvane
