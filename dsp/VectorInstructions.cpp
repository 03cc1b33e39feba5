#include "dsp/VectorInstructions.h"

namespace kolvane
{
namespace
{
bool processorHasWideVectors() noexcept
{
#if defined(__x86_64__)
    __builtin_cpu_init(); // this may run before the compiler's own start-up code asked the processor
    return __builtin_cpu_supports ("avx2");
#else
    return false;
#endif
}

bool wide = processorHasWideVectors();
} // namespace

bool wideVectorInstructions() noexcept { return wide; }

bool useWideVectorInstructions (bool wanted) noexcept
{
    wide = wanted && processorHasWideVectors();
    return wide;
}
} // namespace kolvane
