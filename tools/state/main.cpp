// kolvane-state: the plug-in's own state code, run outside a host. The render tool calls it for
// the operations that only the plug-in's code can do: loading a preset through the preset library,
// and exporting an envelope's pattern as a MIDI file.
#include "engine/KolvaneAudioProcessor.h"
#include "state/EnvelopeMidiExport.h"
#include "state/PresetLibrary.h"
#include "state/StateDocument.h"

#include <iostream>

namespace
{
const char* const usage =
    "usage: kolvane-state --preset ID --out FILE.xml\n"
    "       kolvane-state --in FILE.xml --export-env N --midi-file FILE.mid [--bpm X]\n";

int fail (const juce::String& message)
{
    std::cerr << "kolvane-state: " << message << "\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::String preset, envelope;
    juce::File in, out, midiFile;
    double bpm = 120.0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (i + 1 >= argc)
            return fail (arg + " needs a value\n" + usage);
        const juce::String value (argv[++i]);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        if (arg == "--preset") preset = value;
        else if (arg == "--out") out = file;
        else if (arg == "--in") in = file;
        else if (arg == "--export-env") envelope = value;
        else if (arg == "--midi-file") midiFile = file;
        else if (arg == "--bpm") bpm = value.getDoubleValue();
        else return fail ("unknown option " + arg + "\n" + usage);
    }

    KolvaneAudioProcessor processor;

    if (preset.isNotEmpty())
    {
        if (out == juce::File())
            return fail (juce::String ("--preset needs --out\n") + usage);
        kolvane::PresetLibrary library (processor);
        const auto result = library.loadPreset (preset);
        if (! result.ok)
            return fail (result.error);
        if (! kolvane::buildStateDocument (processor, true)->writeTo (out))
            return fail ("cannot write " + out.getFullPathName());
        return 0;
    }

    if (envelope.isNotEmpty())
    {
        const int instance = envelope.getIntValue();
        if (! envelope.containsOnly ("0123456789") || instance < 1 || instance > 3)
            return fail ("--export-env expects 1, 2 or 3, got " + envelope);
        if (midiFile == juce::File())
            return fail (juce::String ("--export-env needs --midi-file\n") + usage);
        if (in != juce::File())
        {
            const auto document = juce::parseXML (in);
            if (document == nullptr || ! kolvane::applyStateDocument (processor, *document, true))
                return fail ("cannot use " + in.getFullPathName() + " as a state document");
        }
        processor.hostTempo.store (bpm);
        juce::Random random;
        random.setSeedRandomly();
        const auto midi = kolvane::buildEnvelopeMidiFile (processor, instance - 1, random);
        if (! kolvane::writeMidiFile (midi, kolvane::withMidiExtension (midiFile)))
            return fail ("cannot write " + midiFile.getFullPathName());
        return 0;
    }

    std::cerr << usage;
    return 2;
}
