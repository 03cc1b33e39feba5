#pragma once

#include "engine/KolvaneAudioProcessor.h"
#include "state/TextInput.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

/** The entry point libFuzzer calls with each input. */
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace kolvane::fuzzing
{
/** The framework's message machinery and one prepared processor, kept for the whole run: a host
    sends its hostile input to a live instance, not to a fresh one. */
struct Rig
{
    juce::ScopedJuceInitialiser_GUI framework;
    KolvaneAudioProcessor processor;
    juce::AudioBuffer<float> block { 2, 256 };
    juce::MidiBuffer midi;

    Rig() { processor.prepareToPlay (48000.0, block.getNumSamples()); }

    /** A block of a loud test signal through the processor; stops the run on a non-finite sample. */
    void processAndCheck()
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, std::sin ((float) i * 0.05f * (float) (ch + 1)) * 0.9f);
        midi.clear();
        processor.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                if (! std::isfinite (block.getSample (ch, i)))
                    fail ("non-finite output after the input");
    }

    [[noreturn]] static void fail (const char* what)
    {
        std::fprintf (stderr, "kolvane fuzz: %s\n", what);
        std::abort();
    }
};

/** The run's rig, made on first use. */
inline Rig& rig()
{
    static auto* instance = new Rig(); // lives until the process ends; the framework dislikes late teardown
    return *instance;
}

/** The input as the text a web view or a file reader hands on: well-formed UTF-8. */
inline juce::String textOf (const uint8_t* data, size_t size)
{
    return kolvane::textFromUtf8Bytes (data, std::min<size_t> (size, 1 << 20));
}
} // namespace kolvane::fuzzing
