// kolvane-host-presets: writes the factory presets in the files hosts browse: one .vstpreset per
// preset for the VST3 preset folder, and preset resources inside the LV2 bundle.
#include "HostPresets.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
const char* const usage = "usage: kolvane-host-presets [--vst3 FOLDER] [--lv2 BUNDLE]\n";

int fail (const juce::String& message)
{
    std::cerr << "kolvane-host-presets: " << message << "\n";
    return 1;
}

bool writeVst3 (const std::vector<kolvane::formats::HostPreset>& presets, const juce::File& folder, juce::String& error)
{
    // Replaced whole, so a renamed or removed preset leaves no file behind.
    folder.deleteRecursively();
    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return false;
    }
    for (const auto& preset : presets)
    {
        const auto file = folder.getChildFile (preset.name + ".vstpreset");
        const auto bytes = kolvane::formats::vstPresetFile (preset);
        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
    }
    return true;
}

bool writeLv2 (const std::vector<kolvane::formats::HostPreset>& presets, const juce::File& bundle, juce::String& error)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    if (! manifest.existsAsFile())
    {
        error = "no manifest.ttl in " + bundle.getFullPathName();
        return false;
    }
    const auto folder = bundle.getChildFile ("presets");
    folder.deleteRecursively();
    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return false;
    }
    for (const auto& preset : presets)
    {
        const auto file = folder.getChildFile (preset.id + ".ttl");
        if (! file.replaceWithText (kolvane::formats::lv2PresetStateTurtle (preset), false, false, "\n"))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
    }
    if (! manifest.replaceWithText (kolvane::formats::lv2ManifestWithPresets (manifest.loadFileAsString(), presets),
                                    false, false, "\n"))
    {
        error = "cannot write " + manifest.getFullPathName();
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File vst3Folder, lv2Bundle;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (i + 1 >= argc)
            return fail (arg + " needs a value\n" + usage);
        const auto value = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        if (arg == "--vst3") vst3Folder = value;
        else if (arg == "--lv2") lv2Bundle = value;
        else return fail ("unknown option " + arg + "\n" + usage);
    }
    if (vst3Folder == juce::File() && lv2Bundle == juce::File())
        return fail (usage);

    juce::String error;
    const auto presets = kolvane::formats::loadFactoryPresets (error);
    if (presets.empty())
        return fail (error.isNotEmpty() ? error : juce::String ("no factory presets"));
    if (vst3Folder != juce::File() && ! writeVst3 (presets, vst3Folder, error))
        return fail (error);
    if (lv2Bundle != juce::File() && ! writeLv2 (presets, lv2Bundle, error))
        return fail (error);
    return 0;
}
