/*
 * Works out low-pass coefficients for a span of samples, in pieces of at most 64. Each piece first
 * gets rows of shaped cutoff, Q and angle. If cutoff and Q hold one value throughout, one set of
 * coefficients, remembered or newly worked out, fills the output rows; otherwise every sample gets
 * its own. Either way the tuning ends up holding the inputs and coefficients of the piece's last
 * sample, which the next piece or call starts from.
 */
#include "dsp/Filter.h"
#include "dsp/VectorInstructions.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace kolvane
{
namespace
{
/** The longest span retuned in one go; a longer one goes in pieces. */
constexpr int mostSamples = 64;

// With shapedQ false the resonance shape is never read, so it may be null. The choice is fixed at
// compile time and leaves no test inside the loop. For example, 1000 Hz with a shape of 0.5 at
// depth 0 rises one octave to 2000 Hz; at depth 1 it stays at 1000 Hz.
template <bool shapedQ>
inline void tune (const float* unshapedHz, const float* cutoffShape, float cutoffDepth, const float* unshapedQ,
                  const float* resonanceShape, float resonanceDepth, float sampleRate, int n, float* hz, float* q,
                  float* w0) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        hz[i] = shapedCutoffHz (unshapedHz[i], cutoffShape[i], cutoffDepth, sampleRate);
        q[i] = shapedQ ? shapedFilterQ (unshapedQ[i], resonanceShape[i], resonanceDepth) : unshapedQ[i];
        w0[i] = lowPassAngle (hz[i], sampleRate);
    }
}

// Takes sines and cosines already worked out, so that no library call stands in the loop.
inline void coefficients (const float* sn, const float* cs, const float* q, int n, float* b0, float* b1, float* a1,
                          float* a2) noexcept
{
    for (int i = 0; i < n; ++i)
        lowPassFromSineAndCosine (sn[i], cs[i], q[i], b0[i], b1[i], a1[i], a2[i]);
}

// Plain and with the wide vector instructions: see dsp/VectorInstructions.h. The rows never overlap:
// said to the compiler, so that the loops become SIMD code.
#define KOLVANE_TUNING_KERNELS(suffix, attributes)                                                                      \
    attributes void tune##suffix (const float* __restrict unshapedHz, const float* __restrict cutoffShape,            \
                                  float cutoffDepth, const float* __restrict unshapedQ,                                 \
                                  const float* __restrict resonanceShape, float resonanceDepth, float sampleRate,      \
                                  int n, float* __restrict hz, float* __restrict q, float* __restrict w0) noexcept     \
    {                                                                                                                   \
        if (resonanceShape != nullptr)                                                                                  \
            tune<true> (unshapedHz, cutoffShape, cutoffDepth, unshapedQ, resonanceShape, resonanceDepth, sampleRate, n, \
                        hz, q, w0);                                                                                     \
        else                                                                                                            \
            tune<false> (unshapedHz, cutoffShape, cutoffDepth, unshapedQ, nullptr, resonanceDepth, sampleRate, n, hz,   \
                         q, w0);                                                                                        \
    }                                                                                                                   \
    attributes void coefficients##suffix (const float* __restrict sn, const float* __restrict cs,                      \
                                          const float* __restrict q, int n, float* __restrict b0,                       \
                                          float* __restrict b1, float* __restrict a1, float* __restrict a2) noexcept   \
    {                                                                                                                   \
        coefficients (sn, cs, q, n, b0, b1, a1, a2);                                                                    \
    }

// The empty argument leaves these kernels without an attribute.
KOLVANE_TUNING_KERNELS (Plain, )
#if defined(KOLVANE_WIDE_VECTORS)
KOLVANE_TUNING_KERNELS (Wide, KOLVANE_WIDE_VECTORS)
#else
const auto tuneWide = tunePlain;
// Without the wide build both names stand for the plain kernels, so the selection below compiles
// unchanged.
const auto coefficientsWide = coefficientsPlain;
#endif
#undef KOLVANE_TUNING_KERNELS
} // namespace

void tuneLowPassSpan (FilterModule::Tuning& tuning, const float* unshapedHz, const float* cutoffShape, float cutoffDepth,
                      const float* unshapedQ, const float* resonanceShape, float resonanceDepth, float sampleRate, int n,
                      LowPassRows rows) noexcept
{
    // Asked once, so all pieces of a span run the same kernels.
    const bool wide = wideVectorInstructions();
    for (int start = 0; start < n; start += mostSamples)
    {
        // A span of 150 goes as 64, 64 and 22; with n at 0 the loop never runs and the tuning
        // stays as it was.
        const int length = std::min (mostSamples, n - start);
        float hz[mostSamples], q[mostSamples], w0[mostSamples];
        (wide ? tuneWide : tunePlain) (unshapedHz + start, cutoffShape + start, cutoffDepth, unshapedQ + start,
                                       resonanceShape != nullptr ? resonanceShape + start : nullptr, resonanceDepth,
                                       sampleRate, length, hz, q, w0);
        // The output rows move on with the inputs, while the local rows start at 0 for each piece.
        const LowPassRows piece { rows.b0 + start, rows.b1 + start, rows.a1 + start, rows.a2 + start };
        const std::equal_to<float> same;
        // Every sample is compared with the first rather than with its neighbour. A piece of one
        // sample counts as steady; a NaN in a longer one equals nothing and sends it down the
        // per-sample path.
        bool steady = true;
        for (int i = 1; i < length; ++i)
            steady = steady && same (hz[i], hz[0]) && same (q[i], q[0]);
        if (steady)
        {
            // When cutoff and Q match the remembered pair, the coefficients already in the tuning
            // are used. The sample rate is not part of that key, so a new rate needs
            // FilterModule::reset() first.
            if (tuning.inputs.update (hz[0], q[0]))
                lowPassCoefficients (hz[0], q[0], sampleRate, tuning.b0, tuning.b1, tuning.a1, tuning.a2);
            std::fill_n (piece.b0, length, tuning.b0);
            std::fill_n (piece.b1, length, tuning.b1);
            std::fill_n (piece.a1, length, tuning.a1);
            std::fill_n (piece.a2, length, tuning.a2);
            continue;
        }
        // The library's sine and cosine, one sample at a time (see lowPassCoefficients).
        float sn[mostSamples], cs[mostSamples];
        for (int i = 0; i < length; ++i)
        {
            sn[i] = std::sin (w0[i]);
            cs[i] = std::cos (w0[i]);
        }
        (wide ? coefficientsWide : coefficientsPlain) (sn, cs, q, length, piece.b0, piece.b1, piece.a1, piece.a2);
        // Inputs and coefficients must be stored together. If only the inputs were, a following
        // steady piece at this cutoff and Q would find its key unchanged and fill its rows with
        // older coefficients. The result of update is not needed, as the coefficients are copied
        // either way.
        const auto last = (size_t) (length - 1);
        tuning.inputs.update (hz[last], q[last]);
        tuning.b0 = piece.b0[last];
        tuning.b1 = piece.b1[last];
        tuning.a1 = piece.a1[last];
        tuning.a2 = piece.a2[last];
    }
}
} // namespace kolvane
