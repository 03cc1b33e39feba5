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

namespace
{
/** One step of the quotient (F(x) - F(x0)) / (x - x0), or the curve itself at the midpoint where
    the inputs lie within closeInputs, and the state moved on to x: the rule every antialiased curve
    here follows, with its integral and its curve given. */
template <typename Integral, typename Curve>
float quotientStep (double& previous, double& previousIntegral, float x, Integral integralAt, Curve curveAt) noexcept
{
    const double now = x;
    const double integral = integralAt (now);
    const double step = now - previous;
    const float y = std::abs (step) > AntialiasedCurve::closeInputs ? (float) ((integral - previousIntegral) / step)
                                                                   : curveAt ((float) (0.5 * (now + previous)));
    previous = now;
    previousIntegral = integral;
    return y;
}

/** `midpoint` and the quotient over a run of samples of one curve, each moved from its dry share
    towards its shape by `mix`, the state in registers. */
template <typename Integral, typename Curve>
void shapeMixedRun (AntialiasedCurve& a, float mix, float* x, int n, Integral integralAt, Curve curveAt) noexcept
{
    double previous = a.previous, previousIntegral = a.previousIntegral;
    for (int k = 0; k < n; ++k)
    {
        const float dryPart = (float) (0.5 * (previous + (double) x[k]));
        const float y = quotientStep (previous, previousIntegral, x[k], integralAt, curveAt);
        x[k] = dryPart + mix * (y - dryPart);
    }
    a.previous = previous;
    a.previousIntegral = previousIntegral;
}

/** The run for one curve type, its integral and curve called without a switch. */
template <SaturationType type>
void shapeMixedRun (AntialiasedCurve& a, const SaturationCurve& c, float mix, float* x, int n) noexcept
{
    shapeMixedRun (a, mix, x, n, [&c] (double v) { return integralOf<type> (c, v); },
                   [&c] (float v) { return curves::shape<type> (c, v); });
}
} // namespace

void AntialiasedCurve::takeCurve (const SaturationCurve& c) noexcept
{
    // A curve that moved since the last sample (the drive is modulated) takes the previous input's
    // integral afresh, so both ends of the quotient come from the same curve.
    if (! sameCurve (c, curve))
    {
        curve = c;
        previousIntegral = shapeAntiderivative (c, previous);
    }
}

float AntialiasedCurve::shape (const SaturationCurve& c, float x) noexcept
{
    takeCurve (c);
    return quotientStep (previous, previousIntegral, x, [&c] (double v) { return shapeAntiderivative (c, v); },
                         [&c] (float v) { return shapeSample (c, v); });
}

void AntialiasedCurve::shapeMixed (const SaturationCurve& c, float mix, float* x, int n) noexcept
{
    takeCurve (c);
    switch (static_cast<SaturationType> (c.type))
    {
        case SaturationType::saturator: return shapeMixedRun<SaturationType::saturator> (*this, c, mix, x, n);
        case SaturationType::overdrive: return shapeMixedRun<SaturationType::overdrive> (*this, c, mix, x, n);
        case SaturationType::distortion: return shapeMixedRun<SaturationType::distortion> (*this, c, mix, x, n);
        case SaturationType::fuzz: return shapeMixedRun<SaturationType::fuzz> (*this, c, mix, x, n);
    }
    // A curve that passes its input.
    shapeMixedRun (*this, mix, x, n, [&c] (double v) { return shapeAntiderivative (c, v); },
                   [&c] (float v) { return shapeSample (c, v); });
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
    return quotientStep (previous, previousIntegral, x, softClipAntiderivative, driveSoftClip);
}
} // namespace kolvane
