#include "dsp/Quality.h"
#include "dsp/Oversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace kolvane
{
/** The resampling filters of one design, with the latency rounded up to whole samples by a
    fractional delay so that the dry path can be delayed to match exactly: the polyphase IIR stages
    (the shipped choice; at their strongest about -90 dB stopband going up and -75 dB coming down at
    the stage next to the host's rate, the lighter ones -70 and -60 dB) as the framework designs
    them, run with a stereo block's channels side by side; the linear-phase FIR ones, which only the
    tools that compare designs ask for, the framework's own. */
class Resampler
{
public:
    // Makes exactly one of `iir` and `fir`; the methods below tell which by testing `iir`, so the
    // other has to stay null.
    Resampler (const OversamplingDesign& design, int maxHostSamples)
    {
        // The factor is a power of two and each stage doubles the rate: a factor of 8 gives
        // log2(8) = 3 stages.
        const auto stages = (int) std::lround (std::log2 ((double) design.factor));
        if (design.linearPhase)
        {
            // The last argument asks the framework for a whole-sample latency, which
            // PolyphaseOversampler arranges for itself.
            fir = std::make_unique<juce::dsp::Oversampling<float>> (2, (size_t) stages,
                                                                    juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                                    design.strongestFilters, true);
            // Sizes the buffers here, away from the audio calls, so no later block may be longer
            // than `maxHostSamples`.
            fir->initProcessing ((size_t) maxHostSamples);
        }
        else
            iir = std::make_unique<PolyphaseOversampler> (stages, design.strongestFilters, maxHostSamples);
    }

    float getLatencyInSamples() const noexcept { return iir != nullptr ? iir->getLatencyInSamples() : fir->getLatencyInSamples(); }
    void reset() noexcept { iir != nullptr ? iir->reset() : fir->reset(); }
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& block) noexcept
    {
        return iir != nullptr ? iir->processSamplesUp (block) : fir->processSamplesUp (block);
    }
    // Has to follow processSamplesUp for the same block: the raised samples lie in the
    // oversampler's own buffers, where the caller has worked on them in place, and `block` only
    // receives the result.
    void processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept
    {
        iir != nullptr ? iir->processSamplesDown (block) : fir->processSamplesDown (block);
    }

private:
    std::unique_ptr<PolyphaseOversampler> iir;
    std::unique_ptr<juce::dsp::Oversampling<float>> fir;
};

namespace
{
// The latency is whole already but held as a float; rounding keeps a value such as 3.9999 from
// being cut to 3, which would put the delayed paths one sample off.
int wholeLatency (const Resampler& oversampler)
{
    return (int) std::lround (oversampler.getLatencyInSamples());
}

// Wraps positions in the 128-sample dry ring, negative ones too: write position 2 with a delay of
// 5 gives -3, which masks to 125.
constexpr int dryMask = 127;


/** Whether every host sample of a span has the first one's settings, bit for bit. */
bool steady (const SaturationSettings* settings, int n) noexcept
{
    // Comparing bits makes a NaN equal to itself, where a float comparison would call an
    // unchanging setting unsteady. Reads settings[0], so the span must hold at least one sample.
    const auto bits = [] (float v) { return std::bit_cast<std::uint32_t> (v); };
    const auto& first = settings[0];
    return std::all_of (settings + 1, settings + n, [&] (const SaturationSettings& s)
    {
        return s.enabled == first.enabled && s.clip == first.clip && s.type == first.type && bits (s.drive) == bits (first.drive)
            && bits (s.mix) == bits (first.mix) && bits (s.outputGain) == bits (first.outputGain);
    });
}
} // namespace

bool qualityUsesAntiderivatives (int quality) noexcept
{
    // By measurement (kolvane-alias-report): at 2x the filters alone keep a 1 kHz sine's aliases
    // below -50 dB for every curve; at 4x and 8x the hard curves need both.
    return quality >= static_cast<int> (Quality::ultra);
}

OversamplingDesign qualityDesign (int quality) noexcept
{
    // By measurement as well: the lighter filters leave the alias floor at 2x and 4x where it was
    // (the harmonics that fold at the raised rate set it there) for less latency and work; at 8x
    // the -95 dB target needs the steepest ones.
    return { qualityFactor (quality), false, qualityUsesAntiderivatives (quality),
             quality >= static_cast<int> (Quality::extreme) };
}

// A raised cosine from 0 to 1 with no slope at either end. With a length of 480, position 120
// gives about 0.146, 240 gives 0.5 and 480 gives 1.
float fadeWeight (int position, int length) noexcept
{
    // Also keeps a length of zero from reaching the division below.
    if (position >= length)
        return 1.0f;
    return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) position / (float) length);
}

void StageDelay::reset() noexcept
{
    for (auto& channel : ring)
        channel.fill (0.0f);
    write = 0;
}

// Takes samples in without giving any out, leaving the ring and write position as run() would, so
// that a later run() finds the right past. The inputs are not changed.
void StageDelay::feed (const float* left, const float* right, int n) noexcept
{
    // Only the last `capacity` samples can ever be read back.
    constexpr int mask = capacity - 1;
    for (int i = std::max (0, n - capacity); i < n; ++i)
    {
        ring[0][(size_t) ((write + i) & mask)] = left[i];
        // Without a right channel its ring keeps its old samples, although the write position it
        // shares with the left moves on.
        if (right != nullptr)
            ring[1][(size_t) ((write + i) & mask)] = right[i];
    }
    // Moves on by the full n even when the loop skipped early samples, since the kept ones were
    // stored at positions counted from the span's start.
    write = (write + std::max (0, n)) & mask;
}

// Delays the channels in place by `delay` samples, which must stay below `capacity`: a delay of
// exactly `capacity` would wrap round to the sample just written.
void StageDelay::run (float* left, float* right, int n) noexcept
{
    constexpr int mask = capacity - 1;
    float* channels[2] = { left, right };
    for (size_t ch = 0; ch < 2; ++ch)
    {
        float* x = channels[ch];
        if (x == nullptr)
            continue;
        auto& line = ring[ch];
        for (int i = 0; i < n; ++i)
        {
            const int at = write + i;
            // Stored before the read, so that a delay of 0 gives back the sample itself.
            line[(size_t) (at & mask)] = x[i];
            x[i] = line[(size_t) ((at - delay) & mask)];
        }
    }
    // Moved once, after both channels, because both rings use the same positions.
    write = (write + std::max (0, n)) & mask;
}

void StageRest::blend (float* const* own, const float* const* standIn, int numChannels, int n, bool idle) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // Stepped once per sample and outside the channel loop, so that both channels get the same
        // weight.
        position = idle ? std::min (fadeLength, position + 1) : std::max (0, position - 1);
        const float w = fadeWeight (position, fadeLength);
        for (int ch = 0; ch < numChannels; ++ch)
            own[ch][i] += w * (standIn[ch][i] - own[ch][i]);
    }
}

// Saturation slot --------------------------------------------------------------------------------

OversampledSaturation::OversampledSaturation (OversamplingDesign d)
    : oversampler (std::make_unique<Resampler> (d, maxSpan)), design (d), latencySamples (wholeLatency (*oversampler))
{
    jassert (latencySamples < StageDelay::capacity);
    rest.stand.setDelay (latencySamples);
}

// Defaulted here because destroying the owned Resampler needs its complete type, which this file
// defines.
OversampledSaturation::~OversampledSaturation() = default;

void OversampledSaturation::forgetFilters() noexcept
{
    oversampler->reset();
    for (auto& c : curves)
        c.reset();
    for (auto& c : clips)
        c.reset();
}

void OversampledSaturation::reset() noexcept
{
    forgetFilters();
    rest.reset();
}

void OversampledSaturation::setFadeLength (int samples) noexcept { rest.setFadeLength (samples); }

// One sample as a span of one. `right` is written in mono as well, where it receives a copy of the
// left.
bool OversampledSaturation::process (float& left, float& right, bool stereo, const SaturationSettings& s,
                                     const SaturationCurve& curve) noexcept
{
    return processSpan (&left, &right, 1, stereo, &s, &curve);
}

// Shapes up to `maxSpan` host samples in place, with one setting and one curve per sample, and
// returns whether the clip was driven. `right` must be valid even in mono, because the finished
// left channel is copied into it.
bool OversampledSaturation::processSpan (float* left, float* right, int n, bool stereo, const SaturationSettings* settings,
                                         const SaturationCurve* curveOf) noexcept
{
    if (n <= 0)
        return false;
    float* channels[2] = { left, right };
    const size_t numChannels = stereo ? 2 : 1;

    // With its curve and its clip off over the span the slot has nothing to shape at the raised rate.
    const bool idle = std::none_of (settings, settings + n, [] (const SaturationSettings& s) { return s.enabled || s.clip; });
    rest.begin (idle);
    const bool blending = idle || rest.position > 0;

    // The stand-in's input: the slot's output level on its input (while the slot runs unblended, only
    // what its stand-in keeps).
    float* standInChannels[2] = { standIn[0].data(), stereo ? standIn[1].data() : nullptr };
    // The start index matches the one in StageDelay::feed; earlier entries of the buffer are left
    // stale, and feed does not read them.
    for (size_t ch = 0; ch < numChannels; ++ch)
        for (int i = blending ? 0 : std::max (0, n - StageDelay::capacity); i < n; ++i)
            standInChannels[ch][i] = channels[ch][i] * settings[i].outputGain;
    // At rest the output is the input with gain and delay alone, and the filters do not run. The
    // delay stays so that the slot's latency is the same on or off.
    if (idle && rest.resting())
    {
        for (size_t ch = 0; ch < numChannels; ++ch)
            std::copy_n (standInChannels[ch], n, channels[ch]);
        rest.stand.run (left, stereo ? right : nullptr, n);
        if (! stereo)
            std::copy_n (left, n, right);
        return false;
    }
    if (rest.resting())
        forgetFilters(); // back from a rest: they start from silence, faded in
    if (blending)
        rest.stand.run (standInChannels[0], standInChannels[1], n);
    else
        rest.stand.feed (standInChannels[0], standInChannels[1], n);

    juce::dsp::AudioBlock<float> block (channels, numChannels, (size_t) n);
    auto up = oversampler->processSamplesUp (block);

    bool clipped = false;
    const int factor = design.factor;
    // A SaturationSpan carries one enabled flag and one clip flag for all its samples, so the span
    // route needs both to stay the same.
    const bool alike = std::all_of (settings, settings + n, [first = settings[0]] (const SaturationSettings& s)
                                    { return s.enabled == first.enabled && s.clip == first.clip; });
    if (! design.antiderivatives && steady (settings, n))
    {
        // Settings that stand still over the span: its curve, worked out once, on every sub-sample.
        clipped = processSaturationSteady (up.getChannelPointer (0), stereo ? up.getChannelPointer (1) : spareRight.data(),
                                           n * factor, stereo, settings[0], curveOf[0]);
    }
    else if (! design.antiderivatives && alike && n * factor <= maxSubSamples)
    {
        // The plain curves: every sub-sample with its host sample's settings, as one span of the slot.
        for (int i = 0; i < n; ++i)
        {
            const auto& s = settings[i];
            // Each host sample's settings are repeated over its sub-samples: at a factor of 4,
            // entries 0 to 3 take settings[0] and 4 to 7 take settings[1]. The size check above
            // keeps these writes inside the arrays.
            for (int k = i * factor; k < (i + 1) * factor; ++k)
            {
                const auto j = (size_t) k;
                subDrive[j] = s.drive;
                subType[j] = s.type;
                subMix[j] = s.mix;
                subGain[j] = s.outputGain;
            }
        }
        const SaturationSpan span { subDrive.data(), subType.data(), subMix.data(), subGain.data(), settings[0].enabled,
                                    settings[0].clip };
        clipped = processSaturationSpan (up.getChannelPointer (0), stereo ? up.getChannelPointer (1) : spareRight.data(),
                                         n * factor, stereo, span);
    }
    else
    {
        // With the slot on throughout, the curves take the whole span in one go.
        const bool wholeSpan = design.antiderivatives && alike && settings[0].enabled;
        // Here `subMix` holds one value per host sample, n in all, unlike the one per sub-sample
        // of the branch above.
        if (wholeSpan)
            for (int i = 0; i < n; ++i)
                subMix[(size_t) i] = settings[i].mix;
        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            // Each channel has its own shaper and clipper, since both carry history from one
            // sample to the next.
            float* x = up.getChannelPointer (ch);
            auto& shaper = curves[ch];
            auto& clipper = clips[ch];
            if (wholeSpan)
                shaper.shapeSpan (curveOf, subMix.data(), n, factor, x);
            for (int i = 0; i < n; ++i)
            {
                const auto& s = settings[i];
                const auto& curve = curveOf[i];
                float* sub = x + i * factor;
                // The dry share inside the slot lags with the curve, half a sub-sample.
                if (! wholeSpan)
                {
                    // Samples are taken one host sample at a time here, so the curve may switch on
                    // or off within a span.
                    if (design.antiderivatives && s.enabled)
                        shaper.shapeMixed (curve, s.mix, sub, factor);
                    else if (design.antiderivatives)
                        for (int k = 0; k < factor; ++k)
                        {
                            // Kept in a local because sub[k] is overwritten. The midpoint is asked
                            // for before skip() takes the sample in, so it sees the state the
                            // previous sub-sample left.
                            const float in = sub[k];
                            const float dryPart = shaper.midpoint (in);
                            shaper.skip (in);
                            sub[k] = dryPart;
                        }
                    else if (s.enabled)
                        mixCurve (curve, s.mix, sub, factor);
                }

                // The gain comes before the clip, so it decides how hard the clip is driven: 0.8
                // with a gain of 1.5 reaches it as 1.2 and sets `clipped`.
                for (int k = 0; k < factor; ++k)
                    sub[k] *= s.outputGain;
                // With the clip off, an antiderivative clipper is still handed the last sub-sample
                // of each host sample, gain included, so that its history follows the signal until
                // the clip comes on.
                if (s.clip)
                    for (int k = 0; k < factor; ++k)
                    {
                        // Judged on the level going into the clip, and once set it stays set for
                        // the rest of the span and the other channel.
                        clipped = clipped || std::abs (sub[k]) > 0.9f;
                        sub[k] = design.antiderivatives ? clipper.softClip (sub[k]) : driveSoftClip (sub[k]);
                    }
                else if (design.antiderivatives)
                    clipper.skip (sub[factor - 1]);
            }
        }
    }

    oversampler->processSamplesDown (block);
    if (blending)
        rest.blend (channels, standInChannels, (int) numChannels, n, idle);
    // Copied last, so that the right channel also gets the blended result.
    if (! stereo)
        std::copy_n (left, n, right);
    return clipped;
}

// Limiter ----------------------------------------------------------------------------------------

OversampledLimiter::OversampledLimiter (OversamplingDesign d)
    : oversampler (std::make_unique<Resampler> (d, chunk)), design (d), latencySamples (wholeLatency (*oversampler))
{
    jassert (latencySamples < StageDelay::capacity);
    rest.stand.setDelay (latencySamples);
}

// Defaulted here for the same reason as the saturation's destructor.
OversampledLimiter::~OversampledLimiter() = default;

void OversampledLimiter::reset() noexcept
{
    oversampler->reset();
    rest.reset();
}

void OversampledLimiter::setFadeLength (int samples) noexcept { rest.setFadeLength (samples); }

// Limits at most `chunk` samples in place; longer input has to be cut up by the caller, as the
// rest is left untouched. `gains` and `ceilings` hold one value per host sample, and a ceiling
// must not be negative, because std::clamp needs its lower bound at or below its upper one.
void OversampledLimiter::process (float* const* channels, int numChannels, int numSamples, const float* gains,
                                  const float* ceilings, LimiterLaw law, bool on) noexcept
{
    const auto usedChannels = (size_t) std::clamp (numChannels, 0, 2);
    numSamples = std::clamp (numSamples, 0, chunk);
    if (usedChannels == 0 || numSamples == 0)
        return;
    float* right = usedChannels > 1 ? channels[1] : nullptr;
    const bool idle = ! on;
    rest.begin (idle);
    if (idle && rest.resting())
    {
        // A resting limiter still delays, so that switching it does not move the signal in time.
        rest.stand.run (channels[0], right, numSamples);
        return;
    }
    if (rest.resting())
        oversampler->reset(); // back from a rest: the filters start from silence, faded in
    const bool blending = idle || rest.position > 0;
    float* standInChannels[2] = { standIn[0].data(), right != nullptr ? standIn[1].data() : nullptr };
    if (blending)
    {
        // Copied before the resampling, which writes its result over `channels`.
        for (size_t ch = 0; ch < usedChannels; ++ch)
            std::copy_n (channels[ch], numSamples, standInChannels[ch]);
        rest.stand.run (standInChannels[0], standInChannels[1], numSamples);
    }
    else
        rest.stand.feed (channels[0], right, numSamples);

    juce::dsp::AudioBlock<float> block (channels, usedChannels, (size_t) numSamples);
    auto up = oversampler->processSamplesUp (block);
    // When switched off but still fading out, the signal passes the filters unlimited while the
    // blend moves to the plain delay.
    if (on)
        for (size_t ch = 0; ch < usedChannels; ++ch)
            limitSpan (up.getChannelPointer (ch), numSamples, design.factor, gains, ceilings, law);
    // The filters can overshoot on the way down: sub-samples held to 0.9 may come out at 0.93,
    // which the clamp at the end brings back to 0.9.
    oversampler->processSamplesDown (block);
    if (blending)
        rest.blend (channels, standInChannels, (int) usedChannels, numSamples, idle);
    // The ceiling holds through a fade as well: the stand-in was never limited.
    if (on)
        for (size_t ch = 0; ch < usedChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                channels[ch][i] = std::clamp (channels[ch][i], -ceilings[i], ceilings[i]);
}

// The pass's stages ------------------------------------------------------------------------------

QualityStages::QualityStages()
{
    // Entry 0 stays null because quality 0 has no stages, which is why the loops start at 1 and
    // the other methods test for 0 before using an entry. Building every quality here leaves a
    // later switch with just an index to change.
    saturation.resize (numQualities);
    limiters.resize (numQualities);
    for (int q = 1; q < numQualities; ++q)
    {
        const auto design = qualityDesign (q);
        saturation[(size_t) q] = std::make_unique<OversampledSaturation> (design);
        limiters[(size_t) q] = std::make_unique<OversampledLimiter> (design);
        // alignDry looks this far back into the dry ring.
        jassert (saturation[(size_t) q]->latency() < dryCapacity);
    }
}

QualityStages::~QualityStages() = default;

// Must run before the first block: it sets the fade length for all stages and starts on `quality`
// directly, with no crossfade.
void QualityStages::prepare (double sampleRate, int quality) noexcept
{
    // Ten milliseconds, 480 samples at 48 kHz, and never zero.
    fadeLength = std::max (1, (int) std::lround (sampleRate * 0.01));
    // A fade position at its full length means that no fade is running.
    fadeDone = fadeStartOfBlock = fadeLength;
    for (int q = 1; q < numQualities; ++q)
    {
        saturation[(size_t) q]->setFadeLength (fadeLength);
        limiters[(size_t) q]->setFadeLength (fadeLength);
    }
    active = previous = qualityIndex (quality);
    reset();
}

// Empties the audio memories but keeps the chosen quality and the crossfade's position. The dry
// ring's write position can stay where it is, since every entry is zero.
void QualityStages::reset() noexcept
{
    for (int q = 1; q < numQualities; ++q)
    {
        saturation[(size_t) q]->reset();
        limiters[(size_t) q]->reset();
    }
    for (auto& channel : dry)
        channel.fill (0.0f);
}

int QualityStages::latency (int quality) const noexcept
{
    const int q = qualityIndex (quality);
    if (q == 0)
        return 0;
    // The two stages run one after the other, so their delays add up.
    return saturation[(size_t) q]->latency() + limiters[(size_t) q]->latency();
}

// Starts a crossfade if the quality changed and fixes the fade position for the block. Returns
// false only at quality 0 with no fade to finish, when nothing here needs oversampling or mixing.
bool QualityStages::beginBlock (int requested, int numSamples) noexcept
{
    const int wanted = qualityIndex (requested);
    // A request that arrives during a fade is not stored; it takes effect if it is still being
    // made once the fade is over. Changing paths earlier would cut off the old one while it can be
    // heard.
    if (! fading() && wanted != active)
    {
        previous = active;
        active = wanted;
        // The stage may still hold sound from when it was last in use.
        if (active != 0)
        {
            saturation[(size_t) active]->reset();
            limiters[(size_t) active]->reset();
        }
        if (previous == 0)
            for (auto& channel : dry) // not kept up to date at Standard
                channel.fill (0.0f);
        fadeDone = 0;
    }
    // The start is stored before `fadeDone` jumps ahead by the whole block, so saturation, dry
    // path and limiter can each work out the same weights in their own passes. With a fade of 480
    // and blocks of 256, blocks start at 0, 256 and 480.
    fadeStartOfBlock = fadeDone;
    fadeDone = std::min (fadeLength, fadeDone + std::max (0, numSamples));
    sampleInBlock = 0;
    return active != 0 || fadeStartOfBlock < fadeLength;
}

float QualityStages::weightAt (int sample) const noexcept
{
    // The added 1 makes the first sample of a fade already take a step, and sample 479 of a
    // 480-sample fade reach a weight of 1.
    return fadeWeight (fadeStartOfBlock + sample + 1, fadeLength);
}

bool QualityStages::saturateAt (int quality, float* left, float* right, int n, bool stereo, const SaturationSettings* settings,
                                const SaturationCurve* curveOf) noexcept
{
    if (quality != 0)
        return saturation[(size_t) quality]->processSpan (left, right, n, stereo, settings, curveOf);
    bool clipped = false;
    // The call stands left of the `||`, so every sample is processed even after one has clipped.
    for (int i = 0; i < n; ++i)
        clipped = processSaturationSlot (left[i], right[i], stereo, settings[i], curveOf[i]) || clipped;
    return clipped;
}

// `firstSample` is the span's place in the block and has to be right for the weights to fit.
// During a fade both qualities process the same input, the old one on a copy in `oldPath`, so n
// may not exceed that buffer.
bool QualityStages::saturateSpan (int firstSample, float* left, float* right, int n, bool stereo,
                                  const SaturationSettings* settings, const SaturationCurve* curveOf) noexcept
{
    if (fadeStartOfBlock + firstSample >= fadeLength)
        return saturateAt (active, left, right, n, stereo, settings, curveOf);

    auto& oldLeft = oldPath[0];
    auto& oldRight = oldPath[1];
    std::copy_n (left, n, oldLeft.begin());
    std::copy_n (right, n, oldRight.begin());
    const bool clippedOld = saturateAt (previous, oldLeft.data(), oldRight.data(), n, stereo, settings, curveOf);
    const bool clippedNew = saturateAt (active, left, right, n, stereo, settings, curveOf);
    for (int i = 0; i < n; ++i)
    {
        // Past the fade's end (it may end inside the span) the new path alone, as it sounds from then on.
        if (fadeStartOfBlock + firstSample + i >= fadeLength)
            break;
        const float w = weightAt (firstSample + i);
        const auto k = (size_t) i;
        left[i] = oldLeft[k] + w * (left[i] - oldLeft[k]);
        right[i] = oldRight[k] + w * (right[i] - oldRight[k]);
    }
    return clippedOld || clippedNew;
}

// Delays the dry signal to match the saturation stage's output. Call it once for each host sample,
// in order, after beginBlock: it finds its place in the fade by counting its own calls.
void QualityStages::alignDry (float& left, float& right) noexcept
{
    // Written before it is read, so that quality 0, with a delay of 0, returns the current sample.
    dry[0][(size_t) dryWrite] = left;
    dry[1][(size_t) dryWrite] = right;
    auto delayed = [this] (int quality, int channel)
    {
        // The limiter's latency is left out, so the result lines up with the signal between the
        // two stages.
        const int delay = quality == 0 ? 0 : saturation[(size_t) quality]->latency();
        return dry[(size_t) channel][(size_t) ((dryWrite - delay) & dryMask)];
    };
    if (fadeStartOfBlock + sampleInBlock >= fadeLength)
    {
        left = delayed (active, 0);
        right = delayed (active, 1);
    }
    else
    {
        // The old and new delays may differ, so both are read and mixed with the weights
        // saturateSpan uses for the same sample.
        const float w = weightAt (sampleInBlock);
        left = delayed (previous, 0) + w * (delayed (active, 0) - delayed (previous, 0));
        right = delayed (previous, 1) + w * (delayed (active, 1) - delayed (previous, 1));
    }
    dryWrite = (dryWrite + 1) & dryMask;
    ++sampleInBlock;
}

void QualityStages::limitAt (int quality, float* const* channels, int numChannels, int n, LimiterLaw law, bool on) noexcept
{
    if (quality != 0)
    {
        limiters[(size_t) quality]->process (channels, numChannels, n, gains.data(), ceilings.data(), law, on);
        return;
    }
    // At quality 0 there is no latency to keep up, so a limiter that is off leaves the samples as
    // they are.
    if (! on)
        return;
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] = limitSample (law, channels[ch][i], gains[(size_t) i], ceilings[(size_t) i]);
}

// `start` is the chunk's place in the block and selects both the samples and the fade weights,
// while `gains` and `ceilings` are counted from the chunk's own beginning and must be filled for
// it beforehand.
void QualityStages::limitChunk (float* const* channels, int numChannels, int start, int n, LimiterLaw law, bool on) noexcept
{
    // The stages are stereo; a channel beyond the second (no layout gives one) is limited as at Standard.
    if (on)
        for (int ch = 2; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                channels[ch][start + i] = limitSample (law, channels[ch][start + i], gains[(size_t) i], ceilings[(size_t) i]);

    const int usedChannels = std::clamp (numChannels, 0, 2);
    float* here[2] = { nullptr, nullptr };
    for (int ch = 0; ch < usedChannels; ++ch)
        here[ch] = channels[ch] + start;

    if (fadeStartOfBlock + start >= fadeLength)
    {
        limitAt (active, here, usedChannels, n, law, on);
        return;
    }

    // Copied before either path runs, since both limit in place and need the same input.
    float* old[2] = { fadeScratch[0].data(), fadeScratch[1].data() };
    for (int ch = 0; ch < usedChannels; ++ch)
        std::copy (here[ch], here[ch] + n, old[ch]);
    limitAt (previous, old, usedChannels, n, law, on);
    limitAt (active, here, usedChannels, n, law, on);
    for (int i = 0; i < n; ++i)
    {
        // Past the end of a fade the weight is simply 1, so a fade that ends inside the chunk
        // needs no case of its own.
        const float w = weightAt (start + i);
        for (int ch = 0; ch < usedChannels; ++ch)
            here[ch][i] = old[ch][i] + w * (here[ch][i] - old[ch][i]);
    }
}
} // namespace kolvane
