#pragma once

// Exponentials and tanh for the per-sample curves (the saturation slot, the limiter, the bowed
// resonator) and the filter's retuning. The library's float functions are calls the compiler cannot
// vectorise; these are plain arithmetic without branches (selects only), so a loop over a span of them
// becomes SIMD code, and a scalar call gives exactly the same value as the same sample in a vectorised
// loop.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace kolvane
{
/** e^x within about one unit in the last place of std::exp for finite x; below -87 it gives the
    smallest normal number's neighbourhood rather than denormals or 0, above 88 about 1.6e38, never
    infinity. NaN stays NaN. The argument is split as n ln2 + r (|r| <= ln2 / 2, ln2 in two parts so
    that r is exact) and e^r is a degree-7 polynomial. */
inline float expApprox (float x) noexcept
{
    x = x < -87.0f ? -87.0f : x;
    x = x > 88.0f ? 88.0f : x;
    // n = round (x / ln2), without a conversion of a float to an integer (which NaN would make undefined).
    constexpr float roundingBias = 12582912.0f; // 1.5 * 2^23: adding it leaves n in the low bits
    const float biased = x * 1.44269504088896341f + roundingBias;
    const float n = biased - roundingBias;
    const float r = (x - n * 0.693359375f) + n * 2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    const auto exponent = std::bit_cast<std::uint32_t> (biased) - std::bit_cast<std::uint32_t> (roundingBias) + 127u;
    return p * std::bit_cast<float> (exponent << 23);
}

namespace detail
{
/** n, the whole number nearest x, and 2^n, for |x| up to about 1000: adding 1.5 * 2^52 leaves n in the
    low bits, with no conversion of a double to an integer. */
struct WholeAndPower
{
    double n, powerOfTwo;
};

inline WholeAndPower nearestPowerOfTwo (double x) noexcept
{
    constexpr double roundingBias = 6755399441055744.0; // 1.5 * 2^52
    const double biased = x + roundingBias;
    const auto exponent = std::bit_cast<std::uint64_t> (biased) - std::bit_cast<std::uint64_t> (roundingBias) + 1023u;
    return { biased - roundingBias, std::bit_cast<double> (exponent << 52) };
}

/** x = n ln2 + r: n, the whole number nearest x / ln2, and 2^n, for |x| up to about 700. */
inline WholeAndPower splitByLn2 (double x) noexcept { return nearestPowerOfTwo (x * 1.4426950408889634); }

/** 1 / k! for k = 0..highest. */
template <int highest>
inline constexpr std::array<double, highest + 1> inverseFactorials = []
{
    std::array<double, highest + 1> c {};
    double factorial = 1.0;
    for (int k = 0; k <= highest; ++k)
    {
        factorial *= k > 0 ? (double) k : 1.0;
        c[(size_t) k] = 1.0 / factorial;
    }
    return c;
}();

/** e^r from its series to the power `highest`, by Horner's rule from the highest term down. */
template <int highest>
[[gnu::always_inline]] inline double expSeries (double r) noexcept
{
    const auto& c = inverseFactorials<highest>;
    double p = c[(size_t) highest];
    for (int k = highest - 1; k >= 0; --k)
        p = p * r + c[(size_t) k];
    return p;
}
} // namespace detail

/** e^x in double precision to about 1e-10 relative for |x| <= 700 (beyond, the value at +-700; NaN
    stays NaN): x = n ln2 + r and e^r from its series to the eighth power. Rounded to a float, it is
    the nearest float to the true value but in the rarest ties, as the library's float functions are. */
inline double expDouble (double x) noexcept
{
    x = x > 700.0 ? 700.0 : x;
    x = x < -700.0 ? -700.0 : x;
    const auto [n, powerOfTwo] = detail::splitByLn2 (x);
    return detail::expSeries<8> (x - n * 0.6931471805599453) * powerOfTwo;
}

/** 2^x in double precision to about 1e-14 relative for |x| <= 1000 (beyond, the value at +-1000; NaN
    stays NaN): x = n + f with n the whole number nearest x, and 2^f = e^(f ln2) from its series to the
    eleventh power. Rounded to a float, it is the float nearest the true value but in the rarest ties
    (the library's float exp2 is one unit further off for about one float in 18,600); unlike that
    call, a loop of it becomes SIMD code. */
inline double exp2Double (double x) noexcept
{
    x = x > 1000.0 ? 1000.0 : x;
    x = x < -1000.0 ? -1000.0 : x;
    const auto [n, powerOfTwo] = detail::nearestPowerOfTwo (x);
    return detail::expSeries<11> ((x - n) * 0.6931471805599453) * powerOfTwo;
}

/** tanh within 1e-7 of std::tanh everywhere (ends at exactly +-1, NaN stays NaN): an odd polynomial
    below |x| = 0.5, above it 1 - 2 / (e^2|x| + 1) with the sign of x, worked out in double precision
    so that the float it rounds to is the nearest (a float 1 - 2 / (e + 1) is up to two units in the
    last place off there). */
inline float tanhApprox (float x) noexcept
{
    const float z = x * x;
    float p = -5.70498872745e-3f;
    p = p * z + 2.06390887954e-2f;
    p = p * z - 5.37397155531e-2f;
    p = p * z + 1.33314422036e-1f;
    p = p * z - 3.33332819422e-1f;
    const float small = p * z * x + x;
    const float a = std::abs (x);
    const auto large = (float) (1.0 - 2.0 / (expDouble (2.0 * (double) a) + 1.0));
    return a < 0.5f ? small : std::copysign (large, x);
}
} // namespace kolvane
