#include "editor/KolvaneAudioProcessorEditor.h"

#include "editor/PageResources.h"
#include "editor/UiScale.h"
#include "engine/LibraryPin.h"

#include <cmath>
#include <cstdlib>

using namespace kolvane;

namespace
{
/** The live tick: at most one live frame per tick, none when nothing moved. While audio plays the
    meters move on every tick, and each frame that moves anything costs the web engine a whole
    rendering update in software (the framework runs it without the GPU); the tick keeps the rate the
    page has always been sent its live state at (docs/performance.md has the cost of each rate). */
constexpr int liveFrameIntervalMs = 66;
} // namespace

KolvaneAudioProcessorEditor::KolvaneAudioProcessorEditor (KolvaneAudioProcessor& p)
    : AudioProcessorEditor (p),
      processor (p),
      presets (p),
      midiExporter (p),
      relays (p.parameters),
      bridge (p, presets,
              [this] (const juce::Identifier& name, const juce::var& payload)
              {
                  if (webView != nullptr)
                      webView->emitEventIfBrowserIsVisible (name, payload);
              },
              { [this] (float scale) { applyUiScale (scale); },
                [this] (int instance) { midiExporter.exportEnvelopeMidi (instance); },
                [this] (int delayMs) { schedulePushFullState (delayMs); },
                [this] (const hostkeys::KeyEvent& key) { forwardKeyToHost (key); },
                [this] (int scale) { setWebViewScale (scale); } })
{
    // Only an instance that shows its page loads the web view libraries: a headless instance keeps
    // their threads out of the host's process.
    pinWebViewLibraries();
    ++liveEditors;

   #if JUCE_LINUX || JUCE_BSD
    // The web view's GTK reads the same variable in its own process and draws the page at that scale.
    webViewScale = gdkWindowScale (std::getenv ("GDK_SCALE"));
   #endif

    setResizable (true, false);
    fitToScreen();
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    float scale = loadUiScale (uiScaleFile());
    if (scale <= 0.0f)
        scale = defaultUiScale (usableHeight);
    uiScale = std::min (scale, largestScale);
    const auto size = windowSize (uiScale);
    setSize (size.x, size.y);

    // A window dragged to a size between the steps settles on the nearest step once the drag rests.
    // A host that holds the window at a size of its own gets one attempt per size, not a tug of war.
    cornerSnap.settle = [this, settledFrom = juce::Point<int>()] () mutable
    {
        const juce::Point<int> now (getWidth(), getHeight());
        const auto step = snapUiScale ((double) getHeight() / ((double) designHeight * (double) beyondHost));
        if (windowSize (step) == now || now == settledFrom)
            return;
        settledFrom = now;
        applyUiScale (step);
    };
}

juce::Point<int> KolvaneAudioProcessorEditor::windowSize (float scale) const noexcept
{
    const auto size = windowSizeForScale (scale);
    if (juce::exactlyEqual (beyondHost, 1.0f))
        return size;
    return { juce::roundToInt ((float) size.x * beyondHost), juce::roundToInt ((float) size.y * beyondHost) };
}

void KolvaneAudioProcessorEditor::fitToScreen()
{
    float desktopScale = 1.0f;
    std::optional<int> userAreaHeight;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        desktopScale = (float) display->scale;
        userAreaHeight = display->userArea.getHeight();
    }
    beyondHost = editorScaleBeyondHost (hostScale, desktopScale, webViewScale);

    // The screen's room in the page's own pixels: the window is larger by the host's and our scale.
    usableHeight.reset();
    if (userAreaHeight.has_value())
        usableHeight = (int) std::floor ((float) *userAreaHeight / (beyondHost * std::max (hostScale, 0.01f)));
    largestScale = largestFittingUiScale (usableHeight);
    bridge.setLargestUiScale (largestScale);

    const auto smallest = windowSize (uiScaleSteps.front());
    const auto largest = windowSize (largestScale);
    setResizeLimits (smallest.x, smallest.y, largest.x, largest.y);
}

void KolvaneAudioProcessorEditor::setWebViewScale (int scale)
{
    // GDK_SCALE was the guess; the page knows what its web view really draws at (a desktop may set
    // the scale through its settings service instead).
    if (scale == webViewScale)
        return;
    webViewScale = scale;
    fitToScreen();
    applyUiScale (uiScale);
}

void KolvaneAudioProcessorEditor::setScaleFactor (float newScale)
{
    AudioProcessorEditor::setScaleFactor (newScale);
    if (newScale <= 0.0f || juce::exactlyEqual (newScale, hostScale))
        return;
    hostScale = newScale;
    fitToScreen();
    // The host sets the editor's bounds itself right after this call; the new size follows after it.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<KolvaneAudioProcessorEditor> (this)]
    {
        if (safeThis != nullptr)
            safeThis->applyUiScale (safeThis->uiScale);
    });
}

KolvaneAudioProcessorEditor::~KolvaneAudioProcessorEditor()
{
    stopTimer();
    cornerSnap.stopTimer();
    --liveEditors;
}

juce::WebBrowserComponent::NativeEventListener KolvaneAudioProcessorEditor::observed (const juce::String& name,
                                                                                     std::function<void (const juce::var&)> handler)
{
    return [this, name, handler = std::move (handler)] (const juce::var& payload)
    {
        if (eventObserver)
            eventObserver (name);
        handler (payload);
    };
}

juce::WebBrowserComponent::Options KolvaneAudioProcessorEditor::createWebViewOptions()
{
    auto options = juce::WebBrowserComponent::Options {}
                       .withNativeIntegrationEnabled()
                       .withResourceProvider ([] (const juce::String& path) { return serveResource (path); });

    options = relays.addSharedRelays (std::move (options));
    for (auto& handler : bridge.fixedEventHandlers())
        options = options.withEventListener (handler.name, observed (handler.name, handler.handle));

    for (int instance = 0; instance < numEnvelopes; ++instance)
    {
        options = relays.addEnvelopeRelays (std::move (options), instance);
        for (auto& handler : bridge.envelopeEventHandlers (instance))
            options = options.withEventListener (handler.name, observed (handler.name, handler.handle));
    }

    for (auto& handler : bridge.editingEventHandlers())
        options = options.withEventListener (handler.name, observed (handler.name, handler.handle));
    for (auto& handler : bridge.patternEventHandlers())
        options = options.withEventListener (handler.name, observed (handler.name, handler.handle));

    const auto quality = bridge.qualityHandler();
    options = options.withEventListener (quality.name, observed (quality.name, quality.handle));
    const auto displayScale = bridge.displayScaleHandler();
    options = options.withEventListener (displayScale.name, observed (displayScale.name, displayScale.handle));

    const auto hostKey = bridge.hostKeyHandler();
    options = options.withEventListener (hostKey.name, observed (hostKey.name, hostKey.handle));

    const auto uiInstance = bridge.uiInstanceHandler();
    return options.withEventListener (uiInstance.name, observed (uiInstance.name, uiInstance.handle));
}

void KolvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void KolvaneAudioProcessorEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds (getLocalBounds());
    // The host does not say when a drag of the window's corner ends; a short rest stands for it.
    if (cornerSnap.settle != nullptr)
        cornerSnap.startTimer (400);
}

void KolvaneAudioProcessorEditor::parentHierarchyChanged()
{
    startWebViewOnceOnScreen();
}

void KolvaneAudioProcessorEditor::startWebViewOnceOnScreen()
{
    if (webView != nullptr || getPeer() == nullptr)
        return;

    webView = std::make_unique<juce::WebBrowserComponent> (createWebViewOptions());
    addAndMakeVisible (*webView);
    resized();

    // The page is requested on the first tick, once the window is up.
    startTimer (500);
}

void KolvaneAudioProcessorEditor::forwardKeyToHost (const hostkeys::KeyEvent& key)
{
    // The host's window is the one around this editor's own; the page keeps the focus.
    if (auto* peer = getPeer())
        hostKeys.deliver (peer->getNativeHandle(), key);
}

void KolvaneAudioProcessorEditor::applyUiScale (float requestedScale)
{
    uiScale = std::min (snapUiScale (requestedScale), largestScale);
    const auto size = windowSize (uiScale);
    setSize (size.x, size.y);
    saveUiScale (uiScaleFile(), uiScale);
}

void KolvaneAudioProcessorEditor::schedulePushFullState (int delayMs)
{
    // The push must never reach an editor that has gone in the meantime.
    ++scheduledPushes;
    juce::Timer::callAfterDelay (delayMs, [safeThis = juce::Component::SafePointer<KolvaneAudioProcessorEditor> (this)]
    {
        if (safeThis != nullptr)
        {
            ++fullStatePushes;
            safeThis->bridge.pushFullState();
        }
        ++settledPushes;
    });
}

void KolvaneAudioProcessorEditor::timerCallback()
{
    if (! pageLoaded)
    {
        pageLoaded = true;
        stopTimer();
        webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
        startTimer (liveFrameIntervalMs);
        schedulePushFullState (300);
        return;
    }
    bridge.publishLiveState();
}
