// Preset names and ids as the page sends them: a name is cleaned to the allowed characters, and no
// save, load or delete ever touches a file outside the user preset folder.
// Input: flags byte, then the name, a newline, and the id.
#include "FuzzHarness.h"
#include "state/PresetLibrary.h"

using namespace kolvane::fuzzing;

namespace
{
struct Sandbox
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kolvane-fuzz-presets-" + juce::String ((int) getpid()));
    juce::File folder = root.getChildFile ("Presets");
    juce::File bystander = root.getChildFile ("bystander.xml");
    kolvane::PresetLibrary presets { rig().processor, folder, kolvane::factoryPresetsJson() };

    Sandbox()
    {
        root.deleteRecursively();
        folder.createDirectory();
        bystander.replaceWithText ("<KolvaneParams/>");
    }

    /** The folder holds plain .xml files and nothing else, and nothing beside it changed. */
    void check() const
    {
        for (const auto& entry : root.findChildFiles (juce::File::findFilesAndDirectories, true))
        {
            const bool inFolder = entry.getParentDirectory() == folder && entry.existsAsFile()
                                  && entry.hasFileExtension ("xml");
            if (! inFolder && entry != folder && entry != bystander)
                Rig::fail (("a preset operation left " + entry.getFullPathName()).toRawUTF8());
        }
        if (bystander.loadFileAsString() != "<KolvaneParams/>")
            Rig::fail ("a preset operation changed a file beside the preset folder");
    }
};

bool isCleanName (const juce::String& name)
{
    if (name.length() > 64 || name != name.trim())
        return false;
    for (auto c : name)
        if (! ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_'))
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto* box = new Sandbox();
    if (size == 0)
        return 0;
    const auto flags = data[0];
    const auto text = textOf (data + 1, size - 1);
    const auto name = text.upToFirstOccurrenceOf ("\n", false, false);
    auto id = text.fromFirstOccurrenceOf ("\n", false, false);

    const auto clean = kolvane::sanitizePresetName (name);
    if (! isCleanName (clean) || kolvane::sanitizePresetName (clean) != clean)
        Rig::fail ("a cleaned preset name is not clean");

    if (flags & 1)
    {
        const auto saved = box->presets.savePreset (name, (flags & 2) != 0);
        if (saved.ok && ! box->presets.loadPreset (saved.presetId).ok)
            Rig::fail ("a preset just saved does not load");
        if (saved.ok && (flags & 4))
            id = saved.presetId;
    }
    box->presets.loadPreset (id);
    if (flags & 8)
        box->presets.deletePreset (id);
    (void) box->presets.buildPresetCatalogue();
    box->check();

    if (box->folder.getNumberOfChildFiles (juce::File::findFiles) > 32)
        for (const auto& f : box->folder.findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
    return 0;
}
