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

void countBlocks (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * frames);
    state.counters["realtime"] = benchmark::Counter ((double) frames / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

/** The filter as the sequencer drives it: a new cutoff and Q on every sample, both channels. */
void filterSweep (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    Biquad left, right;
    float phase = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < frames; ++i)
        {
            phase += 1.0f / 24000.0f;
            const float w = phase - std::floor (phase);
            left.setLowPass (filterCutoffHz (0.4f, w, 0.0f, sampleRate), sequencedFilterQ (0.6f, w, 0.0f), sampleRate);
            right.copyCoefficientsFrom (left);
            float l = input.left[(size_t) i], r = input.right[(size_t) i];
            processFilterSlot (l, r, true, left, right, true, 1.0f);
            benchmark::DoNotOptimize (l + r);
        }
    }
    countBlocks (state);
}
BENCHMARK (filterSweep);

/** The filter with settings that stand still: only the sections run. */
void filterSteady (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    Biquad left, right;
    left.setLowPass (800.0f, 2.0f, sampleRate);
    right.copyCoefficientsFrom (left);
    for (auto _ : state)
        for (int i = 0; i < frames; ++i)
        {
            float l = input.left[(size_t) i], r = input.right[(size_t) i];
            processFilterSlot (l, r, true, left, right, true, 1.0f);
            benchmark::DoNotOptimize (l + r);
        }
    countBlocks (state);
}
BENCHMARK (filterSteady);

/** The saturation slot per type (0..3), with the soft clip on. */
void saturation (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    SaturationSettings settings;
    settings.type = (int) state.range (0);
    settings.drive = 0.7f;
    settings.clip = true;
    for (auto _ : state)
        for (int i = 0; i < frames; ++i)
        {
            float l = input.left[(size_t) i], r = input.right[(size_t) i];
            benchmark::DoNotOptimize (processSaturationSlot (l, r, true, settings));
            benchmark::DoNotOptimize (l + r);
        }
    countBlocks (state);
}
BENCHMARK (saturation)->DenseRange (0, 3)->ArgName ("type");

/** Each resonator model (0..5) at its heaviest: bright, full structure, a mid pitch. */
void resonator (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    ResonatorState resonatorState;
    resonatorState.prepare (sampleRate);
    const int model = (int) state.range (0);
    const float f = resonatorPitchHz (0.5f, 0);
    for (auto _ : state)
        for (int i = 0; i < frames; ++i)
            benchmark::DoNotOptimize (resonateSample (resonatorState, model, input.left[(size_t) i], input.right[(size_t) i], f, 1.0f, 1.0f));
    countBlocks (state);
}
BENCHMARK (resonator)->DenseRange (0, 5)->ArgName ("model");

/** The resonator's tail after loud input has stopped: decaying to nothing must cost no more than audio. */
void resonatorTail (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    ResonatorState resonatorState;
    resonatorState.prepare (sampleRate);
    const int model = (int) state.range (0);
    const float f = resonatorPitchHz (0.5f, 0);
    for (int i = 0; i < frames; ++i)
        resonateSample (resonatorState, model, input.left[(size_t) i], input.right[(size_t) i], f, 1.0f, 1.0f);
    for (int block = 0; block < 48000 * 30 / frames; ++block) // 30 s of silence: deep into the tail
        for (int i = 0; i < frames; ++i)
            resonateSample (resonatorState, model, 0.0f, 0.0f, f, 1.0f, 1.0f);
    for (auto _ : state)
        for (int i = 0; i < frames; ++i)
            benchmark::DoNotOptimize (resonateSample (resonatorState, model, 0.0f, 0.0f, f, 1.0f, 1.0f));
    countBlocks (state);
}
BENCHMARK (resonatorTail)->DenseRange (0, 5)->ArgName ("model");

/** The freeze grain at a capture every 1/32 at 120 BPM (3000 samples), playing back wet. */
void freezeGrains (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    FreezeState freeze;
    freeze.prepare (sampleRate);
    const int grain = 3000;
    int sinceCapture = 0;
    for (auto _ : state)
        for (int i = 0; i < frames; ++i)
        {
            float l = input.left[(size_t) i], r = input.right[(size_t) i];
            freeze.record (l, r);
            if (sinceCapture++ == grain || ! freeze.captured)
            {
                freeze.capture (grain);
                sinceCapture = 0;
            }
            freeze.play (l, r, 1.0f, (i & 1) != 0);
            freeze.advanceWriteIndex();
            benchmark::DoNotOptimize (l + r);
        }
    countBlocks (state);
}
BENCHMARK (freezeGrains);

/** The limiter laws (0 soft, 1 hard) at +6 dB of drive. */
void limiter (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto law = static_cast<LimiterLaw> (state.range (0));
    const float gain = limiterDriveGain (0.5f), ceiling = limiterCeiling (0.9f);
    for (auto _ : state)
        for (int i = 0; i < frames; ++i)
            benchmark::DoNotOptimize (limitSample (law, input.left[(size_t) i], gain, ceiling)
                                      + limitSample (law, input.right[(size_t) i], gain, ceiling));
    countBlocks (state);
}
BENCHMARK (limiter)->DenseRange (0, 1)->ArgName ("law");
} // namespace

BENCHMARK_MAIN();
