#pragma once

#include <cstddef>
#include <vector>

namespace kolvane
{
/** The free mode's grain length of a new instance, in milliseconds. */
inline constexpr float defaultGrainLengthMs = 100.0f;

/** Below this wet amount the freeze neither captures nor plays. */
inline constexpr float freezeWetThreshold = 0.001f;

/** A four-second capture ring per channel and a grain buffer of the same size. */
struct FreezeState
{
    int ringLength = 0; // B
    std::vector<float> captureLeft, captureRight, grainLeft, grainRight;
    int writeIndex = 0;    // w
    int grainLength = 0;   // G
    int grainPosition = 0; // j
    bool captured = false;
    bool lastGlobalSwitch = false;

    /** Allocates and clears the rings for a sample rate; call off the audio thread. */
    void prepare (double sampleRate);

    /** Zeros the rings and the grain and starts recording afresh, without allocating. */
    void clear() noexcept;

    /** Marks the grain as gone; a new one is taken at the next chance. */
    void release() noexcept
    {
        captured = false;
        grainPosition = 0;
    }

    /** Records one sample of each channel at the write index. */
    void record (float left, float right) noexcept
    {
        captureLeft[(size_t) writeIndex] = left;
        captureRight[(size_t) writeIndex] = right;
    }

    /** Copies the `length` samples recorded before the current one into the grain buffers. */
    void capture (int length) noexcept;

    /** Crossfades the grain into the samples by `wet` and moves the grain on by one sample. */
    void play (float& left, float& right, float wet, bool reverse) noexcept
    {
        const auto index = (size_t) (reverse ? grainLength - 1 - grainPosition : grainPosition);
        left += wet * (grainLeft[index] - left);
        right += wet * (grainRight[index] - right);
        grainPosition = grainPosition + 1 >= grainLength ? 0 : grainPosition + 1;
    }

    /** The write index moves on by one sample, round the ring (without a division at every sample). */
    void advanceWriteIndex() noexcept { writeIndex = writeIndex + 1 >= ringLength ? 0 : writeIndex + 1; }
};

/** Grain length of sync mode: a division (as a whole-note fraction) at a tempo, within 1..B. */
int freezeSyncLength (double wholeNoteFraction, double bpm, double sampleRate, int ringLength) noexcept;

/** Grain length of free mode: milliseconds (at least 10), within 1..B. */
int freezeFreeLength (float grainMs, double sampleRate, int ringLength) noexcept;
} // namespace kolvane
