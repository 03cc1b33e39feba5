#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace kolvane::host
{
/** What a WAV file's header says about its audio. */
struct WavInfo
{
    double sampleRate = 0.0;
    int channels = 0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    juce::int64 frames = 0;
};

/** Reads a WAV file's header and checks that the file can be rendered: one or two channels, a rate
    of 1 kHz to 768 kHz, a sample format the reader knows, some audio, and all the audio the header
    promises. Returns an empty string, or the reason in a few words (the caller adds the file name). */
juce::String inspectWav (const juce::File& file, WavInfo& info);

/** Reads a WAV file that inspectWav accepts into a buffer; returns the reason when it cannot. */
juce::String readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate);

/** Writes a 32-bit float WAV file; false when it cannot be written. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace kolvane::host
