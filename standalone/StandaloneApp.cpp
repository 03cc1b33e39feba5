// The standalone application: the framework's standalone window around the plug-in, plus a transport
// of its own. Without a host there is no clock, and the sequencers only run while a play head says
// it is playing, so the title bar carries a play switch and a tempo.

#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <atomic>

namespace kolvane
{
/** The clock the plug-in sees when it runs on its own: a tempo and whether it is playing. */
class StandaloneTransport final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (tempo.load (std::memory_order_relaxed));
        info.setIsPlaying (playing.load (std::memory_order_relaxed));
        return info;
    }

    std::atomic<double> tempo { 120.0 };
    std::atomic<bool> playing { false };
};

/** The play switch and the tempo, drawn in the window's title bar beside the framework's Options
    button. It re-attaches the transport whenever the window makes a new plug-in instance (the
    Options menu's reset does). */
class TransportBar final : public juce::Component, private juce::Timer
{
public:
    TransportBar (juce::StandalonePluginHolder& holderIn, StandaloneTransport& transportIn)
        : holder (holderIn), transport (transportIn)
    {
        play.setClickingTogglesState (true);
        play.setTooltip ("Runs the sequencers as a host's transport would");
        play.onClick = [this]
        {
            transport.playing.store (play.getToggleState());
            play.setButtonText (play.getToggleState() ? "Stop" : "Play");
        };
        addAndMakeVisible (play);

        tempo.setSliderStyle (juce::Slider::IncDecButtons);
        tempo.setRange (lowestTempo, highestTempo, 1.0);
        tempo.setTextValueSuffix (" BPM");
        tempo.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
        tempo.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 72, 20);
        if (auto* settings = holder.settings.get())
            tempo.setValue (settings->getDoubleValue (tempoKey, 120.0), juce::dontSendNotification);
        else
            tempo.setValue (120.0, juce::dontSendNotification);
        transport.tempo.store (tempo.getValue());
        tempo.onValueChange = [this]
        {
            transport.tempo.store (tempo.getValue());
            if (auto* settings = holder.settings.get())
                settings->setValue (tempoKey, tempo.getValue());
        };
        addAndMakeVisible (tempo);

        attach();
        startTimerHz (4);
    }

    void resized() override
    {
        auto area = getLocalBounds();
        play.setBounds (area.removeFromLeft (56));
        area.removeFromLeft (6);
        tempo.setBounds (area);
    }

private:
    void timerCallback() override { attach(); }

    void attach()
    {
        auto* processor = holder.processor.get();
        if (processor == nullptr || processor->getPlayHead() == &transport)
            return;
        // The audio callback swaps in a play head of its own while it holds this lock, and only when
        // the plug-in has none; setting ours under the same lock keeps it from being cleared.
        const juce::ScopedLock lock (processor->getCallbackLock());
        processor->setPlayHead (&transport);
    }

    static constexpr double lowestTempo = 20.0, highestTempo = 300.0;
    static constexpr const char* tempoKey = "kolvaneTempo";

    juce::StandalonePluginHolder& holder;
    StandaloneTransport& transport;
    juce::TextButton play { "Play" };
    juce::Slider tempo;
};

class StandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    StandaloneWindow (const juce::String& title, std::unique_ptr<juce::StandalonePluginHolder> holderIn)
        : juce::StandaloneFilterWindow (title,
                                        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                        std::move (holderIn)),
          bar (*pluginHolder, transport)
    {
        juce::Component::addAndMakeVisible (bar);
        resized();
    }

    ~StandaloneWindow() override
    {
        // The audio stops before the transport the plug-in points at goes; the framework's window
        // then saves its place and deletes the plug-in.
        pluginHolder->stopPlaying();
        if (auto* processor = getAudioProcessor())
            processor->setPlayHead (nullptr);
    }

    void resized() override
    {
        juce::StandaloneFilterWindow::resized();
        // Right of the Options button, left of the window buttons.
        bar.setBounds (76, 3, 220, getTitleBarHeight() - 4);
    }

private:
    StandaloneTransport transport;
    TransportBar bar;
};

class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        auto holder = std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            // No display: the plug-in still runs on the audio device, with the host-less clock stopped.
            headless = std::move (holder);
            return;
        }
        window = std::make_unique<StandaloneWindow> (getApplicationName(), std::move (holder));
        window->setVisible (true);
    }

    void shutdown() override
    {
        headless = nullptr;
        window = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (headless != nullptr)
            headless->savePluginState();
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // A dialog was open: let it close before quitting.
            juce::MessageManager::callAsync ([] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandalonePluginHolder> headless;
    std::unique_ptr<StandaloneWindow> window;
};
} // namespace kolvane

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new kolvane::StandaloneApp(); }
