// What the page's undo history costs on the message thread: one edit recorded on its own (two
// captures of every setting), a drag of twenty values recorded as one step, and undoing a preset load.
#include "editor/PageBridge.h"
#include "engine/KolvaneAudioProcessor.h"
#include "state/PresetLibrary.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
struct Rig
{
    KolvaneAudioProcessor p;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kolvane-edit-bench");
    kolvane::PresetLibrary presets { p, folder, kolvane::factoryPresetsJson() };
    kolvane::PageBridge bridge { p, presets, [] (const juce::Identifier&, const juce::var&) {}, { {}, {}, {}, {} } };

    // Looked up once, as the editor registers them with the web view.
    std::map<juce::String, std::function<void (const juce::var&)>> handlers;

    Rig()
    {
        auto add = [this] (std::vector<kolvane::PageBridge::EventHandler> list)
        {
            for (auto& h : list)
                handlers[h.name] = std::move (h.handle);
        };
        add (bridge.fixedEventHandlers());
        for (int k = 0; k < 3; ++k)
            add (bridge.envelopeEventHandlers (k));
        add (bridge.editingEventHandlers());
    }

    void send (const char* name, const char* json) { handlers.at (name) (juce::JSON::parse (json)); }
};

void oneRecordedEdit (benchmark::State& state)
{
    Rig rig;
    bool high = false;
    for (auto _ : state)
        rig.send ("mix", (high = ! high) ? R"({"value": 0.7})" : R"({"value": 0.3})");
}
BENCHMARK (oneRecordedEdit)->Unit (benchmark::kMicrosecond);

void dragOfTwentyValues (benchmark::State& state)
{
    Rig rig;
    const auto values = juce::JSON::parse ("[0.1,0.15,0.2,0.25,0.3,0.35,0.4,0.45,0.5,0.55,0.6,0.65,0.7,0.75,0.8,0.85,0.9,0.95,1.0,0.5]");
    for (auto _ : state)
    {
        rig.send ("editGroupUpdate", R"({"open": true})");
        for (const auto& v : *values.getArray())
            rig.send ("filterCutoff", ("{\"value\": " + v.toString() + "}").toRawUTF8());
        rig.send ("editGroupUpdate", R"({"open": false})");
    }
}
BENCHMARK (dragOfTwentyValues)->Unit (benchmark::kMicrosecond);

void undoAndRedoAPresetLoad (benchmark::State& state)
{
    Rig rig;
    rig.send ("presetLoad", R"({"id": "factory:kolvane-showcase"})");
    for (auto _ : state)
    {
        rig.bridge.undo();
        rig.bridge.redo();
    }
}
BENCHMARK (undoAndRedoAPresetLoad)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
