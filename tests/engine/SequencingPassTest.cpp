// The song-position lock, the note retrigger and the steps' chance through a whole processor.
#include "engine/KolvaneAudioProcessor.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using kolvane::test::setParameter;

// At this tempo and 48 kHz a quarter note is 16384 samples, so song positions and step increments
// ("1/16": 4096 samples a step) are exact binary fractions.
constexpr double exactBpm = 175.78125;
constexpr double samplesPerQuarter = 16384.0;

/** A host transport that reports its song position, and loops if told to. */
struct SongPlayHead : juce::AudioPlayHead
{
    double startPpq = 0.0, loopStart = 0.0, loopEnd = 0.0;
    bool playing = true, reportsPosition = true;
    juce::int64 samplePosition = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (exactBpm);
        info.setIsPlaying (playing);
        if (! reportsPosition)
            return info;
        double ppq = startPpq + (double) samplePosition / samplesPerQuarter;
        if (loopEnd > loopStart)
        {
            info.setIsLooping (true);
            info.setLoopPoints (LoopPoints { loopStart, loopEnd });
            if (ppq >= loopEnd)
                ppq = loopStart + std::fmod (ppq - loopEnd, loopEnd - loopStart);
        }
        info.setPpqPosition (ppq);
        return info;
    }
};

/** A processor whose output shows the drive sequencer's step and phase sample by sample: a constant
    input through the saturation, each step a different drive under a sawtooth. */
struct DriveRig
{
    KolvaneAudioProcessor p;
    SongPlayHead head;

    explicit DriveRig (int blockSize, bool lock, int driveLength = 5)
    {
        p.setPlayHead (&head);
        kolvane::test::makeChainTransparent (p);
        setParameter (p, "satEnabled", 1.0f);
        setParameter (p, "driveSeqActive", 1.0f);
        setParameter (p, "timeDivision", 11.0f);
        for (int i = 0; i < kolvane::maxSteps; ++i)
        {
            p.pattern.drive.values[(size_t) i].store (0.1f + 0.05f * (float) i);
            p.pattern.drive.waveforms[(size_t) i].store (static_cast<int> (kolvane::Waveform::sawtooth));
        }
        p.pattern.driveLength.store (driveLength);
        setParameter (p, "envExternalOut", 1.0f);
        setParameter (p, "envSlew", 0.0f);
        p.songPositionLock.store (lock);
        p.prepareToPlay (48000.0, blockSize);
    }

    /** Renders `samples` samples in blocks; `midiAt(blockStart)` may fill a block's MIDI. Returns the
        left output, and each block's envelope value in `envelope` when given. */
    template <typename Midi>
    std::vector<float> render (int samples, int blockSize, Midi&& midiAt, std::vector<float>* envelope = nullptr)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int done = 0; done < samples; done += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, blockSize);
            midi.clear();
            midiAt (done, midi);
            head.samplePosition = done;
            p.processBlock (block, midi);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
            if (envelope != nullptr)
                envelope->push_back (p.envelopes[0].outputValue.load());
        }
        return out;
    }
    std::vector<float> render (int samples, int blockSize) { return render (samples, blockSize, [] (int, juce::MidiBuffer&) {}); }
};

/** Whether two samples are the same number, bit for bit. */
bool same (float a, float b) { return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b); }

int firstDifference (const std::vector<float>& a, size_t aFrom, const std::vector<float>& b, size_t count)
{
    for (size_t n = 0; n < count; ++n)
        if (! same (a[aFrom + n], b[n]))
            return (int) n;
    return -1;
}
} // namespace

TEST (SongPositionLock, afterALoopJumpTheStepsPlayAsFromThatPositionSampleForSample)
{
    // A loop from quarter note 16 back to 8, ending on a block boundary, and one ending 100 samples
    // into a block (the host reports only block starts; the loop points place the jump).
    struct Case { int blockSize; double loopEnd; };
    const Case cases[] = { { 32, 16.0 }, { 512, 16.0 }, { 512, 16.0 + 100.0 / samplesPerQuarter } };
    for (const auto& c : cases)
    {
        const int jump = (int) (c.loopEnd * samplesPerQuarter);
        const int after = 4 * 4096 * 5 + 77; // more than a whole pass of the five steps

        DriveRig fromEight (c.blockSize, true);
        fromEight.head.startPpq = 8.0;
        std::vector<float> envelopeFromEight;
        const auto reference = fromEight.render (after + c.blockSize, c.blockSize, [] (int, juce::MidiBuffer&) {}, &envelopeFromEight);

        DriveRig looped (c.blockSize, true);
        looped.head.loopStart = 8.0;
        looped.head.loopEnd = c.loopEnd;
        std::vector<float> envelopeLooped;
        const auto output = looped.render (jump + after + c.blockSize, c.blockSize, [] (int, juce::MidiBuffer&) {}, &envelopeLooped);

        EXPECT_EQ (firstDifference (output, (size_t) jump, reference, (size_t) after), -1)
            << "blocks of " << c.blockSize << ", loop end " << c.loopEnd;
        if (jump % c.blockSize == 0)
        {
            const auto firstBlock = (size_t) (jump / c.blockSize);
            for (size_t b = 0; b + firstBlock < envelopeLooped.size() && b < envelopeFromEight.size(); ++b)
                ASSERT_EQ (envelopeLooped[firstBlock + b], envelopeFromEight[b]) << "envelope, block " << b;
        }

        // Without the lock the loop changes nothing: the pattern runs on from where it was.
        DriveRig unlocked (c.blockSize, false);
        unlocked.head.loopStart = 8.0;
        unlocked.head.loopEnd = c.loopEnd;
        const auto free = unlocked.render (jump + after + c.blockSize, c.blockSize);
        DriveRig straight (c.blockSize, false);
        EXPECT_EQ (free, straight.render (jump + after + c.blockSize, c.blockSize));
    }
}

TEST (SongPositionLock, startingAnywhereLandsOnTheStepOfThatMusicalTime)
{
    // From quarter note 7.25 (29 sixteenths: step 4 of five) the drive plays what a start from 0 plays
    // 7.25 quarter notes in; with these exact increments, sample for sample.
    DriveRig fromZero (512, true);
    const auto whole = fromZero.render (200000, 512);
    DriveRig fromLater (512, true);
    fromLater.head.startPpq = 7.25;
    const auto later = fromLater.render (60000, 512);
    EXPECT_EQ (firstDifference (whole, (size_t) (7.25 * samplesPerQuarter), later, 60000), -1);
    EXPECT_EQ (fromLater.p.driveCurrentStep.load(), (29 + 60416 / 4096) % 5);
}

TEST (SongPositionLock, withoutAPositionOrWhileStoppedTheLockChangesNothing)
{
    for (const bool reportsPosition : { false, true })
    {
        DriveRig locked (256, true), free (256, false);
        for (auto* rig : { &locked, &free })
        {
            rig->head.reportsPosition = reportsPosition;
            rig->head.startPpq = 3.3;
            rig->head.playing = reportsPosition ? false : true;
        }
        EXPECT_EQ (locked.render (50000, 256), free.render (50000, 256)) << reportsPosition;
    }
}

TEST (NoteRetrigger, aNoteAtOffset100RestartsTheStepsAtThatSample)
{
    const int blockSize = 512, noteBlock = 50 * blockSize; // a quarter into step 1 of the second pass (4096 samples a step)
    for (const bool retrigger : { true, false })
    {
        DriveRig rig (blockSize, false);
        rig.p.triggerSource.store (retrigger ? kolvane::TriggerSource::midi : kolvane::TriggerSource::off);
        int notesPassedOn = 0;
        const auto output = rig.render (noteBlock + 30000, blockSize, [&] (int start, juce::MidiBuffer& midi)
        {
            if (start == noteBlock)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100);
        });
        // The note is still in the buffer the host gets back (the controller of the envelope joins it).
        DriveRig again (blockSize, false);
        again.p.triggerSource.store (retrigger ? kolvane::TriggerSource::midi : kolvane::TriggerSource::off);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100);
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();
        again.head.samplePosition = 0;
        again.p.processBlock (block, midi);
        for (const auto m : midi)
            notesPassedOn += m.getMessage().isNoteOn() ? 1 : 0;
        EXPECT_EQ (notesPassedOn, 1);

        const int restartAt = noteBlock + 100;
        const bool restarted = firstDifference (output, (size_t) restartAt, output, (size_t) restartAt - 1) == -1;
        EXPECT_EQ (restarted, retrigger) << "from the note on, the steps play as from the start of playback";
        if (retrigger)
        {
            EXPECT_FALSE (same (output[(size_t) restartAt - 1], output[0])) << "until the note, another step played";
        }
    }
}

TEST (EnvelopeChance, aSkippedStepHoldsTheLevelAndARatchetedOneMovesOncePerRepeat)
{
    // Envelope 1 on its own at "1/16" (4096 samples a step), blocks of 64: its level every block.
    KolvaneAudioProcessor p;
    SongPlayHead head;
    p.setPlayHead (&head);
    setParameter (p, "timeDivision", 11.0f);
    setParameter (p, "envExternalOut", 1.0f);
    setParameter (p, "envSlew", 0.0f);
    auto& steps = p.pattern.envelopes[0];
    for (int i = 0; i < kolvane::maxSteps; ++i)
    {
        steps.values[(size_t) i].store (0.3f + 0.05f * (float) i); // every draw stays clear of 0 and 1
        steps.waveforms[(size_t) i].store (static_cast<int> (kolvane::Waveform::randomHold));
    }
    steps.probability[2].store (0.0f);
    steps.ratchets[1].store (2);
    steps.ratchets[3].store (4);
    p.prepareToPlay (48000.0, 64);

    std::vector<std::vector<float>> levelsByStep (5);
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    for (int done = 0; done < 5 * 4096; done += 64)
    {
        block.clear();
        midi.clear();
        head.samplePosition = done;
        p.processBlock (block, midi);
        const int step = p.envelopes[0].currentStep.load();
        if (step < 5)
            levelsByStep[(size_t) step].push_back (p.envelopes[0].outputValue.load());
    }

    // The level settles on a new draw within a rounding step of the sum that lands it, so a change
    // is a move larger than rounding.
    auto changes = [] (const std::vector<float>& levels)
    {
        int n = 0;
        for (size_t i = 1; i < levels.size(); ++i)
            n += std::abs (levels[i] - levels[i - 1]) > 1.0e-5f ? 1 : 0;
        return n;
    };
    EXPECT_EQ (changes (levelsByStep[0]), 0);
    EXPECT_EQ (changes (levelsByStep[1]), 1) << "two repeats: one new draw inside the step";
    EXPECT_EQ (changes (levelsByStep[3]), 3) << "four repeats";
    ASSERT_FALSE (levelsByStep[2].empty());
    for (const float level : levelsByStep[2])
        EXPECT_EQ (level, levelsByStep[1].back()) << "the skipped step holds the level where step 1 left it";
    EXPECT_NE (levelsByStep[4].front(), levelsByStep[3].back());
}

TEST (Swing, theFilterStepsLandOnTheSwungGridPlayedFromTheStartAndPlacedFromTheSongPosition)
{
    // 100 % swing at "1/16" (4096 samples a step): each step starts on the first sample that reaches the
    // swung grid, counted from the start of playback, or from the song's start under the lock.
    for (const double startPpq : { 0.0, 2.3 })
    {
        KolvaneAudioProcessor p;
        SongPlayHead head;
        head.startPpq = startPpq;
        p.setPlayHead (&head);
        setParameter (p, "seqActive", 1.0f);
        setParameter (p, "timeDivision", 11.0f);
        p.stepSwing.store (1.0f);
        p.songPositionLock.store (startPpq > 0.0);
        p.prepareToPlay (48000.0, 1);

        const int samples = 40000;
        const double startSteps = startPpq * 4.0;
        std::vector<std::pair<int, int>> expected; // (samples processed when the step changed, the new step)
        double boundary = 0.0;
        for (int k = 0; boundary <= startSteps + samples / 4096.0; ++k)
        {
            boundary += kolvane::swungStepLength (k % 16, kolvane::fullSwing);
            if (boundary > startSteps && (boundary - startSteps) * 4096.0 <= samples)
                expected.emplace_back ((int) std::ceil ((boundary - startSteps) * 4096.0), (k + 1) % 16);
        }
        ASSERT_GE (expected.size(), 6u);

        std::vector<std::pair<int, int>> observed;
        juce::AudioBuffer<float> block (2, 1);
        juce::MidiBuffer midi;
        int step = -1;
        for (int done = 0; done < samples; ++done)
        {
            block.clear();
            head.samplePosition = done;
            p.processBlock (block, midi);
            if (const int now = p.filterCurrentStep.load(); now != step && done > 0)
                observed.emplace_back (done + 1, now);
            step = p.filterCurrentStep.load();
        }
        EXPECT_EQ (observed, expected) << "from quarter note " << startPpq;
    }
}

TEST (EnvelopeOwnRate, anEnvelopeAtItsOwnDivisionSendsItsControllersOnItsOwnGrid)
{
    // Envelope 2 sends its level as controller 75. Its steps hold distinct levels under a square, so
    // each controller says which step and which half of it the block ended in: at its own "1/16"
    // (4096 samples) with the shared division at "1/8", and at the shared division once the switch
    // is off.
    for (const bool ownRate : { true, false })
    {
        KolvaneAudioProcessor p;
        SongPlayHead head;
        p.setPlayHead (&head);
        setParameter (p, "timeDivision", 8.0f);      // "1/8"
        setParameter (p, "envTimeDivision2", 11.0f); // "1/16"
        setParameter (p, "envExternalOut2", 1.0f);
        setParameter (p, "envSlew2", 0.0f);
        for (int i = 0; i < kolvane::maxSteps; ++i)
        {
            p.pattern.envelopes[1].values[(size_t) i].store (0.3f + 0.02f * (float) i);
            p.pattern.envelopes[1].waveforms[(size_t) i].store (static_cast<int> (kolvane::Waveform::square));
        }
        p.envelopes[1].ownRate.store (ownRate);
        const int blockSize = 500; // never ends on a step's start or middle in this run
        p.prepareToPlay (48000.0, blockSize);

        const double samplesPerStep = ownRate ? 4096.0 : 8192.0;
        std::vector<std::pair<int, int>> sent, expected;
        int last = -1;
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int done = 0; done < 80000; done += blockSize)
        {
            block.clear();
            midi.clear();
            head.samplePosition = done;
            p.processBlock (block, midi);
            for (const auto m : midi)
                if (const auto message = m.getMessage(); message.isController() && message.getControllerNumber() == 75)
                    sent.emplace_back (done, message.getControllerValue());

            // The envelope stands where the block ends.
            const double steps = (double) (done + blockSize) / samplesPerStep;
            const int step = (int) steps % 16;
            const float level = 0.3f + 0.02f * (float) step + ((steps - std::floor (steps)) < 0.5 ? 0.2f : -0.2f);
            if (const int value = (int) (level * 127.0f); value != last)
                expected.emplace_back (done, last = value);
        }
        EXPECT_EQ (sent, expected) << (ownRate ? "own rate" : "shared rate");
    }

    // Under the song lock each envelope is placed from the song's position at its own division:
    // quarter note 1.3 is step 5 of "1/16" and step 2 of "1/8".
    KolvaneAudioProcessor p;
    SongPlayHead head;
    head.startPpq = 1.3;
    p.setPlayHead (&head);
    p.songPositionLock.store (true);
    setParameter (p, "timeDivision", 8.0f);
    setParameter (p, "envTimeDivision2", 11.0f);
    setParameter (p, "envExternalOut", 1.0f);
    setParameter (p, "envExternalOut2", 1.0f);
    p.envelopes[1].ownRate.store (true);
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    block.clear();
    p.processBlock (block, midi);
    EXPECT_EQ (p.envelopes[0].currentStep.load(), 2);
    EXPECT_EQ (p.envelopes[1].currentStep.load(), 5);
}

TEST (AudioTrigger, aHitInTheInputRestartsTheStepsAtTheSampleTheDetectorFindsAsANoteThereWould)
{
    // A drive pattern over a drum hit halfway into a block: the main input's trigger must play exactly
    // what a MIDI note at the detected sample plays, and differ from playing on without a restart.
    const int blockSize = 512, samples = 60000, hitAt = 30123;
    juce::AudioBuffer<float> input (2, samples);
    input.clear();
    for (int i = hitAt; i < samples; ++i)
    {
        const double t = (i - hitAt) / 48000.0;
        const auto v = (float) (0.8 * std::exp (-t / 0.08) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t));
        input.setSample (0, i, v);
        input.setSample (1, i, v);
    }

    kolvane::OnsetDetector detector;
    detector.prepare (48000.0);
    std::array<int, 16> hits {};
    std::vector<int> detected;
    for (int start = 0; start < samples; start += blockSize)
    {
        const int n = std::min (blockSize, samples - start);
        const int found = detector.process (input.getReadPointer (0, start), input.getReadPointer (1, start), n,
                                            kolvane::OnsetDetector::defaultThresholdDb, hits.data(), (int) hits.size());
        for (int k = 0; k < found; ++k)
            detected.push_back (start + hits[(size_t) k]);
    }
    ASSERT_EQ (detected.size(), 1u);
    ASSERT_GE (detected[0], hitAt);
    ASSERT_LE (detected[0], hitAt + 96) << "within 2 ms";

    auto render = [&] (kolvane::TriggerSource source, int noteAt)
    {
        DriveRig rig (blockSize, false);
        rig.p.triggerSource.store (source);
        std::vector<float> out;
        juce::MidiBuffer midi;
        for (int start = 0; start < samples; start += blockSize)
        {
            const int n = std::min (blockSize, samples - start);
            juce::AudioBuffer<float> block (2, n);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, start, n);
            midi.clear();
            if (noteAt >= start && noteAt < start + n)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), noteAt - start);
            rig.head.samplePosition = start;
            rig.p.processBlock (block, midi);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
        }
        return std::make_pair (out, rig.p.triggerCount.load());
    };
    const auto [byAudio, count] = render (kolvane::TriggerSource::main, -1);
    const auto [byNote, none] = render (kolvane::TriggerSource::midi, detected[0]);
    const auto [unrestarted, unused] = render (kolvane::TriggerSource::off, -1);
    EXPECT_EQ (count, 1);
    EXPECT_EQ (firstDifference (byAudio, 0, byNote, (size_t) samples), -1);
    EXPECT_EQ (firstDifference (byAudio, 0, unrestarted, (size_t) samples), detected[0]) << "the restart shows from its sample on";
}
