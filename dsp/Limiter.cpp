#include "dsp/Limiter.h"
#include "dsp/VectorInstructions.h"

namespace kolvane
{
namespace
{
/** The law on each sub-sample with its host sample's gain and ceiling, the factor and the law known
    to the compiler so that a host sample's sub-samples run as one short vector (and, at 1, the host
    samples as a loop that becomes SIMD code). */
template <int factor, LimiterLaw law>
[[gnu::always_inline]] inline void limitRun (float* x, int n, const float* gains, const float* ceilings) noexcept
{
    for (int i = 0; i < n; ++i, x += factor)
        for (int k = 0; k < factor; ++k)
            x[k] = limitSample (law, x[k], gains[i], ceilings[i]);
}

template <LimiterLaw law>
[[gnu::always_inline]] inline void limitRun (float* x, int n, int factor, const float* gains, const float* ceilings) noexcept
{
    switch (factor)
    {
        case 1: return limitRun<1, law> (x, n, gains, ceilings);
        case 2: return limitRun<2, law> (x, n, gains, ceilings);
        case 4: return limitRun<4, law> (x, n, gains, ceilings);
        default: return limitRun<8, law> (x, n, gains, ceilings);
    }
}

#define KOLVANE_LIMIT_BY_LAW                                                                                          \
    if (law == LimiterLaw::hardLimit)                                                                                 \
        limitRun<LimiterLaw::hardLimit> (x, n, factor, gains, ceilings);                                              \
    else                                                                                                              \
        limitRun<LimiterLaw::softClip> (x, n, factor, gains, ceilings);

// Plain and with the wide vector instructions (the soft law's tanh works in double precision, four at
// a time there): see dsp/VectorInstructions.h.
void limitPlain (float* x, int n, int factor, const float* gains, const float* ceilings, LimiterLaw law) noexcept
{
    KOLVANE_LIMIT_BY_LAW
}

#if defined(KOLVANE_WIDE_VECTORS)
KOLVANE_WIDE_VECTORS void limitWide (float* x, int n, int factor, const float* gains, const float* ceilings,
                                     LimiterLaw law) noexcept
{
    KOLVANE_LIMIT_BY_LAW
}
#else
const auto limitWide = limitPlain;
#endif
#undef KOLVANE_LIMIT_BY_LAW
} // namespace

void limitSpan (float* x, int n, int factor, const float* gains, const float* ceilings, LimiterLaw law) noexcept
{
    (wideVectorInstructions() ? limitWide : limitPlain) (x, n, factor, gains, ceilings, law);
}
} // namespace kolvane
