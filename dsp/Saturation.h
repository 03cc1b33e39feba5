#pragma once

#include "dsp/Memo.h"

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

/** Leaves |x| <= 0.9 alone and bends everything above towards, but never past, 1. */
float driveSoftClip (float x) noexcept;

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

SaturationCurve saturationCurve (int type, float drive) noexcept;

/** One sample through a curve: exactly saturateSample (x, type, drive) for the curve's type and drive. */
float shapeSample (const SaturationCurve& curve, float x) noexcept;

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
