#pragma once

// Where the sequencers stand in the host's song. While the lock is on and the host plays and reports
// its position in quarter notes, every sequencer's step and phase follow from that position and the
// shared division, so a pattern lands on the same beats however playback got there. Between blocks the
// position is predicted from the tempo; a block that starts elsewhere is a jump (a loop or a seek), and
// the sequencers are placed anew at its first sample. A host that loops inside a block reports only the
// block's start; when it also reports its loop points, the jump back is placed at the sample where the
// loop ends.
#include "modulation/TempoClock.h"

#include <array>
#include <cmath>
#include <optional>

namespace kolvane
{
/** Whole steps of `division` from the song's start to `ppq` quarter notes. */
inline double songSteps (double ppq, int division) noexcept
{
    return ppq / (divisionWholeNotes[(size_t) clampDivision (division)] * 4.0);
}

/** What restarts the sequencers at their first step: nothing, a note-on at the MIDI input, or a hit in the main input or the sidechain. */
enum class TriggerSource : int
{
    off = 0,
    midi = 1,
    main = 2,
    sidechain = 3
};
inline constexpr int numTriggerSources = 4;

/** Whether a source restarts by hits in the audio (and so has the hit detector listen). */
inline bool listensToAudio (TriggerSource source) noexcept
{
    return source == TriggerSource::main || source == TriggerSource::sidechain;
}

/** A point in a block where the sequencers are placed: at `songSteps` from the song's start, with the
    filter's LFO too when the song's position put them there (a note's restart leaves the LFO alone). */
struct SequencerRestart
{
    int sample = 0;
    double songSteps = 0.0;
    bool fromSong = false;
};

/** The restarts of one block in sample order; a block holds at most `capacity` of them, and later ones
    beyond that are dropped. */
struct SequencerRestarts
{
    static constexpr int capacity = 16;
    std::array<SequencerRestart, capacity> at {};
    int count = 0;

    void add (const SequencerRestart& restart) noexcept
    {
        if (count == capacity)
            return;
        int i = count++;
        for (; i > 0 && at[(size_t) i - 1].sample > restart.sample; --i)
            at[(size_t) i] = at[(size_t) i - 1];
        at[(size_t) i] = restart;
    }

    const SequencerRestart* last() const noexcept { return count > 0 ? &at[(size_t) count - 1] : nullptr; }
};

/** What the host says of its transport at the start of a block. */
struct HostTransport
{
    bool playing = false;
    std::optional<double> ppq;
    double bpm = 120.0;
    bool looping = false;
    double loopStart = 0.0, loopEnd = 0.0;
    double beatsPerBar = 4.0; // quarter notes, from the time signature (4/4 when the host says none)
};

/** The song position in this block, while the lock holds. */
struct SongBlock
{
    bool locked = false;
    double startSteps = 0.0; // the song position at the block's first sample, in steps of the division
};

/** Follows the host's position from block to block (audio thread). */
struct SongFollower
{
    static constexpr double loopEndTolerance = 1.0e-6; // in samples

    bool tracking = false;
    double expectedPpq = 0.0;

    /** Reads one block's transport: adds the block's jumps to `restarts` and says where the block
        starts. Without the lock, a position or a playing host it stops tracking, so the next locked
        block starts with a placement. */
    SongBlock follow (bool lockOn, const HostTransport& host, int numSamples, double sampleRate, int division,
                      SequencerRestarts& restarts) noexcept
    {
        if (! lockOn || ! host.playing || ! host.ppq.has_value() || ! std::isfinite (*host.ppq) || sampleRate <= 0.0)
        {
            tracking = false;
            return {};
        }

        const double ppq = *host.ppq;
        const double ppqPerSample = effectiveTempo (host.bpm) / 60.0 / sampleRate;
        // Hosts round their positions; anything within a sample of the prediction is the same place.
        if (! tracking || std::abs (ppq - expectedPpq) > ppqPerSample)
            restarts.add ({ 0, songSteps (ppq, division), true });
        tracking = true;

        double end = ppq + (double) numSamples * ppqPerSample;
        if (host.looping && host.loopEnd > host.loopStart && ppq < host.loopEnd && end > host.loopEnd)
        {
            // The first sample at or past the loop's end. The quotient of two rounded positions can
            // land a hair above a whole number where the end falls exactly on a sample (320.0000000000074
            // for 320), so a millionth of a sample counts as on it.
            const int k = (int) std::ceil ((host.loopEnd - ppq) / ppqPerSample - loopEndTolerance);
            if (k > 0 && k < numSamples)
            {
                const double target = host.loopStart + (ppq + (double) k * ppqPerSample - host.loopEnd);
                restarts.add ({ k, songSteps (target, division), true });
                end = target + (double) (numSamples - k) * ppqPerSample;
            }
        }
        expectedPpq = end;
        return { true, songSteps (ppq, division) };
    }
};
} // namespace kolvane
