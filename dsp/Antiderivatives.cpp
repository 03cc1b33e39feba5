#include "dsp/Antiderivatives.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kolvane
{
namespace
{
/** log cosh a without overflow: |a| + log(1 + e^-2|a|) - log 2. */
double logCosh (double a) noexcept
{
    const double m = std::abs (a);
    return m + std::log1p (std::exp (-2.0 * m)) - 0.69314718055994530942;
}

/** The overdrive's three pieces in a = scale * x, by |a|: 2a, (3 - (2 - 3|a|)^2) / 3 and 1, each
    integrated from the end of the one before so the whole is continuous. */
double overdriveIntegral (double m) noexcept
{
    if (m < 1.0 / 3.0)
        return m * m;
    if (m < 2.0 / 3.0)
    {
        const double u = 2.0 - 3.0 * m;
        return 1.0 / 9.0 + (m - 1.0 / 3.0) + (u * u * u - 1.0) / 27.0;
    }
    return 11.0 / 27.0 + (m - 2.0 / 3.0);
}

/** Bit for bit, as the curve is only ever recomputed from the same inputs. */
bool sameCurve (const SaturationCurve& a, const SaturationCurve& b) noexcept
{
    auto bits = [] (float v) { return std::bit_cast<std::uint32_t> (v); };
    return a.type == b.type && bits (a.scale) == bits (b.scale) && bits (a.normal) == bits (b.normal)
        && bits (a.root) == bits (b.root);
}
} // namespace

double shapeAntiderivative (const SaturationCurve& c, double x) noexcept
{
    const double scale = c.scale, normal = c.normal, root = c.root;
    switch (static_cast<SaturationType> (c.type))
    {
        case SaturationType::saturator:
            if (c.normal > 0.0001f)
                return logCosh (scale * x) / (scale * normal * root);
            return 0.5 * x * x / root;
        case SaturationType::overdrive:
            return overdriveIntegral (std::abs (scale * x)) / (scale * root);
        case SaturationType::distortion:
        {
            const double m = std::abs (scale * x);
            return (m <= 1.0 ? 0.5 * m * m : m - 0.5) / (scale * root);
        }
        case SaturationType::fuzz:
        {
            if (c.normal <= 0.0001f)
                return 0.5 * x * x / root;
            const double m = std::abs (scale * x);
            return (m + std::expm1 (-m)) / (scale * normal * root);
        }
        default:
            return 0.5 * x * x;
    }
}

double softClipAntiderivative (double x) noexcept
{
    const double m = std::abs (x);
    if (m <= 0.9)
        return 0.5 * m * m;
    return 0.405 + (m - 0.9) + 0.01 * std::expm1 (-(m - 0.9) / 0.1);
}

float AntialiasedCurve::shape (const SaturationCurve& c, float x) noexcept
{
    // A curve that moved since the last sample (the drive is modulated) takes the previous input's
    // integral afresh, so both ends of the quotient come from the same curve.
    if (! sameCurve (c, curve))
    {
        curve = c;
        previousIntegral = shapeAntiderivative (c, previous);
    }
    const double now = x;
    const double integral = shapeAntiderivative (c, now);
    const double step = now - previous;
    const float y = std::abs (step) > closeInputs ? (float) ((integral - previousIntegral) / step)
                                                  : shapeSample (c, (float) (0.5 * (now + previous)));
    previous = now;
    previousIntegral = integral;
    return y;
}

float AntialiasedCurve::softClip (float x) noexcept
{
    // After a skip (the clip was off) the previous input's integral is worked out afresh, as a moved
    // curve's is: the quotient needs both ends from the same function.
    if (curve.type != softClipIntegral)
    {
        previousIntegral = softClipAntiderivative (previous);
        curve = { softClipIntegral, 0.0f, 0.0f, 0.0f };
    }
    const double now = x;
    const double integral = softClipAntiderivative (now);
    const double step = now - previous;
    const float y = std::abs (step) > closeInputs ? (float) ((integral - previousIntegral) / step)
                                                  : driveSoftClip ((float) (0.5 * (now + previous)));
    previous = now;
    previousIntegral = integral;
    return y;
}
} // namespace kolvane
