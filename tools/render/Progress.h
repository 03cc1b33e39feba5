#pragma once

#include <juce_core/juce_core.h>

namespace kolvane::render
{
/** One updating line on standard error while a file renders: its name, the percentage done and the
    speed against real time. Shown only when standard error is a terminal, so logs and pipes stay clean. */
class Progress
{
public:
    explicit Progress (bool wanted);

    void start (const juce::String& name, double sampleRate);
    void update (int samplesDone, int samplesTotal);
    /** Ends the line, keeping its last state on screen. */
    void finish();

private:
    bool shown = false, printed = false;
    juce::String name;
    double sampleRate = 48000.0;
    double startedMs = 0.0, lastPrintMs = 0.0;
};
} // namespace kolvane::render
