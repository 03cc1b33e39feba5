#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kolvane
{
class InstanceState;

/** One pass over an envelope's steps (0, 1 or 2) as controller messages on its CC number: the step
    shapes it plays, at equal step lengths, without swing or slew, at the shared step division and
    the host's tempo. "Random" steps take fresh values from `random`. */
juce::MidiFile buildEnvelopeMidiFile (InstanceState& processor, int instance, juce::Random& random);

/** The chosen file with the extension ".mid" (any other extension is replaced). */
juce::File withMidiExtension (const juce::File& chosen);

/** Writes the file over whatever is at that path. Returns false when it cannot be written. */
bool writeMidiFile (const juce::MidiFile& midi, const juce::File& file);

/** Builds an envelope's MIDI file and asks the user where to save it. Message thread only; the
    object must outlive the dialog it opens. */
class EnvelopeMidiExporter
{
public:
    explicit EnvelopeMidiExporter (InstanceState& processor) : owner (processor) {}

    void exportEnvelopeMidi (int instance);

    /** Where the dialog starts: the desktop, "KolvaneEnvelope1.mid" and so on. */
    static juce::File defaultFile (int instance);

private:
    InstanceState& owner;
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace kolvane
