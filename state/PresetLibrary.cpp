/*
 * Lists, loads, saves and deletes presets, and reports each outcome as a result the page can show.
 * An id's prefix decides the route: "factory:" ids are looked up in the catalogue built from JSON,
 * "user:" ids name an XML file in the user folder. Loading turns either into a state document,
 * applies it to the instance, settles the envelopes and then records the preset as current; saving
 * goes the other way. Ids are checked again on each call, since the folder may have changed since
 * the page listed it.
 */
#include "state/PresetLibrary.h"

#include "state/InstanceState.h"
#include "state/StateDocument.h"
#include "state/TextInput.h"

#include <KolvaneResources.h>

#include <algorithm>

namespace kolvane
{
namespace
{
const juce::String factoryPrefix = "factory:";
const juce::String userPrefix = "user:";

PresetResult failure (const juce::String& message) { return { false, {}, message, false }; }
PresetResult success (const juce::String& id) { return { true, id, {}, false }; }

// Its xml stays empty, which makes loadPreset use the initial state. The id already carries the
// factory prefix.
PresetEntry builtInInit()
{
    PresetEntry init;
    init.id = "factory:init";
    init.name = "Init";
    init.source = "factory";
    init.category = "Essentials";
    init.author = "Norrvik";
    init.description = "Clean starting point";
    init.readOnly = true;
    return init;
}
} // namespace

// Other characters are dropped, not replaced: "A/B: Lead" becomes "AB Lead". Dots and slashes go
// too, so the result is one plain file name. It may be empty, which callers must check. Cleaning a
// cleaned name changes nothing, and userPresetFile relies on that.
juce::String sanitizePresetName (const juce::String& text)
{
    juce::String kept;
    for (auto character : text)
        if ((character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z')
            || (character >= '0' && character <= '9') || character == ' ' || character == '-' || character == '_')
            kept << juce::String::charToString (character);
    // Trimmed again after the cut: a name that ends in a blank could never be loaded by its id.
    return kept.trim().substring (0, 64).trimEnd();
}

// Only names the folder; savePreset creates it when first needed.
juce::File getUserPresetFolder()
{
    // The user's application-data folder (the roaming one on Windows, ~/.config or $XDG_CONFIG_HOME on
    // Linux, ~/Library on macOS), then the same sub-folders everywhere.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Kolvane")
        .getChildFile ("Presets");
}

juce::String factoryPresetsJson()
{
    return juce::String::fromUTF8 (KolvaneResources::factory_presets_json, KolvaneResources::factory_presets_jsonSize);
}

PresetLibrary::PresetLibrary (InstanceState& p) : PresetLibrary (p, getUserPresetFolder(), factoryPresetsJson()) {}

// Reads nothing yet. An empty File means there is no user folder: the catalogue then lists no user
// presets and saving fails. The instance is held by reference and must outlive the library.
PresetLibrary::PresetLibrary (InstanceState& p, juce::File userFolder, juce::String json)
    : processor (p), folder (std::move (userFolder)), factoryJson (std::move (json))
{
}

// Factory presets come first in JSON order, then user presets by name.
std::vector<PresetEntry> PresetLibrary::buildPresetCatalogue() const
{
    std::vector<PresetEntry> entries;

    // Text that does not parse gives a value that is no array, so the loop is skipped and the
    // built-in entry takes over.
    const auto parsed = juce::JSON::parse (factoryJson);
    if (const auto* array = parsed.getArray())
    {
        for (const auto& element : *array)
        {
            if (! element.isObject())
                continue;
            auto text = [&element] (const char* member) { return element.getProperty (member, {}).toString(); };
            // Without an id an entry could not be loaded, and without a name not shown. Other
            // missing members just become empty text.
            if (text ("id").isEmpty() || text ("name").isEmpty())
                continue;

            PresetEntry entry;
            entry.id = factoryPrefix + text ("id");
            entry.name = text ("name");
            entry.source = "factory";
            entry.category = text ("category");
            entry.author = text ("author");
            entry.description = text ("description");
            entry.readOnly = true;
            entry.xml = text ("xml");
            entries.push_back (std::move (entry));
        }
    }
    // Also reached when the array held no usable element, so the catalogue is never empty.
    if (entries.empty())
        entries.push_back (builtInInit());

    std::vector<PresetEntry> users;
    if (folder != juce::File() && folder.isDirectory())
    {
        // Sub-folders are not searched.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.xml"))
        {
            PresetEntry entry;
            entry.name = file.getFileNameWithoutExtension();
            entry.id = userPrefix + entry.name;
            entry.source = "user";
            entry.category = "User";
            entry.file = file;
            users.push_back (std::move (entry));
        }
    }
    // Letter case is ignored, and names that differ only in case keep the order the folder gave
    // them.
    std::stable_sort (users.begin(), users.end(), [] (const PresetEntry& a, const PresetEntry& b)
    {
        return a.name.compareIgnoreCase (b.name) < 0;
    });
    entries.insert (entries.end(), users.begin(), users.end());
    return entries;
}

// Expects an id that starts with "user:". The error is written only on failure, so callers pass in
// an empty string and test that rather than the file.
juce::File PresetLibrary::userPresetFile (const juce::String& id, juce::String& error) const
{
    const auto name = id.substring (userPrefix.length());
    // A name that cleaning would alter is refused, not corrected: "user:../x" would clean to "x",
    // which differs, so no path outside the folder can be reached.
    if (name.isEmpty() || sanitizePresetName (name) != name)
    {
        error = "Invalid user preset identifier.";
        return {};
    }
    const auto file = folder.getChildFile (name + ".xml");
    if (folder == juce::File() || ! file.existsAsFile())
    {
        error = "User preset not found.";
        return {};
    }
    return file;
}

// Both routes only produce a document; a failed parse leaves it null and is caught by the one
// check below.
PresetResult PresetLibrary::loadPreset (const juce::String& id)
{
    std::unique_ptr<juce::XmlElement> document;
    if (id.startsWith (factoryPrefix))
    {
        const auto catalogue = buildPresetCatalogue();
        const auto entry = std::find_if (catalogue.begin(), catalogue.end(), [&id] (const PresetEntry& e)
        {
            return e.id == id && e.source == "factory";
        });
        if (entry == catalogue.end())
            return failure ("Factory preset not found.");
        // Empty xml stands for the state the instance started with.
        document = juce::parseXML (entry->xml.isNotEmpty() ? entry->xml : processor.initialStateText);
    }
    else if (id.startsWith (userPrefix))
    {
        juce::String error;
        const auto file = userPresetFile (id, error);
        if (error.isNotEmpty())
            return failure (error);
        document = readXmlFile (file);
    }
    else
    {
        return failure ("Invalid preset identifier.");
    }

    // The false leaves the preset identity and the quality alone. A null document or a wrong root
    // tag fails before anything in the instance has changed.
    if (document == nullptr || ! applyStateDocument (processor, *document, false))
        return failure ("The preset file is malformed or incompatible.");

    // A preset is a starting point picked on the page, so it follows the page's envelope rule.
    settleEnvelopeActivity (processor);

    // Set last, after the settling above may have changed parameters, so the preset ends up
    // current and unmodified.
    processor.setCurrentPreset (id, false);
    return success (id);
}

// The name is cleaned first, so "Lead!" is saved as "Lead" and the returned id says so.
PresetResult PresetLibrary::savePreset (const juce::String& name, bool overwrite)
{
    const auto clean = sanitizePresetName (name);
    if (clean.isEmpty())
        return failure ("Enter a valid preset name.");

    if (folder == juce::File() || ! folder.isDirectory())
        if (folder == juce::File() || ! folder.createDirectory().wasOk())
            return failure ("Could not create the user preset folder.");

    const auto id = userPrefix + clean;
    const auto target = folder.getChildFile (clean + ".xml");
    // Neither success nor an error: the id and needsOverwrite let the caller ask, then call again
    // with overwrite set.
    if (target.existsAsFile() && ! overwrite)
        return { false, id, {}, true };

    // The false leaves out the preset identity and the quality, which belong to the instance.
    const auto document = buildStateDocument (processor, false);
    if (document == nullptr)
        return failure ("Could not serialize the preset.");

    // Written beside the target and moved over it, so a failed write never spoils an existing preset.
    juce::TemporaryFile temporary (target);
    if (! document->writeTo (temporary.getFile()) || ! temporary.overwriteTargetFileWithTemporary())
        return failure ("Could not write the preset file.");

    // Only once the file is in place, so a failed write leaves the current preset as it was.
    processor.setCurrentPreset (id, false);
    return success (id);
}

// Any id without the user prefix is refused here, before a file is looked up.
PresetResult PresetLibrary::deletePreset (const juce::String& id)
{
    if (! id.startsWith (userPrefix))
        return failure ("Factory presets cannot be deleted.");

    juce::String error;
    const auto file = userPresetFile (id, error);
    if (error.isNotEmpty())
        return failure (error);
    if (! file.deleteFile())
        return failure ("Could not delete the preset file.");

    // The sound stays as it is, but no stored preset matches it any more, so the id is cleared and
    // the state marked as modified.
    if (processor.getCurrentPresetId() == id)
        processor.setCurrentPreset ({}, true);
    return success (id);
}
} // namespace kolvane
