/*
 * Checks bus layouts and measures the sidechain's level for one block. sidechainBlockPeak takes
 * its pointers from sidechainChannels, which looks up the bus and its place in the buffer on each
 * call, so no state is kept here. A missing or disabled bus becomes two null pointers, then a peak
 * of 0.
 */
#include "engine/SidechainInput.h"

#include <algorithm>

namespace kolvane
{
bool offersSidechain (juce::AudioProcessor::WrapperType wrapper) noexcept
{
    // The framework's LV2 wrapper switches every bus on and lists its channels as plain audio inputs,
    // so hosts would see a four-input plug-in where they expect a stereo effect: LV2 gets no sidechain.
    return wrapper != juce::AudioProcessor::wrapperType_LV2;
}

bool isSupportedLayout (const juce::AudioProcessor::BusesLayout& layout)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    if (layout.outputBuses.size() != 1 || layout.inputBuses.size() < 1 || layout.inputBuses.size() > 2)
        return false;
    if (layout.getMainInputChannelSet() != stereo || layout.getMainOutputChannelSet() != stereo)
        return false;
    // Has to return before the lookup below, as index 1 does not exist with one input bus.
    if (layout.inputBuses.size() == 1)
        return true;
    const auto& sidechain = layout.inputBuses.getReference (sidechainBusIndex);
    return sidechain.isDisabled() || sidechain == stereo || sidechain == juce::AudioChannelSet::mono();
}

bool isSidechainRouted (const juce::AudioProcessor& processor)
{
    const auto* bus = processor.getBus (true, sidechainBusIndex);
    return bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0;
}

std::array<const float*, 2> sidechainChannels (const juce::AudioProcessor& processor, const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto* bus = processor.getBus (true, sidechainBusIndex);
    if (bus == nullptr || ! bus->isEnabled() || buffer.getNumSamples() <= 0)
        return {};
    const int first = bus->getChannelIndexInProcessBlockBuffer (0);
    // The buffer may hold fewer channels than the bus declares. After a stereo main input first is
    // 2, so a stereo sidechain in a 3-channel buffer gives min (2, 1) = 1 and is read as mono.
    const int count = std::min (bus->getNumberOfChannels(), buffer.getNumChannels() - first);
    if (count <= 0)
        return {};
    const float* left = buffer.getReadPointer (first);
    return { left, count > 1 ? buffer.getReadPointer (first + 1) : left };
}

float sidechainBlockPeak (const juce::AudioProcessor& processor, const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto [left, right] = sidechainChannels (processor, buffer);
    // Testing left is enough: the pointers are both null or both set.
    if (left == nullptr || buffer.hasBeenCleared())
        return 0.0f;
    const int n = buffer.getNumSamples();
    auto peak = [n] (const float* channel)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (channel, n);
        // Negating both ends yields the largest magnitude: samples from -0.8 to 0.5 give 0.8.
        return juce::jmax (range.getStart(), -range.getStart(), range.getEnd(), -range.getEnd());
    };
    return std::max (peak (left), peak (right));
}
} // namespace kolvane
