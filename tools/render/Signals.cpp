#include "Signals.h"

#include <cmath>

namespace kolvane::render
{
namespace
{
constexpr double twoPi = 6.283185307179586;

/** A kick drum hit t seconds after it starts: the pitch falls from 158 Hz to 48 Hz (the phase is the
    integral of that sweep) as the level decays. */
double kickVoice (double t)
{
    const double phase = twoPi * (48.0 * t + 110.0 * (1.0 - std::exp (-t * 28.0)) / 28.0);
    return std::sin (phase) * std::exp (-t * 7.0);
}

/** A kick on every beat, each cut after a quarter of a second: a sidechain source with clear gaps. */
void addKicks (juce::AudioBuffer<float>& out, double sampleRate, double bpm)
{
    const int n = out.getNumSamples();
    const double beat = 60.0 / bpm * sampleRate;
    const int length = (int) (0.25 * sampleRate);
    for (int b = 0; b * beat < n; ++b)
        for (int i = 0, first = (int) (b * beat); i < length && first + i < n; ++i)
        {
            const auto v = (float) kickVoice ((double) i / sampleRate);
            out.setSample (0, first + i, v);
            out.setSample (1, first + i, v);
        }
}

/** A small beat: kick on 1 and 3 (plus a pickup), snare on 2 and 4, closed hats on every eighth. */
void addDrums (juce::AudioBuffer<float>& out, double sampleRate, double bpm)
{
    juce::Random noise (20260101);
    const int n = out.getNumSamples();
    const double beat = 60.0 / bpm * sampleRate;

    auto addHit = [&] (double start, auto&& voice, double seconds)
    {
        const int first = (int) start;
        const int length = (int) (seconds * sampleRate);
        for (int i = 0; i < length && first + i < n; ++i)
        {
            const double t = (double) i / sampleRate;
            const auto [l, r] = voice (t);
            out.addSample (0, first + i, (float) l);
            out.addSample (1, first + i, (float) r);
        }
    };

    auto kick = [] (double t)
    {
        const double v = kickVoice (t);
        return std::pair { v, v };
    };
    auto snare = [&noise] (double t)
    {
        const double body = std::sin (twoPi * 190.0 * t) * std::exp (-t * 25.0) * 0.5;
        const double rattle = (noise.nextDouble() * 2.0 - 1.0) * std::exp (-t * 18.0) * 0.6;
        return std::pair { body + rattle, body + rattle * 0.9 };
    };
    double lastHat = 0.0;
    auto hat = [&noise, &lastHat] (double t)
    {
        // A first difference of white noise leans the hiss towards the top of the spectrum.
        const double white = noise.nextDouble() * 2.0 - 1.0;
        const double bright = white - lastHat;
        lastHat = white;
        const double v = bright * std::exp (-t * 60.0) * 0.25;
        return std::pair { v * 0.8, v };
    };

    const int beats = (int) std::ceil (n / beat) + 1;
    for (int b = 0; b < beats; ++b)
    {
        const double start = b * beat;
        if (b % 2 == 0)
            addHit (start, kick, 0.6);
        else
            addHit (start, snare, 0.3);
        if (b % 4 == 3)
            addHit (start + beat * 0.5, kick, 0.4);
        addHit (start, hat, 0.08);
        addHit (start + beat * 0.5, hat, 0.08);
    }
}
} // namespace

bool makeSignal (const juce::String& kind, double sampleRate, int numSamples, double bpm, float levelDb,
                 juce::AudioBuffer<float>& out)
{
    out.setSize (2, numSamples);
    out.clear();
    const float gain = juce::Decibels::decibelsToGain (levelDb);

    if (kind.startsWith ("sine:"))
    {
        const double freq = kind.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
        if (freq <= 0.0)
            return false;
        for (int i = 0; i < numSamples; ++i)
        {
            const float v = gain * (float) std::sin (twoPi * freq * (double) i / sampleRate);
            out.setSample (0, i, v);
            out.setSample (1, i, v);
        }
        return true;
    }
    if (kind == "noise")
    {
        juce::Random random (12345);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                out.setSample (ch, i, gain * (random.nextFloat() * 2.0f - 1.0f));
        return true;
    }
    if (kind == "impulse")
    {
        if (numSamples > 0)
        {
            out.setSample (0, 0, gain);
            out.setSample (1, 0, gain);
        }
        return true;
    }
    if (kind == "tail")
    {
        // Half a second of full-scale noise, then silence: what decays afterwards must cost no more than audio.
        juce::Random random (777);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < std::min (numSamples, (int) (sampleRate * 0.5)); ++i)
                out.setSample (ch, i, gain * (random.nextFloat() * 2.0f - 1.0f));
        return true;
    }
    if (kind == "silence")
        return true;
    if (kind == "dc")
    {
        // A constant level: what a module does to it shows its setting sample by sample.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (out.getWritePointer (ch), gain, numSamples);
        return true;
    }
    if (kind == "drums" || kind == "kick")
    {
        if (kind == "kick")
            addKicks (out, sampleRate, bpm);
        else
            addDrums (out, sampleRate, bpm);
        const float peak = out.getMagnitude (0, numSamples);
        if (peak > 0.0f)
            out.applyGain (gain / peak);
        return true;
    }
    return false;
}
} // namespace kolvane::render
