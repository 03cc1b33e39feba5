/*
 * Opens a plug-in's editor in a real window while feeding the plug-in audio in real time, and
 * reports how that went. runEditorSession prepares the plug-in, calls showEditor, releases the
 * plug-in and turns the report into printed lines and an exit code. Within showEditor a single
 * loop alternates between dispatching messages and processing blocks, so editor and audio share
 * one thread. Whether the page has appeared is judged from screen pixels, not asked of the editor.
 */
#include "EditorSession.h"

#include "BlockRender.h"
#include "Signals.h"
#include "XScreen.h"

#include <iostream>
#include <unordered_set>

namespace kolvane::render
{
namespace
{
/** The page has drawn once the editor's area holds this many colours: the empty editor and a web
    view that has not painted yet show one or two, text and controls hundreds. */
constexpr size_t coloursOfADrawnPage = 48;

juce::Image toImage (const x11::Pixels& pixels)
{
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            bitmap.setPixelColour (x, y, juce::Colour (pixels.argb[(size_t) y * (size_t) pixels.width + (size_t) x]));
    return image;
}

// Samples every third pixel and stops as soon as enough distinct colours are found, so a drawn
// page is recognised without scanning the whole area. A failed capture counts as not drawn, and
// the caller simply looks again later.
bool pageIsDrawn (juce::Rectangle<int> area)
{
    x11::Pixels pixels;
    if (! x11::captureScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels))
        return false;
    std::unordered_set<std::uint32_t> colours;
    for (size_t i = 0; i < pixels.argb.size() && colours.size() < coloursOfADrawnPage; i += 3)
        colours.insert (pixels.argb[i]);
    return colours.size() >= coloursOfADrawnPage;
}

bool writeScreenShot (const juce::File& file)
{
    x11::Pixels pixels;
    if (! x11::captureScreen (0, 0, 1 << 15, 1 << 15, pixels))
        return false;
    // FileOutputStream appends to an existing file, so an old shot has to go first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (toImage (pixels), stream);
}

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

// An editor that never opened has no closing time, so the error stands alone; otherwise an error
// follows the time.
juce::String EditorReport::describe() const
{
    if (! opened)
        return "editor: " + error;
    juce::String text = "editor: closed in " + juce::String (closeMs, 1) + " ms";
    if (error.isNotEmpty())
        text << "; " << error;
    return text;
}

EditorReport showEditor (juce::AudioPluginInstance& plugin, const EditorShowing& how)
{
    EditorReport report;
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        report.error = "the plug-in made no editor";
        return report;
    }
    report.opened = true;

    const double rate = plugin.getSampleRate() > 0.0 ? plugin.getSampleRate() : 48000.0;
    juce::AudioBuffer<float> loop;
    const int barsInLoop = 2;
    // Two bars of four beats: at 120 bpm and 48000 Hz that is 8 * 0.5 s * 48000 = 192000 samples.
    render::makeSignal ("drums", rate, (int) std::lround (barsInLoop * 4 * 60.0 / how.bpm * rate), how.bpm, -6.0f, loop);

    host::FixedPlayHead playHead;
    playHead.bpm = how.bpm;
    playHead.sampleRate = rate;
    playHead.playing = how.playing;
    // The plug-in is handed a pointer to a local object, so it must be cleared again before this
    // function returns.
    plugin.setPlayHead (&playHead);

    const int channels = juce::jmax (2, plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (channels, how.blockSize);
    juce::MidiBuffer midi;
    auto processOneBlock = [&]
    {
        const int loopLength = loop.getNumSamples();
        block.clear();
        // Channels past the second repeat the loop's second channel. When not playing, the block
        // stays silent, yet the position still advances because processDueBlocks paces itself by
        // it.
        for (int ch = 0; ch < channels && how.playing; ++ch)
            for (int i = 0; i < how.blockSize; ++i)
                block.setSample (ch, i, loop.getSample (juce::jmin (ch, 1), (int) ((playHead.samplePosition + i) % loopLength)));
        midi.clear();
        plugin.processBlock (block, midi);
        playHead.samplePosition += how.blockSize;
    };
    // Blocks go in at the pace a sound card asks for them; after a stall (a slow page start) the
    // transport jumps ahead rather than racing to catch up.
    const double startedMs = nowMs();
    auto processDueBlocks = [&]
    {
        const auto due = (juce::int64) ((nowMs() - startedMs) * 0.001 * rate);
        // With 512-sample blocks, a lag above 4096 samples moves the position to one block before
        // the due point, so the loop below runs exactly once. A smaller lag is worked off block by
        // block, and a remainder shorter than a block waits for a later call.
        if (due - playHead.samplePosition > 8 * how.blockSize)
            playHead.samplePosition = due - how.blockSize;
        while (playHead.samplePosition + how.blockSize <= due)
            processOneBlock();
    };

    {
        // Shown the way a host shows it: inside a window of the host's own.
        juce::DocumentWindow window ("Kolvane", juce::Colours::black, 0, true);
        window.setUsingNativeTitleBar (true);
        // The window does not own the editor; the unique_ptr above does and deletes it during the
        // close below.
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);

        const double opened = nowMs();
        const bool waitForPage = how.pageSeconds >= 0.0;
        // When waiting for the page this is first the timeout; once the page shows, it is replaced
        // by that moment plus pageSeconds.
        double closeAt = opened + 1000.0 * (waitForPage ? how.pageTimeoutSeconds : how.briefSeconds);
        double nextLook = opened;
        while (nowMs() < closeAt)
        {
            // Short slices let the editor handle its messages while blocks still go in close to
            // their due time.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            processDueBlocks();

            if (waitForPage && ! report.pageShown && nowMs() >= nextLook)
            {
                // Looks are spaced at least 100 ms apart, since each one captures the editor's
                // area from the screen.
                nextLook = nowMs() + 100.0;
                if (pageIsDrawn (editor->getScreenBounds()))
                {
                    report.pageShown = true;
                    report.pageAfterMs = nowMs() - opened;
                    // Said at once: whoever drives the tool may be waiting for it.
                    std::cout << "editor: page shown after " << juce::roundToInt (report.pageAfterMs) << " ms" << std::endl;
                    closeAt = nowMs() + 1000.0 * how.pageSeconds;
                    if (how.shot != juce::File())
                        report.shotWritten = writeScreenShot (how.shot);
                }
            }
        }

        if (waitForPage && ! report.pageShown)
            report.error = "the page did not show within " + juce::String (how.pageTimeoutSeconds) + " s";
        // Without a page seen, the shot is taken at the end instead, while the window is still up,
        // so that it shows what was there.
        if (how.shot != juce::File() && ! report.pageShown)
            report.shotWritten = writeScreenShot (how.shot);
        if (how.shot != juce::File() && ! report.shotWritten)
            report.error << (report.error.isEmpty() ? "" : "; ") << "cannot write " << how.shot.getFullPathName();

        // The timed close covers hiding the window, detaching the editor and destroying it.
        // Detaching comes first so that the window holds no pointer to a deleted component.
        const double closing = nowMs();
        window.setVisible (false);
        window.clearContentComponent();
        editor.reset();
        report.closeMs = nowMs() - closing;
    }
    plugin.setPlayHead (nullptr);
    return report;
}

int runEditorSession (juce::AudioPluginInstance& plugin, const EditorShowing& how)
{
    // Uses the same 48000 Hz fallback as showEditor, so the loop and the pacing match the rate
    // prepared here. The block size must also be the one showEditor feeds.
    plugin.prepareToPlay (plugin.getSampleRate() > 0.0 ? plugin.getSampleRate() : 48000.0, how.blockSize);
    const auto report = showEditor (plugin, how);
    plugin.releaseResources();
    // What the framework does after a close (such as ending the web engine) gets to run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    std::cout << report.describe() << "\n";
    if (report.shotWritten)
        std::cout << "shot: " << how.shot.getFullPathName() << "\n";
    return report.opened && report.pageShown && report.error.isEmpty() ? 0 : 3;
}

void reportAndIgnoreXErrors()
{
    x11::reportAndIgnoreErrors();
}

void reportIgnoredXErrors()
{
    if (const int errors = x11::errorsSeen(); errors > 0)
        std::cerr << "kolvane-render: " << errors << " X errors ignored\n";
}
} // namespace kolvane::render
