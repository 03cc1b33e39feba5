/*
 * Sets up step patterns in a processor, exports one envelope as a MIDI file and checks the
 * controller changes, tempo and length. The tests store their settings through ExportRig first and
 * build afterwards, since the export reads the processor as it stands at that moment. The built
 * file passes through bytes and back, so the checks see what a reader of the file would. Two
 * helpers reduce track 0 to tick and value pairs and to an end time. The last test also covers
 * file naming and overwriting.
 */
#include "state/EnvelopeMidiExport.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

using namespace kolvane;

namespace
{
struct Event
{
    int tick;
    int value;
};

/** The file as a reader sees it: written to bytes and read back. */
juce::MidiFile roundTrip (const juce::MidiFile& midi)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (midi.writeTo (out));
    // The false makes the stream read from out's memory without copying it, so out has to outlive
    // the reading.
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    juce::MidiFile read;
    int format = 0;
    EXPECT_TRUE (read.readFrom (in, true, &format));
    EXPECT_EQ (format, 1);
    return read;
}

// Needs a file with at least one track, because track 0 is dereferenced unchecked. Channel and
// controller number are checked here for each controller event, so callers compare only ticks and
// values.
std::vector<Event> controllers (const juce::MidiFile& midi, int expectedController)
{
    std::vector<Event> events;
    for (const auto* holder : *midi.getTrack (0))
        if (holder->message.isController())
        {
            EXPECT_EQ (holder->message.getChannel(), 1);
            EXPECT_EQ (holder->message.getControllerNumber(), expectedController);
            events.push_back ({ juce::roundToInt (holder->message.getTimeStamp()), holder->message.getControllerValue() });
        }
    return events;
}

double endOfTrack (const juce::MidiFile& midi)
{
    for (const auto* holder : *midi.getTrack (0))
        if (holder->message.isEndOfTrackMetaEvent())
            return holder->message.getTimeStamp();
    // No event has a negative time, so a missing end marker fails the callers' comparisons.
    return -1.0;
}

// The two references point into p, which is why p is declared before them. They reach envelope 0
// only, while build can export another one by its zero-based index. The fixed seed makes random
// steps repeat from run to run.
struct ExportRig
{
    KolvaneAudioProcessor p;
    juce::Random random { 42 };
    EnvelopeSequencer& env = p.envelopes[0];
    EnvelopeRows& steps = p.pattern.envelopes[0];

    juce::MidiFile build (int instance = 0) { return roundTrip (buildEnvelopeMidiFile (p, instance, random)); }
};
} // namespace

TEST (EnvelopeMidiExport, aFlatPatternIsOneControllerAndTheTempoAtTheStart)
{
    ExportRig rig;
    for (auto& w : rig.steps.waveforms)
        w.store (6); // "None"
    rig.p.hostTempo.store (90.0);
    const auto midi = rig.build();

    EXPECT_EQ (midi.getTimeFormat(), 480);
    // Stops the test before the track pointer below is used.
    ASSERT_EQ (midi.getNumTracks(), 1);
    const auto* first = midi.getTrack (0)->getEventPointer (0);
    ASSERT_TRUE (first->message.isTempoMetaEvent());
    // The file stores whole microseconds per quarter note, so 60 / 90 comes back slightly rounded.
    EXPECT_NEAR (first->message.getTempoSecondsPerQuarterNote(), 60.0 / 90.0, 1.0e-6);

    const auto events = controllers (midi, 74);
    // All 16 steps hold the same level, and a value that does not change is not written again. A
    // level of 0.5 gives 0.5 * 127 + 0.5 = 64.
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].tick, 0);
    EXPECT_EQ (events[0].value, 64);
    EXPECT_EQ (endOfTrack (midi), 16 * 240.0) << "1/8 steps by default";
}

TEST (EnvelopeMidiExport, stepShapesMergesAndDivisionsAreRenderedAtEqualStepLengths)
{
    {
        // A full square step at 1/8: 127 for the first half, 102 from tick 120.
        ExportRig rig;
        rig.steps.length.store (1);
        rig.steps.values[0].store (1.0f);
        rig.steps.waveforms[0].store (4);
        const auto midi = rig.build();
        const auto events = controllers (midi, 74);
        ASSERT_EQ (events.size(), 2u);
        EXPECT_EQ (events[0].tick, 0);
        EXPECT_EQ (events[0].value, 127);
        EXPECT_EQ (events[1].tick, 120);
        // 102 is a level of 0.8: 0.8 * 127 + 0.5 = 102.1, cut to an integer.
        EXPECT_EQ (events[1].value, 102);
        EXPECT_EQ (endOfTrack (midi), 240.0) << "a single step ends after one step";
    }
    {
        // Three merged steps with a sine leader: one cycle around the leader's value, amplitude 0.2.
        ExportRig rig;
        rig.steps.length.store (3);
        // Each flag joins a step to the next, so two flags make a group of three.
        rig.steps.merge[0].store (true);
        rig.steps.merge[1].store (true);
        rig.steps.waveforms[1].store (4); // ignored: step 1 plays its leader's shape
        rig.env.ccNumber.store (20);
        const auto events = controllers (rig.build(), 20);
        int highest = 0, lowest = 127, highestTick = 0;
        for (const auto& e : events)
        {
            // The strict comparison keeps the tick at which the peak value first appears, not the
            // last one.
            if (e.value > highest)
            {
                highest = e.value;
                highestTick = e.tick;
            }
            lowest = std::min (lowest, e.value);
        }
        EXPECT_EQ (highest, (int) (0.7f * 127.0f + 0.5f));
        EXPECT_EQ (lowest, (int) (0.3f * 127.0f + 0.5f));
        // The crest, a quarter of the way through the three-step group (tick 180), is reached on the way up.
        EXPECT_GT (highestTick, 150);
        // The group lasts 720 ticks. The rounded peak, 89, is due once the level passes 88.5 /
        // 127, about tick 160 on an ideal sine, hence a range rather than exactly 180.
        EXPECT_LE (highestTick, 180);
    }
    {
        // The shared step rate counts, not the envelope's own division parameter, unless the envelope
        // plays at its own rate.
        for (const bool ownRate : { false, true })
        {
            ExportRig rig;
            kolvane::test::setParameter (rig.p, "timeDivision", 11.0f);
            kolvane::test::setParameter (rig.p, "envTimeDivision", 8.0f);
            rig.env.ownRate.store (ownRate);
            // Only this step differs from its neighbours, so the second event falls on its start
            // and its tick equals one step length.
            rig.steps.values[1].store (0.9f);
            for (auto& w : rig.steps.waveforms)
                w.store (6);
            const auto events = controllers (rig.build(), 74);
            const int ticksPerStep = ownRate ? 240 : 120;
            ASSERT_GE (events.size(), 2u);
            EXPECT_EQ (events[1].tick, ticksPerStep);
            EXPECT_EQ (endOfTrack (rig.build()), 16.0 * ticksPerStep);
        }
    }
}

TEST (EnvelopeMidiExport, ratchetsAreWrittenAsRepeatedShapesAndEveryStepPlaysWhateverItsChance)
{
    // One full square step at 1/8 (240 ticks) run three times: 127 and 102 in turn every 40 ticks; a
    // step that plays a quarter of the time is written all the same.
    ExportRig rig;
    rig.steps.length.store (2);
    rig.steps.values[0].store (1.0f);
    rig.steps.waveforms[0].store (4);
    rig.steps.ratchets[0].store (3);
    rig.steps.values[1].store (0.2f);
    rig.steps.waveforms[1].store (6);
    rig.steps.probability[1].store (0.25f);
    const auto events = controllers (rig.build(), 74);
    std::vector<std::pair<int, int>> seen;
    for (const auto& e : events)
        seen.emplace_back (e.tick, e.value);
    // Each of the three repeats takes 240 / 3 = 80 ticks and switches level halfway, after 40. The
    // second step is flat: 0.2 * 127 + 0.5 = 25.9, written as 25.
    const std::vector<std::pair<int, int>> expected {
        { 0, 127 }, { 40, 102 }, { 80, 127 }, { 120, 102 }, { 160, 127 }, { 200, 102 }, { 240, 25 },
    };
    EXPECT_EQ (seen, expected);

    // "Random" takes a new value for each repeat: four repeats of a random step, four levels.
    ExportRig randomRig;
    randomRig.steps.length.store (1);
    randomRig.steps.waveforms[0].store (5);
    randomRig.steps.ratchets[0].store (4);
    const auto randomEvents = controllers (randomRig.build(), 74);
    // Two equal values in a row would merge into one event, so four events also show that
    // neighbouring repeats differ.
    ASSERT_EQ (randomEvents.size(), 4u);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ (randomEvents[k].tick, (int) k * 60);
}

TEST (EnvelopeMidiExport, withoutATempoTheFileSaysOneHundredAndTwentyAndTheFileGetsAMidiExtension)
{
    ExportRig rig;
    // A tempo of zero stands for none known; the file then gets 120 beats per minute, 0.5 seconds
    // per quarter note.
    rig.p.hostTempo.store (0.0);
    const auto midi = rig.build (2);
    EXPECT_NEAR (midi.getTrack (0)->getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.5, 1.0e-9);
    EXPECT_FALSE (controllers (midi, 76).empty()) << "envelope 3 sends on its own controller";

    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    folder.createDirectory();
    EXPECT_EQ (withMidiExtension (folder.getChildFile ("take")).getFileName(), "take.mid");
    EXPECT_EQ (withMidiExtension (folder.getChildFile ("take.txt")).getFileName(), "take.mid");
    // An extension that already matches apart from its case is kept as typed, whereas another one
    // is replaced.
    EXPECT_EQ (withMidiExtension (folder.getChildFile ("take.MID")).getFileName(), "take.MID");

    // An existing longer file is overwritten completely.
    const auto target = folder.getChildFile ("take.mid");
    ASSERT_TRUE (target.replaceWithText (juce::String::repeatedString ("x", 100000)));
    ASSERT_TRUE (writeMidiFile (midi, target));
    juce::FileInputStream in (target);
    juce::MidiFile read;
    EXPECT_TRUE (read.readFrom (in));
    juce::MemoryOutputStream expected;
    midi.writeTo (expected);
    // A tail left over from the 100000 old characters would show in the size, even if the file
    // could still be read.
    EXPECT_EQ (target.getSize(), (juce::int64) expected.getDataSize());
    EXPECT_EQ (EnvelopeMidiExporter::defaultFile (1).getFileName(), "KolvaneEnvelope2.mid");
    folder.deleteRecursively();
}
