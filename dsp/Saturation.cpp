#include "dsp/Saturation.h"

#include <algorithm>
#include <cmath>

namespace kolvane
{
namespace
{
float signOf (float x) noexcept { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }
} // namespace

float saturateSample (float x, int type, float drive) noexcept
{
    if (drive < 0.0001f)
        return x;

    switch (type)
    {
        case saturator:
        {
            const float k = 19.0f * drive + 1.0f;
            const float t = std::tanh (k);
            const float y = t > 0.0001f ? std::tanh (k * x) / t : x;
            return y / std::sqrt (drive + 1.0f);
        }
        case overdrive:
        {
            const float a = (15.0f * drive + 1.0f) * x;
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
            return y / std::sqrt (2.0f * drive + 1.0f);
        }
        case distortion:
        {
            const float c = 40.0f * drive + 1.0f;
            const float y = std::clamp (c * x, -1.0f, 1.0f);
            return y / std::sqrt (c);
        }
        case fuzz:
        {
            const float k = 50.0f * drive + 1.0f;
            const float e = std::exp (-k);
            const float y = 1.0f - e > 0.0001f ? signOf (x) * (1.0f - std::exp (-std::abs (k * x))) / (1.0f - e) : x;
            return y / std::sqrt (drive + 1.0f);
        }
        default:
            return x;
    }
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
    const float shapedLeft = saturateSample (left, s.type, s.drive);
    const float shapedRight = stereo ? saturateSample (right, s.type, s.drive) : 0.0f;

    if (s.enabled)
        left += s.mix * (shapedLeft - left);

    if (! stereo)
        right = left;
    else if (s.enabled)
        right += s.mix * (shapedRight - right);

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
