#pragma once

#include "editor/PageBridge.h"
#include "editor/ParameterRelays.h"
#include "engine/KolvaneAudioProcessor.h"
#include "state/EnvelopeMidiExport.h"
#include "state/PresetLibrary.h"

#include <optional>

/** The plug-in window: one web view showing the editor page, served from data compiled into the
    plug-in, and the bridge that carries the page's events and the engine's state between them. */
class KolvaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::Timer
{
public:
    explicit KolvaneAudioProcessorEditor (KolvaneAudioProcessor&);
    ~KolvaneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Applies a scale chosen on the page: snapped, applied to the window and remembered. */
    void applyUiScale (float requestedScale);

    /** The host's scale for its plug-in windows (1 when it gives none); see `beyondHost`. */
    void setScaleFactor (float newScale) override;

    /** How many times larger than the host and the desktop make it the window is, so that the page,
        which the web view draws at the desktop's scale on its own (GDK_SCALE on Linux), covers as
        many screen pixels as it is meant to: 2 on a 2x desktop whose host gives no scale, else 1. */
    float getScaleBeyondHost() const noexcept { return beyondHost; }
    /** The scale the page says its web view draws at. */
    void setWebViewScale (int scale);

    /** Told the name of every page event as it arrives, before it is handled (diagnostics, tests). */
    std::function<void (const juce::String& eventName)> eventObserver;

    /** Editors alive in this process, and full state pushes run so far: a closed editor must leave
        neither an editor nor a pending push behind. */
    static int liveEditorCount() noexcept { return liveEditors.load(); }
    static int fullStatePushCount() noexcept { return fullStatePushes.load(); }
    /** Delayed full-state pushes scheduled, and those whose time has come (run, or dropped because
        their editor had gone): tests wait for the two to meet instead of waiting a fixed time. */
    static int scheduledPushCount() noexcept { return scheduledPushes.load(); }
    static int settledPushCount() noexcept { return settledPushes.load(); }

    kolvane::PageBridge& getBridge() noexcept { return bridge; }
    /** The web view, once the editor has been on screen; null before. */
    juce::WebBrowserComponent* getWebView() noexcept { return webView.get(); }
    bool isPageLoaded() const noexcept { return pageLoaded; }

    void parentHierarchyChanged() override;

private:
    void startWebViewOnceOnScreen();
    void timerCallback() override;
    juce::WebBrowserComponent::Options createWebViewOptions();
    void schedulePushFullState (int delayMs);
    void forwardKeyToHost (const kolvane::hostkeys::KeyEvent&);
    juce::WebBrowserComponent::NativeEventListener observed (const juce::String& name,
                                                             std::function<void (const juce::var&)> handler);

    static inline std::atomic<int> liveEditors { 0 }, fullStatePushes { 0 }, scheduledPushes { 0 }, settledPushes { 0 };

    KolvaneAudioProcessor& processor;
    kolvane::PresetLibrary presets;
    kolvane::EnvelopeMidiExporter midiExporter;
    kolvane::ParameterRelays relays;
    kolvane::hostkeys::Forwarder hostKeys;
    kolvane::PageBridge bridge;
    bool pageLoaded = false;
    /** The largest window scale the screen has room for. */
    float largestScale = 1.0f;
    /** The window scale in use (the page's SIZE), before the scales below. */
    float uiScale = 1.0f;
    float hostScale = 1.0f;
    /** The scale the web view draws the page at, and the part of it the host and desktop leave to
        the editor. */
    int webViewScale = 1;
    float beyondHost = 1.0f;
    /** The screen's usable height in the page's own pixels, when known. */
    std::optional<int> usableHeight;
    /** The editor's size at a window scale, with the scale beyond the host's. */
    juce::Point<int> windowSize (float scale) const noexcept;
    /** Works out the scale beyond the host's and the sizes the screen has room for. */
    void fitToScreen();

    struct SettleTimer : juce::Timer
    {
        std::function<void()> settle;
        void timerCallback() override
        {
            stopTimer();
            settle();
        }
    } cornerSnap;

    // Its engine runs in child processes, so it is made only once the editor is on screen: hosts
    // create editors they never show (to ask whether there is one, or to test it). Declared after
    // everything its handlers refer to, so that it goes before any of it.
    std::unique_ptr<juce::WebBrowserComponent> webView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KolvaneAudioProcessorEditor)
};
