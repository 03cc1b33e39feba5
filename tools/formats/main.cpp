// kolvane-host-presets: writes the factory presets in the files hosts browse: one .vstpreset per
// preset for the VST3 preset folder, and preset resources inside the LV2 bundle.
#include "HostPresets.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
const char* const usage = "usage: kolvane-host-presets [--vst3 FOLDER] [--lv2 BUNDLE]\n"
                          "       kolvane-host-presets --document FILE --name NAME [--vst3 FOLDER] [--lv2-user BUNDLE]\n"
                          "  --document writes one preset from a saved state document: NAME.vstpreset in the VST3\n"
                          "  folder and a bundle of its own for the user's LV2 folder.\n";

// Returns the exit code, so main can report and leave in one statement.
int fail (const juce::String& message)
{
    std::cerr << "kolvane-host-presets: " << message << "\n";
    return 1;
}

// Files are named after the preset's name, not its id, so names must differ within a list or the
// later preset overwrites the earlier. Without replaceFolder, other files in the folder stay, as a
// user's own preset folder needs.
bool writeVst3 (const std::vector<kolvane::formats::HostPreset>& presets, const juce::File& folder, bool replaceFolder,
                juce::String& error)
{
    // The factory folder is replaced whole, so a renamed or removed preset leaves no file behind.
    if (replaceFolder)
        folder.deleteRecursively();
    // This also succeeds when the folder already exists.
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

// Writes the state files first and the manifest last, so the new manifest is not written unless
// every state file it points to has been.
bool writeLv2 (const std::vector<kolvane::formats::HostPreset>& presets, const juce::File& bundle, juce::String& error)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    // Checked before anything is deleted, so a mistyped bundle path ends here with its contents
    // untouched.
    if (! manifest.existsAsFile())
    {
        error = "no manifest.ttl in " + bundle.getFullPathName();
        return false;
    }
    const auto folder = bundle.getChildFile ("presets");
    // Clears state files of presets that have since been renamed or removed.
    folder.deleteRecursively();
    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return false;
    }
    for (const auto& preset : presets)
    {
        const auto file = folder.getChildFile (preset.id + ".ttl");
        // The two false arguments ask for UTF-8 without a byte order mark; the last one sets plain
        // line feeds.
        if (! file.replaceWithText (kolvane::formats::lv2PresetStateTurtle (preset), false, false, "\n"))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
    }
    // The old manifest is read in full while the argument is built, before the file is replaced.
    if (! manifest.replaceWithText (kolvane::formats::lv2ManifestWithPresets (manifest.loadFileAsString(), presets),
                                    false, false, "\n"))
    {
        error = "cannot write " + manifest.getFullPathName();
        return false;
    }
    return true;
}
// Creates the bundle if needed, since createDirectory makes missing parents too. The manifest is
// replaced by one that names just this preset, so each user preset needs a bundle folder of its
// own.
bool writeLv2User (const kolvane::formats::HostPreset& preset, const juce::File& bundle, juce::String& error)
{
    const auto stateFile = bundle.getChildFile ("presets").getChildFile (preset.id + ".ttl");
    // The chain stops at the first failure, so the manifest is not written when the state file
    // could not be.
    if (! stateFile.getParentDirectory().createDirectory()
        || ! stateFile.replaceWithText (kolvane::formats::lv2PresetStateTurtle (preset), false, false, "\n")
        || ! bundle.getChildFile ("manifest.ttl").replaceWithText (kolvane::formats::lv2UserPresetManifest (preset), false, false, "\n"))
    {
        error = "cannot write the preset bundle " + bundle.getFullPathName();
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    // Sets up JUCE's message handling for the processors created below. Being declared first, it
    // is destroyed last, after all of them.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File vst3Folder, lv2Bundle, lv2UserBundle, document;
    juce::String name;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Each option takes one value, so an argument in last place is refused here before its
        // name is looked at.
        if (i + 1 >= argc)
            return fail (arg + " needs a value\n" + usage);
        const juce::String text (argv[++i]);
        // Relative paths start at the working directory; an absolute path is kept as it is.
        const auto value = juce::File::getCurrentWorkingDirectory().getChildFile (text);
        if (arg == "--vst3") vst3Folder = value;
        else if (arg == "--lv2") lv2Bundle = value;
        else if (arg == "--lv2-user") lv2UserBundle = value;
        else if (arg == "--document") document = value;
        else if (arg == "--name") name = text;
        else return fail ("unknown option " + arg + "\n" + usage);
    }

    juce::String error;
    // A default File means the option was not given; the tests below rely on this too.
    if (document != juce::File())
    {
        // Document mode needs a name that is not blank and at least one output, and refuses --lv2,
        // which belongs to the factory presets.
        if (name.trim().isEmpty() || lv2Bundle != juce::File() || (vst3Folder == juce::File() && lv2UserBundle == juce::File()))
            return fail (usage);
        const auto preset = kolvane::formats::loadDocumentPreset (document, name.trim(), error);
        if (! preset)
            return fail (error);
        // False keeps the presets already in the folder.
        if (vst3Folder != juce::File() && ! writeVst3 ({ *preset }, vst3Folder, false, error))
            return fail (error);
        if (lv2UserBundle != juce::File() && ! writeLv2User (*preset, lv2UserBundle, error))
            return fail (error);
        return 0;
    }
    // Factory mode ignores --lv2-user, so that option alone counts as no output.
    if (vst3Folder == juce::File() && lv2Bundle == juce::File())
        return fail (usage);

    const auto presets = kolvane::formats::loadFactoryPresets (error);
    // The list is empty both after a failed load and when no factory preset exists; the fallback
    // text covers the second case, where error is empty.
    if (presets.empty())
        return fail (error.isNotEmpty() ? error : juce::String ("no factory presets"));
    // The presets are all loaded by now, so a load failure cannot leave the old folder deleted. If
    // this step fails, the LV2 bundle is not touched.
    if (vst3Folder != juce::File() && ! writeVst3 (presets, vst3Folder, true, error))
        return fail (error);
    if (lv2Bundle != juce::File() && ! writeLv2 (presets, lv2Bundle, error))
        return fail (error);
    return 0;
}
