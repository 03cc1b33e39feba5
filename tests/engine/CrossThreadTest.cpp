// The message thread edits while the audio thread processes, as in a host with the editor open:
// step rows, lengths, envelope targets, module order, parameters, preset loads and state saves on
// one side, processBlock on the other. Under ThreadSanitizer this shows every unsynchronised access.
#include "editor/PageBridge.h"
#include "engine/KolvaneAudioProcessor.h"
#include "state/ParameterLayout.h"
#include "state/PresetLibrary.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace kolvane;

namespace
{
// Payloads are written as JSON text and parsed again in send, so the bridge gets values as they
// come out of JSON, not the var objects built here.
juce::String json (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : fields)
        object->setProperty (name, value);
    return juce::JSON::toString (juce::var (object), true);
}
} // namespace

TEST (CrossThread, pageEditsPresetLoadsAndStateSavesWhileTheAudioThreadProcesses)
{
    // Declared before the preset library and the bridge, which are built on it, so it is destroyed
    // after them.
    KolvaneAudioProcessor p;
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    PresetLibrary presets { p, folder, factoryPresetsJson() };
    // A plain int, so the callback has to run on this thread; a call from the audio thread would
    // itself be a data race.
    int published = 0;
    PageBridge bridge { p, presets, [&published] (const juce::Identifier&, const juce::var&) { ++published; }, {} };
    auto send = [&bridge] (const juce::String& name, const juce::String& payload)
    {
        // A failed ASSERT leaves only this lambda: the test is marked as failed, but the rounds go
        // on and the audio thread is still joined.
        ASSERT_TRUE (bridge.handle (name, juce::JSON::parse (payload))) << name;
    };

    for (const char* id : { "seqActive", "driveSeqActive", "freezeSeqActive", "resSeqActive", "resGlobalActive",
                            "limiterEnabled", "envSeqActive", "envExternalOut" })
        test::setParameter (p, id, 1.0f);
    test::FakePlayHead playHead;
    p.setPlayHead (&playHead);
    p.prepareToPlay (48000.0, 256);

    // The stop request, the block count and the verdict cross between the threads as atomics, so
    // the test's own signalling adds no race.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> allFinite { true };
    // From here to the join the function must not return, since destroying a joinable std::thread
    // terminates the program.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            // processBlock works in place, so the input is written afresh for each block. The
            // sample index runs on across blocks, block 1 starting at 256, which keeps the sine
            // continuous.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, std::sin ((float) (blocks.load() * 256 + i) * 0.03f) * 0.8f);
            midi.clear();
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        allFinite.store (false);
            // Counted last, so the waiting thread sees only blocks that are processed and checked.
            blocks.fetch_add (1);
        }
    });

    const auto catalogue = presets.buildPresetCatalogue();
    const juce::StringArray triggers { "off", "midi", "main", "sidechain" };
    const juce::StringArray orders { "freeze,resonator,saturation,filter", "filter,saturation,resonator,freeze",
                                     "resonator,filter,freeze,saturation" };
    // The fixed seed repeats the same draws in each run; their timing against the blocks still
    // varies.
    juce::Random random (11);
    const int rounds = 300;
    // Each round waits until the audio thread has finished a block since the last one, so the edits
    // and the blocks interleave for the whole run rather than one thread racing through alone.
    auto waitForABlockAfter = [&] (int seen)
    {
        // Strictly more than seen: with seen at 7 this returns 8 or higher, which becomes the mark
        // for the next round.
        while (blocks.load() <= seen)
            std::this_thread::yield();
        return blocks.load();
    };
    int seenBlocks = waitForABlockAfter (0);
    const int blocksBeforeEdits = seenBlocks;
    for (int round = 0; round < rounds; ++round)
    {
        seenBlocks = waitForABlockAfter (seenBlocks);
        // One step, 0 to 15, serves the rows edited this round. The lengths drawn below are 1 to
        // 16, so that step can lie past the end of its row, as step 12 does at length 5.
        const int step = random.nextInt (16);
        send ("seqStepUpdate", json ({ { "step", step }, { "cutoff", random.nextFloat() }, { "waveform", random.nextInt (6) },
                                       { "merge", random.nextBool() } }));
        send ("resonatorStepUpdate", json ({ { "step", step }, { "pitch", random.nextInt (49) - 24 }, { "mode", random.nextInt (6) },
                                             { "mix", random.nextFloat() }, { "structure", random.nextFloat() },
                                             { "brightness", random.nextFloat() } }));
        send ("driveStepUpdate", json ({ { "step", step }, { "drive", random.nextFloat() }, { "satType", random.nextInt (4) } }));
        send ("freezeStepUpdate", json ({ { "step", step }, { "wet", random.nextFloat() }, { "reverse", random.nextBool() } }));
        for (const char* lengthEvent : { "seqLengthUpdate", "driveSeqLengthUpdate", "freezeSeqLengthUpdate", "resonatorSeqLengthUpdate" })
            send (lengthEvent, json ({ { "length", 1 + random.nextInt (16) } }));

        const int k = random.nextInt (numEnvelopes);
        send (instanceParameterId ("envStepUpdate", k), json ({ { "step", step }, { "value", random.nextFloat() } }));
        send (instanceParameterId ("envSeqLengthUpdate", k), json ({ { "length", 1 + random.nextInt (16) } }));
        // min and max are drawn independently, so min can come out above max.
        send (instanceParameterId ("envTargetConfigUpdate", k),
              json ({ { "index", random.nextInt (9) }, { "depth", random.nextFloat() }, { "invert", random.nextBool() },
                      { "min", random.nextFloat() }, { "max", random.nextFloat() } }));
        send (instanceParameterId ("envCCNumberUpdate", k), json ({ { "ccNumber", random.nextInt (128) } }));
        send (instanceParameterId ("envSourceMode", k), json ({ { "value", random.nextInt (2) } }));
        send ("tabOrderUpdate", json ({ { "order", orders[random.nextInt (orders.size())] } }));
        // What restarts the sequencers (the hit detector listens to this very input), the swing, an
        // envelope's own rate.
        send ("sequencingUpdate", json ({ { "trigger", triggers[random.nextInt (triggers.size())] },
                                          { "triggerThreshold", 3.0 + 21.0 * random.nextDouble() }, { "swing", random.nextDouble() } }));
        send (instanceParameterId ("envOwnRateUpdate", random.nextInt (3)), json ({ { "ownRate", random.nextBool() } }));
        send ("freezeGrainUpdate", json ({ { "ms", 10 + random.nextInt (1990) } }));
        // The bank, every fourth round: switches, another pattern edited while one plays, a pattern
        // cleared, the timing.
        if (round % 4 == 0)
        {
            // The three indexes are drawn independently, so the pattern edited or cleared can also
            // be the one just selected.
            send ("patternSelectRequest", json ({ { "index", random.nextInt (numPatterns) } }));
            send ("patternEditRequest", json ({ { "follow", random.nextBool() }, { "index", random.nextInt (numPatterns) } }));
            send ("patternClearRequest", json ({ { "index", random.nextInt (numPatterns) } }));
            send ("patternTimingUpdate", json ({ { "timing", random.nextInt (numPatternTimings) } }));
        }

        const auto& spec = parameterSpecs()[(size_t) random.nextInt ((int) parameterSpecs().size())];
        // setValueNotifyingHost takes a normalised value from 0 to 1, so one draw suits whichever
        // parameter was picked.
        p.parameters.getParameter (spec.id)->setValueNotifyingHost (random.nextFloat());

        if (round % 10 == 0)
            send ("presetLoad", json ({ { "id", catalogue[(size_t) random.nextInt ((int) catalogue.size())].id } }));
        // This happens in twelve rounds, 0 to 275. The state just saved is restored while the
        // audio thread keeps running, and every other time, as in round 50, right after a preset
        // load.
        if (round % 25 == 0)
        {
            juce::MemoryBlock chunk;
            p.getStateInformation (chunk);
            p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        }
        bridge.publishLiveState();
    }

    // Each round waited for at least one new block, so 300 rounds give at least 300. It is read
    // before the stop, so blocks finished later do not count.
    const int blocksDuringEdits = blocks.load() - blocksBeforeEdits;
    stop.store (true);
    audio.join();
    // This waits for the join, so the pointer does not change under a running block, and it is
    // needed because playHead is destroyed before p.
    p.setPlayHead (nullptr);
    folder.deleteRecursively();

    EXPECT_TRUE (allFinite.load());
    EXPECT_GT (published, rounds);
    EXPECT_GE (blocksDuringEdits, rounds) << "the audio thread worked alongside every round of edits";
}
