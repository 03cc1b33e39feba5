#pragma once

// The optional sidechain bus: which bus layouts the plug-in takes, and the block peak the followers
// set to "Sidechain" listen to.
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace kolvane
{
/** Index of the sidechain among the input buses (the main input is bus 0). */
inline constexpr int sidechainBusIndex = 1;

/** Whether the plug-in, loaded as `wrapper`, has a sidechain input beside its stereo input and output
    (off until the host switches it on): every format but LV2 (see the definition). */
bool offersSidechain (juce::AudioProcessor::WrapperType wrapper) noexcept;

/** Stereo main input and output, one optional sidechain that is off, mono or stereo; nothing else. */
bool isSupportedLayout (const juce::AudioProcessor::BusesLayout& layout);

/** Whether the host has switched the sidechain bus on (message thread). */
bool isSidechainRouted (const juce::AudioProcessor& processor);

/** The larger of the sidechain's two channel peaks in this block (a mono sidechain's one channel
    counts for both), or 0 when no sidechain reaches the processor. `buffer` is the host's whole
    buffer, whose non-finite samples have already been silenced. */
float sidechainBlockPeak (const juce::AudioProcessor& processor, const juce::AudioBuffer<float>& buffer) noexcept;
/** The sidechain's left and right channels in `buffer` (a mono sidechain's one channel for both), or
    two null pointers when no sidechain reaches the processor. */
std::array<const float*, 2> sidechainChannels (const juce::AudioProcessor& processor, const juce::AudioBuffer<float>& buffer) noexcept;
} // namespace kolvane
