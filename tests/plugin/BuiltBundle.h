#pragma once

// The built VST3 bundle as the plug-in-boundary tests load it.
#include "PluginHost.h"

#include <gtest/gtest.h>

namespace kolvane::test
{
/** The bundle loaded by the VST3 host, not yet prepared; a failure to load fails the test. */
inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto plugin = host::loadVst3 (juce::File (KOLVANE_TEST_BUNDLE), rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** Stereo noise at half scale, the same for a given seed. */
inline juce::AudioBuffer<float> bundleNoise (int samples, int seed = 99)
{
    juce::AudioBuffer<float> buffer (2, samples);
    juce::Random random (seed);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    return buffer;
}
} // namespace kolvane::test
