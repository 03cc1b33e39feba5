#include "dsp/FastMath.h"
#include "dsp/Resonator.h"

#include <algorithm>
#include <cmath>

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

/** Both modal models: a bank of sixteen band-passes per channel, retuned only when a mode moves. */
template <typename FrequencyOf, typename QOf>
std::pair<float, float> runModes (ResonatorState& st, float inL, float inR, float f, float s, float b, float gain,
                                  FrequencyOf&& frequencyOf, QOf&& qOf, const std::array<float, numResonatorModes>& weights) noexcept
{
    // With pitch, structure and brightness as they were a sample ago (and no model change since),
    // every mode would keep its tuning: skip straight to the filters.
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

    // Every mode at once, then the weighted sums in mode order (the order fixes the rounding).
    std::array<float, numResonatorModes> outL, outR;
    st.modes[0].process (inL, outL);
    st.modes[1].process (inR, outR);
    float sumL = 0.0f, sumR = 0.0f;
    for (size_t m = 0; m < (size_t) numResonatorModes; ++m)
    {
        sumL += weights[m] * outL[m];
        sumR += weights[m] * outR[m];
    }
    return { gain * sumL, gain * sumR };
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

std::pair<float, float> resonateSample (ResonatorState& st, int model, float inL, float inR, float f, float s,
                                        float b) noexcept
{
    if (st.lineLength <= 0)
        return { inL, inR }; // not prepared yet

    const float sr = st.sampleRate;
    switch (static_cast<ResonatorModel> (model))
    {
        case ResonatorModel::modal:
        {
            const float q0 = modalQ0 (b);
            return runModes (st, inL, inR, f, s, b, modalGain (q0),
                             [f] (int i) { return (float) i * f; },
                             [q0, s] (int i) { return modalModeQ (q0, i, s); },
                             modeWeights.inverse);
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
            return runModes (st, inL, inR, f, s, b, plateGain (q0),
                             [f, &st] (int i) { return f * (float) i * st.plateStretch[(size_t) i - 1]; },
                             [q0] (int) { return q0; },
                             modeWeights.inverseRoot);
        }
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
} // namespace kolvane
