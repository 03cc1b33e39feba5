#pragma once

// The real editor in a window of its own, and the message loop run until something holds: shared by
// the tests of the editor on a (virtual) display.
#include "editor/KolvaneAudioProcessorEditor.h"

// The framework's own message dispatch step; plug-in builds have no modal loops to run it for us.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace kolvane::test
{
/** Runs the message loop until `done()` holds or the time is up. */
template <typename Condition>
bool pumpUntil (Condition&& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (done())
            return true;
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
    }
    return done();
}

/** The editor shown in a window of its own, as a host shows it. */
struct OpenEditor
{
    std::unique_ptr<KolvaneAudioProcessorEditor> editor;
    juce::DocumentWindow window { "Kolvane", juce::Colours::black, 0, true };

    explicit OpenEditor (KolvaneAudioProcessor& processor)
        : editor (dynamic_cast<KolvaneAudioProcessorEditor*> (processor.createEditor()))
    {
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
    }

    ~OpenEditor()
    {
        window.setVisible (false);
        window.clearContentComponent();
        editor.reset();
    }

    /** Runs a script in the page and returns its result as text, or "<no result>". */
    juce::String evaluate (const juce::String& script)
    {
        juce::String result = "<no result>";
        bool finished = false;
        editor->getWebView()->evaluateJavascript (script, [&] (juce::WebBrowserComponent::EvaluationResult r)
        {
            if (const auto* value = r.getResult())
                result = value->toString();
            finished = true;
        });
        pumpUntil ([&] { return finished; }, 5000);
        return result;
    }
};
} // namespace kolvane::test
