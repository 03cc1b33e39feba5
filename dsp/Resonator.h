#pragma once

#include "dsp/Memo.h"
#include "dsp/ModeFilter.h"

#include <array>
#include <utility>
#include <vector>

namespace kolvane
{
enum class ResonatorModel : int
{
    modal = 0,
    string = 1,
    sympathetic = 2,
    plate = 3,
    tube = 4,
    bowed = 5
};
inline constexpr int numResonatorModels = 6;
inline constexpr int numResonatorModes = 16;
inline constexpr int numSympatheticCombs = 4;

/** Everything the resonator keeps between samples. Sized only by prepare(). */
struct ResonatorState
{
    float sampleRate = 44100.0f;
    int lineLength = 0; // N: the main and comb lines all have this many samples

    std::array<std::vector<float>, 2> mainLines;
    int mainWriteIndex = 0;
    std::array<float, 2> damping {};

    std::array<std::array<std::vector<float>, numSympatheticCombs>, 2> combLines;
    std::array<int, numSympatheticCombs> combWriteIndices {};

    std::array<ModeBank<numResonatorModes>, 2> modes; // left, right
    std::array<float, numResonatorModes> cachedFrequencies {}; // 0 asks for a retune
    float cachedBrightness = -1.0f, cachedStructure = -1.0f;
    int lastModel = -1;

    // The plate's stretch of mode i, i^(0.06 s): a power per mode, so it is kept until s changes.
    std::array<float, numResonatorModes> plateStretch {};
    float plateStretchStructure = -1.0f;

    // The loop models' damping coefficient and the pitch, kept while their inputs stand still.
    Memo<2> damping3;
    Memo<2> pitch;
    // The pitch, structure and brightness the modes were last checked against.
    Memo<3> modeTuning;

    /** Allocates and clears everything for a sample rate; call off the audio thread. */
    void prepare (double newSampleRate);

    /** Zeros every line, comb and mode and forgets every cached tuning, without allocating: the
        state of a fresh prepare() at the same sample rate. */
    void clear() noexcept;

    /** A transport start or stop: write positions and damping to 0, line contents stay. */
    void resetPlayback() noexcept;

    /** A change of model retunes every mode on the next sample and clears nothing else. */
    void noteModel (int model) noexcept;
};

/** The resonator's pitch: 30 x 266.66666^p, moved by whole semitones, within 30..8000 Hz. */
float resonatorPitchHz (float p, int semitones) noexcept;

/** Highest frequency a mode may be tuned to: 20 kHz, or below 0.49 of a low sample rate. */
float highestModeHz (float sampleRate) noexcept;

/** The loop delay of the main lines in samples for a pitch: sr / f rounded, within 1..N. */
int resonatorLoopDelay (const ResonatorState& state, float f) noexcept;

/** The chord row of the sympathetic model for a structure value. */
int sympatheticRow (float structure) noexcept;

/** The comb ratios of a chord row. */
const std::array<float, numSympatheticCombs>& sympatheticRatios (int row) noexcept;

/** The wet output of one model for one sample of each channel. Models outside 0..5 return the input. */
std::pair<float, float> resonateSample (ResonatorState& state, int model, float inL, float inR, float f, float s,
                                        float b) noexcept;

/** The wet output of one model over `n` samples with the same settings: exactly resonateSample sample
    by sample. The modal models run each group of four modes over all n samples with its memories in
    registers; their sum over the modes is the same whether a span is long or one sample. */
void resonateSpan (ResonatorState& state, int model, const float* inL, const float* inR, int n, float f, float s, float b,
                   float* outL, float* outR) noexcept;

/** The modal models' overall output gain and per-mode Q (mode index i from 1). */
float modalQ0 (float brightness) noexcept;
float modalModeQ (float q0, int i, float structure) noexcept;
float modalGain (float q0) noexcept;
float plateQ0 (float brightness) noexcept;
float plateGain (float q0) noexcept;
} // namespace kolvane
