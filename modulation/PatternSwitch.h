#pragma once

// The rules of switching patterns as they play: which note selects which pattern, and where in a block
// a switch takes effect. The processor keeps the bank and asks these functions.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace kolvane
{
inline constexpr int numPatterns = 12;
inline constexpr int defaultPatternNoteBase = 36; // the octave from MIDI note 36 selects patterns 1 to 12
inline constexpr int highestPatternNoteBase = 127 - (numPatterns - 1);

/** When a requested switch takes effect. */
enum class PatternTiming : int
{
    atOnce = 0,   // at the sample of the request
    nextStep = 1, // where the filter sequencer (or its free LFO) starts its next step
    nextBar = 2   // at the next bar of the song, or of the playing time when the host gives no song position
};
inline constexpr int numPatternTimings = 3;

/** The pattern (0..11) a note-on selects in the octave from `noteBase`, or -1 for a note outside it. */
inline int patternForNote (int note, int noteBase) noexcept
{
    const int index = note - std::clamp (noteBase, 0, highestPatternNoteBase);
    return index >= 0 && index < numPatterns ? index : -1;
}

/** A block's requests to switch pattern, at their samples, in order. */
struct PatternRequests
{
    struct Request
    {
        int sample = 0;
        int index = 0;
    };
    static constexpr int capacity = 16;
    std::array<Request, capacity> at {};
    int count = 0;

    /** Adds a request; beyond the capacity the last one at or before `sample` is replaced, so the block's
        final request always stands (the last one wins). */
    void add (int sample, int index) noexcept
    {
        if (count > 0 && at[(size_t) count - 1].sample == sample)
        {
            at[(size_t) count - 1].index = index;
            return;
        }
        if (count == capacity)
        {
            at[(size_t) count - 1] = { sample, index };
            return;
        }
        at[(size_t) count++] = { sample, index };
    }
};

/** How many samples from now the next bar starts, or nothing when that lies `samplesLeft` or more
    samples away. `beats` is where the song stands now, in quarter notes from its start (or from the
    start of playback), `beatsPerBar` the bar's length and `beatsPerSample` the tempo. A bar line
    between two samples takes effect at the later one; a line within a millionth of a sample of now is
    now, so a position that lands on a bar line never slips a sample by rounding. A switch `carried`
    over from an earlier block also takes a line that fell since that block's last sample: it lies
    between the two blocks and belongs to neither. */
inline std::optional<int> samplesToNextBar (double beats, bool carried, double beatsPerBar, double beatsPerSample,
                                            int samplesLeft) noexcept
{
    if (! (beatsPerBar > 0.0) || ! (beatsPerSample > 0.0) || ! std::isfinite (beats) || samplesLeft <= 0)
        return std::nullopt;
    const double tolerance = beatsPerSample * 1.0e-6;
    const double intoBar = beats - std::floor (beats / beatsPerBar) * beatsPerBar;
    if (intoBar <= (carried ? beatsPerSample - tolerance : tolerance) || beatsPerBar - intoBar <= tolerance)
        return 0;
    const double whole = std::ceil ((beatsPerBar - intoBar) / beatsPerSample - 1.0e-6);
    if (whole >= (double) samplesLeft)
        return std::nullopt;
    return std::max (0, (int) whole);
}
} // namespace kolvane
