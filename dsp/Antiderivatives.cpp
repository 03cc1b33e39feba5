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

namespace
{
/** Each curve's antiderivative on its own, so that a run of one curve calls it without a switch. */
template <SaturationType>
double integralOf (const SaturationCurve& c, double x) noexcept;

template <>
double integralOf<SaturationType::saturator> (const SaturationCurve& c, double x) noexcept
{
    const double scale = c.scale, normal = c.normal, root = c.root;
    if (c.normal > 0.0001f)
        return logCosh (scale * x) / (scale * normal * root);
    return 0.5 * x * x / root;
}

template <>
double integralOf<SaturationType::overdrive> (const SaturationCurve& c, double x) noexcept
{
    const double scale = c.scale, root = c.root;
    return overdriveIntegral (std::abs (scale * x)) / (scale * root);
}

template <>
double integralOf<SaturationType::distortion> (const SaturationCurve& c, double x) noexcept
{
    const double scale = c.scale, root = c.root;
    const double m = std::abs (scale * x);
    return (m <= 1.0 ? 0.5 * m * m : m - 0.5) / (scale * root);
}

template <>
double integralOf<SaturationType::fuzz> (const SaturationCurve& c, double x) noexcept
{
    const double scale = c.scale, normal = c.normal, root = c.root;
    if (c.normal <= 0.0001f)
        return 0.5 * x * x / root;
    const double m = std::abs (scale * x);
    return (m + std::expm1 (-m)) / (scale * normal * root);
}
} // namespace

double shapeAntiderivative (const SaturationCurve& c, double x) noexcept
{
    switch (static_cast<SaturationType> (c.type))
    {
        case SaturationType::saturator: return integralOf<SaturationType::saturator> (c, x);
        case SaturationType::overdrive: return integralOf<SaturationType::overdrive> (c, x);
        case SaturationType::distortion: return integralOf<SaturationType::distortion> (c, x);
        case SaturationType::fuzz: return integralOf<SaturationType::fuzz> (c, x);
        default: return 0.5 * x * x;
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

namespace
{
/** `shape` and `midpoint` over a run of one curve's samples, the state in registers. */
template <SaturationType type>
void shapeMixedRun (AntialiasedCurve& a, const SaturationCurve& c, float mix, float* x, int n) noexcept
{
    double previous = a.previous, previousIntegral = a.previousIntegral;
    for (int k = 0; k < n; ++k)
    {
        const float in = x[k];
        const float dryPart = (float) (0.5 * (previous + (double) in));
        const double now = in;
        const double integral = integralOf<type> (c, now);
        const double step = now - previous;
        const float y = std::abs (step) > AntialiasedCurve::closeInputs ? (float) ((integral - previousIntegral) / step)
                                                                       : curves::shape<type> (c, (float) (0.5 * (now + previous)));
        previous = now;
        previousIntegral = integral;
        x[k] = dryPart + mix * (y - dryPart);
    }
    a.previous = previous;
    a.previousIntegral = previousIntegral;
}
} // namespace

void AntialiasedCurve::shapeMixed (const SaturationCurve& c, float mix, float* x, int n) noexcept
{
    if (! sameCurve (c, curve))
    {
        curve = c;
        previousIntegral = shapeAntiderivative (c, previous);
    }
    switch (static_cast<SaturationType> (c.type))
    {
        case SaturationType::saturator: return shapeMixedRun<SaturationType::saturator> (*this, c, mix, x, n);
        case SaturationType::overdrive: return shapeMixedRun<SaturationType::overdrive> (*this, c, mix, x, n);
        case SaturationType::distortion: return shapeMixedRun<SaturationType::distortion> (*this, c, mix, x, n);
        case SaturationType::fuzz: return shapeMixedRun<SaturationType::fuzz> (*this, c, mix, x, n);
    }
    // A curve that passes its input.
    for (int k = 0; k < n; ++k)
    {
        const float in = x[k];
        const float dryPart = midpoint (in);
        x[k] = dryPart + mix * (shape (c, in) - dryPart);
    }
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
