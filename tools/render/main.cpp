// kolvane-render: renders audio through the built VST3 bundle, the way a host does.
#include "EditorSession.h"
#include "PluginHost.h"
#include "Signals.h"
#include "StepEdits.h"
#include "WavIO.h"

#include <iostream>
#include <thread>

using namespace kolvane;

namespace
{
struct Options
{
    juce::File plugin;
    double rate = 48000.0;
    int block = 512;
    double seconds = 4.0;
    double bpm = 120.0;
    bool stopped = false;
    bool noPlayHead = false;
    juce::File inFile;
    juce::String signal = "drums";
    float levelDb = -6.0f;
    juce::StringArray sets;
    juce::StringArray stepEdits, lengthEdits;
    juce::String order;
    juce::StringArray mapLearn;
    juce::String preset;
    juce::String exportEnvelope;
    juce::File exportMidiFile;
    juce::File stateFile;
    juce::File outFile, midiOutFile, saveStateFile;
    bool json = false, listParams = false, all = false, info = false, bench = false;
    int cycles = 0;
    double linger = 0.0;
    bool editor = false;
    double editorSeconds = -1.0; // how long the page stays up; below zero: no waiting for the page
    juce::File shotFile;
};

const char* const usage =
    "usage: kolvane-render [options]\n"
    "  --plugin PATH         the VST3 bundle (default: the one built next to this tool)\n"
    "  --rate HZ --block N --seconds S --bpm X --stopped --no-playhead\n"
    "  --in FILE.wav | --signal sine:FREQ|noise|impulse|silence|tail|drums   --level DB\n"
    "  --set ID=VALUE (repeatable)  --state FILE.xml\n"
    "  --steps NAME=JSON --length NAME=N (repeatable)  --order filter,saturation,resonator,freeze\n"
    "  --map-learn N         envelope N (1..3) sends its one-second controller learn ramp\n"
    "  --preset ID           loads a preset first (factory:NAME or user:NAME)\n"
    "  --export-env N --midi-file FILE.mid   writes envelope N's pattern as a MIDI file\n"
    "      NAME: cutoff resonance drive freeze resonator env1 env2 env3; JSON: [{\"cutoff\":0.2,\"waveform\":6},...]\n"
    "  --out FILE.wav --midi-out FILE.mid --save-state FILE.bin --json\n"
    "  --list-params [--all]  --info  --bench\n"
    "  --editor [SECONDS] [--shot FILE.png]  shows the editor until its page has been up SECONDS\n"
    "                        (default 2) and closes it; --shot saves the screen once the page shows\n"
    "  --cycles N [--linger S] [--editor [SECONDS]]   load and release the plug-in N times\n";

int fail (const juce::String& message)
{
    std::cerr << "kolvane-render: " << message << "\n";
    return 2;
}

juce::File defaultBundle()
{
    const juce::File built (KOLVANE_DEFAULT_BUNDLE);
    if (built.exists())
        return built;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Kolvane.vst3");
}

bool parse (int argc, char** argv, Options& o, juce::String& error)
{
    o.plugin = defaultBundle();
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
            {
                error = arg + " needs a value";
                return {};
            }
            return juce::String (argv[++i]);
        };
        auto file = [&] { return juce::File::getCurrentWorkingDirectory().getChildFile (value()); };

        if (arg == "--plugin") o.plugin = file();
        else if (arg == "--rate") o.rate = value().getDoubleValue();
        else if (arg == "--block") o.block = value().getIntValue();
        else if (arg == "--seconds") o.seconds = value().getDoubleValue();
        else if (arg == "--bpm") o.bpm = value().getDoubleValue();
        else if (arg == "--stopped") o.stopped = true;
        else if (arg == "--no-playhead") o.noPlayHead = true;
        else if (arg == "--in") o.inFile = file();
        else if (arg == "--signal") o.signal = value();
        else if (arg == "--level") o.levelDb = value().getFloatValue();
        else if (arg == "--set") o.sets.add (value());
        else if (arg == "--state") o.stateFile = file();
        else if (arg == "--steps") o.stepEdits.add (value());
        else if (arg == "--length") o.lengthEdits.add (value());
        else if (arg == "--order") o.order = value();
        else if (arg == "--map-learn") o.mapLearn.add (value());
        else if (arg == "--preset") o.preset = value();
        else if (arg == "--export-env") o.exportEnvelope = value();
        else if (arg == "--midi-file") o.exportMidiFile = file();
        else if (arg == "--out") o.outFile = file();
        else if (arg == "--midi-out") o.midiOutFile = file();
        else if (arg == "--save-state") o.saveStateFile = file();
        else if (arg == "--json") o.json = true;
        else if (arg == "--list-params") o.listParams = true;
        else if (arg == "--all") o.all = true;
        else if (arg == "--info") o.info = true;
        else if (arg == "--bench") o.bench = true;
        else if (arg == "--cycles") o.cycles = value().getIntValue();
        else if (arg == "--linger") o.linger = value().getDoubleValue();
        else if (arg == "--editor")
        {
            o.editor = true;
            if (i + 1 < argc && juce::String (argv[i + 1]).containsOnly ("0123456789."))
                o.editorSeconds = juce::String (argv[++i]).getDoubleValue();
        }
        else if (arg == "--shot") o.shotFile = file();
        else if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            std::exit (0);
        }
        else
            error = "unknown option " + arg;

        if (error.isNotEmpty())
            return false;
    }

    if (o.exportEnvelope.isNotEmpty() != (o.exportMidiFile != juce::File()))
        error = "--export-env and --midi-file go together";
    else if (o.rate < 1000.0 || o.rate > 768000.0) error = "--rate must be between 1000 and 768000";
    else if (o.block < 1 || o.block > 65536) error = "--block must be between 1 and 65536";
    else if (o.seconds < 0.0 || o.seconds > 3600.0) error = "--seconds must be between 0 and 3600";
    else if (o.bpm <= 0.0 || o.bpm > 999.0) error = "--bpm must be above 0 and at most 999";
    return error.isEmpty();
}

void listParameters (juce::AudioPluginInstance& plugin, bool all)
{
    int index = 0;
    for (auto* parameter : plugin.getParameters())
    {
        if (! all && host::isWrapperParameter (plugin, *parameter))
            continue;
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        std::cout << ++index << '\t' << (hosted != nullptr ? hosted->getParameterID() : juce::String()) << '\t'
                  << parameter->getName (1024) << '\t' << juce::String (parameter->getDefaultValue(), 6) << '\t'
                  << parameter->getNumSteps() << '\n';
    }
}

juce::var pluginInfo (juce::AudioPluginInstance& plugin)
{
    const auto description = plugin.getPluginDescription();
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", description.name);
    object->setProperty ("vendor", description.manufacturerName);
    object->setProperty ("version", description.version);
    object->setProperty ("category", description.category);

    auto* layouts = new juce::DynamicObject();
    const juce::AudioChannelSet sets[] = { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() };
    const char* names[] = { "mono", "stereo" };
    for (int in = 0; in < 2; ++in)
        for (int out = 0; out < 2; ++out)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (sets[in]);
            layout.outputBuses.add (sets[out]);
            layouts->setProperty (juce::String (names[in]) + ">" + names[out], plugin.checkBusesLayoutSupported (layout));
        }
    object->setProperty ("layouts", juce::var (layouts));
    object->setProperty ("acceptsMidi", plugin.acceptsMidi());
    object->setProperty ("producesMidi", plugin.producesMidi());
    object->setProperty ("latencySamples", plugin.getLatencySamples());
    object->setProperty ("tailSeconds", plugin.getTailLengthSeconds());
    object->setProperty ("numParameters", (int) host::ownParameters (plugin).size());
    object->setProperty ("numHostParameters", plugin.getParameters().size());
    // Asks for the editor the way hosts do when they list plug-ins: through a view they never show.
    object->setProperty ("hasEditor", plugin.hasEditor());
    return juce::var (object);
}

bool applyState (juce::AudioPluginInstance& plugin, const juce::File& file, juce::String& error)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }

    // A state document is wrapped as the plug-in itself would store it; anything else is taken to be
    // a chunk saved with --save-state.
    if (auto xml = juce::parseXML (bytes.toString()))
    {
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (*xml, wrapped);
        host::setPluginChunk (plugin, wrapped);
    }
    else
    {
        host::setPluginChunk (plugin, bytes);
    }
    return true;
}

bool applySets (juce::AudioPluginInstance& plugin, const juce::StringArray& sets, juce::String& error)
{
    for (const auto& set : sets)
    {
        const auto id = set.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto valueText = set.fromFirstOccurrenceOf ("=", false, false).trim();
        if (id.isEmpty() || ! set.contains ("=") || ! valueText.containsOnly ("0123456789.-+eE"))
        {
            error = "--set expects ID=VALUE, got " + set;
            return false;
        }
        auto* parameter = host::findParameter (plugin, id);
        if (parameter == nullptr)
        {
            error = "the plug-in has no parameter " + id;
            return false;
        }
        host::setPlainValue (*parameter, valueText.getFloatValue());
    }
    return true;
}

/** Step data, lengths and the module order only cross the plug-in boundary inside the state, so
    they are edited there: read the plug-in's state, change it, hand it back. */
bool applySequencerEdits (juce::AudioPluginInstance& plugin, const Options& o, juce::String& error)
{
    if (o.stepEdits.isEmpty() && o.lengthEdits.isEmpty() && o.order.isEmpty() && o.mapLearn.isEmpty())
        return true;

    const auto state = host::getPluginChunk (plugin);
    auto document = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (document == nullptr)
    {
        error = "the plug-in's state is not a document this tool can edit";
        return false;
    }

    for (const auto& edit : o.stepEdits)
        if (! render::applyStepsArgument (*document, edit, error))
            return false;
    for (const auto& edit : o.lengthEdits)
        if (! render::applyLengthArgument (*document, edit, error))
            return false;
    if (o.order.isNotEmpty() && ! render::applyOrderArgument (*document, o.order, error))
        return false;
    for (const auto& instance : o.mapLearn)
        if (! render::applyMapLearnArgument (*document, instance, error))
            return false;

    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*document, edited);
    host::setPluginChunk (plugin, edited);
    return true;
}

juce::File stateTool()
{
    const juce::File built (KOLVANE_STATE_TOOL);
    if (built.existsAsFile())
        return built;
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("kolvane-state");
}

/** Runs the plug-in's own state code (kolvane-state) for what only it can do. */
bool runStateTool (juce::StringArray arguments, juce::String& error)
{
    arguments.insert (0, stateTool().getFullPathName());
    juce::ChildProcess tool;
    if (! tool.start (arguments))
    {
        error = "cannot run " + arguments[0];
        return false;
    }
    const auto printed = tool.readAllProcessOutput().trim();
    tool.waitForProcessToFinish (60000);
    if (tool.getExitCode() != 0)
    {
        error = printed.fromFirstOccurrenceOf ("kolvane-state: ", false, false);
        return false;
    }
    return true;
}

/** Loads a preset through the plug-in's preset library and hands the resulting state to the plug-in. */
bool applyPreset (juce::AudioPluginInstance& plugin, const juce::String& id, juce::String& error)
{
    juce::TemporaryFile document (".xml");
    if (! runStateTool ({ "--preset", id, "--out", document.getFile().getFullPathName() }, error))
        return false;
    const auto xml = juce::parseXML (document.getFile());
    if (xml == nullptr)
    {
        error = "the preset gave no state document";
        return false;
    }
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    host::setPluginChunk (plugin, chunk);
    return true;
}

/** Exports an envelope's pattern from the plug-in's current state, as the editor's export does. */
bool exportEnvelope (juce::AudioPluginInstance& plugin, const Options& o, juce::String& error)
{
    const auto chunk = host::getPluginChunk (plugin);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    juce::TemporaryFile document (".xml");
    if (xml == nullptr || ! xml->writeTo (document.getFile()))
    {
        error = "cannot read the plug-in's state";
        return false;
    }
    return runStateTool ({ "--in", document.getFile().getFullPathName(), "--export-env", o.exportEnvelope,
                           "--midi-file", o.exportMidiFile.getFullPathName(), "--bpm", juce::String (o.bpm) },
                         error);
}

bool writeMidiFile (const juce::File& file, const juce::MidiMessageSequence& events, double rate, double bpm)
{
    constexpr int ticksPerQuarter = 960;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm)), 0.0);
    for (const auto* holder : events)
    {
        const double ticks = holder->message.getTimeStamp() / rate * bpm / 60.0 * ticksPerQuarter;
        track.addEvent (holder->message, std::floor (ticks));
    }
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (track);

    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && midi.writeTo (stream);
}

juce::var summary (const host::RenderResult& result, double seconds)
{
    auto* object = new juce::DynamicObject();
    juce::Array<juce::var> peaks, rms;
    for (int ch = 0; ch < result.output.getNumChannels(); ++ch)
    {
        const int n = result.output.getNumSamples();
        peaks.add (n > 0 ? result.output.getMagnitude (ch, 0, n) : 0.0f);
        rms.add (n > 0 ? result.output.getRMSLevel (ch, 0, n) : 0.0f);
    }
    object->setProperty ("peak", peaks);
    object->setProperty ("rms", rms);

    juce::Array<juce::var> events;
    for (const auto* holder : result.midiOut)
    {
        auto* event = new juce::DynamicObject();
        event->setProperty ("offset", (juce::int64) holder->message.getTimeStamp());
        juce::Array<juce::var> bytes;
        for (int b = 0; b < holder->message.getRawDataSize(); ++b)
            bytes.add ((int) holder->message.getRawData()[b]);
        event->setProperty ("bytes", bytes);
        events.add (juce::var (event));
    }
    object->setProperty ("midi", events);
    object->setProperty ("realtimeFactor", result.cpuSeconds > 0.0 ? seconds / result.cpuSeconds : 0.0);
    object->setProperty ("worstBlockMs", 1000.0 * result.worstBlockSeconds);
    return juce::var (object);
}

render::EditorShowing editorShowing (const Options& o)
{
    render::EditorShowing how;
    how.pageSeconds = o.editorSeconds;
    how.shot = o.shotFile;
    how.blockSize = o.block;
    return how;
}

/** Loads and releases the plug-in again and again in one process, then stays alive a while, as a DAW does. */
int runCycles (const Options& o)
{
    for (int cycle = 0; cycle < o.cycles; ++cycle)
    {
        juce::String error;
        auto plugin = host::loadVst3 (o.plugin, o.rate, o.block, error);
        if (plugin == nullptr)
            return fail (error);

        plugin->prepareToPlay (o.rate, o.block);
        juce::AudioBuffer<float> block (2, o.block);
        juce::MidiBuffer midi;
        for (int n = 0; n < 8; ++n)
        {
            block.clear();
            plugin->processBlock (block, midi);
        }

        if (o.editor)
        {
            const auto report = render::showEditor (*plugin, editorShowing (o));
            std::cout << report.describe() << std::endl;
            if (o.editorSeconds >= 0.0 && ! report.pageShown)
                return fail ("cycle " + juce::String (cycle + 1) + ": " + report.error);
        }

        plugin->releaseResources();
        plugin.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    if (o.linger > 0.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) (o.linger * 1000.0));

    std::cout << "cycles: " << o.cycles << " completed\n";
    return 0;
}

int run (const Options& o)
{
    if (o.cycles > 0)
        return runCycles (o);

    juce::String error;
    auto plugin = host::loadVst3 (o.plugin, o.rate, o.block, error);
    if (plugin == nullptr)
        return fail (error);

    if (o.listParams)
    {
        listParameters (*plugin, o.all);
        return 0;
    }
    if (o.info)
    {
        std::cout << juce::JSON::toString (pluginInfo (*plugin), true) << "\n";
        return 0;
    }

    if (o.preset.isNotEmpty() && ! applyPreset (*plugin, o.preset, error))
        return fail (error);
    if (o.stateFile != juce::File() && ! applyState (*plugin, o.stateFile, error))
        return fail (error);
    if (! applySets (*plugin, o.sets, error))
        return fail (error);
    if (! applySequencerEdits (*plugin, o, error))
        return fail (error);
    if (o.exportEnvelope.isNotEmpty() && ! exportEnvelope (*plugin, o, error))
        return fail (error);
    if (o.editor)
    {
        auto how = editorShowing (o);
        how.pageSeconds = juce::jmax (0.0, o.editorSeconds < 0.0 ? 2.0 : o.editorSeconds);
        return render::runEditorSession (*plugin, how);
    }

    juce::AudioBuffer<float> input;
    double inputRate = o.rate;
    if (o.inFile != juce::File())
    {
        if (! host::readWav (o.inFile, input, inputRate))
            return fail ("cannot read " + o.inFile.getFullPathName() + " as WAV");
        if (std::abs (inputRate - o.rate) > 0.5)
            return fail ("the input runs at " + juce::String (inputRate) + " Hz; pass --rate " + juce::String (inputRate));
    }
    else
    {
        const int numSamples = (int) std::llround (o.seconds * o.rate);
        if (! render::makeSignal (o.signal, o.rate, numSamples, o.bpm, o.levelDb, input))
            return fail ("unknown signal " + o.signal);
    }

    plugin->prepareToPlay (o.rate, o.block);

    host::FixedPlayHead playHead;
    playHead.bpm = o.bpm;
    playHead.playing = ! o.stopped;
    playHead.present = ! o.noPlayHead;
    playHead.sampleRate = o.rate;

    const auto result = host::render (*plugin, input, playHead, [&] (int) { return o.block; });
    const double audioSeconds = input.getNumSamples() / o.rate;

    if (o.outFile != juce::File() && ! host::writeWav (o.outFile, result.output, o.rate))
        return fail ("cannot write " + o.outFile.getFullPathName());
    if (o.midiOutFile != juce::File() && ! writeMidiFile (o.midiOutFile, result.midiOut, o.rate, o.bpm))
        return fail ("cannot write " + o.midiOutFile.getFullPathName());
    if (o.saveStateFile != juce::File())
    {
        const auto state = host::getPluginChunk (*plugin);
        o.saveStateFile.deleteFile();
        if (! o.saveStateFile.replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write " + o.saveStateFile.getFullPathName());
    }

    plugin->releaseResources();

    if (o.json)
        std::cout << juce::JSON::toString (summary (result, audioSeconds), true) << "\n";
    if (o.bench)
    {
        std::cout << "realtime factor: " << juce::String (result.cpuSeconds > 0.0 ? audioSeconds / result.cpuSeconds : 0.0, 1)
                  << "\n";
        const double blockMs = 1000.0 * o.block / o.rate;
        std::cout << "worst block: " << juce::String (1000.0 * result.worstBlockSeconds, 3) << " ms of "
                  << juce::String (blockMs, 3) << " ms\n";
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    render::reportAndIgnoreXErrors();

    Options options;
    juce::String error;
    if (! parse (argc, argv, options, error))
    {
        std::cerr << usage;
        return fail (error);
    }
    const int result = run (options);
    render::reportIgnoredXErrors();
    return result;
}
