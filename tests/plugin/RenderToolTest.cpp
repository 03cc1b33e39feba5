// The render tool as a user drives it: options on the command line, audio out as a WAV file.
#include "WavIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <numeric>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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
    EXPECT_EQ (kolvane::host::readWav (out, audio, rate), "") << printed;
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

/** How a run of the tool ended and what it printed on each stream. */
struct ToolRun
{
    int exitCode = -1; // -1 when it did not exit by itself
    int signal = 0;    // the signal that ended it, 0 when none did
    juce::String out, err;
};

/** Runs kolvane-render on the built bundle, with standard error on a pipe, or on a terminal of its
    own when `stderrOnTerminal`. Waits for it to end; a crash shows as a signal. */
ToolRun runTool (juce::StringArray arguments, bool stderrOnTerminal = false)
{
    // The bundle first, so that a test can name another with --plugin.
    juce::StringArray command { KOLVANE_RENDER_TOOL, "--plugin", KOLVANE_TEST_BUNDLE };
    command.addArray (arguments);
    arguments = command;

    juce::TemporaryFile outFile, errFile;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFile().getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int terminal = -1;
    if (stderrOnTerminal)
    {
        terminal = posix_openpt (O_RDWR | O_NOCTTY);
        EXPECT_GE (terminal, 0);
        grantpt (terminal);
        unlockpt (terminal);
        posix_spawn_file_actions_addopen (&actions, 2, ptsname (terminal), O_RDWR | O_NOCTTY, 0);
    }
    else
    {
        posix_spawn_file_actions_addopen (&actions, 2, errFile.getFile().getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }

    std::vector<std::string> storage;
    for (const auto& argument : arguments)
        storage.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    ToolRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    EXPECT_EQ (spawned, 0);
    if (spawned != 0)
        return run;

    if (terminal >= 0)
    {
        // Reads until the terminal's last writer is gone (read then fails), so nothing waits on time.
        char buffer[4096];
        juce::MemoryOutputStream text;
        for (ssize_t n; (n = read (terminal, buffer, sizeof (buffer))) > 0;)
            text.write (buffer, (size_t) n);
        run.err = text.toString();
        close (terminal);
    }

    int status = 0;
    waitpid (pid, &status, 0);
    if (WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        run.signal = WTERMSIG (status);
    run.out = outFile.getFile().loadFileAsString();
    if (terminal < 0)
        run.err = errFile.getFile().loadFileAsString();
    return run;
}

/** A WAV file as its header describes it: `dataBytes` of audio follow (a noise burst), whatever the
    header claims in `claimedDataBytes`. */
juce::MemoryBlock wavBytes (int formatTag, int channels, int rate, int bits, int dataBytes, int claimedDataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + claimedDataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * bits / 8);
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt (claimedDataBytes);
    juce::Random random (5);
    for (int i = 0; i < dataBytes; ++i)
        out.writeByte ((char) (bits == 8 ? 128 + random.nextInt (32) - 16 : (i % 2 == 1 ? random.nextInt (16) - 8 : 0)));
    return out.getMemoryBlock();
}

juce::File writeFile (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto file = scratchFolder().getChildFile (name);
    file.deleteRecursively();
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

juce::File writeWavFile (const juce::String& name, int channels, double rate, int samples)
{
    juce::AudioBuffer<float> audio (channels, samples);
    juce::Random random (11);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            audio.setSample (ch, i, 0.25f * (random.nextFloat() - 0.5f));
    const auto file = scratchFolder().getChildFile (name);
    EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    EXPECT_TRUE (kolvane::host::writeWav (file, audio, rate));
    return file;
}

juce::AudioBuffer<float> readWavFile (const juce::File& file, double& rate)
{
    juce::AudioBuffer<float> audio;
    EXPECT_EQ (kolvane::host::readWav (file, audio, rate), "") << file.getFullPathName();
    return audio;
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

TEST (RenderTool, withTheLockTheStepsAfterASeekOrALoopPlayAsFromThatPositionSampleForSample)
{
    // A constant input through the saturation: each of five drive steps a different amount under a
    // sawtooth, so every output sample shows the drive's step and phase. At this tempo a quarter note
    // is 16384 samples at 48 kHz and a "1/16" step 4096, so positions and increments are exact.
    juce::String steps = "[";
    for (int i = 0; i < 5; ++i)
        steps << (i > 0 ? "," : "") << "{\"drive\":" << (0.2 + 0.15 * i) << ",\"waveform\":2}";
    steps << "]";
    const double samplesPerQuarter = 16384.0;

    for (const char* block : { "32", "512" })
    {
        auto render = [&] (juce::StringArray transport, double seconds, const juce::String& name)
        {
            juce::StringArray arguments { "--signal", "dc", "--level", "-6", "--rate", "48000", "--bpm", "175.78125",
                                          "--block", block, "--seconds", juce::String (seconds), "--lock",
                                          "--set", "mix=1", "--set", "filterEnabled=0", "--set", "driveOutputLevel=0.8",
                                          "--set", "timeDivision=11", "--set", "driveSeqActive=1",
                                          "--steps", "drive=" + steps, "--length", "drive=5" };
            arguments.addArray (transport);
            return renderThroughTheBundle (arguments, name + block);
        };
        const auto fromZero = render ({}, 7.5, "lock-from-0-");
        const auto fromQuarter725 = render ({ "--start-ppq", "7.25" }, 2.0, "lock-from-7.25-");
        const auto fromEight = render ({ "--start-ppq", "8" }, 2.0, "lock-from-8-");
        const auto looped = render ({ "--loop", "8:16" }, 7.5, "lock-loop-16-to-8-");

        auto samePlay = [] (const juce::AudioBuffer<float>& longer, int from, const juce::AudioBuffer<float>& shorter)
        {
            for (int n = 0; n < shorter.getNumSamples(); ++n)
                if (longer.getSample (0, from + n) != shorter.getSample (0, n))
                    return n;
            return -1;
        };
        EXPECT_EQ (samePlay (fromZero, (int) (7.25 * samplesPerQuarter), fromQuarter725), -1) << "blocks of " << block;
        EXPECT_EQ (samePlay (looped, (int) (16.0 * samplesPerQuarter), fromEight), -1) << "blocks of " << block;
        EXPECT_NE (samePlay (fromZero, (int) (16.0 * samplesPerQuarter), fromEight), -1)
            << "past the loop's end the song goes on elsewhere: the comparison can fail";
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
        { "--follower-input", "4=sidechain" },
        { "--follower-input", "1=aux" },
        { "--sidechain-signal", "thunder" },
        { "--chance", "cutoff=often" },
        { "--chance", "bogus=0.5:2" },
        { "--loop", "16:8" },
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
    ASSERT_EQ (catalogue.size(), 26); // with "kick-duck", whose sidechain is not routed here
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

TEST (RenderTool, everyBadFileArgumentEndsInOneLineNamingTheFileAndExitTwoNeverACrash)
{
    const auto scratch = scratchFolder().getChildFile ("bad-files");
    scratch.deleteRecursively();
    ASSERT_TRUE (scratch.createDirectory().wasOk());
    auto path = [&] (const juce::String& name) { return scratch.getChildFile (name).getFullPathName(); };
    auto make = [&] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = scratch.getChildFile (name);
        EXPECT_TRUE (bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (bytes.getData(), bytes.getSize()));
        return path (name);
    };
    auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };

    const auto good = writeWavFile ("bad-files/good44k.wav", 2, 44100.0, 4410).getFullPathName();
    const auto empty = make ("empty.wav", {});
    const auto garbage = make ("garbage.wav", text ("this is not audio at all, only words"));
    auto whole = wavBytes (1, 2, 48000, 16, 48000, 48000);
    whole.setSize (whole.getSize() / 2);
    const auto truncated = make ("truncated.wav", whole);
    const auto noChannels = make ("no-channels.wav", wavBytes (1, 0, 48000, 16, 4800, 4800));
    const auto eightChannels = make ("eight-channels.wav", wavBytes (1, 8, 48000, 16, 16 * 480, 16 * 480));
    const auto sixtyFourBit = make ("float64.wav", wavBytes (3, 2, 48000, 64, 16 * 480, 16 * 480));
    const auto noRate = make ("no-rate.wav", wavBytes (1, 2, 0, 16, 4 * 480, 4 * 480));
    const auto headerOnly = make ("header-only.wav", wavBytes (1, 2, 48000, 16, 0, 0));
    const auto eightBit = make ("eight-bit.wav", wavBytes (1, 2, 48000, 8, 2 * 4800, 2 * 4800));
    const auto float32 = make ("float32.wav", [] {
        juce::MemoryBlock bytes = wavBytes (3, 1, 22050, 32, 0, 4 * 2205);
        juce::MemoryOutputStream out (bytes, true);
        for (int i = 0; i < 2205; ++i)
            out.writeFloat (0.1f * std::sin ((float) i * 0.05f));
        return out.getMemoryBlock();
    }());
    const auto folder = path ("a-folder.wav");
    scratch.getChildFile ("a-folder.wav").createDirectory();
    const auto noWavs = path ("no-wavs");
    scratch.getChildFile ("no-wavs").createDirectory();
    scratch.getChildFile ("no-wavs/readme.txt").replaceWithText ("nothing to render");
    const auto missing = path ("missing.wav");
    const auto missingFolder = path ("no-such-folder");
    const auto garbageState = make ("garbage.state", text ("\x01\x02 binary junk \xff\xfe"));
    const auto foreignState = make ("foreign.xml", text ("<Preset><PARAM id=\"mix\" value=\"0.9\"/></Preset>"));
    const auto emptyState = make ("empty.xml", {});

    // The user presets of this test live in a home folder of its own (the framework finds the
    // configuration folder through the home folder).
    const auto home = scratch.getChildFile ("home");
    const auto homeBefore = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    const auto presets = home.getChildFile (".config/Application Support/Kolvane/Presets");
    ASSERT_TRUE (presets.createDirectory().wasOk());
    presets.getChildFile ("Torn.xml").replaceWithText ("this is no preset");
    presets.getChildFile ("Hollow.xml").create();

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String said;  // what the message says
        juce::String named; // the file it names, if any
    };
    const std::vector<Case> cases {
        { { "--in", missing }, 2, "does not exist", missing },
        { { "--in", empty }, 2, "is empty", empty },
        { { "--in", folder }, 2, "no .wav files", folder },
        { { "--in", noWavs }, 2, "no .wav files", noWavs },
        { { "--in", garbage }, 2, "is not a WAV file", garbage },
        { { "--in", truncated }, 2, "is cut short", truncated },
        { { "--in", noChannels }, 2, "no channels", noChannels },
        { { "--in", eightChannels }, 2, "has 8 channels", eightChannels },
        { { "--in", sixtyFourBit }, 2, "64-bit", sixtyFourBit },
        { { "--in", noRate }, 2, "sample rate of 0 Hz", noRate },
        { { "--in", headerOnly }, 2, "holds no audio", headerOnly },
        { { "--in", good, "--rate", "48000" }, 2, "runs at 44100 Hz", good },
        { { "--in", good, "--out", good }, 2, "would overwrite it", good },
        { { "--in", good, garbage }, 2, "is not a WAV file", garbage },
        { { "--in", good, eightBit, "--midi-out", path ("x.mid") }, 2, "--midi-out names one file", {} },
        { { "--state", missing }, 2, "does not exist", missing },
        { { "--state", folder }, 2, "is a folder", folder },
        { { "--state", emptyState }, 2, "is empty", emptyState },
        { { "--state", garbageState }, 2, "neither a state document", garbageState },
        { { "--state", foreignState }, 2, "root element <Preset>", foreignState },
        { { "--preset", "user:Nobody" }, 2, "does not exist", presets.getChildFile ("Nobody.xml").getFullPathName() },
        { { "--preset", "user:Torn" }, 2, "is not an XML document", presets.getChildFile ("Torn.xml").getFullPathName() },
        { { "--preset", "user:Hollow" }, 2, "is empty", presets.getChildFile ("Hollow.xml").getFullPathName() },
        { { "--preset", "factory:no-such-preset" }, 2, "not found", {} },
        { { "--out", missingFolder + "/x.wav" }, 2, "does not exist", missingFolder },
        { { "--out", folder }, 2, "is a folder", folder },
        { { "--out", good + "/x.wav" }, 2, "is a file, not a folder", good },
        { { "--midi-out", folder }, 2, "is a folder", folder },
        { { "--save-state", missingFolder + "/s.bin" }, 2, "does not exist", missingFolder },
        { { "--export-env", "1", "--midi-file", missingFolder + "/e.mid" }, 2, "does not exist", missingFolder },
        { { "--plugin", missing }, 2, "no plug-in at", missing },
        // Unusual but valid: rendered, and said nothing is wrong.
        { { "--in", eightBit }, 0, {}, {} },
        { { "--in", float32 }, 0, {}, {} },
        { { "--state", foreignState, "--allow-rejected-state" }, 0, "rendering with the settings before it", foreignState },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        if (! arguments.contains ("--seconds") && ! arguments.contains ("--in"))
            arguments.addArray ({ "--seconds", "0.1" });
        const auto run = runTool (arguments);
        const auto invocation = arguments.joinIntoString (" ");
        EXPECT_EQ (run.signal, 0) << invocation << " crashed";
        EXPECT_EQ (run.exitCode, c.exitCode) << invocation << "\n" << run.err;
        const auto message = run.err.trim();
        EXPECT_TRUE (message.contains (c.said)) << invocation << "\n" << message;
        EXPECT_TRUE (message.contains (c.named)) << invocation << "\n" << message;
        if (c.exitCode != 0)
            EXPECT_FALSE (message.containsChar ('\n')) << invocation << " says more than one line:\n" << message;
    }
    setenv ("HOME", homeBefore.toRawUTF8(), 1);
}

TEST (RenderTool, aStateIsReadBackAndTheToolSaysThePlugInTookIt)
{
    const auto saved = scratchFolder().getChildFile ("took.state");
    const auto again = scratchFolder().getChildFile ("took-again.state");
    const auto bare = writeFile ("bare-state.xml", juce::MemoryBlock ("<Parameters/>", 13));

    auto first = runTool ({ "--seconds", "0.1", "--set", "mix=0.3", "--length", "cutoff=5", "--save-state", saved.getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.err;

    // A state the tool saved, and a bare document (everything at its default, as the plug-in already is).
    for (const auto& state : { saved, bare })
    {
        const auto run = runTool ({ "--seconds", "0.1", "--state", state.getFullPathName(), "--save-state", again.getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (run.err.contains (state.getFullPathName() + ": the plug-in took this state")) << run.err;
    }
    const auto quiet = runTool ({ "--seconds", "0.1", "--quiet", "--state", saved.getFullPathName(), "--save-state", again.getFullPathName() });
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_EQ (quiet.err, "");
    juce::MemoryBlock before, after;
    ASSERT_TRUE (saved.loadFileAsData (before) && again.loadFileAsData (after));
    EXPECT_EQ (before, after) << "the state rendered with is the one given";
}

TEST (RenderTool, aMonoInputRendersAtItsOwnRateOnBothSidesAndKeepsItsLengthPlusTheTail)
{
    double rate = 0.0;
    const auto in = writeWavFile ("mono-22k.wav", 1, 22050.0, 11025);
    const auto dry = readWavFile (in, rate);
    const auto out = scratchFolder().getChildFile ("mono-22k-out.wav");

    // The saturation slot's output gain stays in the chain; 0.8 makes it unity, so mix 0 is the input.
    const auto run = runTool ({ "--in", in.getFullPathName(), "--tail", "0.25", "--set", "mix=0", "--set", "driveOutputLevel=0.8",
                                "--out", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto wet = readWavFile (out, rate);
    EXPECT_EQ (rate, 22050.0);
    ASSERT_EQ (wet.getNumChannels(), 2);
    ASSERT_EQ (wet.getNumSamples(), 11025 + 5513);
    for (int i = 0; i < 11025; ++i)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_NEAR (wet.getSample (ch, i), dry.getSample (0, i), 1.0e-4f) << "channel " << ch << " sample " << i;
    EXPECT_LT (wet.getMagnitude (11025 + 2000, 3513), 1.0e-4f) << "the tail of a dry mix is silence";

    // The tail is where a resonator rings out.
    const auto ringing = scratchFolder().getChildFile ("mono-22k-ringing.wav");
    const auto rung = runTool ({ "--in", in.getFullPathName(), "--tail", "0.25", "--set", "mix=1", "--set", "resGlobalActive=1",
                                 "--set", "resMix=1", "--set", "resType=3", "--out", ringing.getFullPathName() });
    ASSERT_EQ (rung.exitCode, 0) << rung.err;
    EXPECT_GT (readWavFile (ringing, rate).getRMSLevel (0, 11025, 2000), 1.0e-4f);
}

TEST (RenderTool, severalFilesOrAFolderRenderIntoAFolderKeepingTheirNamesAndRates)
{
    const auto folder = scratchFolder().getChildFile ("batch-in");
    folder.deleteRecursively();
    writeWavFile ("batch-in/alpha.wav", 1, 44100.0, 4410);
    writeWavFile ("batch-in/beta.wav", 2, 96000.0, 19200);
    folder.getChildFile ("notes.txt").replaceWithText ("not audio");

    const auto a = folder.getChildFile ("alpha.wav").getFullPathName();
    const auto b = folder.getChildFile ("beta.wav").getFullPathName();
    const juce::StringArray asFolder { "--in", folder.getFullPathName() };
    const juce::StringArray asFiles { "--in", a, b };
    for (const auto& inputs : { asFolder, asFiles })
    {
        const auto out = scratchFolder().getChildFile ("batch-out");
        out.deleteRecursively();
        auto arguments = inputs;
        arguments.addArray ({ "--out", out.getFullPathName() });
        const auto run = runTool (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 2);

        double rate = 0.0;
        EXPECT_EQ (readWavFile (out.getChildFile ("alpha.wav"), rate).getNumSamples(), 4410);
        EXPECT_EQ (rate, 44100.0);
        EXPECT_EQ (readWavFile (out.getChildFile ("beta.wav"), rate).getNumSamples(), 19200);
        EXPECT_EQ (rate, 96000.0);

        juce::StringArray lines;
        lines.addLines (run.out.trim());
        ASSERT_EQ (lines.size(), 3) << run.out;
        EXPECT_TRUE (lines[0].startsWith ("name")) << run.out;
        EXPECT_TRUE (lines[1].startsWith ("alpha.wav")) << run.out;
        EXPECT_TRUE (lines[2].startsWith ("beta.wav")) << run.out;
    }

    // Rendering the folder into itself would replace the inputs.
    const auto intoItself = runTool ({ "--in", folder.getFullPathName(), "--out", folder.getFullPathName() });
    EXPECT_EQ (intoItself.exitCode, 2);
    EXPECT_TRUE (intoItself.err.contains ("would overwrite it")) << intoItself.err;
}

TEST (RenderTool, presetAllRendersEveryFactoryPresetIntoAFolderWithALevelTable)
{
    const auto catalogue = juce::JSON::parse (juce::File (KOLVANE_SOURCE_DIR "/resources/factory_presets.json"));
    const auto out = scratchFolder().getChildFile ("every-preset");
    out.deleteRecursively();
    const auto run = runTool ({ "--preset", "all", "--signal", "drums", "--seconds", "1", "--out", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    juce::StringArray lines;
    lines.addLines (run.out.trim());
    ASSERT_EQ (lines.size(), catalogue.size() + 1) << run.out;
    for (int i = 0; i < catalogue.size(); ++i)
    {
        const auto id = catalogue[i]["id"].toString();
        double rate = 0.0;
        const auto audio = readWavFile (out.getChildFile (id + ".wav"), rate);
        EXPECT_EQ (audio.getNumSamples(), 48000) << id;

        juce::StringArray cells;
        cells.addTokens (lines[i + 1], " ", {});
        cells.removeEmptyStrings();
        ASSERT_EQ (cells.size(), 4) << lines[i + 1];
        EXPECT_EQ (cells[0], id);
        const float peakDb = 20.0f * std::log10 (audio.getMagnitude (0, audio.getNumSamples()));
        EXPECT_NEAR (cells[1].getFloatValue(), peakDb, 0.06f) << id;
        EXPECT_TRUE (cells[3].endsWith ("x")) << lines[i + 1];
    }
}

TEST (RenderTool, progressIsOneUpdatingLineOnATerminalAndNothingElsewhere)
{
    const juce::StringArray arguments { "--signal", "drums", "--seconds", "20" };
    const auto onTerminal = runTool (arguments, true);
    ASSERT_EQ (onTerminal.exitCode, 0) << onTerminal.err;
    EXPECT_TRUE (onTerminal.err.startsWith ("\r")) << onTerminal.err;
    EXPECT_TRUE (onTerminal.err.contains ("drums  100%")) << onTerminal.err;
    EXPECT_TRUE (onTerminal.err.contains ("x realtime")) << onTerminal.err;
    EXPECT_EQ (onTerminal.err.trimEnd().indexOfChar ('\n'), -1) << "one line, rewritten in place";

    auto quiet = arguments;
    quiet.add ("--quiet");
    EXPECT_EQ (runTool (quiet, true).err, "");
    EXPECT_EQ (runTool (arguments).err, "") << "a pipe gets no progress";
}

namespace
{
/** RMS of both channels over [start, start + length). */
float windowLevel (const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sum = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = start; i < start + length; ++i)
            sum += audio.getSample (ch, i) * audio.getSample (ch, i);
    return (float) std::sqrt (sum / (2.0 * length));
}
} // namespace

TEST (RenderTool, aKickOnTheSidechainOpensTheFilterOnASteadyToneAtTheKicksTimes)
{
    // A steady 1 kHz tone on the main input; envelope 1 follows its input and sets the filter cutoff
    // (fast rise, quick fall), so with a kick on every beat at 120 BPM the tone sounds at each kick
    // and sinks between them.
    const juce::StringArray settings { "--signal", "sine:1000", "--level", "0", "--seconds", "2", "--bpm", "120", "--block", "256",
                                       "--set", "mix=1", "--set", "satEnabled=0", "--set", "envSourceMode=1",
                                       "--set", "envSeqActive=1", "--set", "envTargetFilterCutoff=1",
                                       "--set", "envFollowRise=0", "--set", "envFollowFall=0.15" };
    auto with = [&settings] (const juce::StringArray& more)
    {
        auto all = settings;
        all.addArray (more);
        return all;
    };

    const auto ducked = renderThroughTheBundle (with ({ "--sidechain-signal", "kick", "--follower-input", "1=sidechain" }),
                                                "sidechain-kick");
    ASSERT_EQ (ducked.getNumSamples(), 96000);
    const int beat = 24000;
    for (int b = 0; b < 4; ++b)
    {
        const float atKick = windowLevel (ducked, b * beat + 240, 2400);   // 5..55 ms after the kick
        const float between = windowLevel (ducked, b * beat + 15000, 7000); // 310..460 ms, the kick is over
        const float justBefore = b > 0 ? windowLevel (ducked, b * beat - 1200, 1000) : 0.0f;
        EXPECT_GT (atKick, 0.1f) << "beat " << b;
        EXPECT_GT (atKick, 8.0f * between) << "beat " << b;
        EXPECT_GT (atKick, 8.0f * justBefore) << "beat " << b;
    }
    // The level follows the kick's decay down through its quarter second.
    for (int b = 0; b < 4; ++b)
        EXPECT_GT (windowLevel (ducked, b * beat + 240, 2400), windowLevel (ducked, b * beat + 7200, 2400)) << "beat " << b;

    // Set to "Main", the follower hears the tone only: a sidechain file routed beside it changes no
    // sample of the render without one, which is today's render.
    juce::AudioBuffer<float> noise (1, 96000);
    juce::Random random (5);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);
    const auto noiseFile = scratchFolder().getChildFile ("sidechain-noise.wav");
    ASSERT_TRUE (kolvane::host::writeWav (noiseFile, noise, 48000.0));
    const auto mainWithSidechain = renderThroughTheBundle (
        with ({ "--sidechain", noiseFile.getFullPathName(), "--follower-input", "1=main" }), "sidechain-main");
    const auto today = renderThroughTheBundle (settings, "sidechain-none");
    ASSERT_EQ (mainWithSidechain.getNumSamples(), today.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < today.getNumSamples(); ++i)
            ASSERT_EQ (mainWithSidechain.getSample (ch, i), today.getSample (ch, i)) << ch << ":" << i;

    // Set to "Sidechain" with none routed, the follower hears silence: the filter stays shut.
    const auto unrouted = renderThroughTheBundle (with ({ "--follower-input", "1=sidechain" }), "sidechain-unrouted");
    EXPECT_LT (windowLevel (unrouted, 4800, 86400), 0.1f * windowLevel (today, 4800, 86400));
}

TEST (RenderTool, theKickDuckPresetClosesTheFilterOnEveryKickOfTheSidechain)
{
    // Noise on the main input: the filter's band, and so the level, drops at each kick and comes back
    // once the kick has passed.
    const auto ducked = renderThroughTheBundle ({ "--preset", "factory:kick-duck", "--signal", "noise", "--seconds", "2",
                                                  "--bpm", "120", "--sidechain-signal", "kick" },
                                                "kick-duck");
    ASSERT_EQ (ducked.getNumSamples(), 96000);
    const int beat = 24000;
    for (int b = 0; b < 4; ++b)
        EXPECT_LT (windowLevel (ducked, b * beat + 1200, 2400), 0.6f * windowLevel (ducked, b * beat + 15000, 7000)) << "beat " << b;
}

TEST (RenderTool, infoReportsTheLatencyOfTheStateItWouldRender)
{
    // The Quality a state or --quality sets decides the latency the host is told of.
    const auto state = scratchFolder().getChildFile ("ultra-state.xml");
    ASSERT_TRUE (state.replaceWithText (R"(<Parameters presetSchemaVersion="2" quality="2"/>)"));
    struct Case { juce::StringArray arguments; int latency; };
    const Case cases[] { { {}, 0 }, { { "--quality", "extreme" }, 12 }, { { "--state", state.getFullPathName() }, 10 },
                         { { "--state", state.getFullPathName(), "--quality", "high" }, 6 } };
    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.add ("--info");
        const auto run = runTool (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ ((int) juce::JSON::parse (run.out)["latencySamples"], c.latency) << c.arguments.joinIntoString (" ");
    }
}

TEST (RenderTool, theKickDuckPresetHoldsStillWithNothingOnTheSidechain)
{
    // A ducking preset only ducks: a steady tone with no sidechain routed comes out at a steady level
    // (no LFO of its own pumps it).
    const auto still = renderThroughTheBundle ({ "--preset", "factory:kick-duck", "--signal", "sine:1000", "--seconds", "2",
                                                 "--bpm", "120" },
                                               "kick-duck-still");
    ASSERT_EQ (still.getNumSamples(), 96000);
    float quietest = 1.0e9f, loudest = 0.0f;
    for (int start = 9600; start + 480 <= still.getNumSamples(); start += 480) // 10 ms windows, after the first 200 ms
    {
        quietest = std::min (quietest, windowLevel (still, start, 480));
        loudest = std::max (loudest, windowLevel (still, start, 480));
    }
    ASSERT_GT (quietest, 0.0f);
    EXPECT_LT (juce::Decibels::gainToDecibels (loudest / quietest), 0.2f);
}

namespace
{
/** A state whose twelve patterns each drive the saturation by their own amount, and a MIDI file of
    note-ons at samples (48 kHz, 120 BPM). */
juce::File bankState()
{
    juce::String text = R"(<Parameters><PARAM id="mix" value="1"/><PARAM id="filterEnabled" value="0"/>)"
                        R"(<PARAM id="satEnabled" value="1"/><PARAM id="driveSeqActive" value="1"/><PARAM id="driveSeqSmoothing" value="0"/>)"
                        R"(<PARAM id="driveWaveform" value="6"/><PARAM id="timeDivision" value="11"/><PARAM id="driveOutputLevel" value="0.8"/>)";
    auto driveSteps = [] (int index)
    {
        juce::String steps = "<DriveSequencer length=\"16\">";
        for (int i = 0; i < 16; ++i)
            steps << "<Step index=\"" << i << "\" drive=\"" << juce::String (0.05 + 0.07 * index) << "\"/>";
        return steps + "</DriveSequencer>";
    };
    text << driveSteps (0) << "<PatternBank>";
    for (int index = 1; index < 12; ++index)
        text << "<Pattern index=\"" << index + 1 << "\">" << driveSteps (index) << "</Pattern>";
    text << "</PatternBank></Parameters>";
    const auto file = scratchFolder().getChildFile ("bank-state.xml");
    file.replaceWithText (text);
    return file;
}

juce::File midiNotes (const juce::String& name, const std::vector<std::pair<int, int>>& notesAtSamples)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    for (const auto& [sample, note] : notesAtSamples)
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), sample / 25.0); // 960 ticks a beat of 24000 samples
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    const auto file = scratchFolder().getChildFile (name + ".mid");
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (midi.writeTo (out));
    return file;
}
} // namespace

TEST (RenderTool, notesAndAutomationSwitchPatternsAtTheirSampleTheNextStepOrTheNextBarAsRendersOfEachPatternSpliced)
{
    const auto state = bankState().getFullPathName();
    const juce::StringArray common { "--state", state, "--seconds", "2.5", "--block", "480", "--quiet" };
    std::map<int, juce::AudioBuffer<float>> single;
    for (const int pattern : { 1, 3, 6 })
    {
        auto arguments = common;
        arguments.addArray ({ "--pattern", juce::String (pattern) });
        single[pattern] = renderThroughTheBundle (arguments, "pattern-" + juce::String (pattern));
    }

    // The step grid as the plug-in counts it: a sixteenth at 120 BPM, added up sample by sample.
    auto nextStep = [] (int from)
    {
        const double increment = 120.0 / (1.0 / 16.0 * 240.0) / 48000.0;
        double phase = 0.0;
        for (int sample = 0;; ++sample)
        {
            if (sample >= from && phase + increment >= 1.0)
                return sample;
            phase += increment;
            if (phase >= 1.0)
                phase -= 1.0;
        }
    };
    // Each request is made by a note, and again by the host automating "Pattern" (whose value is the
    // pattern's index from 0). Automation reaches the plug-in at the start of a block, so the host's
    // requests sit on block starts (blocks of 480); a note may fall anywhere.
    struct Case
    {
        const char* timing;
        std::vector<std::pair<int, int>> notes;           // sample, note
        const char* automation;
        std::vector<std::pair<int, int>> switches;        // sample, pattern
    };
    const Case cases[] = {
        { "now", { { 12000, 38 }, { 36000, 41 }, { 84000, 36 } }, "pattern=12000:2,36000:5,84000:0",
          { { 12000, 3 }, { 36000, 6 }, { 84000, 1 } } },
        { "step", { { 12000, 38 }, { 36100, 41 }, { 84000, 36 } }, nullptr,
          { { nextStep (12000), 3 }, { nextStep (36100), 6 }, { nextStep (84000), 1 } } },
        { "step", {}, "pattern=12000:2,36000:5,84000:0",
          { { nextStep (12000), 3 }, { nextStep (36000), 6 }, { nextStep (84000), 1 } } },
        { "bar", { { 12000, 38 }, { 30000, 41 } }, "pattern=12000:2,30240:5", { { 96000, 6 } } },
    };
    for (const auto& c : cases)
      for (const bool automated : { false, true })
    {
        if ((automated && c.automation == nullptr) || (! automated && c.notes.empty()))
            continue;
        const auto name = juce::String (c.timing) + (automated ? "-automated" : "-notes");
        SCOPED_TRACE (name);
        auto arguments = common;
        arguments.addArray ({ "--pattern", "1", "--pattern-timing", c.timing });
        if (automated)
            arguments.addArray ({ "--automate", c.automation });
        else
            arguments.addArray ({ "--midi-in", midiNotes ("notes-" + name, c.notes).getFullPathName() });
        const auto switched = renderThroughTheBundle (arguments, "switched-" + name);
        ASSERT_EQ (switched.getNumSamples(), single[1].getNumSamples());

        int playing = 1, next = 0, mismatches = 0;
        for (int i = 0; i < switched.getNumSamples(); ++i)
        {
            if (next < (int) c.switches.size() && i == c.switches[(size_t) next].first)
            {
                // Where the two patterns sound apart (not in a silence of the drums), the switch has been.
                const int coming = c.switches[(size_t) next].second;
                if (single[playing].getSample (0, i) != single[coming].getSample (0, i))
                    EXPECT_NE (switched.getSample (0, i), single[playing].getSample (0, i)) << "switch at " << i << " is late";
                playing = coming;
                ++next;
            }
            // The saturation's antiderivative holds one sample from before the switch.
            const bool settling = next > 0 && i < c.switches[(size_t) next - 1].first + 2;
            if (! settling && switched.getSample (0, i) != single[playing].getSample (0, i) && mismatches++ < 5)
                ADD_FAILURE() << "sample " << i << " is not pattern " << playing << "'s";
        }
        EXPECT_EQ (next, (int) c.switches.size());
        EXPECT_EQ (mismatches, 0);
    }

    // The benchmark's in-process render plays the same notes, so its figures are of the same work.
    auto arguments = common;
    arguments.addArray ({ "--bench", "--midi-in", midiNotes ("notes-bench", cases[0].notes).getFullPathName() });
    const auto bench = runTool (arguments);
    EXPECT_EQ (bench.exitCode, 0) << bench.err;
    EXPECT_TRUE (bench.out.contains ("in-process output equals the bundle's: yes")) << bench.out << bench.err;
}

TEST (RenderTool, theAudioTriggerRestartsTheStepsAtEachHitOfTheInputAndNowhereElse)
{
    // Envelope 1 sends its level: step 0 opens at controller 25 (0.2 under a square), every other step
    // sits at 101..127, so each controller 25 marks the block where step 0 began: the start of playback
    // and each restart. Its 16 steps of "1/16" last 2 s, longer than the render, so nothing else
    // brings it back. Blocks of 32 samples place each restart within 0.7 ms.
    juce::String steps = R"([{"value":0,"waveform":4})";
    for (int i = 1; i < 16; ++i)
        steps << R"(,{"value":1,"waveform":4})";
    steps << "]";

    struct Case { const char* signal; std::vector<double> hits; std::vector<double> mayHit; };
    const double beat = 0.5; // 120 BPM
    const Case cases[] {
        { "kick", { 0.0, beat, 2 * beat, 3 * beat }, {} },
        // Kicks and snares on the beats, a kick on the last off-beat of the bar; quiet hats on every eighth may count too.
        { "drums", { 0.0, beat, 2 * beat, 3 * beat, 3.5 * beat }, { 0.5 * beat, 1.5 * beat, 2.5 * beat } },
        { "silence", { 0.0 }, {} },
        { "dc", { 0.0 }, {} },
        { "noise", { 0.0 }, {} }, // the noise starts with playback: its one onset is the start
    };
    for (const auto& c : cases)
    {
        const auto midiFile = scratchFolder().getChildFile (juce::String ("trigger-") + c.signal + ".mid");
        midiFile.deleteFile();
        const auto run = runTool ({ "--signal", c.signal, "--seconds", "1.9", "--bpm", "120", "--block", "32", "--trigger", "main",
                                    "--set", "timeDivision=11", "--set", "envExternalOut=1", "--set", "envSlew=0",
                                    "--length", "env1=16", "--steps", "env1=" + steps, "--midi-out", midiFile.getFullPathName(),
                                    "--out", scratchFolder().getChildFile ("trigger.wav").getFullPathName(), "--quiet" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        juce::FileInputStream in (midiFile);
        juce::MidiFile midi;
        ASSERT_TRUE (midi.readFrom (in)) << c.signal;
        midi.convertTimestampTicksToSeconds();
        std::vector<double> starts;
        for (const auto* holder : *midi.getTrack (0))
            if (holder->message.isController() && holder->message.getControllerValue() == 25)
                starts.push_back (holder->message.getTimeStamp());

        // Each hit found once, within 1 ms before (the block it falls in) to 3 ms after; nothing else.
        auto near = [] (double start, double hit) { return start >= hit - 0.001 && start <= hit + 0.003; };
        for (const double hit : c.hits)
            EXPECT_EQ (std::count_if (starts.begin(), starts.end(), [&] (double s) { return near (s, hit); }), 1)
                << c.signal << ": the hit at " << hit << " s";
        for (const double start : starts)
        {
            const auto expected = [&] (const std::vector<double>& hits)
            { return std::any_of (hits.begin(), hits.end(), [&] (double hit) { return near (start, hit); }); };
            EXPECT_TRUE (expected (c.hits) || expected (c.mayHit)) << c.signal << ": a restart at " << start << " s";
        }
    }
}
