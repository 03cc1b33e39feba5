#pragma once

#include <juce_core/juce_core.h>

namespace kolvane::presets
{
/** The factory preset catalogue as the plug-in embeds it: a JSON array of {id, name, category,
    author, description, xml}, each xml a state document holding only the parameters that differ
    from their defaults. */
juce::String makeFactoryPresetsJson();
} // namespace kolvane::presets
