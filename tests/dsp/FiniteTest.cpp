#include "dsp/Finite.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

// The block's peak and its finiteness come from one pass that takes four samples at a time and the
// rest one by one, so every case is tried at each place in a block whose length is not a multiple of four.
TEST (Finite, thePeakIsTheLargestMagnitudeAndAnyNanOrInfinityAnywhereIsSeen)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float odd; bool finite; };
    const Case cases[] {
        { -0.75f, true },                 // a negative sample is the peak by its magnitude
        { -0.0f, true },                   // minus zero is not larger than anything
        { 1.0e-40f, true },                // a denormal
        { nan, false }, { -nan, false }, { inf, false }, { -inf, false },
    };
    for (const int length : { 1, 3, 4, 7, 13 })
        for (int at = 0; at < length; ++at)
            for (const auto& c : cases)
            {
                std::vector<float> samples ((size_t) length, 0.25f);
                samples[0] = length > 1 ? -0.5f : samples[0];
                samples[(size_t) at] = c.odd;
                bool finite = false;
                const float peak = kolvane::finitePeak (samples.data(), length, finite);
                EXPECT_EQ (finite, c.finite) << "length " << length << ", at " << at << ", " << c.odd;
                if (c.finite)
                {
                    float expected = 0.0f;
                    for (const float x : samples)
                        expected = std::max (expected, std::abs (x));
                    EXPECT_EQ (peak, expected) << "length " << length << ", at " << at << ", " << c.odd;
                }
            }
    bool finite = false;
    EXPECT_EQ (kolvane::finitePeak (nullptr, 0, finite), 0.0f);
    EXPECT_TRUE (finite);
}
