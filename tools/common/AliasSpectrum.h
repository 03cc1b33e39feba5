#pragma once

// The strongest alias of a sine through a nonlinear stage, relative to its fundamental.
//
// The sine lies exactly on a bin of a 65536-point transform at 48 kHz, with an odd bin number: every
// harmonic then lies on a bin too, every alias (a harmonic folded at a multiple of the rate) lies on
// a bin that no harmonic of a reasonable order shares, and the output of a stage that has settled is
// periodic in the window, so a plain rectangular window leaks nothing. The floor of the method (a
// sine straight through) is about -140 dB, well below every target.

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace kolvane::alias
{
inline constexpr double sampleRate = 48000.0;
inline constexpr int windowLength = 65536;
inline constexpr int settleLength = 16384;

/** The odd bin nearest a frequency: the sine actually played. */
inline int binNear (double hz)
{
    const int bin = (int) std::lround (hz * windowLength / sampleRate);
    return bin % 2 == 1 ? bin : bin + 1;
}

inline double binHz (int bin) { return bin * sampleRate / windowLength; }

/** In-place radix-2 transform in double precision. */
inline void transform (std::vector<std::complex<double>>& x)
{
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * 3.14159265358979323846 / (double) length;
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto a = x[start + k], b = x[start + k + length / 2] * w;
                x[start + k] = a + b;
                x[start + k + length / 2] = a - b;
                w *= step;
            }
        }
    }
}

struct Measurement
{
    double aliasDb = 0.0; // strongest alias between 20 Hz and 20 kHz, relative to the fundamental
    double aliasHz = 0.0;
    double fundamentalDb = 0.0; // the fundamental's level in dBFS (as a sine's peak)
};

/** Feeds `settleLength + windowLength` samples of a sine at `bin` with peak `amplitude` to `process`
    (which takes a block in place, in order), and measures the last window. `blockSize` splits the
    stream as a host would. */
inline Measurement measure (int bin, double amplitude, const std::function<void (float*, int)>& process,
                            int blockSize = 512)
{
    const int total = settleLength + windowLength;
    std::vector<float> signal ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        const int phase = (int) (((long long) bin * (i % windowLength)) % windowLength);
        signal[(size_t) i] = (float) (amplitude * std::sin (2.0 * 3.14159265358979323846 * phase / windowLength));
    }
    for (int start = 0; start < total; start += blockSize)
        process (signal.data() + start, std::min (blockSize, total - start));

    std::vector<std::complex<double>> spectrum ((size_t) windowLength);
    for (int i = 0; i < windowLength; ++i)
        spectrum[(size_t) i] = signal[(size_t) (settleLength + i)];
    transform (spectrum);

    auto level = [&] (int b) { return 2.0 * std::abs (spectrum[(size_t) b]) / windowLength; };
    Measurement m;
    const double fundamental = std::max (level (bin), 1.0e-30);
    m.fundamentalDb = 20.0 * std::log10 (fundamental);
    double strongest = 1.0e-30;
    const int low = (int) std::ceil (20.0 * windowLength / sampleRate);
    const int high = (int) std::floor (20000.0 * windowLength / sampleRate);
    for (int b = low; b <= high; ++b)
    {
        if (b % bin == 0)
            continue; // a harmonic
        if (level (b) > strongest)
        {
            strongest = level (b);
            m.aliasHz = binHz (b);
        }
    }
    m.aliasDb = 20.0 * std::log10 (strongest / fundamental);
    return m;
}
} // namespace kolvane::alias
