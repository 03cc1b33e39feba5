#include "dsp/Saturation.h"

#include <algorithm>
#include <cmath>

namespace kolvane
{
namespace
{
float signOf (float x) noexcept { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }
} // namespace

SaturationCurve saturationCurve (int type, float drive) noexcept
{
    SaturationCurve c;
    c.type = drive < 0.0001f ? -1 : type;
    switch (static_cast<SaturationType> (c.type))
    {
        case SaturationType::saturator:
            c.scale = 19.0f * drive + 1.0f;
            c.normal = std::tanh (c.scale);
            c.root = std::sqrt (drive + 1.0f);
            break;
        case SaturationType::overdrive:
            c.scale = 15.0f * drive + 1.0f;
            c.root = std::sqrt (2.0f * drive + 1.0f);
            break;
        case SaturationType::distortion:
            c.scale = 40.0f * drive + 1.0f;
            c.root = std::sqrt (c.scale);
            break;
        case SaturationType::fuzz:
            c.scale = 50.0f * drive + 1.0f;
            c.normal = 1.0f - std::exp (-c.scale);
            c.root = std::sqrt (drive + 1.0f);
            break;
        default:
            c.type = -1;
            break;
    }
    return c;
}

float shapeSample (const SaturationCurve& c, float x) noexcept
{
    switch (static_cast<SaturationType> (c.type))
    {
        case SaturationType::saturator:
        {
            const float y = c.normal > 0.0001f ? std::tanh (c.scale * x) / c.normal : x;
            return y / c.root;
        }
        case SaturationType::overdrive:
        {
            const float a = c.scale * x;
            const float m = std::abs (a);
            float y;
            if (m < 1.0f / 3.0f)
                y = 2.0f * a;
            else if (m < 2.0f / 3.0f)
            {
                const float u = 2.0f - 3.0f * m;
                y = signOf (a) * (3.0f - u * u) / 3.0f;
            }
            else
                y = signOf (a);
            return y / c.root;
        }
        case SaturationType::distortion:
            return std::clamp (c.scale * x, -1.0f, 1.0f) / c.root;
        case SaturationType::fuzz:
        {
            const float y = c.normal > 0.0001f ? signOf (x) * (1.0f - std::exp (-std::abs (c.scale * x))) / c.normal : x;
            return y / c.root;
        }
        default:
            return x;
    }
}

float saturateSample (float x, int type, float drive) noexcept
{
    return shapeSample (saturationCurve (type, drive), x);
}

float driveSoftClip (float x) noexcept
{
    const float m = std::abs (x);
    if (m <= 0.9f)
        return x;
    return signOf (x) * (0.9f + 0.1f * (1.0f - std::exp (-(m - 0.9f) / 0.1f)));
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
    if (! stereo)
        right = left;

    left *= s.outputGain;
    right *= s.outputGain;

    if (! s.clip)
        return false;

    const bool clipped = std::abs (left) > 0.9f || std::abs (right) > 0.9f;
    left = driveSoftClip (left);
    right = driveSoftClip (right);
    return clipped;
}
} // namespace kolvane
