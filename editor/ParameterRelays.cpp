/*
 * Builds one web view relay and one attachment per parameter, then hands the relays out in groups
 * as browser options. The constructor walks the shared parameters before the envelopes, the
 * envelope groups and the remaining shared ones, and add() picks the relay type from the
 * parameter's spec. Each relay carries its envelope instance, or -1, and the two option methods
 * select by that tag while keeping the build order.
 */
#include "editor/ParameterRelays.h"

#include "editor/PageParameterOrder.h"
#include "state/ParameterLayout.h"

namespace kolvane
{

ParameterRelays::ParameterRelays (juce::AudioProcessorValueTreeState& parameters)
{
    relays.reserve ((size_t) numParameters);
    auto addShared = [&] (size_t from, size_t to)
    {
        for (auto i = from; i < to; ++i)
            add (parameters, sharedParameters[i].id, -1);
    };

    // With 14 shared parameters in front, three groups of 21 and 25 behind, the list comes to 102
    // relays.
    addShared (0, sharedParametersBeforeEnvelopes);
    for (int instance = 0; instance < numEnvelopes; ++instance)
    {
        for (const auto* base : envelopeParameterBases)
            add (parameters, instanceParameterId (base, instance), instance);
        for (const auto& target : envelopeTargets)
            add (parameters, instanceParameterId (target.switchId, instance), instance);
    }
    addShared (sharedParametersBeforeEnvelopes, sharedParameters.size());

    jassert ((int) relays.size() == numParameters);
}

void ParameterRelays::add (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, int envelopeInstance)
{
    // The id must exist in the tree, since each attachment below takes the parameter by reference.
    auto* parameter = parameters.getParameter (id);
    jassert (parameter != nullptr);

    Relay relay;
    relay.id = id;
    relay.envelopeInstance = envelopeInstance;
    const auto* spec = findParameterSpec (id);
    jassert (spec != nullptr);
    switch (spec != nullptr ? spec->kind : ParameterKind::continuous)
    {
        case ParameterKind::continuous:
            relay.slider = std::make_unique<juce::WebSliderRelay> (id);
            attachments.push_back (std::make_shared<juce::WebSliderParameterAttachment> (*parameter, *relay.slider, nullptr));
            break;
        case ParameterKind::toggle:
            relay.toggle = std::make_unique<juce::WebToggleButtonRelay> (id);
            attachments.push_back (std::make_shared<juce::WebToggleButtonParameterAttachment> (*parameter, *relay.toggle, nullptr));
            break;
        case ParameterKind::choice:
            relay.comboBox = std::make_unique<juce::WebComboBoxRelay> (id);
            attachments.push_back (std::make_shared<juce::WebComboBoxParameterAttachment> (*parameter, *relay.comboBox, nullptr));
            break;
    }
    // Moving the relay, or growing the vector, leaves the relay object itself in place behind its
    // unique_ptr, so the reference its attachment took stays valid.
    relays.push_back (std::move (relay));
}

juce::WebBrowserComponent::Options ParameterRelays::Relay::addTo (juce::WebBrowserComponent::Options options)
{
    if (slider != nullptr)
        return options.withOptionsFrom (*slider);
    if (toggle != nullptr)
        return options.withOptionsFrom (*toggle);
    // add() fills one of the three pointers, so the combo box is what remains here.
    return options.withOptionsFrom (*comboBox);
}

juce::WebBrowserComponent::Options ParameterRelays::addSharedRelays (juce::WebBrowserComponent::Options options)
{
    // withOptionsFrom returns new options, so each result must be carried into the next round.
    for (auto& relay : relays)
        if (relay.envelopeInstance < 0)
            options = relay.addTo (std::move (options));
    return options;
}

juce::WebBrowserComponent::Options ParameterRelays::addEnvelopeRelays (juce::WebBrowserComponent::Options options, int instance)
{
    for (auto& relay : relays)
        if (relay.envelopeInstance == instance)
            options = relay.addTo (std::move (options));
    return options;
}
} // namespace kolvane
