#pragma once

// The sound behind the step strips: for each sequencer the page draws (the filter, drive, resonator and
// freeze sequencers and the three envelopes), the lowest and highest sample of the input and of the
// output in each quarter of each step, as they passed on the last round of its loop. The audio thread
// writes a span at a time while an editor asks for it; the editor's timer reads.
#include "modulation/StepData.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace kolvane
{
/** The lowest and highest of a stretch of samples. */
struct SampleRange
{
    float low = 0.0f, high = 0.0f;

    static SampleRange of (const float* samples, int n) noexcept
    {
        float low = samples[0], high = samples[0];
        for (int i = 1; i < n; ++i)
        {
            low = std::min (low, samples[i]);
            high = std::max (high, samples[i]);
        }
        return { low, high };
    }

    SampleRange with (const SampleRange& other) const noexcept
    {
        return { std::min (low, other.low), std::max (high, other.high) };
    }
};

struct StepScope
{
    enum Strip
    {
        filter,
        drive,
        resonator,
        freeze,
        envelope1,
        envelope2,
        envelope3,
        numStrips
    };
    static constexpr int slicesPerStep = 4;
    static constexpr int numColumns = maxSteps * slicesPerStep;
    /** A column's values are samples times this, rounded, within -scale..scale. */
    static constexpr int scale = 64;

    /** One column: input low and high, output low and high, each -scale..scale. */
    using Column = std::array<std::int8_t, 4>;

    /** The column of `step` at `position` (0..1) within it. */
    static int columnOf (int step, float position) noexcept
    {
        const int slice = std::clamp ((int) (position * (float) slicesPerStep), 0, slicesPerStep - 1);
        return std::clamp (step, 0, maxSteps - 1) * slicesPerStep + slice;
    }

    /** Adds a stretch of sound to `strip`'s `column` (audio thread): a column it comes back to after
        another starts afresh, so each shows the latest round of the loop. */
    void write (int strip, int column, SampleRange input, SampleRange output) noexcept
    {
        auto& at = writing[(size_t) strip];
        if (at.column == column)
        {
            input = input.with (at.input);
            output = output.with (at.output);
        }
        at = { column, input, output };
        columns[(size_t) strip][(size_t) column].store (pack ({ quantise (input.low), quantise (input.high),
                                                                quantise (output.low), quantise (output.high) }),
                                                        std::memory_order_relaxed);
    }

    /** A column as last written (any thread). */
    Column read (int strip, int column) const noexcept
    {
        return unpack (columns[(size_t) strip][(size_t) column].load (std::memory_order_relaxed));
    }

    static std::int8_t quantise (float sample) noexcept
    {
        if (! std::isfinite (sample))
            return 0;
        return (std::int8_t) std::lround (std::clamp (sample, -1.0f, 1.0f) * (float) scale);
    }

private:
    static std::uint32_t pack (Column c) noexcept
    {
        std::uint32_t bits = 0;
        for (size_t k = 0; k < c.size(); ++k)
            bits |= (std::uint32_t) (std::uint8_t) c[k] << (8 * k);
        return bits;
    }

    static Column unpack (std::uint32_t bits) noexcept
    {
        Column c {};
        for (size_t k = 0; k < c.size(); ++k)
            c[k] = (std::int8_t) (std::uint8_t) (bits >> (8 * k));
        return c;
    }

    struct Writing
    {
        int column = -1;
        SampleRange input, output;
    };
    std::array<Writing, numStrips> writing {};
    std::array<std::array<std::atomic<std::uint32_t>, numColumns>, numStrips> columns {};
};
} // namespace kolvane
