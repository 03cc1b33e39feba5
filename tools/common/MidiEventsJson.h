#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kolvane::tools
{
/** MIDI events as JSON: [{"offset": sample, "bytes": [status, data...]}, ...]. The render tool prints
    them this way and reads them back this way from its in-process helper. */
juce::var midiEventsToVar (const juce::MidiMessageSequence& events);

/** The events of such a list; entries that are not a MIDI message are skipped. */
juce::MidiMessageSequence midiEventsFromVar (const juce::var& list);
} // namespace kolvane::tools
