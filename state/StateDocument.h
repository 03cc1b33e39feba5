#pragma once

#include "modulation/EnvelopeSequencer.h"
#include "modulation/SongPosition.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace kolvane
{
class InstanceState;
struct Pattern;

/** The whole state of an instance as one XML document: the host's project chunk, a user preset file
    and the defaults all use it. The writer always produces every element; the reader accepts partial
    and older documents, takes anything they leave out from the defaults, and limits what it reads. */
std::unique_ptr<juce::XmlElement> buildStateDocument (InstanceState& processor, bool includePresetIdentity);

/** Returns false, changing nothing, when the root is not a parameter document. Every value is taken
    as stored (limited to its range), so a document the writer produced restores to exactly itself. */
bool applyStateDocument (InstanceState& processor, const juce::XmlElement& document,
                         bool restorePresetIdentity);

/** One pattern as clipboard text, in the family of the page's strip patterns: JSON with format
    "kolvane-pattern", kind "pattern", and the pattern as the state document writes it. */
juce::String patternToClipboardText (const Pattern& pattern);

/** Reads a text `patternToClipboardText` wrote into `pattern`. Returns an empty string when it did,
    else what is wrong (and `pattern` is left as it was). */
juce::String patternFromClipboardText (const juce::String& text, Pattern& pattern);

/** Each envelope's activity switch set to what the editor's rule gives: on exactly when its MIDI
    output or one of its targets is on (host notified). The preset library settles every preset it
    loads this way; a host's saved state is restored as it was stored. */
void settleEnvelopeActivity (InstanceState& processor);

/** The document in a host chunk written by getStateInformation (the framework's binary-wrapped XML:
    a magic number, the text length, the text), or nothing. The text is checked as UTF-8 first, so a
    damaged chunk can only fail to parse. */
std::unique_ptr<juce::XmlElement> readStateChunk (const void* data, int sizeInBytes);

/** The module names in processing order, "filter,saturation,resonator,freeze". */
juce::String tabOrderToText (const std::array<std::atomic<int>, 4>& order);

/** Takes exactly four distinct module names (any case, blanks allowed) separated by commas;
    anything else leaves the order as it was. Returns whether the order was taken. */
bool applyTabOrderText (std::array<std::atomic<int>, 4>& order, const juce::String& text);

/** An envelope's follower input as the state document and the page name it: "main" or "sidechain". */
const char* followerInputName (FollowerInput input) noexcept;

/** "sidechain" in any case, blanks allowed, is the sidechain; anything else, or nothing, the main input. */
FollowerInput followerInputFromName (const juce::String& name) noexcept;

/** The names of the trigger sources in documents and on the page: "off", "midi", "main", "sidechain". */
const char* triggerSourceName (TriggerSource source) noexcept;
/** The source a name stands for (letter case aside); anything else is nothing. */
std::optional<TriggerSource> triggerSourceFromName (const juce::String& name) noexcept;
/** A trigger threshold held inside the range a user may set. */
float limitTriggerThreshold (float db) noexcept;
/** A swing amount held inside 0..1. */
float limitSwing (float amount) noexcept;

/** The module name of a kind; kinds outside 0..3 are taken as the nearest end. */
const char* moduleName (int kind) noexcept;
} // namespace kolvane
