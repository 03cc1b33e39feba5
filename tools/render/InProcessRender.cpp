/*
 * Renders by way of files: state and input are written to temporary files, runStateTool is called
 * with their paths, and the audio, timings and MIDI it leaves are read back into the result.
 * stateDocumentOf supplies the kind of XML document that renderInProcess takes, from a live
 * plug-in.
 */
#include "InProcessRender.h"

#include "MidiEventsJson.h"
#include "PluginHost.h"
#include "PluginSetup.h"
#include "WavIO.h"

namespace kolvane::render
{
bool renderInProcess (const juce::XmlElement& stateDocument, const juce::AudioBuffer<float>& input, double rate,
                      const Options& o, host::RenderResult& result, juce::String& error)
{
    // Each TemporaryFile deletes its file when it goes out of scope, so every return cleans up.
    // They must outlive both the tool run and the reads below.
    juce::TemporaryFile state (".xml"), in (".wav"), out (".wav"), report (".json");
    if (! stateDocument.writeTo (state.getFile()) || ! host::writeWav (in.getFile(), input, rate))
    {
        error = "cannot write temporary files in " + state.getFile().getParentDirectory().getFullPathName();
        return false;
    }

    juce::StringArray arguments { "--in", state.getFile().getFullPathName(), "--render", in.getFile().getFullPathName(),
                                  "--out", out.getFile().getFullPathName(), "--report", report.getFile().getFullPathName(),
                                  "--rate", juce::String (rate), "--block", juce::String (o.block),
                                  "--bpm", juce::String (o.bpm), "--playing", o.stopped ? "0" : "1",
                                  "--playhead", o.noPlayHead ? "0" : "1" };
    if (o.midiInFile != juce::File())
        arguments.addArray ({ "--midi-in", o.midiInFile.getFullPathName() });
    for (int envelope : o.mapLearn)
        arguments.addArray ({ "--map-learn", juce::String (envelope) });
    if (! runStateTool (arguments, error))
        return false;

    double outRate = 0.0;
    if (const auto problem = host::readWav (out.getFile(), result.output, outRate); problem.isNotEmpty())
    {
        error = "the in-process render " + problem;
        return false;
    }
    // A missing report or field does not fail the render here: JUCE turns an absent value into 0,
    // so the times then read as 0.
    const auto parsed = juce::JSON::parse (report.getFile());
    result.cpuSeconds = parsed["cpuSeconds"];
    result.worstBlockSeconds = parsed["worstBlockSeconds"];
    result.midiOut = tools::midiEventsFromVar (parsed["midi"]);
    return true;
}

std::unique_ptr<juce::XmlElement> stateDocumentOf (juce::AudioPluginInstance& plugin, juce::String& error)
{
    // getXmlFromBinary gives null when the chunk lacks the header JUCE puts before XML stored as
    // binary.
    const auto chunk = host::getPluginChunk (plugin);
    auto document = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    if (document == nullptr)
        error = "the plug-in's state is not a document the in-process render can use";
    return document;
}
} // namespace kolvane::render
