#pragma once

#include "editor/HostKeys.h"
#include "editor/LiveFrame.h"
#include "state/EditHistory.h"
#include "state/PresetLibrary.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class KolvaneAudioProcessor;

namespace kolvane
{
/** Everything the page and the native side say to each other, without a web view: the handlers
    of the page's events and the messages the editor publishes. The editor wires it to the web view;
    tests drive it directly and record what it sends. Message thread only. */
class PageBridge
{
public:
    /** Sends one event to the page. */
    using Emit = std::function<void (const juce::Identifier& name, const juce::var& payload)>;

    /** What a handler may ask of the window around it. */
    struct WindowHooks
    {
        std::function<void (float requestedScale)> setUiScale;
        std::function<void (int instance)> exportEnvelopeMidi;
        std::function<void (int delayMs)> schedulePushFullState;
        /** Hands a key the page left alone to the host's window. */
        std::function<void (const hostkeys::KeyEvent&)> forwardKeyToHost;
        /** The scale the web view draws the page at, as the page reports it. */
        std::function<void (int scale)> setWebViewScale;
    };

    struct EventHandler
    {
        juce::String name;
        std::function<void (const juce::var& payload)> handle;
    };

    PageBridge (KolvaneAudioProcessor& processor, PresetLibrary& presets, Emit emit, WindowHooks hooks);
    /** An edit the page left open (its window closed mid-drag) still becomes one undo step. */
    ~PageBridge();

    /** Page events with a fixed name, in registration order: the parameters outside the envelope
        groups, then the step, length, grain, order, scale and preset events. */
    std::vector<EventHandler> fixedEventHandlers();
    /** The 27 events of one envelope instance (0..2): its parameters, its step, length, CC, target,
        learn and export events, and its nine target switches. */
    std::vector<EventHandler> envelopeEventHandlers (int instance);
    /** "envUiInstance": which envelope panel is open. */
    EventHandler uiInstanceHandler();
    /** "qualityUpdate": the instance's Quality (not recorded for undo, not a preset edit). */
    EventHandler qualityHandler();
    /** "hostKeyUpdate": a key press or release the page did not act on, for the host's window. */
    EventHandler hostKeyHandler();
    /** "displayScaleUpdate": the page's devicePixelRatio, which it reports when it is not 1 and when
        it changes; the window sizes itself by it (see the editor). Not an edit. */
    EventHandler displayScaleHandler();
    /** "editGroupUpdate" (a drag or a tool action starts or ends: its edits become one undo step),
        "undoRequest", "redoRequest", and the system clipboard for patterns: "clipboardUpdate" writes
        it, "clipboardRequest" is answered with "clipboardState". */
    std::vector<EventHandler> editingEventHandlers();
    /** The pattern bank: "patternSelectRequest" (through the "Pattern" parameter), "patternEditRequest",
        "patternCopyRequest" and "patternPasteRequest" (the system clipboard; answered with
        "patternPasteResult"), "patternClearRequest", "patternTimingUpdate", "patternNoteBaseUpdate",
        and what the undo history replays, "patternSwitchingUpdate" and "patternBankRestore". */
    std::vector<EventHandler> patternEventHandlers();

    /** Takes back the newest step of the processor's edit history, through the same handlers as
        the edits, then sends the page the whole state. */
    void undo();
    void redo();

    /** Looks a handler up by event name (for tests and for the editor alike). */
    bool handle (const juce::String& name, const juce::var& payload);

    void pushFullState();
    /** "historyState": whether undo and redo have anything to do, and their steps' names. */
    void pushHistoryState();
    void pushPresetCatalog();
    void pushTabOrderState();
    /** "qualityState": the instance's Quality and the latency it adds, in samples. */
    void pushQualityState();

    /** One tick of live publishing: the catalogue and the state when they changed, then one
        "liveFrame" with whatever moved of the levels, tempo, clipping, target values, playheads and
        the open follower's trace; nothing when nothing moved. */
    void publishLiveState();
    /** What the page shows live, as it is now. */
    LiveSnapshot captureLive();

    int openEnvelopeInstance = 0;
    int seenPresetRevision = 0;
    /** The page has sent its first "envUiInstance" (it does so as soon as it runs). */
    bool pageAnnounced = false;
    /** The largest window scale the screen has room for, told to the page ("uiScaleRangeState") when it
        announces itself, so that it offers only the sizes that fit. */
    float largestUiScale = 1.0f;
    /** Changes the largest scale; a page that has announced itself is told at once. */
    void setLargestUiScale (float largest);

private:
    /** One stored setting as the page event that sets it. */
    struct Setting
    {
        juce::String event;
        juce::var payload;
    };
    /** Every setting the page can edit, in a fixed order: what a full state push sends, written as
        the events that would set it. */
    std::vector<Setting> captureSettings();
    /** Everything a full push sends except the catalogue. */
    void emitSettings();
    // The steps and lengths of the pattern the page edits, strip by strip.
    void emitFilterAndDriveSteps();
    void emitEnvelopeSteps (int instance);
    void emitEnvelopeLength (int instance);
    void emitFreezeSteps();
    void emitResonatorSteps();
    void emitPatternSteps();
    /** "patternBankState": what plays, waits and is edited, how switches go, which patterns differ from
        pattern 1. Sent with every full push and whenever it changes. */
    juce::var patternBankState() const;
    void pushPatternBankState();
    void sendPatternBankState (const juce::var& state);
    void publishPatternBank();
    juce::String sentPatternBank;
    int sentEditedPattern = -1;
    /** The undo history is taking the settings (nothing goes to the page meanwhile). */
    bool capturingSettings = false;
    /** Records what a handler changes into the open edit group, or into a step of its own. */
    std::vector<EventHandler> recorded (std::vector<EventHandler> handlers);
    void openEditGroup (const juce::String& name);
    void closeEditGroup (bool tellPage = true);
    void closeEveryEditGroup (bool tellPage = true);
    void applyEditStep (const EditStep& step, bool backwards);

    struct EditGroup
    {
        int depth = 0;
        juce::String name;
        std::vector<Setting> before;
        PresetIdentity identity;
        juce::StringArray touchedEvents;
        /** Parameters whose host gesture this group has begun. */
        juce::StringArray gestures;
        /** The processor's count of host restores when the group opened: a restore since then
            leaves `before` describing a state that is gone, and the group records nothing. */
        int hostRestores = 0;
        /** The pattern the page edited when the group opened. */
        int editedPattern = 0;
    } editGroup;
    /** The host restores the page has been told about (its state and the emptied history). */
    int seenHostRestores = 0;
    bool replayingHistory = false;

    EventHandler parameterEventHandler (const juce::String& id);
    void emit (const juce::Identifier& name, const juce::var& payload) { send (name, payload); }
    void emitScaledValue (const juce::String& id);
    void emitSwitchValue (const juce::String& id);
    void emitParameter (const juce::String& id);
    void emitEnvelopeState (int instance);
    /** "sidechainState": whether the host has routed a sidechain, which the follower panel shows. */
    void emitSidechainState();
    void emitSequencingState();
    /** What the page was last told about the sidechain: -1 nothing yet, else 0 or 1. */
    int sidechainRoutedSent = -1;
    LiveFrameBuilder liveFrames;
    void emitPresetResult (const char* operation, const PresetResult& result);

    KolvaneAudioProcessor& processor;
    PresetLibrary& presets;
    Emit send;
    WindowHooks hooks;
};
} // namespace kolvane
