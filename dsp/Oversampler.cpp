#include "dsp/Oversampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kolvane
{
namespace
{
using Lanes = std::array<float, 4>;

/** One allpass section on four lanes at once, written as the framework writes it for one. */
inline void section (const Lanes& alpha, Lanes& memory, Lanes& x) noexcept
{
    for (size_t k = 0; k < 4; ++k)
    {
        const float output = alpha[k] * x[k] + memory[k];
        memory[k] = x[k] - alpha[k] * output;
        x[k] = output;
    }
}

/** The same section on one lane. */
inline float section (float alpha, float& memory, float x) noexcept
{
    const float output = alpha * x + memory;
    memory = x - alpha * output;
    return output;
}
} // namespace

PolyphaseOversampler::Stage::Direction PolyphaseOversampler::makeDirection (float transitionWidth, float stopbandDb)
{
    // The framework's list: every section of the direct path, then the delayed path's after its
    // plain delay; the first (n - n / 2) of the list run as the direct path, the rest as the delayed.
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
    std::vector<float> list;
    for (int i = 0; i < structure.directPath.size(); ++i)
        list.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        list.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    const int total = (int) list.size();
    const int delayed = total / 2;
    const int direct = total - delayed;
    Stage::Direction d;
    d.shared = delayed;
    d.directHasOneMore = direct > delayed;
    for (int r = 0; r < direct; ++r)
    {
        const float a = list[(size_t) r];
        const float b = r < delayed ? list[(size_t) (direct + r)] : 0.0f;
        d.rows.push_back ({ a, b, a, b });
    }
    d.memory.assign (d.rows.size(), Lanes {});
    return d;
}

PolyphaseOversampler::PolyphaseOversampler (int numStages, bool strongest, int maxHost) : maxHostSamples (maxHost)
{
    jassert (numStages >= 1 && numStages <= 3);
    // The framework's transition widths and stopbands, stage by stage from the host's rate up.
    int samples = maxHostSamples;
    for (int n = 0; n < numStages; ++n)
    {
        const float twUp = (strongest ? 0.10f : 0.12f) * (n == 0 ? 0.5f : 1.0f);
        const float twDown = (strongest ? 0.12f : 0.15f) * (n == 0 ? 0.5f : 1.0f);
        const float dbUp = (strongest ? -90.0f : -70.0f) + (strongest ? 10.0f : 8.0f) * (float) n;
        const float dbDown = (strongest ? -75.0f : -60.0f) + (strongest ? 10.0f : 8.0f) * (float) n;
        Stage stage;
        stage.up = makeDirection (twUp, dbUp);
        stage.down = makeDirection (twDown, dbDown);
        samples *= 2;
        for (auto& channel : stage.buffer)
            channel.assign ((size_t) samples, 0.0f);
        stages.push_back (std::move (stage));
    }

    // The latency the framework's filters add, and the fractional delay it puts after them so that
    // the whole is a number of host samples: a framework oversampler without the integer latency
    // reports the first, and the second follows its own rule.
    juce::dsp::Oversampling<float> plain (2, (size_t) numStages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                          strongest, false);
    const float uncompensated = plain.getLatencyInSamples();
    float fractional = 1.0f - (uncompensated - std::floor (uncompensated));
    if (juce::approximatelyEqual (fractional, 1.0f))
        fractional = 0.0f;
    else if (fractional < 0.618f)
        fractional += 1.0f;
    latency = uncompensated + fractional;

    // The delay line's own split of the delay: a whole part and a fraction it keeps at 0.618 or more.
    int whole = (int) std::floor (fractional);
    float fraction = fractional - (float) whole;
    if (fraction < 0.618f && whole >= 1)
    {
        fraction += 1.0f;
        --whole;
    }
    jassert (whole == 0);
    delay.on = fractional > 0.0f;
    delay.alpha = (1.0f - fraction) / (1.0f + fraction);
    reset();
}

void PolyphaseOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        for (auto* direction : { &stage.up, &stage.down })
            std::fill (direction->memory.begin(), direction->memory.end(), Lanes {});
        stage.downDelay = {};
        for (auto& channel : stage.buffer)
            std::fill (channel.begin(), channel.end(), 0.0f);
    }
    delay.lastIn = delay.lastOut = {};
}

namespace
{
// Four lanes as one vector register (the compiler's vector extension: each operation lane by lane,
// rounded as the same operation on one float).
typedef float Vector __attribute__ ((vector_size (16)));
typedef std::int32_t Mask __attribute__ ((vector_size (16)));

inline Vector load (const Lanes& l) noexcept
{
    Vector v;
    std::memcpy (&v, l.data(), sizeof v);
    return v;
}

inline void store (const Vector& v, Lanes& l) noexcept { std::memcpy (l.data(), &v, sizeof v); }

/** One allpass section on four lanes in one register: the same arithmetic as `section`. */
inline Vector section (const Vector& alpha, Vector& memory, const Vector& x) noexcept
{
    const Vector output = alpha * x + memory;
    memory = x - alpha * output;
    return output;
}

/** A direction's sections held in registers through a loop, their number known to the compiler:
    the memories stay in registers instead of going to memory and back for every sample, which is the
    wait that sets a stage's pace (each section's memory feeds the same section's next sample). The
    direct path's extra section acts on its two lanes only. The same operations in the same order as
    the loops for any number of sections. */
template <int shared, bool oneMore>
struct SectionsInRegisters
{
    static constexpr int rowCount = shared + (oneMore ? 1 : 0);
    Vector rows[rowCount], memory[rowCount];

    SectionsInRegisters (const std::vector<Lanes>& rowsIn, const std::vector<Lanes>& memoryIn) noexcept
    {
        for (int r = 0; r < rowCount; ++r)
        {
            rows[r] = load (rowsIn[(size_t) r]);
            memory[r] = load (memoryIn[(size_t) r]);
        }
    }

    Vector run (Vector x) noexcept
    {
        for (int r = 0; r < shared; ++r)
            x = section (rows[r], memory[r], x);
        if constexpr (oneMore)
        {
            const Mask direct = { -1, 0, -1, 0 };
            Vector m = memory[shared];
            const Vector y = section (rows[shared], m, x);
            x = direct ? y : x;
            memory[shared] = direct ? m : memory[shared];
        }
        return x;
    }

    void keep (std::vector<Lanes>& memoryOut) const noexcept
    {
        for (int r = 0; r < rowCount; ++r)
            store (memory[r], memoryOut[(size_t) r]);
    }
};

/** Calls `run (shared, oneMore)` with both as compile-time constants for the section counts the
    shipped designs have (1 to 3 sections both paths share, with or without the direct path's extra
    one); false for any other, which the loops for any number of sections take. */
template <typename Run>
bool withSectionCount (int shared, bool oneMore, Run&& run)
{
    using One = std::integral_constant<int, 1>;
    using Two = std::integral_constant<int, 2>;
    using Three = std::integral_constant<int, 3>;
    switch (shared * 2 + (oneMore ? 1 : 0))
    {
        case 2 * 1 + 1: run (One {}, std::true_type {}); return true;
        case 2 * 2 + 0: run (Two {}, std::false_type {}); return true;
        case 2 * 2 + 1: run (Two {}, std::true_type {}); return true;
        case 2 * 3 + 0: run (Three {}, std::false_type {}); return true;
        case 2 * 3 + 1: run (Three {}, std::true_type {}); return true;
        default: return false;
    }
}

template <int shared, bool oneMore>
void upStereoFixed (const std::vector<Lanes>& rows, std::vector<Lanes>& memory, const float* left, const float* right,
                    float* outLeft, float* outRight, int n) noexcept
{
    SectionsInRegisters<shared, oneMore> sections (rows, memory);
    for (int i = 0; i < n; ++i)
    {
        const Vector x = sections.run (Vector { left[i], left[i], right[i], right[i] });
        outLeft[2 * i] = x[0];
        outLeft[2 * i + 1] = x[1];
        outRight[2 * i] = x[2];
        outRight[2 * i + 1] = x[3];
    }
    sections.keep (memory);
}

template <int shared, bool oneMore>
void downStereoFixed (const std::vector<Lanes>& rows, std::vector<Lanes>& memory, std::array<float, 2>& delayed,
                      const float* inLeft, const float* inRight, float* left, float* right, int n) noexcept
{
    SectionsInRegisters<shared, oneMore> sections (rows, memory);
    float lateLeft = delayed[0], lateRight = delayed[1];
    for (int i = 0; i < n; ++i)
    {
        const Vector x = sections.run (Vector { inLeft[2 * i], inLeft[2 * i + 1], inRight[2 * i], inRight[2 * i + 1] });
        left[i] = (lateLeft + x[0]) * 0.5f;
        right[i] = (lateRight + x[2]) * 0.5f;
        lateLeft = x[1];
        lateRight = x[3];
    }
    delayed = { lateLeft, lateRight };
    sections.keep (memory);
}
} // namespace

void PolyphaseOversampler::upStereo (Stage::Direction& d, const float* left, const float* right, float* outLeft,
                                     float* outRight, int n) noexcept
{
    if (withSectionCount (d.shared, d.directHasOneMore, [&] (auto shared, auto oneMore)
                          { upStereoFixed<shared (), oneMore ()> (d.rows, d.memory, left, right, outLeft, outRight, n); }))
        return;
    const auto shared = (size_t) d.shared;
    for (int i = 0; i < n; ++i)
    {
        Lanes x { left[i], left[i], right[i], right[i] };
        for (size_t r = 0; r < shared; ++r)
            section (d.rows[r], d.memory[r], x);
        if (d.directHasOneMore)
        {
            x[0] = section (d.rows[shared][0], d.memory[shared][0], x[0]);
            x[2] = section (d.rows[shared][2], d.memory[shared][2], x[2]);
        }
        outLeft[2 * i] = x[0];
        outLeft[2 * i + 1] = x[1];
        outRight[2 * i] = x[2];
        outRight[2 * i + 1] = x[3];
    }
}

void PolyphaseOversampler::upMono (Stage::Direction& d, const float* in, float* out, int n) noexcept
{
    // The left channel's lanes.
    constexpr size_t direct = 0, delayed = 1;
    const auto shared = (size_t) d.shared;
    for (int i = 0; i < n; ++i)
    {
        float x = in[i];
        for (size_t r = 0; r < shared; ++r)
            x = section (d.rows[r][direct], d.memory[r][direct], x);
        if (d.directHasOneMore)
            x = section (d.rows[shared][direct], d.memory[shared][direct], x);
        out[2 * i] = x;

        x = in[i];
        for (size_t r = 0; r < shared; ++r)
            x = section (d.rows[r][delayed], d.memory[r][delayed], x);
        out[2 * i + 1] = x;
    }
}

void PolyphaseOversampler::downStereo (Stage::Direction& d, std::array<float, 2>& delayed, const float* inLeft,
                                       const float* inRight, float* left, float* right, int n) noexcept
{
    if (withSectionCount (d.shared, d.directHasOneMore, [&] (auto shared, auto oneMore)
                          { downStereoFixed<shared (), oneMore ()> (d.rows, d.memory, delayed, inLeft, inRight, left, right, n); }))
        return;
    const auto shared = (size_t) d.shared;
    for (int i = 0; i < n; ++i)
    {
        Lanes x { inLeft[2 * i], inLeft[2 * i + 1], inRight[2 * i], inRight[2 * i + 1] };
        for (size_t r = 0; r < shared; ++r)
            section (d.rows[r], d.memory[r], x);
        if (d.directHasOneMore)
        {
            x[0] = section (d.rows[shared][0], d.memory[shared][0], x[0]);
            x[2] = section (d.rows[shared][2], d.memory[shared][2], x[2]);
        }
        left[i] = (delayed[0] + x[0]) * 0.5f;
        right[i] = (delayed[1] + x[2]) * 0.5f;
        delayed[0] = x[1];
        delayed[1] = x[3];
    }
}

void PolyphaseOversampler::downMono (Stage::Direction& d, float& delayed, const float* in, float* out, int n) noexcept
{
    // The left channel's lanes.
    constexpr size_t direct = 0, late = 1;
    const auto shared = (size_t) d.shared;
    for (int i = 0; i < n; ++i)
    {
        float x = in[2 * i];
        for (size_t r = 0; r < shared; ++r)
            x = section (d.rows[r][direct], d.memory[r][direct], x);
        if (d.directHasOneMore)
            x = section (d.rows[shared][direct], d.memory[shared][direct], x);
        const float directOut = x;

        x = in[2 * i + 1];
        for (size_t r = 0; r < shared; ++r)
            x = section (d.rows[r][late], d.memory[r][late], x);
        out[i] = (delayed + directOut) * 0.5f;
        delayed = x;
    }
}

void PolyphaseOversampler::snapToZero (Stage::Direction& d) noexcept
{
    // As the framework's stages do after every block: memories within 1e-8 of zero become zero (both
    // channels, whichever went through), so that a fading signal leaves no denormals behind.
    for (auto& row : d.memory)
        for (auto& v : row)
            if (! (v < -1.0e-8f || v > 1.0e-8f))
                v = 0.0f;
}

juce::dsp::AudioBlock<float> PolyphaseOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const auto channels = std::min<size_t> (input.getNumChannels(), 2);
    int n = (int) input.getNumSamples();
    jassert (n <= maxHostSamples);
    const float* from[2] = { input.getChannelPointer (0), channels > 1 ? input.getChannelPointer (1) : nullptr };
    for (auto& stage : stages)
    {
        float* to[2] = { stage.buffer[0].data(), stage.buffer[1].data() };
        if (channels == 2)
            upStereo (stage.up, from[0], from[1], to[0], to[1], n);
        else
            upMono (stage.up, from[0], to[0], n);
        snapToZero (stage.up);
        from[0] = to[0];
        from[1] = to[1];
        n *= 2;
    }
    // A block refers to its array of channel pointers rather than copying it: the array lives here.
    auto& last = stages.back().buffer;
    raised = { last[0].data(), last[1].data() };
    return juce::dsp::AudioBlock<float> (raised.data(), channels, (size_t) n);
}

void PolyphaseOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto channels = std::min<size_t> (output.getNumChannels(), 2);
    const int hostSamples = (int) output.getNumSamples();
    // Each stage comes down into the buffer of the stage below it, the first into the output.
    for (size_t s = stages.size(); s-- > 0;)
    {
        auto& stage = stages[s];
        const int n = hostSamples << s;
        const float* from[2] = { stage.buffer[0].data(), stage.buffer[1].data() };
        float* to[2];
        if (s == 0)
        {
            to[0] = output.getChannelPointer (0);
            to[1] = channels > 1 ? output.getChannelPointer (1) : nullptr;
        }
        else
        {
            to[0] = stages[s - 1].buffer[0].data();
            to[1] = stages[s - 1].buffer[1].data();
        }
        if (channels == 2)
            downStereo (stage.down, stage.downDelay, from[0], from[1], to[0], to[1], n);
        else
            downMono (stage.down, stage.downDelay[0], from[0], to[0], n);
        snapToZero (stage.down);
    }

    if (delay.on)
        for (size_t ch = 0; ch < channels; ++ch)
        {
            float* x = output.getChannelPointer (ch);
            float lastIn = delay.lastIn[ch], lastOut = delay.lastOut[ch];
            for (int i = 0; i < hostSamples; ++i)
            {
                const float in = x[i];
                lastOut = lastIn + delay.alpha * (in - lastOut);
                lastIn = in;
                x[i] = lastOut;
            }
            delay.lastIn[ch] = lastIn;
            delay.lastOut[ch] = lastOut;
        }
}
} // namespace kolvane
