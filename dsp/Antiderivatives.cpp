#include "dsp/Antiderivatives.h"
#include "dsp/VectorInstructions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace kolvane
{
namespace
{
/** e^x for x in [-80, 0]: x = n ln2 + r with ln2 in two parts (so that r is exact) and e^r from its
    series to the ninth power, within 1e-11 of std::exp relative. The quotient divides a difference
    of integrals by the difference of their inputs, so what counts is the error's slope, not its
    size: a truncated series errs smoothly, and at inputs 1e-6 apart the quotient differs from the
    library's by no more than the rounding of the doubles does (3.6e-9 either way). Plain arithmetic,
    so a loop of it becomes SIMD code. */
inline double expNonPositive (double x) noexcept
{
    const auto [n, powerOfTwo] = detail::splitByLn2 (x);
    return detail::expSeries<9> ((x - n * 0.693147180369123816490) - n * 1.90821492927058770002e-10) * powerOfTwo;
}

/** log w for w in (0.5, 1]: below the square root of one half w is doubled first, then
    2 atanh ((w - 1) / (w + 1)) from its series to the eleventh power (as the exponential above:
    an error under 1e-10 that varies smoothly); exactly 0 at 1. */
inline double logHalfToOne (double w) noexcept
{
    const bool low = w < 0.70710678118654752440;
    const double v = low ? 2.0 * w : w;
    const double s = (v - 1.0) / (v + 1.0);
    const double z = s * s;
    double p = 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    const double l = 2.0 * s + 2.0 * s * z * p;
    return low ? l - 0.69314718055994530942 : l;
}

/** log cosh a without overflow: |a| + log ((1 + e^-2|a|) / 2), zero at 0. Past |a| = 40 the
    exponential no longer reaches the sum's last place and stays at its value there. */
inline double logCosh (double a) noexcept
{
    const double m = std::abs (a);
    const double e = expNonPositive (-2.0 * (m < 40.0 ? m : 40.0));
    return m + logHalfToOne (0.5 + 0.5 * e);
}

/** The overdrive's three pieces in a = scale * x, by |a|: 2a, (3 - (2 - 3|a|)^2) / 3 and 1, each
    integrated from the end of the one before so the whole is continuous. */
inline double overdriveIntegral (double m) noexcept
{
    const double u = 2.0 - 3.0 * m;
    const double middle = 1.0 / 9.0 + (m - 1.0 / 3.0) + (u * u * u - 1.0) / 27.0;
    return m < 1.0 / 3.0 ? m * m : (m < 2.0 / 3.0 ? middle : 11.0 / 27.0 + (m - 2.0 / 3.0));
}

/** Bit for bit, as the curve is only ever recomputed from the same inputs. */
bool sameCurve (const SaturationCurve& a, const SaturationCurve& b) noexcept
{
    auto bits = [] (float v) { return std::bit_cast<std::uint32_t> (v); };
    return a.type == b.type && bits (a.scale) == bits (b.scale) && bits (a.normal) == bits (b.normal)
        && bits (a.root) == bits (b.root);
}

/** A curve's antiderivative as the quotient uses it: an integral G in the variable a = gain * x the
    curve shapes, and the factor that turns G's slope in a into the curve's output, so that
    F (x) = factor * G (gain * x) / gain and (F (x) - F (x0)) / (x - x0) = factor * (G (a) - G (a0)) / (a - a0),
    with no division inside G. */
struct Integral
{
    double gain = 1.0, factor = 1.0;
};

enum class Form
{
    square,     // G = a^2 / 2: a curve that passes its input, scaled
    logCosh,    // the saturator
    overdrive,
    distortion,
    fuzz
};

template <Form form>
inline double integralIn (double a) noexcept
{
    const double m = std::abs (a);
    if constexpr (form == Form::square)
        return 0.5 * a * a;
    else if constexpr (form == Form::logCosh)
        return logCosh (a);
    else if constexpr (form == Form::overdrive)
        return overdriveIntegral (m);
    else if constexpr (form == Form::distortion)
        return m <= 1.0 ? 0.5 * m * m : m - 0.5;
    else
        return m + (expNonPositive (-(m < 80.0 ? m : 80.0)) - 1.0); // the integral of 1 - e^-|a|, times sign
}

/** The form of a curve's integral and its gain and factor. */
Form formOf (const SaturationCurve& c, Integral& integral) noexcept
{
    const double scale = c.scale, normal = c.normal, root = c.root;
    // The saturator and the fuzz shape from the least drive on; below it they pass their input, scaled.
    auto shapingOrSquare = [&] (Form shaping)
    {
        if (c.normal > 0.0001f)
        {
            integral = { scale, 1.0 / (normal * root) };
            return shaping;
        }
        integral = { 1.0, 1.0 / root };
        return Form::square;
    };
    switch (static_cast<SaturationType> (c.type))
    {
        case SaturationType::saturator: return shapingOrSquare (Form::logCosh);
        case SaturationType::overdrive: integral = { scale, 1.0 / root }; return Form::overdrive;
        case SaturationType::distortion: integral = { scale, 1.0 / root }; return Form::distortion;
        case SaturationType::fuzz: return shapingOrSquare (Form::fuzz);
    }
    integral = {};
    return Form::square;
}

double integralAt (Form form, const Integral& integral, double x) noexcept
{
    const double a = integral.gain * x;
    switch (form)
    {
        case Form::square: return integralIn<Form::square> (a);
        case Form::logCosh: return integralIn<Form::logCosh> (a);
        case Form::overdrive: return integralIn<Form::overdrive> (a);
        case Form::distortion: return integralIn<Form::distortion> (a);
        case Form::fuzz: return integralIn<Form::fuzz> (a);
    }
    return 0.0;
}
} // namespace

double shapeAntiderivative (const SaturationCurve& c, double x) noexcept
{
    Integral integral;
    const Form form = formOf (c, integral);
    return integral.factor * integralAt (form, integral, x) / integral.gain;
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
/** A span of host samples of one form, each with its own curve (its gain and factor) and mix, over
    `factor` sub-samples each (or without a mix, `mixes` null: the quotients alone). The integral of
    the sample before each host sample is taken under that host sample's curve; where two inputs lie
    within closeInputs the curve at their midpoint stands for the quotient, its limit. The integrals
    first, then the quotients, each a loop over the whole span without branches; the rare close
    inputs are put right afterwards. */
template <Form form>
[[gnu::always_inline]] inline void quotientSpan (AntialiasedCurve& state, const SaturationCurve* curves, const Integral* integrals,
                                                 const float* mixes, int hostSamples, int factor, float* x) noexcept
{
    constexpr int most = AntialiasedCurve::mostSubSamples;
    const int n = hostSamples * factor;
    double input[most + 1], a[most + 1], g[most + 1], weight[most], q[most];
    float dry[most];

    bool oneCurve = true;
    for (int i = 1; i < hostSamples; ++i)
        oneCurve = oneCurve && sameCurve (curves[i], curves[0]);

    input[0] = state.previous;
    for (int k = 0; k < n; ++k)
        input[k + 1] = x[k];
    for (int i = 0; i < hostSamples; ++i)
        for (int k = i * factor; k < (i + 1) * factor; ++k)
        {
            a[k + 1] = integrals[i].gain * input[k + 1];
            weight[k] = integrals[i].factor;
        }
    for (int k = 1; k <= n; ++k)
        g[k] = integralIn<form> (a[k]);
    // The input before the span under the first curve (a curve that stands still keeps its integral).
    a[0] = integrals[0].gain * input[0];
    g[0] = sameCurve (state.curve, curves[0]) ? state.previousIntegral : integralIn<form> (a[0]);

    // Where the curve moves, each host sample's first quotient starts from the input before it under
    // its own curve.
    double movedA[most], movedG[most];
    const double* before = a;
    const double* integralBefore = g;
    if (! oneCurve)
    {
        double firstA[AntialiasedCurve::mostHostSamples], firstG[AntialiasedCurve::mostHostSamples];
        for (int i = 1; i < hostSamples; ++i)
            firstA[i] = integrals[i].gain * input[i * factor];
        for (int i = 1; i < hostSamples; ++i)
            firstG[i] = integralIn<form> (firstA[i]);
        std::copy_n (a, n, movedA);
        std::copy_n (g, n, movedG);
        for (int i = 1; i < hostSamples; ++i)
        {
            movedA[i * factor] = firstA[i];
            movedG[i * factor] = firstG[i];
        }
        before = movedA;
        integralBefore = movedG;
    }

    for (int k = 0; k < n; ++k)
        q[k] = weight[k] * (g[k + 1] - integralBefore[k]) / (a[k + 1] - before[k]);
    double close = 0.0; // a count, as a double so that the loop is one vector shape
    for (int k = 0; k < n; ++k)
        close += AntialiasedCurve::farApart (input[k], input[k + 1]) ? 0.0 : 1.0;
    for (int k = 0; k < n; ++k)
        dry[k] = (float) (0.5 * (input[k] + input[k + 1]));
    if (close > 0.0)
        for (int k = 0; k < n; ++k)
            if (! AntialiasedCurve::farApart (input[k], input[k + 1]))
                q[k] = shapeSample (curves[k / factor], dry[k]);

    state.previous = input[n];
    state.previousIntegral = g[n];
    state.curve = curves[hostSamples - 1];
    if (mixes == nullptr)
    {
        for (int k = 0; k < n; ++k)
            x[k] = (float) q[k];
        return;
    }
    for (int i = 0; i < hostSamples; ++i)
    {
        const float mix = mixes[i];
        for (int k = i * factor; k < (i + 1) * factor; ++k)
        {
            const float y = (float) q[k];
            x[k] = dry[k] + mix * (y - dry[k]);
        }
    }
}

// The span's loops in two builds, plain and with the wide vector instructions (which take the
// double-precision integrals four at a time): see dsp/VectorInstructions.h.
#define KOLVANE_SPAN_BY_FORM                                                                                          \
    switch (form)                                                                                                     \
    {                                                                                                                 \
        case Form::square: return quotientSpan<Form::square> (state, curves, integrals, mixes, hostSamples, factor, x); \
        case Form::logCosh: return quotientSpan<Form::logCosh> (state, curves, integrals, mixes, hostSamples, factor, x); \
        case Form::overdrive:                                                                                         \
            return quotientSpan<Form::overdrive> (state, curves, integrals, mixes, hostSamples, factor, x);          \
        case Form::distortion:                                                                                        \
            return quotientSpan<Form::distortion> (state, curves, integrals, mixes, hostSamples, factor, x);         \
        case Form::fuzz: return quotientSpan<Form::fuzz> (state, curves, integrals, mixes, hostSamples, factor, x);   \
    }

void spanPlain (Form form, AntialiasedCurve& state, const SaturationCurve* curves, const Integral* integrals, const float* mixes,
                int hostSamples, int factor, float* x) noexcept
{
    KOLVANE_SPAN_BY_FORM
}

#if defined(KOLVANE_WIDE_VECTORS)
KOLVANE_WIDE_VECTORS void spanWide (Form form, AntialiasedCurve& state, const SaturationCurve* curves, const Integral* integrals,
                                    const float* mixes, int hostSamples, int factor, float* x) noexcept
{
    KOLVANE_SPAN_BY_FORM
}
#else
const auto spanWide = spanPlain;
#endif
#undef KOLVANE_SPAN_BY_FORM
} // namespace

float AntialiasedCurve::shape (const SaturationCurve& c, float x) noexcept
{
    shapeSpan (&c, nullptr, 1, 1, &x);
    return x;
}

void AntialiasedCurve::shapeMixed (const SaturationCurve& c, float mix, float* x, int n) noexcept { shapeSpan (&c, &mix, 1, n, x); }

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
    const float y = farApart (previous, now) ? (float) ((integral - previousIntegral) / (now - previous))
                                             : driveSoftClip ((float) (0.5 * (now + previous)));
    previous = now;
    previousIntegral = integral;
    return y;
}

void AntialiasedCurve::shapeSpan (const SaturationCurve* curves, const float* mixes, int hostSamples, int factor, float* x) noexcept
{
    if (hostSamples <= 0 || factor <= 0)
        return;
    if (factor > mostSubSamples)
    {
        // Sub-samples in pieces that fit, a host sample at a time.
        for (int i = 0; i < hostSamples; ++i)
            for (int start = 0; start < factor; start += mostSubSamples)
                shapeSpan (curves + i, mixes != nullptr ? mixes + i : nullptr, 1, std::min (mostSubSamples, factor - start),
                           x + i * factor + start);
        return;
    }
    // As many host samples at a time as fit (the kernel's scratch lives on the audio thread's stack),
    // each piece of one form.
    const int most = std::min (mostHostSamples, mostSubSamples / factor);
    for (int start = 0; start < hostSamples;)
    {
        Integral integrals[mostHostSamples];
        const Form form = formOf (curves[start], integrals[0]);
        int count = 1;
        while (count < most && start + count < hostSamples && formOf (curves[start + count], integrals[count]) == form)
            ++count;
        (wideVectorInstructions() ? spanWide : spanPlain) (form, *this, curves + start, integrals, mixes != nullptr ? mixes + start : nullptr,
                                                  count, factor, x + start * factor);
        start += count;
    }
}

} // namespace kolvane
