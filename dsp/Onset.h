#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace kolvane
{
/** Finds where drum hits land in a stereo signal, for the audio trigger that restarts the sequencers.

    The detection function is how far a fast envelope of the signal's power rises above a reference: the
    peaks the same envelope reached up to two milliseconds ago, slowly forgotten. A hit lifts the fast
    envelope within a fraction of a millisecond while the reference still holds the level from before it,
    whatever that was (silence, a pad, the tail of the last hit). The reference is a peak
    rather than an average because a sustained chord's short-term power swings by 20 dB within each period
    of its waveform; against its average, every crest of the waveform would look like a hit. Comparing a
    ratio rather than a level makes the threshold mean the same for a quiet loop and a loud one.

    It is causal and cheap: per sample a few multiplies and compares, no transcendental function (the
    threshold becomes a linear power ratio once per block) and no allocation. */
struct OnsetDetector
{
    /** The threshold is on the detection function: how many dB the fast envelope must rise above the reference. */
    static constexpr float defaultThresholdDb = 8.5f;
    static constexpr float minimumThresholdDb = 3.0f, maximumThresholdDb = 24.0f;

    /** One hit restarts once; a roll at this interval still triggers every hit. */
    static constexpr double minimumIntervalSeconds = 0.05;

    /** A floor under the reference, as an RMS in dBFS: a hit out of silence has to rise the threshold
        above it. So the ratio of two tiny envelopes in near silence (dither, a reverb's last whisper)
        never counts, and a sound fading in from silence is not a hit. */
    static constexpr float floorDb = -60.0f;
    static constexpr float floorPower = 1.0e-6f; // floorDb as a power

    /** The bottom and top of what levelDb() reports. */
    static constexpr float levelRangeDb = 60.0f;

    /** The fast envelope's time constant: short enough to follow a hit's attack within a fraction of a
        millisecond (a causal detector has to answer within about two). */
    static constexpr double fastSeconds = 0.00025;

    /** How long ago the fast envelope was when it enters the reference: the time a hit has to show its
        rise before the reference starts to follow it. */
    static constexpr double referenceDelaySeconds = 0.002;

    /** How fast the reference forgets a peak (time constant of the power). Long enough to bridge the
        crests of a sustained chord's waveform, short enough that by the next hit of a roll at the
        minimum interval the last one's peak has fallen about 14 dB, to where a drum's tail is by then. */
    static constexpr double referenceFallSeconds = 0.015;

    /** The DC blocker's corner: low enough to keep the fundamental of a kick. */
    static constexpr double dcCornerHz = 20.0;

    /** How long a signal must have stood still before a jump for the jump to count as an offset
        switched on or off rather than sound (see blockDc). */
    static constexpr double stillSeconds = 0.005;

    /** Per channel: the DC blocker and the differences it integrates, held back one sample. */
    struct Channel
    {
        float previous = 0.0f; // the last input sample
        float held = 0.0f;     // the difference waiting for the next one to be known
        float blocked = 0.0f;  // the DC blocker's output
        int still = 0;         // how many differences before the held one were still, saturating
    };

    /** The fast envelope's recent past, enough for the reference delay at any common sample rate. */
    static constexpr int historySize = 1024;

    Channel channels[2];
    std::array<float, historySize> history {};
    int historyWrite = 0;
    float fast = 0.0f;      // mean power of the two channels, smoothed
    float reference = 0.0f; // peak of the delayed fast envelope, falling
    float fastCoefficient = 0.0f, referenceFall = 0.0f, dcCoefficient = 0.0f;
    int referenceDelay = 1;
    int stillSamples = 1;
    int minimumIntervalSamples = 1;
    int sinceLastOnset = 0; // samples since the last onset, saturating at the minimum interval
    bool armed = true;

    /** Sets coefficients and resets. */
    void prepare (double sampleRate) noexcept
    {
        const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
        fastCoefficient = (float) (1.0 - std::exp (-1.0 / (fastSeconds * rate)));
        referenceFall = (float) std::exp (-1.0 / (referenceFallSeconds * rate));
        dcCoefficient = (float) std::exp (-6.283185307179586 * dcCornerHz / rate);
        referenceDelay = std::clamp ((int) std::lround (referenceDelaySeconds * rate), 1, historySize - 1);
        stillSamples = std::max (1, (int) std::lround (stillSeconds * rate));
        minimumIntervalSamples = std::max (1, (int) std::lround (minimumIntervalSeconds * rate));
        reset();
    }

    void reset() noexcept
    {
        for (auto& c : channels)
        {
            c = {};
            c.still = stillSamples; // before the first sample, the signal stood still at zero
        }
        history.fill (0.0f);
        historyWrite = 0;
        fast = reference = 0.0f;
        sinceLastOnset = minimumIntervalSamples;
        armed = true;
    }

    /** Runs over n samples of a stereo input (right may be nullptr for mono: then left is used for both);
        writes the offsets (0..n-1, ascending) of detected onsets to `onsets` (capacity `maxOnsets`) and
        returns how many. Onsets beyond the capacity are still detected (the state moves on as if they
        had been reported) but not written or counted. */
    int process (const float* left, const float* right, int n, float thresholdDb, int* onsets, int maxOnsets) noexcept
    {
        if (left == nullptr || n <= 0)
            return 0;
        if (right == nullptr)
            right = left;
        const int capacity = onsets != nullptr ? std::max (maxOnsets, 0) : 0;

        // Re-arming needs the ratio back below half the threshold (in dB), so that the ripple of one hit
        // around the threshold cannot trigger twice once the minimum interval has passed.
        const float triggerRatio = thresholdRatio (thresholdDb);
        const float rearmRatio = std::sqrt (triggerRatio);

        int found = 0;
        for (int i = 0; i < n; ++i)
        {
            const float l = blockDc (channels[0], left[i]);
            const float r = blockDc (channels[1], right[i]);
            fast += fastCoefficient * (0.5f * (l * l + r * r) - fast);
            fast = fast < 1.0e-30f ? 0.0f : fast; // no denormals in long silences

            const float delayed = history[(size_t) ((historyWrite - referenceDelay) & (historySize - 1))];
            history[(size_t) historyWrite] = fast;
            historyWrite = (historyWrite + 1) & (historySize - 1);
            reference = std::max (delayed, reference * referenceFall);
            reference = reference < 1.0e-30f ? 0.0f : reference;

            const float against = reference + floorPower;
            sinceLastOnset = std::min (sinceLastOnset + 1, minimumIntervalSamples);
            if (armed && fast > triggerRatio * against && sinceLastOnset >= minimumIntervalSamples)
            {
                if (found < capacity)
                    onsets[found++] = i;
                armed = false;
                sinceLastOnset = 0;
            }
            else if (! armed && fast < rearmRatio * against)
            {
                armed = true;
            }
        }
        return found;
    }

    /** The detection function's latest value in dB (the fast envelope's rise above the reference), as
        drawn against the threshold; within +-levelRangeDb. */
    float levelDb() const noexcept
    {
        const float ratio = fast / (reference + floorPower);
        return std::clamp (10.0f * std::log10 (std::max (ratio, 1.0e-30f)), -levelRangeDb, levelRangeDb);
    }

    /** The threshold as a power ratio, within the range a user may set; not a number means the default. */
    static float thresholdRatio (float thresholdDb) noexcept
    {
        const float db = std::isfinite (thresholdDb) ? std::clamp (thresholdDb, minimumThresholdDb, maximumThresholdDb)
                                                     : defaultThresholdDb;
        return std::pow (10.0f, db / 10.0f);
    }

private:
    /** One sample through the DC blocker, which integrates the signal's differences with a leak.

        An offset switched on or off is a jump out of a stretch where the signal stood exactly still into
        another; fed to the blocker, it would leave a pulse decaying over milliseconds that looks like a
        hit. Such a jump is absorbed instead: the blocker carries on as if the new level had always been
        there. Knowing that the signal stands still after it costs one sample of delay. Sound does not
        stand exactly still for milliseconds: noise, dither or a quiet note each move it, and a jump with
        the least slope on either side is passed on. Only signals made of nothing but long flat steps (a
        naive square wave below 100 Hz alone, audio sampled and held at a rate below 200 Hz) are lost.
        Non-finite input counts as silence, and absurd levels (beyond +36 dBFS) are clamped so that
        nothing can overflow. */
    float blockDc (Channel& c, float x) const noexcept
    {
        constexpr float stillness = 1.0e-9f; // far below any audio
        x = std::isfinite (x) ? std::clamp (x, -64.0f, 64.0f) : 0.0f;
        const float difference = x - c.previous;
        c.previous = x;
        const bool heldIsStill = std::abs (c.held) <= stillness;
        const bool offsetJump = ! heldIsStill && c.still >= stillSamples && std::abs (difference) <= stillness;
        c.blocked = dcCoefficient * c.blocked + (offsetJump ? 0.0f : c.held);
        c.blocked = std::abs (c.blocked) < 1.0e-15f ? 0.0f : c.blocked;
        c.still = heldIsStill ? std::min (c.still + 1, stillSamples) : 0;
        c.held = difference;
        return c.blocked;
    }
};
} // namespace kolvane
