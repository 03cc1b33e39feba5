/*
 * Builds the factory catalogue as JSON text. For each design, in catalogue order, presetDocument
 * runs the design on a processor of its own, turns the result into XML and prunes it. No state
 * passes from one design to the next, so their order affects just the order of the entries.
 */
#include "MakeFactoryPresets.h"

#include "FactoryPresetDesigns.h"
#include "state/StateDocument.h"

namespace kolvane::presets
{
namespace
{
/** The designed state as a document with only the parameters the design moved. */
juce::String presetDocument (const Design& design)
{
    if (! design.build)
        return {};

    KolvaneAudioProcessor processor;
    Designer designer (processor);
    design.build (designer);
    // A factory preset is one pattern: the bank it loads into is that pattern twelve times.
    for (size_t index = 1; index < processor.patterns.size(); ++index)
        processor.patterns[index].copyFrom (processor.pattern);

    auto document = buildStateDocument (processor, false);
    for (auto* child = document->getFirstChildElement(); child != nullptr;)
    {
        // Fetched before the removal below, which deletes the child and its link to the next one.
        auto* next = child->getNextElement();
        if (child->hasTagName ("PARAM"))
        {
            const auto id = child->getStringAttribute ("id");
            auto* parameter = processor.parameters.getParameter (id);
            // An explicitly set parameter stays even at its default, and so does an id the
            // processor doesn't know. The tolerance applies to normalised 0..1 values.
            if (parameter != nullptr && ! designer.parametersSet().contains (id)
                && std::abs (parameter->getValue() - parameter->getDefaultValue()) < 1.0e-6f)
                document->removeChildElement (child, true);
        }
        child = next;
    }

    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    format.lineWrapLength = 100000;
    return document->toString (format);
}
} // namespace

juce::String makeFactoryPresetsJson()
{
    juce::Array<juce::var> entries;
    for (const auto& design : factoryDesigns())
    {
        // The var made from this pointer below takes shared ownership, so nothing here deletes it.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", design.id);
        entry->setProperty ("name", design.name);
        entry->setProperty ("category", design.category);
        entry->setProperty ("author", "Norrvik");
        entry->setProperty ("description", design.description);
        entry->setProperty ("xml", presetDocument (design));
        entries.add (juce::var (entry));
    }
    return juce::JSON::toString (juce::var (entries), false) + "\n";
}
} // namespace kolvane::presets
