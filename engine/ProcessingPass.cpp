// The per-block pass: snapshot, meters, then the per-sample module chain in the user's order.
#include "engine/KolvaneAudioProcessor.h"

#include <algorithm>

using namespace kolvane;

namespace
{
float channelPeak (const juce::AudioBuffer<float>& buffer, int channel, int numSamples)
{
    if (numSamples <= 0 || buffer.hasBeenCleared())
        return 0.0f;
    return buffer.getMagnitude (channel, 0, numSamples);
}
} // namespace

void KolvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    smoothers.mix.setTargetValue (blockParams.mix->load());
    smoothers.filterCutoff.setTargetValue (blockParams.filterCutoff->load());
    smoothers.filterResonance.setTargetValue (blockParams.filterResonance->load());
    smoothers.driveAmount.setTargetValue (blockParams.driveAmount->load());
    smoothers.driveOutputLevel.setTargetValue (blockParams.driveOutputLevel->load());
    smoothers.filterMix.setTargetValue (blockParams.filterMix->load());
    smoothers.satMix.setTargetValue (blockParams.satMix->load());
    smoothers.limiterCeiling.setTargetValue (blockParams.limiterCeiling->load());
    smoothers.limiterDrive.setTargetValue (blockParams.limiterDrive->load());

    if (numChannels > 0)
    {
        const float left = channelPeak (buffer, 0, numSamples);
        inputPeakLeft.store (left);
        inputPeakRight.store (numChannels > 1 ? channelPeak (buffer, 1, numSamples) : left);
    }

    std::array<int, numModules> order {};
    for (size_t slot = 0; slot < order.size(); ++slot)
        order[slot] = std::clamp (tabOrder[slot].load (std::memory_order_relaxed), 0, numModules - 1);

    if (numChannels == 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        smoothers.driveOutputLevel.getNextValue();
        smoothers.filterCutoff.getNextValue();
        smoothers.filterResonance.getNextValue();
        const float mix = smoothers.mix.getNextValue();
        smoothers.filterMix.getNextValue();
        smoothers.satMix.getNextValue();

        const float dryLeft = left[i];
        const float dryRight = right != nullptr ? right[i] : dryLeft;
        float wetLeft = dryLeft;
        float wetRight = dryRight;

        for (const int kind : order)
        {
            switch (kind)
            {
                case moduleFilter:
                case moduleSaturation:
                case moduleResonator:
                case moduleFreeze:
                default:
                    // Modules pass audio through until they are built.
                    break;
            }
        }

        left[i] = dryLeft + (wetLeft - dryLeft) * mix;
        if (right != nullptr)
            right[i] = dryRight + (wetRight - dryRight) * mix;
    }

    const float outLeft = channelPeak (buffer, 0, numSamples);
    outputPeakLeft.store (outLeft);
    outputPeakRight.store (numChannels > 1 ? channelPeak (buffer, 1, numSamples) : outLeft);
}
