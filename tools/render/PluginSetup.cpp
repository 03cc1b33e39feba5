/*
 * Brings a loaded plug-in to the requested settings and reads data back from it, through its
 * parameters and its state chunk. setUpPlugin applies a preset, a state file, single values and
 * sequencer edits in that order; the plug-in itself carries the result from one step to the next,
 * and a failure stops the run without undoing the steps before it. Presets, envelope export and
 * the preset list go through a kolvane-state child process, which exchanges XML in temporary files
 * or text on its output. Failures come back as false with a message in the caller's string.
 */
#include "PluginSetup.h"

#include "FileChecks.h"
#include "PluginHost.h"
#include "StepEdits.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace kolvane::render
{
namespace
{
/** The kolvane-state beside this tool, so that a copied pair of tools (a benchmark's "before") stays
    a pair; else the one this tool was built with. */
juce::File stateTool()
{
    const auto sibling = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("kolvane-state");
    if (sibling.existsAsFile())
        return sibling;
    return juce::File (KOLVANE_STATE_TOOL);
}

/** A parameter's plain value as the command line gives it: a finite decimal number. */
bool isPlainNumber (const juce::String& text)
{
    // The character set keeps out words such as "nan" and "inf"; the finite test then catches an
    // exponent too large for a double.
    return text.isNotEmpty() && text.containsOnly ("0123456789.-+eE") && std::isfinite (text.getDoubleValue());
}

/** Whether the plug-in took a chunk as its state. Applied from two different starting points, a taken
    state leaves the plug-in the same both times; one it refuses leaves each starting point as it was. */
bool pluginTakes (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk)
{
    host::setPluginChunk (plugin, chunk);
    const auto first = host::getPluginChunk (plugin);

    const auto own = host::ownParameters (plugin);
    // With no parameter to move there is no second starting point, so the chunk counts as refused.
    if (own.empty())
        return false;
    // Jumping to the far end changes the value wherever it stood: 0.3 goes to 1 and 0.8 goes to 0.
    own.front()->setValueNotifyingHost (own.front()->getValue() < 0.5f ? 1.0f : 0.0f);
    const auto moved = host::getPluginChunk (plugin);

    host::setPluginChunk (plugin, chunk);
    // The first comparison shows that the move is visible in the state at all; without it, two
    // equal readings would prove nothing. After a refused chunk the moved value is still there, so
    // the last reading differs from the first. On true the plug-in holds the chunk's state; on
    // false it may be left with the moved parameter, and the caller has to restore it.
    return moved != first && host::getPluginChunk (plugin) == first;
}

// On success the plug-in holds the file's state. If the plug-in refuses the state, its earlier one
// is put back, and the result is still true when allowRejectedState is set. An unreadable file
// fails in either case.
bool applyStateFile (juce::AudioPluginInstance& plugin, const Options& o, juce::String& error)
{
    const auto& file = o.stateFile;
    if (const auto problem = tools::whyNotReadable (file); problem.isNotEmpty())
    {
        error = tools::fileProblem (file, problem);
        return false;
    }
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        error = tools::fileProblem (file, "cannot be read");
        return false;
    }

    // A state document is wrapped as the plug-in itself would store it; anything else is taken to be
    // a chunk saved with --save-state.
    juce::MemoryBlock chunk (bytes);
    // A null result only means that the bytes are not XML; they then stay in the chunk exactly as
    // read.
    const auto xml = juce::parseXML (bytes.toString());
    if (xml != nullptr)
    {
        chunk.reset();
        juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    }

    // Taken before the probe, because pluginTakes overwrites the state and moves a parameter.
    const auto before = host::getPluginChunk (plugin);
    if (pluginTakes (plugin, chunk))
    {
        if (! o.quiet)
            std::cerr << "kolvane-render: " << tools::fileProblem (file, "the plug-in took this state") << "\n";
        return true;
    }
    // Undoes the probe, so that a render allowed to go on starts from the settings held before the
    // file.
    host::setPluginChunk (plugin, before);

    const auto reason = xml != nullptr
                            ? "is XML the plug-in does not take as its state (root element <" + xml->getTagName() + ">)"
                            : juce::String ("is neither a state document (XML) nor a state saved with --save-state");
    if (o.allowRejectedState)
    {
        if (! o.quiet)
            std::cerr << "kolvane-render: " << tools::fileProblem (file, reason)
                      << "; rendering with the settings before it (--allow-rejected-state)\n";
        return true;
    }
    error = tools::fileProblem (file, reason + "; --allow-rejected-state renders without it");
    return false;
}

// Values are applied as they are read: a repeated ID ends with its last value, and a bad entry
// leaves the ones before it in place. "cutoff=0.5" splits into the ID "cutoff" and the value 0.5.
bool applySets (juce::AudioPluginInstance& plugin, const juce::StringArray& sets, juce::String& error)
{
    for (const auto& set : sets)
    {
        const auto id = set.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto valueText = set.fromFirstOccurrenceOf ("=", false, false).trim();
        if (id.isEmpty() || ! set.contains ("=") || ! isPlainNumber (valueText))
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
    // With nothing to edit the state is neither read nor written back. For the numeric options a
    // negative value means not given, so 0 is a real edit for swing, threshold, quality and
    // timing; for the pattern, 0 itself means not given.
    if (o.stepEdits.isEmpty() && o.lengthEdits.isEmpty() && o.chanceEdits.isEmpty() && o.order.isEmpty() && ! o.songLock
        && ! o.noteRetrigger && o.followerInputs.isEmpty() && o.pattern == 0 && o.patternTiming < 0 && o.trigger.isEmpty()
        && o.triggerThreshold < 0.0 && o.swing < 0.0 && o.quality < 0)
        return true;

    const auto state = host::getPluginChunk (plugin);
    auto document = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (document == nullptr)
    {
        error = "the plug-in's state is not a document this tool can edit";
        return false;
    }

    // The edits below change only this document. The plug-in gets it at the very end, so a bad
    // argument returns before any sequencer edit has reached the plug-in.
    for (const auto& edit : o.stepEdits)
        if (! applyStepsArgument (*document, edit, error))
            return false;
    for (const auto& edit : o.lengthEdits)
        if (! applyLengthArgument (*document, edit, error))
            return false;
    for (const auto& edit : o.chanceEdits)
        if (! applyChanceArgument (*document, edit, error))
            return false;
    if (o.order.isNotEmpty() && ! applyOrderArgument (*document, o.order, error))
        return false;
    for (const auto& edit : o.followerInputs)
        if (! applyFollowerInputArgument (*document, edit, error))
            return false;
    if (o.songLock)
        document->setAttribute ("songPositionLock", "1");
    if (o.noteRetrigger)
        document->setAttribute ("noteRetrigger", "1");
    // Comes after the noteRetrigger option and overrides it: with both that option and the trigger
    // "main", noteRetrigger ends as 0 and triggerSource as "main". "midi" sets noteRetrigger to 1
    // and drops triggerSource.
    if (o.trigger.isNotEmpty())
    {
        document->setAttribute ("noteRetrigger", o.trigger == "midi" ? "1" : "0");
        if (o.trigger == "main" || o.trigger == "sidechain")
            document->setAttribute ("triggerSource", o.trigger);
        else
            document->removeAttribute ("triggerSource");
    }
    if (o.triggerThreshold >= 0.0)
        document->setAttribute ("triggerThreshold", o.triggerThreshold);
    // The option is a percentage and the document holds a fraction: 25 is stored as 0.25.
    if (o.swing >= 0.0)
        document->setAttribute ("stepSwing", o.swing / 100.0);
    if (o.quality >= 0)
        document->setAttribute ("quality", o.quality);
    if (o.patternTiming >= 0)
        document->setAttribute ("patternTiming", o.patternTiming);
    if (o.pattern > 0)
    {
        // The pattern a state names plays from its first sample.
        auto* parameter = document->getChildByAttribute ("id", "pattern");
        if (parameter == nullptr)
        {
            parameter = document->createNewChildElement ("PARAM");
            parameter->setAttribute ("id", "pattern");
        }
        // Patterns count from 1 on the command line and from 0 in the state, so pattern 3 is
        // stored as 2.
        parameter->setAttribute ("value", o.pattern - 1);
    }

    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*document, edited);
    host::setPluginChunk (plugin, edited);
    return true;
}

/** Loads a preset through the plug-in's preset library and hands the resulting state to the plug-in. */
bool applyPreset (juce::AudioPluginInstance& plugin, const juce::String& id, juce::String& error)
{
    // The file is deleted when this object goes out of scope, on every return path, so the XML has
    // to be parsed before the function ends.
    juce::TemporaryFile document (".xml");
    if (! runStateTool ({ "--preset", id, "--out", document.getFile().getFullPathName() }, error))
        return false;
    const auto xml = juce::parseXML (document.getFile());
    if (xml == nullptr)
    {
        error = "the preset " + id + " gave no state document";
        return false;
    }
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    host::setPluginChunk (plugin, chunk);
    return true;
}
} // namespace

bool runStateTool (juce::StringArray arguments, juce::String& error, juce::String* printed)
{
    // The program comes first in the argument list. The array is a copy, so the caller's list
    // stays as it was.
    arguments.insert (0, stateTool().getFullPathName());
    juce::ChildProcess tool;
    if (! tool.start (arguments))
    {
        error = "cannot run " + arguments[0];
        return false;
    }
    // Reads to the end of the output before waiting: a child that fills the pipe blocks until
    // someone reads it, and a wait without a time limit would then never return.
    const auto output = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (-1);
    if (tool.getExitCode() != 0)
    {
        // Keeps what follows the tool's own prefix, so "kolvane-state: bad id" becomes "bad id".
        // Output without that prefix gives an empty string here, and the whole output is reported
        // instead.
        error = output.trim().fromFirstOccurrenceOf ("kolvane-state: ", false, false);
        if (error.isEmpty())
            error = arguments[0] + " failed: " + output.trim();
        return false;
    }
    if (printed != nullptr)
        *printed = output;
    return true;
}

// Points are appended to the vector, and those read before a bad argument stay in it. They hold
// bare pointers to the plug-in's parameters, so they must not outlive the plug-in.
bool readAutomation (juce::AudioPluginInstance& plugin, const juce::StringArray& automations,
                     std::vector<AutomationPoint>& points, juce::String& error)
{
    for (const auto& automation : automations)
    {
        const auto id = automation.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto list = juce::StringArray::fromTokens (automation.fromFirstOccurrenceOf ("=", false, false), ",", "");
        auto malformed = [&]
        {
            error = "--automate expects ID=SAMPLE:VALUE[,SAMPLE:VALUE...], got " + automation;
            return false;
        };
        if (id.isEmpty() || ! automation.contains ("=") || list.isEmpty())
            return malformed();
        auto* parameter = host::findParameter (plugin, id);
        if (parameter == nullptr)
        {
            error = "the plug-in has no parameter " + id;
            return false;
        }
        for (const auto& point : list)
        {
            const auto sampleText = point.upToFirstOccurrenceOf (":", false, false).trim();
            const auto valueText = point.fromFirstOccurrenceOf (":", false, false).trim();
            // Digits alone rule out negative positions, and 12 of them at most keep the number
            // well inside 64 bits.
            if (! point.contains (":") || sampleText.isEmpty() || ! sampleText.containsOnly ("0123456789")
                || sampleText.length() > 12 || ! isPlainNumber (valueText))
                return malformed();
            points.push_back ({ parameter, sampleText.getLargeIntValue(), valueText.getFloatValue() });
        }
    }
    // Points of several parameters end up in one list by time. The stable sort keeps points on the
    // same sample in command-line order, so the one given last also comes last.
    std::stable_sort (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });
    return true;
}

// Later steps win: a single value replaces the one from the preset or state file, and the
// sequencer edits start from a state read after those values were set. A default-constructed file
// means that no state file was given.
bool setUpPlugin (juce::AudioPluginInstance& plugin, const Options& o, const juce::String& presetId, juce::String& error)
{
    if (presetId.isNotEmpty() && ! applyPreset (plugin, presetId, error))
        return false;
    if (o.stateFile != juce::File() && ! applyStateFile (plugin, o, error))
        return false;
    return applySets (plugin, o.sets, error) && applySequencerEdits (plugin, o, error);
}

bool exportEnvelope (juce::AudioPluginInstance& plugin, const Options& o, juce::String& error)
{
    // Read from the plug-in at this moment, so whatever setUpPlugin applied before is part of the
    // export.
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

bool listFactoryPresets (juce::StringArray& ids, juce::String& error)
{
    juce::String printed;
    if (! runStateTool ({ "--list-presets", "factory" }, error, &printed))
        return false;
    // One id per line. They are added to what the array already holds, and the emptiness test
    // below counts those entries too.
    ids.addLines (printed);
    ids.trim();
    ids.removeEmptyStrings();
    if (ids.isEmpty())
        error = "the plug-in lists no factory presets";
    return ids.size() > 0;
}
} // namespace kolvane::render
