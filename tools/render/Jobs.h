#pragma once

// What one call renders: one input, several files, a folder of files, or every factory preset.
#include "Options.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kolvane::render
{
/** One render: an input (a WAV file, or the test signal when `input` is unset), the preset to load
    first, the rate to run at and the file to write (unset: nothing is written). */
struct Job
{
    juce::String name;
    juce::File input;
    juce::String preset;
    double rate = 48000.0;
    juce::File output;
};

/** Checks every file the options name (inputs, their WAV headers, outputs, MIDI and state files)
    and lists the renders. `factoryPresets` are the ids --preset all goes through. Returns false with
    one line in `error`, naming the file and what is wrong with it, before anything is rendered. */
bool planJobs (const Options& options, const juce::StringArray& factoryPresets, std::vector<Job>& jobs, bool& batch,
               juce::String& error);

/** The level and speed of one finished render, for the summary table. */
struct RenderLevels
{
    juce::String name;
    float peak = 0.0f, rms = 0.0f; // over both channels, linear
    double realtimeFactor = 0.0;
};

RenderLevels measure (const juce::String& name, const juce::AudioBuffer<float>& output, double audioSeconds,
                      double cpuSeconds);

/** A plain-text table: name, peak and RMS in dBFS, realtime factor. */
juce::String summaryTable (const std::vector<RenderLevels>& rows);
} // namespace kolvane::render
