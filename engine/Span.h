#pragma once

// A block is played in spans of up to maxSpanLength samples. For a span the pass first fills in every
// control a module reads (the sequencers and their glides a quiet stretch at a time, one sample at a
// time where a step, a repeat or an event comes; then the envelopes' pull); then each module runs over
// the whole span in the user's order; then the dry/wet mix. A module keeps its own memories, so running
// it over a span gives the same samples as running the chain sample by sample, and a module that is
// off, or a control that stands still, costs nothing per sample.
#include "dsp/Filter.h"
#include "dsp/Freeze.h"
#include "dsp/Quality.h"
#include "dsp/Resonator.h"
#include "dsp/Saturation.h"
#include "modulation/ModuleSequencers.h"
#include "modulation/Pattern.h"

#include <array>
#include <cstdint>

namespace kolvane
{
inline constexpr int maxSpanLength = 64;
static_assert (maxSpanLength <= OversampledSaturation::maxSpan, "a span goes through the Quality filters in one go");
static_assert (maxSpanLength <= maxQuietStretch, "the sequencers' quiet stretches fit in a span");

template <typename T>
using SpanRow = std::array<T, maxSpanLength>;

/** The filter's settings for each sample of a span, the envelopes' pull applied. */
struct FilterControls
{
    SpanRow<float> cutoff {}, cutoffShape {}, resonance {}, resonanceShape {}, mix {};
    float cutoffDepth = 0.0f, resonanceDepth = 0.0f; // the envelopes' largest pull, for the block
    bool sequenced = false;
};

/** The saturation slot's settings for each sample; enabled and clip hold for the block. */
struct SaturationControls
{
    SpanRow<float> drive {}, mix {}, outputGain {};
    SpanRow<int> type {};
};

/** The resonator's settings for each sample. */
struct ResonatorControls
{
    SpanRow<int> leader {}; // the leading step of its sequencer, or -1 where the parameters rule
    SpanRow<const ResonatorRows*> rows {}; // the pattern's rows that step is read from
    SpanRow<int> model {};
    SpanRow<float> hz {}, structure {}, brightness {}, mix {};
};

/** The freeze's settings for each sample, and what happens to its grain before the sample plays. */
struct FreezeControls
{
    enum Flag : std::uint8_t
    {
        reversed = 1,
        mayPlay = 2,
        endGrain = 4, // a step boundary or a restart: the next playing sample takes a new grain
        release = 8,  // the host stopped: the grain is let go
    };
    SpanRow<float> wet {};
    SpanRow<std::uint8_t> flags {};
};

/** Everything the modules read over one span. */
struct SpanControls
{
    int length = 0;
    std::array<bool, 4> runs {}; // by module kind: whether it runs over this span
    SpanRow<float> mix {};
    FilterControls filter;
    SaturationControls saturation;
    ResonatorControls resonator;
    FreezeControls freeze;
};

/** The signal on its way through the chain over one span; with one channel the right follows the left. */
struct SpanAudio
{
    SpanRow<float> left {}, right {};
    int length = 0;
    bool stereo = true;
};

/** The filter over a span: each sample retunes (when its settings moved) and filters. */
void runFilterSpan (FilterModule& filter, const FilterControls& controls, float sampleRate, SpanAudio& audio) noexcept;

/** The saturation slot over a span, at Standard or through the Quality stages (`quality`, null at
    Standard) from sample `firstSample` of the block on. Returns true when the soft clip had to act. */
bool runSaturationSpan (SaturationModule& saturation, QualityStages* quality, int firstSample, const SaturationControls& controls,
                        bool enabled, bool clip, SpanAudio& audio) noexcept;

/** The resonator over a span, mixed into the signal by its own mix. */
void runResonatorSpan (ResonatorState& resonator, const ResonatorControls& controls, SpanAudio& audio) noexcept;

/** The freeze over a span: it records every sample and plays its grain where the wet amount is up. */
void runFreezeSpan (FreezeState& freeze, const FreezeControls& controls, int grainLength, SpanAudio& audio) noexcept;
} // namespace kolvane
