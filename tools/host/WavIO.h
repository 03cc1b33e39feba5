#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace kolvane::host
{
/** Reads a WAV file into a buffer; false when the file is not a readable WAV. */
bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate);

/** Writes a 32-bit float WAV file; false when it cannot be written. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace kolvane::host
