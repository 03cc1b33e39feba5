#pragma once

namespace kolvane
{
enum SaturationType
{
    saturator = 0,
    overdrive = 1,
    distortion = 2,
    fuzz = 3
};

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

/** Runs the slot on a pair of samples (mono: right follows left). Returns true when the soft clip had to act. */
bool processSaturationSlot (float& left, float& right, bool stereo, const SaturationSettings& s) noexcept;
} // namespace kolvane
