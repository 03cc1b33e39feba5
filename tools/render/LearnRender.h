#pragma once

// The controller learn ramp is asked for by the editor's button only; no state, preset or host chunk
// can start it. To render it, the tool runs the plug-in's own processor in-process (in kolvane-state)
// with the same state, the same input and the same block loop the VST3 path uses, and the learn
// request set directly on the envelope.
#include "BlockRender.h"
#include "Options.h"

namespace kolvane::render
{
/** Renders `input` through the plug-in's processor holding `stateDocument`, with envelopes
    `options.mapLearn` learning. Returns false with a reason in `error`. */
bool renderWithMapLearn (const juce::XmlElement& stateDocument, const juce::AudioBuffer<float>& input, double rate,
                         const Options& options, host::RenderResult& result, juce::String& error);
} // namespace kolvane::render
