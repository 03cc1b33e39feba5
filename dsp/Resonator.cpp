#include "dsp/FastMath.h"
#include "dsp/Resonator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace kolvane
{
namespace
{
constexpr float twoPi = 6.2831855f;
constexpr int maxResonatorRun = 64; // samples the modal models sum at once

/** Mode weights 1/i (modal) and 1/sqrt(i) (plate), worked out once: the same numbers as per sample. */
struct ModeWeights
{
    std::array<float, numResonatorModes> inverse {}, inverseRoot {};

    ModeWeights()
    {
        for (int i = 1; i <= numResonatorModes; ++i)
        {
            inverse[(size_t) i - 1] = 1.0f / (float) i;
            inverseRoot[(size_t) i - 1] = 1.0f / std::sqrt ((float) i);
        }
    }
};
const ModeWeights modeWeights;

/** The read position of a loop of `delay` samples behind write index w in a line of n samples. */
inline int readIndex (int n, int delay, int w) noexcept { return (2 * n - delay + w) % n; }

float dampingCoefficient (float cornerHz, float sampleRate) noexcept
{
    return std::exp (-twoPi * cornerHz / sampleRate);
}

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

    // Four modes at a time over every sample, each mode exactly as a ModeFilter computes it; the
    // weighted outputs add up in four lanes (modes m, m + 4, m + 8, m + 12), then across the lanes.
    using Lanes = float __attribute__ ((vector_size (16)));
    auto load = [] (const float* x) { Lanes v; std::memcpy (&v, x, sizeof v); return v; };
    auto store = [] (float* x, Lanes v) { std::memcpy (x, &v, sizeof v); };
    Lanes sums[maxResonatorRun];
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& bank = st.modes[(size_t) ch];
        const float* in = ch == 0 ? inL : inR;
        for (int i = 0; i < n; ++i)
            sums[i] = Lanes {};
        for (size_t m = 0; m < (size_t) numResonatorModes; m += 4)
        {
            const Lanes k = load (&bank.k[m]), a1 = load (&bank.a1[m]), a2 = load (&bank.a2[m]), a3 = load (&bank.a3[m]);
            const Lanes w = load (&weights[m]);
            Lanes ic1 = load (&bank.ic1[m]), ic2 = load (&bank.ic2[m]);
            for (int i = 0; i < n; ++i)
            {
                const Lanes v3 = in[i] - ic2;
                const Lanes v1 = a1 * ic1 + a2 * v3;
                const Lanes v2 = ic2 + a2 * ic1 + a3 * v3;
                ic1 = 2.0f * v1 - ic1;
                ic2 = 2.0f * v2 - ic2;
                sums[i] += w * (k * v1);
            }
            store (&bank.ic1[m], ic1);
            store (&bank.ic2[m], ic2);
        }
        float* out = ch == 0 ? outL : outR;
        for (int i = 0; i < n; ++i)
            out[i] = gain * ((sums[i][0] + sums[i][1]) + (sums[i][2] + sums[i][3]));
    }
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
    st.mainWriteIndex = (w + 1) % n;
    return { outL, outR };
}
} // namespace

void ResonatorState::prepare (double newSampleRate)
{
    sampleRate = (float) newSampleRate;
    lineLength = 16 + (int) (newSampleRate / 30.0);
    for (auto& line : mainLines)
        line.assign ((size_t) lineLength, 0.0f);
    for (auto& channel : combLines)
        for (auto& line : channel)
            line.assign ((size_t) lineLength, 0.0f);
    clear();
}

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
    cachedBrightness = cachedStructure = -1.0f;
    lastModel = -1;
    plateStretchStructure = -1.0f;
    damping3.forget();
    pitch.forget();
    modeTuning.forget();
}

void ResonatorState::resetPlayback() noexcept
{
    mainWriteIndex = 0;
    combWriteIndices.fill (0);
    damping.fill (0.0f);
}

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
    const float hz = 30.0f * std::pow (266.66666f, p) * std::exp2 ((float) semitones / 12.0f);
    return std::clamp (hz, 30.0f, 8000.0f);
}

float highestModeHz (float sampleRate) noexcept { return std::min (20000.0f, 0.49f * sampleRate); }

int resonatorLoopDelay (const ResonatorState& state, float f) noexcept
{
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

float modalQ0 (float b) noexcept { return 1800.0f * b * b + 30.0f; }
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
                st.combWriteIndices[j] = (w + 1) % n;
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
    if (st.lineLength <= 0) // not prepared yet
        model = -1;
    for (int start = 0; start < n; start += maxResonatorRun)
    {
        const int length = std::min (maxResonatorRun, n - start);
        const float* l = inL + start;
        const float* r = inR + start;
        switch (static_cast<ResonatorModel> (model))
        {
            case ResonatorModel::modal:
            {
                const float q0 = modalQ0 (b);
                runModes (st, l, r, length, f, s, b, modalGain (q0), [f] (int i) { return (float) i * f; },
                          [q0, s] (int i) { return modalModeQ (q0, i, s); }, modeWeights.inverse, outL + start, outR + start);
                continue;
            }
            case ResonatorModel::plate:
            {
                if (s < st.plateStretchStructure || s > st.plateStretchStructure)
                {
                    for (int i = 1; i <= numResonatorModes; ++i)
                        st.plateStretch[(size_t) i - 1] = std::pow ((float) i, 0.06f * s);
                    st.plateStretchStructure = s;
                }
                const float q0 = plateQ0 (b);
                runModes (st, l, r, length, f, s, b, plateGain (q0),
                          [f, &st] (int i) { return f * (float) i * st.plateStretch[(size_t) i - 1]; },
                          [q0] (int) { return q0; }, modeWeights.inverseRoot, outL + start, outR + start);
                continue;
            }
            default:
                for (int i = 0; i < length; ++i)
                    std::tie (outL[start + i], outR[start + i]) = resonateLoops (st, model, l[i], r[i], f, s, b);
        }
    }
}

std::pair<float, float> resonateSample (ResonatorState& st, int model, float inL, float inR, float f, float s, float b) noexcept
{
    float outL = inL, outR = inR;
    resonateSpan (st, model, &inL, &inR, 1, f, s, b, &outL, &outR);
    return { outL, outR };
}
} // namespace kolvane

