#include "dsp/Saturation.h"
#include "dsp/VectorInstructions.h"

#include <algorithm>
#include <cmath>

namespace kolvane
{
namespace
{
/** A run of samples of one curve: its settings and shape per sample, written so that it vectorises. */
template <SaturationType type, bool stereo>
[[gnu::always_inline]] inline void shapeRun (float* left, float* right, const float* drive, const float* mix, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto curve = curves::make<type> (drive[i]);
        const bool passes = drive[i] < 0.0001f;
        const float l = left[i];
        left[i] = l + mix[i] * ((passes ? l : curves::shape<type> (curve, l)) - l);
        if constexpr (stereo)
        {
            const float r = right[i];
            right[i] = r + mix[i] * ((passes ? r : curves::shape<type> (curve, r)) - r);
        }
    }
}

template <bool stereo>
[[gnu::always_inline]] inline void shapeRun (int type, float* left, float* right, const float* drive, const float* mix, int n) noexcept
{
    switch (static_cast<SaturationType> (type))
    {
        case SaturationType::saturator: return shapeRun<SaturationType::saturator, stereo> (left, right, drive, mix, n);
        case SaturationType::overdrive: return shapeRun<SaturationType::overdrive, stereo> (left, right, drive, mix, n);
        case SaturationType::distortion: return shapeRun<SaturationType::distortion, stereo> (left, right, drive, mix, n);
        case SaturationType::fuzz: return shapeRun<SaturationType::fuzz, stereo> (left, right, drive, mix, n);
    }
    // an unknown type passes the signal
}

template <SaturationType type>
void mixCurveRun (const SaturationCurve& curve, float mix, float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = x[i] + mix * (curves::shape<type> (curve, x[i]) - x[i]);
}

/** The slot after its curve, over n samples: one channel copied to the right, the output gain
    (`gainAt (i)` for sample i), and the soft clip when it is on. Returns true when the clip had to act. */
template <typename GainAt>
[[gnu::always_inline]] inline bool finishSlot (float* left, float* right, int n, bool stereo, GainAt gainAt, bool clip) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float l = left[i], r = stereo ? right[i] : l;
        left[i] = l * gainAt (i);
        right[i] = r * gainAt (i);
    }
    if (! clip)
        return false;

    bool clipped = false;
    for (int i = 0; i < n; ++i)
    {
        clipped |= (std::abs (left[i]) > 0.9f) | (std::abs (right[i]) > 0.9f);
        left[i] = driveSoftClip (left[i]);
        right[i] = driveSoftClip (right[i]);
    }
    return clipped;
}

auto perSample (const float* gain) noexcept
{
    return [gain] (int i) { return gain[i]; };
}

[[gnu::always_inline]] inline bool saturateSpan (float* left, float* right, int n, bool stereo, const SaturationSpan& s) noexcept
{
    if (s.enabled)
        for (int start = 0; start < n;)
        {
            // The curve's type changes only at steps: a span is mostly one run.
            const int type = s.type[start];
            int end = start + 1;
            while (end < n && s.type[end] == type)
                ++end;
            // Below the least drive every curve passes the signal: a run of such samples is left as it is.
            const bool passes = std::all_of (s.drive + start, s.drive + end, [] (float d) { return d < 0.0001f; });
            if (! passes && stereo)
                shapeRun<true> (type, left + start, right + start, s.drive + start, s.mix + start, end - start);
            else if (! passes)
                shapeRun<false> (type, left + start, right + start, s.drive + start, s.mix + start, end - start);
            start = end;
        }
    return finishSlot (left, right, n, stereo, perSample (s.outputGain), s.clip);
}

// Plain and with the wide vector instructions: see dsp/VectorInstructions.h.
bool saturateSpanPlain (float* left, float* right, int n, bool stereo, const SaturationSpan& s) noexcept
{
    return saturateSpan (left, right, n, stereo, s);
}

#if defined(KOLVANE_WIDE_VECTORS)
KOLVANE_WIDE_VECTORS bool saturateSpanWide (float* left, float* right, int n, bool stereo, const SaturationSpan& s) noexcept
{
    return saturateSpan (left, right, n, stereo, s);
}
#else
const auto saturateSpanWide = saturateSpanPlain;
#endif
} // namespace

void mixCurve (const SaturationCurve& curve, float mix, float* x, int n) noexcept
{
    switch (static_cast<SaturationType> (curve.type))
    {
        case SaturationType::saturator: return mixCurveRun<SaturationType::saturator> (curve, mix, x, n);
        case SaturationType::overdrive: return mixCurveRun<SaturationType::overdrive> (curve, mix, x, n);
        case SaturationType::distortion: return mixCurveRun<SaturationType::distortion> (curve, mix, x, n);
        case SaturationType::fuzz: return mixCurveRun<SaturationType::fuzz> (curve, mix, x, n);
    }
    // A curve that passes its input: the same sum as for any other, so a non-finite input ends alike.
    for (int i = 0; i < n; ++i)
        x[i] = x[i] + mix * (x[i] - x[i]);
}

float saturateSample (float x, int type, float drive) noexcept
{
    return shapeSample (saturationCurve (type, drive), x);
}

float saturationOutputGain (float level) noexcept
{
    return std::pow (10.0f, (level * 30.0f - 24.0f) / 20.0f);
}

bool processSaturationSlot (float& left, float& right, bool stereo, const SaturationSettings& s) noexcept
{
    return processSaturationSlot (left, right, stereo, s, saturationCurve (s.type, s.drive));
}

bool processSaturationSlot (float& left, float& right, bool stereo, const SaturationSettings& s,
                            const SaturationCurve& curve) noexcept
{
    if (s.enabled)
    {
        left += s.mix * (shapeSample (curve, left) - left);
        if (stereo)
            right += s.mix * (shapeSample (curve, right) - right);
    }
    return finishSlot (&left, &right, 1, stereo, perSample (&s.outputGain), s.clip);
}

bool processSaturationSpan (float* left, float* right, int n, bool stereo, const SaturationSpan& s) noexcept
{
    return (wideVectorInstructions() ? saturateSpanWide : saturateSpanPlain) (left, right, n, stereo, s);
}

bool processSaturationSteady (float* left, float* right, int n, bool stereo, const SaturationSettings& s,
                              const SaturationCurve& curve) noexcept
{
    // A curve that passes its input (below the least drive, an unknown type) leaves the samples alone,
    // as a span's run of such samples is left.
    if (s.enabled && curve.type >= 0)
    {
        mixCurve (curve, s.mix, left, n);
        if (stereo)
            mixCurve (curve, s.mix, right, n);
    }
    const float gain = s.outputGain;
    return finishSlot (left, right, n, stereo, [gain] (int) { return gain; }, s.clip);
}
} // namespace kolvane
