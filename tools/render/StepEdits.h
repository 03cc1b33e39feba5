#pragma once

#include <juce_core/juce_core.h>

namespace kolvane::render
{
/** Edits the sequencer elements of a state document the way the page's step, length and order
    events edit the processor: same field names, same limits, missing fields read as 0 / off.
    Each returns false with a reason in `error` when the argument cannot be used. */

/** NAME=JSON, NAME one of cutoff, resonance, drive, freeze, resonator, env1, env2, env3; JSON an
    array of up to 16 step objects (position = step, or an explicit "step" field). */
bool applyStepsArgument (juce::XmlElement& document, const juce::String& argument, juce::String& error);

/** NAME=N: the length of that sequencer (resonance shares the filter sequencer's). */
bool applyLengthArgument (juce::XmlElement& document, const juce::String& argument, juce::String& error);

/** NAME=P or NAME=P:R: every step of that lane plays with probability P (0..1) and, where the lane has
    them, R repeats (1..4); the steps' other fields stay as they are. */
bool applyChanceArgument (juce::XmlElement& document, const juce::String& argument, juce::String& error);

/** The four module names in processing order, separated by commas. */
bool applyOrderArgument (juce::XmlElement& document, const juce::String& argument, juce::String& error);
/** N=main|sidechain: what envelope N's follower listens to. */
bool applyFollowerInputArgument (juce::XmlElement& document, const juce::String& argument, juce::String& error);
} // namespace kolvane::render
