/*
 * Turns the parsed options into a checked list of jobs, and later sums up finished renders as a
 * table. planJobs expands the inputs, decides whether the run is a batch, checks the named files,
 * builds the jobs and last compares their outputs with the inputs and with each other. The batch
 * decision comes early because it changes what --out means: a folder in a batch, one file
 * otherwise. After rendering, measure makes a row from an output buffer and summaryTable lays the
 * rows out.
 */
#include "Jobs.h"

#include "FileChecks.h"
#include "WavIO.h"

#include <cmath>

namespace kolvane::render
{
namespace
{
// hasFileExtension ignores case, so LOOP.WAV counts as well.
bool isWavName (const juce::File& file) { return file.hasFileExtension ("wav"); }

/** The inputs the --in arguments name: files as given, folders as the WAV files directly inside them
    in name order. */
bool expandInputs (const Options& o, juce::Array<juce::File>& files, bool& sawFolder, juce::String& error)
{
    for (const auto& named : o.inFiles)
    {
        if (! named.isDirectory())
        {
            // Taken as named, whatever its extension and even if it does not exist; checkInput
            // judges it later.
            files.add (named);
            continue;
        }
        // A folder makes the run a batch even when it holds one WAV file, so the meaning of --out
        // does not change with the folder's contents.
        sawFolder = true;
        auto inFolder = named.findChildFiles (juce::File::findFiles, false);
        inFolder.removeIf ([] (const juce::File& f) { return ! isWavName (f); });
        if (inFolder.isEmpty())
        {
            error = tools::fileProblem (named, "is a folder with no .wav files in it");
            return false;
        }
        // findChildFiles promises no order, so sorting is what keeps the job order steady.
        inFolder.sort();
        files.addArray (inFolder);
    }
    return true;
}

/** Checks an input file and finds the rate it renders at. */
bool checkInput (const juce::File& file, const Options& o, double& rate, juce::String& error)
{
    // Each check runs only while `problem` is empty, so the first fault is the one reported and
    // the header of an unreadable file is not inspected. The comparison allows half a hertz of
    // difference: with --rate 48000 a 44100 Hz file is refused. `rate` changes only on success.
    auto problem = tools::whyNotReadable (file);
    host::WavInfo info;
    if (problem.isEmpty())
        problem = host::inspectWav (file, info);
    if (problem.isEmpty() && o.rateGiven && std::abs (info.sampleRate - o.rate) > 0.5)
        problem = "runs at " + juce::String (info.sampleRate) + " Hz, not at the " + juce::String (o.rate)
                  + " Hz given with --rate (leave --rate out to render at the file's rate)";
    if (problem.isNotEmpty())
    {
        error = tools::fileProblem (file, problem);
        return false;
    }
    rate = info.sampleRate;
    return true;
}

bool checkOutput (const juce::File& file, const char* option, juce::String& error)
{
    if (file == juce::File())
        return true;
    if (const auto problem = tools::whyNotWritable (file); problem.isNotEmpty())
    {
        error = tools::fileProblem (file, juce::String (option) + " " + problem);
        return false;
    }
    return true;
}

// The logarithm of zero is not finite, so silence is handled apart and summaryTable prints it as
// text. A gain of 0.5 gives about -6.02.
float decibels (float gain) { return gain > 0.0f ? 20.0f * std::log10 (gain) : -INFINITY; }
} // namespace

// `error` must be empty on entry, because the batch branch tests it to see whether a rule was
// broken. On failure `jobs` may be partly filled and is not to be rendered.
bool planJobs (const Options& o, const juce::StringArray& factoryPresets, std::vector<Job>& jobs, bool& batch,
               juce::String& error)
{
    jobs.clear();
    juce::Array<juce::File> inputs;
    bool sawFolder = false;
    if (! expandInputs (o, inputs, sawFolder, error))
        return false;

    const bool everyPreset = o.preset == Options::allPresets;
    batch = inputs.size() > 1 || sawFolder || everyPreset;

    // An option that names a single file cannot serve several renders, so each such option is
    // refused here, and the first one found is reported.
    if (batch)
    {
        const char* what = everyPreset ? "with --preset all" : "with several inputs";
        if (everyPreset && inputs.size() > 1)
            error = "--preset all renders one input; name one file with --in or use --signal";
        else if (o.midiOutFile != juce::File())
            error = juce::String ("--midi-out names one file and does not go ") + what;
        else if (o.saveStateFile != juce::File())
            error = juce::String ("--save-state names one file and does not go ") + what;
        else if (o.exportEnvelope.isNotEmpty())
            error = juce::String ("--export-env names one file and does not go ") + what;
        else if (o.outFile != juce::File())
            if (const auto problem = tools::whyNotWritableFolder (o.outFile); problem.isNotEmpty())
                error = tools::fileProblem (o.outFile, "--out names the folder for the rendered files, and it " + problem);
        if (error.isNotEmpty())
            return false;
    }
    else if (! checkOutput (o.outFile, "--out", error))
    {
        return false;
    }

    if (! checkOutput (o.midiOutFile, "--midi-out", error) || ! checkOutput (o.saveStateFile, "--save-state", error)
        || ! checkOutput (o.exportMidiFile, "--midi-file", error))
        return false;
    if (o.sidechainFile != juce::File())
    {
        auto problem = tools::whyNotReadable (o.sidechainFile);
        host::WavInfo info;
        if (problem.isEmpty())
            problem = host::inspectWav (o.sidechainFile, info);
        if (problem.isNotEmpty())
        {
            error = tools::fileProblem (o.sidechainFile, problem);
            return false;
        }
    }
    if (o.stateFile != juce::File())
        if (const auto problem = tools::whyNotReadable (o.stateFile); problem.isNotEmpty())
        {
            error = tools::fileProblem (o.stateFile, problem);
            return false;
        }

    // The rate for jobs without an input file: the --rate value, or the default from Options.
    const double signalRate = o.rate;
    if (everyPreset)
    {
        // One input serves every preset, so it is checked once and its rate goes into each job. An
        // id such as factory:Warm Pad gives the job name Warm Pad and, when --out is set, the file
        // Warm Pad.wav in that folder.
        double rate = signalRate;
        if (inputs.size() == 1 && ! checkInput (inputs[0], o, rate, error))
            return false;
        for (const auto& id : factoryPresets)
        {
            const auto name = id.fromFirstOccurrenceOf (":", false, false);
            jobs.push_back ({ name, inputs.isEmpty() ? juce::File() : inputs[0], id, rate,
                              o.outFile == juce::File() ? juce::File() : o.outFile.getChildFile (name + ".wav") });
        }
    }
    else if (inputs.isEmpty())
    {
        jobs.push_back ({ o.signal.isEmpty() ? "drums" : o.signal, {}, o.preset, signalRate, o.outFile });
    }
    else
    {
        for (const auto& input : inputs)
        {
            // Set anew for each file, so a folder may mix 44100 and 48000 Hz files as long as
            // --rate is left out.
            double rate = signalRate;
            if (! checkInput (input, o, rate, error))
                return false;
            auto output = o.outFile;
            if (batch && output != juce::File())
                output = o.outFile.getChildFile (input.getFileName());
            jobs.push_back ({ input.getFileName(), input, o.preset, rate, output });
        }
    }

    // Outputs never replace an input or each other: the user's recordings are not ours to overwrite.
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const auto& out = jobs[i].output;
        if (out == juce::File())
            continue;
        // A single output has already been through checkOutput; the file names of a batch are
        // known only now.
        if (batch && out.isDirectory())
        {
            error = tools::fileProblem (out, "is a folder, where the rendered " + jobs[i].name + " would go");
            return false;
        }
        for (const auto& input : inputs)
            if (tools::isSameFile (out, input))
            {
                error = tools::fileProblem (out, "is an input; the rendered file would overwrite it");
                return false;
            }
        // Comparing with earlier jobs alone meets each pair once. Inputs a/kick.wav and b/kick.wav
        // both become kick.wav in the output folder and are caught here, as is one file named
        // twice.
        for (size_t j = 0; j < i; ++j)
            if (jobs[j].output == out)
            {
                error = tools::fileProblem (out, "would be written twice: two inputs have the name " + out.getFileName());
                return false;
            }
    }
    return true;
}

RenderLevels measure (const juce::String& name, const juce::AudioBuffer<float>& output, double audioSeconds,
                      double cpuSeconds)
{
    RenderLevels levels { name };
    const int n = output.getNumSamples();
    // Channels are joined by mean power, not by averaging their levels: RMS values of 0.3 and 0.4
    // give the root of (0.09 + 0.16) / 2, about 0.354. An empty buffer leaves peak and RMS at 0.
    double squares = 0.0;
    for (int ch = 0; ch < output.getNumChannels() && n > 0; ++ch)
    {
        levels.peak = std::max (levels.peak, output.getMagnitude (ch, 0, n));
        const double rms = output.getRMSLevel (ch, 0, n);
        squares += rms * rms;
    }
    if (output.getNumChannels() > 0)
        levels.rms = (float) std::sqrt (squares / output.getNumChannels());
    // 10 seconds of audio in 0.5 seconds of CPU time gives 20. A CPU time of 0 gives 0 instead of
    // a division by zero.
    levels.realtimeFactor = cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0;
    return levels;
}

juce::String summaryTable (const std::vector<RenderLevels>& rows)
{
    int nameWidth = 4;
    for (const auto& row : rows)
        nameWidth = std::max (nameWidth, row.name.length());

    // Pads but does not cut: text longer than its column pushes the rest of the row to the right.
    auto cell = [] (const juce::String& text, int width, bool right)
    {
        const auto padding = juce::String::repeatedString (" ", std::max (0, width - text.length()));
        return right ? padding + text : text + padding;
    };
    auto level = [] (float gain)
    {
        const float db = decibels (gain);
        return std::isfinite (db) ? juce::String (db, 1) : juce::String ("-inf");
    };

    juce::String table;
    table << cell ("name", nameWidth, false) << "  " << cell ("peak dBFS", 9, true) << "  " << cell ("RMS dBFS", 9, true)
          << "  " << cell ("realtime", 9, true) << "\n";
    for (const auto& row : rows)
        table << cell (row.name, nameWidth, false) << "  " << cell (level (row.peak), 9, true) << "  "
              << cell (level (row.rms), 9, true) << "  " << cell (juce::String (row.realtimeFactor, 1) + "x", 9, true)
              << "\n";
    return table;
}
} // namespace kolvane::render
