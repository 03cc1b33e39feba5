#include "dsp/FastMath.h"
#include "dsp/Resonator.h"
#include "dsp/VectorInstructions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace kolvane
{
namespace
{
constexpr float twoPi = 6.2831855f;

/** Mode weights 1/i (modal) and 1/sqrt(i) (plate), worked out once: the same numbers as per sample. */
struct ModeWeights
{
    std::array<float, numResonatorModes> inverse {}, inverseRoot {};

    ModeWeights()
    {
        // Modes count from 1 and slots from 0, so mode 4 puts 0.25 and 0.5 in slot 3.
        for (int i = 1; i <= numResonatorModes; ++i)
        {
            inverse[(size_t) i - 1] = 1.0f / (float) i;
            inverseRoot[(size_t) i - 1] = 1.0f / std::sqrt ((float) i);
        }
    }
};
const ModeWeights modeWeights;

/** The read position of a loop of `delay` (1..n) samples behind write index w (0..n - 1) in a line of
    n samples; no division at every sample. */
inline int readIndex (int n, int delay, int w) noexcept
{
    const int r = w - delay;
    return r < 0 ? r + n : r;
}

/** The write index after w in a line of n samples. */
inline int nextWriteIndex (int n, int w) noexcept { return w + 1 >= n ? 0 : w + 1; }

// The share of its old value a one-pole low-pass keeps per sample. A 3100 Hz corner at 48 kHz
// gives about 0.67; a higher corner gives less, so the loop stays brighter.
float dampingCoefficient (float cornerHz, float sampleRate) noexcept
{
    return std::exp (-twoPi * cornerHz / sampleRate);
}

using Lanes = float __attribute__ ((vector_size (16)));
using WideLanes = float __attribute__ ((vector_size (32)));

// Through references: a wide vector passed by value would change the calling convention between
// the plain and the wide build.
template <typename V>
[[gnu::always_inline]] inline void loadLanes (V& v, const float* x) noexcept
{
    std::memcpy (&v, x, sizeof v);
}

template <typename V>
[[gnu::always_inline]] inline void storeLanes (float* x, const V& v) noexcept
{
    std::memcpy (x, &v, sizeof v);
}

/** Adds a group's weighted outputs to four lanes of sums, four modes at a time in their order. */
[[gnu::always_inline]] inline void addInFours (Lanes& sum, const Lanes& outputs) noexcept { sum += outputs; }

[[gnu::always_inline]] inline void addInFours (Lanes& sum, const WideLanes& outputs) noexcept
{
    sum += __builtin_shufflevector (outputs, outputs, 0, 1, 2, 3);
    sum += __builtin_shufflevector (outputs, outputs, 4, 5, 6, 7);
}

/** The bank's samples over a run, a lane group of four modes (or, with the wide vector instructions,
    eight) at a time, each mode by the ModeFilter's own step. Sample by sample every group of both
    channels moves on (chains that do not wait for each other), their memories held in locals over the
    run; the weighted outputs add up in four lanes (modes m, m + 4, m + 8, m + 12) in the modes' order,
    then across the lanes, so both widths give the same samples bit for bit. */
template <typename V>
[[gnu::always_inline]] inline void runBank (ResonatorState& st, const float* weights, const float* inL, const float* inR,
                                            int n, float gain, float* outL, float* outR) noexcept
{
    constexpr size_t width = sizeof (V) / sizeof (float);
    constexpr size_t groups = numResonatorModes / width;
    const auto& bank = st.modes[0]; // both channels share the tuning
    V k[groups], a1[groups], a2[groups], a3[groups], w[groups], ic1[2][groups], ic2[2][groups];
    for (size_t g = 0; g < groups; ++g)
    {
        loadLanes (k[g], &bank.k[width * g]);
        loadLanes (a1[g], &bank.a1[width * g]);
        loadLanes (a2[g], &bank.a2[width * g]);
        loadLanes (a3[g], &bank.a3[width * g]);
        loadLanes (w[g], &weights[width * g]);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            loadLanes (ic1[ch][g], &st.modes[ch].ic1[width * g]);
            loadLanes (ic2[ch][g], &st.modes[ch].ic2[width * g]);
        }
    }
    for (int i = 0; i < n; ++i)
    {
        const float in[2] = { inL[i], inR[i] };
        Lanes sum[2] = {};
        for (size_t g = 0; g < groups; ++g)
            for (size_t ch = 0; ch < 2; ++ch)
            {
                V node;
                modeStepInto (in[ch], a1[g], a2[g], a3[g], ic1[ch][g], ic2[ch][g], node);
                addInFours (sum[ch], w[g] * (k[g] * node));
            }
        outL[i] = gain * ((sum[0][0] + sum[0][1]) + (sum[0][2] + sum[0][3]));
        outR[i] = gain * ((sum[1][0] + sum[1][1]) + (sum[1][2] + sum[1][3]));
    }
    for (size_t g = 0; g < groups; ++g)
        for (size_t ch = 0; ch < 2; ++ch)
        {
            storeLanes (&st.modes[ch].ic1[width * g], ic1[ch][g]);
            storeLanes (&st.modes[ch].ic2[width * g], ic2[ch][g]);
        }
}

// Plain and with the wide vector instructions: see dsp/VectorInstructions.h.
void runBankPlain (ResonatorState& st, const float* weights, const float* inL, const float* inR, int n, float gain,
                   float* outL, float* outR) noexcept
{
    runBank<Lanes> (st, weights, inL, inR, n, gain, outL, outR);
}

#if defined(KOLVANE_WIDE_VECTORS)
KOLVANE_WIDE_VECTORS void runBankWide (ResonatorState& st, const float* weights, const float* inL, const float* inR, int n,
                                       float gain, float* outL, float* outR) noexcept
{
    runBank<WideLanes> (st, weights, inL, inR, n, gain, outL, outR);
}
#else
const auto runBankWide = runBankPlain;
#endif

/** Both modal models over a run of samples with the same settings: a bank of sixteen band-passes per
    channel, retuned only when a mode moved since the last run. */
template <typename FrequencyOf, typename QOf>
void runModes (ResonatorState& st, const float* inL, const float* inR, int n, float f, float s, float b, float gain,
               FrequencyOf&& frequencyOf, QOf&& qOf, const std::array<float, numResonatorModes>& weights,
               float* outL, float* outR) noexcept
{
    // With pitch, structure and brightness as they were a sample ago (and no model change since),
    // every mode keeps its tuning.
    if (st.modeTuning.update (f, s, b))
    {
        if (std::abs (b - st.cachedBrightness) > 0.0005f || std::abs (s - st.cachedStructure) > 0.0005f)
        {
            st.cachedFrequencies.fill (0.0f);
            st.cachedBrightness = b;
            st.cachedStructure = s;
        }

        const float ceiling = highestModeHz (st.sampleRate);
        for (int i = 1; i <= numResonatorModes; ++i)
        {
            const auto m = (size_t) (i - 1);
            const float fi = std::clamp (frequencyOf (i), 20.0f, ceiling);
            if (std::abs (fi - st.cachedFrequencies[m]) > 0.5f)
            {
                st.modes[0].setBandPass (m, fi, st.sampleRate, qOf (i));
                st.modes[1].copyCoefficientsFrom (m, st.modes[0]);
                st.cachedFrequencies[m] = fi;
            }
        }
    }

    (wideVectorInstructions() ? runBankWide : runBankPlain) (st, weights.data(), inL, inR, n, gain, outL, outR);
}

/** String, tube and bowed: one feedback line per channel with a one-pole low-pass in the loop. */
template <typename Loop>
std::pair<float, float> runLoop (ResonatorState& st, float f, float inL, float inR, Loop&& loop) noexcept
{
    const int n = st.lineLength;
    const int w = st.mainWriteIndex;
    const int r = readIndex (n, resonatorLoopDelay (st, f), w);
    const float outL = loop (st.mainLines[0], st.damping[0], r, w, inL);
    const float outR = loop (st.mainLines[1], st.damping[1], r, w, inR);
    st.mainWriteIndex = nextWriteIndex (n, w);
    return { outL, outR };
}
} // namespace

void ResonatorState::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;
    // Room for one period of 30 Hz, the lowest pitch resonatorPitchHz gives, plus 16 samples: 1616
    // at 48 kHz. The lines are allocated here, so this does not belong in the audio callback.
    lineLength = 16 + (int) (newSampleRate / 30.0);
    for (auto& line : mainLines)
        line.assign ((size_t) lineLength, 0.0f);
    for (auto& channel : combLines)
        for (auto& line : channel)
            line.assign ((size_t) lineLength, 0.0f);
    clear();
}

// Silences every memory and also invalidates the cached tunings, so that nothing worked out for an
// earlier sample rate survives.
void ResonatorState::clear() noexcept
{
    for (auto& line : mainLines)
        std::fill (line.begin(), line.end(), 0.0f);
    for (auto& channel : combLines)
        for (auto& line : channel)
            std::fill (line.begin(), line.end(), 0.0f);
    for (auto& channel : modes)
        channel.resetState();
    resetPlayback();
    cachedFrequencies.fill (0.0f);
    // Far enough below a setting of 0 or more to count as a change on the next run.
    cachedBrightness = cachedStructure = -1.0f;
    lastModel = -1;
    plateStretchStructure = -1.0f;
    damping3.forget();
    pitch.forget();
    modeTuning.forget();
}

// Rewinds the write positions and the loop filters only. The sound in the lines stays, and so do
// the band-pass memories; clear deals with those.
void ResonatorState::resetPlayback() noexcept
{
    mainWriteIndex = 0;
    combWriteIndices.fill (0);
    damping.fill (0.0f);
}

// Modal and plate share one bank and one frequency cache. Mode 1 lies at f in both but with a
// different Q, so without this a switch could leave it with the other model's filter.
void ResonatorState::noteModel (int model) noexcept
{
    if (model == lastModel)
        return;
    cachedFrequencies.fill (0.0f);
    modeTuning.forget();
    lastModel = model;
}

float resonatorPitchHz (float p, int semitones) noexcept
{
    // Exponential in p, so equal steps sound like equal intervals: p = 0 gives 30 Hz, 0.5 about
    // 490 Hz and 1 gives 8000 Hz. Twelve semitones double the result, within the clamp.
    const float hz = 30.0f * std::pow (266.66666f, p) * std::exp2 ((float) semitones / 12.0f);
    return std::clamp (hz, 30.0f, 8000.0f);
}

// Stays below half the sample rate, where a band-pass can still be tuned: 15680 Hz at 32 kHz, but
// 20000 Hz at 48 kHz.
float highestModeHz (float sampleRate) noexcept { return std::min (20000.0f, 0.49f * sampleRate); }

int resonatorLoopDelay (const ResonatorState& state, float f) noexcept
{
    // Whole samples only, so the pitch is slightly off: 440 Hz at 48 kHz becomes 109 samples,
    // about 440.4 Hz. The upper bound keeps the read position within the line.
    return std::clamp ((int) std::round (state.sampleRate / f), 1, state.lineLength);
}

int sympatheticRow (float structure) noexcept { return std::clamp ((int) (3.99f * structure), 0, 3); }

const std::array<float, numSympatheticCombs>& sympatheticRatios (int row) noexcept
{
    static const std::array<std::array<float, numSympatheticCombs>, 4> chords { {
        { 1.0f, 1.0f, 1.0f, 1.0f },
        { 1.0f, 1.5f, 1.5f, 1.5f },
        { 1.0f, 1.333f, 1.5f, 2.0f },
        { 1.0f, 2.0f, 2.0f, 4.0f },
    } };
    return chords[(size_t) std::clamp (row, 0, 3)];
}

// Brightness enters squared, so most of the rise comes late: 30 at b = 0, 480 at 0.5 and 1830 at
// 1.
float modalQ0 (float b) noexcept { return 1800.0f * b * b + 30.0f; }
// Higher modes ring shorter as structure grows. Mode 1 keeps q0, while mode 16 at s = 1 gets a
// tenth of it.
float modalModeQ (float q0, int i, float s) noexcept { return q0 / ((float) (i - 1) * s * 0.6f + 1.0f); }
float modalGain (float q0) noexcept { return 0.055f * q0 + 1.5f; }
float plateQ0 (float b) noexcept { return 1400.0f * b * b + 30.0f; }
float plateGain (float q0) noexcept { return 0.05f * q0 + 1.2f; }

namespace
{
/** The models with feedback lines, one sample; the modal ones and anything else return the input. */
std::pair<float, float> resonateLoops (ResonatorState& st, int model, float inL, float inR, float f, float s, float b) noexcept
{
    const float sr = st.sampleRate;
    switch (static_cast<ResonatorModel> (model))
    {
        case ResonatorModel::string:
        {
            const float a = st.damping3 (dampingCoefficient, 3000.0f * b + 100.0f, sr);
            const float g = 0.09f * s + 0.9f;
            return runLoop (st, f, inL, inR, [a, g] (std::vector<float>& line, float& u, int r, int w, float in)
            {
                u = u + (1.0f - a) * (line[(size_t) r] - u);
                line[(size_t) w] = g * u + in;
                return u;
            });
        }
        case ResonatorModel::tube:
        {
            const float a = st.damping3 (dampingCoefficient, 2000.0f * b + 80.0f, sr);
            const float polarity = s < 0.5f ? 1.0f : -1.0f;
            return runLoop (st, f, inL, inR, [a, polarity] (std::vector<float>& line, float& u, int r, int w, float in)
            {
                u = u + (1.0f - a) * (polarity * line[(size_t) r] - u);
                line[(size_t) w] = 0.95f * u + in;
                return u;
            });
        }
        case ResonatorModel::bowed:
        {
            const float a = st.damping3 (dampingCoefficient, 1500.0f * b + 60.0f, sr);
            const float g = 0.38f * s + 0.6f;
            return runLoop (st, f, inL, inR, [a, g] (std::vector<float>& line, float& u, int r, int w, float in)
            {
                u = u + (1.0f - a) * (line[(size_t) r] - u);
                const float v = tanhApprox (u);
                line[(size_t) w] = g * v + 0.5f * in;
                return v;
            });
        }
        case ResonatorModel::sympathetic:
        {
            const auto& ratios = sympatheticRatios (sympatheticRow (s));
            const int n = st.lineLength;
            float sumL = 0.0f, sumR = 0.0f;
            for (size_t j = 0; j < (size_t) numSympatheticCombs; ++j)
            {
                const int delay = std::clamp ((int) std::round (sr / (std::max (ratios[j], 0.01f) * f)), 1, n);
                const int w = st.combWriteIndices[j];
                const auto r = (size_t) readIndex (n, delay, w);
                auto& left = st.combLines[0][j];
                auto& right = st.combLines[1][j];
                const float yL = left[r];
                const float yR = right[r];
                left[(size_t) w] = 0.85f * yL + inL;
                right[(size_t) w] = 0.85f * yR + inR;
                sumL += yL;
                sumR += yR;
                st.combWriteIndices[j] = nextWriteIndex (n, w);
            }
            return { 0.25f * sumL, 0.25f * sumR };
        }
        default:
            return { inL, inR };
    }
}
} // namespace

void resonateSpan (ResonatorState& st, int model, const float* inL, const float* inR, int n, float f, float s, float b,
                   float* outL, float* outR) noexcept
{
    // With no lines the remainder in readIndex would divide by zero, so an unprepared state is
    // sent down the route that returns the input.
    if (st.lineLength <= 0) // not prepared yet
        model = -1;
    switch (static_cast<ResonatorModel> (model))
    {
        case ResonatorModel::modal:
        {
            const float q0 = modalQ0 (b);
            runModes (st, inL, inR, n, f, s, b, modalGain (q0), [f] (int i) { return (float) i * f; },
                      [q0, s] (int i) { return modalModeQ (q0, i, s); }, modeWeights.inverse, outL, outR);
            return;
        }
        case ResonatorModel::plate:
        {
            // The sixteen powers are worked out only when the structure changes. At s = 1 mode 16
            // is stretched by about 1.18, to nearly 18.9 times f, while mode 1 does not move.
            if (s < st.plateStretchStructure || s > st.plateStretchStructure)
            {
                for (int i = 1; i <= numResonatorModes; ++i)
                    st.plateStretch[(size_t) i - 1] = std::pow ((float) i, 0.06f * s);
                st.plateStretchStructure = s;
            }
            const float q0 = plateQ0 (b);
            // Unlike the modal model, every mode gets the same Q, and the gentler inverse-root
            // weights leave the upper modes louder.
            runModes (st, inL, inR, n, f, s, b, plateGain (q0),
                      [f, &st] (int i) { return f * (float) i * st.plateStretch[(size_t) i - 1]; },
                      [q0] (int) { return q0; }, modeWeights.inverseRoot, outL, outR);
            return;
        }
        default:
            for (int i = 0; i < n; ++i)
                std::tie (outL[i], outR[i]) = resonateLoops (st, model, inL[i], inR[i], f, s, b);
    }
}

// A span of one sample, so single samples and blocks share the same state and code.
std::pair<float, float> resonateSample (ResonatorState& st, int model, float inL, float inR, float f, float s, float b) noexcept
{
    float outL = inL, outR = inR;
    resonateSpan (st, model, &inL, &inR, 1, f, s, b, &outL, &outR);
    return { outL, outR };
}
} // namespace kolvane

