// The render tool as a user drives it: options on the command line, audio out as a WAV file.
#include "WavIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace
{
juce::File scratchFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kolvane-render-tests");
    folder.createDirectory();
    return folder;
}

/** Runs kolvane-render on the built bundle and reads back what it wrote to --out. */
juce::AudioBuffer<float> renderThroughTheBundle (juce::StringArray arguments, const juce::String& name)
{
    const auto out = scratchFolder().getChildFile (name + ".wav");
    out.deleteFile();
    arguments.insert (0, KOLVANE_RENDER_TOOL);
    arguments.addArray ({ "--plugin", KOLVANE_TEST_BUNDLE, "--out", out.getFullPathName() });

    juce::ChildProcess tool;
    EXPECT_TRUE (tool.start (arguments));
    const auto printed = tool.readAllProcessOutput();
    EXPECT_TRUE (tool.waitForProcessToFinish (60000));
    EXPECT_EQ (tool.getExitCode(), 0u) << printed;

    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    EXPECT_TRUE (kolvane::host::readWav (out, audio, rate)) << printed;
    return audio;
}

/** Runs kolvane-render with --json on the built bundle and returns the parsed summary. */
juce::var renderSummary (juce::StringArray arguments)
{
    arguments.insert (0, KOLVANE_RENDER_TOOL);
    arguments.addArray ({ "--plugin", KOLVANE_TEST_BUNDLE, "--json" });
    juce::ChildProcess tool;
    EXPECT_TRUE (tool.start (arguments, juce::ChildProcess::wantStdOut));
    const auto printed = tool.readAllProcessOutput();
    EXPECT_TRUE (tool.waitForProcessToFinish (60000));
    EXPECT_EQ (tool.getExitCode(), 0u) << printed;
    return juce::JSON::parse (printed);
}

/** Power of both channels at one frequency over a stretch of samples (Goertzel, Hann-windowed so that
    the kick's low end does not leak into the bins far above it). */
double powerAt (const juce::AudioBuffer<float>& audio, double frequency, double rate, int start, int end)
{
    const double coefficient = 2.0 * std::cos (juce::MathConstants<double>::twoPi * frequency / rate);
    double power = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const float* x = audio.getReadPointer (ch);
        double s1 = 0.0, s2 = 0.0;
        for (int i = start; i < end; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (i - start) / (end - start));
            const double s0 = hann * x[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        power += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }
    return power;
}

/** Where the low-pass in a stretch of the output stops passing: the highest of a log-spaced set of
    frequencies at which at least half the input's power got through. Frequencies where the input
    has next to nothing are skipped. */
double measuredCutoff (const juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& dry, double rate, int start,
                       int end)
{
    std::vector<std::pair<double, double>> spectrum; // frequency, dry power
    double loudest = 0.0;
    for (double f = 40.0; f < 20000.0; f *= std::pow (2.0, 1.0 / 12.0))
    {
        spectrum.emplace_back (f, powerAt (dry, f, rate, start, end));
        loudest = std::max (loudest, spectrum.back().second);
    }
    double edge = 0.0;
    for (const auto& [f, dryPower] : spectrum)
        if (dryPower > loudest * 1.0e-10 && powerAt (wet, f, rate, start, end) >= 0.5 * dryPower)
            edge = f;
    return edge;
}

} // namespace

TEST (RenderTool, eightFilterStepsOfDifferentCutoffsShowInTheSpectrumInStepOrder)
{
    // Eighth-note steps at 120 BPM: 0.25 s each, every one opening with a hi-hat of the drum loop.
    // A square step holds its cutoff two octaves up for the first half of the step (and two down for
    // the second), so the first half of every step is a fixed low-pass at four times the step's cutoff.
    const std::array<float, 8> cutoffs { 0.6f, 0.25f, 0.45f, 0.1f, 0.55f, 0.3f, 0.5f, 0.2f };
    juce::String steps = "[";
    for (size_t i = 0; i < cutoffs.size(); ++i)
        steps << (i > 0 ? "," : "") << "{\"cutoff\":" << cutoffs[i] << ",\"waveform\":4}";
    steps << "]";

    // The saturation slot's output gain stays in the chain when the module is off; 0.8 makes it unity.
    const juce::StringArray common { "--signal", "drums", "--seconds", "4", "--rate", "48000", "--bpm", "120",
                                     "--set", "satEnabled=0", "--set", "driveOutputLevel=0.8", "--set", "timeDivision=8" };
    auto sequenced = common;
    sequenced.addArray ({ "--set", "mix=1", "--set", "seqActive=1", "--steps", "cutoff=" + steps, "--length", "cutoff=8" });
    auto dry = common;
    dry.addArray ({ "--set", "mix=0" });

    const auto wet = renderThroughTheBundle (sequenced, "sequenced");
    const auto input = renderThroughTheBundle (dry, "dry");
    ASSERT_EQ (wet.getNumSamples(), 4 * 48000);
    ASSERT_EQ (input.getNumSamples(), wet.getNumSamples());

    // Two passes over the eight steps. Within a step the filter is a fixed low-pass, so the ratio of
    // output to input power per frequency is its response; skip the first moments of each step, where
    // the previous step still rings.
    const int window = 12000;
    for (int pass = 0; pass < 2; ++pass)
    {
        std::array<double, 8> measured {};
        for (int step = 0; step < 8; ++step)
        {
            const int start = (pass * 8 + step) * window;
            measured[(size_t) step] = measuredCutoff (wet, input, 48000.0, start + 480, start + window / 2);

            // Q is 1 at the default resonance, so the half-power point this measure finds sits about half
            // an octave above the cutoff (1.34 to 1.59 times it over these steps); a cutoff a few
            // semitones off its mapping leaves the window.
            const double expected = 4.0 * 20.0 * std::exp (6.9078 * cutoffs[(size_t) step]);
            EXPECT_GT (measured[(size_t) step], expected * 1.25) << "pass " << pass << " step " << step;
            EXPECT_LT (measured[(size_t) step], expected * 1.75) << "pass " << pass << " step " << step;
        }

        std::array<int, 8> byMeasure {}, byCutoff {};
        std::iota (byMeasure.begin(), byMeasure.end(), 0);
        std::iota (byCutoff.begin(), byCutoff.end(), 0);
        std::sort (byMeasure.begin(), byMeasure.end(), [&] (int a, int b) { return measured[(size_t) a] < measured[(size_t) b]; });
        std::sort (byCutoff.begin(), byCutoff.end(), [&] (int a, int b) { return cutoffs[(size_t) a] < cutoffs[(size_t) b]; });
        EXPECT_EQ (byMeasure, byCutoff) << "pass " << pass;
    }
}

TEST (RenderTool, rejectsStepAndOrderArgumentsItCannotUse)
{
    const char* bad[][2] = {
        { "--steps", "bogus=[]" },
        { "--steps", "cutoff=[1,2]" },
        { "--steps", "cutoff={\"cutoff\":1}" },
        { "--length", "cutoff=many" },
        { "--order", "filter,saturation,resonator" },
        { "--order", "filter,filter,resonator,freeze" },
    };
    for (const auto& [option, value] : bad)
    {
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (juce::StringArray { KOLVANE_RENDER_TOOL, "--plugin", KOLVANE_TEST_BUNDLE, "--seconds", "0.1",
                                                     option, value }));
        const auto printed = tool.readAllProcessOutput();
        EXPECT_TRUE (tool.waitForProcessToFinish (60000));
        EXPECT_EQ (tool.getExitCode(), 2u) << option << " " << value;
        EXPECT_TRUE (printed.contains (option)) << printed;
    }
}

TEST (RenderTool, anEnvelopeSendsItsControllerOnChannelOneOnlyWhenItsValueMoves)
{
    const auto summary = renderSummary ({ "--seconds", "3", "--block", "512", "--set", "envExternalOut=1",
                                          "--steps", R"(env1=[{"value":0.2,"waveform":1},{"value":0.8,"waveform":0}])",
                                          "--length", "env1=2" });
    const auto* events = summary["midi"].getArray();
    ASSERT_NE (events, nullptr);
    ASSERT_GT (events->size(), 50);

    int previousValue = -1;
    juce::int64 previousOffset = -1;
    for (const auto& event : *events)
    {
        const auto* bytes = event["bytes"].getArray();
        ASSERT_EQ (bytes->size(), 3);
        EXPECT_EQ ((int) (*bytes)[0], 0xB0) << "control change on channel 1";
        EXPECT_EQ ((int) (*bytes)[1], 74);
        const auto offset = (juce::int64) event["offset"];
        EXPECT_EQ (offset % 512, 0) << "at the start of a block";
        EXPECT_GT (offset, previousOffset) << "at most one per block";
        EXPECT_NE ((int) (*bytes)[2], previousValue) << "only when the value moves";
        previousValue = (*bytes)[2];
        previousOffset = offset;
    }
    EXPECT_LT (events->size(), 3 * 48000 / 512) << "a steady value sends nothing";
}

TEST (RenderTool, mapLearnSweepsTheControllerUpForASecondThenSendsZero)
{
    const auto summary = renderSummary ({ "--seconds", "2", "--block", "480", "--stopped", "--map-learn", "2" });
    const auto* events = summary["midi"].getArray();
    ASSERT_NE (events, nullptr);
    // One message per block for a second (100 blocks of 10 ms; the seconds add up in single precision,
    // so the last block may fall just short of 1 s), then the closing zero.
    ASSERT_GE (events->size(), 100);
    ASSERT_LE (events->size(), 102);

    int previous = -1;
    for (int i = 0; i < events->size(); ++i)
    {
        const auto* bytes = (*events)[i]["bytes"].getArray();
        EXPECT_EQ ((int) (*bytes)[1], 75) << "envelope 2's controller";
        const int value = (*bytes)[2];
        if (i + 1 < events->size())
        {
            EXPECT_GE (value, previous);
            previous = value;
        }
        else
        {
            EXPECT_EQ (value, 0);
        }
    }
    EXPECT_GE (previous, 125);
}

TEST (RenderTool, everyFactoryPresetRendersTheDemoBeatFiniteAudibleAndWithinFullScale)
{
    const auto catalogue = juce::JSON::parse (juce::File (KOLVANE_SOURCE_DIR "/resources/factory_presets.json"));
    ASSERT_EQ (catalogue.size(), 25);
    for (int i = 0; i < catalogue.size(); ++i)
    {
        const auto id = "factory:" + catalogue[i]["id"].toString();
        const auto summary = renderSummary ({ "--preset", id, "--signal", "drums", "--seconds", "4" });
        for (int ch = 0; ch < 2; ++ch)
        {
            const double peak = summary["peak"][ch];
            const double rms = summary["rms"][ch];
            EXPECT_TRUE (std::isfinite (peak) && std::isfinite (rms)) << id;
            EXPECT_GT (rms, 0.01) << id << " is silent";
            EXPECT_LE (peak, 1.0) << id << " goes over full scale";
        }
    }
}

TEST (RenderTool, exportsAnEnvelopePatternAsTheEditorWould)
{
    const auto file = scratchFolder().getChildFile ("envelope2.mid");
    file.deleteFile();
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { KOLVANE_RENDER_TOOL, "--plugin", KOLVANE_TEST_BUNDLE, "--seconds", "0.1",
                                                 "--bpm", "100", "--length", "env2=1", "--steps", R"(env2=[{"value":1,"waveform":4}])",
                                                 "--export-env", "2", "--midi-file", file.getFullPathName() }));
    const auto printed = tool.readAllProcessOutput();
    ASSERT_TRUE (tool.waitForProcessToFinish (60000));
    ASSERT_EQ (tool.getExitCode(), 0u) << printed;

    juce::FileInputStream in (file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    EXPECT_EQ (midi.getTimeFormat(), 480);
    const auto* track = midi.getTrack (0);
    ASSERT_NE (track, nullptr);
    EXPECT_NEAR (track->getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.6, 1.0e-6);
    std::vector<std::pair<int, int>> controllers;
    for (const auto* holder : *track)
        if (holder->message.isController())
        {
            EXPECT_EQ (holder->message.getControllerNumber(), 75);
            controllers.emplace_back (juce::roundToInt (holder->message.getTimeStamp()), holder->message.getControllerValue());
        }
    EXPECT_EQ (controllers, (std::vector<std::pair<int, int>> { { 0, 127 }, { 120, 102 } }));
}
