#pragma once

// Two renders need the plug-in's own processor rather than the bundle: the controller learn ramp,
// which only the editor's button can ask for (no state, preset or host chunk can start it), and the
// benchmark, which times the plug-in's processBlock alone, without the VST3 host and wrapper around
// it. For both the tool runs the processor in-process (in kolvane-state) with the same state, the
// same input and the same block loop the VST3 path uses.
#include "BlockRender.h"
#include "Options.h"

namespace kolvane::render
{
/** Renders `input` through the plug-in's processor holding `stateDocument`, with envelopes
    `options.mapLearn` learning (none for a plain render). `result.cpuSeconds` is the processing
    thread's time inside processBlock. Returns false with a reason in `error`. */
bool renderInProcess (const juce::XmlElement& stateDocument, const juce::AudioBuffer<float>& input, double rate,
                      const Options& options, host::RenderResult& result, juce::String& error);

/** The plug-in's state document as the bundle holds it now, or null with a reason in `error`. */
std::unique_ptr<juce::XmlElement> stateDocumentOf (juce::AudioPluginInstance& plugin, juce::String& error);
} // namespace kolvane::render
