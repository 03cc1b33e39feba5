/*
 * Builds the contents of host preset files from state chunks that the plug-in itself writes. A
 * preset or document is loaded into a processor, getStateInformation fills the chunk, and the
 * format functions wrap those bytes either as a binary VST3 preset or as LV2 Turtle text. These
 * functions return their results in memory and leave writing to the caller. On the LV2 side the
 * preset id forms both the URI and the state file's name, so the manifest entry and the state file
 * must come from the same id.
 */
#include "HostPresets.h"

#include "engine/KolvaneAudioProcessor.h"
#include "state/PresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kolvane::formats
{
namespace
{
const juce::String lv2PluginUri = KOLVANE_LV2_URI;
// The key under which the framework's LV2 wrapper stores the plug-in's chunk, as base64 text.
const juce::String lv2StateKey = lv2PluginUri + ":StateString";
// Serves both as the type name of the private tree and as the closing tag after it.
const char* const vst3PrivateDataTag = "JUCEPrivateData";

juce::String turtleString (const juce::String& text)
{
    // Backslashes must be doubled first; done later, the ones added before quotes and for line
    // breaks would be doubled too.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

// Writes exactly four characters without a terminator, so id must have at least four.
void writeChunkId (juce::MemoryOutputStream& out, const char* id) { out.write (id, 4); }

// What a preset's description in Turtle names its terms by.
const char* const presetPrefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                   "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                   "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n";
} // namespace

std::vector<HostPreset> loadFactoryPresets (juce::String& error)
{
    std::vector<HostPreset> presets;
    KolvaneAudioProcessor catalogueOwner;
    // No user folder: the files describe the factory library only.
    const PresetLibrary catalogue (catalogueOwner, juce::File(), factoryPresetsJson());
    for (const auto& entry : catalogue.buildPresetCatalogue())
    {
        if (entry.source != "factory")
            continue;
        // A new processor for each preset keeps the settings of one from reaching the chunk of the
        // next.
        KolvaneAudioProcessor processor;
        PresetLibrary library (processor, juce::File(), factoryPresetsJson());
        const auto result = library.loadPreset (entry.id);
        if (! result.ok)
        {
            // One failing preset discards the whole list. The caller sees an empty result and
            // tells this case from an empty library by the error text.
            error = entry.id + ": " + result.error;
            return {};
        }
        HostPreset preset;
        // Cuts up to and including the first colon: "factory:warm-pad" gives "warm-pad". An id
        // without a colon would give an empty string.
        preset.id = entry.id.fromFirstOccurrenceOf (":", false, false);
        preset.name = entry.name;
        preset.category = entry.category;
        preset.description = entry.description;
        processor.getStateInformation (preset.chunk);
        presets.push_back (std::move (preset));
    }
    return presets;
}

// Returns nullopt with error set when the file does not parse as XML or its root is not
// Parameters. The description stays empty, and the id is derived from the name: "Warm Pad" gives
// "user-warm-pad".
std::optional<HostPreset> loadDocumentPreset (const juce::File& document, const juce::String& name, juce::String& error)
{
    const auto xml = juce::parseXML (document);
    if (xml == nullptr || ! xml->hasTagName ("Parameters"))
    {
        error = document.getFullPathName() + " is not a Kolvane state document";
        return std::nullopt;
    }
    juce::MemoryBlock chunk;
    // Puts the XML into the binary framing JUCE uses for processor state, so the document can
    // enter through setStateInformation as a host's chunk would.
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    KolvaneAudioProcessor processor;
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    HostPreset preset;
    processor.getStateInformation (preset.chunk);
    preset.name = name;
    // Its own URI and file name beside the factory ones.
    preset.id = "user-" + juce::File::createLegalFileName (name).toLowerCase().replaceCharacter (' ', '-');
    preset.category = "User";
    return preset;
}

juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& chunk)
{
    // The same bytes the wrapper appends when the plug-in has no bypass parameter of its own.
    juce::MemoryOutputStream privateData;
    juce::ValueTree bypass (vst3PrivateDataTag);
    bypass.setProperty ("Bypass", juce::var (false), nullptr);
    bypass.writeToStream (privateData);

    juce::MemoryOutputStream out;
    out.write (chunk.getData(), chunk.getSize());
    // These eight zero bytes stand between the chunk and the private data. The length written
    // further down does not count them.
    out.writeInt64 (0);
    out.write (privateData.getData(), privateData.getDataSize());
    out.writeInt64 ((juce::int64) privateData.getDataSize());
    // The text goes out without a terminating zero, so the tag is the last 15 bytes. A reader can
    // work back from the end: tag, eight-byte length, then the private data.
    out << vst3PrivateDataTag;
    return out.getMemoryBlock();
}

juce::String vst3ClassIdString()
{
    // The id is 16 bytes; a group size of 0 puts no spaces between them, which gives 32 digits.
    const auto id = juce::VST3ClientExtensions::convertJucePluginId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode,
                                                                     juce::VST3ClientExtensions::InterfaceType::component);
    return juce::String::toHexString (id.data(), (int) id.size(), 0).toUpperCase();
}

juce::MemoryBlock vstPresetFile (const HostPreset& preset)
{
    juce::XmlElement info ("MetaInfo");
    auto attribute = [&info] (const char* id, const juce::String& value)
    {
        auto* attr = info.createNewChildElement ("Attr");
        attr->setAttribute ("id", id);
        attr->setAttribute ("value", value);
        attr->setAttribute ("type", "string");
        attr->setAttribute ("flags", "writeProtected");
    };
    attribute ("MediaType", "VstPreset");
    attribute ("PlugInName", JucePlugin_Name);
    attribute ("PlugInCategory", JucePlugin_Vst3Category);
    attribute ("Name", preset.name);
    attribute ("MusicalCategory", preset.category);
    const auto infoText = info.toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
    const auto infoBytes = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + infoText + "\n";

    const auto component = vst3ComponentState (preset.chunk);
    const auto classId = vst3ClassIdString();
    // The id field in the header has a fixed width of 32 bytes, and the offsets below count on it.
    jassert (classId.length() == 32);

    // Header size is 48: tag, version, class id and list offset. With a 1000-byte component and
    // 300 bytes of info, Comp starts at 48, Cont and Info both at 1048 since Cont is empty, and
    // the list at 1348.
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    struct Entry { const char* id; juce::int64 offset, size; };
    // Counted in UTF-8 bytes, not characters, because a name with accented letters takes more
    // bytes than it has characters.
    const juce::int64 infoSize = (juce::int64) infoBytes.getNumBytesAsUTF8();
    const Entry entries[] {
        { "Comp", headerSize, (juce::int64) component.getSize() },
        { "Cont", headerSize + (juce::int64) component.getSize(), 0 },
        { "Info", headerSize + (juce::int64) component.getSize(), infoSize },
    };
    const juce::int64 listOffset = headerSize + (juce::int64) component.getSize() + infoSize;

    juce::MemoryOutputStream out;
    writeChunkId (out, "VST3");
    out.writeInt (1); // format version
    out.write (classId.toRawUTF8(), 32);
    out.writeInt64 (listOffset);
    // The data must follow in the order the entries assume, component and then info, with nothing
    // between them.
    out.write (component.getData(), component.getSize());
    out.write (infoBytes.toRawUTF8(), (size_t) infoSize);
    writeChunkId (out, "List");
    out.writeInt ((int) std::size (entries));
    for (const auto& entry : entries)
    {
        writeChunkId (out, entry.id);
        out.writeInt64 (entry.offset);
        out.writeInt64 (entry.size);
    }
    return out.getMemoryBlock();
}

juce::String lv2PresetUri (const HostPreset& preset) { return lv2PluginUri + "/presets/" + preset.id; }

juce::String lv2PresetManifestEntry (const HostPreset& preset)
{
    return "<" + lv2PresetUri (preset) + ">\n"
           "\ta pset:Preset ;\n"
           "\tlv2:appliesTo <" + lv2PluginUri + "> ;\n"
           "\trdfs:label " + turtleString (preset.name) + " ;\n"
           "\trdfs:seeAlso <presets/" + preset.id + ".ttl> .\n";
}

juce::String lv2PresetStateTurtle (const HostPreset& preset)
{
    // MemoryBlock's base64 form is JUCE's own: it begins with the byte count and a dot, so a
    // standard decoder does not read it.
    return juce::String (presetPrefixes) +
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "\n"
           "<" + lv2PresetUri (preset) + ">\n"
           "\ta pset:Preset ;\n"
           "\tlv2:appliesTo <" + lv2PluginUri + "> ;\n"
           "\trdfs:label " + turtleString (preset.name) + " ;\n"
           "\trdfs:comment " + turtleString (preset.description) + " ;\n"
           "\tstate:state [\n"
           "\t\t<" + lv2StateKey + "> " + turtleString (preset.chunk.toBase64Encoding()) + "\n"
           "\t] .\n";
}

juce::String lv2UserPresetManifest (const HostPreset& preset)
{
    return juce::String (presetPrefixes) + "\n" + lv2PresetManifestEntry (preset);
}

// Copies the manifest paragraph by paragraph, drops those that declare a preset, then appends the
// new entries. Entries from an earlier run are dropped by the same test, so a repeated run
// replaces them instead of adding duplicates. The prefixes the entries use must already be
// declared in the manifest.
juce::String lv2ManifestWithPresets (const juce::String& manifest, const std::vector<HostPreset>& presets)
{
    // The framework writes one statement per paragraph; its program presets are the paragraphs
    // that declare a pset:Preset.
    juce::String result;
    juce::String paragraph;
    auto flush = [&]
    {
        // The test for an empty paragraph makes a run of blank lines collapse into one.
        if (paragraph.isNotEmpty() && ! paragraph.contains ("a pset:Preset"))
            result << paragraph << "\n";
        paragraph.clear();
    };
    for (const auto& line : juce::StringArray::fromLines (manifest))
    {
        if (line.trim().isEmpty())
            flush();
        else
            paragraph << line << "\n";
    }
    // The last paragraph may have no blank line after it and would otherwise be lost.
    flush();
    for (const auto& preset : presets)
        result << lv2PresetManifestEntry (preset) << "\n";
    return result;
}
} // namespace kolvane::formats
