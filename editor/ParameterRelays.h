#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

namespace kolvane
{
/** The framework's relay for every parameter (slider, toggle or combo box after the parameter's
    kind), each bound to its parameter by the matching attachment. The page talks through its own
    parameter events; the relays keep the framework's channel open as well. */
class ParameterRelays
{
public:
    explicit ParameterRelays (juce::AudioProcessorValueTreeState& parameters);

    /** Adds the relays outside the envelope groups to the web view's options. */
    juce::WebBrowserComponent::Options addSharedRelays (juce::WebBrowserComponent::Options options);
    /** Adds the 21 relays of one envelope instance (0..2). */
    juce::WebBrowserComponent::Options addEnvelopeRelays (juce::WebBrowserComponent::Options options, int instance);

    int size() const noexcept { return (int) relays.size(); }

private:
    struct Relay
    {
        juce::String id;
        int envelopeInstance = -1; // -1: not in an envelope group
        std::unique_ptr<juce::WebSliderRelay> slider;
        std::unique_ptr<juce::WebToggleButtonRelay> toggle;
        std::unique_ptr<juce::WebComboBoxRelay> comboBox;

        juce::WebBrowserComponent::Options addTo (juce::WebBrowserComponent::Options options);
    };

    void add (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, int envelopeInstance);

    // Attachments point at relays, so they are declared after them and go first.
    std::vector<Relay> relays;
    std::vector<std::shared_ptr<void>> attachments;
};
} // namespace kolvane
