// kolvane-alias-report: what each Quality does against aliasing and what it costs.
//
// Prints, as Markdown tables, the strongest alias component between 20 Hz and 20 kHz relative to the
// fundamental for each saturation curve and Quality (sines at 1, 5 and 10 kHz, -6 dBFS, drive 0.5 and
// 1), what oversampling alone and antiderivative anti-aliasing each contribute, the same for the
// limiter's two laws, the latency of each filter choice, and the CPU cost of each Quality: the
// saturation slot alone and the whole processor on the showcase preset.
//   kolvane-alias-report [--seconds S] [--cost-only | --alias-only]   (S: audio seconds per CPU case, default 5)
#include "dsp/Quality.h"
#include "engine/KolvaneAudioProcessor.h"
#include "state/PresetLibrary.h"
#include "tools/common/AliasSpectrum.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace kolvane;

namespace
{
// Indexed by the saturation type number and, below, by the Quality number, so the order must
// follow those numberings. The tables print separator rows with four quality columns fixed, so a
// fifth Quality would need those edited too.
const char* curveNames[numSaturationTypes] = { "Saturator", "Overdrive", "Distortion", "Fuzz" };
const char* qualityNames[numQualities] = { "Standard 1x", "High 2x", "Ultra 4x", "Extreme 8x" };
constexpr double sineHz[] = { 1000.0, 5000.0, 10000.0 };
constexpr float drives[] = { 0.5f, 1.0f };
constexpr double amplitude = 0.5; // -6 dBFS

// Full wet mix, unity output gain and no clip stage, so that the measured products come from the
// curve itself.
SaturationSettings slotSettings (int type, float drive)
{
    SaturationSettings s;
    s.type = type;
    s.drive = drive;
    s.mix = 1.0f;
    s.outputGain = 1.0f;
    s.enabled = true;
    s.clip = false;
    return s;
}

/** The slot at Standard, or through a design's oversampled stage; mono signals in place. */
std::function<void (float*, int)> slotProcess (int type, float drive, const OversamplingDesign* design)
{
    const auto settings = slotSettings (type, drive);
    const auto curve = saturationCurve (type, drive);
    if (design == nullptr)
        return [=] (float* x, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                // The slot takes a stereo pair, so the right side gets a copy of the sample and
                // its result is dropped.
                float right = x[i];
                processSaturationSlot (x[i], right, false, settings, curve);
            }
        };
    // std::function needs a copyable callable, so the stage sits behind a shared pointer, and
    // copies of the function use the same stage. Each call to slotProcess makes a new one, so no
    // filter state passes from one measurement to the next.
    auto stage = std::make_shared<OversampledSaturation> (*design);
    return [=] (float* x, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            float right = x[i];
            stage->process (x[i], right, false, settings, curve);
        }
    };
}

/** The curve with antiderivative anti-aliasing at the host's rate, for the table of contributions. */
std::function<void (float*, int)> antialiasedAtHostRate (int type, float drive)
{
    const auto curve = saturationCurve (type, drive);
    // Antiderivative shaping works from the previous input as well as the present one, so its
    // state has to last from sample to sample and across calls.
    auto state = std::make_shared<AntialiasedCurve>();
    return [=] (float* x, int n)
    {
        for (int i = 0; i < n; ++i)
            x[i] = state->shape (curve, x[i]);
    };
}

double aliasDb (double hz, const std::function<void (float*, int)>& process)
{
    // The frequency is moved to a nearby analysis bin first. The headings of the saturation tables
    // apply the same conversion, so they print the frequency really measured.
    return alias::measure (alias::binNear (hz), amplitude, process).aliasDb;
}

OversamplingDesign shipped (int quality) { return qualityDesign (quality); }

void printAliasTables()
{
    for (const double hz : sineHz)
        for (const float drive : drives)
        {
            std::printf ("\nSine %.1f Hz at -6 dBFS, drive %.1f, mix 1: strongest alias 20 Hz-20 kHz (dB re fundamental)\n\n",
                         alias::binHz (alias::binNear (hz)), (double) drive);
            std::printf ("| curve |");
            for (const auto* name : qualityNames)
                std::printf (" %s |", name);
            std::printf ("\n|---|---:|---:|---:|---:|\n");
            for (int type = 0; type < numSaturationTypes; ++type)
            {
                std::printf ("| %s |", curveNames[type]);
                for (int q = 0; q < numQualities; ++q)
                {
                    // Passed by address, with null selecting Standard. The local outlives the
                    // measurement, which finishes within the next statement.
                    const auto design = shipped (q);
                    std::printf (" %.1f |", aliasDb (hz, slotProcess (type, drive, q == 0 ? nullptr : &design)));
                }
                std::printf ("\n");
            }
        }
}

void printContributions()
{
    for (const double hz : { 1000.0, 5000.0 })
    {
        std::printf ("\nWhat each part contributes: sine %.1f Hz, drive 1 (dB re fundamental; IIR = polyphase IIR, "
                     "FIR = linear-phase FIR, both at the framework's steepest setting; ADAA = antiderivative anti-aliasing)\n\n",
                     alias::binHz (alias::binNear (hz)));
        // The columns are the two 1x measurements and then the design list below, in its order, so
        // header, separator and list must change together.
        std::printf ("| curve | 1x | 1x ADAA | 2x IIR | 2x IIR+ADAA | 4x IIR | 4x IIR+ADAA | 8x IIR | 8x IIR+ADAA | 8x FIR | 8x FIR+ADAA |\n");
        std::printf ("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (int type = 0; type < numSaturationTypes; ++type)
        {
            std::printf ("| %s | %.1f | %.1f |", curveNames[type], aliasDb (hz, slotProcess (type, 1.0f, nullptr)),
                         aliasDb (hz, antialiasedAtHostRate (type, 1.0f)));
            // The fields are the factor, linear-phase FIR instead of polyphase IIR, and
            // antiderivative anti-aliasing: 8, true, false fills the 8x FIR column.
            for (const auto& design : { OversamplingDesign { 2, false, false }, OversamplingDesign { 2, false, true },
                                        OversamplingDesign { 4, false, false }, OversamplingDesign { 4, false, true },
                                        OversamplingDesign { 8, false, false }, OversamplingDesign { 8, false, true },
                                        OversamplingDesign { 8, true, false }, OversamplingDesign { 8, true, true } })
                std::printf (" %.1f |", aliasDb (hz, slotProcess (type, 1.0f, &design)));
            std::printf ("\n");
        }
    }
}

void printLimiter()
{
    std::printf ("\nLimiter, drive 1 (+12 dB), ceiling 0.5, sine at -6 dBFS: strongest alias (dB re fundamental)\n\n");
    std::printf ("| law | sine |");
    for (const auto* name : qualityNames)
        std::printf (" %s |", name);
    std::printf ("\n|---|---|---:|---:|---:|---:|\n");
    const float gain = limiterDriveGain (1.0f);
    for (const auto law : { LimiterLaw::softClip, LimiterLaw::hardLimit })
        for (const double hz : { 1000.0, 5000.0 })
        {
            std::printf ("| %s | %.0f Hz |", law == LimiterLaw::softClip ? "soft clip" : "hard limit", hz);
            for (int q = 0; q < numQualities; ++q)
            {
                std::function<void (float*, int)> process;
                if (q == 0)
                    process = [=] (float* x, int n)
                    {
                        for (int i = 0; i < n; ++i)
                            x[i] = limitSample (law, x[i], gain, 0.5f);
                    };
                else
                {
                    auto stage = std::make_shared<OversampledLimiter> (shipped (q));
                    process = [=] (float* x, int n)
                    {
                        // The stage takes a gain and a ceiling for each sample, so the constant
                        // values are spread into arrays as long as the signal.
                        std::vector<float> gains ((size_t) n, gain), ceilings ((size_t) n, 0.5f);
                        // The signal is handed over in pieces of at most chunk samples. The
                        // offsets into signal, gains and ceilings advance together, and the last
                        // piece may be shorter.
                        for (int start = 0; start < n; start += OversampledLimiter::chunk)
                        {
                            float* channels[1] = { x + start };
                            const int m = std::min (OversampledLimiter::chunk, n - start);
                            stage->process (channels, 1, m, gains.data() + start, ceilings.data() + start, law, true);
                        }
                    };
                }
                std::printf (" %.1f |", aliasDb (hz, process));
            }
            std::printf ("\n");
        }
}

void printLatency()
{
    std::printf ("\nLatency in samples (saturation slot + limiter), polyphase IIR as shipped against the steepest linear-phase FIR\n\n");
    std::printf ("| Quality | IIR slot | IIR limiter | IIR total | FIR slot | FIR limiter | FIR total |\n|---|---:|---:|---:|---:|---:|---:|\n");
    // Starts at 1 because Standard is run without an oversampled stage in this tool.
    for (int q = 1; q < numQualities; ++q)
    {
        // The comparison stages keep each Quality's factor but take the FIR, with antiderivative
        // anti-aliasing off. Slot and limiter run one after the other, so their latencies add up.
        const OversampledSaturation iirSlot (shipped (q)), firSlot ({ qualityFactor (q), true, false });
        const OversampledLimiter iirLimiter (shipped (q)), firLimiter ({ qualityFactor (q), true, false });
        std::printf ("| %s | %d | %d | %d | %d | %d | %d |\n", qualityNames[q], iirSlot.latency(), iirLimiter.latency(),
                     iirSlot.latency() + iirLimiter.latency(), firSlot.latency(), firLimiter.latency(),
                     firSlot.latency() + firLimiter.latency());
    }
}

double threadSeconds()
{
    // Counts the CPU time of the calling thread, so waiting while other programs run is left out,
    // as is work done on other threads.
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** Best of five runs: CPU seconds for `run`. */
double bestOfFive (const std::function<void()>& run)
{
    // Starts far above a plausible run so that the first result replaces it. The minimum is kept
    // because interruptions and cold caches add time and do not take it away.
    double best = 1.0e9;
    for (int r = 0; r < 5; ++r)
    {
        const double start = threadSeconds();
        run();
        best = std::min (best, threadSeconds() - start);
    }
    return best;
}

void printCost (double seconds)
{
    const int total = (int) (seconds * alias::sampleRate);
    juce::AudioBuffer<float> noise (2, total);
    // A fixed seed gives identical noise for each Quality, so the ratios compare equal input.
    juce::Random random (11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            noise.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    std::printf ("\nCPU, %.0f s of stereo noise at 48 kHz, best of five runs\n\n", seconds);
    std::printf ("| Quality | slot, moving drive: ns/sample | vs Standard | slot, steady drive: ns/sample | vs Standard "
                 "| showcase preset: realtime x | CPU vs Standard |\n|---|---:|---:|---:|---:|---:|---:|\n");
    // Filled in when q is 0 and used as the divisor in each row, so Standard has to be measured
    // first.
    double slotStandard = 0.0, steadyStandard = 0.0, wholeStandard = 0.0;
    for (int q = 0; q < numQualities; ++q)
    {
        // The slot alone: the saturator at a drive that moves every sample (as under a glide or an
        // LFO) and at a steady one.
        std::unique_ptr<OversampledSaturation> stage;
        if (q > 0)
            stage = std::make_unique<OversampledSaturation> (shipped (q));
        // Writing the sum of the output to a volatile keeps the compiler from dropping the
        // processing as unused.
        volatile float sink = 0.0f;
        auto slotRun = [&] (bool moving)
        {
            return bestOfFive ([&]
            {
                const float* left = noise.getReadPointer (0);
                const float* right = noise.getReadPointer (1);
                float acc = 0.0f;
                SaturationModule module; // works the curve out only when the drive moves, as the pass does
                // Spans of 64 samples, as the pass hands them to the slot.
                constexpr int span = OversampledSaturation::maxSpan;
                std::array<SaturationSettings, span> settings;
                std::array<SaturationCurve, span> curves;
                std::array<float, span> l {}, r {};
                for (int start = 0; start < total; start += span)
                {
                    const int n = std::min (span, total - start);
                    for (int j = 0; j < n; ++j)
                    {
                        const int i = start + j;
                        // The moving drive climbs from 0.6 to just under 0.9 over 4800 samples, a
                        // tenth of a second at 48 kHz, then jumps back. At i = 2400 it is 0.75,
                        // the steady value, so both cases centre on the same drive. The index
                        // counts from the start of the noise, so the ramp runs on across spans.
                        const float drive = moving ? 0.6f + 0.3f * (float) (i % 4800) / 4800.0f : 0.75f;
                        settings[(size_t) j] = slotSettings (0, drive);
                        curves[(size_t) j] = module.shape (0, drive);
                        // Copied out because the slot works in place and the noise must stay
                        // unchanged for the next run.
                        l[(size_t) j] = left[i];
                        r[(size_t) j] = right[i];
                    }
                    if (stage != nullptr)
                        stage->processSpan (l.data(), r.data(), n, true, settings.data(), curves.data());
                    else
                        for (int j = 0; j < n; ++j)
                            processSaturationSlot (l[(size_t) j], r[(size_t) j], true, settings[(size_t) j], curves[(size_t) j]);
                    for (int j = 0; j < n; ++j)
                        acc += l[(size_t) j] + r[(size_t) j];
                }
                sink = acc;
            });
        };
        const double slot = slotRun (true), steadySlot = slotRun (false);
        (void) sink;

        KolvaneAudioProcessor p;
        PresetLibrary library (p, {}, factoryPresetsJson());
        library.loadPreset ("factory:kolvane-showcase");
        // Set after the preset is loaded and before the timed runs, each of which calls
        // prepareToPlay under this Quality.
        p.setQuality (q);
        const double whole = bestOfFive ([&]
        {
            // Preparation and the copy below fall inside the timing, so their share of the figure
            // grows as the seconds shrink. The copy is needed because processBlock overwrites its
            // buffer.
            p.prepareToPlay (alias::sampleRate, 512);
            juce::AudioBuffer<float> buffer;
            buffer.makeCopyOf (noise);
            juce::MidiBuffer midi;
            for (int start = 0; start < total; start += 512)
            {
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, std::min (512, total - start));
                p.processBlock (block, midi);
                // Keeps events left by one block from going into the next.
                midi.clear();
            }
        });
        if (q == 0)
        {
            slotStandard = slot;
            steadyStandard = steadySlot;
            wholeStandard = whole;
        }
        // Nanoseconds are per stereo pair, since total counts one channel. Realtime is audio
        // seconds over CPU seconds: 5 s processed in 0.05 s prints 100.
        std::printf ("| %s | %.1f | %.2f | %.1f | %.2f | %.0f | %.2f |\n", qualityNames[q], 1.0e9 * slot / total, slot / slotStandard,
                     1.0e9 * steadySlot / total, steadySlot / steadyStandard, seconds / whole, whole / wholeStandard);
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Has denormal numbers flushed to zero on this thread until main returns; decaying filter
    // tails could otherwise slow the timed runs.
    juce::ScopedNoDenormals noDenormals;
    double seconds = 5.0;
    bool aliases = true, cost = true;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String option (argv[i]);
        // As the last argument, --seconds has no value to take and falls through to the usage
        // message. A value that is not a number reads as 0 and is raised to 0.5.
        if (option == "--seconds" && i + 1 < argc)
            seconds = juce::jlimit (0.5, 120.0, juce::String (argv[++i]).getDoubleValue());
        else if (option == "--cost-only")
            aliases = false;
        else if (option == "--alias-only")
            cost = false;
        else
        {
            std::fprintf (stderr, "usage: kolvane-alias-report [--seconds S] [--cost-only | --alias-only]\n");
            return 2;
        }
    }

    if (aliases)
    {
        // The empty process leaves the sine as it was, so this figure is what the measurement
        // itself contributes. Table values close to it tell little about the code under test.
        std::printf ("Method floor (a sine straight through): %.1f dB\n",
                     alias::measure (alias::binNear (5000.0), amplitude, [] (float*, int) {}).aliasDb);
        printAliasTables();
        printContributions();
        printLimiter();
    }
    // Printed whatever the options; giving both --cost-only and --alias-only leaves this table
    // alone.
    printLatency();
    if (cost)
        printCost (seconds);
    return 0;
}
