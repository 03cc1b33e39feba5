#pragma once

#include "dsp/Antiderivatives.h"
#include "dsp/Limiter.h"
#include "dsp/Saturation.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace kolvane
{
class Resampler;

/** How the nonlinear stages run: Standard at the host's rate (the default, sample for sample the
    plain stages), High, Ultra and Extreme at 2, 4 and 8 times that rate. */
enum class Quality : int
{
    standard = 0,
    high = 1,
    ultra = 2,
    extreme = 3
};
inline constexpr int numQualities = 4;

inline constexpr int qualityFactor (int quality) noexcept { return 1 << quality; }

/** The quality index a stored or requested value stands for (anything out of range is Standard). */
inline int qualityIndex (int value) noexcept { return value >= 0 && value < numQualities ? value : 0; }

/** Whether a factor also takes the static curves through antiderivative anti-aliasing. It averages
    each pair of sub-samples, a gentle treble loss at the raised rate (about -2 dB at 20 kHz at 2x,
    -0.1 dB at 8x), so it is used where oversampling alone cannot reach the alias targets (Ultra and
    Extreme). */
bool qualityUsesAntiderivatives (int quality) noexcept;

/** The resampling filters of one factor, with the antiderivative switch, for tools that compare. */
struct OversamplingDesign
{
    int factor = 2;
    bool linearPhase = false; // FIR linear phase; otherwise polyphase IIR (the shipped choice)
    bool antiderivatives = false;
    bool strongestFilters = true; // the framework's steepest resampling filters, or its lighter ones
};

/** The resampling filters, polyphase IIR for their low latency, as each Quality ships them. */
OversamplingDesign qualityDesign (int quality) noexcept;

/** The weight of the path faded to at `position` (1..length) of a fade of `length` samples: a raised
    cosine from 0 to 1, and 1 from the fade's end on. */
float fadeWeight (int position, int length) noexcept;

/** A stage's stand-in while it has nothing to do at a raised rate: its input, delayed by the whole
    samples its filters would take, so that the host's delay figure still holds and the dry path
    still meets it. It is kept fed while the stage runs, so that it can take over at any sample. */
class StageDelay
{
public:
    static constexpr int capacity = 16; // a power of two above every stage's latency

    void setDelay (int samples) noexcept { delay = std::clamp (samples, 0, capacity - 1); }
    void reset() noexcept;

    /** Takes `n` samples of each channel in without giving any out (right may be null: one channel);
        of those only the last `capacity` are read, since no earlier one can come out again. */
    void feed (const float* left, const float* right, int n) noexcept;
    /** Replaces `n` samples of each channel in place with those `delay` samples earlier. */
    void run (float* left, float* right, int n) noexcept;

private:
    std::array<std::array<float, capacity>, 2> ring {};
    int write = 0, delay = 0;
};

/** Where a raised stage stands between its own output and its stand-in: it fades to the stand-in over
    `fadeLength` host samples while it has nothing to do, rests there (its filters not run), and fades
    back when it has work again, its filters started from silence. A change of mind halfway turns the
    fade round where it stands. */
struct StageRest
{
    StageDelay stand;
    int fadeLength = 441;
    int position = 0;  // 0: the stage's own output alone; fadeLength: the stand-in alone, resting
    bool fresh = true; // reset and not run since: its filters hold nothing worth fading from

    void reset() noexcept
    {
        stand.reset();
        position = 0;
        fresh = true;
    }
    bool resting() const noexcept { return position >= fadeLength; }
    void setFadeLength (int samples) noexcept
    {
        fadeLength = std::max (1, samples);
        position = std::min (position, fadeLength);
    }

    /** Called first for every block or span: a stage that starts out with nothing to do rests at once. */
    void begin (bool idle) noexcept
    {
        if (idle && fresh)
            position = fadeLength;
        fresh = false;
    }

    /** Over `n` samples moves towards the stand-in (idle) or away from it, blending each channel's
        `own` output with its `standIn` at every sample. */
    void blend (float* const* own, const float* const* standIn, int numChannels, int n, bool idle) noexcept;
};

/** The saturation slot at a raised rate for one factor, over a span of host samples: the span goes
    up, the curve, the mix inside the slot, the output gain and the soft clip run on each sub-sample
    with its host sample's settings held, and the result comes back down. A span goes through the
    filters as one block, which is what makes the raised rate affordable; the samples are the same
    as one host sample at a time. */
class OversampledSaturation
{
public:
    /** The longest span the filters take in one go. */
    static constexpr int maxSpan = 64;

    explicit OversampledSaturation (OversamplingDesign);
    ~OversampledSaturation();

    /** Whole host samples the filters delay the slot by. */
    int latency() const noexcept { return latencySamples; }
    void reset() noexcept;
    /** How long the fades to and from a rest last, in host samples. */
    void setFadeLength (int samples) noexcept;

    /** One host sample. Returns true when the soft clip had to act on a sub-sample. */
    bool process (float& left, float& right, bool stereo, const SaturationSettings&, const SaturationCurve&) noexcept;
    /** `n` (at most maxSpan) host samples in place, with each one's settings and curve; with one
        channel the right follows the left. Returns true when the soft clip had to act. */
    bool processSpan (float* left, float* right, int n, bool stereo, const SaturationSettings* settings,
                      const SaturationCurve* curveOf) noexcept;

private:
    std::unique_ptr<Resampler> oversampler;
    OversamplingDesign design;
    int latencySamples = 0;
    void forgetFilters() noexcept; // the filters' and the curves' memories, back to silence

    std::array<AntialiasedCurve, 2> curves, clips;
    StageRest rest;
    std::array<std::array<float, maxSpan>, 2> standIn {}; // the resting path's samples during a fade

    // Each host sample's settings repeated over its sub-samples, and a right channel for one channel's
    // slot to write to: the curves without antiderivatives run as one span at the raised rate.
    static constexpr int maxSubSamples = maxSpan * 8;
    std::array<float, maxSubSamples> subDrive {}, subMix {}, subGain {}, spareRight {};
    std::array<int, maxSubSamples> subType {};
};

/** The limiter's laws at a raised rate for one factor, over a block. The drive gain and ceiling are
    given per host sample and held over its sub-samples. The resampling filters can ring a little
    past the ceiling, so the result is held to the ceiling once more at the host's rate. */
class OversampledLimiter
{
public:
    /** Host samples per pass through the filters; longer blocks go through in pieces. */
    static constexpr int chunk = 256;

    explicit OversampledLimiter (OversamplingDesign);
    ~OversampledLimiter();

    int latency() const noexcept { return latencySamples; }
    void reset() noexcept;
    void setFadeLength (int samples) noexcept;

    /** `numSamples` at most `chunk`. With `on` false the limiter rests (after a fade): the block is
        delayed by the latency, so the host's delay figure still holds. */
    void process (float* const* channels, int numChannels, int numSamples, const float* gains,
                  const float* ceilings, LimiterLaw law, bool on) noexcept;

private:
    std::unique_ptr<Resampler> oversampler;
    OversamplingDesign design;
    int latencySamples = 0;
    StageRest rest;
    std::array<std::array<float, chunk>, 2> standIn {};
};

/** Everything the Quality setting adds to the processing pass (audio thread, except where said):
    every factor's stages built up front, the dry path's delay, and a short crossfade from the old
    path to the new one when the setting changes, so that neither the change of rate nor the change
    of latency clicks. At Standard with no fade running nothing here is used. */
class QualityStages
{
public:
    QualityStages();
    ~QualityStages();

    /** Forgets every filter memory, sets the length of the crossfade and starts at `quality` without
        one (message thread, before playing). */
    void prepare (double sampleRate, int quality) noexcept;
    void reset() noexcept;

    /** The delay the host must be told of at a quality, in samples: the slot's and the limiter's filters. */
    int latency (int quality) const noexcept;

    /** Called once per block with the requested quality. True when this block runs the stages here:
        a raised rate, or a crossfade away from or towards Standard. */
    bool beginBlock (int requested, int numSamples) noexcept;

    /** The saturation slot over `n` (at most OversampledSaturation::maxSpan) samples of the block from
        sample `firstSample` on, each with its settings and curve (the slot runs ahead of the dry path
        over a span, so it says where it is). */
    bool saturateSpan (int firstSample, float* left, float* right, int n, bool stereo, const SaturationSettings* settings,
                       const SaturationCurve* curveOf) noexcept;

    /** Delays the dry path of the current sample to match the chain, then moves to the next sample. */
    void alignDry (float& left, float& right) noexcept;

    /** The limiter over the block, after the mix; gainAt/ceilingAt give each sample's settings. */
    template <typename GainFn, typename CeilingFn>
    void limit (float* const* channels, int numChannels, int numSamples, LimiterLaw law, bool on,
                GainFn&& gainAt, CeilingFn&& ceilingAt) noexcept
    {
        for (int start = 0; start < numSamples; start += OversampledLimiter::chunk)
        {
            const int n = std::min (OversampledLimiter::chunk, numSamples - start);
            for (int i = 0; i < n; ++i)
            {
                gains[(size_t) i] = on ? gainAt() : 1.0f;
                ceilings[(size_t) i] = on ? ceilingAt() : 1.0f;
            }
            limitChunk (channels, numChannels, start, n, law, on);
        }
    }

    int activeQuality() const noexcept { return active; }
    bool fading() const noexcept { return fadeDone < fadeLength; }

private:
    void limitChunk (float* const* channels, int numChannels, int start, int n, LimiterLaw law, bool on) noexcept;
    float weightAt (int sampleInBlock) const noexcept;
    bool saturateAt (int quality, float* left, float* right, int n, bool stereo, const SaturationSettings* settings,
                     const SaturationCurve* curveOf) noexcept;
    void limitAt (int quality, float* const* channels, int numChannels, int n, LimiterLaw law, bool on) noexcept;

    std::vector<std::unique_ptr<OversampledSaturation>> saturation; // per quality; [0] is empty
    std::vector<std::unique_ptr<OversampledLimiter>> limiters;

    static constexpr int dryCapacity = 128; // a power of two above every latency
    std::array<std::array<float, dryCapacity>, 2> dry {};
    int dryWrite = 0;

    std::array<float, OversampledLimiter::chunk> gains {}, ceilings {};
    std::array<std::array<float, OversampledSaturation::maxSpan>, 2> oldPath {}; // the path faded from
    std::array<std::array<float, OversampledLimiter::chunk>, 2> fadeScratch {};

    int active = 0, previous = 0;
    int fadeLength = 441, fadeDone = 441, fadeStartOfBlock = 441;
    int sampleInBlock = 0;
};
} // namespace kolvane
