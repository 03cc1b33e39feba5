#pragma once

// The raised-rate stages' kernels are built twice on x86-64: for any such processor and with the
// 256-bit vector instructions (AVX2). Neither build contracts a product and a sum into one rounding,
// so both give the same samples bit for bit; which one runs is chosen once, from what the processor
// reports.

namespace kolvane
{
/** Whether the kernels use the wide build now. */
bool wideVectorInstructions() noexcept;

/** Chooses the wide build where the processor has it (the default) or the plain one; returns
    whether the wide one now runs. For tests, which compare the two. */
bool useWideVectorInstructions (bool wanted) noexcept;
} // namespace kolvane

#if defined(__x86_64__)
/** Marks the wide build of a kernel. */
#define KOLVANE_WIDE_VECTORS [[gnu::target ("avx2")]]
#endif
