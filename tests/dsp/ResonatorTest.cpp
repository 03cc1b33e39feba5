#include "dsp/Resonator.h"
#include "dsp/VectorInstructions.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kolvane;

namespace
{
// The step rows and the choice parameter hold the model as a number.
constexpr int modal = static_cast<int> (ResonatorModel::modal);
constexpr int plate = static_cast<int> (ResonatorModel::plate);
constexpr int tube = static_cast<int> (ResonatorModel::tube);

ResonatorState preparedAt (double sampleRate)
{
    ResonatorState state;
    state.prepare (sampleRate);
    return state;
}

/** Runs one sample so that the modal models tune their modes, and returns the tuned frequencies. */
std::array<float, numResonatorModes> tuneModes (ResonatorState& state, int model, float f, float s, float b)
{
    state.noteModel (model);
    resonateSample (state, model, 0.0f, 0.0f, f, s, b);
    return state.cachedFrequencies;
}

/** Power of a Hann-windowed stretch at a frequency given as a fraction of the sample rate. */
double goertzelPower (const float* x, int n, double normalisedFrequency)
{
    const double coefficient = 2.0 * std::cos (juce::MathConstants<double>::twoPi * normalisedFrequency);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / n);
        const double s0 = hann * x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

/** The lag (within a range) at which a signal best matches itself, refined between samples. */
double autocorrelationPeak (const float* x, int n, int minLag, int maxLag)
{
    auto correlation = [&] (int lag)
    {
        double sum = 0.0;
        for (int i = 0; i + lag < n; ++i)
            sum += (double) x[i] * x[i + lag];
        return sum;
    };
    int best = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (correlation (lag) > correlation (best))
            best = lag;

    const double before = correlation (best - 1), at = correlation (best), after = correlation (best + 1);
    return best + 0.5 * (before - after) / (before - 2.0 * at + after);
}
} // namespace

TEST (Resonator, pitchAndLineLengthsFollowTheirFormulas)
{
    EXPECT_NEAR (resonatorPitchHz (0.5f, 0), 489.9f, 0.05f);
    EXPECT_NEAR (resonatorPitchHz (0.0f, 0), 30.0f, 1.0e-4f);
    EXPECT_NEAR (resonatorPitchHz (1.0f, 0), 8000.0f, 0.5f);
    EXPECT_EQ (resonatorPitchHz (1.0f, 12), 8000.0f) << "an octave above the top is clamped";
    EXPECT_EQ (resonatorPitchHz (0.0f, -24), 30.0f);
    EXPECT_NEAR (resonatorPitchHz (0.5f, 12), 2.0f * 489.9f, 0.1f);

    auto state = preparedAt (48000.0);
    EXPECT_EQ (state.lineLength, 1616);
    EXPECT_EQ (resonatorLoopDelay (state, resonatorPitchHz (0.5f, 0)), 98);
    EXPECT_EQ (resonatorLoopDelay (state, 30.0f), 1600);
    EXPECT_EQ (preparedAt (44100.0).lineLength, 16 + 1470);
}

TEST (Resonator, modalAndPlateBanksTuneTheirModesWithTheirQAndGain)
{
    EXPECT_FLOAT_EQ (modalQ0 (0.0f), 30.0f);
    EXPECT_FLOAT_EQ (modalModeQ (30.0f, 16, 0.0f), 30.0f);
    EXPECT_FLOAT_EQ (modalGain (modalQ0 (0.0f)), 3.15f);
    EXPECT_FLOAT_EQ (modalQ0 (1.0f), 1830.0f);
    EXPECT_FLOAT_EQ (modalModeQ (1830.0f, 1, 1.0f), 1830.0f);
    EXPECT_FLOAT_EQ (modalModeQ (1830.0f, 16, 1.0f), 183.0f);
    EXPECT_FLOAT_EQ (modalGain (1830.0f), 102.15f);
    EXPECT_FLOAT_EQ (plateQ0 (1.0f), 1430.0f);
    EXPECT_FLOAT_EQ (plateGain (30.0f), 2.7f);

    auto state = preparedAt (48000.0);
    const auto modalModes = tuneModes (state, modal, 8000.0f, 0.5f, 0.5f);
    EXPECT_EQ (modalModes[0], 8000.0f);
    EXPECT_EQ (modalModes[1], 16000.0f);
    for (int i = 2; i < numResonatorModes; ++i)
        EXPECT_EQ (modalModes[(size_t) i], 20000.0f) << "mode " << i + 1;

    // Plate at structure 0 sits on exact harmonics; structure stretches the upper modes.
    const auto straight = tuneModes (state, plate, 200.0f, 0.0f, 0.5f);
    const auto stretched = tuneModes (state, plate, 200.0f, 1.0f, 0.5f);
    for (int i = 1; i <= numResonatorModes; ++i)
    {
        EXPECT_FLOAT_EQ (straight[(size_t) i - 1], 200.0f * (float) i);
        EXPECT_NEAR (stretched[(size_t) i - 1], 200.0f * (float) i * std::pow ((float) i, 0.06f), 0.01f);
    }

    // At low sample rates the modes stay below 0.49 of the rate, where the band-pass still holds.
    auto low = preparedAt (32000.0);
    EXPECT_EQ (tuneModes (low, modal, 8000.0f, 0.5f, 0.5f)[5], 0.49f * 32000.0f);
}

TEST (Resonator, aBankOfModesComputesExactlyWhatSeparateModeFiltersDo)
{
    ModeBank<numResonatorModes> bank;
    std::array<ModeFilter, numResonatorModes> filters;
    for (size_t m = 0; m < filters.size(); ++m)
    {
        const float hz = 55.0f * (float) (m + 1) * 1.37f, q = 5.0f + 90.0f * (float) m;
        filters[m].setBandPass (hz, 48000.0f, q);
        bank.setBandPass (m, hz, 48000.0f, q);
    }
    juce::Random random (9);
    std::array<float, numResonatorModes> out;
    for (int n = 0; n < 4000; ++n)
    {
        const float x = n < 2000 ? random.nextFloat() * 2.0f - 1.0f : 0.0f;
        bank.process (x, out);
        for (size_t m = 0; m < filters.size(); ++m)
            ASSERT_EQ (out[m], filters[m].processSample (x)) << "mode " << m << ", sample " << n;
    }
}

// The bank in four lanes and, with the wide vector instructions, in eight: the same samples bit for
// bit, runs of different settings one after another, both modal models, a ringing tail included.
TEST (Resonator, theModalBanksGiveTheSameSamplesWithThePlainAndTheWideVectorInstructions)
{
    struct Run { int length; float f, s, b; };
    const Run runs[] = { { 64, 220.0f, 0.3f, 0.9f }, { 7, 221.0f, 0.3f, 0.9f }, { 300, 97.0f, 0.8f, 0.4f }, { 1, 1500.0f, 0.1f, 1.0f },
                         { 2000, 1500.0f, 0.1f, 1.0f } };
    const bool wide = useWideVectorInstructions (true);
    for (const int model : { modal, plate })
    {
        std::vector<float> rendered[2];
        for (const bool useWide : { false, true })
        {
            useWideVectorInstructions (useWide);
            auto state = preparedAt (48000.0);
            state.noteModel (model);
            juce::Random random (3);
            int at = 0;
            for (const auto& run : runs)
            {
                std::vector<float> inL, inR, outL ((size_t) run.length), outR ((size_t) run.length);
                for (int i = 0; i < run.length; ++i, ++at)
                {
                    inL.push_back (at < 400 ? random.nextFloat() * 2.0f - 1.0f : 0.0f);
                    inR.push_back (at < 400 ? random.nextFloat() - 0.5f : 0.0f);
                }
                resonateSpan (state, model, inL.data(), inR.data(), run.length, run.f, run.s, run.b, outL.data(), outR.data());
                for (int i = 0; i < run.length; ++i)
                {
                    rendered[useWide].push_back (outL[(size_t) i]);
                    rendered[useWide].push_back (outR[(size_t) i]);
                }
            }
        }
        ASSERT_EQ (rendered[0].size(), rendered[1].size());
        for (size_t i = 0; i < rendered[0].size(); ++i)
            ASSERT_EQ (rendered[0][i], rendered[1][i]) << "model " << model << ", value " << i;
        // The tail still rings: the comparison covers more than silence.
        EXPECT_GT (std::abs (rendered[0][rendered[0].size() - 200]), 1.0e-6f) << "model " << model;
    }
    useWideVectorInstructions (wide);
}

TEST (Resonator, modesRetuneOnAModelSwitchOrAMoveAndOnlyThen)
{
    auto state = preparedAt (48000.0);
    tuneModes (state, modal, 300.0f, 0.5f, 0.5f);
    const auto before = state.modes[0].mode (5);

    // A move of at most half a hertz keeps a mode as it is: a pitch step of 0.1 Hz moves mode i by
    // 0.1 i Hz, so modes 1 to 5 stay and mode 6 retunes.
    resonateSample (state, modal, 0.0f, 0.0f, 300.1f, 0.5f, 0.5f);
    EXPECT_EQ (state.cachedFrequencies[0], 300.0f);
    EXPECT_EQ (state.cachedFrequencies[4], 1500.0f);
    EXPECT_NEAR (state.cachedFrequencies[5], 1800.6f, 0.01f);
    EXPECT_NE (state.modes[0].a1[5], before.a1);

    // A new model clears the cache, so the same pitch tunes the new model's modes on the next sample.
    state.noteModel (plate);
    EXPECT_EQ (state.cachedFrequencies[0], 0.0f);
    resonateSample (state, plate, 0.0f, 0.0f, 300.1f, 0.5f, 0.5f);
    EXPECT_NEAR (state.cachedFrequencies[15], 300.1f * 16.0f * std::pow (16.0f, 0.03f), 0.05f);

    // A structure change beyond 0.0005 rebuilds the cache; a smaller one does not.
    resonateSample (state, plate, 0.0f, 0.0f, 300.1f, 0.5004f, 0.5f);
    EXPECT_EQ (state.cachedStructure, 0.5f);
    resonateSample (state, plate, 0.0f, 0.0f, 300.1f, 0.502f, 0.5f);
    EXPECT_EQ (state.cachedStructure, 0.502f);
}

TEST (Resonator, sympatheticChordRowsAndTubePolarityFlipAtTheirThresholds)
{
    EXPECT_EQ (sympatheticRow (0.0f), 0);
    EXPECT_EQ (sympatheticRow (0.2506f), 0);
    EXPECT_EQ (sympatheticRow (0.2507f), 1);
    EXPECT_EQ (sympatheticRow (0.6f), 2);
    EXPECT_EQ (sympatheticRow (1.0f), 3);
    EXPECT_EQ (sympatheticRow (7.0f), 3);
    EXPECT_EQ (sympatheticRatios (3), (std::array<float, 4> { 1.0f, 2.0f, 2.0f, 4.0f }));
    EXPECT_EQ (sympatheticRatios (2), (std::array<float, 4> { 1.0f, 1.333f, 1.5f, 2.0f }));

    // An impulse comes back after one loop delay with the loop's polarity.
    for (const auto& [structure, sign] : { std::pair { 0.4999f, 1.0f }, std::pair { 0.5f, -1.0f } })
    {
        auto state = preparedAt (48000.0);
        const float f = 480.0f; // a loop of exactly 100 samples
        float echo = 0.0f;
        for (int n = 0; n <= 100; ++n)
            echo = resonateSample (state, tube, n == 0 ? 1.0f : 0.0f, 0.0f, f, structure, 0.5f).first;
        EXPECT_GT (echo * sign, 0.01f) << "structure " << structure;
    }
}

TEST (Resonator, aStruckStringRingsWithAPeriodOfItsLoopDelay)
{
    // What follows an impulse into the string.
    auto ringing = [] (float pitch)
    {
        KolvaneAudioProcessor p;
        test::makeChainTransparent (p);
        test::setParameter (p, "resGlobalActive", 1.0f);
        test::setParameter (p, "resType", (float) ResonatorModel::string);
        test::setParameter (p, "resMix", 1.0f);
        test::setParameter (p, "resPitch", pitch);
        test::setParameter (p, "resBrightness", 1.0f);
        p.prepareToPlay (48000.0, 256);

        juce::AudioBuffer<float> signal (2, 48000);
        signal.clear();
        signal.setSample (0, 0, 1.0f);
        signal.setSample (1, 0, 1.0f);
        test::processInBlocks (p, signal, 256);
        return signal;
    };

    // The damping low-pass in the loop adds its phase delay at the ringing frequency:
    // the fundamental's period solves T = P + lag(T).
    auto fundamentalPeriod = [] (int loopDelay)
    {
        const double a = std::exp (-juce::MathConstants<double>::twoPi * 3100.0 / 48000.0);
        double period = loopDelay;
        for (int iteration = 0; iteration < 20; ++iteration)
        {
            const double w = juce::MathConstants<double>::twoPi / period;
            period = loopDelay + std::atan2 (a * std::sin (w), 1.0 - a * std::cos (w)) / w;
        }
        return period;
    };

    // resPitch 0.5 is 489.9 Hz, a loop of 48000 / 489.9 = 98 samples; 0.4 is 280.2 Hz, 171 samples.
    ASSERT_EQ (std::lround (48000.0 / resonatorPitchHz (0.4f, 0)), 171);
    for (const auto& [pitch, loopDelay] : { std::pair { 0.5f, 98 }, std::pair { 0.4f, 171 } })
    {
        const auto out = ringing (pitch);
        const float* x = out.getReadPointer (0) + 2000;

        // The autocorrelation peaks between the loop delay and the fundamental's period (the upper
        // partials, delayed less by the low-pass, pull it below the fundamental's).
        const double period = autocorrelationPeak (x, 20000, 60, 240);
        EXPECT_GT (period, loopDelay) << "resPitch " << pitch;
        EXPECT_LT (period, fundamentalPeriod (loopDelay) + 0.3) << "resPitch " << pitch;

        // The fundamental partial sits exactly where the loop puts it; a loop one sample longer or
        // shorter would move it by about five hertz at 480 Hz.
        const double expectedHz = 48000.0 / fundamentalPeriod (loopDelay);
        double peakHz = 0.0, peakPower = 0.0;
        for (double f = expectedHz * 0.97; f < expectedHz * 1.03; f += 0.02)
        {
            const double power = goertzelPower (x, 40000, f / 48000.0);
            if (power > peakPower)
            {
                peakPower = power;
                peakHz = f;
            }
        }
        EXPECT_NEAR (peakHz, expectedHz, 0.5) << "resPitch " << pitch;
    }
}

TEST (Resonator, everyModelRingsAndDiesAwayOnceTheInputStops)
{
    for (int model = 0; model < numResonatorModels; ++model)
    {
        KolvaneAudioProcessor p;
        test::makeChainTransparent (p);
        test::setParameter (p, "resGlobalActive", 1.0f);
        test::setParameter (p, "resType", (float) model);
        test::setParameter (p, "resMix", 1.0f);
        p.prepareToPlay (48000.0, 512);

        // A short burst, then 2.5 s of silence.
        auto signal = test::testSignal (2, 48000 * 3);
        for (int ch = 0; ch < 2; ++ch)
            signal.clear (ch, 480, signal.getNumSamples() - 480);
        test::processInBlocks (p, signal, 512);

        const float ringing = signal.getMagnitude (0, 480, 4800);
        const float tail = signal.getMagnitude (0, 480 + 96000, signal.getNumSamples() - 480 - 96000);
        EXPECT_GT (ringing, 0.01f) << "model " << model;
        EXPECT_LT (tail, ringing * 0.01f) << "model " << model;
    }
}

TEST (Resonator, withTheDefaultMixAnActiveResonatorLeavesTheSignalAlone)
{
    KolvaneAudioProcessor p;
    test::makeChainTransparent (p);
    test::setParameter (p, "resGlobalActive", 1.0f);
    p.prepareToPlay (48000.0, 512);

    auto signal = test::testSignal (2, 4096);
    const auto input = signal;
    test::processInBlocks (p, signal, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            ASSERT_NEAR (signal.getSample (ch, i), input.getSample (ch, i), 1.0e-6f);
    EXPECT_NE (p.resonator.lastModel, -1) << "the engine still runs";
}

TEST (Resonator, modeFiltersHaveTheBandPassResponseAndStayInScaleWhenRetuned)
{
    // Tuned and left alone, a mode answers noise as the exact band-pass does (computed here in double
    // precision), where it matters more closely than the single-precision direct-form band-pass (which
    // is 3 % off at 60 Hz and Q 1830).
    for (const auto& [hz, q] : { std::pair { 440.0f, 30.0f }, std::pair { 2500.0f, 480.0f }, std::pair { 60.0f, 1830.0f } })
    {
        ModeFilter mode;
        Biquad direct;
        mode.setBandPass (hz, 48000.0f, q);
        direct.setBandPass (hz, 48000.0f, q);
        const double w0 = juce::MathConstants<double>::twoPi * hz / 48000.0, alpha = std::sin (w0) / (2.0 * q);
        const double b0 = alpha / (1.0 + alpha), a1 = -2.0 * std::cos (w0) / (1.0 + alpha), a2 = (1.0 - alpha) / (1.0 + alpha);
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        juce::Random random (4);
        double modeError = 0.0, directError = 0.0, energy = 0.0;
        for (int n = 0; n < 48000; ++n)
        {
            const float x = random.nextFloat() * 2.0f - 1.0f;
            const double exact = b0 * x - b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = exact;
            modeError += std::pow (mode.processSample (x) - exact, 2.0);
            directError += std::pow (direct.processSample (x) - exact, 2.0);
            energy += exact * exact;
        }
        EXPECT_LT (std::sqrt (modeError / energy), 1.0e-3) << hz << " Hz, Q " << q;
        EXPECT_LT (modeError, std::max (directError, energy * 1.0e-8)) << hz << " Hz, Q " << q;
    }

    // Retuned every 2000 samples while full-scale noise comes and goes, the bright modal and plate
    // banks stay within a sensible level (a direct-form bank burst out at about +76 dBFS here).
    for (const int model : { modal, plate })
    {
        auto state = preparedAt (48000.0);
        juce::Random random (1);
        float peak = 0.0f, f = 400.0f, s = 0.5f, b = 1.0f;
        for (int n = 0; n < 48000 * 20; ++n)
        {
            if (n % 2000 == 0)
            {
                f = resonatorPitchHz (random.nextFloat(), random.nextInt (49) - 24);
                s = random.nextFloat();
                b = random.nextFloat();
            }
            state.noteModel (model);
            const float in = (n % 96000) < 48000 ? random.nextFloat() * 2.0f - 1.0f : 0.0f;
            peak = std::max (peak, std::abs (resonateSample (state, model, in, in, f, s, b).first));
        }
        EXPECT_LT (juce::Decibels::gainToDecibels (peak), 30.0f) << "model " << model;
    }
}
