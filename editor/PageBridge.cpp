/*
 * Translates between a web page and the audio processor. Named events from the page arrive in
 * handle(), which finds the matching handler; that handler limits the payload's values and writes
 * them into parameters, patterns, envelopes or window hooks. In the other direction, emit and push
 * methods read the processor's atomics and send them to the page as objects. pushFullState() sends
 * the whole state, while publishLiveState() is meant to be polled: it compares counters and
 * remembered copies with the current ones and sends what changed. Those remembered copies must be
 * updated on each send, or changes are repeated or missed.
 */
#include "editor/PageBridge.h"

#include "editor/PageParameterOrder.h"
#include "engine/KolvaneAudioProcessor.h"
#include "engine/SidechainInput.h"
#include "state/StateDocument.h"

#include <cmath>

namespace kolvane
{
namespace
{
using Fields = std::initializer_list<std::pair<const char*, juce::var>>;

// Builds a JSON-like object from name and value pairs. A name given twice keeps the later value,
// since setProperty overwrites.
juce::var makeObject (Fields fields)
{
    // The object is reference counted and has no owner until the var on the last line takes it, so
    // it must not be returned or kept as a raw pointer.
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : fields)
        object->setProperty (name, value);
    return juce::var (object);
}

// Tells a missing field from one that merely reads as 0 or false. A field that is present but void
// still counts as present, which is why the grain length handler tests for void as well.
bool has (const juce::var& payload, const char* name)
{
    const auto* object = payload.getDynamicObject();
    return object != nullptr && object->hasProperty (name);
}

/** A field read without a presence check: missing fields and non-object payloads read as 0 / false. */
juce::var field (const juce::var& payload, const char* name) { return payload.getProperty (name, juce::var()); }
/** A field as a finite number: "nan", "inf" and numbers past the float range read as 0 or the nearest
    end, so neither a non-finite value nor an out-of-range conversion reaches the processor. */
double readFinite (const juce::var& payload, const char* name)
{
    const auto value = (double) field (payload, name);
    // The NaN test has to come first: both comparisons inside jlimit are false for NaN, so the
    // limit alone would let it through. The limits of 1e30 lie well inside the float range of
    // about 3.4e38, so the narrowing in readNumber stays finite.
    return std::isnan (value) ? 0.0 : juce::jlimit (-1.0e30, 1.0e30, value);
}
/** Longer clipboard text than a whole pattern ever takes is not read. */
constexpr int maxPatternClipboardText = 1 << 18;

// One thousand million fits in a 32-bit int, so the cast is defined for whatever the page sends.
// It cuts towards zero: 2.9 becomes 2 and -0.5 becomes 0, so a step index of -0.5 passes as step
// 0.
int readInt (const juce::var& payload, const char* name) { return (int) juce::jlimit (-1.0e9, 1.0e9, readFinite (payload, name)); }
float readNumber (const juce::var& payload, const char* name) { return (float) readFinite (payload, name); }
bool readBool (const juce::var& payload, const char* name) { return (bool) field (payload, name); }

float unit (float value) { return juce::jlimit (0.0f, 1.0f, value); }
// A payload without a waveform gives 0, and numbers outside 0..5 go to the nearest end.
int waveformOf (const juce::var& payload) { return juce::jlimit (0, 5, readInt (payload, "waveform")); }

/** A step's chance of playing, 0..1; a record without one plays every time. */
float probabilityOf (const juce::var& payload) { return has (payload, "probability") ? unit (readNumber (payload, "probability")) : 1.0f; }
/** How often a step's shape runs within it, 1..4; a record without it runs once. */
int ratchetOf (const juce::var& payload) { return has (payload, "ratchet") ? juce::jlimit (1, maxRatchet, readInt (payload, "ratchet")) : 1; }

// Compares the id with the instance names of each envelope's parameters and target switches.
// fixedEventHandlers() leaves these ids out because envelopeEventHandlers() registers them; listed
// in both places, the second handler could not be reached, as handle() stops at the first match.
bool belongsToAnEnvelopeGroup (const juce::String& id)
{
    for (int k = 0; k < numEnvelopes; ++k)
    {
        for (const auto* base : envelopeParameterBases)
            if (id == instanceParameterId (base, k))
                return true;
        for (const auto& target : envelopeTargets)
            if (id == instanceParameterId (target.switchId, k))
                return true;
    }
    return false;
}

/** Sets a length from the page; a cut below the current step sends the sequencer to its first step. */
void storeLength (std::atomic<int>& length, std::atomic<int>& currentStep, const juce::var& payload)
{
    // Steps count from 0, so a length of 8 leaves steps 0 to 7. With the sequencer at step 10, 10
    // >= 8 sends it to 0; at step 7 it carries on. A length of 0 or less becomes 1, so a row keeps
    // at least one step.
    const int value = juce::jlimit (1, maxSteps, readInt (payload, "length"));
    length.store (value);
    if (currentStep.load() >= value)
        currentStep.store (0);
}

/** Runs `store(step)` for a step edit whose index lies in 0..15. */
template <typename Store>
void withStep (const juce::var& payload, Store&& store)
{
    // An index outside the row is dropped rather than limited, because limiting it would overwrite
    // the first or last step with an edit meant for neither. A payload without an index reads as
    // step 0.
    const int step = readInt (payload, "step");
    if (step >= 0 && step < maxSteps)
        store ((size_t) step);
}

// Calls make(i) for all maxSteps positions whatever the row's length, so steps beyond a shortened
// length still reach the page. The place in the array is the step index; the entries carry no
// number of their own.
template <typename T, typename Make>
juce::var rowArray (Make&& make)
{
    juce::Array<juce::var> steps;
    for (size_t i = 0; i < (size_t) maxSteps; ++i)
        steps.add (make (i));
    return steps;
}
} // namespace

// Starting from the processor's present restore count means that only a restore after this moment
// makes publishLiveState() push everything again. The processor and the library are held by
// reference and must outlive the bridge.
PageBridge::PageBridge (KolvaneAudioProcessor& p, PresetLibrary& library, Emit emitter, WindowHooks windowHooks)
    : seenHostRestores (p.hostRestores.load()), processor (p), presets (library), send (std::move (emitter)),
      hooks (std::move (windowHooks))
{
}

// Page to native -----------------------------------------------------------------------------------

PageBridge::EventHandler PageBridge::parameterEventHandler (const juce::String& id)
{
    // Picks one of two handlers by the parameter's kind. An id without a spec is treated as a
    // continuous value, and an id the processor does not know is ignored at the write, apart from
    // the modified mark.
    const auto* spec = findParameterSpec (id);
    if (spec != nullptr && spec->kind == ParameterKind::toggle)
    {
        // Switch edits reach the preset's modified flag through the processor's parameter listener;
        // these mark it themselves as well.
        static const juce::StringArray dirtyAfterWrite { "driveClipActive", "freezeGlobalActive", "freezeGlobalReverse",
                                                         "resGlobalActive", "limiterEnabled" };
        const bool markAfter = dirtyAfterWrite.contains (id);
        const bool markBefore = id.startsWith ("envExternalOut") || id.startsWith ("envTarget");
        // The id and both flags are captured by value because the handler runs after this method
        // has returned.
        return { id, [this, id, markAfter, markBefore] (const juce::var& payload)
        {
            // These switches mark the preset before the presence check, so even a payload without
            // a value counts as a change for them.
            if (markBefore)
                processor.markPresetDirty();
            if (! has (payload, "value"))
                return;
            if (auto* parameter = processor.parameters.getParameter (id))
            {
                // The host expects a normalised value, and for a switch that is exactly 0 or 1.
                parameter->setValueNotifyingHost (readBool (payload, "value") ? 1.0f : 0.0f);
                if (markAfter)
                    processor.markPresetDirty();
            }
        } };
    }

    // Continuous and choice values land on the parameter's step and within its range.
    return { id, [this, id] (const juce::var& payload)
    {
        processor.markPresetDirty();
        if (! has (payload, "value"))
            return;
        if (auto* parameter = processor.parameters.getParameter (id))
        {
            const auto& range = parameter->getNormalisableRange();
            // The page sends the value in the parameter's own units, while the host takes 0..1.
            // Snapping comes first, so the normalised value stands for a legal step: in a linear
            // range 0..10 with step 0.5, 7.3 snaps to 7.5 and goes out as 0.75.
            parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (readNumber (payload, "value"))));
        }
    } };
}

// Builds the handlers that exist once rather than per envelope: shared parameters, step rows, row
// lengths, and the sequencing and preset commands. The finished list goes through recorded(),
// unlike the Quality handler, which is no edit for the undo history.
std::vector<PageBridge::EventHandler> PageBridge::fixedEventHandlers()
{
    std::vector<EventHandler> handlers;

    for (const auto& spec : parameterSpecs())
        if (! belongsToAnEnvelopeGroup (spec.id))
            handlers.push_back (parameterEventHandler (spec.id));

    auto& p = processor;
    // Wraps a row's store function in the work that the step events share. The handler list is
    // captured by reference because it is used only while this method runs; the inner handler
    // copies the store function and so can outlive the method. The p in the store functions refers
    // to the processor itself, not to a local copy.
    auto stepEvent = [this, &handlers] (const char* name, std::function<void (const juce::var&, size_t)> store)
    {
        handlers.push_back ({ name, [this, store] (const juce::var& payload)
        {
            // The mark comes before the index check, so an edit with an index outside the row
            // still marks the preset although no step changes.
            processor.markPresetDirty();
            withStep (payload, [&] (size_t step) { store (payload, step); });
        } });
    };
    // A step event replaces the whole step, not single fields. What the payload leaves out is
    // overwritten with its default: value 0, waveform 0, no merge, probability 1 and ratchet 1.
    // The page therefore has to send the complete record even when one field changed. The other
    // step events work the same way.
    stepEvent ("seqStepUpdate", [&p] (const juce::var& e, size_t i)
    {
        p.editedPattern().cutoff.values[i].store (unit (readNumber (e, "cutoff")));
        p.editedPattern().cutoff.waveforms[i].store (waveformOf (e));
        p.editedPattern().cutoff.merge[i].store (readBool (e, "merge"));
        p.editedPattern().cutoff.probability[i].store (probabilityOf (e));
        p.editedPattern().cutoff.ratchets[i].store (ratchetOf (e));
    });
    stepEvent ("resStepUpdate", [&p] (const juce::var& e, size_t i)
    {
        p.editedPattern().resonance.values[i].store (unit (readNumber (e, "resonance")));
        p.editedPattern().resonance.waveforms[i].store (waveformOf (e));
        p.editedPattern().resonance.merge[i].store (readBool (e, "merge"));
        p.editedPattern().resonance.probability[i].store (probabilityOf (e));
        p.editedPattern().resonance.ratchets[i].store (ratchetOf (e));
    });
    stepEvent ("driveStepUpdate", [&p] (const juce::var& e, size_t i)
    {
        p.editedPattern().drive.values[i].store (unit (readNumber (e, "drive")));
        p.editedPattern().drive.waveforms[i].store (waveformOf (e));
        // The saturation type sits in a row of its own beside the drive row, and so does the
        // freeze row's reverse flag below. A new per-step field of this kind also needs a line in
        // the matching emit method, or the page will not see it come back.
        p.editedPattern().driveSatTypes[i].store (juce::jlimit (0, 3, readInt (e, "satType")));
        p.editedPattern().drive.merge[i].store (readBool (e, "merge"));
        p.editedPattern().drive.probability[i].store (probabilityOf (e));
        p.editedPattern().drive.ratchets[i].store (ratchetOf (e));
    });
    stepEvent ("freezeStepUpdate", [&p] (const juce::var& e, size_t i)
    {
        // The page calls this value "wet"; it lands in the freeze row's general value.
        // emitFreezeSteps() uses the same name on the way back.
        p.editedPattern().freeze.values[i].store (unit (readNumber (e, "wet")));
        p.editedPattern().freeze.waveforms[i].store (waveformOf (e));
        p.editedPattern().freeze.merge[i].store (readBool (e, "merge"));
        p.editedPattern().freezeReverse[i].store (readBool (e, "reverse"));
        p.editedPattern().freeze.probability[i].store (probabilityOf (e));
        p.editedPattern().freeze.ratchets[i].store (ratchetOf (e));
    });
    stepEvent ("resonatorStepUpdate", [&p] (const juce::var& e, size_t i)
    {
        // Resonator steps have a record of their own, without waveform or ratchet. The page's
        // "mode" is stored as type, and the pitch is a whole number from -24 to 24.
        p.editedPattern().resonator.pitch[i].store (juce::jlimit (-24, 24, readInt (e, "pitch")));
        p.editedPattern().resonator.type[i].store (juce::jlimit (0, 5, readInt (e, "mode")));
        p.editedPattern().resonator.mix[i].store (unit (readNumber (e, "mix")));
        p.editedPattern().resonator.structure[i].store (unit (readNumber (e, "structure")));
        p.editedPattern().resonator.brightness[i].store (unit (readNumber (e, "brightness")));
        p.editedPattern().resonator.merge[i].store (readBool (e, "merge"));
        p.editedPattern().resonator.probability[i].store (probabilityOf (e));
    });

    // The page edits the pattern it shows, which is looked up at each edit: it follows the switches.
    auto lengthEvent = [this, &handlers] (const char* name, std::atomic<int> Pattern::* length, std::atomic<int>& currentStep)
    {
        // The length is passed as a pointer to a member, because the pattern it belongs to is
        // known only when the event arrives. The current step is a reference into the processor:
        // there is one play position per sequencer, shared by the patterns.
        handlers.push_back ({ name, [this, length, &currentStep] (const juce::var& payload)
        {
            // Without this check a missing length would read as 0 and cut the row to a single
            // step.
            if (! has (payload, "length"))
                return;
            processor.markPresetDirty();
            storeLength (processor.editedPattern().*length, currentStep, payload);
        } });
    };
    lengthEvent ("seqLengthUpdate", &Pattern::filterLength, p.filterCurrentStep);
    lengthEvent ("driveSeqLengthUpdate", &Pattern::driveLength, p.driveCurrentStep);
    lengthEvent ("freezeSeqLengthUpdate", &Pattern::freezeLength, p.freezeCurrentStep);
    lengthEvent ("resonatorSeqLengthUpdate", &Pattern::resonatorLength, p.resCurrentStep);

    handlers.push_back ({ "freezeGrainUpdate", [this] (const juce::var& payload)
    {
        // A void value would read as 0 and be raised to the lower limit, setting the grain to 10
        // ms without anyone asking for it. Such payloads are dropped before the preset is marked.
        if (! has (payload, "ms") || field (payload, "ms").isVoid() || field (payload, "ms").isUndefined())
            return;
        processor.markPresetDirty();
        processor.freezeGrainLengthMs.store (juce::jlimit (10.0f, 2000.0f, readNumber (payload, "ms")));
    } });
    handlers.push_back ({ "tabOrderUpdate", [this] (const juce::var& payload)
    {
        if (! has (payload, "order"))
            return;
        processor.markPresetDirty();
        applyTabOrderText (processor.tabOrder, field (payload, "order").toString());
    } });
    handlers.push_back ({ "sequencingUpdate", [this] (const juce::var& payload)
    {
        // Each field here is optional and changes only its own setting, unlike in the step events.
        // The mark is set in any case.
        processor.markPresetDirty();
        if (has (payload, "songLock"))
            processor.songPositionLock.store (readBool (payload, "songLock"));
        // The trigger source speaks for itself; a page that knows only the note switch turns the MIDI
        // trigger on and off with it.
        if (const auto trigger = has (payload, "trigger") ? triggerSourceFromName (field (payload, "trigger").toString())
                                                          : std::nullopt)
            processor.triggerSource.store (*trigger);
        else if (has (payload, "noteRetrigger"))
        {
            // Switching the notes off clears the trigger only when its source is MIDI, so an audio
            // source chosen elsewhere survives. This branch is also reached when the payload names
            // a trigger that triggerSourceFromName() does not recognise.
            if (readBool (payload, "noteRetrigger"))
                processor.triggerSource.store (TriggerSource::midi);
            else if (processor.triggerSource.load() == TriggerSource::midi)
                processor.triggerSource.store (TriggerSource::off);
        }
        if (has (payload, "triggerThreshold"))
            processor.triggerThresholdDb.store (limitTriggerThreshold (readNumber (payload, "triggerThreshold")));
        if (has (payload, "swing"))
            processor.stepSwing.store (limitSwing (readNumber (payload, "swing")));
    } });
    handlers.push_back ({ "uiScaleUpdate", [this] (const juce::var& payload)
    {
        // The hooks are optional, so each is tested before its call; calling an empty
        // std::function would throw. The scale is a window matter and leaves the preset's modified
        // flag alone.
        if (has (payload, "scale") && hooks.setUiScale)
            hooks.setUiScale (readNumber (payload, "scale"));
    } });
    handlers.push_back ({ "presetListRequest", [this] (const juce::var&) { pushPresetCatalog(); } });
    handlers.push_back ({ "presetLoad", [this] (const juce::var& payload)
    {
        if (! has (payload, "id"))
            return;
        const auto result = presets.loadPreset (field (payload, "id").toString());
        // The result goes out whether or not the load worked, so the page can show an error. The
        // full state is scheduled only after success and goes through the hook instead of being
        // pushed from inside this handler.
        emitPresetResult ("load", result);
        if (result.ok && hooks.schedulePushFullState)
            hooks.schedulePushFullState (50);
    } });
    handlers.push_back ({ "presetSave", [this] (const juce::var& payload)
    {
        if (! has (payload, "name"))
            return;
        // A missing "overwrite" reads as false. The result carries needsOverwrite back, which lets
        // the page ask the user and send the request again with the flag set.
        const auto result = presets.savePreset (field (payload, "name").toString(), readBool (payload, "overwrite"));
        emitPresetResult ("save", result);
        if (result.ok)
            pushPresetCatalog();
    } });
    handlers.push_back ({ "presetDelete", [this] (const juce::var& payload)
    {
        if (! has (payload, "id"))
            return;
        const auto result = presets.deletePreset (field (payload, "id").toString());
        emitPresetResult ("delete", result);
        // A failed delete leaves the list as it was, so the catalogue is sent again only after
        // success.
        if (result.ok)
            pushPresetCatalog();
    } });
    return recorded (std::move (handlers));
}

// Builds the same group of handlers for one envelope, with the instance worked into each event
// name. The instance must lie in 0..numEnvelopes - 1, as it indexes the envelope array unchecked.
std::vector<PageBridge::EventHandler> PageBridge::envelopeEventHandlers (int instance)
{
    std::vector<EventHandler> handlers;
    // This reference is kept by several handlers below. It points into the processor's own
    // envelope array, so it stays valid after the method returns.
    auto& env = processor.envelopes[(size_t) instance];
    auto name = [instance] (const char* base) { return instanceParameterId (base, instance); };

    for (const auto* base : envelopeParameterBases)
        handlers.push_back (parameterEventHandler (name (base)));

    handlers.push_back ({ name ("envStepUpdate"), [this, instance] (const juce::var& payload)
    {
        processor.markPresetDirty();
        // The rows are looked up at each event, not when the handler is built, so the edit reaches
        // the pattern being edited at that moment. Holding the reference through the stores keeps
        // all fields of the step in one pattern.
        auto& rows = processor.editedPattern().envelopes[(size_t) instance];
        withStep (payload, [&] (size_t i)
        {
            rows.values[i].store (unit (readNumber (payload, "value")));
            rows.waveforms[i].store (waveformOf (payload));
            rows.merge[i].store (readBool (payload, "merge"));
            rows.probability[i].store (probabilityOf (payload));
            rows.ratchets[i].store (ratchetOf (payload));
        });
    } });
    handlers.push_back ({ name ("envSeqLengthUpdate"), [this, instance, &env] (const juce::var& payload)
    {
        if (! has (payload, "length"))
            return;
        processor.markPresetDirty();
        // The length belongs to the edited pattern, but the play position belongs to the envelope,
        // so the two come from different places.
        storeLength (processor.editedPattern().envelopes[(size_t) instance].length, env.currentStep, payload);
    } });
    handlers.push_back ({ name ("envCCNumberUpdate"), [this, &env] (const juce::var& payload)
    {
        if (! has (payload, "ccNumber"))
            return;
        processor.markPresetDirty();
        env.ccNumber.store (juce::jlimit (0, 127, readInt (payload, "ccNumber")));
    } });
    handlers.push_back ({ name ("envTargetConfigUpdate"), [this, &env] (const juce::var& payload)
    {
        processor.markPresetDirty();
        const int index = readInt (payload, "index");
        if (index < 0 || index >= numEnvelopeTargets)
            return;
        // The two ends are ordered before they are stored, so the minimum cannot exceed the
        // maximum. A page that sends min 0.8 and max 0.3 gets 0.3 and 0.8 stored, and the next
        // envelope state shows them that way round.
        const float minimum = unit (readNumber (payload, "min"));
        const float maximum = unit (readNumber (payload, "max"));
        const auto t = (size_t) index;
        env.targetDepths[t].store (unit (readNumber (payload, "depth")));
        env.targetInvert[t].store (readBool (payload, "invert"));
        env.targetMinimums[t].store (std::min (minimum, maximum));
        env.targetMaximums[t].store (std::max (minimum, maximum));
    } });
    handlers.push_back ({ name ("envFollowerInputUpdate"), [this, &env] (const juce::var& payload)
    {
        if (! has (payload, "input"))
            return;
        processor.markPresetDirty();
        env.followerInput.store (followerInputFromName (field (payload, "input").toString()));
    } });
    handlers.push_back ({ name ("envOwnRateUpdate"), [this, &env] (const juce::var& payload)
    {
        if (! has (payload, "ownRate"))
            return;
        processor.markPresetDirty();
        env.ownRate.store (readBool (payload, "ownRate"));
    } });
    // Learning only raises a request flag here. It is not a setting, so the preset is not marked.
    handlers.push_back ({ name ("envMapLearn"), [&env] (const juce::var&) { env.mapLearnRequest.store (true); } });
    handlers.push_back ({ name ("envExportMidi"), [this, instance] (const juce::var&)
    {
        if (hooks.exportEnvelopeMidi)
            hooks.exportEnvelopeMidi (instance);
    } });

    for (const auto& target : envelopeTargets)
        handlers.push_back (parameterEventHandler (name (target.switchId)));
    return recorded (std::move (handlers));
}

PageBridge::EventHandler PageBridge::uiInstanceHandler()
{
    return { "envUiInstance", [this] (const juce::var& payload)
    {
        const int index = readInt (payload, "index");
        // -1 stands for no open panel, and captureLive() then leaves the follower trace out of its
        // snapshot.
        openEnvelopeInstance = index >= 0 && index < numEnvelopes ? index : -1;

        // The page says this as soon as it runs. A slow web engine may still have been starting when
        // the first full state went out, so it gets the state again now that it is surely listening.
        if (! pageAnnounced)
        {
            // Set before the pushes below, so they run once in the life of the bridge. Later
            // messages of this kind only change the open panel.
            pageAnnounced = true;
            pushHistoryState(); // the history outlives the editor: a reopened page learns what it holds
            emit ("uiScaleRangeState", makeObject ({ { "largest", (double) largestUiScale } }));
            if (hooks.schedulePushFullState)
                hooks.schedulePushFullState (0);
        }
    } };
}

// Before the page has announced itself the value is only kept; uiInstanceHandler() sends it when
// the announcement comes. After that a change goes out at once, and an equal value is not sent
// again.
void PageBridge::setLargestUiScale (float largest)
{
    if (juce::exactlyEqual (largest, largestUiScale))
        return;
    largestUiScale = largest;
    if (pageAnnounced)
        emit ("uiScaleRangeState", makeObject ({ { "largest", (double) largestUiScale } }));
}

// The Quality is the instance's, not the preset's: it is no edit for the undo history and does not
// mark the preset modified.
PageBridge::EventHandler PageBridge::qualityHandler()
{
    return { "qualityUpdate", [this] (const juce::var& payload)
    {
        if (! has (payload, "quality"))
            return;
        processor.setQuality (juce::jlimit (0, numQualities - 1, readInt (payload, "quality")));
        // The state goes back even when the request was out of range, so the page shows the
        // limited Quality and the latency that belongs to it.
        pushQualityState();
    } };
}

// Keys belong to the host unless the page acts on them; the page says which ones it leaves.
PageBridge::EventHandler PageBridge::hostKeyHandler()
{
    return { "hostKeyUpdate", [this] (const juce::var& payload)
    {
        // Two conditions must hold: the payload describes a key that can be read, and a hook
        // exists to take it. Otherwise the event ends here without effect.
        if (const auto key = hostkeys::readKeyEvent (payload); key.has_value() && hooks.forwardKeyToHost)
            hooks.forwardKeyToHost (*key);
    } };
}

PageBridge::EventHandler PageBridge::displayScaleHandler()
{
    return { "displayScaleUpdate", [this] (const juce::var& payload)
    {
        if (! has (payload, "devicePixelRatio") || ! hooks.setWebViewScale)
            return;
        // GTK draws at whole scales; a fractional ratio comes from zoom, which the page's own zoom undoes.
        hooks.setWebViewScale (juce::roundToInt (juce::jlimit (1.0, 16.0, readFinite (payload, "devicePixelRatio"))));
    } };
}

// Builds the handlers that act on the bank as a whole: choosing, copying, pasting and clearing
// patterns, and the settings for switching between them.
std::vector<PageBridge::EventHandler> PageBridge::patternEventHandlers()
{
    std::vector<EventHandler> handlers;
    // A pattern number the page sends, 0..11, or -1 for anything else.
    auto slotOf = [] (const juce::var& payload)
    {
        // A missing index would otherwise read as 0 and send the request to the first pattern.
        if (! has (payload, "index"))
            return -1;
        const int index = readInt (payload, "index");
        return index >= 0 && index < numPatterns ? index : -1;
    };
    // After a change of a pattern's steps: the page sees them when it edits that pattern.
    auto showChanged = [this] (int index)
    {
        // The steps are sent only when the changed pattern is the one on show. The bank state goes
        // out either way, because a changed pattern may alter its entry in "differs".
        if (index == processor.editedPatternIndex())
            emitPatternSteps();
        pushPatternBankState();
    };

    handlers.push_back ({ "patternSelectRequest", [this, slotOf] (const juce::var& payload)
    {
        // Through the parameter, so that the host records it and MIDI and automation agree.
        processor.choosePattern (slotOf (payload));
    } });
    handlers.push_back ({ "patternEditRequest", [this, slotOf] (const juce::var& payload)
    {
        // "follow" wins over an index in the same payload. When an index is chosen, it is stored
        // before following is switched off, so a reader that sees following off already finds the
        // new choice. Choosing what to edit does not mark the preset.
        if (readBool (payload, "follow"))
            processor.editFollowsPlaying.store (true);
        else if (const int index = slotOf (payload); index >= 0)
        {
            processor.editedPatternChoice.store (index);
            processor.editFollowsPlaying.store (false);
        }
        publishPatternBank();
    } });
    handlers.push_back ({ "patternCopyRequest", [this, slotOf] (const juce::var& payload)
    {
        if (const int index = slotOf (payload); index >= 0)
            juce::SystemClipboard::copyTextToClipboard (patternToClipboardText (processor.patterns[(size_t) index]));
    } });
    handlers.push_back ({ "patternPasteRequest", [this, slotOf, showChanged] (const juce::var& payload)
    {
        const int index = slotOf (payload);
        if (index < 0)
            return;
        const auto text = juce::SystemClipboard::getTextFromClipboard();
        // The length is tested before parsing, so an oversized text is not parsed at all; the
        // limit is 262144 characters. An empty error means success and decides both whether the
        // preset is marked and what the page is told.
        auto error = text.length() > maxPatternClipboardText ? juce::String ("The clipboard holds no pattern.")
                                                             : patternFromClipboardText (text, processor.patterns[(size_t) index]);
        if (error.isEmpty())
        {
            processor.markPresetDirty();
            showChanged (index);
        }
        emit ("patternPasteResult", makeObject ({ { "ok", error.isEmpty() }, { "error", error } }));
    } });
    handlers.push_back ({ "patternClearRequest", [this, slotOf, showChanged] (const juce::var& payload)
    {
        // Pattern 0 is refused here, as are unusable indexes, which slotOf turns into -1. Clearing
        // means copying processor.pattern over the slot, the same pattern that "differs" is
        // measured against, and not writing zeros.
        if (const int index = slotOf (payload); index > 0)
        {
            processor.markPresetDirty();
            processor.patterns[(size_t) index].copyFrom (processor.pattern);
            showChanged (index);
        }
    } });
    handlers.push_back ({ "patternTimingUpdate", [this] (const juce::var& payload)
    {
        if (! has (payload, "timing"))
            return;
        processor.markPresetDirty();
        processor.patternTiming.store (juce::jlimit (0, numPatternTimings - 1, readInt (payload, "timing")));
        pushPatternBankState();
    } });
    handlers.push_back ({ "patternNoteBaseUpdate", [this] (const juce::var& payload)
    {
        if (! has (payload, "noteBase"))
            return;
        processor.markPresetDirty();
        processor.patternNoteBase.store (juce::jlimit (0, highestPatternNoteBase, readInt (payload, "noteBase")));
        pushPatternBankState();
    } });
    // What the undo history replays: both switching settings at once, and the whole bank.
    handlers.push_back ({ "patternSwitchingUpdate", [this] (const juce::var& payload)
    {
        // Unlike the two single updates above, this one has no presence checks and does not mark
        // the preset. Both fields must be in the payload, since a missing one reads as 0 and is
        // stored as such.
        processor.patternTiming.store (juce::jlimit (0, numPatternTimings - 1, readInt (payload, "timing")));
        processor.patternNoteBase.store (juce::jlimit (0, highestPatternNoteBase, readInt (payload, "noteBase")));
        pushPatternBankState();
    } });
    handlers.push_back ({ "patternBankRestore", [this] (const juce::var& payload)
    {
        const auto bank = field (payload, "bank");
        // The bank must arrive as binary data; for other kinds of value getBinaryData() gives null
        // and nothing happens. After a successful restore the steps are sent without comparing
        // indexes, because the whole bank may have changed.
        if (const auto* snapshot = bank.getBinaryData(); snapshot != nullptr && processor.restoreBank (*snapshot))
        {
            emitPatternSteps();
            pushPatternBankState();
        }
    } });
    return recorded (std::move (handlers));
}

// Builds the full handler list for each event and runs the first handler whose name matches; an
// unknown name returns false. Since handlers do not live from one event to the next, anything that
// must be remembered, such as pageAnnounced, belongs in a member.
bool PageBridge::handle (const juce::String& eventName, const juce::var& payload)
{
    std::vector<EventHandler> all = fixedEventHandlers();
    for (int k = 0; k < numEnvelopes; ++k)
    {
        auto group = envelopeEventHandlers (k);
        all.insert (all.end(), group.begin(), group.end());
    }
    all.push_back (uiInstanceHandler());
    all.push_back (qualityHandler());
    all.push_back (hostKeyHandler());
    all.push_back (displayScaleHandler());
    for (auto& handler : editingEventHandlers())
        all.push_back (std::move (handler));
    for (auto& handler : patternEventHandlers())
        all.push_back (std::move (handler));
    for (auto& handler : all)
    {
        if (handler.name == eventName)
        {
            handler.handle (payload);
            return true;
        }
    }
    return false;
}

// Native to page -----------------------------------------------------------------------------------

void PageBridge::emitScaledValue (const juce::String& id)
{
    // The raw value is in the parameter's own units, matching what parameterEventHandler()
    // accepts. The pointer is used unchecked, so the id must be a registered parameter.
    emit (id, makeObject ({ { "scaledValue", (double) processor.parameters.getRawParameterValue (id)->load() } }));
}

void PageBridge::emitSwitchValue (const juce::String& id)
{
    // Switches are held as floats, so anything above 0.5 counts as on.
    emit (id, makeObject ({ { "value", processor.parameters.getRawParameterValue (id)->load() > 0.5f } }));
}

void PageBridge::emitParameter (const juce::String& id)
{
    const auto* spec = findParameterSpec (id);
    if (spec != nullptr && spec->kind == ParameterKind::toggle)
        emitSwitchValue (id);
    else
        emitScaledValue (id);
}

void PageBridge::emitEnvelopeState (int instance)
{
    auto& env = processor.envelopes[(size_t) instance];
    auto name = [instance] (const char* base) { return instanceParameterId (base, instance); };

    // The group's values first, then its switches, each in the group's order.
    auto isSwitch = [] (const juce::String& id)
    {
        const auto* spec = findParameterSpec (id);
        return spec != nullptr && spec->kind == ParameterKind::toggle;
    };
    // The bases are walked twice, first for values and then for switches, to keep the sending
    // order described above. A new base needs no change here, as its spec decides which pass sends
    // it.
    for (const auto* base : envelopeParameterBases)
        if (! isSwitch (name (base)))
            emitScaledValue (name (base));
    for (const auto* base : envelopeParameterBases)
        if (isSwitch (name (base)))
            emitSwitchValue (name (base));
    for (const auto& target : envelopeTargets)
        emitSwitchValue (name (target.switchId));

    emitEnvelopeSteps (instance);
    juce::Array<juce::var> targets;
    // The position in this array is the index that the target configuration event expects back, so
    // the order must not change on one side alone.
    for (size_t t = 0; t < (size_t) numEnvelopeTargets; ++t)
        targets.add (makeObject ({ { "depth", (double) env.targetDepths[t].load() }, { "invert", env.targetInvert[t].load() },
                                   { "min", (double) env.targetMinimums[t].load() }, { "max", (double) env.targetMaximums[t].load() } }));
    emit (name ("envTargetConfigState"), targets);
    emitEnvelopeLength (instance);
    emit (name ("envCCNumber"), makeObject ({ { "ccNumber", env.ccNumber.load() } }));
    emit (name ("envFollowerInputState"), makeObject ({ { "input", followerInputName (env.followerInput.load()) } }));
    emit (name ("envOwnRateState"), makeObject ({ { "ownRate", env.ownRate.load() } }));
}

void PageBridge::pushFullState()
{
    // A page sent the whole state may have just started: its next live frame is whole too.
    liveFrames.forget();
    // The catalogue is sent separately, because emitSettings() is limited to what the page shows
    // as settings and the undo history also relies on it.
    emitSettings();
    pushPresetCatalog();
}

void PageBridge::emitSequencingState()
{
    const auto& p = processor;
    // The source is read once, so the note switch and the trigger name in one message agree. The
    // note switch is derived: it is on only for MIDI and lets a page that knows nothing else
    // follow along.
    const auto trigger = p.triggerSource.load();
    emit ("sequencingState", makeObject ({ { "songLock", p.songPositionLock.load() },
                                           { "noteRetrigger", trigger == TriggerSource::midi },
                                           { "trigger", triggerSourceName (trigger) },
                                           { "triggerThreshold", (double) p.triggerThresholdDb.load() },
                                           { "swing", (double) p.stepSwing.load() } }));
}

void PageBridge::emitSidechainState()
{
    // Remembers what was sent as 0 or 1, so publishLiveState() can notice a change. A value below
    // 0 means that nothing has been sent yet.
    sidechainRoutedSent = isSidechainRouted (processor) ? 1 : 0;
    emit ("sidechainState", makeObject ({ { "routed", sidechainRoutedSent == 1 } }));
}

void PageBridge::pushQualityState()
{
    // Read once, so that the latency in the message belongs to the Quality next to it.
    const int q = processor.quality.load();
    emit ("qualityState", makeObject ({ { "quality", q }, { "latency", processor.qualityStages.latency (q) } }));
}

void PageBridge::emitSettings()
{
    auto& p = processor;
    for (const auto* id : sharedParametersInPushOrder())
        emitParameter (id);

    emitFilterAndDriveSteps();

    for (int k = 0; k < numEnvelopes; ++k)
        emitEnvelopeState (k);
    emitSidechainState();

    emitFreezeSteps();
    emit ("freezeGrainState", makeObject ({ { "ms", (double) p.freezeGrainLengthMs.load() } }));
    emitResonatorSteps();
    emitSequencingState();
    pushPatternBankState();

    pushQualityState(); // not a preset's setting: the undo history's capture passes over it
    pushTabOrderState();
}

void PageBridge::emitFilterAndDriveSteps()
{
    // The edited pattern is looked up once and used for all events below, so a pattern switch
    // halfway through cannot mix two patterns in this group.
    const auto& pattern = processor.editedPattern();
    emit ("seqState", rowArray<float> ([&pattern] (size_t i)
    {
        return makeObject ({ { "cutoff", (double) pattern.cutoff.values[i].load() }, { "waveform", pattern.cutoff.waveforms[i].load() },
                             { "merge", pattern.cutoff.merge[i].load() }, { "probability", (double) pattern.cutoff.probability[i].load() },
                             { "ratchet", pattern.cutoff.ratchets[i].load() } });
    }));
    // "resSeqState" carries the resonance row. The resonator's steps go out as "resSeqStepState",
    // and "resSeqLengthState" is the resonator's length, so the similar names are easily confused.
    emit ("resSeqState", rowArray<float> ([&pattern] (size_t i)
    {
        return makeObject ({ { "resonance", (double) pattern.resonance.values[i].load() }, { "waveform", pattern.resonance.waveforms[i].load() },
                             { "merge", pattern.resonance.merge[i].load() }, { "probability", (double) pattern.resonance.probability[i].load() },
                             { "ratchet", pattern.resonance.ratchets[i].load() } });
    }));
    emit ("driveSeqState", rowArray<float> ([&pattern] (size_t i)
    {
        return makeObject ({ { "drive", (double) pattern.drive.values[i].load() }, { "waveform", pattern.drive.waveforms[i].load() },
                             { "satType", pattern.driveSatTypes[i].load() }, { "merge", pattern.drive.merge[i].load() },
                             { "probability", (double) pattern.drive.probability[i].load() }, { "ratchet", pattern.drive.ratchets[i].load() } });
    }));
    emit ("seqLengthState", makeObject ({ { "length", pattern.filterLength.load() } }));
    emit ("driveSeqLengthState", makeObject ({ { "length", pattern.driveLength.load() } }));

}

void PageBridge::emitEnvelopeSteps (int instance)
{
    const auto& rows = processor.editedPattern().envelopes[(size_t) instance];
    emit (instanceParameterId ("envSeqState", instance), rowArray<float> ([&rows] (size_t i)
    {
        return makeObject ({ { "value", (double) rows.values[i].load() }, { "waveform", rows.waveforms[i].load() },
                             { "merge", rows.merge[i].load() }, { "probability", (double) rows.probability[i].load() },
                             { "ratchet", rows.ratchets[i].load() } });
    }));
}

void PageBridge::emitEnvelopeLength (int instance)
{
    emit (instanceParameterId ("envSeqLengthState", instance),
          makeObject ({ { "length", processor.editedPattern().envelopes[(size_t) instance].length.load() } }));
}

void PageBridge::emitFreezeSteps()
{
    const auto& pattern = processor.editedPattern();
    emit ("freezeSeqState", rowArray<float> ([&pattern] (size_t i)
    {
        return makeObject ({ { "wet", (double) pattern.freeze.values[i].load() }, { "waveform", pattern.freeze.waveforms[i].load() },
                             { "merge", pattern.freeze.merge[i].load() }, { "reverse", pattern.freezeReverse[i].load() },
                             { "probability", (double) pattern.freeze.probability[i].load() }, { "ratchet", pattern.freeze.ratchets[i].load() } });
    }));
    emit ("freezeSeqLengthState", makeObject ({ { "length", pattern.freezeLength.load() } }));
}

void PageBridge::emitResonatorSteps()
{
    const auto& pattern = processor.editedPattern();
    emit ("resSeqStepState", rowArray<float> ([&pattern] (size_t i)
    {
        return makeObject ({ { "pitch", pattern.resonator.pitch[i].load() }, { "mode", pattern.resonator.type[i].load() },
                             { "mix", (double) pattern.resonator.mix[i].load() }, { "structure", (double) pattern.resonator.structure[i].load() },
                             { "brightness", (double) pattern.resonator.brightness[i].load() }, { "merge", pattern.resonator.merge[i].load() },
                             { "probability", (double) pattern.resonator.probability[i].load() } });
    }));
    emit ("resSeqLengthState", makeObject ({ { "length", pattern.resonatorLength.load() } }));
}

// Sends what a pattern holds, steps and lengths, and leaves out parameters, envelope targets and
// other settings that stay the same when the edited pattern changes.
void PageBridge::emitPatternSteps()
{
    emitFilterAndDriveSteps();
    for (int k = 0; k < numEnvelopes; ++k)
    {
        emitEnvelopeSteps (k);
        emitEnvelopeLength (k);
    }
    emitFreezeSteps();
    emitResonatorSteps();
}

juce::var PageBridge::patternBankState() const
{
    // Builds the message without sending it, so publishPatternBank() can compare it with the last
    // one. "differs" has one entry per pattern, true where its content is not the same as that of
    // processor.pattern.
    const auto& p = processor;
    juce::Array<juce::var> differs;
    for (const auto& pattern : p.patterns)
        differs.add (! pattern.sameAs (p.pattern));
    // The playing index is limited to a real pattern, while the queued one may also be -1 for
    // none.
    return makeObject ({ { "playing", std::clamp (p.playingPattern.load(), 0, numPatterns - 1) },
                         { "queued", std::clamp (p.queuedPattern.load(), -1, numPatterns - 1) },
                         { "edited", p.editedPatternIndex() },
                         { "follow", p.editFollowsPlaying.load() },
                         { "timing", p.patternTiming.load() },
                         { "noteBase", p.patternNoteBase.load() },
                         { "differs", differs } });
}

// The guard keeps the remembered copy honest: if a capture updated it, publishPatternBank() would
// take the page for up to date and hold back a real change.
void PageBridge::pushPatternBankState()
{
    // Not a setting: what the undo history captures passes over it, and the page has not been sent it.
    if (! capturingSettings)
        sendPatternBankState (patternBankState());
}

void PageBridge::sendPatternBankState (const juce::var& state)
{
    // The state is kept as text because that makes the later comparison a plain string test
    // covering all fields, the "differs" list included. The edited index is kept apart, since a
    // change there also calls for new steps.
    sentPatternBank = juce::JSON::toString (state, true);
    sentEditedPattern = state["edited"];
    emit ("patternBankState", state);
}

void PageBridge::publishPatternBank()
{
    // An empty text means that no bank state has been sent. The first one comes with the full
    // state, so sending changes earlier would be of no use.
    if (sentPatternBank.isEmpty()) // the page has had no full state yet
        return;
    // A switch while the page follows what plays, or a new choice of what to edit, shows that pattern.
    // The edited pattern is part of the state, so a new one also sends the state.
    if (processor.editedPatternIndex() != sentEditedPattern)
        emitPatternSteps();
    // When the edited pattern goes from 2 to 5, the steps of pattern 5 go out above, then the text
    // differs here and sendPatternBankState() remembers 5. The next call finds both equal and
    // sends nothing.
    if (const auto state = patternBankState(); juce::JSON::toString (state, true) != sentPatternBank)
        sendPatternBankState (state);
}

// The current preset id and the modified flag travel with the list, so a change of either one
// means rebuilding and sending the whole catalogue.
void PageBridge::pushPresetCatalog()
{
    juce::Array<juce::var> entries;
    for (const auto& entry : presets.buildPresetCatalogue())
        entries.add (makeObject ({ { "id", entry.id }, { "name", entry.name }, { "source", entry.source },
                                   { "category", entry.category }, { "author", entry.author },
                                   { "description", entry.description }, { "readOnly", entry.readOnly } }));
    emit ("presetCatalog", makeObject ({ { "presets", entries }, { "currentPresetId", processor.getCurrentPresetId() },
                                         { "dirty", processor.presetDirty.load() } }));
}

void PageBridge::pushTabOrderState()
{
    emit ("tabOrderState", makeObject ({ { "order", tabOrderToText (processor.tabOrder) } }));
}

void PageBridge::emitPresetResult (const char* operation, const PresetResult& result)
{
    emit ("presetOperationResult", makeObject ({ { "operation", operation }, { "ok", result.ok }, { "presetId", result.presetId },
                                                 { "error", result.error }, { "needsOverwrite", result.needsOverwrite } }));
}

// Meant to be called repeatedly while the editor shows. The order matters after a host restore:
// the full state refreshes the remembered copies first, so the later checks do not send the same
// things again unless they changed meanwhile.
void PageBridge::publishLiveState()
{
    auto& p = processor;
    // A state the host restored reaches the page whole, with the history it emptied.
    if (const int restores = p.hostRestores.load(); restores != seenHostRestores)
    {
        // The count that was read is remembered before the push, so a further restore during the
        // push still differs at the next call.
        seenHostRestores = restores;
        pushFullState();
        pushHistoryState();
    }

    const int revision = p.presetRevision.load();
    if (revision != seenPresetRevision)
    {
        seenPresetRevision = revision;
        pushPresetCatalog();
    }

    // A host switches the sidechain on or off while the page shows (after its first full state).
    if (sidechainRoutedSent >= 0 && (isSidechainRouted (p) ? 1 : 0) != sidechainRoutedSent)
        emitSidechainState();

    publishPatternBank();

    // A void frame means that there is nothing to send. The snapshot is taken in any case, and
    // taking it resets some of the processor's values.
    if (auto frame = liveFrames.next (captureLive()); ! frame.isVoid())
        emit ("liveFrame", frame);
}

LiveSnapshot PageBridge::captureLive()
{
    auto& p = processor;
    LiveSnapshot s;
    s.levels = { p.inputPeakLeft.load(), p.inputPeakRight.load(), p.outputPeakLeft.load(), p.outputPeakRight.load() };
    s.bpm = p.hostTempo.load();
    // Reading also clears the flag, so a clip between two snapshots is reported once however short
    // it was. A second caller of this method would take clips away from the first.
    s.driveClipped = p.driveClipping.exchange (false);
    for (size_t t = 0; t < s.targetValues.size(); ++t)
        s.targetValues[t] = p.targetValues[t].load();
    // The order of the list gives each playhead its meaning: filter, drive, three envelopes,
    // freeze, resonator. The envelopes are written out one by one, so a different numEnvelopes
    // needs a change here.
    s.playheads = { p.filterCurrentStep.load(), p.driveCurrentStep.load(), p.envelopes[0].currentStep.load(),
                    p.envelopes[1].currentStep.load(), p.envelopes[2].currentStep.load(), p.freezeCurrentStep.load(),
                    p.resCurrentStep.load() };

    s.triggerListens = listensToAudio (p.triggerSource.load());
    s.triggerLevel = p.triggerLevelDb.exchange (0.0f);
    s.triggerCount = p.triggerCount.load();

    // The sound behind the step strips: asked for while a page shows.
    p.stepScopeWanted.store (true);
    for (int strip = 0; strip < StepScope::numStrips; ++strip)
        for (int c = 0; c < StepScope::numColumns; ++c)
            s.stepScope[(size_t) strip][(size_t) c] = p.stepScope.read (strip, c);

    // The trace of the open envelope panel's follower, while it runs.
    if (openEnvelopeInstance >= 0 && openEnvelopeInstance < numEnvelopes)
    {
        const int k = openEnvelopeInstance;
        auto& env = p.envelopes[(size_t) k];
        // The follower counts as running when either the envelope's sequencer or its external
        // output is switched on.
        const bool running = p.raw (instanceParameterId ("envSeqActive", k))->load() > 0.5f
                          || p.raw (instanceParameterId ("envExternalOut", k))->load() > 0.5f;
        // The source mode is stored as a float and rounded before the comparison. Only mode 1
        // fills the trace; otherwise scopeInstance keeps the snapshot's initial value.
        if (running && juce::roundToInt (p.raw (instanceParameterId ("envSourceMode", k))->load()) == 1)
        {
            s.scopeInstance = k;
            // Loaded once, so the whole trace is read from a single starting point even if the
            // counter moves during the loop.
            const int counter = env.scopeWriteCounter.load();
            constexpr int size = EnvelopeSequencer::scopeSize;
            for (int i = 0; i < size; ++i)
            {
                // Walks once round the ring, starting at the counter's slot. With a size of 8 and
                // a counter of 10, i = 0 reads slot 2 and i = 7 reads slot 1. Adding the size and
                // taking the remainder again keeps a negative counter in range: -3 % 8 is -3,
                // which becomes slot 5.
                const auto slot = (size_t) (((counter + i) % size + size) % size);
                s.scopeEnvelope[(size_t) i] = env.scopeEnvelope[slot].load();
                s.scopeInput[(size_t) i] = env.scopeInput[slot].load();
            }
        }
    }
    return s;
}
} // namespace kolvane
