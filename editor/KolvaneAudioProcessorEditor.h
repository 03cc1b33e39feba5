#pragma once

#include "engine/KolvaneAudioProcessor.h"

/** The plug-in window. */
class KolvaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit KolvaneAudioProcessorEditor (KolvaneAudioProcessor&);

    void paint (juce::Graphics&) override;

private:
    KolvaneAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KolvaneAudioProcessorEditor)
};
