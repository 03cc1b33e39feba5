/*
 * Runs the filter, saturation, resonator and freeze over one span, one function per module. The
 * functions read the control rows sample by sample and work on the channels in SpanAudio in place,
 * so the output of one is the input of the next. What has to outlast a span stays in the module
 * objects passed in, so consecutive spans must reach the same object in playing order. Only the
 * first `length` entries of a row count.
 */
#include "engine/Span.h"

#include <algorithm>
#include <functional>

namespace kolvane
{
namespace
{
/** A low-pass section's memories, held in locals over a span. */
struct LowPassMemory
{
    float x1, x2, y1, y2;
};
} // namespace

void runFilterSpan (FilterModule& filter, const FilterControls& c, float sampleRate, SpanAudio& audio) noexcept
{
    const int n = audio.length;
    // The settings under the shapes change rarely: their exponentials only when they move.
    SpanRow<float> unshapedHz, unshapedQ;
    auto standsStill = [n] (const SpanRow<float>& row)
    {
        const std::equal_to<float> same;
        return std::all_of (row.begin(), row.begin() + n, [&] (float v) { return same (v, row[0]); });
    };
    // The length test comes first because the rows' first entries stand for the whole span. One
    // moving row is enough to send both through the per-sample branch.
    if (n > 0 && standsStill (c.cutoff) && standsStill (c.resonance))
    {
        std::fill_n (unshapedHz.begin(), n, filter.unshapedCutoff (unshapedCutoffHz, c.cutoff[0]));
        std::fill_n (unshapedQ.begin(), n, filter.freeQ (filterQ, c.resonance[0]));
    }
    else
        for (int i = 0; i < n; ++i)
        {
            const auto k = (size_t) i;
            unshapedHz[k] = filter.unshapedCutoff (unshapedCutoffHz, c.cutoff[k]);
            unshapedQ[k] = filter.freeQ (filterQ, c.resonance[k]);
        }
    // The coefficients for each sample; then the sections, sample by sample.
    SpanRow<float> b0, b1, a1, a2;
    tuneLowPassSpan (filter.tuning, unshapedHz.data(), c.cutoffShape.data(), c.cutoffDepth, unshapedQ.data(),
                     c.sequenced ? c.resonanceShape.data() : nullptr, c.resonanceDepth, sampleRate, n,
                     { b0.data(), b1.data(), a1.data(), a2.data() });
    // Must precede keep(), which reads the coefficients at n - 1.
    if (n == 0)
        return;
    // Each sample of a section waits for the one before; the two channels' sections go side by side
    // in one loop, so that each fills the other's wait.
    auto step = [&] (LowPassMemory& m, size_t k, float in)
    {
        // The numerator is symmetric, so b0 also weighs the input two samples back and no b2 row
        // is needed.
        const float y = b0[k] * in + b1[k] * m.x1 + b0[k] * m.x2 - a1[k] * m.y1 - a2[k] * m.y2;
        m.x2 = m.x1;
        m.x1 = in;
        m.y2 = m.y1;
        m.y1 = y;
        // The memories above hold the unmixed input and output, so a moving mix never disturbs the
        // recursion. With in 0.8, y 0.4 and mix 0.25 the result is 0.7.
        return in + c.mix[k] * (y - in);
    };
    // Hands the local memories back for the next span to resume from, and leaves the section with
    // the coefficients of the span's last sample.
    auto keep = [&] (Biquad& section, const LowPassMemory& m)
    {
        section.x1 = m.x1;
        section.x2 = m.x2;
        section.y1 = m.y1;
        section.y2 = m.y2;
        const auto last = (size_t) (n - 1);
        section.b0 = section.b2 = b0[last];
        section.b1 = b1[last];
        section.a1 = a1[last];
        section.a2 = a2[last];
    };
    LowPassMemory left { filter.left.x1, filter.left.x2, filter.left.y1, filter.left.y2 };
    if (! audio.stereo)
    {
        for (int i = 0; i < n; ++i)
            audio.left[(size_t) i] = step (left, (size_t) i, audio.left[(size_t) i]);
        keep (filter.left, left);
        // In mono the right section neither runs nor changes its memories; the right row is simply
        // a copy.
        audio.right = audio.left;
        return;
    }
    LowPassMemory right { filter.right.x1, filter.right.x2, filter.right.y1, filter.right.y2 };
    for (int i = 0; i < n; ++i)
    {
        const auto k = (size_t) i;
        audio.left[k] = step (left, k, audio.left[k]);
        audio.right[k] = step (right, k, audio.right[k]);
    }
    keep (filter.left, left);
    keep (filter.right, right);
}

bool runSaturationSpan (SaturationModule& saturation, QualityStages* quality, int firstSample, const SaturationControls& c,
                        bool enabled, bool clip, SpanAudio& audio) noexcept
{
    auto settingsAt = [&] (size_t k)
    {
        SaturationSettings s;
        s.enabled = enabled;
        s.clip = clip;
        s.drive = c.drive[k];
        s.type = c.type[k];
        s.mix = c.mix[k];
        s.outputGain = c.outputGain[k];
        return s;
    };
    if (quality != nullptr)
    {
        // The raised rates take the span through their filters in one go, each sample with its own settings.
        SpanRow<SaturationSettings> settings;
        SpanRow<SaturationCurve> curves;
        for (int i = 0; i < audio.length; ++i)
        {
            const auto k = (size_t) i;
            settings[k] = settingsAt (k);
            // While the slot is off, the curve the module already holds is passed on instead of a
            // newly shaped one.
            curves[k] = enabled ? saturation.shape (settings[k].type, settings[k].drive) : saturation.curve;
        }
        return quality->saturateSpan (firstSample, audio.left.data(), audio.right.data(), audio.length, audio.stereo,
                                      settings.data(), curves.data());
    }

    const SaturationSpan settings { c.drive.data(), c.type.data(), c.mix.data(), c.outputGain.data(), enabled, clip };
    return processSaturationSpan (audio.left.data(), audio.right.data(), audio.length, audio.stereo, settings);
}

void runResonatorSpan (ResonatorState& resonator, const ResonatorControls& c, SpanAudio& audio) noexcept
{
    // Runs of samples whose model and settings stand still (a step of its sequencer, a parameter at
    // rest) go through the model in one call.
    const std::equal_to<float> same;
    SpanRow<float> outLeft, outRight;
    for (int start = 0; start < audio.length;)
    {
        const auto first = (size_t) start;
        int end = start + 1;
        // The length is tested before the rows are read at `end`. With hz at 110, 110, 220 and the
        // rest still, the runs are samples 0 to 1 and sample 2. The mix is not compared, as it is
        // applied per sample below.
        while (end < audio.length && c.model[(size_t) end] == c.model[first] && same (c.hz[(size_t) end], c.hz[first])
               && same (c.structure[(size_t) end], c.structure[first]) && same (c.brightness[(size_t) end], c.brightness[first]))
            ++end;
        resonator.noteModel (c.model[first]);
        resonateSpan (resonator, c.model[first], &audio.left[first], &audio.right[first], end - start, c.hz[first],
                      c.structure[first], c.brightness[first], &outLeft[first], &outRight[first]);
        start = end;
    }
    // The model wrote to separate rows, so the dry signal is still here to blend. Both channels
    // are processed whatever `stereo` says, so in mono the right row must already match the left.
    for (int i = 0; i < audio.length; ++i)
    {
        const auto k = (size_t) i;
        audio.left[k] += c.mix[k] * (outLeft[k] - audio.left[k]);
        audio.right[k] += c.mix[k] * (outRight[k] - audio.right[k]);
    }
}

void runFreezeSpan (FreezeState& freeze, const FreezeControls& c, int grainLength, SpanAudio& audio) noexcept
{
    for (int i = 0; i < audio.length; ++i)
    {
        const auto k = (size_t) i;
        const auto flags = c.flags[k];
        // Ending the grain comes before the playing test, so a sample flagged endGrain and mayPlay
        // (4 + 2 = 6) takes its new grain at once if its wet amount is above the threshold;
        // otherwise the capture waits for the first later sample that plays.
        if ((flags & FreezeControls::endGrain) != 0)
            freeze.captured = false;
        if ((flags & FreezeControls::release) != 0)
            freeze.release();
        // Recording comes before capture and play, so the incoming sample is stored before the
        // grain is taken.
        freeze.record (audio.left[k], audio.right[k]);
        if ((flags & FreezeControls::mayPlay) != 0 && c.wet[k] > freezeWetThreshold)
        {
            if (! freeze.captured)
                freeze.capture (grainLength);
            freeze.play (audio.left[k], audio.right[k], c.wet[k], (flags & FreezeControls::reversed) != 0);
        }
        // Advances on silent samples too, keeping the recording continuous while no grain plays.
        freeze.advanceWriteIndex();
    }
}
} // namespace kolvane
