// Page events with any payload, undo and redo among them: one event per input line, its first
// character choosing the handler and the rest read as JSON. Afterwards the processor still writes a state that reads back to itself,
// the full-state push runs, and the audio stays finite.
#include "FuzzHarness.h"
#include "editor/PageBridge.h"
#include "editor/UiScale.h"
#include "state/EnvelopeMidiExport.h"
#include "state/PresetLibrary.h"
#include "state/StateDocument.h"

using namespace kolvane::fuzzing;

namespace
{
struct BridgeRig
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kolvane-fuzz-page-" + juce::String ((int) getpid()));
    kolvane::PresetLibrary presets { rig().processor, folder, kolvane::factoryPresetsJson() };
    juce::Random random { 1 };
    int sent = 0;
    kolvane::PageBridge bridge {
        rig().processor, presets,
        [this] (const juce::Identifier&, const juce::var& payload) { sent += payload.isVoid() ? 0 : 1; },
        { [] (float requested) { (void) kolvane::snapUiScale (requested); },
          [this] (int instance) { (void) kolvane::buildEnvelopeMidiFile (rig().processor, instance, random); },
          [] (int) {},
          [] (const kolvane::hostkeys::KeyEvent& key) { (void) kolvane::hostkeys::keysymFor (key); },
          [] (int scale) { if (scale < 1 || scale > 16) __builtin_trap(); } }
    };
    std::vector<kolvane::PageBridge::EventHandler> handlers;

    BridgeRig()
    {
        folder.deleteRecursively();
        folder.createDirectory();
        handlers = bridge.fixedEventHandlers();
        for (int k = 0; k < 3; ++k)
            for (auto& h : bridge.envelopeEventHandlers (k))
                handlers.push_back (std::move (h));
        handlers.push_back (bridge.uiInstanceHandler());
        // Keys for the host: read from any JSON and mapped, never sent (no display here).
        handlers.push_back (bridge.hostKeyHandler());
        handlers.push_back (bridge.displayScaleHandler());
        // Edit groups opened and never closed, closed twice or nested, and undo and redo at any
        // point. The clipboard pair is left out: it changes no setting, and the system clipboard it
        // reaches needs a display a fuzzing run does not have.
        for (auto& h : bridge.editingEventHandlers())
            if (! h.name.startsWith ("clipboard"))
                handlers.push_back (std::move (h));
        // The pattern bank, but for its copy and paste, which reach the system clipboard too.
        for (auto& h : bridge.patternEventHandlers())
            if (h.name != "patternCopyRequest" && h.name != "patternPasteRequest")
                handlers.push_back (std::move (h));
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto* b = new BridgeRig();
    auto& r = rig();

    juce::StringArray lines;
    lines.addLines (textOf (data, size));
    for (const auto& line : lines)
    {
        if (line.isEmpty())
            continue;
        const auto index = (size_t) (juce::juce_wchar) line[0] % b->handlers.size();
        b->handlers[index].handle (juce::JSON::parse (line.substring (1)));
    }

    // Saved presets stay few, so the catalogue the next input sees stays small.
    if (b->folder.getNumberOfChildFiles (juce::File::findFiles) > 32)
        for (const auto& f : b->folder.findChildFiles (juce::File::findFiles, false))
            f.deleteFile();

    // Whatever the handlers left, even an envelope against the page's own rule, reads back to itself.
    const auto written = kolvane::buildStateDocument (r.processor, true);
    kolvane::applyStateDocument (r.processor, *written, true);
    if (! written->isEquivalentTo (kolvane::buildStateDocument (r.processor, true).get(), false))
        Rig::fail ("after page events, the state does not read back to itself");

    b->bridge.pushFullState();
    b->bridge.publishLiveState();
    r.processAndCheck();
    return 0;
}
