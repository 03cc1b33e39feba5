#pragma once

#include "BlockRender.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

namespace kolvane::host
{
/** Loads the first plug-in of a VST3 bundle and prepares it for stereo processing.
    Call on the message thread; returns null with a reason in `error` when it fails. */
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error);

/** Switches the plug-in's second input bus (its sidechain) on with `channels`, as a host does when the
    user routes a sidechain. False when the plug-in has no such bus or refuses the layout. */
bool enableSidechain (juce::AudioPluginInstance& plugin,
                      const juce::AudioChannelSet& channels = juce::AudioChannelSet::stereo());

/** The VST3 parameter id the framework's wrapper derives from a parameter's string id. */
juce::uint32 vst3ParameterId (const juce::String& stringId);

/** The wrapper adds a bypass parameter and one parameter per MIDI controller; these are not the plug-in's own. */
bool isWrapperParameter (juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter& parameter);

/** The plug-in's own parameters in host order. */
std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin);

/** The plug-in parameter with this string id, found through its VST3 id; null when there is none. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& stringId);

/** Sets a parameter from the plain value the state document stores: 0..1, a choice's index, a switch's 0/1. */
void setPlainValue (juce::AudioProcessorParameter& parameter, float plainValue);

/** The plug-in's own state chunk (what its getStateInformation wrote), taken out of the state the
    VST3 host keeps for it. Empty when there is none. */
juce::MemoryBlock getPluginChunk (juce::AudioPluginInstance& plugin);

/** Hands a chunk to the plug-in the way a VST3 host restores a project. */
void setPluginChunk (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk);

} // namespace kolvane::host
