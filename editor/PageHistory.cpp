// The page's edits as undo steps: what a page event changes is found by comparing every editable
// setting before and after it, written as the events that set them, so that undo and redo replay
// those events through the very handlers the page uses.
#include "editor/PageBridge.h"

#include "engine/KolvaneAudioProcessor.h"
#include "state/StateDocument.h"

#include <cstring>
#include <map>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kolvane
{
namespace
{
/** How a state message the page receives maps onto the event that sets the same setting. */
enum class Shape
{
    whole,      // the payload as it is
    perStep,    // an array of 16 step records, each set with its "step" index
    perTarget   // an array of 9 target settings, each set with its "index"
};

struct SettingEvents
{
    const char* state;
    const char* update;
    Shape shape;
    bool perEnvelope;
    /** The name an edit of this setting goes by in the undo and redo tooltips. */
    const char* editName;
};

constexpr SettingEvents settingEvents[] = {
    { "seqState", "seqStepUpdate", Shape::perStep, false, "Cutoff Step" },
    { "resSeqState", "resStepUpdate", Shape::perStep, false, "Resonance Step" },
    { "driveSeqState", "driveStepUpdate", Shape::perStep, false, "Drive Step" },
    { "freezeSeqState", "freezeStepUpdate", Shape::perStep, false, "Freeze Step" },
    { "resSeqStepState", "resonatorStepUpdate", Shape::perStep, false, "Resonator Step" },
    { "seqLengthState", "seqLengthUpdate", Shape::whole, false, "Filter Length" },
    { "driveSeqLengthState", "driveSeqLengthUpdate", Shape::whole, false, "Drive Length" },
    { "freezeSeqLengthState", "freezeSeqLengthUpdate", Shape::whole, false, "Freeze Length" },
    { "resSeqLengthState", "resonatorSeqLengthUpdate", Shape::whole, false, "Resonator Length" },
    { "freezeGrainState", "freezeGrainUpdate", Shape::whole, false, "Grain Length" },
    { "tabOrderState", "tabOrderUpdate", Shape::whole, false, "Module Order" },
    { "envSeqState", "envStepUpdate", Shape::perStep, true, "Step" },
    { "envTargetConfigState", "envTargetConfigUpdate", Shape::perTarget, true, "Target Depth" },
    { "envSeqLengthState", "envSeqLengthUpdate", Shape::whole, true, "Length" },
    { "envCCNumber", "envCCNumberUpdate", Shape::whole, true, "CC Number" },
    { "envFollowerInputState", "envFollowerInputUpdate", Shape::whole, true, "Follower Input" },
    { "envOwnRateState", "envOwnRateUpdate", Shape::whole, true, "Own Rate" },
    { "sequencingState", "sequencingUpdate", Shape::whole, false, "Sequencing" },
};

/** The setting a bank event changes, which no page message of its own carries, or null. */
const char* settingChangedBy (const juce::String& event)
{
    if (event == "patternPasteRequest" || event == "patternClearRequest")
        return "patternBankRestore";
    if (event == "patternTimingUpdate" || event == "patternNoteBaseUpdate")
        return "patternSwitchingUpdate";
    if (event == "patternSelectRequest")
        return "pattern";
    return nullptr;
}

/** Events that change no setting, or that the history must not see (the host's or the library's). */
bool changesNoSetting (const juce::String& event)
{
    static const juce::StringArray ignored { "presetListRequest", "presetSave", "presetDelete", "uiScaleUpdate",
                                             "patternEditRequest", "patternCopyRequest" };
    return ignored.contains (event) || event.startsWith ("envMapLearn") || event.startsWith ("envExportMidi");
}

constexpr const char* presetLoadEvent = "presetLoad";
constexpr int maxClipboardText = 1 << 16;

/** Exact equality of two payloads: numbers bit for bit (the framework's own comparison allows a
    small difference), objects field by field. Both sides come from the same code, so their types match. */
bool samePayload (const juce::var& a, const juce::var& b)
{
    const auto* x = a.getDynamicObject();
    const auto* y = b.getDynamicObject();
    if (x != nullptr || y != nullptr)
    {
        if (x == nullptr || y == nullptr || x->getProperties().size() != y->getProperties().size())
            return false;
        for (const auto& field : x->getProperties())
            if (! y->hasProperty (field.name) || ! samePayload (field.value, y->getProperty (field.name)))
                return false;
        return true;
    }
    if (a.isDouble() != b.isDouble())
        return false;
    if (a.isDouble())
    {
        const double p = a, q = b;
        return std::memcmp (&p, &q, sizeof (double)) == 0;
    }
    return a == b;
}

juce::var withIndex (const juce::var& record, const char* field, int index)
{
    auto copy = record.clone();
    if (auto* object = copy.getDynamicObject())
        object->setProperty (field, index);
    return copy;
}

/** "Cutoff Step" for an edit of the cutoff row; "Filter Cutoff" for a parameter. */
juce::String editNameOf (const juce::String& event)
{
    if (const auto* spec = findParameterSpec (event))
        return spec->name;
    if (event == presetLoadEvent)
        return "Load Preset";
    static const std::map<juce::String, const char*> patternEdits { { "patternSelectRequest", "Switch Pattern" },
                                                                   { "patternPasteRequest", "Paste Pattern" },
                                                                   { "patternClearRequest", "Clear Pattern" },
                                                                   { "patternTimingUpdate", "Pattern Timing" },
                                                                   { "patternNoteBaseUpdate", "Pattern Notes" } };
    if (const auto found = patternEdits.find (event); found != patternEdits.end())
        return found->second;
    for (const auto& entry : settingEvents)
    {
        for (int k = 0; k < (entry.perEnvelope ? numEnvelopes : 1); ++k)
            if (event == instanceParameterId (entry.update, k))
                return entry.perEnvelope ? "Envelope " + juce::String (k + 1) + " " + entry.editName : juce::String (entry.editName);
    }
    return "Edit";
}
} // namespace

namespace
{
/** Where a state message of a full push goes: the event that sets it, and how it is cut up. */
struct Route
{
    juce::String update;
    enum { parameter, toggle, whole, perStep, perTarget } form;
};

juce::var makeSwitchingPayload (const InstanceState& instance)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("timing", instance.patternTiming.load());
    object->setProperty ("noteBase", instance.patternNoteBase.load());
    return juce::var (object);
}

juce::var makeBankPayload (const InstanceState& instance)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("bank", juce::var (instance.bankSnapshot()));
    return juce::var (object);
}

/** Every message a full push sends, looked up by name (made once: the names never change). */
const std::map<juce::String, Route>& routes()
{
    static const auto table = []
    {
        std::map<juce::String, Route> made;
        for (const auto& spec : parameterSpecs())
            made[spec.id] = { spec.id, spec.kind == ParameterKind::toggle ? Route::toggle : Route::parameter };
        made["patternSwitchingUpdate"] = { "patternSwitchingUpdate", Route::whole };
        made["patternBankRestore"] = { "patternBankRestore", Route::whole };
        for (const auto& entry : settingEvents)
            for (int k = 0; k < (entry.perEnvelope ? numEnvelopes : 1); ++k)
                made[instanceParameterId (entry.state, k)] = { instanceParameterId (entry.update, k),
                                                               entry.shape == Shape::whole     ? Route::whole
                                                               : entry.shape == Shape::perStep ? Route::perStep
                                                                                               : Route::perTarget };
        return made;
    }();
    return table;
}
} // namespace

std::vector<PageBridge::Setting> PageBridge::captureSettings()
{
    std::vector<std::pair<juce::String, juce::var>> messages;
    messages.reserve (160);
    auto page = std::exchange (send, [&messages] (const juce::Identifier& name, const juce::var& payload)
    {
        messages.emplace_back (name.toString(), payload);
    });
    {
        const juce::ScopedValueSetter<bool> capture (capturingSettings, true);
        emitSettings();
    }
    send = std::move (page);
    // The switching settings and every pattern of the bank, which no page message carries whole.
    messages.emplace_back ("patternSwitchingUpdate", makeSwitchingPayload (processor));
    messages.emplace_back ("patternBankRestore", makeBankPayload (processor));

    std::vector<Setting> settings;
    settings.reserve (320);
    const auto& table = routes();
    for (const auto& [name, payload] : messages)
    {
        const auto found = table.find (name);
        if (found == table.end())
            continue;
        const auto& route = found->second;
        switch (route.form)
        {
            case Route::parameter:
            case Route::toggle:
            {
                // The page sets a parameter with the plain value it is sent.
                auto* object = new juce::DynamicObject();
                object->setProperty ("value", route.form == Route::toggle ? payload.getProperty ("value", false)
                                                                          : payload.getProperty ("scaledValue", 0.0));
                settings.push_back ({ route.update, juce::var (object) });
                break;
            }
            case Route::whole:
                settings.push_back ({ route.update, payload });
                break;
            case Route::perStep:
            case Route::perTarget:
                if (const auto* records = payload.getArray())
                    for (int i = 0; i < records->size(); ++i)
                        settings.push_back ({ route.update, withIndex (records->getReference (i),
                                                                       route.form == Route::perStep ? "step" : "index", i) });
                break;
        }
    }
    return settings;
}

std::vector<PageBridge::EventHandler> PageBridge::recorded (std::vector<EventHandler> handlers)
{
    for (auto& handler : handlers)
    {
        if (changesNoSetting (handler.name))
            continue;
        const bool isParameter = findParameterSpec (handler.name) != nullptr;
        handler.handle = [this, name = handler.name, inner = std::move (handler.handle), isParameter] (const juce::var& payload)
        {
            if (replayingHistory)
            {
                inner (payload);
                return;
            }
            openEditGroup ({});
            editGroup.touchedEvents.addIfNotAlreadyThere (name);
            if (const auto* setting = settingChangedBy (name))
                editGroup.touchedEvents.addIfNotAlreadyThere (setting);
            // The host hears one gesture per parameter per step, so that its automation recording
            // sees a drag as the page's one edit.
            if (isParameter && ! editGroup.gestures.contains (name))
                if (auto* parameter = processor.parameters.getParameter (name))
                {
                    parameter->beginChangeGesture();
                    editGroup.gestures.add (name);
                }
            inner (payload);
            closeEditGroup();
        };
    }
    return handlers;
}

PageBridge::~PageBridge()
{
    processor.stepScopeWanted.store (false);
    // The page and whatever sends to it may be gone already: the step is kept, nobody is told.
    closeEveryEditGroup (false);
}

void PageBridge::openEditGroup (const juce::String& name)
{
    if (editGroup.depth++ > 0)
        return;
    editGroup.name = name;
    editGroup.before = captureSettings();
    editGroup.identity = { processor.getCurrentPresetId(), processor.presetDirty.load() };
    editGroup.touchedEvents.clear();
    editGroup.gestures.clear();
    editGroup.hostRestores = processor.hostRestores.load();
    editGroup.editedPattern = processor.editedPatternIndex();
}

void PageBridge::closeEditGroup (bool tellPage)
{
    if (editGroup.depth == 0 || --editGroup.depth > 0)
        return;

    for (const auto& id : editGroup.gestures)
        if (auto* parameter = processor.parameters.getParameter (id))
            parameter->endChangeGesture();
    editGroup.gestures.clear();

    if (editGroup.hostRestores != processor.hostRestores.load())
    {
        editGroup.before.clear();
        return;
    }

    // Only the settings this group's events set are compared: a host automating another parameter
    // meanwhile is not the user's edit. A preset load sets everything.
    const bool everything = editGroup.touchedEvents.contains (presetLoadEvent);
    const auto after = captureSettings();
    EditStep step;
    for (size_t i = 0; i < after.size() && i < editGroup.before.size(); ++i)
    {
        const auto& was = editGroup.before[i];
        if ((everything || editGroup.touchedEvents.contains (was.event)) && ! samePayload (was.payload, after[i].payload))
            step.changes.push_back ({ was.event, was.payload, after[i].payload });
    }
    editGroup.before.clear();
    if (step.changes.empty())
        return;

    step.name = editGroup.name.isNotEmpty() ? editGroup.name : editNameOf (everything ? juce::String (presetLoadEvent) : editGroup.touchedEvents[0]);
    step.editedPattern = editGroup.editedPattern;
    step.identityBefore = editGroup.identity;
    step.identityAfter = { processor.getCurrentPresetId(), processor.presetDirty.load() };
    processor.editHistory().add (std::move (step));
    if (tellPage)
        pushHistoryState();
}

void PageBridge::closeEveryEditGroup (bool tellPage)
{
    if (editGroup.depth > 0)
    {
        editGroup.depth = 1;
        closeEditGroup (tellPage);
    }
}

void PageBridge::applyEditStep (const EditStep& step, bool backwards)
{
    std::map<juce::String, std::function<void (const juce::var&)>> handlers;
    auto collect = [&handlers] (std::vector<EventHandler> list)
    {
        for (auto& handler : list)
            handlers[handler.name] = std::move (handler.handle);
    };
    collect (fixedEventHandlers());
    for (int k = 0; k < numEnvelopes; ++k)
        collect (envelopeEventHandlers (k));
    collect (patternEventHandlers());

    const juce::ScopedValueSetter<bool> replaying (replayingHistory, true);
    // A step's edits go to the pattern the page edited then, whichever it edits now.
    const bool follows = processor.editFollowsPlaying.load();
    const int chosen = processor.editedPatternChoice.load();
    processor.editedPatternChoice.store (std::clamp (step.editedPattern, 0, numPatterns - 1));
    processor.editFollowsPlaying.store (false);
    auto apply = [&] (const SettingChange& change)
    {
        const auto found = handlers.find (change.event);
        if (found == handlers.end())
            return;
        auto* parameter = processor.parameters.getParameter (change.event);
        if (parameter != nullptr)
            parameter->beginChangeGesture();
        found->second (backwards ? change.before : change.after);
        if (parameter != nullptr)
            parameter->endChangeGesture();
    };
    if (backwards)
        std::for_each (step.changes.rbegin(), step.changes.rend(), apply);
    else
        std::for_each (step.changes.begin(), step.changes.end(), apply);
    processor.editedPatternChoice.store (chosen);
    processor.editFollowsPlaying.store (follows);

    const auto& identity = backwards ? step.identityBefore : step.identityAfter;
    processor.setCurrentPreset (identity.presetId, identity.dirty);
}

void PageBridge::undo()
{
    closeEveryEditGroup();
    if (const auto* step = processor.editHistory().takeUndo())
    {
        applyEditStep (*step, true);
        pushFullState();
    }
    pushHistoryState();
}

void PageBridge::redo()
{
    closeEveryEditGroup();
    if (const auto* step = processor.editHistory().takeRedo())
    {
        applyEditStep (*step, false);
        pushFullState();
    }
    pushHistoryState();
}

void PageBridge::pushHistoryState()
{
    const auto& history = processor.editHistory();
    auto* object = new juce::DynamicObject();
    object->setProperty ("canUndo", history.canUndo());
    object->setProperty ("canRedo", history.canRedo());
    object->setProperty ("undoName", history.undoName());
    object->setProperty ("redoName", history.redoName());
    send ("historyState", juce::var (object));
}

std::vector<PageBridge::EventHandler> PageBridge::editingEventHandlers()
{
    return {
        { "editGroupUpdate", [this] (const juce::var& payload)
          {
              if (! payload.hasProperty ("open"))
                  return;
              if ((bool) payload.getProperty ("open", false))
                  openEditGroup (payload.getProperty ("name", juce::var()).toString().substring (0, 80));
              else
                  closeEditGroup();
          } },
        { "undoRequest", [this] (const juce::var&) { undo(); } },
        { "redoRequest", [this] (const juce::var&) { redo(); } },
        // A pattern is a few kilobytes of text; anything far larger is not one of ours.
        { "clipboardUpdate", [] (const juce::var& payload)
          {
              const auto text = payload.getProperty ("text", juce::var());
              if (text.isString() && text.toString().length() <= maxClipboardText)
                  juce::SystemClipboard::copyTextToClipboard (text.toString());
          } },
        { "clipboardRequest", [this] (const juce::var&)
          {
              auto text = juce::SystemClipboard::getTextFromClipboard();
              auto* object = new juce::DynamicObject();
              object->setProperty ("text", text.length() <= maxClipboardText ? text : juce::String());
              send ("clipboardState", juce::var (object));
          } },
    };
}
} // namespace kolvane
