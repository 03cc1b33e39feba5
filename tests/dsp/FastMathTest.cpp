#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

using namespace kolvane;

// Every 97th float from 0 to 20 and its negative: all 1.1 billion would take too long, the stride
// still lands in every binade tens of thousands of times.
TEST (FastMath, tanhIsTheNearestFloatToTheTrueValueAndNextToTheLibrarys)
{
    double worstTrue = 0.0, worstLibrary = 0.0;
    for (std::uint32_t bits = 0; bits < std::bit_cast<std::uint32_t> (20.0f); bits += 97)
        for (const float x : { std::bit_cast<float> (bits), -std::bit_cast<float> (bits) })
        {
            const double y = tanhApprox (x);
            worstTrue = std::max (worstTrue, std::abs (y - std::tanh ((double) x)));
            worstLibrary = std::max (worstLibrary, std::abs (y - (double) std::tanh (x)));
        }
    // Rounding the true value to a float costs up to half a unit in the last place (3e-8 below 1).
    EXPECT_LE (worstTrue, 4.0e-8);
    // The library's float tanh is itself up to 1.03e-7 from the true value: two units at most.
    EXPECT_LE (worstLibrary, 1.2e-7);
}

TEST (FastMath, expIsWithinTwoUnitsInTheLastPlace)
{
    double worst = 0.0;
    for (float x = -87.0f; x < 88.0f; x += 0.000731f)
        worst = std::max (worst, std::abs ((double) expApprox (x) / std::exp ((double) x) - 1.0));
    EXPECT_LE (worst, 1.2e-7);
}

// Every 97th float of the filter shapes' exponents (up to +-4; they reach +-2).
TEST (FastMath, exp2RoundedToAFloatIsTheNearestToTheTrueValueAndNextToTheLibrarys)
{
    int notNearest = 0, moreThanOneUnitFromTheLibrary = 0, checked = 0;
    for (std::uint32_t bits = 0; bits < std::bit_cast<std::uint32_t> (4.0f); bits += 97)
        for (const float x : { std::bit_cast<float> (bits), -std::bit_cast<float> (bits) })
        {
            ++checked;
            const auto y = (float) exp2Double (x);
            const long double truth = std::exp2 ((long double) x);
            const float below = std::nextafter (y, 0.0f), above = std::nextafter (y, 1.0e30f);
            if (std::abs ((long double) below - truth) < std::abs ((long double) y - truth)
                || std::abs ((long double) above - truth) < std::abs ((long double) y - truth))
                ++notNearest;
            const float library = std::exp2 (x);
            if (const std::equal_to<float> same; ! same (y, library) && ! same (std::nextafter (y, library), library))
                ++moreThanOneUnitFromTheLibrary;
        }
    EXPECT_GT (checked, 20000000);
    EXPECT_EQ (notNearest, 0);
    EXPECT_EQ (moreThanOneUnitFromTheLibrary, 0);
}

TEST (FastMath, theEndsAndNaN)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float x, tanh; };
    for (const auto& k : { Case { 9.5f, 1.0f }, Case { -30.0f, -1.0f }, Case { inf, 1.0f }, Case { -inf, -1.0f }, Case { 0.0f, 0.0f } })
        EXPECT_EQ (tanhApprox (k.x), k.tanh) << k.x;
    EXPECT_TRUE (std::isnan (tanhApprox (nan)));
    EXPECT_TRUE (std::isnan (expApprox (nan)));
    EXPECT_GT (expApprox (-inf), 0.0f);
    EXPECT_LT (expApprox (-inf), 1.0e-37f);
    EXPECT_TRUE (std::isfinite (expApprox (inf)));
    EXPECT_GT (expApprox (inf), 1.0e38f);
    EXPECT_EQ (expApprox (0.0f), 1.0f);

    EXPECT_TRUE (std::isnan (exp2Double (nan)));
    EXPECT_EQ (exp2Double (inf), std::exp2 (1000.0));
    EXPECT_EQ (exp2Double (-inf), std::exp2 (-1000.0));
    for (const int k : { -1000, -3, 0, 1, 2, 999 })
        EXPECT_EQ (exp2Double (k), std::ldexp (1.0, k)) << k;
}
