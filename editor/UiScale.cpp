/*
 * Chooses the editor's window scale and keeps it in a text file. Requests are matched to the fixed
 * steps, display height limits the offered and default sizes, and the scale already given by host
 * and desktop is weighed against the web view's own.
 */
#include "editor/UiScale.h"
#include "state/TextInput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kolvane
{
float snapUiScale (double requested) noexcept
{
    // Held to the sizes' own span first: far beyond it every distance rounds to the same float, and
    // the tie would pick the smallest size for a request past the largest.
    const auto value = std::clamp ((float) requested, uiScaleSteps.front(), uiScaleSteps.back());
    // The steps ascend and the comparison is strict, so a tie stays with the smaller: 1.125 lies
    // 0.125 from both 1.0 and 1.25 and gives 1.0.
    float chosen = 0.5f;
    for (const float step : uiScaleSteps)
        if (std::abs (step - value) < std::abs (chosen - value))
            chosen = step;
    return chosen;
}

juce::Point<int> windowSizeForScale (float scale) noexcept
{
    // Round half to even, as the default floating-point rounding mode does.
    return { (int) std::nearbyint ((float) designWidth * scale), (int) std::nearbyint ((float) designHeight * scale) };
}

float defaultUiScale (std::optional<int> userAreaHeight) noexcept
{
    // A height of 1080 leaves 960 / 1050 = 0.91, so 0.8 is chosen; an unknown height counts as
    // room for 1.0.
    const float room = userAreaHeight.has_value() ? (float) (*userAreaHeight - 120) / (float) designHeight : 1.0f;
    float chosen = 0.5f;
    for (const float step : uiScaleSteps)
        if (step <= room && step <= largestDefaultUiScale)
            chosen = step;
    return chosen;
}

float largestFittingUiScale (std::optional<int> userAreaHeight) noexcept
{
    const float room = userAreaHeight.has_value() ? (float) (*userAreaHeight - 120) / (float) designHeight : 1.0f;
    float chosen = 1.0f;
    for (const float step : uiScaleSteps)
        if (step <= room)
            chosen = std::max (chosen, step);
    return chosen;
}

int gdkWindowScale (const char* environmentValue) noexcept
{
    if (environmentValue == nullptr)
        return 1;
    // strtol gives 0 for text without a leading number, which falls outside 1..16 and becomes 1.
    const long value = std::strtol (environmentValue, nullptr, 10);
    return value >= 1 && value <= 16 ? (int) value : 1;
}

float editorScaleBeyondHost (float hostScale, float desktopScale, int webViewScale) noexcept
{
    // A scale of zero or less counts as 1.
    const float given = (hostScale > 0.0f ? hostScale : 1.0f) * (desktopScale > 0.0f ? desktopScale : 1.0f);
    return std::max (1.0f, (float) webViewScale / given);
}

juce::File uiScaleFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Kolvane")
        .getChildFile ("ui_scale.txt");
}

float loadUiScale (const juce::File& file)
{
    if (! file.existsAsFile())
        return 0.0f;
    // Missing, unreadable and out-of-range values all end as 0; a valid value is returned without
    // snapping.
    const auto value = (float) finiteNumberFromText (readTextFile (file)).value_or (0.0);
    return value >= 0.4f && value <= uiScaleSteps.back() ? value : 0.0f;
}

void saveUiScale (const juce::File& file, float scale)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (juce::String (scale, 2), false, false, nullptr);
}
} // namespace kolvane
