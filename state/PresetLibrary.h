#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kolvane
{
class InstanceState;

/** One row of the preset catalogue. */
struct PresetEntry
{
    juce::String id, name, source, category, author, description;
    bool readOnly = false;
    juce::File file;  // user presets only
    juce::String xml; // factory presets only; empty means the initial state
};

/** The outcome of a preset operation, as the page is told it. */
struct PresetResult
{
    bool ok = false;
    juce::String presetId;
    juce::String error;
    bool needsOverwrite = false;
};

/** Keeps only A-Z, a-z, 0-9, space, '-' and '_', trims, and keeps at most 64 characters. */
juce::String sanitizePresetName (const juce::String& text);

/** The per-user folder that holds the user presets, one XML file per preset. */
juce::File getUserPresetFolder();

/** The factory presets compiled into the plug-in, as JSON text. */
juce::String factoryPresetsJson();

/** Factory presets from a JSON document, user presets from a folder, and the operations on them.
    Nothing is cached: every call reads the resource and the folder afresh. Message thread only. */
class PresetLibrary
{
public:
    explicit PresetLibrary (InstanceState& processor);
    PresetLibrary (InstanceState& processor, juce::File userFolder, juce::String factoryJson);

    std::vector<PresetEntry> buildPresetCatalogue() const;
    PresetResult loadPreset (const juce::String& id);
    PresetResult savePreset (const juce::String& name, bool overwrite);
    PresetResult deletePreset (const juce::String& id);

    const juce::File& userFolder() const noexcept { return folder; }

private:
    /** The preset file of a "user:" id, or an error when the name is invalid or the file is missing. */
    juce::File userPresetFile (const juce::String& id, juce::String& error) const;

    InstanceState& processor;
    juce::File folder;
    juce::String factoryJson;
};
} // namespace kolvane
