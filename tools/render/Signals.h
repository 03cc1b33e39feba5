#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kolvane::render
{
/** Builds a stereo test input. `kind` is "sine:FREQ", "noise", "impulse", "silence", "drums" or "kick"
    (a kick on every beat);
    the peak level is `levelDb` dBFS (silence stays silent). Returns false for an unknown kind. */
bool makeSignal (const juce::String& kind, double sampleRate, int numSamples, double bpm, float levelDb,
                 juce::AudioBuffer<float>& out);
} // namespace kolvane::render
