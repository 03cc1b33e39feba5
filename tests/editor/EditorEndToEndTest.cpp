// The real editor with the real web view and the compiled-in page, on a (virtual) display.
#include "editor/KolvaneAudioProcessorEditor.h"
#include "editor/UiScale.h"
#include "state/PresetLibrary.h"
#include "state/StateDocument.h"
#include "support/EditSession.h"
#include "support/Processing.h"
#include "editor/OpenEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace
{
using kolvane::test::OpenEditor;
using kolvane::test::pumpUntil;

float plain (KolvaneAudioProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }
} // namespace

TEST (EditorEndToEnd, thePageLoadsFromThePluginAsksForItsStateShowsItAndWritesBack)
{
    KolvaneAudioProcessor processor;
    kolvane::test::setParameter (processor, "limiterEnabled", 1.0f); // the page's own default is off
    processor.prepareToPlay (48000.0, 512);

    OpenEditor open (processor);
    ASSERT_NE (open.editor, nullptr);
    juce::StringArray received;
    open.editor->eventObserver = [&] (const juce::String& name) { received.add (name); };

    // The page starts, says which panel is open, and asks for the preset catalogue.
    EXPECT_TRUE (pumpUntil ([&] { return received.contains ("envUiInstance") && received.contains ("presetListRequest"); }, 20000))
        << "events from the page: " << received.joinIntoString (", ");
    EXPECT_TRUE (open.editor->isPageLoaded());

    // The full state has arrived once the page shows the limiter on (the page's own default is off);
    // a click on it then turns the processor's limiter off.
    const juce::String limiterClass = "(document.querySelector('.limiter-power') || {className: ''}).className";
    EXPECT_TRUE (pumpUntil ([&] { return open.evaluate (limiterClass).contains ("is-on"); }, 10000))
        << "the page never showed the state it was sent";
    EXPECT_GE (KolvaneAudioProcessorEditor::fullStatePushCount(), 1);
    open.evaluate ("document.querySelector('.limiter-power').click(); 1");
    EXPECT_TRUE (pumpUntil ([&] { return plain (processor, "limiterEnabled") < 0.5f; }, 5000)) << "the click never arrived";
    EXPECT_TRUE (received.contains ("limiterEnabled")) << received.joinIntoString (", ");
}

TEST (EditorEndToEnd, thePageShowsAndEditsStepChanceRepeatsAndTheSequencingSwitches)
{
    KolvaneAudioProcessor processor;
    kolvane::test::setParameter (processor, "seqActive", 1.0f); // the page shows the cutoff steps
    processor.pattern.cutoff.probability[2].store (0.5f);
    processor.songPositionLock.store (true);
    processor.prepareToPlay (48000.0, 512);

    OpenEditor open (processor);
    auto text = [&] (const juce::String& selector) { return open.evaluate ("(function () { const e = document.querySelector ('" + selector + "'); return e ? e.textContent + '|' + e.getAttribute ('aria-pressed') : 'none'; })()"); };
    const juce::String probability = "button[aria-label=\"Step 3 probability\"]";
    const juce::String lock = "button[aria-label=\"Song position lock\"]";
    ASSERT_TRUE (pumpUntil ([&] { return text (probability).startsWith ("50") && text (lock).endsWith ("|true"); }, 20000))
        << text (probability) << " " << text (lock);

    open.evaluate ("document.querySelector ('" + probability + "').click(); 1");
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (processor.pattern.cutoff.probability[2].load() - 0.25f) < 1.0e-6f; }, 5000));
    open.evaluate ("document.querySelector ('button[aria-label=\"Step 3 ratchet\"]').click(); 1");
    EXPECT_TRUE (pumpUntil ([&] { return processor.pattern.cutoff.ratchets[2].load() == 2; }, 5000));
    open.evaluate ("[...document.querySelectorAll ('[aria-label=\"Trigger source\"] button')].find (b => b.textContent.trim() === 'MIDI').click(); 1");
    EXPECT_TRUE (pumpUntil ([&] { return processor.triggerSource.load() == kolvane::TriggerSource::midi; }, 5000));
    EXPECT_TRUE (processor.songPositionLock.load()) << "the other switch stays as it was";
}

TEST (EditorEndToEnd, thePresetBarLoadsAFactoryPresetAndSavesAUserPreset)
{
    KolvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    OpenEditor open (processor);
    const auto folder = kolvane::getUserPresetFolder();
    folder.deleteRecursively();

    // The bar knows the catalogue once its current preset shows; the next preset after "Init" is "Gentle Glue".
    // Texts travel back percent-encoded: the bar's arrows and marks are not plain ASCII.
    const juce::String current = "encodeURIComponent ((document.querySelector('.preset-current') || {textContent: ''}).textContent)";
    juce::StringArray received;
    open.editor->eventObserver = [&] (const juce::String& name) { received.add (name); };
    ASSERT_TRUE (pumpUntil ([&] { return received.contains ("presetListRequest"); }, 20000));
    auto currentText = [&] { return juce::URL::removeEscapeChars (open.evaluate (current)); };
    ASSERT_TRUE (pumpUntil ([&] { return currentText().contains ("Init"); }, 5000)) << currentText();
    open.evaluate ("document.querySelector('button[aria-label=\"Next preset\"]').click(); 1");
    EXPECT_TRUE (pumpUntil ([&] { return processor.getCurrentPresetId() == "factory:gentle-glue"; }, 5000));
    EXPECT_NEAR (plain (processor, "mix"), 0.42f, 1.0e-6f);
    EXPECT_TRUE (pumpUntil ([&] { return currentText().contains ("Gentle Glue"); }, 5000)) << currentText();

    // Save under a new name through the bar's save face.
    open.evaluate ("document.querySelector('button[title=\"Save user preset\"]').click(); 1");
    ASSERT_TRUE (pumpUntil ([&] { return open.evaluate ("String(document.querySelector('.preset-name-field') !== null)") == "true"; },
                            5000));
    open.evaluate ("(function () { const f = document.querySelector('.preset-name-field'); f.value = 'Night Bus';"
                   " f.dispatchEvent (new Event ('input', { bubbles: true })); return 1; })()");
    open.evaluate ("document.querySelector('.save-ok').click(); 1");
    const auto file = folder.getChildFile ("Night Bus.xml");
    EXPECT_TRUE (pumpUntil ([&] { return file.existsAsFile(); }, 5000)) << file.getFullPathName();
    EXPECT_EQ (processor.getCurrentPresetId(), "user:Night Bus");
    const auto saved = juce::parseXML (file);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), "Parameters");
}

TEST (EditorEndToEnd, anEditItsUndoAndItsRedoReachTheProcessorByKeysAndButtonsAndTheHistoryOutlivesTheEditor)
{
    KolvaneAudioProcessor processor;
    kolvane::test::setParameter (processor, "seqActive", 1.0f); // the page shows the cutoff steps
    processor.setCurrentPreset ("factory:init", false);
    processor.prepareToPlay (48000.0, 512);
    const auto first = kolvane::buildStateDocument (processor, true)->toString();
    auto waveform = [&processor] { return processor.pattern.cutoff.waveforms[2].load(); };

    {
        OpenEditor open (processor);
        juce::StringArray received;
        open.editor->eventObserver = [&] (const juce::String& name) { received.add (name); };
        ASSERT_TRUE (pumpUntil ([&] { return received.contains ("presetListRequest"); }, 20000)) << received.joinIntoString (", ");

        auto run = [&] (const juce::String& script) { open.evaluate ("(function () { " + script + "; return 1; })()"); };
        auto key = [&] (const char* init) { run (juce::String ("window.dispatchEvent (new KeyboardEvent ('keydown', ") + init + "))"); };
        auto undoTitle = [&] { return open.evaluate ("document.querySelector ('button[aria-label=\"Undo\"]').title"); };

        const juce::String stepButton = "document.querySelector ('button[aria-label=\"Step 3 waveform\"]')";
        ASSERT_TRUE (pumpUntil ([&] { return open.evaluate ("String (" + stepButton + " !== null)") == "true"; }, 10000))
            << "the page never showed the state it was sent";

        // A parameter, then a step field, each through the page's own controls.
        run ("document.querySelector ('.limiter-power').click()");
        ASSERT_TRUE (pumpUntil ([&] { return plain (processor, "limiterEnabled") > 0.5f; }, 5000));
        run ("document.querySelector ('button[aria-label=\"Step 3 waveform\"]').click()");
        ASSERT_TRUE (pumpUntil ([&] { return waveform() == 1; }, 5000));
        EXPECT_TRUE (pumpUntil ([&] { return undoTitle() == "Undo Cutoff Step"; }, 5000)) << undoTitle();

        key ("{ key: 'z', ctrlKey: true }");
        EXPECT_TRUE (pumpUntil ([&] { return waveform() == 0; }, 5000)) << "Ctrl+Z never undid the step";
        EXPECT_TRUE (pumpUntil ([&] { return undoTitle() == "Undo Limiter Enabled"; }, 5000)) << undoTitle();
        run ("document.querySelector ('button[aria-label=\"Undo\"]').click()");
        EXPECT_TRUE (pumpUntil ([&] { return plain (processor, "limiterEnabled") < 0.5f; }, 5000)) << "the button never undid";
        EXPECT_TRUE (pumpUntil ([&] { return kolvane::buildStateDocument (processor, true)->toString() == first; }, 5000));
        // The page shows the undone value again.
        EXPECT_TRUE (pumpUntil ([&] { return ! open.evaluate ("document.querySelector ('.limiter-power').className").contains ("is-on"); },
                                5000));

        key ("{ key: 'Z', ctrlKey: true, shiftKey: true }");
        EXPECT_TRUE (pumpUntil ([&] { return plain (processor, "limiterEnabled") > 0.5f; }, 5000)) << "Ctrl+Shift+Z never redid";
        key ("{ key: 'y', ctrlKey: true }");
        EXPECT_TRUE (pumpUntil ([&] { return waveform() == 1; }, 5000)) << "Ctrl+Y never redid";
    }

    // A new editor on the same processor offers the same history.
    OpenEditor again (processor);
    juce::StringArray received;
    again.editor->eventObserver = [&] (const juce::String& name) { received.add (name); };
    ASSERT_TRUE (pumpUntil ([&] { return received.contains ("presetListRequest"); }, 20000));
    auto undoTitle = [&] { return again.evaluate ("document.querySelector ('button[aria-label=\"Undo\"]').title"); };
    EXPECT_TRUE (pumpUntil ([&] { return undoTitle() == "Undo Cutoff Step"; }, 5000)) << undoTitle();
    again.evaluate ("document.querySelector ('button[aria-label=\"Undo\"]').click(); 1");
    EXPECT_TRUE (pumpUntil ([&] { return waveform() == 0; }, 5000));
}

TEST (EditorEndToEnd, aThirtyStepSessionSentThroughThePageUndoesToTheFirstDocumentByteForByte)
{
    KolvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto first = kolvane::buildStateDocument (processor, true)->toString();

    OpenEditor open (processor);
    juce::StringArray received;
    open.editor->eventObserver = [&] (const juce::String& name) { received.add (name); };
    ASSERT_TRUE (pumpUntil ([&] { return received.contains ("presetListRequest"); }, 20000)) << received.joinIntoString (", ");

    // The page's own link to the native side carries each edit, as its controls do.
    const auto& session = kolvane::test::thirtyEditSession();
    for (const auto& [name, json] : session)
    {
        const int before = received.size();
        open.evaluate (juce::String ("window.__JUCE__.backend.emitEvent ('") + name + "', " + json + "); 1");
        ASSERT_TRUE (pumpUntil ([&] { return received.size() > before; }, 5000)) << name;
    }
    ASSERT_EQ (processor.editHistory().undoDepth(), session.size());
    const auto last = kolvane::buildStateDocument (processor, true)->toString();

    // Undone with the page's key, one step per press, until the page has nothing left to undo.
    auto undoDisabled = [&] { return open.evaluate ("String (document.querySelector ('button[aria-label=\"Undo\"]').disabled)"); };
    for (size_t k = 0; k < session.size(); ++k)
    {
        const auto depth = processor.editHistory().undoDepth();
        open.evaluate ("window.dispatchEvent (new KeyboardEvent ('keydown', { key: 'z', ctrlKey: true })); 1");
        ASSERT_TRUE (pumpUntil ([&] { return processor.editHistory().undoDepth() < depth; }, 5000)) << "press " << k;
    }
    EXPECT_TRUE (pumpUntil ([&] { return undoDisabled() == "true"; }, 5000));
    EXPECT_EQ (kolvane::buildStateDocument (processor, true)->toString(), first);

    for (size_t k = 0; k < session.size(); ++k)
        open.editor->getBridge().redo();
    EXPECT_EQ (kolvane::buildStateDocument (processor, true)->toString(), last);
}

TEST (EditorEndToEnd, aPatternCopiedInOneInstancePastesInAnotherThroughTheSystemClipboard)
{
    KolvaneAudioProcessor from, to;
    for (auto* p : { &from, &to })
        kolvane::test::setParameter (*p, "seqActive", 1.0f); // the pages show the cutoff steps
    for (size_t i = 0; i < 16; ++i)
    {
        from.pattern.cutoff.values[i].store ((float) i / 20.0f);
        from.pattern.cutoff.waveforms[i].store ((int) i % 6);
        from.pattern.resonance.values[i].store (0.6f);
    }
    from.pattern.filterLength.store (6);

    OpenEditor a (from), b (to);
    const juce::String paste = "document.querySelector ('button[aria-label=\"Paste pattern\"]')";
    const juce::String copy = "document.querySelector ('button[aria-label=\"Copy pattern\"]')";
    for (auto* open : { &a, &b })
        ASSERT_TRUE (pumpUntil ([&] { return open->evaluate ("String (" + paste + " !== null)") == "true"; }, 20000));
    // The first page shows the pattern it was sent before it copies it.
    ASSERT_TRUE (pumpUntil ([&] { return a.evaluate ("document.querySelector ('.num.is-loop-end').textContent") == "6"; }, 10000));

    a.evaluate (copy + ".click(); 1");
    ASSERT_TRUE (pumpUntil ([] { return juce::SystemClipboard::getTextFromClipboard().contains ("kolvane-pattern"); }, 5000));
    b.evaluate (paste + ".click(); 1");
    EXPECT_TRUE (pumpUntil ([&] { return to.pattern.filterLength.load() == 6; }, 5000)) << "the paste never arrived";
    for (size_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ (to.pattern.cutoff.values[i].load(), from.pattern.cutoff.values[i].load()) << i;
        EXPECT_EQ (to.pattern.cutoff.waveforms[i].load(), from.pattern.cutoff.waveforms[i].load()) << i;
        EXPECT_EQ (to.pattern.resonance.values[i].load(), 0.6f) << i;
    }
    // The paste is recorded when its group closes, which may come after its last value.
    EXPECT_TRUE (pumpUntil ([&] { return to.editHistory().undoName() == "Paste Cutoff"; }, 5000))
        << to.editHistory().undoName();

    // Text of another program is refused on the page and changes nothing.
    juce::SystemClipboard::copyTextToClipboard ("not a pattern");
    b.evaluate (paste + ".click(); 1");
    EXPECT_TRUE (pumpUntil ([&] { return b.evaluate ("document.querySelector ('.pattern-note:not(.bank-note)').textContent").contains ("Nothing was pasted"); },
                            5000));
    EXPECT_EQ (to.editHistory().undoDepth(), 1u);
}

TEST (EditorEndToEnd, aWindowLeftBetweenTwoSizesSettlesOnTheNearest)
{
    const auto scaleFile = kolvane::uiScaleFile();
    const auto hadFile = scaleFile.existsAsFile();
    const auto stored = scaleFile.loadFileAsString();

    KolvaneAudioProcessor processor;
    OpenEditor open (processor);
    open.editor->setSize (700, 799); // between 65 % and 80 %, nearer 80 %
    EXPECT_TRUE (pumpUntil ([&] { return open.editor->getWidth() == 736 && open.editor->getHeight() == 840; }, 5000))
        << open.editor->getWidth() << " x " << open.editor->getHeight();
    EXPECT_EQ (scaleFile.loadFileAsString(), "0.80");

    if (hadFile)
        scaleFile.replaceWithText (stored);
    else
        scaleFile.deleteFile();
}

/** Web engine processes this test program has started and not yet reaped, running or not. The
    engine runs in a copy of this very program, so it carries this program's name; the arguments
    would not do, since a process that has ended shows none. */
int runningWebEngineChildren()
{
    auto nameIn = [] (const juce::String& status)
    { return status.fromFirstOccurrenceOf ("Name:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim(); };
    const auto ownName = nameIn (juce::File ("/proc/self/status").loadFileAsString());

    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto status = entry.getFile().getChildFile ("status").loadFileAsString();
        const auto parent = status.fromFirstOccurrenceOf ("PPid:", false, false).trim().getIntValue();
        if (parent == (int) getpid() && nameIn (status) == ownName)
            ++count;
    }
    return count;
}

TEST (EditorEndToEnd, openingAndClosingTwentyTimesLeavesNothingBehind)
{
    KolvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    for (int round = 0; round < 20; ++round)
    {
        int pushesAtClose = 0;
        {
            OpenEditor open (processor);
            ASSERT_EQ (KolvaneAudioProcessorEditor::liveEditorCount(), 1);
            // The page's first word schedules a full state push; the editor goes before it can run.
            juce::StringArray received;
            open.editor->eventObserver = [&] (const juce::String& name) { received.add (name); };
            ASSERT_TRUE (pumpUntil ([&] { return received.contains ("envUiInstance"); }, 20000)) << "round " << round;
            pushesAtClose = KolvaneAudioProcessorEditor::fullStatePushCount();
        }
        EXPECT_EQ (KolvaneAudioProcessorEditor::liveEditorCount(), 0);
        // Every push scheduled so far has had its time (ran or was dropped) before the count is read.
        ASSERT_TRUE (pumpUntil ([] { return KolvaneAudioProcessorEditor::settledPushCount()
                                            == KolvaneAudioProcessorEditor::scheduledPushCount(); }, 10000)) << "round " << round;
        EXPECT_EQ (KolvaneAudioProcessorEditor::fullStatePushCount(), pushesAtClose) << "a push ran for a closed editor, round " << round;
    }
    // Closed web engines end on their own time, away from the close.
    EXPECT_TRUE (pumpUntil ([] { return runningWebEngineChildren() == 0; }, 10000)) << runningWebEngineChildren();

    // The processor is still whole: it processes, and a new editor comes up and shows the page.
    auto buffer = kolvane::test::testSignal (2, 512);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    OpenEditor last (processor);
    juce::StringArray received;
    last.editor->eventObserver = [&] (const juce::String& name) { received.add (name); };
    EXPECT_TRUE (pumpUntil ([&] { return received.contains ("envUiInstance"); }, 20000));
}

TEST (EditorEndToEnd, closingWhileTheWebEngineStillStartsReturnsPromptly)
{
    KolvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // Closed before, while and just after the web engine process starts: every close comes back
    // and leaves no editor behind.
    for (const int openMs : { 0, 30, 150, 400 })
    {
        auto open = std::make_unique<OpenEditor> (processor);
        pumpUntil ([] { return false; }, openMs);
        open.reset();
        EXPECT_EQ (KolvaneAudioProcessorEditor::liveEditorCount(), 0) << "closed " << openMs << " ms after opening";
    }

    // Closed with the web engine's process running, the host's close must not wait on that process:
    // waiting costs at least one 100 ms poll of it every time, while handing it over costs a few
    // milliseconds. A busy machine can stretch any single close, so the fastest of three is judged.
    double fastestMs = 1.0e9;
    int timed = 0;
    for (int round = 0; round < 3; ++round)
    {
        auto open = std::make_unique<OpenEditor> (processor);
        if (! pumpUntil ([] { return runningWebEngineChildren() > 0; }, 20000))
            continue;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        open.reset();
        fastestMs = std::min (fastestMs, juce::Time::getMillisecondCounterHiRes() - start);
        ++timed;
        EXPECT_EQ (KolvaneAudioProcessorEditor::liveEditorCount(), 0);
    }
    ASSERT_GT (timed, 0) << "the web engine's process never started";
    EXPECT_LT (fastestMs, 100.0) << "every close waited on the web engine's process";
    EXPECT_TRUE (pumpUntil ([] { return runningWebEngineChildren() == 0; }, 10000)) << runningWebEngineChildren();
}

TEST (EditorEndToEnd, theWebEngineStartsOnlyOnceTheEditorIsOnScreen)
{
    KolvaneAudioProcessor processor;
    ASSERT_TRUE (pumpUntil ([] { return runningWebEngineChildren() == 0; }, 10000)) << "left over from earlier tests";

    // Hosts make editors they never show: to learn whether there is one, or to test it.
    std::unique_ptr<juce::AudioProcessorEditor> unseen (processor.createEditor());
    EXPECT_EQ (runningWebEngineChildren(), 0) << "an editor nobody shows started a web engine";
    unseen.reset();

    OpenEditor open (processor);
    EXPECT_TRUE (pumpUntil ([] { return runningWebEngineChildren() == 1; }, 20000)) << runningWebEngineChildren();
}

TEST (EditorEndToEnd, theMasterSectionShowsTheInstancesQualityAndAChoiceReachesTheProcessorWithItsLatency)
{
    KolvaneAudioProcessor processor;
    processor.setQuality (2);
    processor.prepareToPlay (48000.0, 512);

    OpenEditor open (processor);
    ASSERT_NE (open.editor, nullptr);
    const juce::String lit = "(document.querySelector('.quality .is-on') || {getAttribute: () => ''}).getAttribute('aria-label')";
    // The readout's middle dot is not ASCII, which the script bridge does not hand back: it reads as '*'.
    const juce::String latency = "(document.querySelector('.quality-latency') || {textContent: ''}).textContent.replace(/[^ -~]/g, '*')";
    EXPECT_TRUE (pumpUntil ([&] { return open.evaluate (lit) == "Ultra"; }, 20000)) << open.evaluate (lit);
    const juce::String dot (" * ");
    const auto expected = "Quality: Ultra" + dot + juce::String (processor.qualityStages.latency (2)) + " smp";
    EXPECT_TRUE (pumpUntil ([&] { return open.evaluate (latency) == expected; }, 5000)) << open.evaluate (latency);

    open.evaluate ("document.querySelector('.quality button[aria-label=\"Extreme\"]').click(); 1");
    EXPECT_TRUE (pumpUntil ([&] { return processor.quality.load() == 3; }, 5000)) << "the choice never arrived";
    EXPECT_EQ (processor.getLatencySamples(), processor.qualityStages.latency (3));
    const auto extreme = "Quality: Extreme" + dot + juce::String (processor.qualityStages.latency (3)) + " smp";
    EXPECT_TRUE (pumpUntil ([&] { return open.evaluate (latency) == extreme; }, 5000)) << open.evaluate (latency);
    EXPECT_FALSE (processor.presetDirty.load()) << "the Quality is not a preset's setting";
}

TEST (EditorEndToEnd, thePatternBarShowsTheBankPlaysAClickedPatternAndEditsAShiftClickedOne)
{
    KolvaneAudioProcessor p;
    kolvane::test::setParameter (p, "seqActive", 1.0f); // the page shows the cutoff steps
    p.patterns[5].filterLength.store (5);
    p.patterns[8].cutoff.values[0].store (0.5f);

    OpenEditor open (p);
    const juce::String slot = "document.querySelector ('button[aria-label=\"Pattern %\"]')";
    auto slotScript = [&] (int number) { return slot.replace ("%", juce::String (number)); };
    ASSERT_TRUE (pumpUntil ([&] { return open.evaluate ("String (document.querySelectorAll ('.bank-slot').length)") == "12"; }, 20000));
    // Patterns 6 and 9 differ from pattern 1: they carry the mark of a used pattern, and 1 plays.
    EXPECT_TRUE (pumpUntil ([&] { return open.evaluate ("Array.from (document.querySelectorAll ('.bank-slot.is-used')).map (b => b.textContent).join (',')") == "6,9"; }, 5000));
    EXPECT_EQ (open.evaluate ("String (" + slotScript (1) + ".getAttribute ('aria-pressed'))"), "true");

    // A click asks for pattern 4 through the host parameter, which the host hears.
    open.evaluate (slotScript (4) + ".click(); 1");
    EXPECT_TRUE (pumpUntil ([&] { return p.parameters.getRawParameterValue ("pattern")->load() == 3.0f; }, 5000));

    // Shift+click edits pattern 6 while 1 plays: the strip shows pattern 6's loop of five steps.
    open.evaluate (slotScript (6) + ".dispatchEvent (new MouseEvent ('click', { bubbles: true, shiftKey: true })); 1");
    EXPECT_TRUE (pumpUntil ([&] { return p.editedPatternIndex() == 5 && ! p.editFollowsPlaying.load(); }, 5000));
    EXPECT_TRUE (pumpUntil ([&] { return open.evaluate ("document.querySelector ('.num.is-loop-end').textContent") == "5"; }, 5000));
    EXPECT_EQ (p.playingPattern.load(), 0);
}

TEST (EditorEndToEnd, theSoundBehindTheStepsFillsInAsTheTransportPlays)
{
    // The filter's steps at "1/32" (62.5 ms a step) over noise: as blocks play, the strip draws the
    // sound of more and more of its quarter steps.
    KolvaneAudioProcessor processor;
    kolvane::test::FakePlayHead head;
    processor.setPlayHead (&head);
    kolvane::test::setParameter (processor, "seqActive", 1.0f);
    kolvane::test::setParameter (processor, "timeDivision", 13.0f);
    processor.prepareToPlay (48000.0, 512);

    OpenEditor open (processor);
    juce::StringArray received;
    open.editor->eventObserver = [&] (const juce::String& name) { received.add (name); };
    ASSERT_TRUE (pumpUntil ([&] { return received.contains ("presetListRequest"); }, 20000)) << received.joinIntoString (", ");

    const auto input = kolvane::test::testSignal (2, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    auto play = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, 0, 512);
        midi.clear();
        processor.processBlock (block, midi);
    };
    auto columnsDrawn = [&]
    {
        return open.evaluate ("String (Math.max (0, ...[...document.querySelectorAll ('.step-scope canvas')]"
                              ".map (c => Number (c.getAttribute ('data-columns') || 0))))")
            .getIntValue();
    };
    int first = 0;
    ASSERT_TRUE (pumpUntil ([&] { play(); return (first = columnsDrawn()) > 0; }, 20000)) << "no sound was ever drawn";
    EXPECT_TRUE (pumpUntil ([&] { play(); return columnsDrawn() > first; }, 20000)) << "the drawing never moved on from " << first;
    EXPECT_TRUE (processor.stepScopeWanted.load());
}
