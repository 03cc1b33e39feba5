#pragma once

// Bringing the loaded plug-in to the settings the command line asks for, in the order a user would:
// a preset, then a saved state, then single values, then sequencer edits.
#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace kolvane::render
{
/** Applies `presetId` (when not empty), the --state file, the --set values and the sequencer edits.
    Returns false with one line in `error` when any of them cannot be used. */
bool setUpPlugin (juce::AudioPluginInstance& plugin, const Options& options, const juce::String& presetId,
                  juce::String& error);

/** A parameter moved by the host during the render: to `plainValue` at the start of the block that
    holds `sample`, where a host's automation reaches a plug-in between blocks. */
struct AutomationPoint
{
    juce::AudioProcessorParameter* parameter = nullptr;
    juce::int64 sample = 0;
    float plainValue = 0.0f;
};

/** Reads the --automate arguments (ID=SAMPLE:VALUE[,SAMPLE:VALUE...]) against the plug-in's
    parameters, in the order of their samples; false with one line in `error` on a bad one. */
bool readAutomation (juce::AudioPluginInstance& plugin, const juce::StringArray& automations,
                     std::vector<AutomationPoint>& points, juce::String& error);

/** Exports an envelope's pattern from the plug-in's current state, as the editor's export does. */
bool exportEnvelope (juce::AudioPluginInstance& plugin, const Options& options, juce::String& error);

/** The ids of the factory presets, in catalogue order, as the plug-in's preset library lists them. */
bool listFactoryPresets (juce::StringArray& ids, juce::String& error);

/** Runs the plug-in's own state code (kolvane-state) for what only it can do; false with its
    message in `error` when it fails. */
bool runStateTool (juce::StringArray arguments, juce::String& error, juce::String* printed = nullptr);
} // namespace kolvane::render
