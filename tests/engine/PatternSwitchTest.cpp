// Playing the bank: a pattern switched by a note or by the "Pattern" parameter takes effect at the
// sample its timing says, and sounds from there exactly as that pattern alone would.
#include "AllocationCounter.h"
#include "support/Processing.h"

#include "modulation/PatternSwitch.h"
#include "modulation/TempoClock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kolvane;
using namespace kolvane::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int totalSamples = 110000;

/** A host transport at 120 BPM whose song position follows the samples played. */
struct SongHead : juce::AudioPlayHead
{
    juce::int64 samplePosition = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        info.setTimeInSamples (samplePosition);
        info.setPpqPosition ((double) samplePosition * 2.0 / sampleRate);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }
};

/** The drive's value in each pattern: a different saturation per pattern, with no memory between
    samples but the antiderivative's one. */
float driveOf (int index) { return 0.05f + 0.07f * (float) index; }

struct Switch
{
    int sample;
    int note; // a note in the switching octave, or -1 for a move of the "Pattern" parameter
    int index;
};

/** Renders the drum-like test signal through an instance playing `startIndex`, with `switches`, in
    blocks of `blockSize`, its clocks at step division `division` (1/16 unless said). */
std::vector<float> render (int startIndex, const std::vector<Switch>& switches, PatternTiming timing, int blockSize,
                           int division = 11)
{
    KolvaneAudioProcessor p;
    SongHead head;
    p.setPlayHead (&head);
    makeChainTransparent (p);
    setParameter (p, "satEnabled", 1.0f);
    setParameter (p, "driveSeqActive", 1.0f);
    setParameter (p, "driveSeqSmoothing", 0.0f);
    setParameter (p, "driveWaveform", (float) static_cast<int> (Waveform::none));
    setParameter (p, "timeDivision", (float) division);
    for (int index = 0; index < numPatterns; ++index)
        fillRow (p.patterns[(size_t) index].drive.values, driveOf (index));
    p.patternTiming.store (static_cast<int> (timing));
    setParameter (p, "pattern", (float) startIndex);
    p.restoredPattern.store (startIndex);
    p.prepareToPlay (sampleRate, blockSize);

    auto signal = testSignal (2, totalSamples);
    for (int start = 0; start < totalSamples; start += blockSize)
    {
        const int n = std::min (blockSize, totalSamples - start);
        juce::MidiBuffer midi;
        for (const auto& s : switches)
        {
            if (s.note >= 0 && s.sample >= start && s.sample < start + n)
                midi.addEvent (juce::MidiMessage::noteOn (1, s.note, (juce::uint8) 100), s.sample - start);
            if (s.note < 0 && s.sample == start)
                setParameter (p, "pattern", (float) s.index);
        }
        head.samplePosition = start;
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, n);
        p.processBlock (block, midi);
    }
    p.setPlayHead (nullptr);
    return { signal.getReadPointer (0), signal.getReadPointer (0) + totalSamples };
}

/** Where each switch should take effect for `timing`: at its sample, at the next start of a step of
    the filter's clock (its free LFO here, counted as the pass counts), or at the next bar. */
std::vector<int> expectedSamples (const std::vector<Switch>& switches, PatternTiming timing)
{
    const double increment = stepIncrement (11, 120.0, sampleRate);
    std::vector<int> at;
    for (const auto& s : switches)
    {
        if (timing == PatternTiming::atOnce)
            at.push_back (s.sample);
        else if (timing == PatternTiming::nextBar)
            at.push_back ((s.sample + 95999) / 96000 * 96000);
        else
        {
            double phase = 0.0;
            int sample = 0;
            for (;; ++sample)
            {
                if (sample >= s.sample && phase + increment >= 1.0)
                    break;
                phase += increment;
                if (phase >= 1.0)
                    phase -= 1.0;
            }
            at.push_back (sample);
        }
    }
    return at;
}

/** The single patterns' renders spliced at `at`: what the switched render must equal, but for the
    few samples after each switch in which the saturation's antiderivative still holds the sample
    before it. */
void expectSplice (const std::vector<float>& switched, const std::vector<std::vector<float>>& singles,
                   const std::vector<int>& order, const std::vector<int>& at)
{
    constexpr int settle = 2;
    size_t segment = 0;
    int mismatches = 0;
    for (int i = 0; i < totalSamples; ++i)
    {
        while (segment < at.size() && i >= at[segment])
            ++segment;
        const bool settling = segment > 0 && i < at[segment - 1] + settle;
        if (settling)
            continue;
        const auto& single = singles[(size_t) order[segment]];
        if (switched[(size_t) i] != single[(size_t) i] && mismatches++ < 5)
            ADD_FAILURE() << "sample " << i << " (segment " << segment << ") is not pattern " << order[segment] + 1 << "'s";
    }
    // And each switch is neither earlier nor later: the sample before it is still the pattern before,
    // its own sample no longer is.
    for (size_t k = 0; k < at.size(); ++k)
    {
        EXPECT_EQ (switched[(size_t) at[k] - 1], singles[(size_t) order[k]][(size_t) at[k] - 1]) << "switch " << k;
        EXPECT_NE (switched[(size_t) at[k]], singles[(size_t) order[k]][(size_t) at[k]]) << "switch " << k;
    }
    EXPECT_EQ (mismatches, 0);
}
} // namespace

TEST (PatternSwitch, notesSwitchAtOnceAtTheNextStepAndAtTheNextBarWhateverTheBlockSize)
{
    // Notes 38, 41 and 36 select patterns 3, 6 and 1.
    const std::vector<Switch> switches { { 1000, 38, 2 }, { 30000, 41, 5 }, { 100500, 36, 0 } };
    const std::vector<int> order { 0, 2, 5, 0 };
    std::vector<std::vector<float>> singles (numPatterns);
    for (const int index : { 0, 2, 5 })
        singles[(size_t) index] = render (index, {}, PatternTiming::atOnce, 512);

    for (const auto timing : { PatternTiming::atOnce, PatternTiming::nextStep, PatternTiming::nextBar })
    {
        auto expected = expectedSamples (switches, timing);
        std::vector<Switch> reachable;
        std::vector<int> at, reachedOrder { 0 };
        for (size_t k = 0; k < switches.size(); ++k)
            if (expected[k] < totalSamples)
            {
                reachable.push_back (switches[k]);
                at.push_back (expected[k]);
                reachedOrder.push_back (switches[k].index);
            }
        // At the next bar the second note waits past the third: the last request wins.
        if (timing == PatternTiming::nextBar)
        {
            at = { 96000 };
            reachedOrder = { 0, 5 };
        }
        for (const int blockSize : { 1, 7, 32, 480, 4096 })
        {
            SCOPED_TRACE ("timing " + std::to_string (static_cast<int> (timing)) + ", blocks of " + std::to_string (blockSize));
            expectSplice (render (0, switches, timing, blockSize), singles, reachedOrder, at);
        }
    }
}

TEST (PatternSwitch, aSwitchForTheNextBarLandsOnItsBarWhereNoStepStartsThere)
{
    // Steps of a dotted sixteenth, 9,000 samples at 120 BPM: the bar at 96,000 falls inside a step, so
    // nothing but the bar itself marks the sample.
    constexpr int dottedSixteenth = 6;
    const std::vector<Switch> switches { { 30000, 41, 5 } };
    std::vector<std::vector<float>> singles (numPatterns);
    for (const int index : { 0, 5 })
        singles[(size_t) index] = render (index, {}, PatternTiming::atOnce, 512, dottedSixteenth);
    for (const int blockSize : { 1, 32, 480, 4096 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        expectSplice (render (0, switches, PatternTiming::nextBar, blockSize, dottedSixteenth), singles, { 0, 5 }, { 96000 });
    }
}

TEST (PatternSwitch, theParameterSwitchesAtTheBlockItMovesInAndANoteOutsideTheOctaveDoesNothing)
{
    std::vector<std::vector<float>> singles (numPatterns);
    for (const int index : { 0, 3 })
        singles[(size_t) index] = render (index, {}, PatternTiming::atOnce, 480);

    // Moved at the block that starts at sample 4800, it lands as its timing says, as a note there would.
    const std::vector<Switch> moves { { 4800, -1, 3 }, { 20000, 35, -1 }, { 30000, 48, -1 } };
    for (const auto timing : { PatternTiming::atOnce, PatternTiming::nextStep, PatternTiming::nextBar })
    {
        SCOPED_TRACE ("timing " + std::to_string (static_cast<int> (timing)));
        const auto at = expectedSamples ({ moves[0] }, timing);
        expectSplice (render (0, moves, timing, 480), singles, { 0, 3 }, at);
    }
}

TEST (PatternSwitch, switchingEveryBlockAllocatesNothing)
{
    KolvaneAudioProcessor p;
    FakePlayHead head;
    p.setPlayHead (&head);
    for (const auto* id : { "seqActive", "driveSeqActive", "freezeSeqActive", "resSeqActive", "seqSmoothing", "satEnabled" })
        setParameter (p, id, 1.0f);
    for (auto& env : { "envSeqActive", "envSeqActive2", "envSeqActive3" })
        setParameter (p, env, 1.0f);
    for (int index = 0; index < numPatterns; ++index)
    {
        p.patterns[(size_t) index].filterLength.store (1 + index);
        p.patterns[(size_t) index].cutoff.merge[1].store (index % 2 == 0);
        fillRow (p.patterns[(size_t) index].cutoff.values, 0.05f * (float) index);
    }
    p.prepareToPlay (sampleRate, 64);
    auto signal = testSignal (2, 64);

    std::size_t allocations = 0;
    for (int block = 0; block < 200; ++block)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + block % numPatterns, (juce::uint8) 90), block % 64);
        p.patternTiming.store (block % numPatternTimings);
        juce::AudioBuffer<float> buffer (signal.getArrayOfWritePointers(), 2, 0, 64);
        kolvane::test::ScopedAllocationCounter counter;
        p.processBlock (buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0u);
    p.setPlayHead (nullptr);
}

TEST (PatternSwitch, notesSelectTheirPatternInTheChosenOctaveAndBarsFallWhereTheSongSays)
{
    struct NoteCase { int note, base, index; };
    for (const auto& c : { NoteCase { 36, 36, 0 }, { 47, 36, 11 }, { 35, 36, -1 }, { 48, 36, -1 }, { 0, 0, 0 },
                           { 127, 200, 11 }, { 116, -5, -1 }, { 11, -5, 11 } })
        EXPECT_EQ (patternForNote (c.note, c.base), c.index) << c.note << " from " << c.base;

    // Samples to the next 4-beat bar at one beat per 100 samples.
    struct BarCase { double beats; bool carried; int samplesLeft; std::optional<int> expected; };
    const double perSample = 0.01;
    for (const auto& c : { BarCase { 0.0, false, 10, 0 }, { 3.995, false, 10, 1 }, { 3.0, false, 150, 100 },
                           { 3.0, false, 100, std::nullopt }, { 4.000000000001, false, 1000, 0 }, { 4.0001, false, 1000, 400 },
                           { 4.005, true, 10, 0 }, { 4.5, true, 1000, 350 }, { 7.9999999999999, false, 10, 0 } })
        EXPECT_EQ (samplesToNextBar (c.beats, c.carried, 4.0, perSample, c.samplesLeft), c.expected) << c.beats;
    EXPECT_EQ (samplesToNextBar (std::nan (""), false, 4.0, perSample, 10), std::nullopt);
    EXPECT_EQ (samplesToNextBar (1.0, false, 0.0, perSample, 10), std::nullopt);
}
