// Undo and redo of the page's edits: the processor's history, filled and replayed by the bridge.
#include "editor/PageBridge.h"
#include "engine/KolvaneAudioProcessor.h"
#include "state/EditHistory.h"
#include "state/PresetLibrary.h"
#include "state/StateDocument.h"
#include "support/EditSession.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

using namespace kolvane;

namespace
{
/** Counts the gestures and value changes the host hears. */
struct HostEar : juce::AudioProcessorListener
{
    int gestureBegins = 0, gestureEnds = 0, valueChanges = 0;
    juce::StringArray changedIds;
    // The ear must be destroyed before this processor, since its destructor still calls
    // removeListener on it.
    KolvaneAudioProcessor& p;

    explicit HostEar (KolvaneAudioProcessor& processor) : p (processor) { p.addListener (this); }
    ~HostEar() override { p.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++valueChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }
};

// A processor with a preset folder of its own and a bridge whose outgoing messages are collected
// in sent. The order of the members matters: presets and bridge are built on the processor, and
// the bridge's callback writes to sent, so both are declared before the bridge and outlive it.
struct HistoryRig
{
    KolvaneAudioProcessor p;
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    PresetLibrary presets { p, folder, factoryPresetsJson() };
    std::vector<std::pair<juce::String, juce::var>> sent;
    PageBridge bridge { p, presets,
                        [this] (const juce::Identifier& name, const juce::var& payload) { sent.emplace_back (name.toString(), payload); },
                        { {}, {}, {}, {} } };

    ~HistoryRig() { folder.deleteRecursively(); }

    // Delivers a message as the page would. The ASSERT leaves only this helper when no handler
    // takes the name; the calling test records the failure and runs on.
    void send (const juce::String& name, const juce::String& json)
    {
        ASSERT_TRUE (bridge.handle (name, juce::JSON::parse (json))) << "no handler for " << name;
    }
    // Plays a drag as the page reports it: a group opens, the values arrive one by one, and the
    // group closes.
    void drag (const juce::String& id, std::initializer_list<double> values)
    {
        send ("editGroupUpdate", R"({"open": true})");
        for (auto v : values)
            send (id, "{\"value\": " + juce::String (v) + "}");
        send ("editGroupUpdate", R"({"open": false})");
    }
    // Reads the parameter in its own range, not normalised to 0..1, so a choice parameter reads as
    // its index.
    float plain (const juce::String& id) { return p.parameters.getRawParameterValue (id)->load(); }
    // The whole state as text, so that comparing two strings compares everything the document
    // holds.
    juce::String document() { return buildStateDocument (p, true)->toString(); }
    // Searches from the back, because only the newest message describes the history as it now
    // stands. If none was sent the result is a void var, whose properties read as false or empty.
    juce::var lastHistoryState() const
    {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->first == "historyState")
                return it->second;
        return {};
    }
    EditHistory& history() { return p.editHistory(); }
};

// A step needs at least one change to be kept, so this one carries a single entry for the mix.
EditStep stepNamed (const juce::String& name)
{
    return { name, { { "mix", juce::var (0.1), juce::var (0.2) } }, {}, {} };
}
} // namespace

TEST (EditHistory, keepsTheNewestStepsUpToItsLimitAndANewEditDropsTheRedoSide)
{
    // With room for three, adding a to e leaves c, d and e. Two undos move e and then d to the
    // redo side, which makes d the next to redo and c the next to undo.
    EditHistory history (3);
    history.add ({ "nothing", {}, {}, {} });
    EXPECT_FALSE (history.canUndo()) << "a step that changes nothing is not kept";

    for (const auto* name : { "a", "b", "c", "d", "e" })
        history.add (stepNamed (name));
    EXPECT_EQ (history.undoDepth(), 3u);
    EXPECT_EQ (history.undoName(), "e");

    ASSERT_NE (history.takeUndo(), nullptr);
    ASSERT_NE (history.takeUndo(), nullptr);
    EXPECT_EQ (history.redoName(), "d");
    EXPECT_EQ (history.undoName(), "c");
    EXPECT_EQ (history.takeUndo()->name, "c");
    EXPECT_EQ (history.takeUndo(), nullptr) << "the two oldest steps went over the limit";

    EXPECT_EQ (history.takeRedo()->name, "c");
    // At this point c is on the undo side while d and e wait to be redone; adding f discards those
    // two and leaves c and f, a depth of 2.
    history.add (stepNamed ("f"));
    EXPECT_FALSE (history.canRedo()) << "a new edit drops what was waiting to be redone";
    EXPECT_EQ (history.takeRedo(), nullptr);
    EXPECT_EQ (history.undoDepth(), 2u);

    EXPECT_GE (EditHistory::defaultLimit, 200u);
}

TEST (EditHistory, aDragIsOneStepThatTheHostHearsAsOneGestureAndUndoTakesBack)
{
    HistoryRig rig;
    // Declared after the rig so that it stops listening before the rig's processor is destroyed.
    HostEar ear (rig.p);
    const float before = rig.plain ("filterCutoff");

    rig.drag ("filterCutoff", { 0.3, 0.31, 0.35, 0.42, 0.5 });
    EXPECT_FLOAT_EQ (rig.plain ("filterCutoff"), 0.5f);
    EXPECT_EQ (rig.history().undoDepth(), 1u);
    // The group was opened without a name, so the step takes the name of the parameter it changed.
    EXPECT_EQ (rig.history().undoName(), "Filter Cutoff");
    EXPECT_EQ (ear.gestureBegins, 1);
    EXPECT_EQ (ear.gestureEnds, 1);
    const auto state = rig.lastHistoryState();
    EXPECT_TRUE ((bool) state["canUndo"]);
    EXPECT_FALSE ((bool) state["canRedo"]);
    EXPECT_EQ (state["undoName"].toString(), "Filter Cutoff");

    // Only the value count restarts here. The gesture counts run on, so 2 below means one for the
    // drag and one for the undo.
    ear.valueChanges = 0;
    rig.sent.clear();
    rig.send ("undoRequest", "{}");
    // Compared exactly: undo has to put back the very float that was there, not a value close to
    // it.
    EXPECT_EQ (rig.plain ("filterCutoff"), before);
    EXPECT_EQ (ear.gestureBegins, 2) << "an undo reaches the host as a gesture of its own";
    EXPECT_EQ (ear.gestureEnds, 2);
    EXPECT_GE (ear.valueChanges, 1);
    EXPECT_EQ (rig.lastHistoryState()["redoName"].toString(), "Filter Cutoff");
    bool pushedCutoff = false;
    for (const auto& [name, payload] : rig.sent)
        pushedCutoff = pushedCutoff || name == "filterCutoff";
    EXPECT_TRUE (pushedCutoff) << "the page hears the undone value";

    rig.send ("redoRequest", "{}");
    EXPECT_FLOAT_EQ (rig.plain ("filterCutoff"), 0.5f);
    EXPECT_TRUE (rig.history().canUndo());
    EXPECT_FALSE (rig.history().canRedo());

    // Events outside a group are a step each; a named group is one step with the page's name.
    rig.send ("mix", R"({"value": 0.2})");
    rig.send ("mix", R"({"value": 0.3})");
    // The drag counts for one and the two mix messages for one each; edits of the same parameter
    // are not merged outside a group.
    EXPECT_EQ (rig.history().undoDepth(), 3u);
    rig.send ("editGroupUpdate", R"({"open": true, "name": "Randomise Cutoff"})");
    for (int i = 0; i < 16; ++i)
        rig.send ("seqStepUpdate", "{\"step\": " + juce::String (i) + ", \"cutoff\": 0.7, \"waveform\": 2, \"merge\": true}");
    rig.send ("editGroupUpdate", R"({"open": false})");
    EXPECT_EQ (rig.history().undoDepth(), 4u);
    EXPECT_EQ (rig.history().undoName(), "Randomise Cutoff");
    rig.bridge.undo();
    // One undo has to take back three fields on each of the sixteen steps, since the group
    // recorded them all as a single step.
    for (size_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ (rig.p.pattern.cutoff.values[i].load(), 0.0f);
        EXPECT_EQ (rig.p.pattern.cutoff.waveforms[i].load(), 0);
        EXPECT_FALSE (rig.p.pattern.cutoff.merge[i].load());
    }
    rig.bridge.undo();
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 0.2f);
}

TEST (EditHistory, chanceRepeatsAndTheSequencingSwitchesUndoAndRedoLikeAnyStepEdit)
{
    HistoryRig rig;
    rig.send ("driveStepUpdate", R"({"step": 2, "drive": 0, "probability": 0.5, "ratchet": 3})");
    // Both switches travel in one message and so make one step.
    rig.send ("sequencingUpdate", R"({"songLock": true, "noteRetrigger": false})");
    EXPECT_EQ (rig.history().undoDepth(), 2u);
    EXPECT_EQ (rig.history().undoName(), "Sequencing");

    // Undo runs newest first, so the switches go back before the chance and repeats of the step
    // do; the redos below run in the opposite order.
    rig.bridge.undo();
    EXPECT_FALSE (rig.p.songPositionLock.load());
    rig.bridge.undo();
    EXPECT_FLOAT_EQ (rig.p.pattern.drive.probability[2].load(), 1.0f);
    EXPECT_EQ (rig.p.pattern.drive.ratchets[2].load(), 1);

    rig.bridge.redo();
    rig.bridge.redo();
    EXPECT_FLOAT_EQ (rig.p.pattern.drive.probability[2].load(), 0.5f);
    EXPECT_EQ (rig.p.pattern.drive.ratchets[2].load(), 3);
    EXPECT_TRUE (rig.p.songPositionLock.load());
}

TEST (EditHistory, undoingAPresetLoadGivesBackTheStateItsIdentityAndItsModifiedMark)
{
    HistoryRig rig;
    // Marks the preset as modified before the load, so that the undo has a mark to bring back and
    // not only values and an identity.
    rig.send ("driveAmount", R"({"value": 0.61})");
    ASSERT_TRUE (rig.p.presetDirty.load());
    const auto beforeLoad = rig.document();

    rig.send ("presetLoad", R"({"id": "factory:acid-lantern"})");
    ASSERT_EQ (rig.p.getCurrentPresetId(), "factory:acid-lantern");
    ASSERT_FALSE (rig.p.presetDirty.load());
    const auto afterLoad = rig.document();
    EXPECT_EQ (rig.history().undoName(), "Load Preset");

    rig.bridge.undo();
    EXPECT_EQ (rig.document(), beforeLoad);
    EXPECT_EQ (rig.p.getCurrentPresetId(), "factory:init");
    EXPECT_TRUE (rig.p.presetDirty.load());

    rig.bridge.redo();
    EXPECT_EQ (rig.document(), afterLoad);
    EXPECT_FALSE (rig.p.presetDirty.load());

    // The first undo takes back the load and returns to the modified preset; the second takes back
    // the drive edit and with it the mark.
    rig.bridge.undo();
    rig.bridge.undo();
    EXPECT_EQ (rig.p.getCurrentPresetId(), "factory:init");
    EXPECT_FALSE (rig.p.presetDirty.load()) << "back at the start, the preset is unmodified again";
}

TEST (EditHistory, hostAutomationAndHostStateRestoresNeverEnterIt)
{
    HistoryRig rig;
    kolvane::test::setParameter (rig.p, "mix", 0.4f);
    juce::MemoryBlock chunk;
    rig.p.getStateInformation (chunk);
    // Saves and restores through the host's own calls; neither this nor the parameter change above
    // comes through the bridge.
    rig.p.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FALSE (rig.history().canUndo());

    // The host moves another parameter while the user drags: only the drag is the user's.
    rig.send ("editGroupUpdate", R"({"open": true})");
    rig.send ("filterResonance", R"({"value": 0.8})");
    // Arrives while the group is open, yet must not be swept into its step: the undo below leaves
    // it at 0.1.
    kolvane::test::setParameter (rig.p, "satMix", 0.1f);
    rig.send ("editGroupUpdate", R"({"open": false})");
    ASSERT_EQ (rig.history().undoDepth(), 1u);
    rig.bridge.undo();
    EXPECT_FLOAT_EQ (rig.plain ("satMix"), 0.1f);
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 0.4f);

    // Undo with nothing to undo changes nothing and says so.
    rig.bridge.undo();
    EXPECT_FALSE ((bool) rig.lastHistoryState()["canUndo"]);
    EXPECT_FLOAT_EQ (rig.plain ("mix"), 0.4f);
}

TEST (EditHistory, aThirtyStepSessionUndoneToTheStartGivesBackTheFirstDocumentByteForByte)
{
    HistoryRig rig;
    const auto first = rig.document();

    const auto& session = kolvane::test::thirtyEditSession();
    for (const auto& [name, json] : session)
        rig.send (name, json);
    // One step for each message: none was merged, ignored or pushed out by the limit. The byte
    // comparison below relies on this.
    ASSERT_EQ (rig.history().undoDepth(), session.size());
    const auto last = rig.document();
    // Without a real difference between the two documents, the round trip below would prove
    // nothing.
    ASSERT_NE (last, first);

    while (rig.history().canUndo())
        rig.bridge.undo();
    EXPECT_EQ (rig.document(), first);

    while (rig.history().canRedo())
        rig.bridge.redo();
    EXPECT_EQ (rig.document(), last);
}

TEST (EditHistory, aPageThatAnnouncesItselfLearnsWhatTheHistoryHoldsAndWhichSizesFit)
{
    HistoryRig rig;
    rig.send ("mix", R"({"value": 0.9})");
    // Set before the page announces itself, since the announcement is what makes the bridge report
    // it.
    rig.bridge.largestUiScale = 1.25f;
    // The mix edit has already caused messages; clearing them leaves only what the announcement
    // itself brings.
    rig.sent.clear();

    // A page opened later (the editor closed and opened again) is told at once.
    rig.send ("envUiInstance", R"({"index": -1})");
    EXPECT_EQ (rig.lastHistoryState()["undoName"].toString(), "Dry/Wet Mix");
    juce::var range;
    for (const auto& [name, payload] : rig.sent)
        if (name == "uiScaleRangeState")
            range = payload;
    EXPECT_EQ ((double) range["largest"], 1.25);

    // Later announcements (panel changes) repeat neither.
    rig.sent.clear();
    rig.send ("envUiInstance", R"({"index": 1})");
    EXPECT_TRUE (rig.sent.empty());
}

TEST (EditHistory, aDragLeftOpenWhenTheEditorClosesIsStillOneStepThatTheNextEditorUndoes)
{
    HistoryRig rig;
    const float before = rig.plain ("driveAmount");
    {
        // A second bridge on the same processor stands in for the closing editor. It is destroyed
        // at the end of the block with its group still open, and that has to record the drag. The
        // step survives because the history belongs to the processor, not to the bridge.
        PageBridge closing { rig.p, rig.presets, [] (const juce::Identifier&, const juce::var&) {}, { {}, {}, {}, {} } };
        closing.handle ("editGroupUpdate", juce::JSON::parse (R"({"open": true})"));
        closing.handle ("driveAmount", juce::JSON::parse (R"({"value": 0.8})"));
        closing.handle ("driveAmount", juce::JSON::parse (R"({"value": 0.9})"));
    }
    ASSERT_EQ (rig.history().undoDepth(), 1u);
    rig.send ("undoRequest", "{}");
    EXPECT_EQ (rig.plain ("driveAmount"), before);
}

TEST (EditHistory, aHostRestoreEmptiesItSoThatUndoAndRedoAfterwardsChangeNothing)
{
    HistoryRig rig;
    rig.send ("driveAmount", R"({"value": 0.5})");
    juce::MemoryBlock saved;
    rig.p.getStateInformation (saved);
    rig.send ("driveAmount", R"({"value": 0.1})");
    rig.send ("mix", R"({"value": 0.6})");
    rig.send ("filterCutoff", R"({"value": 0.3})");
    // Takes back the cutoff edit only, so that both the undo and the redo side hold something for
    // the restore to empty.
    rig.bridge.undo();
    ASSERT_TRUE (rig.history().canUndo());
    ASSERT_TRUE (rig.history().canRedo());

    // The host puts the saved state back (a project reopened, its compare switch).
    rig.sent.clear();
    rig.p.setStateInformation (saved.getData(), (int) saved.getSize());
    const auto restored = rig.document();
    // The restore itself goes past the bridge; the page learns of it when the live state is next
    // published.
    rig.bridge.publishLiveState();
    EXPECT_FALSE ((bool) rig.lastHistoryState()["canUndo"]) << "the open page hears that the history is empty";
    EXPECT_FALSE ((bool) rig.lastHistoryState()["canRedo"]);
    bool pushedSteps = false;
    for (const auto& [name, payload] : rig.sent)
        pushedSteps = pushedSteps || name == "seqState";
    EXPECT_TRUE (pushedSteps) << "and is sent the restored state whole";

    rig.send ("undoRequest", "{}");
    rig.send ("redoRequest", "{}");
    EXPECT_EQ (rig.document(), restored);

    // A drag the host's restore lands in the middle of has no "before" left to go back to.
    rig.send ("editGroupUpdate", R"({"open": true})");
    rig.send ("driveAmount", R"({"value": 0.8})");
    // Lands between two values of an open group. Closing the group must not record a step, because
    // undoing it would mix the state before the restore into the restored one.
    rig.p.setStateInformation (saved.getData(), (int) saved.getSize());
    rig.send ("driveAmount", R"({"value": 0.9})");
    rig.send ("editGroupUpdate", R"({"open": false})");
    EXPECT_FALSE (rig.history().canUndo());
    rig.send ("undoRequest", "{}");
    EXPECT_FLOAT_EQ (rig.plain ("driveAmount"), 0.9f);

    // Edits after the restore are recorded as before.
    const float restoredMix = rig.plain ("mix");
    rig.send ("mix", R"({"value": 0.25})");
    // A depth of 1 shows that the interrupted drag left no trace and that recording has resumed.
    ASSERT_EQ (rig.history().undoDepth(), 1u);
    rig.send ("undoRequest", "{}");
    EXPECT_EQ (rig.plain ("mix"), restoredMix);
}

TEST (EditHistory, bankEditsAndSwitchesMadeOnThePageUndoAndRedo)
{
    HistoryRig rig;
    // Stored directly in the pattern, past the bridge, so it belongs to the first document and is
    // no step to undo.
    rig.p.pattern.cutoff.values[2].store (0.7f);
    const auto first = rig.document();

    rig.send ("patternClearRequest", R"({"index": 5})");
    // The cleared pattern is compared with p.pattern, which holds the 0.7 stored above, not with
    // one full of zeros.
    EXPECT_TRUE (rig.p.patterns[5].sameAs (rig.p.pattern));
    EXPECT_EQ (rig.history().undoName(), "Clear Pattern");
    rig.send ("patternTimingUpdate", R"({"timing": 1})");
    rig.send ("patternSelectRequest", R"({"index": 5})");
    EXPECT_EQ (rig.plain ("pattern"), 5.0f);
    EXPECT_EQ (rig.history().undoName(), "Switch Pattern");
    // Three steps lie between the two documents: the clear, the timing and the switch. Choosing a
    // pattern for editing adds none, so the three undos further down reach the first document.
    const auto last = rig.document();

    // A step edit of pattern 8, chosen for editing while another plays, goes back to pattern 8.
    rig.send ("patternEditRequest", R"({"follow": false, "index": 7})");
    rig.send ("seqStepUpdate", R"({"step": 0, "cutoff": 0.9})");
    EXPECT_EQ (rig.p.patterns[7].cutoff.values[0].load(), 0.9f);
    // Moves the editing on to another pattern before the undo, to show that the step remembers
    // which pattern it changed and does not follow the current choice.
    rig.send ("patternEditRequest", R"({"follow": false, "index": 2})");
    rig.bridge.undo();
    EXPECT_EQ (rig.p.patterns[7].cutoff.values[0].load(), 0.0f);
    EXPECT_EQ (rig.p.patterns[2].cutoff.values[0].load(), 0.0f);
    EXPECT_EQ (rig.p.editedPatternIndex(), 2) << "undo leaves the page editing what it edits";
    EXPECT_EQ (rig.document(), last);

    for (int i = 0; i < 3; ++i)
        rig.bridge.undo();
    EXPECT_EQ (rig.document(), first);
    // Four steps wait here, the edit of pattern 8 being the last of them. Three redos stop just
    // short of it, which is where the last document was taken.
    for (int i = 0; i < 3; ++i)
        rig.bridge.redo();
    EXPECT_EQ (rig.document(), last);
}
