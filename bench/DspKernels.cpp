// The DSP kernels alone, sample by sample as the processing pass runs them, at 48 kHz in blocks of
// 512 stereo frames, with denormals flushed as processBlock has them. "realtime" is audio seconds per
// CPU second for the kernel on its own.
#include "dsp/Filter.h"
#include "dsp/Freeze.h"
#include "dsp/Limiter.h"
#include "dsp/Resonator.h"
#include "dsp/Saturation.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

using namespace kolvane;

namespace
{
constexpr float sampleRate = 48000.0f;
constexpr int frames = 512;

/** Two channels of a loud, busy test signal, one block long. */
struct Input
{
    std::vector<float> left, right;
    Input()
    {
        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int i = 0; i < frames; ++i)
        {
            left.push_back (0.5f * std::sin ((float) i * 0.07f) + 0.3f * noise (random));
            right.push_back (0.5f * std::sin ((float) i * 0.05f) + 0.3f * noise (random));
        }
    }
};
const Input input;

/** Runs `perFrame (left, right)` over the test block once per iteration, with denormals flushed as
    processBlock has them, and reports the realtime factor. */
template <typename PerFrame>
void runBlocks (benchmark::State& state, PerFrame&& perFrame)
{
    const juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
        for (int i = 0; i < frames; ++i)
        {
            float l = input.left[(size_t) i], r = input.right[(size_t) i];
            perFrame (l, r);
            benchmark::DoNotOptimize (l + r);
        }
    state.SetItemsProcessed (state.iterations() * frames);
    state.counters["realtime"] = benchmark::Counter ((double) frames / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

/** The filter as the sequencer drives it: a new cutoff and Q on every sample, both channels. */
void filterSweep (benchmark::State& state)
{
    Biquad left, right;
    float phase = 0.0f;
    runBlocks (state, [&] (float& l, float& r)
    {
        phase += 1.0f / 24000.0f;
        const float w = phase - std::floor (phase);
        left.setLowPass (filterCutoffHz (0.4f, w, 0.0f, sampleRate), sequencedFilterQ (0.6f, w, 0.0f), sampleRate);
        right.copyCoefficientsFrom (left);
        processFilterSlot (l, r, true, left, right, true, 1.0f);
    });
}
BENCHMARK (filterSweep);

/** The filter with settings that stand still: only the sections run. */
void filterSteady (benchmark::State& state)
{
    Biquad left, right;
    left.setLowPass (800.0f, 2.0f, sampleRate);
    right.copyCoefficientsFrom (left);
    runBlocks (state, [&] (float& l, float& r) { processFilterSlot (l, r, true, left, right, true, 1.0f); });
}
BENCHMARK (filterSteady);

/** The saturation slot per type (0..3), with the soft clip on; the curve is worked out every sample. */
void saturation (benchmark::State& state)
{
    SaturationSettings settings;
    settings.type = (int) state.range (0);
    settings.drive = 0.7f;
    settings.clip = true;
    runBlocks (state, [&] (float& l, float& r) { benchmark::DoNotOptimize (processSaturationSlot (l, r, true, settings)); });
}
BENCHMARK (saturation)->DenseRange (0, 3)->ArgName ("type");

/** Each resonator model (0..5) at its heaviest: bright, full structure, a mid pitch. With `tail`, after
    one block of the test signal and 30 s of silence, deep in the decay: it must cost no more than audio. */
void resonate (benchmark::State& state, bool tail)
{
    ResonatorState resonatorState;
    resonatorState.prepare (sampleRate);
    const int model = (int) state.range (0);
    const float f = resonatorPitchHz (0.5f, 0);
    if (tail)
    {
        for (int i = 0; i < frames; ++i)
            resonateSample (resonatorState, model, input.left[(size_t) i], input.right[(size_t) i], f, 1.0f, 1.0f);
        for (int i = 0; i < 48000 * 30; ++i)
            resonateSample (resonatorState, model, 0.0f, 0.0f, f, 1.0f, 1.0f);
    }
    runBlocks (state, [&] (float& l, float& r)
    {
        std::tie (l, r) = resonateSample (resonatorState, model, tail ? 0.0f : l, tail ? 0.0f : r, f, 1.0f, 1.0f);
    });
}
void resonator (benchmark::State& state) { resonate (state, false); }
void resonatorTail (benchmark::State& state) { resonate (state, true); }
BENCHMARK (resonator)->DenseRange (0, 5)->ArgName ("model");
BENCHMARK (resonatorTail)->DenseRange (0, 5)->ArgName ("model");

/** The freeze grain at a capture every 1/32 at 120 BPM (3000 samples), playing back wet. */
void freezeGrains (benchmark::State& state)
{
    FreezeState freeze;
    freeze.prepare (sampleRate);
    const int grain = 3000;
    int sinceCapture = 0, frame = 0;
    runBlocks (state, [&] (float& l, float& r)
    {
        freeze.record (l, r);
        if (sinceCapture++ == grain || ! freeze.captured)
        {
            freeze.capture (grain);
            sinceCapture = 0;
        }
        freeze.play (l, r, 1.0f, (++frame & 1) != 0);
        freeze.advanceWriteIndex();
    });
}
BENCHMARK (freezeGrains);

/** The limiter laws (0 soft, 1 hard) at +6 dB of drive. */
void limiter (benchmark::State& state)
{
    const int law = (int) state.range (0);
    const float gain = limiterDriveGain (0.5f), ceiling = limiterCeiling (0.9f);
    runBlocks (state, [&] (float& l, float& r)
    {
        l = limitSample (law, l, gain, ceiling);
        r = limitSample (law, r, gain, ceiling);
    });
}
BENCHMARK (limiter)->DenseRange (0, 1)->ArgName ("law");
} // namespace

BENCHMARK_MAIN();
