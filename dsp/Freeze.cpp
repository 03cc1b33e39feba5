/*
 * Sizes and empties the freeze buffers, copies a grain out of the capture ring and turns a note
 * division or milliseconds into a grain length. prepare has to run before capture, which divides
 * by the ring length.
 */
#include "dsp/Freeze.h"

#include <algorithm>
#include <cmath>

namespace kolvane
{
void FreezeState::prepare (double sampleRate)
{
    ringLength = (int) (sampleRate * 4.0);
    // Grains get the ring's full size, so capture never allocates.
    for (auto* buffer : { &captureLeft, &captureRight, &grainLeft, &grainRight })
        buffer->assign ((size_t) ringLength, 0.0f);
    clear();
}

// Keeps the ring length and lastGlobalSwitch.
void FreezeState::clear() noexcept
{
    for (auto* buffer : { &captureLeft, &captureRight, &grainLeft, &grainRight })
        std::fill (buffer->begin(), buffer->end(), 0.0f);
    writeIndex = 0;
    grainLength = 0;
    grainPosition = 0;
    captured = false;
}

void FreezeState::capture (int length) noexcept
{
    captured = true;
    grainPosition = 0;
    grainLength = std::clamp (length, 1, ringLength);

    // The grain ends just before the write index; it wraps at most once, so two copies suffice.
    const int start = (writeIndex + 2 * ringLength - grainLength) % ringLength;
    // With a ring of 10, write index 3 and length 5, start is 8: two samples from 8, then three
    // from 0.
    const int firstRun = std::min (grainLength, ringLength - start);
    const int secondRun = grainLength - firstRun;
    for (auto [ring, grain] : { std::pair { &captureLeft, &grainLeft }, std::pair { &captureRight, &grainRight } })
    {
        std::copy_n (ring->begin() + start, firstRun, grain->begin());
        std::copy_n (ring->begin(), secondRun, grain->begin() + firstRun);
    }
}

int freezeSyncLength (double wholeNoteFraction, double bpm, double sampleRate, int ringLength) noexcept
{
    // A quarter at 120 bpm and 48000 Hz gives 24000 samples.
    const double samples = wholeNoteFraction * 240.0 / std::max (bpm, 1.0) * sampleRate;
    return (int) std::clamp (std::trunc (samples), 1.0, (double) std::max (ringLength, 1));
}

int freezeFreeLength (float grainMs, double sampleRate, int ringLength) noexcept
{
    const float samples = std::max (grainMs, 10.0f) * 0.001f * (float) sampleRate;
    // Clamped before the cast, so a huge length cannot overflow int.
    return (int) std::clamp (std::trunc (samples), 1.0f, (float) std::max (ringLength, 1));
}
} // namespace kolvane
