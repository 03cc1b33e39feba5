/*
 * Converts a MIDI sequence to a JSON-like list and back, one object per event with its time and
 * raw bytes. The reading side is stricter than the writing side and drops entries it cannot use
 * without reporting them.
 */
#include "MidiEventsJson.h"

namespace kolvane::tools
{
juce::var midiEventsToVar (const juce::MidiMessageSequence& events)
{
    juce::Array<juce::var> list;
    for (const auto* holder : events)
    {
        auto* event = new juce::DynamicObject();
        // The cast cuts a fractional time: 10.7 is stored as 10.
        event->setProperty ("offset", (juce::int64) holder->message.getTimeStamp());
        juce::Array<juce::var> bytes;
        for (int b = 0; b < holder->message.getRawDataSize(); ++b)
            bytes.add ((int) holder->message.getRawData()[b]);
        event->setProperty ("bytes", bytes);
        list.add (juce::var (event));
    }
    return list;
}

juce::MidiMessageSequence midiEventsFromVar (const juce::var& list)
{
    juce::MidiMessageSequence events;
    if (const auto* entries = list.getArray())
        for (const auto& entry : *entries)
        {
            const auto* bytes = entry["bytes"].getArray();
            // The upper limit keeps the copy inside raw; longer messages, such as system
            // exclusive, are dropped.
            if (bytes == nullptr || bytes->isEmpty() || bytes->size() > 3)
                continue;
            juce::uint8 raw[3] {};
            for (int b = 0; b < bytes->size(); ++b)
                raw[b] = (juce::uint8) (int) (*bytes)[b];
            // A first byte below 0x80 is a data byte, not a status.
            if (raw[0] < 0x80)
                continue;
            events.addEvent (juce::MidiMessage (raw, bytes->size()), (double) entry["offset"]);
        }
    return events;
}
} // namespace kolvane::tools
