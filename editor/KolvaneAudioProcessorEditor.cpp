#include "editor/KolvaneAudioProcessorEditor.h"

KolvaneAudioProcessorEditor::KolvaneAudioProcessorEditor (KolvaneAudioProcessor& p)
    : AudioProcessorEditor (p), processor (p)
{
    setSize (1000, 680);
}

void KolvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff15171c));
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.setFont (22.0f);
    g.drawFittedText ("Kolvane " + juce::String (JucePlugin_VersionString), getLocalBounds(), juce::Justification::centred, 1);
}
