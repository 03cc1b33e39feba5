#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace kolvane
{
/** Polyphase IIR half-band resampling by 2, 4 or 8, built from the framework's filter design with
    the framework's own stage layout, transition widths, stopbands and whole-sample latency (its
    Thiran fractional delay), so that it gives the framework oversampler's samples bit for bit. What
    it does differently is the order of work: a stereo block's two channels, and each sample's two
    allpass paths, run side by side in one loop. Each allpass section waits for the one before it;
    four independent chains fill each other's waits, where the framework runs one channel after the
    other. A block of one channel runs through the first channel's memories alone; the second
    channel's stand still (the framework runs them on from whatever that channel's buffer held). */
class PolyphaseOversampler
{
public:
    /** `stages` 1 to 3 (factors 2, 4, 8); `strongest` selects the framework's steepest filters. */
    PolyphaseOversampler (int stages, bool strongest, int maxHostSamples);

    /** The delay in host samples, a whole number (the fractional part is delayed up to it). */
    float getLatencyInSamples() const noexcept { return latency; }
    void reset() noexcept;

    /** The block (one or two channels) at the raised rate; valid until the next call. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept;
    /** The raised-rate block the last processSamplesUp gave, back down into `output`. */
    void processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept;

private:
    /** One 2x stage: the coefficients of its direct and delayed allpass paths going up and coming
        down, and per channel the sections' memories. The paths' coefficients sit side by side, one
        row per section: [direct, delayed, direct, delayed] for left and right. */
    struct Stage
    {
        struct Direction
        {
            int shared = 0;           // sections both paths have
            bool directHasOneMore = false;
            std::vector<std::array<float, 4>> rows; // shared rows, then the direct path's last one
            std::vector<std::array<float, 4>> memory; // per row: left direct, left delayed, right direct, right delayed
        };
        Direction up, down;
        std::array<float, 2> downDelay {}; // the delayed path's output waiting for the next sample
        std::array<std::vector<float>, 2> buffer; // this stage's output going up, per channel
    };

    static Stage::Direction makeDirection (float transitionWidth, float stopbandDb);
    // The up and down loops each run their sections written out in full: with the sections in one
    // shared helper the compiler laid the loops out so that the showcase at Extreme ran a fifth slower.
    static void upStereo (Stage::Direction&, const float* left, const float* right, float* outLeft, float* outRight, int n) noexcept;
    static void upMono (Stage::Direction&, const float* in, float* out, int n) noexcept;
    static void downStereo (Stage::Direction&, std::array<float, 2>& delay, const float* inLeft, const float* inRight,
                            float* left, float* right, int n) noexcept;
    static void snapToZero (Stage::Direction&) noexcept;
    static void downMono (Stage::Direction&, float& delay, const float* in, float* out, int n) noexcept;

    /** The fractional delay after the filters: a first-order Thiran allpass, as the framework's delay
        line computes it for a delay under two samples. */
    struct FractionalDelay
    {
        float alpha = 0.0f;
        std::array<float, 2> lastIn {}, lastOut {};
        bool on = false;
    };

    std::vector<Stage> stages;
    std::array<float*, 2> raised {};
    FractionalDelay delay;
    float latency = 0.0f;
    int maxHostSamples = 0;
};
} // namespace kolvane
