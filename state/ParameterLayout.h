#pragma once

#include "modulation/StepData.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <string_view>
#include <vector>

namespace kolvane
{
inline constexpr int numParameters = 102;
inline constexpr int numEnvelopeTargets = 9;

enum class ParameterKind
{
    continuous,
    toggle,
    choice
};

/** One host parameter: everything the layout needs to create it. */
struct ParameterSpec
{
    juce::String id;
    juce::String name;
    ParameterKind kind;
    float step = 0.0f;              // interval of a continuous parameter
    float defaultValue = 0.0f;      // plain value: 0..1, a choice index or 0/1
    juce::StringArray labels;       // choices only
};

// Label lists shared by several parameters.
const juce::StringArray& divisionLabels();
const juce::StringArray& waveformLabels();
const juce::StringArray& saturationTypeLabels();
const juce::StringArray& resonatorTypeLabels();
const juce::StringArray& limiterTypeLabels();
const juce::StringArray& envelopeSourceLabels();
const juce::StringArray& patternLabels(); // "1" to "12"

/** The nine envelope targets: switch id and name of instance 1, and the parameter each one modulates. */
struct EnvelopeTargetSpec
{
    const char* switchId;
    const char* switchName;
    const char* modulatedParameterId;
};
extern const std::array<EnvelopeTargetSpec, numEnvelopeTargets> envelopeTargets;

/** Envelope instance i (0, 1, 2) uses the base id for instance 1 and appends "2" or "3" otherwise. */
juce::String instanceParameterId (const juce::String& base, int instance);
/** "ENV 2 " / "ENV 3 " in front of the base name for the second and third instance. */
juce::String instanceParameterName (const juce::String& base, int instance);

/** All 102 parameters in host order. */
const std::vector<ParameterSpec>& parameterSpecs();

/** The parameter with this id, or null. */
const ParameterSpec* findParameterSpec (const juce::String& id);

/** The base ids of the twelve parameters each envelope instance has besides its target switches,
    in the order the page and the relays list them. */
extern const std::array<const char*, 12> envelopeParameterBases;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace kolvane
