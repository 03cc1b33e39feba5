#include "editor/KolvaneAudioProcessorEditor.h"

#include "editor/PageResources.h"
#include "editor/UiScale.h"
#include "engine/LibraryPin.h"

using namespace kolvane;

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
                [this] (const hostkeys::KeyEvent& key) { forwardKeyToHost (key); } })
{
    // Only an instance that shows its page loads the web view libraries: a headless instance keeps
    // their threads out of the host's process.
    pinWebViewLibraries();
    ++liveEditors;

    std::optional<int> userAreaHeight;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userAreaHeight = display->userArea.getHeight();
    largestScale = largestFittingUiScale (userAreaHeight);
    bridge.largestUiScale = largestScale;

    setResizable (true, false);
    const auto largest = windowSizeForScale (largestScale);
    setResizeLimits (designWidth / 2, designHeight / 2, largest.x, largest.y);
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    float scale = loadUiScale (uiScaleFile());
    if (scale <= 0.0f)
        scale = defaultUiScale (userAreaHeight);
    const auto size = windowSizeForScale (std::min (scale, largestScale));
    setSize (size.x, size.y);

    // A window dragged to a size between the steps settles on the nearest step once the drag rests.
    // A host that holds the window at a size of its own gets one attempt per size, not a tug of war.
    cornerSnap.settle = [this, settledFrom = juce::Point<int>()] () mutable
    {
        const juce::Point<int> now (getWidth(), getHeight());
        const auto step = snapUiScale ((double) getHeight() / (double) designHeight);
        if (windowSizeForScale (step) == now || now == settledFrom)
            return;
        settledFrom = now;
        applyUiScale (step);
    };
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

    const auto quality = bridge.qualityHandler();
    options = options.withEventListener (quality.name, observed (quality.name, quality.handle));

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
    const float scale = std::min (snapUiScale (requestedScale), largestScale);
    const auto size = windowSizeForScale (scale);
    setSize (size.x, size.y);
    saveUiScale (uiScaleFile(), scale);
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
        startTimer (66);
        schedulePushFullState (300);
        return;
    }
    bridge.publishLiveState();
}
