#pragma once

#include "dsp/FastMath.h"
#include "dsp/Memo.h"

#include <cmath>

namespace kolvane
{
enum class SaturationType : int
{
    saturator = 0,
    overdrive = 1,
    distortion = 2,
    fuzz = 3
};
inline constexpr int numSaturationTypes = 4;

/** Shapes one sample with the curve `type` at drive 0..1; the level falls as the drive rises. */
float saturateSample (float x, int type, float drive) noexcept;

/** Output gain of the saturation slot: the 0..1 level spans -24 dB to +6 dB. */
float saturationOutputGain (float level) noexcept;

/** The saturation slot's settings for one sample. */
struct SaturationSettings
{
    float drive = 0.0f;
    int type = 0;
    float mix = 1.0f;
    float outputGain = 1.0f;
    bool enabled = true;
    bool clip = false;
};

/** The parts of a curve that depend only on its type and drive (the gain inside the curve, its
    normalisation, the loudness root), worked out once for both channels and every sample the setting
    stands still. A type of -1 passes the input through (drive below 0.0001, or an unknown type). */
struct SaturationCurve
{
    int type = -1;
    float scale = 1.0f, normal = 1.0f, root = 1.0f;
};

// Each curve as a pair of inline functions (its settings from the drive, a sample through it), so
// that one sample at a time and a span at a time compute the same values, and a span of one type
// becomes SIMD code.
namespace curves
{
inline float signOf (float x) noexcept { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

template <SaturationType>
SaturationCurve make (float drive) noexcept;
template <SaturationType>
float shape (const SaturationCurve&, float x) noexcept;

template <>
inline SaturationCurve make<SaturationType::saturator> (float drive) noexcept
{
    const float scale = 19.0f * drive + 1.0f;
    return { 0, scale, tanhApprox (scale), std::sqrt (drive + 1.0f) };
}
template <>
inline float shape<SaturationType::saturator> (const SaturationCurve& c, float x) noexcept
{
    const float y = c.normal > 0.0001f ? tanhApprox (c.scale * x) / c.normal : x;
    return y / c.root;
}

template <>
inline SaturationCurve make<SaturationType::overdrive> (float drive) noexcept
{
    return { 1, 15.0f * drive + 1.0f, 1.0f, std::sqrt (2.0f * drive + 1.0f) };
}
template <>
inline float shape<SaturationType::overdrive> (const SaturationCurve& c, float x) noexcept
{
    const float a = c.scale * x;
    const float m = std::abs (a);
    const float u = 2.0f - 3.0f * m;
    const float y = m < 1.0f / 3.0f ? 2.0f * a : (m < 2.0f / 3.0f ? signOf (a) * (3.0f - u * u) / 3.0f : signOf (a));
    return y / c.root;
}

template <>
inline SaturationCurve make<SaturationType::distortion> (float drive) noexcept
{
    const float scale = 40.0f * drive + 1.0f;
    return { 2, scale, 1.0f, std::sqrt (scale) };
}
template <>
inline float shape<SaturationType::distortion> (const SaturationCurve& c, float x) noexcept
{
    const float a = c.scale * x;
    return (a < -1.0f ? -1.0f : (a > 1.0f ? 1.0f : a)) / c.root;
}

template <>
inline SaturationCurve make<SaturationType::fuzz> (float drive) noexcept
{
    const float scale = 50.0f * drive + 1.0f;
    return { 3, scale, 1.0f - expApprox (-scale), std::sqrt (drive + 1.0f) };
}
template <>
inline float shape<SaturationType::fuzz> (const SaturationCurve& c, float x) noexcept
{
    const float y = c.normal > 0.0001f ? signOf (x) * (1.0f - expApprox (-std::abs (c.scale * x))) / c.normal : x;
    return y / c.root;
}
} // namespace curves

inline SaturationCurve saturationCurve (int type, float drive) noexcept
{
    if (drive < 0.0001f)
        return {};
    switch (static_cast<SaturationType> (type))
    {
        case SaturationType::saturator: return curves::make<SaturationType::saturator> (drive);
        case SaturationType::overdrive: return curves::make<SaturationType::overdrive> (drive);
        case SaturationType::distortion: return curves::make<SaturationType::distortion> (drive);
        case SaturationType::fuzz: return curves::make<SaturationType::fuzz> (drive);
    }
    return {};
}

/** One sample through a curve: exactly saturateSample (x, type, drive) for the curve's type and drive. */
inline float shapeSample (const SaturationCurve& c, float x) noexcept
{
    switch (static_cast<SaturationType> (c.type))
    {
        case SaturationType::saturator: return curves::shape<SaturationType::saturator> (c, x);
        case SaturationType::overdrive: return curves::shape<SaturationType::overdrive> (c, x);
        case SaturationType::distortion: return curves::shape<SaturationType::distortion> (c, x);
        case SaturationType::fuzz: return curves::shape<SaturationType::fuzz> (c, x);
    }
    return x;
}

/** `n` samples through one curve, each moved towards its shaped value by `mix`: exactly
    x + mix * (shapeSample (curve, x) - x) for each, one loop per curve type so that it vectorises. */
void mixCurve (const SaturationCurve& curve, float mix, float* x, int n) noexcept;

/** Leaves |x| <= 0.9 alone and bends everything above towards, but never past, 1. */
inline float driveSoftClip (float x) noexcept
{
    const float m = std::abs (x);
    const float bent = curves::signOf (x) * (0.9f + 0.1f * (1.0f - expApprox (-(m - 0.9f) / 0.1f)));
    return m <= 0.9f ? x : bent;
}

/** The saturation slot's settings over a span at Standard, a value per sample. */
struct SaturationSpan
{
    const float* drive;
    const int* type;
    const float* mix;
    const float* outputGain;
    bool enabled = true, clip = false;
};

/** The slot over `n` samples (mono: right follows left), exactly as processSaturationSlot sample by
    sample. Returns true when the soft clip had to act. */
bool processSaturationSpan (float* left, float* right, int n, bool stereo, const SaturationSpan& s) noexcept;

/** The slot over `n` samples that all share the settings `s` and their curve (`saturationCurve
    (s.type, s.drive)`; unused while the slot is off): exactly processSaturationSpan with those
    settings at every sample, without working the curve out again for each. */
bool processSaturationSteady (float* left, float* right, int n, bool stereo, const SaturationSettings& s,
                              const SaturationCurve& curve) noexcept;

/** Runs the slot on a pair of samples (mono: right follows left). Returns true when the soft clip had to act. */
bool processSaturationSlot (float& left, float& right, bool stereo, const SaturationSettings& s) noexcept;

/** The same with the curve of s.type and s.drive already worked out. */
bool processSaturationSlot (float& left, float& right, bool stereo, const SaturationSettings& s,
                            const SaturationCurve& curve) noexcept;

/** The saturation module's settings that mostly stand still, worked out only when their inputs move. */
struct SaturationModule
{
    SaturationCurve curve;
    Memo<2> tuning;     // type and drive
    Memo<1> outputGain; // level

    /** The curve for a type and drive. */
    const SaturationCurve& shape (int type, float drive) noexcept
    {
        if (tuning.update (type, drive))
            curve = saturationCurve (type, drive);
        return curve;
    }

    float gain (float level) noexcept { return outputGain (saturationOutputGain, level); }

    void reset() noexcept
    {
        tuning.forget();
        outputGain.forget();
    }
};
} // namespace kolvane
