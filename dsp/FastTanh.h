#pragma once

#include <cmath>

namespace kolvane
{
/** tanh from one exponential: 1 - 2 / (e^2x + 1). Within about 1e-7 of std::tanh over the whole
    range (ends at exactly +-1, NaN stays NaN) at a fraction of the cost of the library's tanh, which
    the limiter, the saturator and the bowed resonator call for every sample and channel. */
inline float tanhFromExp (float x) noexcept
{
    if (x > 9.0f)
        return 1.0f;
    if (x < -9.0f)
        return -1.0f;
    return 1.0f - 2.0f / (std::exp (2.0f * x) + 1.0f);
}
} // namespace kolvane
