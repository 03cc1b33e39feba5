#pragma once

#include "engine/KolvaneAudioProcessor.h"

#include <algorithm>

namespace kolvane::test
{
/** A host transport with a fixed tempo and play state. */
struct FakePlayHead : juce::AudioPlayHead
{
    double bpm = 120.0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        return info;
    }
};

/** Sets a parameter from its plain value (0..1, a choice index, a switch's 0 or 1), as the host would. */
inline void setParameter (KolvaneAudioProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.parameters.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

/** A deterministic test signal: different noise on each channel. */
inline juce::AudioBuffer<float> testSignal (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (7);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * (ch == 0 ? 0.9f : 0.4f));
    return buffer;
}

/** Runs a whole signal through the processor in blocks of `blockSize`, in place. */
inline void processInBlocks (KolvaneAudioProcessor& p, juce::AudioBuffer<float>& signal, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, signal.getNumSamples() - start);
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
        p.processBlock (block, midi);
    }
}

/** A processor whose chain is transparent with `mix` at 1: saturation off at unity output gain,
    filter off. Modules under test are switched on by the test. */
inline void makeChainTransparent (KolvaneAudioProcessor& p)
{
    setParameter (p, "mix", 1.0f);
    setParameter (p, "filterEnabled", 0.0f);
    setParameter (p, "satEnabled", 0.0f);
    setParameter (p, "driveOutputLevel", 0.8f); // 0 dB
}
} // namespace kolvane::test
