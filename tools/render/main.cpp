// kolvane-render: renders audio through the built VST3 bundle, the way a host does.
#include "EditorSession.h"
#include "FileChecks.h"
#include "InProcessRender.h"
#include "Jobs.h"
#include "MidiEventsJson.h"
#include "Options.h"
#include "PluginHost.h"
#include "PluginSetup.h"
#include "Progress.h"
#include "Signals.h"
#include "WavIO.h"

#include <iostream>
#include <optional>

using namespace kolvane;
using render::Options;

namespace
{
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
            // Main buses as named, any other bus (the sidechain) off.
            auto layout = plugin.getBusesLayout();
            for (auto& bus : layout.inputBuses)
                bus = juce::AudioChannelSet::disabled();
            for (auto& bus : layout.outputBuses)
                bus = juce::AudioChannelSet::disabled();
            layout.inputBuses.getReference (0) = sets[in];
            layout.outputBuses.getReference (0) = sets[out];
            layouts->setProperty (juce::String (names[in]) + ">" + names[out], plugin.checkBusesLayoutSupported (layout));
        }
    object->setProperty ("layouts", juce::var (layouts));
    auto withSidechain = plugin.getBusesLayout();
    withSidechain.inputBuses.getReference (0) = withSidechain.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (withSidechain.inputBuses.size() > 1)
        withSidechain.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    object->setProperty ("stereoSidechain", withSidechain.inputBuses.size() > 1 && plugin.checkBusesLayoutSupported (withSidechain));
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

bool writeMidiFile (const juce::File& file, const juce::MidiMessageSequence& events, double rate, double bpm)
{
    constexpr int ticksPerQuarter = 960;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm)), 0.0);
    for (const auto* holder : events)
    {
        // The event's time becomes its tick (addEvent would add the tick to the time in samples).
        auto message = holder->message;
        message.setTimeStamp (std::floor (message.getTimeStamp() / rate * bpm / 60.0 * ticksPerQuarter));
        track.addEvent (message);
    }
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (track);

    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && midi.writeTo (stream);
}

render::EditorShowing editorShowing (const Options& o)
{
    render::EditorShowing how;
    how.pageSeconds = o.editorSeconds;
    how.shot = o.shotFile;
    how.blockSize = o.block;
    how.bpm = o.bpm;
    how.playing = ! o.stopped;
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

juce::var summary (const host::RenderResult& result, double seconds, const juce::String& name)
{
    auto* object = new juce::DynamicObject();
    if (name.isNotEmpty())
        object->setProperty ("name", name);
    juce::Array<juce::var> peaks, rms;
    for (int ch = 0; ch < result.output.getNumChannels(); ++ch)
    {
        const int n = result.output.getNumSamples();
        peaks.add (n > 0 ? result.output.getMagnitude (ch, 0, n) : 0.0f);
        rms.add (n > 0 ? result.output.getRMSLevel (ch, 0, n) : 0.0f);
    }
    object->setProperty ("peak", peaks);
    object->setProperty ("rms", rms);
    object->setProperty ("midi", tools::midiEventsToVar (result.midiOut));
    object->setProperty ("realtimeFactor", result.cpuSeconds > 0.0 ? seconds / result.cpuSeconds : 0.0);
    object->setProperty ("worstBlockMs", 1000.0 * result.worstBlockSeconds);
    return juce::var (object);
}

/** Puts the --sidechain file or --sidechain-signal beside the main input: channels 0 and 1 the main
    input (a mono one on both), 2 and 3 the sidechain (likewise), cut or padded with silence to the
    main input's length, as a sidechain track beside it would be. */
bool addSidechain (const render::Job& job, const Options& o, juce::AudioBuffer<float>& input, juce::String& error)
{
    juce::AudioBuffer<float> sidechain;
    if (o.sidechainFile != juce::File())
    {
        double rate = 0.0;
        if (auto problem = host::readWav (o.sidechainFile, sidechain, rate); problem.isNotEmpty()
            || std::abs (rate - job.rate) > 0.5)
        {
            if (problem.isEmpty())
                problem = "runs at " + juce::String (rate) + " Hz, not at the " + juce::String (job.rate)
                          + " Hz of the main input; the tool does not resample";
            error = tools::fileProblem (o.sidechainFile, problem);
            return false;
        }
    }
    else if (! render::makeSignal (o.sidechainSignal, job.rate, input.getNumSamples(), o.bpm, o.levelDb, sidechain))
    {
        error = "--sidechain-signal: unknown signal " + o.sidechainSignal;
        return false;
    }

    const int n = input.getNumSamples();
    juce::AudioBuffer<float> both (4, n);
    both.clear();
    for (int ch = 0; ch < 2; ++ch)
    {
        if (input.getNumChannels() > 0)
            both.copyFrom (ch, 0, input, std::min (ch, input.getNumChannels() - 1), 0, n);
        if (sidechain.getNumChannels() > 0)
            both.copyFrom (ch + 2, 0, sidechain, std::min (ch, sidechain.getNumChannels() - 1), 0,
                           std::min (n, sidechain.getNumSamples()));
    }
    input = std::move (both);
    return true;
}

/** The input of one render, the file or the test signal, followed by `--tail` seconds of silence
    so that a reverberant setting can ring out. A mono file stays mono: the host loop feeds its one
    channel to both inputs, as a host does with a mono source on a stereo insert. */
bool makeInput (const render::Job& job, const Options& o, juce::AudioBuffer<float>& input, juce::String& error)
{
    const double signalSamples = job.input == juce::File() ? o.seconds * job.rate : 0.0;
    const double tailSamples = o.tail * job.rate;
    if (signalSamples + tailSamples > (double) std::numeric_limits<int>::max() / 2)
    {
        error = "the render would be too long for one piece; use fewer --seconds or less --tail";
        return false;
    }

    if (job.input != juce::File())
    {
        double rate = 0.0;
        if (const auto problem = host::readWav (job.input, input, rate); problem.isNotEmpty())
        {
            error = tools::fileProblem (job.input, problem);
            return false;
        }
    }
    else if (! render::makeSignal (o.signal.isEmpty() ? "drums" : o.signal, job.rate, (int) std::llround (signalSamples),
                                   o.bpm, o.levelDb, input))
    {
        error = "unknown signal " + o.signal;
        return false;
    }

    const int length = input.getNumSamples();
    if ((double) length + tailSamples > (double) std::numeric_limits<int>::max() / 2)
    {
        error = tools::fileProblem (job.input, "with the --tail is too long for one piece");
        return false;
    }
    input.setSize (input.getNumChannels(), length + (int) std::llround (tailSamples), true, true);
    return o.sidechainFile == juce::File() && o.sidechainSignal.isEmpty() ? true : addSidechain (job, o, input, error);
}

/** The notes and controllers of a MIDI file, every track, timed in samples at `rate` (the file's own
    tempo map places them). */
/** Runs one input through the plug-in: through the VST3 boundary, or in-process when an envelope's
    learn ramp is asked for (no state can start it, so it cannot cross the boundary). */
bool renderInput (juce::AudioPluginInstance& plugin, const render::Job& job, const Options& o,
                  const juce::AudioBuffer<float>& input, render::Progress& progress, host::RenderResult& result,
                  juce::String& error)
{
    if (! o.mapLearn.isEmpty() && input.getNumSamples() > 0)
    {
        const auto document = render::stateDocumentOf (plugin, error);
        return document != nullptr && render::renderInProcess (*document, input, job.rate, o, result, error);
    }

    plugin.prepareToPlay (job.rate, o.block);
    host::FixedPlayHead playHead;
    playHead.bpm = o.bpm;
    playHead.playing = ! o.stopped;
    playHead.present = ! o.noPlayHead;
    playHead.startPpq = o.startPpq;
    playHead.loopStart = o.loopStart;
    playHead.loopEnd = o.loopEnd;
    playHead.sampleRate = job.rate;

    juce::MidiMessageSequence notes;
    if (o.midiInFile != juce::File() && ! host::readMidiNotes (o.midiInFile, job.rate, notes, error))
        return false;

    std::vector<render::AutomationPoint> automation;
    if (! render::readAutomation (plugin, o.automations, automation, error))
        return false;
    size_t nextPoint = 0;
    auto moveParameters = [&] (int start, int size)
    {
        for (; nextPoint < automation.size() && automation[nextPoint].sample < start + size; ++nextPoint)
            host::setPlainValue (*automation[nextPoint].parameter, automation[nextPoint].plainValue);
    };

    progress.start (job.name, job.rate);
    result = host::render (plugin, input, playHead, [&] (int) { return o.block; },
                           [&] (int done, int total) { progress.update (done, total); }, &notes, moveParameters);
    progress.finish();
    plugin.releaseResources();
    return true;
}

bool writeOutputs (juce::AudioPluginInstance& plugin, const render::Job& job, const Options& o,
                   const host::RenderResult& result, juce::String& error)
{
    auto cannotWrite = [&] (const juce::File& file)
    {
        error = tools::fileProblem (file, "cannot be written");
        return false;
    };
    if (job.output != juce::File() && ! host::writeWav (job.output, result.output, job.rate))
        return cannotWrite (job.output);
    if (o.midiOutFile != juce::File() && ! writeMidiFile (o.midiOutFile, result.midiOut, job.rate, o.bpm))
        return cannotWrite (o.midiOutFile);
    if (o.saveStateFile != juce::File())
    {
        const auto state = host::getPluginChunk (plugin);
        o.saveStateFile.deleteFile();
        if (! o.saveStateFile.replaceWithData (state.getData(), state.getSize()))
            return cannotWrite (o.saveStateFile);
    }
    return true;
}

/** The benchmark's figures. The realtime factor is the plug-in's own processBlock, run in-process
    with the state the bundle holds: through the bundle, the VST3 host's and wrapper's work per call
    (event lists, parameter queues, bus maps) would count too, and at small blocks that is a large
    share which no change to the plug-in can touch. The bundle's figure follows for comparison, and
    the two renders must agree sample for sample, or the comparison would be of different work. */
bool printBench (juce::AudioPluginInstance& plugin, const Options& o, const juce::AudioBuffer<float>& input,
                 double rate, const host::RenderResult& bundle, juce::String& error)
{
    const auto document = render::stateDocumentOf (plugin, error);
    host::RenderResult own;
    if (document == nullptr || ! render::renderInProcess (*document, input, rate, o, own, error))
        return false;

    const double audioSeconds = input.getNumSamples() / rate;
    auto factor = [audioSeconds] (double cpu) { return juce::String (cpu > 0.0 ? audioSeconds / cpu : 0.0, 1); };
    std::cout << "realtime factor: " << factor (own.cpuSeconds) << "\n";
    std::cout << "worst block: " << juce::String (1000.0 * own.worstBlockSeconds, 3) << " ms of "
              << juce::String (1000.0 * o.block / rate, 3) << " ms\n";
    std::cout << "through the VST3 bundle: realtime factor " << factor (bundle.cpuSeconds) << ", worst block "
              << juce::String (1000.0 * bundle.worstBlockSeconds, 3) << " ms\n";

    bool same = own.output.getNumSamples() == bundle.output.getNumSamples();
    for (int ch = 0; same && ch < juce::jmin (own.output.getNumChannels(), bundle.output.getNumChannels()); ++ch)
        same = std::equal (own.output.getReadPointer (ch), own.output.getReadPointer (ch) + own.output.getNumSamples(),
                           bundle.output.getReadPointer (ch));
    std::cout << "in-process output equals the bundle's: " << (same ? "yes" : "no") << "\n";
    if (! same)
        error = "the in-process render differs from the bundle's, so the figures measure different work";
    return same;
}

/** Renders every job: one input, several, or every factory preset. Every file is checked before the
    first render starts, so a long batch does not stop half-way over a bad name. */
int renderJobs (const Options& o)
{
    juce::String error;
    juce::StringArray factoryPresets;
    if (o.preset == Options::allPresets && ! render::listFactoryPresets (factoryPresets, error))
        return fail (error);

    std::vector<render::Job> jobs;
    bool batch = false;
    if (! render::planJobs (o, factoryPresets, jobs, batch, error))
        return fail (error);
    if (batch && o.outFile != juce::File() && ! o.outFile.isDirectory())
        if (const auto created = o.outFile.createDirectory(); created.failed())
            return fail (tools::fileProblem (o.outFile, "cannot be created: " + created.getErrorMessage()));

    render::Progress progress (! o.quiet);
    std::vector<render::RenderLevels> rows;
    juce::Array<juce::var> summaries;
    // The plug-in's state once set up, handed to the next instance that needs the same preset.
    std::optional<juce::MemoryBlock> settled;
    juce::String settledPreset;

    for (const auto& job : jobs)
    {
        const juce::String prefix = batch ? job.name + ": " : "";
        auto plugin = host::loadVst3 (o.plugin, job.rate, o.block, error);
        if (plugin == nullptr)
            return fail (error);
        const bool withSidechain = o.sidechainFile != juce::File() || o.sidechainSignal.isNotEmpty();
        if (withSidechain && ! host::enableSidechain (*plugin))
            return fail ("the plug-in did not take a stereo sidechain input");

        if (settled.has_value() && settledPreset == job.preset)
        {
            host::setPluginChunk (*plugin, *settled);
        }
        else
        {
            if (! render::setUpPlugin (*plugin, o, job.preset, error))
                return fail (prefix + error);
            settled = host::getPluginChunk (*plugin);
            settledPreset = job.preset;
        }
        if (o.exportEnvelope.isNotEmpty() && ! render::exportEnvelope (*plugin, o, error))
            return fail (error);

        juce::AudioBuffer<float> input;
        host::RenderResult result;
        if (! makeInput (job, o, input, error) || ! renderInput (*plugin, job, o, input, progress, result, error)
            || ! writeOutputs (*plugin, job, o, result, error))
            return fail (prefix + error);

        const double audioSeconds = input.getNumSamples() / job.rate;
        rows.push_back (render::measure (job.name, result.output, audioSeconds, result.cpuSeconds));
        summaries.add (summary (result, audioSeconds, batch ? job.name : juce::String()));
        if (o.bench && ! batch && ! printBench (*plugin, o, input, job.rate, result, error))
            return fail (prefix + error);
    }

    if (o.json)
        std::cout << juce::JSON::toString (batch ? juce::var (summaries) : summaries.getFirst(), true) << "\n";
    else if (batch)
        std::cout << render::summaryTable (rows);
    return 0;
}

/** Shows the real editor through the bundle, with the plug-in set up as for a render. */
int runEditor (const Options& o)
{
    juce::String error;
    auto plugin = host::loadVst3 (o.plugin, o.rate, o.block, error);
    if (plugin == nullptr)
        return fail (error);
    if (! render::setUpPlugin (*plugin, o, o.preset, error))
        return fail (error);
    auto how = editorShowing (o);
    how.pageSeconds = juce::jmax (0.0, o.editorSeconds < 0.0 ? 2.0 : o.editorSeconds);
    return render::runEditorSession (*plugin, how);
}

int run (const Options& o)
{
    if (o.cycles > 0)
        return runCycles (o);

    if (o.listParams || o.info)
    {
        juce::String error;
        auto plugin = host::loadVst3 (o.plugin, o.rate, o.block, error);
        if (plugin == nullptr)
            return fail (error);
        if (o.listParams)
            listParameters (*plugin, o.all);
        else
        {
            // What the plug-in says of itself once it holds the state it would render (its latency
            // follows the Quality a state or --quality sets).
            if (! render::setUpPlugin (*plugin, o, o.preset, error))
                return fail (error);
            std::cout << juce::JSON::toString (pluginInfo (*plugin), true) << "\n";
        }
        return 0;
    }
    if (o.editor)
        return runEditor (o);
    return renderJobs (o);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    render::reportAndIgnoreXErrors();

    Options options;
    options.plugin = defaultBundle();
    juce::String error;
    if (! render::parseOptions (argc, argv, options, error))
        return fail (error + " (--help lists the options)");
    int result = 2;
    try
    {
        result = run (options);
    }
    catch (const std::bad_alloc&)
    {
        result = fail ("not enough memory for this render; try a shorter input or --tail");
    }
    render::reportIgnoredXErrors();
    return result;
}
