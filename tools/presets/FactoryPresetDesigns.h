#pragma once

#include "engine/KolvaneAudioProcessor.h"

#include <functional>
#include <initializer_list>
#include <vector>

namespace kolvane::presets
{
/** Writes settings into a fresh processor the way a sound designer would dial them in. */
class Designer
{
public:
    explicit Designer (KolvaneAudioProcessor& processor) : p (processor) {}

    Designer& set (const juce::String& id, float plainValue);

    // Step rows: values for steps 0.., the rest keep their defaults. Merges list the steps whose flag is on.
    Designer& cutoff (std::initializer_list<float> values, std::initializer_list<int> waveforms = {},
                      std::initializer_list<int> merges = {});
    Designer& resonance (std::initializer_list<float> values, std::initializer_list<int> waveforms = {},
                         std::initializer_list<int> merges = {});
    Designer& drive (std::initializer_list<float> values, std::initializer_list<int> waveforms = {},
                     std::initializer_list<int> satTypes = {}, std::initializer_list<int> merges = {});
    Designer& freeze (std::initializer_list<float> wets, std::initializer_list<int> reversed = {},
                      std::initializer_list<int> merges = {});
    Designer& resonator (std::initializer_list<int> pitches, std::initializer_list<int> models,
                         std::initializer_list<float> mixes, float structure, float brightness,
                         std::initializer_list<int> merges = {});
    Designer& envelope (int instance, std::initializer_list<float> values, std::initializer_list<int> waveforms = {},
                        std::initializer_list<int> merges = {});

    Designer& lengths (int filter, int drive, int freeze, int resonator);
    Designer& envelopeLength (int instance, int length);
    Designer& grainMs (float ms);
    Designer& order (const char* text);

    /** Routes envelope `instance` (1..3) to target `target` (0..8) with a depth and an output window. */
    Designer& route (int instance, int target, float depth, float minimum = 0.0f, float maximum = 1.0f,
                     bool invert = false);

    /** What envelope `instance` (1..3) follows when its source is the follower. */
    Designer& followerInput (int instance, FollowerInput input);

    /** Every parameter the design set, even to its default value: the preset states it explicitly. */
    const juce::StringArray& parametersSet() const noexcept { return setIds; }

private:
    KolvaneAudioProcessor& p;
    juce::StringArray setIds;
};

struct Design
{
    const char* id;
    const char* name;
    const char* category;
    const char* description;
    std::function<void (Designer&)> build; // empty for "init"
};

/** The factory presets in catalogue order. */
const std::vector<Design>& factoryDesigns();
} // namespace kolvane::presets
