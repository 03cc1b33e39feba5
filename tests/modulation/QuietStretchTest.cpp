// The sequencers worked out a stretch at a time give, bit for bit, what they give sample by sample:
// two rigs over the same random pattern, one stepped sample by sample, one through quiet stretches
// (falling back to one sample where a step, a repeat or an LFO cycle comes).
#include "modulation/ModuleSequencers.h"
#include "support/SequencerSet.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

using namespace kolvane;

namespace
{
// One row of the test's table. It fixes the host state, the switches and the LFO waveforms, and
// together with a seed it fully determines a Rig, so two rigs built from the same pair start out
// identical. One is then driven by oneSample, the other by quietly, and both append their output
// to the same set of vectors for comparison at the end.
struct Settings
{
    const char* name;
    bool filterSteps, driveSteps, glide, playing;
    int lfoWaveform, driveLfoWaveform;
    // With these defaults a table row can stop after its waveforms: no repeats, shapes heard.
    bool ratchets = false, heard = true;
};

/** A random pattern: values, shapes (an unknown shape number among them), merges, chance and,
    when asked, repeats. */
void randomise (Pattern& pattern, juce::Random& r, bool ratchets)
{
    auto lane = [&] (LaneRows& rows)
    {
        for (size_t i = 0; i < (size_t) maxSteps; ++i)
        {
            rows.values[i].store (r.nextFloat());
            const int shape = r.nextInt (8);
            // Draws 0 to 6 are stored as they are; a draw of 7 becomes 9, so that a number outside
            // the drawn range turns up too.
            rows.waveforms[i].store (shape == 7 ? 9 : shape);
            rows.merge[i].store (r.nextInt (4) == 0);
            // Three of the five entries are 1, so about 60 % of the steps are certain to play, 20
            // % play half the time and 20 % never do.
            const float chances[] { 1.0f, 1.0f, 1.0f, 0.5f, 0.0f };
            rows.probability[i].store (chances[r.nextInt (5)]);
            // Without repeats nothing is drawn here, so the same seed gives a different pattern
            // from this point on. That is harmless as long as both rigs get the same setting.
            rows.ratchets[i].store (ratchets ? 1 + r.nextInt (4) : 1);
        }
    };
    for (auto* rows : { &pattern.cutoff, &pattern.resonance, &pattern.drive, &pattern.freeze })
        lane (*rows);
    for (size_t i = 0; i < (size_t) maxSteps; ++i)
    {
        pattern.driveSatTypes[i].store (r.nextInt (4));
        pattern.freezeReverse[i].store (r.nextBool());
        pattern.resonator.merge[i].store (r.nextInt (3) == 0);
        pattern.resonator.probability[i].store (r.nextBool() ? 1.0f : 0.5f);
    }
    // The ranges are 5 to 16, 3 to 16, 2 to 16 and 4 to 16 steps. Lengths that differ make the
    // sequencers wrap round at different times.
    pattern.filterLength.store (5 + r.nextInt (12));
    pattern.driveLength.store (3 + r.nextInt (14));
    pattern.freezeLength.store (2 + r.nextInt (15));
    pattern.resonatorLength.store (4 + r.nextInt (13));
}

// Holds the sequencers together with a record of their output. Both ways of running must append
// exactly one entry per sample to a vector, or the comparison at the end fails on length alone.
struct Rig : test::SequencerSet
{
    // What each sample gave.
    std::vector<float> cutoff, resonance, cutoffShape, resonanceShape, driveAmount, freezeWet;
    std::vector<int> resonatorLeader;
    std::vector<bool> grainEnds; // where the freeze's grain ends: a step or a repeat starts

    Rig (const Settings& s, int seed) : SequencerSet (4242)
    {
        juce::Random r (seed);
        randomise (pattern, r, s.ratchets);
        // The filter and the drive get generators with seeds of their own, so a draw too many in
        // one does not shift the other and shows up separately in expectSameState.
        filter.random.setSeed (seed + 10);
        drive.random.setSeed (seed + 20);
        // 4 ms at 48 kHz is about 192 samples, longer than several of the test's blocks, so ramps
        // are also carried across block borders.
        for (auto* glide : { &cutoffGlide, &resonanceGlide, &driveGlide, &freezeGlide })
            glide->reset (48000.0, 0.004);
        // A step lasts between 57.3 and 97.3 samples. A draw of 0.5, for example, gives 77.3
        // samples, an increment of about 0.0129, so step borders need not fall on whole samples.
        block.increment = 1.0 / (57.3 + 40.0 * r.nextDouble());
        block.playing = s.playing;
        block.filterSteps = s.filterSteps;
        block.filterGlide = block.driveGlide = block.freezeGlide = s.glide;
        block.driveSteps = s.driveSteps;
        block.freezeSteps = block.resonatorSteps = true;
        block.lfoWaveform = s.lfoWaveform;
        block.driveLfoWaveform = s.driveLfoWaveform;
        block.filterHeard = block.driveHeard = s.heard;
    }

    // With the host stopped, the filter's steps are enough to keep the resonator moving, while the
    // freeze stands still. Both ways of running must ask these two conditions alike.
    bool resonatorMoves() const { return block.filterSteps || block.playing; }
    bool freezeMoves() const { return block.playing; }

    /** The start of block `index`: what the pass does there that concerns the sequencers. */
    void startBlock (int index)
    {
        start();
        // Blocks 0, 3, 6 and so on head for 0.7, the others for 0. Block 0 has only 128 samples,
        // so its ramp is turned back before it arrives.
        if (! block.driveSteps) // the drive parameter's own ramps, to 0 and back
            driveGlide.setTargetValue (index % 3 == 0 ? 0.7f : 0.0f);
    }

    void oneSample()
    {
        // The filter goes first: the drive takes its sample and its state, and the resonator reads
        // its state as well.
        const auto f = stepFilter (block, filter, drive, cutoffGlide, resonanceGlide);
        driveAmount.push_back (stepDrive (block, filter, f, drive, driveGlide));
        cutoff.push_back (f.cutoff);
        resonance.push_back (f.resonance);
        cutoffShape.push_back (f.cutoffShape);
        resonanceShape.push_back (f.resonanceShape);
        if (resonatorMoves())
            stepResonator (block, filter, resonator);
        resonatorLeader.push_back (resonator.leader);
        if (freezeMoves())
        {
            grainEnds.push_back (stepFreeze (block, freeze, freezeGlide));
            // Drawn even when the glide is off and the value goes unused, because drawing is what
            // advances the ramp. The quiet path does the same with skipSmoothed.
            const float smoothed = freezeGlide.getNextValue();
            freezeWet.push_back (block.freezeGlide ? smoothed : freeze.lane.value());
        }
    }

    /** `n` samples through quiet stretches; returns how many samples went one at a time. */
    int quietly (int n)
    {
        int single = 0;
        QuietPhases phases;
        for (int i = 0; i < n;)
        {
            // The answer is capped at what is left of the block. With n = 128 and one single
            // sample done, at most 127 can come back. The phases filled in here are what the fill
            // functions below work from.
            const int quiet = quietStretch (block, filter, drive, freeze, resonator, resonatorMoves(), freezeMoves(),
                                            n - i, phases);
            // Zero means that the very next sample brings an event, so it takes the ordinary path.
            // This also keeps the loop advancing by at least one sample each time round.
            if (quiet == 0)
            {
                oneSample();
                ++single;
                ++i;
                continue;
            }
            std::vector<float> c ((size_t) quiet), r ((size_t) quiet), cs ((size_t) quiet), rs ((size_t) quiet),
                position ((size_t) quiet), d ((size_t) quiet);
            // Must run before the drive's fill, which reads the positions written here.
            fillFilterQuietly (block, filter, cutoffGlide, resonanceGlide, phases, quiet,
                               { c.data(), r.data(), cs.data(), rs.data(), position.data() });
            fillDriveQuietly (block, position.data(), drive, driveGlide, phases, quiet, d.data());
            cutoff.insert (cutoff.end(), c.begin(), c.end());
            resonance.insert (resonance.end(), r.begin(), r.end());
            cutoffShape.insert (cutoffShape.end(), cs.begin(), cs.end());
            resonanceShape.insert (resonanceShape.end(), rs.begin(), rs.end());
            driveAmount.insert (driveAmount.end(), d.begin(), d.end());
            if (resonatorMoves())
                passResonatorQuietly (block, filter, resonator, quiet);
            // The leader cannot change inside a quiet stretch, so one value stands for all its
            // samples.
            resonatorLeader.insert (resonatorLeader.end(), (size_t) quiet, resonator.leader);
            if (freezeMoves())
            {
                passFreezeQuietly (freeze, phases, quiet);
                // A step or a repeat of the freeze would have ended the stretch, so no grain ends
                // within it.
                grainEnds.insert (grainEnds.end(), (size_t) quiet, false);
                std::vector<float> w ((size_t) quiet);
                if (block.freezeGlide)
                    fillSmoothed (freezeGlide, w.data(), quiet);
                else
                {
                    // The ramp still has to move on by the whole stretch, or the final values
                    // would drift from the other rig's once it is used.
                    skipSmoothed (freezeGlide, quiet);
                    std::fill (w.begin(), w.end(), freeze.lane.value());
                }
                freezeWet.insert (freezeWet.end(), w.begin(), w.end());
            }
            i += quiet;
        }
        return single;
    }
};

// Comparing bit patterns is stricter than comparing floats: 0 and -0 count as different, and a NaN
// equals itself when its bits match.
std::vector<std::uint32_t> bits (const std::vector<float>& values)
{
    std::vector<std::uint32_t> out;
    for (const float v : values)
        out.push_back (std::bit_cast<std::uint32_t> (v));
    return out;
}

// Call this last, once per pair of rigs: it draws from their generators and so changes them. It
// catches differences that have not yet reached the output.
void expectSameState (Rig& a, Rig& b)
{
    EXPECT_EQ (a.filter.clock.step, b.filter.clock.step);
    EXPECT_EQ (std::bit_cast<std::uint64_t> (a.filter.clock.phase), std::bit_cast<std::uint64_t> (b.filter.clock.phase));
    EXPECT_EQ (std::bit_cast<std::uint64_t> (a.filter.lfoPhase), std::bit_cast<std::uint64_t> (b.filter.lfoPhase));
    EXPECT_EQ (a.drive.clock.step, b.drive.clock.step);
    EXPECT_EQ (std::bit_cast<std::uint64_t> (a.drive.clock.phase), std::bit_cast<std::uint64_t> (b.drive.clock.phase));
    EXPECT_EQ (a.freeze.clock.step, b.freeze.clock.step);
    // The freeze and the resonator keep their phase as a 32-bit float, the filter and the drive as
    // a 64-bit double; bit_cast needs the matching size.
    EXPECT_EQ (std::bit_cast<std::uint32_t> (a.freeze.clock.phase), std::bit_cast<std::uint32_t> (b.freeze.clock.phase));
    EXPECT_EQ (a.resonator.clock.step, b.resonator.clock.step);
    EXPECT_EQ (std::bit_cast<std::uint32_t> (a.resonator.clock.phase), std::bit_cast<std::uint32_t> (b.resonator.clock.phase));
    for (auto lanes : { std::pair { &a.filter.cutoff, &b.filter.cutoff }, std::pair { &a.filter.resonance, &b.filter.resonance },
                        std::pair { &a.drive.lane, &b.drive.lane }, std::pair { &a.freeze.lane, &b.freeze.lane } })
    {
        EXPECT_EQ (lanes.first->lastShape, lanes.second->lastShape);
        EXPECT_EQ (lanes.first->heldRandom, lanes.second->heldRandom);
        EXPECT_EQ (lanes.first->source, lanes.second->source);
        EXPECT_EQ (lanes.first->repeat, lanes.second->repeat);
    }
    // Every generator drew as often.
    EXPECT_EQ (a.chance.nextInt(), b.chance.nextInt());
    // Both started from the same seed, so an equal next number means an equal count of draws so
    // far.
    EXPECT_EQ (a.filter.random.nextInt(), b.filter.random.nextInt());
    EXPECT_EQ (a.drive.random.nextInt(), b.drive.random.nextInt());
}
} // namespace

TEST (QuietStretch, theSequencersAStretchAtATimeGiveWhatTheyGiveSampleBySample)
{
    constexpr int sine = 0, triangle = 1, randomShape = 5, none = 6;
    const Settings table[] {
        { "every sequencer on the filter's clock", true, true, false, true, sine, sine },
        { "with glides", true, true, true, true, sine, sine },
        { "with repeats", true, true, false, true, sine, sine, true },
        { "repeats in the freeze alone, under the free LFO", false, false, false, true, triangle, sine, true },
        { "the host stopped", true, true, true, false, sine, sine },
        { "the drive's own clock under the free LFO", false, true, false, true, triangle, sine },
        { "the drive LFO under the filter's steps", true, false, false, true, sine, triangle },
        { "the drive LFO under a free random LFO", false, false, true, true, randomShape, sine },
        { "no drive LFO", false, false, false, true, sine, none },
        { "nobody hears the shapes", true, true, false, true, sine, sine, false, false },
    };
    // These add up to 1436 samples, 8616 over the six rounds, or roughly 88 to 150 steps. The
    // block of 1 leaves no room for a longer stretch, while the block of 512 spans at least five
    // steps.
    const int blocks[] { 128, 7, 1, 64, 333, 64, 200, 31, 512, 96 };

    for (const auto& settings : table)
        for (const int seed : { 1, 2, 3 })
        {
            SCOPED_TRACE (testing::Message() << settings.name << ", seed " << seed);
            Rig bySample (settings, seed), byStretch (settings, seed);
            int single = 0, total = 0;
            for (int round = 0; round < 6; ++round)
                for (size_t b = 0; b < std::size (blocks); ++b)
                {
                    // Counts on through the rounds. Ten is no multiple of three, so the first
                    // block has index 0, 10, 20 and the drive's target in startBlock falls on
                    // different block sizes each round.
                    const int index = round * (int) std::size (blocks) + (int) b;
                    bySample.startBlock (index);
                    byStretch.startBlock (index);
                    for (int i = 0; i < blocks[b]; ++i)
                        bySample.oneSample();
                    single += byStretch.quietly (blocks[b]);
                    total += blocks[b];
                }
            EXPECT_EQ (bits (bySample.cutoff), bits (byStretch.cutoff));
            EXPECT_EQ (bits (bySample.resonance), bits (byStretch.resonance));
            EXPECT_EQ (bits (bySample.cutoffShape), bits (byStretch.cutoffShape));
            EXPECT_EQ (bits (bySample.resonanceShape), bits (byStretch.resonanceShape));
            EXPECT_EQ (bits (bySample.driveAmount), bits (byStretch.driveAmount));
            EXPECT_EQ (bits (bySample.freezeWet), bits (byStretch.freezeWet));
            EXPECT_EQ (bySample.resonatorLeader, byStretch.resonatorLeader);
            EXPECT_EQ (bySample.grainEnds, byStretch.grainEnds);
            expectSameState (bySample, byStretch);
            // The stretches did the work: only samples where something happens go one at a time.
            EXPECT_LT (single * 4, total);
        }
}
