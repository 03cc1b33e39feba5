#include "engine/Span.h"

namespace kolvane
{
void runFilterSpan (FilterModule& filter, const FilterControls& c, float sampleRate, SpanAudio& audio) noexcept
{
    for (int i = 0; i < audio.length; ++i)
    {
        const auto k = (size_t) i;
        filter.tune (c.cutoff[k], c.cutoffShape[k], c.cutoffDepth, c.resonance[k], c.resonanceShape[k], c.resonanceDepth,
                     c.sequenced, sampleRate);
        filter.process (audio.left[k], audio.right[k], audio.stereo, c.mix[k]);
    }
}

bool runSaturationSpan (SaturationModule& saturation, QualityStages* quality, int firstSample, const SaturationControls& c,
                        bool enabled, bool clip, SpanAudio& audio) noexcept
{
    auto settingsAt = [&] (size_t k)
    {
        SaturationSettings s;
        s.enabled = enabled;
        s.clip = clip;
        s.drive = c.drive[k];
        s.type = c.type[k];
        s.mix = c.mix[k];
        s.outputGain = c.outputGain[k];
        return s;
    };
    if (quality != nullptr)
    {
        // The raised rates take the span through their filters in one go, each sample with its own settings.
        SpanRow<SaturationSettings> settings;
        SpanRow<SaturationCurve> curves;
        for (int i = 0; i < audio.length; ++i)
        {
            const auto k = (size_t) i;
            settings[k] = settingsAt (k);
            curves[k] = enabled ? saturation.shape (settings[k].type, settings[k].drive) : saturation.curve;
        }
        return quality->saturateSpan (firstSample, audio.left.data(), audio.right.data(), audio.length, audio.stereo,
                                      settings.data(), curves.data());
    }

    const SaturationSpan settings { c.drive.data(), c.type.data(), c.mix.data(), c.outputGain.data(), enabled, clip };
    return processSaturationSpan (audio.left.data(), audio.right.data(), audio.length, audio.stereo, settings);
}

void runResonatorSpan (ResonatorState& resonator, const ResonatorControls& c, SpanAudio& audio) noexcept
{
    for (int i = 0; i < audio.length; ++i)
    {
        const auto k = (size_t) i;
        resonator.noteModel (c.model[k]);
        auto& left = audio.left[k];
        auto& right = audio.right[k];
        const auto [outLeft, outRight] = resonateSample (resonator, c.model[k], left, right, c.hz[k], c.structure[k],
                                                         c.brightness[k]);
        left += c.mix[k] * (outLeft - left);
        right += c.mix[k] * (outRight - right);
    }
}

void runFreezeSpan (FreezeState& freeze, const FreezeControls& c, int grainLength, SpanAudio& audio) noexcept
{
    for (int i = 0; i < audio.length; ++i)
    {
        const auto k = (size_t) i;
        const auto flags = c.flags[k];
        if ((flags & FreezeControls::endGrain) != 0)
            freeze.captured = false;
        if ((flags & FreezeControls::release) != 0)
            freeze.release();
        freeze.record (audio.left[k], audio.right[k]);
        if ((flags & FreezeControls::mayPlay) != 0 && c.wet[k] > freezeWetThreshold)
        {
            if (! freeze.captured)
                freeze.capture (grainLength);
            freeze.play (audio.left[k], audio.right[k], c.wet[k], (flags & FreezeControls::reversed) != 0);
        }
        freeze.advanceWriteIndex();
    }
}
} // namespace kolvane
