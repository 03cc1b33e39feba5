#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kolvane::formats
{
/** One factory preset as a host sees it: its names and the state chunk the plug-in writes once the
    preset is loaded the way the page loads it. */
struct HostPreset
{
    juce::String id;   // without the "factory:" prefix
    juce::String name;
    juce::String category;
    juce::String description;
    juce::MemoryBlock chunk;
};

/** Every factory preset, each loaded into a fresh plug-in instance through the preset library. */
std::vector<HostPreset> loadFactoryPresets (juce::String& error);

/** A saved state document (a user preset file or a host chunk's document) as one preset named
    `name`, its chunk written by a fresh instance that has read the document. */
std::optional<HostPreset> loadDocumentPreset (const juce::File& document, const juce::String& name, juce::String& error);

/** The component state the framework's VST3 wrapper writes around a chunk: the chunk, then the
    wrapper's own private data (its bypass switch), its length and a closing tag. */
juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& chunk);

/** The plug-in's VST3 class id (the processor component) as the 32 hex digits preset files use. */
juce::String vst3ClassIdString();

/** A .vstpreset file: the 'VST3' header, the component state ('Comp'), an empty controller state
    ('Cont', the wrapper's controller keeps none) and the preset's description ('Info'), then the
    chunk list. */
juce::MemoryBlock vstPresetFile (const HostPreset& preset);

/** The preset's LV2 description: its URI, label and the state the LV2 wrapper stores. */
juce::String lv2PresetUri (const HostPreset& preset);
juce::String lv2PresetManifestEntry (const HostPreset& preset);
juce::String lv2PresetStateTurtle (const HostPreset& preset);

/** A bundle of its own holding one preset, for a user's LV2 folder: its manifest.ttl (the preset's
    entry with the prefixes it needs) and the preset's state file. */
juce::String lv2UserPresetManifest (const HostPreset& preset);

/** The bundle's manifest with the framework's program presets left out (the plug-in has one
    program, "Default", which would stand beside the library) and the factory presets added. */
juce::String lv2ManifestWithPresets (const juce::String& manifest, const std::vector<HostPreset>& presets);
} // namespace kolvane::formats
