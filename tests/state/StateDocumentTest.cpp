/*
 * Checks that the processor's state survives being written as an XML document and read back, and
 * that damaged, older or foreign documents lead to defined values. Small helpers read and set
 * parameters in their own units, apply document text, and push nearly every setting off its
 * default so that a lost or reset field shows. Many tests compare two written documents, which
 * covers the stored settings in one step, and others read single fields after a crafted input. The
 * same rules are then tried through the binary host chunk, the bank of twelve patterns and the
 * clipboard text.
 */
#include "engine/KolvaneAudioProcessor.h"
#include "state/StateDocument.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

using namespace kolvane;

namespace
{
float plain (KolvaneAudioProcessor& p, const juce::String& id) { return p.parameters.getRawParameterValue (id)->load(); }

void setPlain (KolvaneAudioProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    // The host-facing setter takes 0 to 1, so the plain value is converted first and goes through
    // the same route as an edit by the host.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

std::unique_ptr<juce::XmlElement> xml (const juce::String& text)
{
    auto parsed = juce::parseXML (text);
    // A function that returns a value cannot use the ASSERT form, so the check only records the
    // failure. Callers dereference the result, so the text passed in must be well formed.
    EXPECT_NE (parsed, nullptr) << text;
    return parsed;
}

// By default the preset id and the modified flag in the document are ignored. Tests about the
// identity pass true.
bool apply (KolvaneAudioProcessor& p, const juce::String& text, bool restoreIdentity = false)
{
    return applyStateDocument (p, *xml (text), restoreIdentity);
}

juce::String documentText (KolvaneAudioProcessor& p) { return buildStateDocument (p, false)->toString(); }

/** Whether some attribute of a written document is a NaN or an infinity, as the framework writes them. */
bool holdsANonFiniteNumber (const juce::String& text)
{
    // The opening quote in the patterns ties the match to the start of a value. Without it
    // "resonance", which contains "nan", would count as a hit.
    const auto lower = text.toLowerCase();
    for (const char* written : { "\"nan", "\"-nan", "\"inf", "\"-inf" })
        if (lower.contains (written))
            return true;
    return false;
}

/** Moves every kind of state away from its default so that a reset or a round trip shows. */
void scramble (KolvaneAudioProcessor& p)
{
    setPlain (p, "mix", 0.37f);
    setPlain (p, "timeDivision", 3.0f);
    setPlain (p, "envSlew2", 0.81f);
    setPlain (p, "envTimeDivision3", 12.0f);
    setPlain (p, "freezeGlobalWet", 0.44f);
    setPlain (p, "freezeGrainSyncMode", 1.0f);
    p.pattern.filterLength.store (5);
    p.pattern.driveLength.store (7);
    p.pattern.freezeLength.store (3);
    p.pattern.resonatorLength.store (11);
    p.freezeGrainLengthMs.store (250.0f);
    // The rows get different formulas, with shifted waveforms and different merge spacings, so
    // that a reader mixing up two rows would not reproduce the text. The values are sixteenths,
    // such as 4/16 = 0.25 at step 4, and come through the decimal text unchanged. Waveforms stay
    // within 0 to 5 and ratchets within 1 to 4, the limits the reader enforces, because a value
    // beyond them would not survive the round trip.
    for (size_t i = 0; i < 16; ++i)
    {
        const float f = (float) i / 16.0f;
        p.pattern.cutoff.values[i].store (f);
        p.pattern.cutoff.waveforms[i].store ((int) i % 6);
        p.pattern.cutoff.merge[i].store (i % 3 == 1);
        p.pattern.resonance.values[i].store (1.0f - f);
        p.pattern.resonance.waveforms[i].store ((int) (i + 1) % 6);
        p.pattern.resonance.merge[i].store (i % 4 == 2);
        p.pattern.drive.values[i].store (f * 0.5f);
        p.pattern.drive.waveforms[i].store ((int) (i + 2) % 6);
        p.pattern.driveSatTypes[i].store ((int) i % 4);
        p.pattern.drive.merge[i].store (i % 5 == 0);
        p.pattern.freeze.values[i].store (f * 0.25f);
        p.pattern.freeze.waveforms[i].store ((int) (i + 3) % 6);
        p.pattern.freeze.merge[i].store (i % 2 == 0);
        p.pattern.freezeReverse[i].store (i % 3 == 0);
        p.pattern.resonator.pitch[i].store ((int) i - 8);
        p.pattern.resonator.type[i].store ((int) i % 6);
        p.pattern.resonator.mix[i].store (f);
        p.pattern.resonator.structure[i].store (0.125f);
        p.pattern.resonator.brightness[i].store (0.875f);
        p.pattern.resonator.merge[i].store (i == 6);
        for (auto& env : p.pattern.envelopes)
        {
            env.values[i].store (f * 0.75f);
            env.waveforms[i].store ((int) (i + 4) % 6);
            env.merge[i].store (i % 7 == 3);
            env.probability[i].store (i % 4 == 1 ? 0.3f : 1.0f);
            env.ratchets[i].store (1 + (int) i % 4);
        }
        // Only steps 2, 5, 8, 11 and 14 leave the default chance of 1, which mixes steps at the
        // default with steps away from it in the same row.
        for (auto* row : { &p.pattern.cutoff.probability, &p.pattern.resonance.probability, &p.pattern.drive.probability, &p.pattern.freeze.probability, &p.pattern.resonator.probability })
            (*row)[i].store (i % 3 == 2 ? f : 1.0f);
        for (auto* row : { &p.pattern.cutoff.ratchets, &p.pattern.resonance.ratchets, &p.pattern.drive.ratchets, &p.pattern.freeze.ratchets })
            (*row)[i].store (1 + (int) (i + 1) % 4);
    }
    p.songPositionLock.store (true);
    p.triggerSource.store (TriggerSource::sidechain);
    p.triggerThresholdDb.store (12.5f);
    p.stepSwing.store (0.4f);
    p.envelopes[1].ownRate.store (true);
    for (int k = 0; k < 3; ++k)
    {
        auto& env = p.envelopes[(size_t) k];
        // Length and controller number depend on k, so the three envelopes cannot be confused with
        // one another.
        p.pattern.envelopes[(size_t) k].length.store (2 + k);
        env.ccNumber.store (20 + k);
        for (size_t t = 0; t < 9; ++t)
        {
            env.targetDepths[t].store (0.1f * (float) t);
            env.targetInvert[t].store (t % 2 == 1);
            // Minimum and maximum close in on each other without crossing: the last target, t = 8,
            // has 0.4 and 0.6.
            env.targetMinimums[t].store (0.05f * (float) t);
            env.targetMaximums[t].store (1.0f - 0.05f * (float) t);
        }
    }
    applyTabOrderText (p.tabOrder, "freeze,resonator,saturation,filter");
}
} // namespace

TEST (StateDocument, writingThenReadingReproducesEveryParameterStepTargetAndTheOrder)
{
    KolvaneAudioProcessor source;
    scramble (source);
    // All 16 steps are scrambled although the lengths are shorter, because steps past the length
    // are part of the stored state too.
    const auto written = documentText (source);

    KolvaneAudioProcessor restored;
    ASSERT_TRUE (apply (restored, written));
    EXPECT_EQ (documentText (restored), written);
    // Equal texts would not reveal a field that the writer leaves out, so a few values are also
    // read straight from the restored processor. Pitch 0 was set to 0 - 8 = -8.
    EXPECT_FLOAT_EQ (plain (restored, "envSlew2"), 0.81f);
    EXPECT_EQ (restored.pattern.resonator.pitch[0].load(), -8);
    EXPECT_EQ (restored.pattern.cutoff.waveforms[15].load(), 3); // beyond the length of 5
    EXPECT_EQ (tabOrderToText (restored.tabOrder), "freeze,resonator,saturation,filter");
}

TEST (StateDocument, theWriterUsesTheDocumentedLayout)
{
    KolvaneAudioProcessor p;
    p.setCurrentPreset ("user:Pad", true);
    const auto document = buildStateDocument (p, true);

    EXPECT_EQ (document->getTagName(), "Parameters");
    // The schema version comes first among the attributes, which this index check fixes along with
    // its presence.
    EXPECT_EQ (document->getAttributeName (0), "presetSchemaVersion");
    EXPECT_EQ (document->getStringAttribute ("presetSchemaVersion"), "2");
    EXPECT_EQ (document->getStringAttribute ("currentPresetId"), "user:Pad");
    EXPECT_EQ (document->getStringAttribute ("presetDirty"), "1");
    // Without the identity flag the preset id is left out altogether. Comparisons of settings rely
    // on that.
    EXPECT_FALSE (buildStateDocument (p, false)->hasAttribute ("currentPresetId"));

    juce::StringArray tags;
    for (auto* child : document->getChildIterator())
        if (child->getTagName() != "PARAM")
            tags.add (child->getTagName());
    // Every parameter but "Pattern", which is written only away from pattern 1.
    EXPECT_EQ (document->getNumChildElements() - tags.size(), numParameters - 1);
    EXPECT_EQ (tags.joinIntoString (" "), "StepSequencer DriveSequencer StepSequencerResonances EnvelopeSequencer "
                                          "EnvelopeSequencer2 EnvelopeSequencer3 FreezeSequencer ResonatorSequencer TabOrder");

    auto* envelope = document->getChildByName ("EnvelopeSequencer2");
    // An envelope element holds its 16 steps first and then its 9 targets, so child 16 is the
    // first target.
    EXPECT_EQ (envelope->getNumChildElements(), 16 + 9);
    EXPECT_EQ (envelope->getStringAttribute ("ccNumber"), "75");
    EXPECT_EQ (envelope->getChildElement (16)->getTagName(), "EnvTarget");
    auto* freezeStep = document->getChildByName ("FreezeSequencer")->getChildElement (0);
    EXPECT_EQ (freezeStep->getTagName(), "FreezeStep");
    EXPECT_EQ (freezeStep->getStringAttribute ("reverse"), "0");
    EXPECT_EQ (document->getChildByName ("ResonatorSequencer")->getChildElement (3)->getStringAttribute ("structure"), "0.5");
    EXPECT_EQ (document->getChildByName ("TabOrder")->getStringAttribute ("order"), "filter,saturation,resonator,freeze");
}

TEST (StateDocument, aBareDocumentReturnsEverythingToTheDefaults)
{
    KolvaneAudioProcessor fresh;
    const auto defaults = documentText (fresh);

    KolvaneAudioProcessor p;
    scramble (p);
    // Reading starts from the defaults, not from the present state. A root without children
    // therefore acts as a full reset.
    ASSERT_TRUE (apply (p, R"(<Parameters presetSchemaVersion="2"/>)"));
    EXPECT_EQ (documentText (p), defaults);

    scramble (p);
    // The root's name matches whatever its case. The two parameters named take their values, and
    // the rest fall back to the defaults, not to the scrambled ones.
    ASSERT_TRUE (apply (p, R"(<parameters><PARAM id="mix" value="0.6"/><PARAM id="satType" value="2"/></parameters>)"));
    EXPECT_FLOAT_EQ (plain (p, "mix"), 0.6f);
    EXPECT_FLOAT_EQ (plain (p, "satType"), 2.0f);
    EXPECT_FLOAT_EQ (plain (p, "envSlew2"), plain (fresh, "envSlew2"));
    EXPECT_EQ (p.envelopes[2].ccNumber.load(), 76);
    EXPECT_EQ (p.pattern.filterLength.load(), 16);
    EXPECT_EQ (tabOrderToText (p.tabOrder), "filter,saturation,resonator,freeze");
}

TEST (StateDocument, childValuesOverrideOldRootAttributesAndUnknownIdsAreIgnored)
{
    KolvaneAudioProcessor p;
    // Older documents kept parameter values as attributes of the root, under the parameter's id.
    // An attribute that matches no parameter is skipped without failing the document.
    ASSERT_TRUE (apply (p, R"(<Parameters mix="0.3" bogus="0.9"/>)"));
    EXPECT_FLOAT_EQ (plain (p, "mix"), 0.3f);

    // Both forms may occur together, and then the PARAM child wins: 0.7 stands, not the root's
    // 0.3.
    ASSERT_TRUE (apply (p, R"(<Parameters mix="0.3"><PARAM id="mix" value="0.7"/><PARAM id="nope" value="1"/></Parameters>)"));
    EXPECT_FLOAT_EQ (plain (p, "mix"), 0.7f);

    // The framework limits a value to its parameter's range.
    ASSERT_TRUE (apply (p, R"(<Parameters><PARAM id="mix" value="7"/><PARAM id="timeDivision" value="-4"/></Parameters>)"));
    EXPECT_FLOAT_EQ (plain (p, "mix"), 1.0f);
    EXPECT_FLOAT_EQ (plain (p, "timeDivision"), 0.0f);
}

TEST (StateDocument, envelopeDivisionsOfOlderDocumentsFollowTheirFallbacks)
{
    KolvaneAudioProcessor p;
    // Three fallbacks in one document. The first envelope has no division of its own and follows
    // the main one, 11. The second has an element without the attribute, so it goes to 8 even
    // though a PARAM says 3. The third has no element at all, so its PARAM value 5 stands.
    ASSERT_TRUE (apply (p, R"(<Parameters>
        <PARAM id="timeDivision" value="11"/><PARAM id="envTimeDivision2" value="3"/><PARAM id="envTimeDivision3" value="5"/>
        <EnvelopeSequencer/><EnvelopeSequencer2/></Parameters>)"));
    EXPECT_FLOAT_EQ (plain (p, "envTimeDivision"), 11.0f);
    EXPECT_FLOAT_EQ (plain (p, "envTimeDivision2"), 8.0f);
    EXPECT_FLOAT_EQ (plain (p, "envTimeDivision3"), 5.0f);

    // A division given in the envelope's element is limited like any other, so 40 becomes 14, the
    // last of the 15 choices.
    ASSERT_TRUE (apply (p, R"(<Parameters><EnvelopeSequencer envTimeDivision="40"/></Parameters>)"));
    EXPECT_FLOAT_EQ (plain (p, "envTimeDivision"), 14.0f);
}

TEST (StateDocument, outOfRangeValuesAreLimitedAsRead)
{
    struct Case
    {
        const char* document;
        // Boils the fields of a case down to one number, weighting them where there are several.
        // For pitch -30 and mode 9 the reader holds -24 and 5, and -24 * 10 + 5 gives -235.
        std::function<float (KolvaneAudioProcessor&)> read;
        float expected;
    };
    // Out-of-range numbers go to the nearest limit, and a value that is no number goes to the
    // default. Parameters also snap to their steps: a wet level of 0.333 becomes 0.33, and a
    // division of 6.6 becomes 7. A step number outside 0 to 15 drops that child instead of being
    // limited, since limiting would overwrite a real step. Target number 9 is dropped likewise, so
    // the nine depths still add up to 9.
    const Case cases[] = {
        { R"(<FreezeSequencer grainMs="5"/>)", [] (auto& p) { return p.freezeGrainLengthMs.load(); }, 10.0f },
        { R"(<FreezeSequencer grainMs="5000"/>)", [] (auto& p) { return p.freezeGrainLengthMs.load(); }, 2000.0f },
        { R"(<FreezeSequencer globalWet="0.333"/>)", [] (auto& p) { return plain (p, "freezeGlobalWet"); }, 0.33f },
        { R"(<FreezeSequencer freezeTimeDivision="6.6"/>)", [] (auto& p) { return plain (p, "freezeTimeDivision"); }, 7.0f },
        { R"(<FreezeSequencer grainSyncMode="1"/>)", [] (auto& p) { return plain (p, "freezeGrainSyncMode"); }, 1.0f },
        { R"(<EnvelopeSequencer3 ccNumber="200"/>)", [] (auto& p) { return (float) p.envelopes[2].ccNumber.load(); }, 127.0f },
        { R"(<EnvelopeSequencer ccNumber="-3"/>)", [] (auto& p) { return (float) p.envelopes[0].ccNumber.load(); }, 0.0f },
        { R"(<StepSequencer length="0"/>)", [] (auto& p) { return (float) p.pattern.filterLength.load(); }, 1.0f },
        { R"(<DriveSequencer length="99"/>)", [] (auto& p) { return (float) p.pattern.driveLength.load(); }, 16.0f },
        { R"(<ResonatorSequencer><ResonatorStep i="2" pitch="30"/></ResonatorSequencer>)",
          [] (auto& p) { return (float) p.pattern.resonator.pitch[2].load(); }, 24.0f },
        { R"(<ResonatorSequencer><ResonatorStep i="2" pitch="-30" mode="9"/></ResonatorSequencer>)",
          [] (auto& p) { return (float) (p.pattern.resonator.pitch[2].load() * 10 + p.pattern.resonator.type[2].load()); }, -235.0f },
        { R"(<ResonatorSequencer><ResonatorStep i="0" mix="1.5" structure="-1"/></ResonatorSequencer>)",
          [] (auto& p) { return p.pattern.resonator.mix[0].load() * 10 + p.pattern.resonator.structure[0].load(); }, 10.0f },
        { R"(<EnvelopeSequencer2><EnvTarget i="4" depth="3" min="-1" max="0.3"/></EnvelopeSequencer2>)",
          [] (auto& p) { return p.envelopes[1].targetDepths[4].load() * 100 + p.envelopes[1].targetMinimums[4].load() * 10
                                + p.envelopes[1].targetMaximums[4].load(); }, 100.3f },
        // Step fields are held to what the editor can set, so a hostile file cannot make a module run wild.
        { R"(<StepSequencer><Step index="1" cutoff="1.25" waveform="9"/></StepSequencer>)",
          [] (auto& p) { return p.pattern.cutoff.values[1].load() * 10 + (float) p.pattern.cutoff.waveforms[1].load(); }, 15.0f },
        { R"(<FreezeSequencer><FreezeStep i="4" wet="50"/></FreezeSequencer>)", [] (auto& p) { return p.pattern.freeze.values[4].load(); }, 1.0f },
        { R"(<EnvelopeSequencer2><EnvStep i="4" value="-9" waveform="-2"/></EnvelopeSequencer2>)",
          [] (auto& p) { return p.pattern.envelopes[1].values[4].load() + (float) p.pattern.envelopes[1].waveforms[4].load(); }, 0.0f },
        { R"(<DriveSequencer><Step index="2" drive="nan" satType="7"/></DriveSequencer>)",
          [] (auto& p) { return p.pattern.drive.values[2].load() + (float) p.pattern.driveSatTypes[2].load(); }, 3.0f },
        { R"(<FreezeSequencer grainMs="inf"/>)", [] (auto& p) { return p.freezeGrainLengthMs.load(); }, 100.0f }, // not a length: the default
        // Numbers outside the rows skip the child; a later child with the same number wins.
        { R"(<StepSequencer><Step index="16" cutoff="0.9"/><Step cutoff="0.9"/><Step index="-1" cutoff="0.9"/></StepSequencer>)",
          [] (auto& p) { float sum = 0; for (auto& s : p.pattern.cutoff.values) sum += s.load(); return sum; }, 0.0f },
        { R"(<DriveSequencer><Step index="3" drive="0.2"/><Step index="3" drive="0.6"/></DriveSequencer>)",
          [] (auto& p) { return p.pattern.drive.values[3].load(); }, 0.6f },
        { R"(<EnvelopeSequencer><EnvTarget i="9" depth="0"/></EnvelopeSequencer>)",
          [] (auto& p) { float sum = 0; for (auto& d : p.envelopes[0].targetDepths) sum += d.load(); return sum; }, 9.0f },
        // Tags match without regard to case; only the first element of a tag is read.
        { R"(<freezesequencer length="4"/><FreezeSequencer length="9"/>)", [] (auto& p) { return (float) p.pattern.freezeLength.load(); }, 4.0f },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case keeps one case's leftovers out of the next one's reading.
        KolvaneAudioProcessor p;
        ASSERT_TRUE (apply (p, juce::String ("<Parameters>") + c.document + "</Parameters>"));
        EXPECT_NEAR (c.read (p), c.expected, 1.0e-5f) << c.document;
    }
}

TEST (StateDocument, stepChanceAndTheSequencingSwitchesAreWrittenOnlyAwayFromTheirDefaultsAndReadWithinLimits)
{
    KolvaneAudioProcessor p;
    // At the defaults these attributes are left out, so a document that does not use the features
    // looks the same as one from before they existed.
    const auto plainDocument = documentText (p);
    EXPECT_FALSE (plainDocument.contains ("probability"));
    EXPECT_FALSE (plainDocument.contains ("ratchet"));
    EXPECT_FALSE (plainDocument.contains ("songPositionLock"));

    struct Case { const char* step; float probability; int ratchet; };
    // Chance is held to 0 to 1 and the repeat count to 1 to 4. A fractional count is cut, not
    // rounded, so 2.9 gives 2, and a chance that is no number falls back to 1.
    const Case cases[] = {
        { R"(<Step index="0" cutoff="0.5"/>)", 1.0f, 1 },                     // from before: 100 %, once
        { R"(<Step index="0" probability="0.25" ratchet="3"/>)", 0.25f, 3 },
        { R"(<Step index="0" probability="1.7" ratchet="9"/>)", 1.0f, 4 },
        { R"(<Step index="0" probability="-2" ratchet="0"/>)", 0.0f, 1 },
        { R"(<Step index="0" probability="nan" ratchet="2.9"/>)", 1.0f, 2 },
    };
    for (const auto& c : cases)
    {
        // One processor serves all the cases. That works because each document resets what it does
        // not mention.
        ASSERT_TRUE (apply (p, juce::String ("<Parameters><StepSequencer>") + c.step + "</StepSequencer></Parameters>"));
        EXPECT_FLOAT_EQ (p.pattern.cutoff.probability[0].load(), c.probability) << c.step;
        EXPECT_EQ (p.pattern.cutoff.ratchets[0].load(), c.ratchet) << c.step;
    }

    // The note switch is present but off, so no trigger source results, and the writer then leaves
    // the attribute out since off is the default.
    ASSERT_TRUE (apply (p, R"(<Parameters songPositionLock="1" noteRetrigger="0"/>)"));
    EXPECT_TRUE (p.songPositionLock.load());
    EXPECT_EQ (p.triggerSource.load(), TriggerSource::off);
    const auto document = buildStateDocument (p, false);
    EXPECT_EQ (document->getStringAttribute ("songPositionLock"), "1");
    EXPECT_FALSE (document->hasAttribute ("noteRetrigger"));
}

TEST (StateDocument, theTriggerSourceReadsOlderNoteSwitchesAndWritesWhatOlderReadersUnderstand)
{
    // How each document reads, and what the reader then writes: a restart by notes keeps the older
    // switch, a restart by the audio a new attribute an older reader passes over (playing on without it).
    struct Case { const char* attributes; TriggerSource source; const char* noteRetrigger; const char* triggerSource; };
    // A recognised triggerSource, in upper or lower case, overrides the older note switch, and
    // that includes "off". Only an unknown word such as "drums" lets noteRetrigger decide.
    const Case cases[] {
        { "", TriggerSource::off, "", "" },
        { R"(noteRetrigger="1")", TriggerSource::midi, "1", "" },
        { R"(triggerSource="main")", TriggerSource::main, "", "main" },
        { R"(triggerSource="Sidechain" noteRetrigger="1")", TriggerSource::sidechain, "", "sidechain" },
        { R"(triggerSource="off" noteRetrigger="1")", TriggerSource::off, "", "" },
        { R"(triggerSource="drums" noteRetrigger="1")", TriggerSource::midi, "1", "" }, // unknown: the older switch
    };
    for (const auto& c : cases)
    {
        KolvaneAudioProcessor p;
        ASSERT_TRUE (apply (p, juce::String ("<Parameters ") + c.attributes + "/>"));
        EXPECT_EQ (p.triggerSource.load(), c.source) << c.attributes;
        const auto document = buildStateDocument (p, false);
        EXPECT_EQ (document->getStringAttribute ("noteRetrigger"), c.noteRetrigger) << c.attributes;
        EXPECT_EQ (document->getStringAttribute ("triggerSource"), c.triggerSource) << c.attributes;
    }

    // The threshold and the swing stay inside what a user can set; junk falls back on the defaults.
    KolvaneAudioProcessor p;
    // 80 is above the largest threshold and -2 below the smallest swing, so each is held at its
    // nearest limit.
    ASSERT_TRUE (apply (p, R"(<Parameters triggerThreshold="80" stepSwing="-2"/>)"));
    EXPECT_FLOAT_EQ (p.triggerThresholdDb.load(), OnsetDetector::maximumThresholdDb);
    EXPECT_FLOAT_EQ (p.stepSwing.load(), 0.0f);
    // The threshold is at its maximum from the document before. Getting the default here shows
    // that an unreadable number does not keep the old value.
    ASSERT_TRUE (apply (p, R"(<Parameters triggerThreshold="nan" stepSwing="0.25"/>)"));
    EXPECT_FLOAT_EQ (p.triggerThresholdDb.load(), OnsetDetector::defaultThresholdDb);
    EXPECT_FLOAT_EQ (p.stepSwing.load(), 0.25f);
    const auto document = buildStateDocument (p, false);
    EXPECT_FALSE (document->hasAttribute ("triggerThreshold")) << "written only away from the default";
    EXPECT_EQ (document->getStringAttribute ("stepSwing"), "0.25");
}

TEST (StateDocument, theModuleOrderTakesFourDistinctNamesOrStaysAsItWas)
{
    // Blanks, letter case and empty entries between commas are forgiven. A repeated, missing or
    // unknown name rejects the whole list, because each module needs exactly one place.
    const std::pair<const char*, const char*> cases[] = {
        { " Freeze, filter ,RESONATOR,saturation", "freeze,filter,resonator,saturation" },
        { "filter,filter,resonator,freeze", "filter,saturation,resonator,freeze" },
        { "filter,resonator,freeze", "filter,saturation,resonator,freeze" },
        { "filter,,saturation,resonator,,freeze,", "filter,saturation,resonator,freeze" },
        { "filter,saturation,resonator,reverb", "filter,saturation,resonator,freeze" },
        { "", "filter,saturation,resonator,freeze" },
    };
    for (const auto& [order, expected] : cases)
    {
        KolvaneAudioProcessor p;
        // The order starts away from the default. The rejected lists still end at the default,
        // because the document resets the order before its own list is tried.
        applyTabOrderText (p.tabOrder, "saturation,freeze,filter,resonator");
        ASSERT_TRUE (apply (p, juce::String ("<Parameters><TabOrder order=\"") + order + "\"/></Parameters>"));
        EXPECT_EQ (tabOrderToText (p.tabOrder), expected) << order;
    }

    KolvaneAudioProcessor p;
    // Called directly, without a document's reset, a refused text leaves the order that was there.
    // The short list after the accepted one therefore changes nothing.
    EXPECT_FALSE (applyTabOrderText (p.tabOrder, "freeze,freeze,filter,resonator"));
    EXPECT_TRUE (applyTabOrderText (p.tabOrder, "resonator,freeze,filter,saturation"));
    EXPECT_FALSE (applyTabOrderText (p.tabOrder, "filter"));
    EXPECT_EQ (tabOrderToText (p.tabOrder), "resonator,freeze,filter,saturation");

    // Numbers outside the four modules are limited when the text is written: -4 reads as the first
    // module, filter, and 9 as the last, freeze. The other two places keep their modules, so
    // filter shows up twice, since the writer does not look for repeats.
    p.tabOrder[0].store (-4);
    p.tabOrder[1].store (9);
    EXPECT_EQ (tabOrderToText (p.tabOrder), "filter,freeze,filter,saturation");
}

TEST (StateDocument, presetIdentityIsRestoredOnlyWhenAskedAndOlderNamesBecomeUserIds)
{
    const struct
    {
        const char* root;
        const char* expectedId;
        bool expectedDirty;
    } cases[] = {
        { R"(currentPresetId="factory:Glass" presetDirty="1")", "factory:Glass", true },
        { R"(currentPreset="Old Pad")", "user:Old Pad", false },
        { R"(currentPresetId="" currentPreset="Old Pad" presetDirty=" yes")", "user:Old Pad", true },
        { R"(presetDirty="0")", "", false },
    };
    for (const auto& c : cases)
    {
        KolvaneAudioProcessor p;
        const int revision = p.presetRevision.load();
        ASSERT_TRUE (apply (p, juce::String ("<Parameters ") + c.root + "/>", true));
        EXPECT_EQ (p.getCurrentPresetId(), c.expectedId) << c.root;
        EXPECT_EQ (p.presetDirty.load(), c.expectedDirty) << c.root;
        // Restoring raises the revision by exactly one, even when the document carries no preset
        // id.
        EXPECT_EQ (p.presetRevision.load(), revision + 1);
    }

    KolvaneAudioProcessor p;
    // The same attributes without the request are passed over: mix is applied, but the new
    // processor keeps its factory:init identity and stays unmodified.
    ASSERT_TRUE (apply (p, R"(<Parameters currentPresetId="user:X" presetDirty="1"><PARAM id="mix" value="0.2"/></Parameters>)"));
    EXPECT_EQ (p.getCurrentPresetId(), "factory:init");
    EXPECT_FALSE (p.presetDirty.load()) << "applying a document is not an edit";
}

TEST (StateDocument, aForeignRootIsRejectedAndChangesNothing)
{
    KolvaneAudioProcessor p;
    scramble (p);
    // The scrambled state matters here: on a processor at its defaults, a reset before the root
    // was checked would go unnoticed.
    const auto before = documentText (p);
    EXPECT_FALSE (apply (p, R"(<Preset><PARAM id="mix" value="0.9"/><StepSequencer length="2"/></Preset>)"));
    EXPECT_EQ (documentText (p), before);
    // Turning a document away must not leave the suppression switched on, or later edits would no
    // longer mark the preset as modified.
    EXPECT_FALSE (p.suppressPresetDirty.load());
}

TEST (StateDocument, aLearnAttributeInADocumentStartsNoControllerSweep)
{
    // A shared preset or a host chunk must not be able to send a controller sweep to the user's gear.
    KolvaneAudioProcessor p;
    p.prepareToPlay (48000.0, 480);
    kolvane::test::FakePlayHead playHead;
    // The transport is stopped, and the zero count below relies on the sequencers sending no
    // controllers in that state.
    playHead.playing = false;
    p.setPlayHead (&playHead);

    auto document = buildStateDocument (p, false);
    document->setAttribute ("mapLearn", 1);
    // The attribute goes on the root and on each of its children, so the check does not depend on
    // where a reader might look for it.
    for (auto* element : document->getChildIterator())
        element->setAttribute ("mapLearn", 1);
    ASSERT_TRUE (applyStateDocument (p, *document, true));

    auto controllersInASecondAndAHalf = [&]
    {
        int controllers = 0;
        juce::AudioBuffer<float> block (2, 480);
        juce::MidiBuffer midi;
        // A block of 480 samples at 48000 Hz lasts 10 ms, so 150 blocks make the second and a
        // half.
        for (int n = 0; n < 150; ++n)
        {
            block.clear();
            // The processor puts its output into the same MIDI buffer, so the buffer is emptied
            // each time and no message is counted twice.
            midi.clear();
            p.processBlock (block, midi);
            for (const auto metadata : midi)
                controllers += metadata.getMessage().isController() ? 1 : 0;
        }
        return controllers;
    };
    for (const auto& env : p.envelopes)
        EXPECT_FALSE (env.mapLearnRequest.load());
    EXPECT_EQ (controllersInASecondAndAHalf(), 0);

    // The same processor does sweep when asked directly, so the silence above is the reader's doing.
    p.envelopes[2].mapLearnRequest.store (true);
    EXPECT_GT (controllersInASecondAndAHalf(), 90);
    // playHead was declared after p and is destroyed first, so the processor has to let go of the
    // pointer before the test ends.
    p.setPlayHead (nullptr);
}

TEST (StateDocument, theHostChunkIsTheWrappedDocumentAndBrokenChunksAreIgnored)
{
    KolvaneAudioProcessor source;
    scramble (source);
    source.setCurrentPreset ("user:Keep", true);
    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());
    ASSERT_GT (chunk.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The chunk is a four-byte marker, a four-byte little-endian length, the text and a closing
    // zero byte. The length counts the text alone, hence the chunk's size less 8 and 1.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) chunk.getSize() - 9);
    EXPECT_EQ (bytes[chunk.getSize() - 1], 0);
    EXPECT_TRUE (juce::String::fromUTF8 ((const char*) bytes + 8).startsWith ("<?xml"));

    KolvaneAudioProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_EQ (documentText (restored), documentText (source));
    EXPECT_EQ (restored.getCurrentPresetId(), "user:Keep");
    EXPECT_TRUE (restored.presetDirty.load());

    // Short, wrongly marked, empty-length or garbage chunks leave the instance as it was.
    const auto before = documentText (restored);
    auto corrupt = [&] (std::function<void (juce::MemoryBlock&)> damage)
    {
        // Each kind of damage is done to a new copy of the good chunk, so the damages do not add
        // up.
        juce::MemoryBlock copy (chunk);
        damage (copy);
        restored.setStateInformation (copy.getData(), (int) copy.getSize());
        EXPECT_EQ (documentText (restored), before);
    };
    // Eight bytes hold just the marker and the length, with no text behind them.
    corrupt ([] (auto& b) { b.setSize (8); });
    corrupt ([] (auto& b) { b[0] = 'X'; });
    corrupt ([] (auto& b) { b[4] = b[5] = b[6] = b[7] = 0; });
    // This is the highest byte of the length. Setting its top bit makes the length negative when
    // it is read as a signed number.
    corrupt ([] (auto& b) { b[7] = (char) 0x80; });
    corrupt ([] (auto& b) { for (size_t i = 8; i < b.getSize(); ++i) b[i] = '<'; });
    // The header still promises the full length, while the text breaks off halfway and is no
    // longer a complete document.
    corrupt ([] (auto& b) { b.setSize (b.getSize() / 2); });
    restored.setStateInformation (nullptr, 0);
    EXPECT_EQ (documentText (restored), before);
}

TEST (StateDocument, damagedHostChunksNeverCrashAndRejectedOnesChangeNothing)
{
    KolvaneAudioProcessor source;
    scramble (source);
    juce::MemoryBlock valid;
    source.getStateInformation (valid);

    KolvaneAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    // The fixed seed makes the 3000 rounds the same on each run, so the round number in a failure
    // message is enough to reproduce it.
    juce::Random random (20261213);
    int rejected = 0, accepted = 0;
    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock blob (valid);
        auto* bytes = static_cast<juce::uint8*> (blob.getData());
        // The four kinds of damage take turns, 750 rounds each.
        switch (round % 4)
        {
            case 0: // a few flipped bits, in the text or in the header
                for (int n = 1 + random.nextInt (4); --n >= 0;)
                    bytes[random.nextInt ((int) blob.getSize())] ^= (juce::uint8) (1 << random.nextInt (8));
                break;
            case 1: // cut short anywhere
                // The cut may fall anywhere from no bytes at all to one short of the full size, so
                // it also lands inside the header.
                blob.setSize ((size_t) random.nextInt ((int) blob.getSize()));
                break;
            case 2: // noise after a valid header
                // The header's eight bytes stay intact, so the noise gets past the checks on
                // marker and length and reaches the text parser.
                for (size_t i = 8; i < blob.getSize(); ++i)
                    bytes[i] = (juce::uint8) random.nextInt (256);
                break;
            default: // a run of bytes overwritten with XML-ish characters
            {
                // The literal holds 11 characters, because \0 is one zero byte and the x and 9
                // after it are ordinary characters. The draw below 11 therefore covers them all
                // and stays inside the literal.
                const char* junk = "<>\"=/ &;\0x9";
                const int start = random.nextInt ((int) blob.getSize());
                // The end is drawn again at each byte, so a run covers at least 1 byte and at most
                // 40, and it stops at the end of the blob.
                for (int i = start; i < std::min ((int) blob.getSize(), start + 1 + random.nextInt (40)); ++i)
                    bytes[i] = (juce::uint8) junk[random.nextInt (11)];
                break;
            }
        }

        // Accepted chunks change p for good, so the comparison text is taken anew in each round.
        const auto before = documentText (p);
        const auto xml = readStateChunk (blob.getData(), (int) blob.getSize());
        // Decides beforehand what should happen: the chunk must give a readable document whose
        // root is Parameters in any letter case. Anything else has to leave the processor as it
        // was.
        const bool acceptable = xml != nullptr && xml->getTagName().equalsIgnoreCase ("Parameters");
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        if (acceptable)
        {
            ++accepted;
        }
        else
        {
            ++rejected;
            ASSERT_EQ (documentText (p), before) << "round " << round;
        }
    }
    // Both outcomes must occur often enough, or the loop would have tested only one of the two
    // branches.
    EXPECT_GT (rejected, 1000);
    EXPECT_GT (accepted, 100);

    // Whatever was accepted left the processor in a state that makes finite sound.
    auto buffer = kolvane::test::testSignal (2, 4096);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}

// A processing instruction among an element's children followed by text once sent the framework's
// reader round the same spot for ever (a hung message thread on a hostile project or preset file).
TEST (StateDocument, aProcessingInstructionInsideTheSettingsIsSkippedNotLoopedOn)
{
    struct Case { const char* text; bool mixRead; };
    // The instructions stand in front of the PARAM element, so reading 0.25 proves that the reader
    // got past them. The last text never closes its instruction. The whole document is then
    // refused and mix keeps its value.
    const Case cases[] {
        { "<Parameters><?pi x?>text<PARAM id=\"mix\" value=\"0.25\"/></Parameters>", true },
        { "<Parameters> <?xml version=\"1.0\"?>m<PARAM id=\"mix\" value=\"0.25\"/></Parameters>", true },
        { "<Parameters>a<?b?>c<?d?>e<PARAM id=\"mix\" value=\"0.25\"/></Parameters>", true },
        { "<Parameters>a<?never closed<PARAM id=\"mix\" value=\"0.25\"/></Parameters>", false },
    };
    for (const auto& c : cases)
    {
        KolvaneAudioProcessor p;
        const juce::String text (c.text);
        juce::MemoryBlock chunk;
        juce::MemoryOutputStream out (chunk, false);
        out.writeInt (0x21324356);
        // The length here counts the closing zero byte as well, unlike the chunks the processor
        // writes itself. The cases that expect mix to be read need this form accepted too.
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
        // Flushing trims the memory block to the bytes written. Without it the block's size could
        // include spare room the stream had reserved.
        out.flush();

        const float before = plain (p, "mix");
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_FLOAT_EQ (plain (p, "mix"), c.mixRead ? 0.25f : before) << c.text;
    }
}

TEST (StateDocument, aNumberThatIsNotOneReadsAsTheDocumentedDefaultInEveryPlace)
{
    // Each place a document carries a number, with the value the reader must fall back on.
    struct Place
    {
        const char* documentWithValue; // "%" stands for the hostile text
        // Folds the fields of a place into one number, with weights that keep most of them apart,
        // so one comparison covers the whole element.
        std::function<float (KolvaneAudioProcessor&)> read;
        float expected;
    };
    // In the sequencer row the length falls back to 16 and the other fields to 0, which gives 16 *
    // 1000 = 16000. In the envelope row the controller number 75 and the division 8 give 7508, and
    // value 0.5, depth 1, minimum 0 and maximum 1 bring it to 7510.5. A step whose index is
    // unreadable is dropped, so the cutoffs add up to 0.
    const Place places[] = {
        { R"(<PARAM id="mix" value="%"/>)", [] (auto& p) { return plain (p, "mix"); }, 0.5f },
        { R"(<PARAM id="filterCutoff" value="%"/>)", [] (auto& p) { return plain (p, "filterCutoff"); }, 0.566f },
        { R"(<PARAM id="limiterType" value="%"/>)", [] (auto& p) { return plain (p, "limiterType"); }, 0.0f },
        { R"(ROOT mix="%")", [] (auto& p) { return plain (p, "mix"); }, 0.5f },
        { R"(<StepSequencer length="%"><Step index="2" cutoff="%" waveform="%" merge="%"/></StepSequencer>)",
          [] (auto& p) { return (float) p.pattern.filterLength.load() * 1000 + p.pattern.cutoff.values[2].load() * 100
                                + (float) p.pattern.cutoff.waveforms[2].load() * 10 + (float) p.pattern.cutoff.merge[2].load(); }, 16000.0f },
        { R"(<StepSequencer><Step index="%" cutoff="0.9"/></StepSequencer>)",
          [] (auto& p) { float sum = 0; for (auto& s : p.pattern.cutoff.values) sum += s.load(); return sum; }, 0.0f },
        { R"(<StepSequencerResonances><Step index="1" resonance="%"/></StepSequencerResonances>)",
          [] (auto& p) { return p.pattern.resonance.values[1].load(); }, 0.25f },
        { R"(<DriveSequencer><Step index="3" drive="%" satType="%"/></DriveSequencer>)",
          [] (auto& p) { return p.pattern.drive.values[3].load() + (float) p.pattern.driveSatTypes[3].load(); }, 0.0f },
        { R"(<EnvelopeSequencer2 ccNumber="%" envTimeDivision="%"><EnvStep i="1" value="%"/><EnvTarget i="3" depth="%" min="%" max="%"/></EnvelopeSequencer2>)",
          [] (auto& p) { auto& e = p.envelopes[1]; return (float) e.ccNumber.load() * 100 + plain (p, "envTimeDivision2")
                                + p.pattern.envelopes[1].values[1].load() + e.targetDepths[3].load() + e.targetMinimums[3].load() + e.targetMaximums[3].load(); },
          7500.0f + 8.0f + 0.5f + 1.0f + 0.0f + 1.0f },
        { R"(<FreezeSequencer grainMs="%" globalWet="%" freezeTimeDivision="%" globalActive="%"><FreezeStep i="0" wet="%"/></FreezeSequencer>)",
          [] (auto& p) { return p.freezeGrainLengthMs.load() + plain (p, "freezeGlobalWet") * 10 + plain (p, "freezeTimeDivision") / 100
                                + plain (p, "freezeGlobalActive") * 1000 + p.pattern.freeze.values[0].load(); }, 100.0f + 0.0f + 0.08f },
        { R"(<ResonatorSequencer><ResonatorStep i="5" pitch="%" mode="%" mix="%" structure="%" brightness="%"/></ResonatorSequencer>)",
          [] (auto& p) { return (float) p.pattern.resonator.pitch[5].load() * 100 + (float) p.pattern.resonator.type[5].load() * 10 + p.pattern.resonator.mix[5].load()
                                + p.pattern.resonator.structure[5].load() + p.pattern.resonator.brightness[5].load(); }, 1.0f },
    };
    // The list mixes words for not-a-number and infinity, exponents too large to hold, a
    // hexadecimal form, digits with letters behind them, a doubled sign and a very long run of
    // digits.
    const char* hostile[] = { "nan", "-nan", "NaN", "inf", "-inf", "Infinity", "1e999", "-1e999", "0x10", "", "  ",
                              "12abc", "+-1", "1111111111111111111111111111111111111111111111111111111111111111111111111111111111111"
                              "11111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111"
                              "11111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111"
                              "1111111111111111111111111111111111111111111111111111111111111111111111111" };

    for (const auto& place : places)
    {
        for (const char* text : hostile)
        {
            // The hostile text replaces each "%" of the place at once, so a place with five
            // numbers has all five damaged together.
            const juce::String body = juce::String (place.documentWithValue).replace ("%", text);
            // ROOT marks the one place whose number is an attribute of the root itself. The other
            // places are wrapped as children of the root.
            const auto document = body.startsWith ("ROOT") ? "<Parameters " + body.fromFirstOccurrenceOf ("ROOT", false, false) + "/>"
                                                           : "<Parameters>" + body + "</Parameters>";
            KolvaneAudioProcessor p;
            // Scrambling first separates the default from the previous value: mix stands at 0.37
            // before, and only a true fallback gives 0.5.
            scramble (p);
            ASSERT_TRUE (apply (p, document)) << document;
            EXPECT_NEAR (place.read (p), place.expected, 1.0e-4f) << document;

            // The value must not come back out through the writer either, even from a field the
            // place does not read.
            EXPECT_FALSE (holdsANonFiniteNumber (documentText (p))) << document;
        }
    }

    // Legal numbers in the forms a hand-written document may use still read.
    KolvaneAudioProcessor p;
    // Surrounding blanks, a leading plus sign, a whole number written as 1.0, a missing leading
    // zero and an exponent are all legal, so 1e1 is controller 10.
    ASSERT_TRUE (apply (p, R"(<Parameters mix=" 0.25 "><StepSequencer length="+4"><Step index="1.0" cutoff=".5"/></StepSequencer>)"
                           R"(<EnvelopeSequencer ccNumber="1e1"/></Parameters>)"));
    EXPECT_FLOAT_EQ (plain (p, "mix"), 0.25f);
    EXPECT_EQ (p.pattern.filterLength.load(), 4);
    EXPECT_FLOAT_EQ (p.pattern.cutoff.values[1].load(), 0.5f);
    EXPECT_EQ (p.envelopes[0].ccNumber.load(), 10);
}

TEST (StateDocument, aHostChunkFullOfNaNsPlaysTheDefaultsAndNeverWritesANaNBack)
{
    KolvaneAudioProcessor reference;
    auto document = buildStateDocument (reference, true);
    for (auto* child : document->getChildIterator())
        if (child->hasTagName ("PARAM"))
            child->setAttribute ("value", "nan");
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*document, chunk);

    KolvaneAudioProcessor p;
    p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    for (const auto& spec : parameterSpecs())
        EXPECT_EQ (plain (p, spec.id), plain (reference, spec.id)) << spec.id;

    // The limiter is switched on in its second mode, "Hard Limit", so that the signal also passes
    // through a stage that cuts peaks.
    setPlain (p, "limiterEnabled", 1.0f);
    setPlain (p, "limiterType", 1.0f);
    p.prepareToPlay (48000.0, 512);
    auto buffer = kolvane::test::testSignal (2, 512);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    // The two trackers start at opposite ends, so the first sample normally replaces both. Their
    // final distance tells a moving signal from a constant one, which would be finite as well but
    // have a spread of 0.
    float lowest = 1.0f, highest = -1.0f;
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
        lowest = std::min (lowest, buffer.getSample (0, i));
        highest = std::max (highest, buffer.getSample (0, i));
    }
    EXPECT_GT (highest - lowest, 0.1f) << "sound, not a held value";

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    EXPECT_FALSE (holdsANonFiniteNumber (saved.toString()));
}

TEST (StateDocument, eachEnvelopesActivityIsRestoredAsStoredEvenAgainstTheEditorsRule)
{
    // Automation may switch an envelope off while a target stays lit, or on with nothing to drive;
    // the project must re-open exactly as it was saved, so the reader takes the switch as stored.
    const struct
    {
        const char* params;
        // One entry for each envelope, in order. An envelope the document does not mention is
        // expected to be off.
        std::array<bool, 3> expectedActive;
    } cases[] = {
        { R"(<PARAM id="envTargetFilterCutoff" value="1"/><PARAM id="envSeqActive" value="0"/>)", { false, false, false } },
        { R"(<PARAM id="envSeqActive2" value="1"/>)", { false, true, false } },
        { R"(<PARAM id="envExternalOut3" value="1"/><PARAM id="envSeqActive3" value="0"/>)", { false, false, false } },
        { R"(<PARAM id="envTargetResBrightness2" value="1"/><PARAM id="envSeqActive2" value="1"/><PARAM id="envSeqActive3" value="1"/>)",
          { false, true, true } },
    };
    for (const auto& c : cases)
    {
        KolvaneAudioProcessor p;
        // In the first case the target is on and the switch is stored as off, and it must stay
        // off. Loading the same settings as a user preset through the library would switch the
        // envelope on instead.
        ASSERT_TRUE (apply (p, juce::String ("<Parameters>") + c.params + "</Parameters>"));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (plain (p, instanceParameterId ("envSeqActive", k)) > 0.5f, c.expectedActive[(size_t) k])
                << c.params << ", envelope " << k + 1;

        // The host's chunk of such a state restores to the same chunk.
        juce::MemoryBlock saved, again;
        p.getStateInformation (saved);
        KolvaneAudioProcessor restored;
        restored.setStateInformation (saved.getData(), (int) saved.getSize());
        restored.getStateInformation (again);
        // The comparison is byte for byte, which covers the preset identity and the chunk's header
        // as well as the settings.
        EXPECT_EQ (again, saved) << c.params;
    }
}

namespace
{
/** Gives every pattern of the bank steps of its own, and the switching settings away from their defaults. */
void fillBank (KolvaneAudioProcessor& p)
{
    // Each assignment depends on the index in its own way. For the twelfth pattern, index 11, the
    // filter length is 12, f is 12/64 = 0.1875, the ratchet 1 + 3 = 4, the pitch 5 and the third
    // envelope's length 5. The values stay within the reader's limits, so none of them is altered
    // on the way back.
    for (size_t index = 0; index < p.patterns.size(); ++index)
    {
        auto& pattern = p.patterns[index];
        const float f = (float) (index + 1) / 64.0f; // exact in a float and in the document's text
        pattern.filterLength.store (1 + (int) index);
        pattern.cutoff.values[index].store (f);
        pattern.drive.ratchets[3].store (1 + (int) index % 4);
        pattern.freezeReverse[index].store (true);
        pattern.resonator.pitch[2].store ((int) index - 6);
        pattern.envelopes[index % 3].values[5].store (1.0f - f);
        pattern.envelopes[2].length.store (16 - (int) index);
    }
    p.patternTiming.store (static_cast<int> (PatternTiming::nextBar));
    p.patternNoteBase.store (48);
    // The parameter counts patterns from 0, so 4 selects the fifth.
    setPlain (p, "pattern", 4.0f);
}

/** Where two patterns first differ (field number in the pattern's list, step), for a failure message. */
std::string firstDifference (const Pattern& a, const Pattern& b)
{
    std::string where;
    int field = 0;
    // The two patterns are walked field by field in step. A single number is compared directly and
    // a row step by step, and the branch is chosen at compile time because a single number cannot
    // be indexed.
    Pattern::forEachField (a, b, [&] (const auto& x, const auto& y)
    {
        using Field = std::decay_t<decltype (x)>;
        if constexpr (std::is_same_v<Field, std::atomic<int>>)
        {
            // Once a difference is noted the text is no longer empty, so later ones do not replace
            // it. The walk cannot stop early and simply runs on, and equal patterns give an empty
            // text.
            if (where.empty() && x.load() != y.load())
                where = "field " + std::to_string (field) + ": " + std::to_string (x.load()) + " against " + std::to_string (y.load());
        }
        else
        {
            for (size_t i = 0; i < x.size(); ++i)
                if (where.empty() && x[i].load() != y[i].load())
                    where = "field " + std::to_string (field) + " step " + std::to_string (i) + ": "
                          + std::to_string ((double) x[i].load()) + " against " + std::to_string ((double) y[i].load());
        }
        // Counted for each field, whether it differs or not, so the number matches the field's
        // place in the walk, starting from 0.
        ++field;
    });
    return where;
}
} // namespace

TEST (StateDocument, aBankOfTwelvePatternsRestoresToExactlyItselfAndPlaysItsPattern)
{
    KolvaneAudioProcessor original;
    fillBank (original);
    const auto text = documentText (original);
    EXPECT_TRUE (text.contains ("<PatternBank>"));
    // This is the stored form of PatternTiming::nextBar, which fillBank chose, so renumbering that
    // enumeration would change the meaning of saved documents.
    EXPECT_TRUE (text.contains ("patternTiming=\"2\""));

    KolvaneAudioProcessor restored;
    ASSERT_TRUE (apply (restored, text));
    EXPECT_EQ (documentText (restored), text);
    for (size_t index = 0; index < restored.patterns.size(); ++index)
        EXPECT_TRUE (restored.patterns[index].sameAs (original.patterns[index]))
            << "pattern " << index + 1 << ", " << firstDifference (restored.patterns[index], original.patterns[index]);
    EXPECT_EQ (restored.patternNoteBase.load(), 48);
    EXPECT_EQ (restored.restoredPattern.load(), 4) << "the stored pattern plays from the next block";

    // The whole bank as the undo history keeps it comes back the same way; other bytes change nothing.
    KolvaneAudioProcessor fromSnapshot;
    ASSERT_TRUE (fromSnapshot.restoreBank (original.bankSnapshot()));
    for (size_t index = 0; index < fromSnapshot.patterns.size(); ++index)
        EXPECT_TRUE (fromSnapshot.patterns[index].sameAs (original.patterns[index])) << "pattern " << index + 1;
    // One byte too few is enough to refuse the snapshot, and the bank has to stay as a new
    // processor has it, with the same pattern in each slot.
    juce::MemoryBlock cut = original.bankSnapshot();
    cut.setSize (cut.getSize() - 1);
    KolvaneAudioProcessor untouched;
    EXPECT_FALSE (untouched.restoreBank (cut));
    EXPECT_TRUE (untouched.bankIsSinglePattern());
}

TEST (StateDocument, aDocumentWithoutABankLoadsPatternOneEverywhereAndIsWrittenAsItWas)
{
    KolvaneAudioProcessor p;
    fillBank (p);
    // An extra value sets this pattern apart from the others and from the defaults, so what
    // arrives in the slots can be recognised.
    p.pattern.cutoff.values[7].store (0.75f);
    KolvaneAudioProcessor single;
    // With the same contents in each slot the bank counts as a single pattern, and the writer then
    // leaves out the PatternBank element.
    for (auto& pattern : single.patterns)
        pattern.copyFrom (p.pattern);
    const auto text = documentText (single);
    EXPECT_FALSE (text.contains ("PatternBank"));
    EXPECT_FALSE (text.contains ("id=\"pattern\"")) << "pattern 1 plays: the parameter is left out";

    // p still holds twelve different patterns and its own switching settings, so the load has to
    // overwrite each slot and not merely the first.
    ASSERT_TRUE (apply (p, text));
    for (const auto& pattern : p.patterns)
        EXPECT_TRUE (pattern.sameAs (single.pattern));
    EXPECT_EQ (plain (p, "pattern"), 0.0f);
    EXPECT_EQ (p.patternTiming.load(), 0);
    EXPECT_EQ (p.patternNoteBase.load(), defaultPatternNoteBase);
    EXPECT_EQ (documentText (p), text);
}

TEST (StateDocument, bankSlotsAndSwitchingSettingsOutOfRangeDuplicatedOrDamagedReadAsDocumented)
{
    struct Case
    {
        const char* name;
        const char* document;
        // The expected contents are read from this slot at its own number less 1, since the array
        // counts from 0.
        int slot;          // 1..12: the pattern whose first cutoff is checked
        float cutoff;      // what it holds afterwards
    };
    // Pattern 1's first cutoff is 0.5 in every case.
    const Case cases[] = {
        { "slot 3 as written", R"(<PatternBank><Pattern index="3"><StepSequencer><Step index="0" cutoff="0.25"/></StepSequencer></Pattern></PatternBank>)", 3, 0.25f },
        { "pattern 1 cannot be named", R"(<PatternBank><Pattern index="1"><StepSequencer><Step index="0" cutoff="0.25"/></StepSequencer></Pattern></PatternBank>)", 1, 0.5f },
        { "index 13 is no slot", R"(<PatternBank><Pattern index="13"><StepSequencer><Step index="0" cutoff="0.25"/></StepSequencer></Pattern></PatternBank>)", 12, 0.5f },
        { "nor is index 0, -2 or text", R"(<PatternBank><Pattern index="0"/><Pattern index="-2"/><Pattern index="x"><StepSequencer><Step index="0" cutoff="0.25"/></StepSequencer></Pattern></PatternBank>)", 2, 0.5f },
        { "the first of two slots 4 stands", R"(<PatternBank><Pattern index="4"><StepSequencer><Step index="0" cutoff="0.125"/></StepSequencer></Pattern><Pattern index="4"><StepSequencer><Step index="0" cutoff="0.25"/></StepSequencer></Pattern></PatternBank>)", 4, 0.125f },
        { "a damaged value is its default", R"(<PatternBank><Pattern index="5"><StepSequencer><Step index="0" cutoff="nan"/></StepSequencer></Pattern></PatternBank>)", 5, 0.0f },
        { "what a slot leaves out is pattern 1's", R"(<PatternBank><Pattern index="6"><DriveSequencer length="3"/></Pattern></PatternBank>)", 6, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KolvaneAudioProcessor p;
        // The frame around each case also carries switching settings beyond their limits: timing 9
        // and pattern 17 are held at the last valid number, and note base -4 at 0. Pattern 1 gets
        // 0.5, which sets an inherited step apart from the default 0.
        const juce::String text = juce::String (R"(<Parameters patternTiming="9" patternNoteBase="-4"><StepSequencer><Step index="0" cutoff="0.5"/></StepSequencer>)")
                                + c.document + "<PARAM id=\"pattern\" value=\"17\"/></Parameters>";
        ASSERT_TRUE (apply (p, text));
        EXPECT_EQ (p.patterns[(size_t) c.slot - 1].cutoff.values[0].load(), c.cutoff);
        EXPECT_EQ (p.patternTiming.load(), numPatternTimings - 1);
        EXPECT_EQ (p.patternNoteBase.load(), 0);
        EXPECT_EQ (plain (p, "pattern"), (float) numPatterns - 1);
    }
}

TEST (StateDocument, aWholePatternTravelsThroughTheClipboardAndAnythingElseIsRefusedWithAReason)
{
    KolvaneAudioProcessor p;
    fillBank (p);
    const auto text = patternToClipboardText (p.patterns[7]);
    Pattern pasted;
    // The function returns a message that says why a text was refused. An empty one means the
    // pattern was taken.
    EXPECT_EQ (patternFromClipboardText (text, pasted), juce::String());
    EXPECT_TRUE (pasted.sameAs (p.patterns[7]));

    // The refusals include a copy of a single module's steps, a newer version number, a pattern
    // text that is cut off and one with another root element.
    for (const char* refused : { "", "plain text", R"({"format": "kolvane-pattern", "version": 1, "kind": "filter", "length": 16, "rows": {}})",
                                 R"({"format": "kolvane-pattern", "version": 2, "kind": "pattern", "pattern": "<Pattern/>"})",
                                 R"({"format": "kolvane-pattern", "version": 1, "kind": "pattern", "pattern": "<Pattern"})",
                                 R"({"format": "kolvane-pattern", "version": 1, "kind": "pattern", "pattern": "<Other/>"})" })
    {
        Pattern untouched;
        // The target is filled beforehand, so a reader that clears or partly fills it before
        // finding the fault would be noticed.
        untouched.copyFrom (p.patterns[3]);
        EXPECT_NE (patternFromClipboardText (refused, untouched), juce::String()) << refused;
        EXPECT_TRUE (untouched.sameAs (p.patterns[3])) << refused;
    }
}
