/*
 * Exercises the preset library against a real processor and a throwaway user folder. The tests
 * list the catalogue, load, save and delete presets by id, and then compare the processor's state
 * document, its current preset id and its modified flag with what should have happened. Ids carry
 * their origin as a prefix, "factory:" or "user:", and a user id is that prefix plus the file name
 * without its extension. State comparisons use documents written without the preset identity, so
 * two processors match whenever their settings do, whichever preset they name.
 */
#include "state/PresetLibrary.h"
#include "state/StateDocument.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

using namespace kolvane;
using kolvane::test::setParameter;

namespace
{
/** A library over an empty temporary preset folder and the real factory catalogue. */
struct LibraryRig
{
    // Members are built in this order and destroyed in reverse. The library works on p and folder,
    // so both have to stand before it.
    KolvaneAudioProcessor p;
    // TemporaryFile only picks an unused name here, and nothing exists on disk until a test writes
    // or saves a preset.
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    PresetLibrary library { p, folder, factoryPresetsJson() };

    // The destructor's body runs before the members are destroyed, so the folder and its contents
    // are gone by the time TemporaryFile tries to delete its path, which as a plain file deletion
    // would fail on a folder with files in it.
    ~LibraryRig() { folder.deleteRecursively(); }

    void writeUserFile (const juce::String& fileName, const juce::String& text)
    {
        // The folder may not exist yet, since the rig has only chosen its name. The assertion
        // after it returns from this helper alone, so a test goes on after a failed write and
        // reports the failure along with its own.
        folder.createDirectory();
        ASSERT_TRUE (folder.getChildFile (fileName).replaceWithText (text));
    }
    juce::String document() { return buildStateDocument (p, false)->toString(); }
};

juce::StringArray ids (const std::vector<PresetEntry>& entries)
{
    juce::StringArray result;
    for (const auto& e : entries)
        result.add (e.id);
    return result;
}
} // namespace

TEST (PresetLibrary, theCatalogueListsTheFactoryPresetsThenUserPresetsByName)
{
    LibraryRig rig;
    auto catalogue = rig.library.buildPresetCatalogue();
    // The 25 presets of the first library, then "kick-duck" (which needs the sidechain) at the end.
    ASSERT_EQ (catalogue.size(), 26u);
    EXPECT_EQ (catalogue[0].id, "factory:init");
    EXPECT_EQ (catalogue[1].id, "factory:gentle-glue");
    EXPECT_EQ (catalogue[24].id, "factory:kolvane-showcase");
    EXPECT_EQ (catalogue[25].id, "factory:kick-duck");
    EXPECT_EQ (catalogue[25].category, "Sidechain");
    for (const auto& entry : catalogue)
    {
        EXPECT_EQ (entry.source, "factory");
        EXPECT_EQ (entry.author, "Norrvik");
        EXPECT_TRUE (entry.readOnly);
        EXPECT_TRUE (entry.description.isNotEmpty());
    }

    // The files are written out of order, so the sorted result comes from the library. Only the
    // .xml files count: 26 factory entries plus 3 make 29, and notes.txt is passed over.
    rig.writeUserFile ("beta.xml", "<Parameters/>");
    rig.writeUserFile ("Alpha.xml", "<Parameters/>");
    rig.writeUserFile ("gamma.xml", "<Parameters/>");
    rig.writeUserFile ("notes.txt", "not a preset");
    catalogue = rig.library.buildPresetCatalogue();
    ASSERT_EQ (catalogue.size(), 29u);
    // Keeps the part of the joined list after the last factory id, which leaves just the user
    // entries in catalogue order.
    EXPECT_EQ (ids (catalogue).joinIntoString (",").fromFirstOccurrenceOf ("kick-duck,", false, false),
               "user:Alpha,user:beta,user:gamma");
    EXPECT_EQ (catalogue[26].category, "User");
    EXPECT_FALSE (catalogue[26].readOnly);
    EXPECT_TRUE (catalogue[26].author.isEmpty());
}

TEST (PresetLibrary, aBrokenFactoryResourceStillOffersInit)
{
    KolvaneAudioProcessor p;
    // These texts include an object where a list is expected and a list without a usable entry.
    // Whatever the text yields, the catalogue has to keep its init entry, which therefore cannot
    // depend on the resource.
    for (const char* json : { "", "{\"id\":\"x\"}", "[1, \"two\", {\"id\":\"\",\"name\":\"No id\"}]" })
    {
        // The default-constructed folder means no user presets are listed, so the single entry
        // found must be init.
        PresetLibrary library (p, {}, json);
        const auto catalogue = library.buildPresetCatalogue();
        ASSERT_EQ (catalogue.size(), 1u) << json;
        EXPECT_EQ (catalogue[0].id, "factory:init");
        EXPECT_EQ (catalogue[0].description, "Clean starting point");
    }

    PresetLibrary library (p, {}, "not json");
    // Init has to do its work without the resource as well: mix is moved to 0.9 and must come back
    // to its default of 0.5.
    setParameter (p, "mix", 0.9f);
    EXPECT_TRUE (library.loadPreset ("factory:init").ok);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("mix")->load(), 0.5f);
}

TEST (PresetLibrary, loadingInitRestoresTheDefaultsAndLeavesThePresetClean)
{
    LibraryRig rig;
    KolvaneAudioProcessor fresh;
    const auto defaults = buildStateDocument (fresh, false)->toString();

    // One change of each sort, a parameter, a sequencer step and the module order, so that a load
    // that resets only some of them shows up in the document comparison.
    setParameter (rig.p, "mix", 0.9f);
    rig.p.pattern.cutoff.values[3].store (0.7f);
    applyTabOrderText (rig.p.tabOrder, "freeze,filter,resonator,saturation");
    ASSERT_TRUE (rig.p.presetDirty.load());

    const auto result = rig.library.loadPreset ("factory:init");
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.presetId, "factory:init");
    EXPECT_EQ (rig.document(), defaults);
    EXPECT_FALSE (rig.p.presetDirty.load());

    // The load itself must not count as an edit, yet the tracking has to work again afterwards, so
    // the next parameter change sets the flag.
    setParameter (rig.p, "driveAmount", 0.3f);
    EXPECT_TRUE (rig.p.presetDirty.load());
}

TEST (PresetLibrary, everyFactoryPresetLoadsAndTheTwoPlainOnesHoldExactlyTheirParameters)
{
    LibraryRig rig;
    // The presets are loaded one after another into the same processor, so each load starts from
    // the settings the previous preset left behind.
    for (const auto& entry : rig.library.buildPresetCatalogue())
    {
        const auto result = rig.library.loadPreset (entry.id);
        EXPECT_TRUE (result.ok) << entry.id << ": " << result.error;
        EXPECT_EQ (rig.p.getCurrentPresetId(), entry.id);
    }

    KolvaneAudioProcessor fresh;
    const auto defaults = buildStateDocument (fresh, false);
    // Loads the preset and walks all parameter specs, expecting the listed value where there is
    // one and the default elsewhere. A value left over from the preset loaded before would
    // therefore fail. The count test comes first because operator[] on the map would insert a zero
    // for an id that is not listed.
    auto expectOnly = [&] (const char* id, std::map<juce::String, float> values)
    {
        ASSERT_TRUE (rig.library.loadPreset (id).ok);
        for (const auto& spec : parameterSpecs())
        {
            const float expected = values.count (spec.id) > 0 ? values[spec.id] : spec.defaultValue;
            EXPECT_NEAR (rig.p.parameters.getRawParameterValue (spec.id)->load(), expected, 1.0e-6f) << id << " " << spec.id;
        }
        // Steps, envelopes, freeze settings and the order stay at their defaults.
        auto loaded = buildStateDocument (rig.p, false);
        // The second argument of isEquivalentTo keeps the order of attributes significant, so
        // these elements must match the defaults as written and not just in content.
        for (auto* tag : { "StepSequencer", "DriveSequencer", "EnvelopeSequencer2", "ResonatorSequencer", "TabOrder" })
            EXPECT_TRUE (loaded->getChildByName (tag)->isEquivalentTo (defaults->getChildByName (tag), false)) << id << " " << tag;
    };
    // The list may also name values that equal their defaults, such as limiterType 0, because the
    // lambda compares values and does not ask whether the preset stores them.
    expectOnly ("factory:gentle-glue", { { "mix", 0.42f }, { "filterCutoff", 0.91f }, { "filterResonance", 0.18f },
                                         { "filterMix", 0.22f }, { "driveAmount", 0.18f }, { "driveOutputLevel", 0.72f },
                                         { "satMix", 0.34f }, { "limiterEnabled", 1 }, { "limiterType", 0 },
                                         { "limiterCeiling", 0.96f }, { "limiterDrive", 0.08f } });
    expectOnly ("factory:clean-peak-catch", { { "mix", 0.28f }, { "filterEnabled", 0 }, { "satType", 0 },
                                              { "driveAmount", 0.12f }, { "satMix", 0.24f }, { "limiterEnabled", 1 },
                                              { "limiterType", 1 }, { "limiterCeiling", 0.92f }, { "limiterDrive", 0.04f } });
}

TEST (PresetLibrary, aLoadedPresetFollowsTheEnvelopeRuleAndEveryFactoryPresetAlreadyKeepsIt)
{
    LibraryRig rig;
    // A preset picked on the page is brought in line with the page's rule: an envelope runs exactly
    // while its MIDI output or a target is on.
    rig.writeUserFile ("against-the-rule.xml",
                       R"(<Parameters><PARAM id="envTargetFilterCutoff" value="1"/><PARAM id="envSeqActive" value="0"/>)"
                       R"(<PARAM id="envSeqActive2" value="1"/></Parameters>)");
    ASSERT_TRUE (rig.library.loadPreset ("user:against-the-rule").ok);
    EXPECT_GT (rig.p.parameters.getRawParameterValue ("envSeqActive")->load(), 0.5f);
    EXPECT_LT (rig.p.parameters.getRawParameterValue ("envSeqActive2")->load(), 0.5f);

    // The host's preset menu restores factory presets as plain state documents, which are never
    // settled; the two ways agree only because every factory document keeps the rule as written.
    for (const auto& entry : rig.library.buildPresetCatalogue())
    {
        // Init has no document text to apply, and the user file written above breaks the rule on
        // purpose, so both are left out of the comparison.
        if (! entry.id.startsWith ("factory:") || entry.xml.isEmpty())
            continue;
        // The same preset takes two paths: through the library, which settles the envelopes, and
        // through applyStateDocument, which takes them as stored. If a new factory preset fails
        // here, its envSeqActive values disagree with its targets or MIDI outputs.
        ASSERT_TRUE (rig.library.loadPreset (entry.id).ok);
        const auto settled = buildStateDocument (rig.p, false)->toString();
        KolvaneAudioProcessor plain;
        const auto document = juce::parseXML (entry.xml);
        ASSERT_NE (document, nullptr) << entry.id;
        ASSERT_TRUE (applyStateDocument (plain, *document, false)) << entry.id;
        EXPECT_EQ (buildStateDocument (plain, false)->toString(), settled) << entry.id;
    }
}

TEST (PresetLibrary, factoryDocumentsHaveTheDocumentedForm)
{
    LibraryRig rig;
    const auto catalogue = rig.library.buildPresetCatalogue();
    EXPECT_TRUE (catalogue[0].xml.isEmpty());
    for (size_t i = 1; i < catalogue.size(); ++i)
    {
        const auto& entry = catalogue[i];
        EXPECT_TRUE (entry.xml.startsWith ("<?xml")) << entry.id;
        // Factory texts use bare line feeds, while files saved by the user get carriage returns as
        // well, so the two cannot be compared byte for byte.
        EXPECT_FALSE (entry.xml.contains ("\r")) << entry.id;
        auto document = juce::parseXML (entry.xml);
        ASSERT_NE (document, nullptr) << entry.id;
        EXPECT_EQ (document->getStringAttribute ("presetSchemaVersion"), "2");
        EXPECT_FALSE (document->hasAttribute ("currentPresetId"));

        int params = 0;
        for (auto* child : document->getChildWithTagNameIterator ("PARAM"))
            params += child != nullptr ? 1 : 0;
        EXPECT_GE (params, 9) << entry.id;
        EXPECT_LE (params, 41) << entry.id;
        for (auto* tag : { "StepSequencer", "DriveSequencer", "StepSequencerResonances", "EnvelopeSequencer",
                           "EnvelopeSequencer2", "EnvelopeSequencer3", "FreezeSequencer", "ResonatorSequencer", "TabOrder" })
            EXPECT_NE (document->getChildByName (tag), nullptr) << entry.id << " " << tag;
        EXPECT_EQ (document->getChildByName ("EnvelopeSequencer3")->getStringAttribute ("ccNumber"), "76");

        // The freeze element's copies agree with the preset's freeze parameters.
        ASSERT_TRUE (rig.library.loadPreset (entry.id).ok);
        const auto* freeze = document->getChildByName ("FreezeSequencer");
        EXPECT_NEAR (freeze->getDoubleAttribute ("globalWet"), rig.p.parameters.getRawParameterValue ("freezeGlobalWet")->load(), 1.0e-6)
            << entry.id;
        EXPECT_EQ (freeze->getIntAttribute ("freezeTimeDivision"),
                   (int) rig.p.parameters.getRawParameterValue ("freezeTimeDivision")->load()) << entry.id;
    }
}

TEST (PresetLibrary, savingCleansTheNameAsksBeforeOverwritingAndWritesTheDocument)
{
    LibraryRig rig;
    setParameter (rig.p, "mix", 0.3f);
    // Cleaning trims the blanks and drops the exclamation mark, and the id, the file name and the
    // current preset all use the cleaned name.
    auto result = rig.library.savePreset ("  My Bass!  ", false);
    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.presetId, "user:My Bass");
    const auto file = rig.folder.getChildFile ("My Bass.xml");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n")) << "the framework's default text format";
    EXPECT_EQ (rig.p.getCurrentPresetId(), "user:My Bass");
    EXPECT_FALSE (rig.p.presetDirty.load());
    auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    EXPECT_FALSE (saved->hasAttribute ("currentPresetId"));

    // The same name again: a question, not an error, and the file stays as it was.
    setParameter (rig.p, "mix", 0.8f);
    // Mix has moved from 0.3 to 0.8 since the first save, so a save that wrote regardless would
    // change the text. The refusal still returns the id the preset would have.
    const auto before = file.loadFileAsString();
    result = rig.library.savePreset ("My Bass", false);
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.needsOverwrite);
    EXPECT_TRUE (result.error.isEmpty());
    EXPECT_EQ (result.presetId, "user:My Bass");
    EXPECT_EQ (file.loadFileAsString(), before);

    result = rig.library.savePreset ("My Bass", true);
    EXPECT_TRUE (result.ok);
    EXPECT_NE (file.loadFileAsString(), before);

    // Loading it back restores its values.
    setParameter (rig.p, "mix", 0.1f);
    // Mix stands at 0.1 by now, and getting 0.8 back shows that the overwritten file, not the
    // first save with 0.3, is what was read.
    EXPECT_TRUE (rig.library.loadPreset ("user:My Bass").ok);
    EXPECT_FLOAT_EQ (rig.p.parameters.getRawParameterValue ("mix")->load(), 0.8f);

    // A name with nothing left after cleaning is an error. Accented letters are dropped like
    // punctuation, so a name made only of them is refused too.
    EXPECT_EQ (rig.library.savePreset ("!!!", false).error, "Enter a valid preset name.");
    EXPECT_EQ (rig.library.savePreset (juce::CharPointer_UTF8 ("\xc3\xa9\xc3\xa8"), false).error, "Enter a valid preset name.");
    result = rig.library.savePreset (juce::String::repeatedString ("a", 70), false);
    EXPECT_EQ (result.presetId, "user:" + juce::String::repeatedString ("a", 64));
}

TEST (PresetLibrary, failuresReportTheirMessagesAndChangeNothing)
{
    LibraryRig rig;
    // This file really exists, so the refusal of "user:my.preset" further down comes from the dot
    // in the id and not from a missing file.
    rig.writeUserFile ("my.preset.xml", "<Parameters/>");
    rig.writeUserFile ("Foreign.xml", "<Settings><PARAM id=\"mix\" value=\"0.9\"/></Settings>");
    rig.writeUserFile ("Broken.xml", "<Parameters><PARAM");
    // A value away from the default makes a failed load visible even if it had only reset the
    // settings before giving up.
    setParameter (rig.p, "mix", 0.33f);
    const auto before = rig.document();

    // The table runs through the stages at which a load can stop: the prefix, the name, the file's
    // existence and its content. A well-formed document with another root and one that does not
    // parse share a message.
    const std::pair<juce::String, const char*> loads[] = {
        { "factory:nope", "Factory preset not found." },
        { "user:my.preset", "Invalid user preset identifier." },
        { "user:", "Invalid user preset identifier." },
        { "user:Missing", "User preset not found." },
        { "preset:init", "Invalid preset identifier." },
        { "", "Invalid preset identifier." },
        { "user:Foreign", "The preset file is malformed or incompatible." },
        { "user:Broken", "The preset file is malformed or incompatible." },
    };
    for (const auto& [id, message] : loads)
    {
        const auto result = rig.library.loadPreset (id);
        EXPECT_FALSE (result.ok) << id;
        EXPECT_EQ (result.error, message) << id;
    }
    EXPECT_EQ (rig.document(), before);

    EXPECT_EQ (rig.library.deletePreset ("factory:init").error, "Factory presets cannot be deleted.");
    EXPECT_EQ (rig.library.deletePreset ("").error, "Factory presets cannot be deleted.");
    EXPECT_EQ (rig.library.deletePreset ("user:my.preset").error, "Invalid user preset identifier.");
    EXPECT_EQ (rig.library.deletePreset ("user:Missing").error, "User preset not found.");
    EXPECT_TRUE (rig.folder.getChildFile ("my.preset.xml").existsAsFile());
}

TEST (PresetLibrary, deletingTheCurrentPresetLeavesNoneAndMarksItModified)
{
    LibraryRig rig;
    // Saving makes the new preset the current one, so after these two saves "Drop" is current and
    // "Keep" is merely a file in the folder.
    ASSERT_TRUE (rig.library.savePreset ("Keep", false).ok);
    ASSERT_TRUE (rig.library.savePreset ("Drop", false).ok);
    EXPECT_EQ (rig.p.getCurrentPresetId(), "user:Drop");

    EXPECT_TRUE (rig.library.deletePreset ("user:Keep").ok);
    EXPECT_EQ (rig.p.getCurrentPresetId(), "user:Drop");
    EXPECT_FALSE (rig.p.presetDirty.load());

    // The revision must rise when the current preset is deleted, because the id and the modified
    // flag both change without a load or a save.
    const int revision = rig.p.presetRevision.load();
    const auto result = rig.library.deletePreset ("user:Drop");
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.presetId, "user:Drop");
    EXPECT_TRUE (rig.p.getCurrentPresetId().isEmpty());
    EXPECT_TRUE (rig.p.presetDirty.load());
    EXPECT_GT (rig.p.presetRevision.load(), revision);
    EXPECT_FALSE (rig.folder.getChildFile ("Drop.xml").exists());
}

TEST (PresetLibrary, namesKeepOnlyPlainCharactersAndTheUserFolderIsPerUser)
{
    // Unwanted characters are removed, not replaced, so "a/b\c:d" closes up to "abcd". Dots and
    // slashes go as well, which keeps "../../etc" from naming a place outside the folder. In the
    // last case the blank is the 64th character, so the cut leaves it at the end and the final
    // trim gives 63 digits.
    const std::pair<const char*, const char*> cases[] = {
        { "  My Bass!  ", "My Bass" }, { "a/b\\c:d", "abcd" }, { "Tab\there", "Tabhere" }, { "-_ ok _-", "-_ ok _-" },
        { "../../etc", "etc" }, { "", "" },
        // Cut to 64 characters, with no blank left at the end (its id would not load).
        { "0123456789012345678901234567890123456789012345678901234567890123456789", "0123456789012345678901234567890123456789012345678901234567890123" },
        { "012345678901234567890123456789012345678901234567890123456789012 tail", "012345678901234567890123456789012345678901234567890123456789012" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (sanitizePresetName (in), out) << in;

    const auto folder = getUserPresetFolder();
    EXPECT_EQ (folder.getFileName(), "Presets");
    EXPECT_EQ (folder.getParentDirectory().getFileName(), "Kolvane");
    // XDG_DATA_HOME may point outside the home directory, so the location is only checked when
    // that variable is not set.
    EXPECT_TRUE (folder.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory))
                 || juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}).isNotEmpty());
}

TEST (PresetLibrary, aFailedWriteReportsItAndLeavesTheOldFileIntact)
{
    LibraryRig rig;
    ASSERT_TRUE (rig.library.savePreset ("Keep", false).ok);
    const auto file = rig.folder.getChildFile ("Keep.xml");
    const auto before = file.loadFileAsString();

    // Lock the folder: read-only, and immutable where the file system allows it (root ignores modes).
    rig.folder.setReadOnly (true, false);
    const auto path = rig.folder.getFullPathName().quoted();
    // Where chattr is missing or not permitted the command returns non-zero and the test carries
    // on with the read-only mode alone.
    const bool immutable = std::system (("chattr +i " + path + " 2>/dev/null").toRawUTF8()) == 0;
    // Neither lock is taken on trust: the folder counts as locked only if creating a file in it
    // really fails.
    const bool locked = ! rig.folder.getChildFile ("probe").create().wasOk();
    rig.folder.getChildFile ("probe").deleteFile();

    setParameter (rig.p, "mix", 0.77f);
    const auto result = locked ? rig.library.savePreset ("Keep", true) : PresetResult {};

    // The folder is unlocked before any check that could end the test, because the rig's
    // destructor has to delete it. Keep assertions and the skip below this point.
    if (immutable)
        std::system (("chattr -i " + path).toRawUTF8());
    rig.folder.setReadOnly (false, false);
    if (! locked)
        GTEST_SKIP() << "this file system cannot make a folder unwritable for this user";

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "Could not write the preset file.");
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (rig.folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left behind";
}

TEST (PresetLibrary, aUserPresetKeepsTheWholeBankAndAFactoryPresetIsOnePatternEverywhere)
{
    LibraryRig rig;
    for (size_t index = 0; index < rig.p.patterns.size(); ++index)
    {
        // Every slot gets contents of its own. Slot 12, at index 11, has a drive length of 12 and
        // 12/32 = 0.375 in its twelfth cutoff step, so swapped or missing slots change the
        // document.
        rig.p.patterns[index].driveLength.store (1 + (int) index);
        rig.p.patterns[index].cutoff.values[index].store ((float) (index + 1) / 32.0f);
    }
    rig.p.patternTiming.store (2);
    ASSERT_TRUE (rig.library.savePreset ("Twelve", false).ok);
    const auto saved = buildStateDocument (rig.p, false)->toString();

    ASSERT_TRUE (rig.library.loadPreset ("factory:acid-lantern").ok);
    // The slots differed before this load, so a preset that filled only the playing pattern would
    // leave the others visibly behind.
    for (const auto& pattern : rig.p.patterns)
        EXPECT_TRUE (pattern.sameAs (rig.p.pattern)) << "a factory preset is one pattern, in every slot";
    EXPECT_EQ (rig.p.patternTiming.load(), 0);

    ASSERT_TRUE (rig.library.loadPreset ("user:Twelve").ok);
    EXPECT_EQ (buildStateDocument (rig.p, false)->toString(), saved);
    EXPECT_EQ (rig.p.patterns[11].driveLength.load(), 12);
}
