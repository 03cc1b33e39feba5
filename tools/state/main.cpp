// kolvane-state: the plug-in's own state code, run outside a host. The render tool calls it for
// the operations that only the plug-in's code can do: loading a preset through the preset library,
// listing the factory presets, exporting an envelope's pattern as a MIDI file, and rendering with a
// controller learn ramp (a request no state can carry, so it is set on the processor directly).
#include "engine/KolvaneAudioProcessor.h"
#include "state/EnvelopeMidiExport.h"
#include "state/PresetLibrary.h"
#include "state/StateDocument.h"

#include "BlockRender.h"
#include "FileChecks.h"
#include "MidiEventsJson.h"
#include "WavIO.h"

#include <iostream>

namespace
{
const char* const usage =
    "usage: kolvane-state --preset ID --out FILE.xml\n"
    "       kolvane-state --list-presets factory\n"
    "       kolvane-state --in FILE.xml --export-env N --midi-file FILE.mid [--bpm X]\n"
    "       kolvane-state --in FILE.xml --render IN.wav --out OUT.wav --report FILE.json --rate HZ --block N\n"
    "                     --bpm X --playing 0|1 --playhead 0|1 --map-learn N (repeatable) [--midi-in FILE.mid]\n";

// Returns the exit code, so that a caller can report and leave in one statement.
int fail (const juce::String& message)
{
    std::cerr << "kolvane-state: " << message << "\n";
    return 2;
}

struct Arguments
{
    // The envelope number stays text so that exportEnvelope can reject stray characters; an empty
    // string means the option was not given.
    juce::String preset, envelope, listPresets;
    juce::File in, out, midiFile, midiIn, render, report;
    double bpm = 120.0, rate = 48000.0;
    int block = 512;
    bool playing = true, playHead = true;
    // Envelope numbers as typed, counted from 1; render turns them into indices.
    juce::Array<int> mapLearn;
};

/** A user preset's file, checked the way the render tool checks the files it is given, so that a
    missing, empty or unreadable preset is named with its path. */
juce::String userPresetProblem (const juce::String& id)
{
    // An empty result means only that no problem was found here. A name that is empty or that
    // sanitizing would change is not looked up on disk; loadPreset then passes the id to the
    // library, whose own error is reported.
    const auto name = id.fromFirstOccurrenceOf ("user:", false, false);
    if (name.isEmpty() || kolvane::sanitizePresetName (name) != name)
        return {};
    const auto file = kolvane::getUserPresetFolder().getChildFile (name + ".xml");
    if (const auto problem = kolvane::tools::whyNotReadable (file); problem.isNotEmpty())
        return "user preset \"" + name + "\": " + kolvane::tools::fileProblem (file, problem);
    // Readability was checked just above, so a failed parse here can be blamed on the content.
    if (juce::parseXML (file) == nullptr)
        return "user preset \"" + name + "\": " + kolvane::tools::fileProblem (file, "is not an XML document");
    return {};
}

// The preset reaches the file by way of the processor: the library loads it there, then the state
// document is built from that same processor. Writing before the load has succeeded would save the
// state of a fresh instance.
int loadPreset (KolvaneAudioProcessor& processor, const Arguments& a)
{
    if (a.out == juce::File())
        return fail (juce::String ("--preset needs --out\n") + usage);
    if (a.preset.startsWith ("user:"))
        if (const auto problem = userPresetProblem (a.preset); problem.isNotEmpty())
            return fail (problem);
    kolvane::PresetLibrary library (processor);
    const auto result = library.loadPreset (a.preset);
    if (! result.ok)
        return fail (a.preset + ": " + result.error);
    if (! kolvane::buildStateDocument (processor, true)->writeTo (a.out))
        return fail ("cannot write " + a.out.getFullPathName());
    return 0;
}

// Prints one id per line for entries whose source equals the given text exactly. A source that
// matches nothing prints nothing and still exits with 0.
int listPresets (KolvaneAudioProcessor& processor, const Arguments& a)
{
    kolvane::PresetLibrary library (processor);
    for (const auto& entry : library.buildPresetCatalogue())
        if (entry.source == a.listPresets)
            std::cout << entry.id << "\n";
    return 0;
}

int exportEnvelope (KolvaneAudioProcessor& processor, const Arguments& a)
{
    const int instance = a.envelope.getIntValue();
    // getIntValue reads "2x" as 2, so the digit check is what turns such text away; it also
    // refuses a minus sign.
    if (! a.envelope.containsOnly ("0123456789") || instance < 1 || instance > 3)
        return fail ("--export-env expects 1, 2 or 3, got " + a.envelope);
    if (a.midiFile == juce::File())
        return fail (juce::String ("--export-env needs --midi-file\n") + usage);
    // No host runs here to supply a tempo, so --bpm, or its default of 120, is stored before the
    // file is built.
    processor.hostTempo.store (a.bpm);
    // Seeded anew on each run, so whatever the export draws from it can differ between two runs
    // with the same state.
    juce::Random random;
    random.setSeedRandomly();
    // The option counts envelopes from 1 and the builder from 0: --export-env 3 passes 2.
    const auto midi = kolvane::buildEnvelopeMidiFile (processor, instance - 1, random);
    if (! kolvane::writeMidiFile (midi, kolvane::withMidiExtension (a.midiFile)))
        return fail ("cannot write " + a.midiFile.getFullPathName());
    return 0;
}

/** Runs the input through the processor as the VST3 host would, with the learn requests set. */
int render (KolvaneAudioProcessor& processor, const Arguments& a)
{
    juce::AudioBuffer<float> input;
    double inputRate = 0.0;
    if (const auto problem = kolvane::host::readWav (a.render, input, inputRate); problem.isNotEmpty())
        return fail (kolvane::tools::fileProblem (a.render, problem));

    auto stereo = processor.getBusesLayout(); // the sidechain stays off, as the VST3 host loads it
    stereo.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    stereo.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    // The layout is settled before prepareToPlay, because a JUCE processor's buses must not change
    // while it is prepared.
    processor.setBusesLayout (stereo);
    processor.setRateAndBufferSizeDetails (a.rate, a.block);
    processor.prepareToPlay (a.rate, a.block);
    // Sets the flags before the first block is processed. The number is shifted to an index and
    // clamped to the three envelopes: 3 sets index 2, and so does 7.
    for (int envelope : a.mapLearn)
        processor.envelopes[(size_t) juce::jlimit (0, 2, envelope - 1)].mapLearnRequest.store (true);

    kolvane::host::FixedPlayHead playHead;
    playHead.bpm = a.bpm;
    playHead.playing = a.playing;
    playHead.present = a.playHead;
    playHead.sampleRate = a.rate;
    juce::MidiMessageSequence notes;
    juce::String error;
    if (a.midiIn != juce::File() && ! kolvane::host::readMidiNotes (a.midiIn, a.rate, notes, error))
        return fail (error);
    // Each block has the size given by --block, the empty argument leaves out the progress
    // callback, and notes stays empty without --midi-in.
    const auto result = kolvane::host::render (processor, input, playHead, [&] (int) { return a.block; }, {}, &notes);
    processor.releaseResources();

    if (! kolvane::host::writeWav (a.out, result.output, a.rate))
        return fail ("cannot write " + a.out.getFullPathName());
    // The raw pointer is reference counted: the juce::var made below takes it over and frees it.
    auto* report = new juce::DynamicObject();
    report->setProperty ("cpuSeconds", result.cpuSeconds);
    report->setProperty ("worstBlockSeconds", result.worstBlockSeconds);
    report->setProperty ("midi", kolvane::tools::midiEventsToVar (result.midiOut));
    if (! a.report.replaceWithText (juce::JSON::toString (juce::var (report))))
        return fail ("cannot write " + a.report.getFullPathName());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last: the processor further down needs JUCE running
    // for its whole life.
    juce::ScopedJuceInitialiser_GUI juce;

    Arguments a;
    // Options come strictly in pairs, the second increment of i consuming the value. An option at
    // the end of the line therefore fails even if its name is unknown, and for a repeated option
    // the last value wins, except that --map-learn collects them.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (i + 1 >= argc)
            return fail (arg + " needs a value\n" + usage);
        const juce::String value (argv[++i]);
        // Resolved for whichever option this is, but used only by those that take a path. A
        // relative path counts from the working directory; an absolute one is kept as it is.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        if (arg == "--preset") a.preset = value;
        else if (arg == "--list-presets") a.listPresets = value;
        else if (arg == "--out") a.out = file;
        else if (arg == "--in") a.in = file;
        else if (arg == "--export-env") a.envelope = value;
        else if (arg == "--midi-file") a.midiFile = file;
        else if (arg == "--bpm") a.bpm = value.getDoubleValue();
        else if (arg == "--render") a.render = file;
        else if (arg == "--report") a.report = file;
        else if (arg == "--rate") a.rate = value.getDoubleValue();
        else if (arg == "--block") a.block = value.getIntValue();
        else if (arg == "--playing") a.playing = value.getIntValue() != 0;
        else if (arg == "--playhead") a.playHead = value.getIntValue() != 0;
        else if (arg == "--map-learn") a.mapLearn.add (value.getIntValue());
        else if (arg == "--midi-in") a.midiIn = file;
        else return fail ("unknown option " + arg + "\n" + usage);
    }

    KolvaneAudioProcessor processor;

    // The first matching operation runs and ends the program, in the order preset, list, export,
    // render. The first two return before --in is looked at.
    if (a.preset.isNotEmpty())
        return loadPreset (processor, a);
    if (a.listPresets.isNotEmpty())
        return listPresets (processor, a);

    // Export and render work on the state loaded here; without --in they use that of a newly
    // constructed processor.
    if (a.in != juce::File())
    {
        const auto document = juce::parseXML (a.in);
        if (document == nullptr || ! kolvane::applyStateDocument (processor, *document, true))
            return fail ("cannot use " + a.in.getFullPathName() + " as a state document");
    }
    if (a.envelope.isNotEmpty())
        return exportEnvelope (processor, a);
    if (a.render != juce::File())
    {
        // Text that is not a number reads as 0, so "--block abc" is refused here, whereas leaving
        // out --rate or --block passes with 48000 and 512.
        if (a.rate < 1000.0 || a.rate > 768000.0 || a.block < 1 || a.block > 65536 || a.out == juce::File()
            || a.report == juce::File())
            return fail (juce::String ("--render needs --out, --report, a rate and a block size\n") + usage);
        return render (processor, a);
    }

    // Reached when no operation was asked for, even if --in loaded well; the exit code matches
    // that of fail.
    std::cerr << usage;
    return 2;
}
