/*
 * Redraws one status line on standard error. start resets the clock and has to come before update,
 * which takes the speed from that clock and the sample rate; finish ends the line only if
 * something was drawn.
 */
#include "Progress.h"

#include <cstdio>
#include <unistd.h>

namespace kolvane::render
{
Progress::Progress (bool wanted) : shown (wanted && ::isatty (STDERR_FILENO) != 0) {}

void Progress::start (const juce::String& itemName, double rate)
{
    name = itemName;
    sampleRate = rate;
    startedMs = juce::Time::getMillisecondCounterHiRes();
    // Far enough in the past that the first update is drawn at once.
    lastPrintMs = -1.0e9;
    printed = false;
}

void Progress::update (int done, int total)
{
    if (! shown)
        return;
    const double now = juce::Time::getMillisecondCounterHiRes();
    // Limits redraws to ten a second, but lets the final call through so that the line ends on
    // 100%.
    if (done < total && now - lastPrintMs < 100.0)
        return;
    lastPrintMs = now;

    const double percent = total > 0 ? 100.0 * done / total : 100.0;
    const double elapsed = (now - startedMs) / 1000.0;
    const double speed = elapsed > 0.0 ? done / sampleRate / elapsed : 0.0;
    // Back to the start of the line and clear the rest of it, so a shorter line leaves nothing behind.
    std::fprintf (stderr, "\r%s  %3d%%  %.1fx realtime\033[K", name.toRawUTF8(), (int) percent, speed);
    std::fflush (stderr);
    printed = true;
}

void Progress::finish()
{
    if (shown && printed)
    {
        std::fputc ('\n', stderr);
        std::fflush (stderr);
    }
    printed = false;
}
} // namespace kolvane::render
