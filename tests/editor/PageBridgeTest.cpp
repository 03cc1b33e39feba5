/*
 * Feeds the page's events to a PageBridge as JSON and checks both ends: what the processor then
 * holds, and what the bridge sends back. BridgeRig joins a processor, a preset library in a
 * temporary folder and a bridge whose outgoing messages and callbacks are appended to vectors.
 * Events go in through send(); results are read from the processor's atomics or from the recorder
 * with last() and names(). For the other direction a test calls pushFullState() for the whole
 * state and publishLiveState() for one tick, so the sequence of calls decides what counts as
 * changed. A delayed push shows here only as its delay in pushDelays, and tests clear `sent`
 * before they check that something was not sent.
 */
#include "editor/PageBridge.h"
#include "editor/UiScale.h"
#include "engine/KolvaneAudioProcessor.h"
#include "state/PresetLibrary.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kolvane;

namespace
{
/** A bridge over a processor, a temporary preset folder and a recorder of everything sent. */
struct BridgeRig
{
    // Members are built in this order and destroyed in reverse. The preset library needs the
    // processor and the folder, and the bridge needs both of them as well as the vectors its
    // callbacks write to, so the bridge has to stay last.
    KolvaneAudioProcessor p;
    // Supplies a unique path only; the rig uses that path as a folder, not as a file.
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    PresetLibrary presets { p, folder, factoryPresetsJson() };
    // Messages in the order they were sent, duplicates included, so tests can check both order and
    // count.
    std::vector<std::pair<juce::String, juce::var>> sent;
    std::vector<float> scales;
    std::vector<int> exports, pushDelays, webViewScales;
    std::vector<hostkeys::KeyEvent> keys;
    // The first lambda receives the messages for the page; the braced group after it receives
    // requests meant for the editor. They capture `this`, so a rig must stay where it was built.
    PageBridge bridge { p, presets,
                        [this] (const juce::Identifier& name, const juce::var& payload) { sent.emplace_back (name.toString(), payload); },
                        { [this] (float s) { scales.push_back (s); }, [this] (int i) { exports.push_back (i); },
                          [this] (int ms) { pushDelays.push_back (ms); },
                          [this] (const hostkeys::KeyEvent& k) { keys.push_back (k); },
                          [this] (int s) { webViewScales.push_back (s); } } };

    // This body runs before the members are destroyed. The folder must be emptied by then, because
    // TemporaryFile's own destructor deletes its path without recursion and would fail on a folder
    // that still holds presets.
    ~BridgeRig() { folder.deleteRecursively(); }

    // Fails when no handler has that name. A payload the handler turns down still counts as
    // handled, which is why tests can send "{}" or bad indices through here and then check that
    // nothing changed.
    void send (const juce::String& name, const juce::String& json)
    {
        ASSERT_TRUE (bridge.handle (name, juce::JSON::parse (json))) << "no handler for " << name;
    }
    // Reads the parameter in its own units, not as the host's 0..1 value: timeDivision reads 4,
    // not a fraction. The id must exist, since an unknown one gives a null pointer.
    float plain (const juce::String& id) { return p.parameters.getRawParameterValue (id)->load(); }
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& [name, payload] : sent)
            result.add (name);
        return result;
    }
    // Searches from the newest message back, so an older one of the same name is never returned. A
    // name that was not sent gives a void var, whose named properties read as 0, false or empty
    // text.
    juce::var last (const juce::String& name) const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->first == name)
                return it->second;
        return {};
    }
};
} // namespace

TEST (PageBridge, everyPageEventHasOneHandlerInTheDocumentedGroups)
{
    BridgeRig rig;
    const auto fixed = rig.bridge.fixedEventHandlers();
    EXPECT_EQ (fixed.size(), 39u + 17u);
    juce::StringArray all;
    for (const auto& h : fixed)
        all.add (h.name);
    // Envelopes count from 0 in code and from 1 in event names, and the first has no suffix: k = 0
    // gives "envExportMidi", k = 2 gives "envStepUpdate3".
    for (int k = 0; k < 3; ++k)
    {
        const auto group = rig.bridge.envelopeEventHandlers (k);
        EXPECT_EQ (group.size(), 29u); // 27, the follower's input choice and the own rate
        for (const auto& h : group)
            all.add (h.name);
    }
    // Belongs to neither group above, so it is added by hand to take part in the duplicate check:
    // 56 + 3 x 29 + 1 = 144 names.
    all.add (rig.bridge.uiInstanceHandler().name);

    // The `false` makes the comparison case-sensitive, so names that differ in case alone count as
    // different events.
    juce::StringArray unique (all);
    unique.removeDuplicates (false);
    EXPECT_EQ (unique.size(), all.size()) << "an event is registered twice";
    // A parameter's event has the parameter's id as its name, so a parameter added without a
    // handler fails here.
    for (const auto& spec : parameterSpecs())
        EXPECT_TRUE (all.contains (spec.id)) << spec.id;
    for (const auto* name : { "envStepUpdate3", "envTargetConfigUpdate2", "envExportMidi", "resonatorSeqLengthUpdate", "envFollowerInputUpdate2",
                              "presetDelete", "uiScaleUpdate", "envUiInstance" })
        EXPECT_TRUE (all.contains (name)) << name;
}

TEST (PageBridge, stepAndLengthEventsStoreClampedValuesAndIgnoreBadIndices)
{
    BridgeRig rig;
    auto& p = rig.p;

    // Steps run from 0 to 15, so 16 is the first bad index. It must be dropped, not clamped:
    // clamping would write 0.9 into step 15, which the next line rules out.
    rig.send ("driveStepUpdate", R"({"step": 16, "drive": 0.9})");
    EXPECT_EQ (p.pattern.drive.values[15].load(), 0.0f);
    EXPECT_TRUE (p.presetDirty.load()) << "a rejected step edit still marks the preset modified";

    // With a good index the fields are clamped one by one instead of the edit being refused: drive
    // 1.7 becomes 1, waveform 9 becomes 5, satType -2 becomes 0.
    rig.send ("driveStepUpdate", R"({"step": 3, "drive": 1.7, "waveform": 9, "satType": -2, "merge": true})");
    EXPECT_EQ (p.pattern.drive.values[3].load(), 1.0f);
    EXPECT_EQ (p.pattern.drive.waveforms[3].load(), 5);
    EXPECT_EQ (p.pattern.driveSatTypes[3].load(), 0);
    EXPECT_TRUE (p.pattern.drive.merge[3].load());

    rig.send ("seqStepUpdate", R"({"step": 2.9, "cutoff": -1})"); // truncated to step 2; missing fields read as 0
    EXPECT_EQ (p.pattern.cutoff.values[2].load(), 0.0f);
    // Upper ends for pitch (24), mode (5) and structure (1), lower end for brightness (0). The
    // event's "mode" is stored in the pattern's `type`.
    rig.send ("resonatorStepUpdate", R"({"step": 0, "pitch": 30, "mode": 7, "mix": 0.5, "structure": 2, "brightness": -1})");
    EXPECT_EQ (p.pattern.resonator.pitch[0].load(), 24);
    EXPECT_EQ (p.pattern.resonator.type[0].load(), 5);
    EXPECT_EQ (p.pattern.resonator.structure[0].load(), 1.0f);
    EXPECT_EQ (p.pattern.resonator.brightness[0].load(), 0.0f);
    rig.send ("resonatorStepUpdate", R"({"step": 1, "pitch": -30})");
    EXPECT_EQ (p.pattern.resonator.pitch[1].load(), -24);
    rig.send ("freezeStepUpdate", R"({"step": 4, "wet": 0.4, "reverse": true})");
    EXPECT_FLOAT_EQ (p.pattern.freeze.values[4].load(), 0.4f);
    EXPECT_TRUE (p.pattern.freezeReverse[4].load());
    rig.send ("envStepUpdate3", R"({"step": 5, "value": 3, "waveform": 2})");
    EXPECT_EQ (p.pattern.envelopes[2].values[5].load(), 1.0f);
    EXPECT_EQ (p.pattern.envelopes[2].waveforms[5].load(), 2);

    // A playhead at 9 would lie outside a loop of 8 steps, 0 to 7. The length event has to put it
    // back to 0 as well as store the length.
    p.filterCurrentStep.store (9);
    rig.send ("seqLengthUpdate", R"({"length": 8})");
    EXPECT_EQ (p.pattern.filterLength.load(), 8);
    EXPECT_EQ (p.filterCurrentStep.load(), 0);
    rig.send ("seqLengthUpdate", R"({"length": 0})");
    EXPECT_EQ (p.pattern.filterLength.load(), 1);
    rig.send ("driveSeqLengthUpdate", R"({"length": 40})");
    EXPECT_EQ (p.pattern.driveLength.load(), 16);
    // A missing length is not read as 0, which would clamp to 1; the stored 16 stays. Step events
    // differ: there a missing field does read as 0.
    rig.send ("driveSeqLengthUpdate", "{}");
    EXPECT_EQ (p.pattern.driveLength.load(), 16);
    rig.send ("envSeqLengthUpdate2", R"({"length": 3})");
    EXPECT_EQ (p.pattern.envelopes[1].length.load(), 3);
}

TEST (PageBridge, stepChanceAndTheSequencingSwitchesTravelBothWays)
{
    BridgeRig rig;
    auto& p = rig.p;

    // A record without the fields plays every time and once; the others land within 0..1 and 1..4.
    struct Case { const char* event; const char* json; float probability; int ratchet; };
    // The rows run in order on one step. Row two follows a stored 0.25 and 3, so its 1 and 1 show
    // that missing fields are reset, not kept. The last two rows go past the ends: 7 becomes 1 and
    // -1 becomes 0 for the probability, 0 becomes 1 and 12 becomes 4 for the ratchet.
    const Case cases[] = {
        { "seqStepUpdate", R"({"step": 1, "cutoff": 0.5, "probability": 0.25, "ratchet": 3})", 0.25f, 3 },
        { "seqStepUpdate", R"({"step": 1, "cutoff": 0.5})", 1.0f, 1 },
        { "seqStepUpdate", R"({"step": 1, "probability": 7, "ratchet": 0})", 1.0f, 1 },
        { "seqStepUpdate", R"({"step": 1, "probability": -1, "ratchet": 12})", 0.0f, 4 },
    };
    for (const auto& c : cases)
    {
        rig.send (c.event, c.json);
        EXPECT_FLOAT_EQ (p.pattern.cutoff.probability[1].load(), c.probability) << c.json;
        EXPECT_EQ (p.pattern.cutoff.ratchets[1].load(), c.ratchet) << c.json;
    }
    // The same two fields through the other lanes, each on its own step, so a handler that wrote
    // into the wrong lane or step would show. The resonator's record has no ratchet.
    rig.send ("resStepUpdate", R"({"step": 2, "probability": 0.5, "ratchet": 2})");
    rig.send ("driveStepUpdate", R"({"step": 3, "probability": 0.75, "ratchet": 4})");
    rig.send ("freezeStepUpdate", R"({"step": 4, "probability": 0.1, "ratchet": 2})");
    rig.send ("resonatorStepUpdate", R"({"step": 5, "probability": 0.3})");
    rig.send ("envStepUpdate2", R"({"step": 6, "probability": 0.6, "ratchet": 3})");
    EXPECT_FLOAT_EQ (p.pattern.resonance.probability[2].load(), 0.5f);
    EXPECT_EQ (p.pattern.drive.ratchets[3].load(), 4);
    EXPECT_FLOAT_EQ (p.pattern.freeze.probability[4].load(), 0.1f);
    EXPECT_FLOAT_EQ (p.pattern.resonator.probability[5].load(), 0.3f);
    EXPECT_EQ (p.pattern.envelopes[1].ratchets[6].load(), 3);

    rig.send ("sequencingUpdate", R"({"songLock": true})");
    EXPECT_TRUE (p.songPositionLock.load());
    EXPECT_EQ (p.triggerSource.load(), TriggerSource::off);
    // The older on/off switch maps onto the trigger source: true selects midi. The song lock set
    // just before must survive, because this event does not mention it.
    rig.send ("sequencingUpdate", R"({"noteRetrigger": true})");
    EXPECT_TRUE (p.songPositionLock.load()) << "a switch the event leaves out stays";
    EXPECT_EQ (p.triggerSource.load(), TriggerSource::midi);
    // The source speaks for itself; a page that knows only the note switch turns only the note trigger off.
    rig.send ("sequencingUpdate", R"({"trigger": "main", "noteRetrigger": false, "triggerThreshold": 15, "swing": 0.5})");
    EXPECT_EQ (p.triggerSource.load(), TriggerSource::main);
    EXPECT_FLOAT_EQ (p.triggerThresholdDb.load(), 15.0f);
    EXPECT_FLOAT_EQ (p.stepSwing.load(), 0.5f);
    // The source is main here, so noteRetrigger false must leave it alone; it would only turn off
    // midi. The threshold 500 is cut to the detector's maximum.
    rig.send ("sequencingUpdate", R"({"noteRetrigger": false, "triggerThreshold": 500, "swing": "x"})");
    EXPECT_EQ (p.triggerSource.load(), TriggerSource::main);
    EXPECT_FLOAT_EQ (p.triggerThresholdDb.load(), OnsetDetector::maximumThresholdDb);
    EXPECT_FLOAT_EQ (p.stepSwing.load(), 0.0f) << "not a number: none";
    // Sets values that differ from 0 and false, so the pushed state checked below cannot match by
    // merely being empty.
    rig.send ("sequencingUpdate", R"({"trigger": "midi", "swing": 0.5})");
    rig.send ("envOwnRateUpdate2", R"({"ownRate": true})");
    EXPECT_TRUE (p.envelopes[1].ownRate.load());
    EXPECT_FALSE (p.envelopes[0].ownRate.load());

    // The events above changed the processor; this push brings the values back out. The fractions
    // compared exactly below, 0.75 and 0.5, have exact binary forms, so the step from float to
    // double does not disturb them.
    rig.bridge.pushFullState();
    EXPECT_EQ ((double) rig.last ("driveSeqState")[3]["probability"], 0.75);
    EXPECT_EQ ((int) rig.last ("driveSeqState")[3]["ratchet"], 4);
    EXPECT_EQ ((int) rig.last ("envSeqState2")[6]["ratchet"], 3);
    EXPECT_FALSE (rig.last ("resSeqStepState")[5].hasProperty ("ratchet")) << "the resonator's steps have no shape to repeat";
    EXPECT_TRUE ((bool) rig.last ("sequencingState")["songLock"]);
    // Derived from the trigger source, which is midi again, so a page that knows only the note
    // switch still sees it on.
    EXPECT_TRUE ((bool) rig.last ("sequencingState")["noteRetrigger"]);
    EXPECT_EQ (rig.last ("sequencingState")["trigger"].toString(), "midi");
    EXPECT_EQ ((double) rig.last ("sequencingState")["swing"], 0.5);
    EXPECT_TRUE ((bool) rig.last ("envOwnRateState2")["ownRate"]);
}

TEST (PageBridge, envelopeSettingsGrainOrderAndPanelEvents)
{
    BridgeRig rig;
    auto& p = rig.p;

    // The minimum arrives above the maximum, and the pair is stored in order: 0.8 and 0.2 become
    // 0.2 and 0.8.
    rig.send ("envTargetConfigUpdate2", R"({"index": 4, "depth": 0.5, "invert": true, "min": 0.8, "max": 0.2})");
    EXPECT_EQ (p.envelopes[1].targetDepths[4].load(), 0.5f);
    EXPECT_TRUE (p.envelopes[1].targetInvert[4].load());
    EXPECT_FLOAT_EQ (p.envelopes[1].targetMinimums[4].load(), 0.2f);
    EXPECT_FLOAT_EQ (p.envelopes[1].targetMaximums[4].load(), 0.8f);
    // Targets run from 0 to 8, so 9 and -1 lie just outside. Both events carry depth 0 while an
    // untouched depth is 1, so a write to any wrong slot shows in the loop over the 26 other
    // targets.
    rig.send ("envTargetConfigUpdate2", R"({"index": 9, "depth": 0})");
    rig.send ("envTargetConfigUpdate", R"({"index": -1, "depth": 0})");
    for (const auto& env : p.envelopes)
        for (int t = 0; t < 9; ++t)
        {
            if (! (&env == &p.envelopes[1] && t == 4))
            {
                EXPECT_EQ (env.targetDepths[(size_t) t].load(), 1.0f);
            }
        }

    rig.send ("envCCNumberUpdate3", R"({"ccNumber": 200})");
    EXPECT_EQ (p.envelopes[2].ccNumber.load(), 127);
    // Without the field the number a fresh processor holds, 74, stays; reading the gap as 0 would
    // lose it.
    rig.send ("envCCNumberUpdate", "{}");
    EXPECT_EQ (p.envelopes[0].ccNumber.load(), 74);

    rig.send ("freezeGrainUpdate", R"({"ms": 5})");
    EXPECT_EQ (p.freezeGrainLengthMs.load(), 10.0f);
    rig.send ("freezeGrainUpdate", R"({"ms": 2500})");
    EXPECT_EQ (p.freezeGrainLengthMs.load(), 2000.0f);
    // Null counts as no value and leaves the 2000 in place. The text "nan" is treated differently:
    // it reads as 0 and ends at the minimum of 10.
    rig.send ("freezeGrainUpdate", R"({"ms": null})");
    EXPECT_EQ (p.freezeGrainLengthMs.load(), 2000.0f);

    // Names are stored as numbers: freeze is 3, its place in the default order filter, saturation,
    // resonator, freeze.
    rig.send ("tabOrderUpdate", R"({"order": "freeze,resonator,saturation,filter"})");
    EXPECT_EQ (p.tabOrder[0].load(), 3);
    // An order that does not name the four tabs is refused whole. Taking even its first entry
    // would replace the 3 in slot 0.
    rig.send ("tabOrderUpdate", R"({"order": "filter,filter"})");
    EXPECT_EQ (p.tabOrder[0].load(), 3);

    rig.send ("envMapLearn2", "{}");
    EXPECT_TRUE (p.envelopes[1].mapLearnRequest.load());
    // The callback gets the index from 0, so the event for envelope 3 reports 2.
    rig.send ("envExportMidi3", "{}");
    EXPECT_EQ (rig.exports, (std::vector<int> { 2 }));
    // The scale reaches the callback as sent, and the event without one makes no call, so a single
    // entry is recorded.
    rig.send ("uiScaleUpdate", R"({"scale": 0.58})");
    rig.send ("uiScaleUpdate", "{}");
    EXPECT_EQ (rig.scales, (std::vector<float> { 0.58f }));

    // Index 3 is past the last envelope, 2, and leaves none open, which is -1. It still counts as
    // the page's first word, so a push with delay 0 is requested.
    rig.send ("envUiInstance", R"({"index": 3})");
    EXPECT_EQ (rig.bridge.openEnvelopeInstance, -1);
    EXPECT_EQ (rig.pushDelays, (std::vector<int> { 0 })) << "the page's first word brings it the full state";
    rig.send ("envUiInstance", R"({"index": 1})");
    EXPECT_EQ (rig.bridge.openEnvelopeInstance, 1);
    // Here a missing index reads as 0 and opens the first envelope. The size check below shows
    // that these later events requested no further push.
    rig.send ("envUiInstance", "{}");
    EXPECT_EQ (rig.bridge.openEnvelopeInstance, 0);
    EXPECT_EQ (rig.pushDelays.size(), 1u);
}

TEST (PageBridge, parameterEventsSnapToTheParametersSteps)
{
    BridgeRig rig;
    // Values are rounded to the parameter's step and then held in its range: 0.123 becomes 0.12,
    // 3.6 becomes 4, 5 becomes 1 for limiterType. Booleans are accepted as 0 and 1. Each row uses
    // its own id, so no row depends on an earlier one.
    const struct
    {
        const char* id;
        const char* payload;
        float expected;
    } cases[] = {
        { "limiterCeiling", R"({"value": 0.123})", 0.12f },
        { "resPitch", R"({"value": 0.12345})", 0.123f },
        { "filterCutoff", R"({"value": 0.5004})", 0.5f },
        { "timeDivision", R"({"value": 3.6})", 4.0f },
        { "limiterType", R"({"value": 5})", 1.0f },
        { "envSourceMode2", R"({"value": -1})", 0.0f },
        { "mix", R"({"value": 7})", 1.0f },
        { "seqActive", R"({"value": true})", 1.0f },
        { "envTargetResMix3", R"({"value": true})", 1.0f },
    };
    for (const auto& c : cases)
    {
        rig.send (c.id, c.payload);
        // The tolerance allows for float rounding and is far smaller than the finest step in the
        // table, 0.001.
        EXPECT_NEAR (rig.plain (c.id), c.expected, 1.0e-6f) << c.id << " " << c.payload;
    }
    // The parameter is on from the table above, so an event without a value must leave it on; only
    // an explicit false turns it off.
    rig.send ("seqActive", "{}");
    EXPECT_EQ (rig.plain ("seqActive"), 1.0f);
    rig.send ("seqActive", R"({"value": false})");
    EXPECT_EQ (rig.plain ("seqActive"), 0.0f);
}

TEST (PageBridge, numbersPastEveryRangeReadAsTheNearestLegalValue)
{
    BridgeRig rig;
    rig.send ("seqStepUpdate", R"({"step": 3, "cutoff": "nan"})");
    EXPECT_EQ (rig.p.pattern.cutoff.values[3].load(), 0.0f);
    // 1e999 is past the range of a double. It must end at the top of the range, unlike "nan",
    // which reads as 0.
    rig.send ("seqStepUpdate", R"({"step": 4, "cutoff": 1e999})");
    EXPECT_EQ (rig.p.pattern.cutoff.values[4].load(), 1.0f);
    rig.send ("seqStepUpdate", R"({"step": 5, "cutoff": "-inf"})");
    EXPECT_EQ (rig.p.pattern.cutoff.values[5].load(), 0.0f);

    // Gives step 0 a known value other than 0.75. The index -4294967296 is -2^32, whose low 32
    // bits are zero, so an index merely cut down to an int would land on step 0 and overwrite it.
    rig.p.pattern.cutoff.values[0].store (0.25f);
    rig.send ("seqStepUpdate", R"({"step": 1e300, "cutoff": 0.75})");
    rig.send ("seqStepUpdate", R"({"step": -4294967296, "cutoff": 0.75})");
    for (const auto& s : rig.p.pattern.cutoff.values)
        EXPECT_NE (s.load(), 0.75f) << "a step index outside 0..15 edits no step";

    // A length that is present but out of range is clamped to 1..16, while a missing one is
    // ignored.
    rig.send ("seqLengthUpdate", R"({"length": 1e300})");
    EXPECT_EQ (rig.p.pattern.filterLength.load(), 16);
    rig.send ("seqLengthUpdate", R"({"length": "-inf"})");
    EXPECT_EQ (rig.p.pattern.filterLength.load(), 1);
    rig.send ("freezeGrainUpdate", R"({"ms": "nan"})");
    EXPECT_EQ (rig.p.freezeGrainLengthMs.load(), 10.0f);
    // A parameter value that is not a number reads as 0, like every other field; past the range it
    // is the range's end.
    rig.send ("mix", R"({"value": 0.6})");
    // The mix was just set to 0.6, so the 0 comes from this event and not from a starting value.
    rig.send ("mix", R"({"value": "nan"})");
    EXPECT_EQ (rig.plain ("mix"), 0.0f);
    rig.send ("filterCutoff", R"({"value": 1e999})");
    EXPECT_EQ (rig.plain ("filterCutoff"), 1.0f);
    rig.send ("resType", R"({"value": "-inf"})");
    EXPECT_EQ (rig.plain ("resType"), 0.0f);
    rig.send ("uiScaleUpdate", R"({"scale": "inf"})");
    // Must stop the test on failure, because back() on an empty vector is undefined.
    ASSERT_FALSE (rig.scales.empty());
    // The bridge passes the scale on unsnapped; snapping to one of the sizes comes afterwards, so
    // the test applies it here itself.
    EXPECT_EQ (kolvane::snapUiScale (rig.scales.back()), kolvane::uiScaleSteps.back()) << "the largest size";
    rig.send ("uiScaleUpdate", R"({"scale": "nan"})");
    EXPECT_EQ (kolvane::snapUiScale (rig.scales.back()), 0.5f) << "read as 0: the smallest size";
}

TEST (PageBridge, presetEventsAnswerWithTheLibrarysResultAndItsFollowUps)
{
    BridgeRig rig;
    // Looks up the newest answer on each call, so it must be called again after each event.
    auto result = [&rig] { return rig.last ("presetOperationResult"); };

    rig.send ("presetSave", R"({"name": "Pad"})");
    EXPECT_EQ (result()["operation"].toString(), "save");
    EXPECT_TRUE ((bool) result()["ok"]);
    EXPECT_EQ (result()["presetId"].toString(), "user:Pad");
    // The answer goes first and the catalogue after it, so the catalogue the page receives already
    // follows the answer about the save.
    EXPECT_EQ (rig.names().strings.getLast(), "presetCatalog") << "a successful save sends the catalogue";

    rig.sent.clear();
    // The name exists by now, and a null overwrite counts as no. The answer asks for confirmation
    // through needsOverwrite and leaves the error empty, so the page can tell a question from a
    // failure.
    rig.send ("presetSave", R"({"name": "Pad", "overwrite": null})");
    EXPECT_FALSE ((bool) result()["ok"]);
    EXPECT_TRUE ((bool) result()["needsOverwrite"]);
    EXPECT_EQ (result()["error"].toString(), "");
    EXPECT_FALSE (rig.names().contains ("presetCatalog"));
    rig.send ("presetSave", R"({"name": "Pad", "overwrite": true})");
    EXPECT_TRUE ((bool) result()["ok"]);

    rig.sent.clear();
    rig.send ("presetLoad", R"({"id": "factory:nope"})");
    EXPECT_EQ (result()["operation"].toString(), "load");
    EXPECT_EQ (result()["error"].toString(), "Factory preset not found.");
    EXPECT_TRUE (rig.pushDelays.empty()) << "a failed load pushes no state";
    rig.send ("presetLoad", R"({"id": "factory:acid-lantern"})");
    EXPECT_TRUE ((bool) result()["ok"]);
    // One entry for the whole test: the two saves and the failed load asked for no push, and the
    // good load asks for one after 50 ms.
    EXPECT_EQ (rig.pushDelays, (std::vector<int> { 50 }));

    rig.send ("presetDelete", R"({"id": "factory:init"})");
    EXPECT_EQ (result()["operation"].toString(), "delete");
    EXPECT_EQ (result()["error"].toString(), "Factory presets cannot be deleted.");

    // A request without its field is answered with nothing.
    rig.sent.clear();
    rig.send ("presetLoad", "{}");
    rig.send ("presetSave", R"({"overwrite": true})");
    rig.send ("presetDelete", "[]");
    EXPECT_TRUE (rig.sent.empty());

    rig.send ("presetListRequest", "{}");
    const auto catalogue = rig.last ("presetCatalog");
    EXPECT_EQ (catalogue["presets"].size(), 27); // the 26 factory presets, then the user's
    EXPECT_EQ (catalogue["presets"][26]["id"].toString(), "user:Pad");
    // The loaded preset stays current; the refused delete in between did not change it.
    EXPECT_EQ (catalogue["currentPresetId"].toString(), "factory:acid-lantern");
    EXPECT_FALSE ((bool) catalogue["dirty"]);
    EXPECT_TRUE ((bool) catalogue["presets"][0]["readOnly"]);
}

TEST (PageBridge, theFullStateSendsEveryParameterOnceInOrderThenTheOrderAndTheCatalogue)
{
    BridgeRig rig;
    // Values that differ from the defaults at the far ends: the last step, the third envelope, a
    // stepped parameter and a switch. They are read back from the messages below.
    rig.p.pattern.cutoff.values[15].store (0.75f);
    rig.p.envelopes[2].ccNumber.store (99);
    kolvane::test::setParameter (rig.p, "timeDivision", 8.0f);
    kolvane::test::setParameter (rig.p, "envTargetSatMix2", 1.0f);
    rig.bridge.pushFullState();
    const auto names = rig.names();

    juce::StringArray parameters;
    // A parameter's state is sent under its id, so looking the name up separates parameters from
    // the other state messages.
    for (const auto& name : names)
        if (rig.p.parameters.getParameter (name) != nullptr)
            parameters.add (name);
    EXPECT_EQ (parameters.size(), 102);
    // Together with the count above, this proves that no parameter is sent twice; a repeat would
    // keep the first count right only if another were left out.
    juce::StringArray unique (parameters);
    unique.removeDuplicates (false);
    EXPECT_EQ (unique.size(), 102);

    // The documented order: the fixed groups first, envelope groups in the middle.
    EXPECT_EQ (names[0], "mix");
    EXPECT_EQ (names[13], "limiterDrive");
    EXPECT_EQ (names[14], "seqActive");
    // 39 messages, indices 0 to 38, come before the filter's step state.
    EXPECT_EQ (names.indexOf ("seqState"), 39);
    EXPECT_EQ (names[names.indexOf ("driveSeqLengthState") + 1], "envTimeDivision");
    EXPECT_LT (names.indexOf ("envCCNumber"), names.indexOf ("envTimeDivision2"));
    EXPECT_EQ (names[names.size() - 2], "tabOrderState");
    EXPECT_EQ (names[names.size() - 1], "presetCatalog");

    EXPECT_EQ ((bool) rig.last ("envTargetSatMix2")["value"], true);
    EXPECT_EQ ((double) rig.last ("timeDivision")["scaledValue"], 8.0);
    EXPECT_EQ (rig.last ("seqState").size(), 16);
    EXPECT_EQ ((double) rig.last ("seqState")[15]["cutoff"], 0.75);
    EXPECT_EQ (rig.last ("envTargetConfigState3").size(), 9);
    EXPECT_EQ ((int) rig.last ("envCCNumber3")["ccNumber"], 99);
    EXPECT_EQ (rig.last ("resSeqStepState").size(), 16);
    EXPECT_EQ (rig.last ("tabOrderState")["order"].toString(), "filter,saturation,resonator,freeze");
}

TEST (PageBridge, liveTicksPublishOneFrameOfLevelsTargetsPlayheadsAndTheOpenFollowerScope)
{
    BridgeRig rig;
    auto& p = rig.p;
    p.driveClipping.store (true);
    p.filterCurrentStep.store (5);
    p.envelopes[1].currentStep.store (3);
    // Marks the current preset revision as already seen. Otherwise the first tick could send the
    // catalogue too, and the check for exactly one message would fail.
    rig.bridge.seenPresetRevision = p.presetRevision.load();

    // The first frame carries everything, under the names of the live events the page understands.
    rig.bridge.openEnvelopeInstance = -1;
    rig.bridge.publishLiveState();
    EXPECT_EQ (rig.names().joinIntoString (","), "liveFrame");
    auto frame = rig.last ("liveFrame");
    juce::StringArray parts;
    for (const auto& property : frame.getDynamicObject()->getProperties())
        parts.add (property.name.toString());
    EXPECT_EQ (parts.joinIntoString (","), "audioAnalysis,envTargetValues,seqPlayhead,driveSeqPlayhead,envSeqPlayhead,"
                                           "envSeqPlayhead2,envSeqPlayhead3,freezeSeqPlayhead,resSeqPlayhead");
    EXPECT_TRUE ((bool) frame["audioAnalysis"]["driveClipping"]);
    EXPECT_EQ ((double) frame["audioAnalysis"]["bpm"], 120.0);
    EXPECT_EQ ((int) frame["seqPlayhead"]["currentStep"], 5);
    EXPECT_EQ ((int) frame["envSeqPlayhead2"]["step"], 3);
    EXPECT_EQ (frame["envTargetValues"]["values"].size(), 9);

    // Nothing moved: nothing is sent.
    rig.sent.clear();
    // The clip flag set at the start was used up by the first tick, so it does not bring
    // audioAnalysis back.
    rig.bridge.publishLiveState();
    EXPECT_TRUE (rig.sent.empty()) << rig.names().joinIntoString (",");

    // Envelope 2's follower panel open, running through its MIDI output only.
    kolvane::test::setParameter (p, "envSourceMode2", 1.0f);
    kolvane::test::setParameter (p, "envExternalOut2", 1.0f);
    for (int i = 0; i < 128; ++i)
        p.envelopes[1].scopeEnvelope[(size_t) i].store ((float) i / 128.0f);
    // The trace is a ring of 128 slots and the counter marks the oldest one. With slot i holding
    // i/128 and the counter at 5, the page gets slots 5 to 127 and then 0 to 4: first value 5/128,
    // last value 4/128.
    p.envelopes[1].scopeWriteCounter.store (5);
    p.filterCurrentStep.store (6);
    rig.bridge.openEnvelopeInstance = 1;
    rig.sent.clear();
    rig.bridge.publishLiveState();
    EXPECT_TRUE (rig.names().contains ("presetCatalog")) << "the edits above marked the preset modified";
    frame = rig.last ("liveFrame");
    EXPECT_FALSE (frame.hasProperty ("audioAnalysis")) << "each clip is reported once, and no level moved";
    EXPECT_EQ ((int) frame["seqPlayhead"]["currentStep"], 6);
    EXPECT_FALSE (frame.hasProperty ("driveSeqPlayhead"));
    const auto scope = frame["envFollowScope2"];
    ASSERT_EQ (scope["env"].size(), 128);
    EXPECT_EQ ((double) scope["env"][0], 5.0 / 128.0);
    EXPECT_EQ ((double) scope["env"][127], 4.0 / 128.0);
    EXPECT_EQ (scope["in"].size(), 128);

    rig.sent.clear();
    // The panel's index is still 1, so it is the envelope's mode alone that stops the trace.
    kolvane::test::setParameter (p, "envSourceMode2", 0.0f);
    rig.bridge.publishLiveState();
    EXPECT_FALSE (rig.names().contains ("liveFrame")) << "a closed scope is not sent";
    EXPECT_FALSE (rig.names().contains ("presetCatalog")) << "nothing new to say about the preset";

    // A full state push is for a page that may have started afresh: its next frame is whole again.
    rig.bridge.pushFullState();
    // Drops the push itself, so what follows comes from the tick. Nine parts again: the analysis,
    // the target values and seven playheads.
    rig.sent.clear();
    rig.bridge.publishLiveState();
    EXPECT_EQ (rig.last ("liveFrame").getDynamicObject()->getProperties().size(), 9);
}

TEST (PageBridge, theFollowerInputIsSetPerEnvelopeUndoneAsOneStepAndTheSidechainRoutingReachesThePage)
{
    BridgeRig rig;
    auto& p = rig.p;
    rig.bridge.pushFullState();
    EXPECT_EQ (rig.last ("envFollowerInputState2")["input"].toString(), "main");
    EXPECT_FALSE ((bool) rig.last ("sidechainState")["routed"]);

    rig.send ("envFollowerInputUpdate2", R"({"input": "sidechain"})");
    EXPECT_EQ (p.envelopes[1].followerInput.load(), FollowerInput::sidechain);
    EXPECT_EQ (p.envelopes[0].followerInput.load(), FollowerInput::main);
    EXPECT_TRUE (p.presetDirty.load());
    EXPECT_EQ (p.editHistory().undoName(), "Envelope 2 Follower Input");
    // A second edit, so the history now holds two. The undo below takes back this one alone and
    // returns to sidechain, not to the starting value.
    rig.send ("envFollowerInputUpdate2", R"({"input": "aux"})"); // anything else is the main input
    EXPECT_EQ (p.envelopes[1].followerInput.load(), FollowerInput::main);
    rig.send ("undoRequest", "{}");
    EXPECT_EQ (p.envelopes[1].followerInput.load(), FollowerInput::sidechain);
    // The undo must also tell the page, which would otherwise go on showing main.
    EXPECT_EQ (rig.last ("envFollowerInputState2")["input"].toString(), "sidechain");

    // A host that switches the sidechain on while the page shows: one message, then nothing new.
    rig.bridge.seenPresetRevision = p.presetRevision.load();
    // Input bus 1 is the sidechain, which starts out unrouted. Changing a copy of the layout
    // leaves the main buses as they were.
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (p.setBusesLayout (layout));
    rig.sent.clear();
    rig.bridge.publishLiveState();
    // The second tick finds the routing unchanged; the count of one below covers both ticks.
    rig.bridge.publishLiveState();
    const auto names = rig.names();
    EXPECT_EQ (std::count (names.begin(), names.end(), juce::String ("sidechainState")), 1) << names.joinIntoString (",");
    EXPECT_TRUE ((bool) rig.last ("sidechainState")["routed"]);
}

TEST (PageBridge, theQualityIsSetAndReportedWithItsLatencyWithoutTouchingThePresetOrTheHistory)
{
    BridgeRig rig;
    rig.bridge.pushFullState();
    EXPECT_EQ ((int) rig.last ("qualityState")["quality"], 0);
    EXPECT_EQ ((int) rig.last ("qualityState")["latency"], 0);

    struct Case { const char* payload; int quality; };
    // The rows run in order on one processor: the empty event expects the 2 left by the row before
    // it. 99 and -4 go to the ends, 3 and 0, and 1.7 is cut down to 1, not rounded to 2.
    const Case cases[] = {
        { R"({"quality": 2})", 2 },
        { R"({})", 2 },              // nothing to set
        { R"({"quality": 99})", 3 }, // the nearest end
        { R"({"quality": -4})", 0 },
        { R"({"quality": 1.7})", 1 },
    };
    for (const auto& k : cases)
    {
        rig.send ("qualityUpdate", k.payload);
        EXPECT_EQ (rig.p.quality.load(), k.quality) << k.payload;
        // The latency reported to the host has to follow the quality at once, since the host lines
        // up its other tracks by it.
        EXPECT_EQ (rig.p.getLatencySamples(), rig.p.qualityStages.latency (k.quality)) << k.payload;
    }
    EXPECT_EQ ((int) rig.last ("qualityState")["latency"], rig.p.qualityStages.latency (1));
    EXPECT_FALSE (rig.p.presetDirty.load());
    EXPECT_FALSE (rig.p.editHistory().canUndo());
}

TEST (PageBridge, aKeyThePageLeavesGoesToTheHostsWindowAndChangesNothingElse)
{
    BridgeRig rig;
    rig.send ("hostKeyUpdate", R"({"type":"down","key":" ","code":"Space","keyCode":32,"modifiers":{"shift":false,"ctrl":false,"alt":false,"meta":false}})");
    rig.send ("hostKeyUpdate", R"({"type":"up","key":" ","code":"Space","keyCode":32,"modifiers":{}})");
    rig.send ("hostKeyUpdate", R"({"type":"down"})"); // no key: nothing to hand on
    // A bare JSON string instead of an object: it has no fields to read and must be dropped in the
    // same way.
    rig.send ("hostKeyUpdate", R"("Space")");
    // Exactly the two complete events got through. The check must stop the test, because the lines
    // below index both entries.
    ASSERT_EQ (rig.keys.size(), 2u);
    EXPECT_TRUE (rig.keys[0].down);
    EXPECT_FALSE (rig.keys[1].down);
    EXPECT_EQ (rig.keys[1].code, "Space");
    EXPECT_TRUE (rig.sent.empty()) << "the page hears nothing back";
    EXPECT_FALSE (rig.p.presetDirty.load());
    EXPECT_FALSE (rig.p.editHistory().canUndo());
}

TEST (PageBridge, theWebViewsScaleFromThePageReachesTheWindowAsAWholeNumberAndTouchesNothingElse)
{
    BridgeRig rig;
    // This number is rounded to the nearest whole, so 2.6 gives 3, and held within 1 to 16: 0.25
    // gives 1 and 1e300 gives 16. Text that is not a number also ends at 1.
    const std::pair<const char*, int> cases[] = { { R"({"devicePixelRatio": 2})", 2 }, { R"({"devicePixelRatio": 1})", 1 },
                                                  { R"({"devicePixelRatio": 2.6})", 3 }, { R"({"devicePixelRatio": 0.25})", 1 },
                                                  { R"({"devicePixelRatio": 1e300})", 16 }, { R"({"devicePixelRatio": "x"})", 1 } };
    for (const auto& [json, scale] : cases)
    {
        rig.webViewScales.clear();
        rig.send ("displayScaleUpdate", json);
        EXPECT_EQ (rig.webViewScales, std::vector<int> { scale }) << json;
    }
    rig.webViewScales.clear();
    // Without the field the callback is not made at all, whereas the unreadable "x" above still
    // reported 1.
    rig.send ("displayScaleUpdate", "{}");
    EXPECT_TRUE (rig.webViewScales.empty());
    EXPECT_FALSE (rig.p.presetDirty.load());
    EXPECT_FALSE (rig.p.editHistory().canUndo());
}

TEST (PageBridge, theBankStateReachesThePageWhenItChangesAndOnlyThen)
{
    BridgeRig rig;
    // Index 4 is the fifth pattern. Its shorter loop makes it the one true entry among the twelve
    // flags below.
    rig.p.patterns[4].filterLength.store (3);
    rig.bridge.pushFullState();
    const auto first = rig.last ("patternBankState");
    ASSERT_TRUE (first.isObject());
    EXPECT_EQ ((int) first["playing"], 0);
    EXPECT_EQ (juce::JSON::toString (first["differs"], true), "[false, false, false, false, true, false, false, false, false, false, false, false]");

    // Nothing moved: a live tick sends no bank state.
    rig.sent.clear();
    rig.bridge.publishLiveState();
    EXPECT_FALSE (rig.names().contains ("patternBankState"));

    // The audio thread switches while the page edits something else: the next tick still tells the
    // page, whatever the undo history looked at in between.
    rig.p.playingPattern.store (4);
    // An unrelated edit between the switch and the tick, which makes the undo history look at the
    // state. The bridge must compare with what the page was last told; if that look counted as
    // telling it, the switch to pattern 4 would be missed.
    rig.send ("mix", R"({"value": 0.3})");
    rig.sent.clear();
    rig.bridge.publishLiveState();
    EXPECT_EQ ((int) rig.last ("patternBankState")["playing"], 4);
    // Following the playing pattern, the page is shown its steps: pattern 5's loop of three.
    EXPECT_EQ ((int) rig.last ("seqLengthState")["length"], 3);
}
