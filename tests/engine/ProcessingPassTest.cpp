/*
 * Runs whole processor instances through processBlock and checks what the pass guarantees from
 * outside: a dry signal at zero mix, one channel treated like two equal ones, empty buffers, input
 * meters, the mix ramp and blocks free of allocation. A test usually sets its parameters, calls
 * prepareToPlay so that smoothing starts from those values, and only then processes in place and
 * reads the buffer or the processor's public state. The allocation tests keep their setup outside
 * the life of a ScopedAllocationCounter, because only the blocks have to be free of allocation.
 * The last test checks that counter itself, on which those results rest.
 */
#include "AllocationCounter.h"
#include "engine/KolvaneAudioProcessor.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

namespace
{
using kolvane::test::setParameter;
using kolvane::test::testSignal;

// Compares bit for bit, with no tolerance. Sizes come first so that the sample loop cannot index
// outside the second buffer. A failing ASSERT returns from this helper only, so the calling test
// carries on after it.
void expectEqualBuffers (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << " sample " << i;
}
} // namespace

TEST (ProcessingPass, withMixAtZeroTheOutputIsTheInputExactly)
{
    KolvaneAudioProcessor p;
    // Set before prepareToPlay, so the mix smoother starts at 0. Set afterwards, it would ramp
    // down over the first samples and let some wet signal through. The modules below are turned up
    // so that any wet share would show in the output.
    setParameter (p, "mix", 0.0f);
    setParameter (p, "driveAmount", 1.0f);
    setParameter (p, "driveClipActive", 1.0f);
    setParameter (p, "resGlobalActive", 1.0f);
    setParameter (p, "resMix", 1.0f);
    setParameter (p, "freezeGlobalActive", 1.0f);
    setParameter (p, "freezeGlobalWet", 1.0f);
    p.prepareToPlay (48000.0, 512);

    const auto input = testSignal (2, 4096);
    // Processing overwrites its buffer, so the untouched signal is kept apart as the reference.
    auto buffer = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < 4096; start += 512)
    {
        // Refers to the memory of the large buffer from sample start onwards, without copying, so
        // each result lands in its place. Eight blocks of 512 cover the 4096 samples.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, 512);
        p.processBlock (block, midi);
    }
    expectEqualBuffers (buffer, input);
}

TEST (ProcessingPass, aMonoBufferSoundsLikeTheLeftChannelOfTheSameSignalInStereo)
{
    // A host that hands over one channel gets what the left channel of a stereo render with the same
    // signal on both sides would be: every module, the meters and the follower treat it as both.
    auto render = [] (int channels)
    {
        // A fresh processor for each render, so that no filter, grain or envelope state passes
        // from the mono run to the stereo one.
        KolvaneAudioProcessor p;
        kolvane::test::FakePlayHead playHead;
        p.setPlayHead (&playHead);
        for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
                 { "mix", 1.0f }, { "filterEnabled", 1.0f }, { "filterCutoff", 0.4f }, { "satEnabled", 1.0f },
                 { "driveAmount", 0.7f }, { "resGlobalActive", 1.0f }, { "resType", 2.0f }, { "resMix", 0.5f },
                 { "freezeGlobalActive", 1.0f }, { "freezeGlobalWet", 0.4f }, { "limiterEnabled", 1.0f },
                 { "envSourceMode", 1.0f }, { "envSeqActive", 1.0f }, { "envTargetFilterCutoff", 1.0f } })
            setParameter (p, id, value);
        p.prepareToPlay (48000.0, 256);

        const auto mono = testSignal (1, 8192);
        juce::AudioBuffer<float> buffer (channels, 8192);
        // Each channel gets the same one-channel signal, which makes the stereo render's left side
        // a fair reference for the mono one.
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, mono, 0, 0, 8192);
        kolvane::test::processInBlocks (p, buffer, 256);
        // The meters are read here because the processor is gone once the lambda returns.
        return std::make_pair (buffer, std::make_pair (p.outputPeakLeft.load(), p.outputPeakRight.load()));
    };

    const auto [mono, monoMeters] = render (1);
    const auto [stereo, stereoMeters] = render (2);
    ASSERT_EQ (mono.getNumChannels(), 1);
    for (int i = 0; i < mono.getNumSamples(); ++i)
        ASSERT_EQ (mono.getSample (0, i), stereo.getSample (0, i)) << "sample " << i;
    // Two silent renders would match as well, so this makes sure that there was sound to compare.
    EXPECT_GT (mono.getRMSLevel (0, 0, mono.getNumSamples()), 0.01f);
    // The right meter copies the left one for a single channel.
    EXPECT_EQ (monoMeters.second, monoMeters.first);
    EXPECT_EQ (monoMeters.first, stereoMeters.first);
}

TEST (ProcessingPass, anEmptyBlockIsHandledAndLeavesIncomingMidiInPlace)
{
    KolvaneAudioProcessor p;
    p.prepareToPlay (44100.0, 64);

    // Two channels but no samples. The note must still be in the MIDI buffer afterwards, and the
    // input meter must read zero.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    p.processBlock (empty, midi);

    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_TRUE ((*midi.begin()).getMessage().isNoteOn());
    EXPECT_EQ (p.inputPeakLeft.load(), 0.0f);

    // The opposite case, 64 samples but no channel to read. Nothing is asserted afterwards: the
    // call only has to return normally.
    juce::AudioBuffer<float> noChannels (0, 64);
    p.processBlock (noChannels, midi);
}

TEST (ProcessingPass, inputMetersShowTheBlockBeforeProcessing)
{
    KolvaneAudioProcessor p;
    setParameter (p, "mix", 1.0f);
    p.prepareToPlay (48000.0, 128);

    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    // The negative sample must read as 0.75, so the meter takes absolute values. Different peaks
    // on the two sides also reveal swapped channels.
    buffer.setSample (0, 10, -0.75f);
    buffer.setSample (1, 20, 0.25f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    EXPECT_FLOAT_EQ (p.inputPeakLeft.load(), 0.75f);
    EXPECT_FLOAT_EQ (p.inputPeakRight.load(), 0.25f);
}

TEST (ProcessingPass, aMixChangeRampsTheWetShareOverTwentyMilliseconds)
{
    KolvaneAudioProcessor p;
    setParameter (p, "mix", 0.0f);
    p.prepareToPlay (48000.0, 2048);
    // Preparing puts the smoother straight on the parameter's value, so the ramp measured below
    // starts at exactly 0.
    EXPECT_EQ (p.smoothers.mix.getCurrentValue(), 0.0f);

    setParameter (p, "mix", 1.0f);
    juce::AudioBuffer<float> buffer (2, 2048);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    // 960 samples at 48 kHz: past the ramp the smoother stands at its target.
    EXPECT_FALSE (p.smoothers.mix.isSmoothing());
    EXPECT_EQ (p.smoothers.mix.getCurrentValue(), 1.0f);

    // A second instance stops halfway: 480 of the ramp's 960 samples must give 0.5. One step of
    // the ramp is 1/960, about 0.00104, so a ramp that is a single sample early or late already
    // misses the tolerance of 0.001.
    KolvaneAudioProcessor q;
    setParameter (q, "mix", 0.0f);
    q.prepareToPlay (48000.0, 480);
    setParameter (q, "mix", 1.0f);
    juce::AudioBuffer<float> half (2, 480);
    half.clear();
    q.processBlock (half, midi);
    EXPECT_NEAR (q.smoothers.mix.getCurrentValue(), 0.5f, 1.0e-3f);
}

TEST (ProcessingPass, processingAllocatesNothing)
{
    // Every module and sequencer busy, on a playing transport: grains are captured at every step,
    // the resonator's steps switch between all six models, the limiter runs. Blocks shorter than a
    // span, a few spans and many, at Standard and through the Quality filters.
    struct Case { int quality, block, blocks; };
    // Block counts are chosen per size: 300 blocks of 512 are 3.2 seconds at 48 kHz, 40 blocks of
    // 4096 about 3.4 seconds, while 3000 blocks of one sample cover only 62.5 ms but enter the
    // pass 3000 times.
    for (const auto c : { Case { 0, 512, 300 }, Case { 3, 1, 3000 }, Case { 3, 32, 600 }, Case { 3, 4096, 40 }, Case { 0, 4096, 40 } })
    {
        SCOPED_TRACE (juce::String ("quality ") + juce::String (c.quality) + ", blocks of " + juce::String (c.block));
        KolvaneAudioProcessor p;
        kolvane::test::FakePlayHead playHead;
        p.setPlayHead (&playHead);
        setParameter (p, "mix", 0.8f);
        setParameter (p, "seqActive", 1.0f);
        setParameter (p, "timeDivision", 14.0f);
        setParameter (p, "driveSeqActive", 1.0f);
        setParameter (p, "resSeqActive", 1.0f);
        setParameter (p, "freezeSeqActive", 1.0f);
        setParameter (p, "limiterEnabled", 1.0f);
        setParameter (p, "driveClipActive", 1.0f);
        setParameter (p, "envSeqActive", 1.0f);
        setParameter (p, "envExternalOut2", 1.0f);
        setParameter (p, "envSourceMode3", 1.0f);
        setParameter (p, "envTargetFilterCutoff3", 1.0f);
        setParameter (p, "envExternalOut3", 1.0f);
        // The hit detector on the input, swung steps, an envelope at its own rate, the sound behind the steps.
        p.triggerSource.store (kolvane::TriggerSource::main);
        p.stepSwing.store (0.7f);
        p.envelopes[1].ownRate.store (true);
        setParameter (p, "envTimeDivision2", 13.0f);
        p.stepScopeWanted.store (true);
        // Neighbouring steps differ in resonator model, since i % 6 runs 0 to 5 and starts over,
        // and in grain direction, since odd steps play in reverse. Moving from step to step
        // therefore forces a change each time.
        for (size_t i = 0; i < 16; ++i)
        {
            p.pattern.resonator.type[i].store ((int) i % 6);
            p.pattern.resonator.mix[i].store (0.5f);
            p.pattern.freeze.values[i].store (0.7f);
            p.pattern.freezeReverse[i].store (i % 2 == 1);
        }
        p.setQuality (c.quality);
        p.prepareToPlay (48000.0, c.block);

        // This buffer is not refilled: each block's output is the input of the next.
        auto buffer = testSignal (2, c.block);
        juce::MidiBuffer midi;
        // Room for the controllers the envelopes send, in bytes and not in events. Without it the
        // growth of this buffer would be counted as an allocation of the pass. Clearing it in the
        // loop keeps the storage.
        midi.ensureSize (4096);
        juce::AudioBuffer<float> empty (2, 0);

        int controllerMessages = 0;
        kolvane::test::ScopedAllocationCounter counter;
        for (int n = 0; n < c.blocks; ++n)
        {
            midi.clear();
            p.processBlock (buffer, midi);
            controllerMessages += midi.getNumEvents();
        }
        // The count goes on while the transport stops and through a block without samples, as
        // those paths must not allocate either.
        playHead.playing = false;
        p.processBlock (buffer, midi);
        p.processBlock (empty, midi);
        EXPECT_EQ (counter.count(), 0u);
        // Guards against an empty success: with idle envelopes the zero above would say nothing
        // about sending controllers.
        EXPECT_GT (controllerMessages, 10) << "the envelopes sent controllers in these blocks";
    }
}

TEST (ProcessingPass, blocksAllocateNothingWhileEverySettingChangesBetweenThem)
{
    // Random legal values for all parameters and steps before every block; only the blocks are counted.
    KolvaneAudioProcessor p;
    kolvane::test::FakePlayHead playHead;
    p.setPlayHead (&playHead);
    p.prepareToPlay (48000.0, 256);
    // The fixed seed makes a failing sequence of settings repeatable.
    juce::Random random (4242);
    const auto input = testSignal (2, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    std::size_t allocations = 0;
    for (int n = 0; n < 2000; ++n)
    {
        // Parameter values are normalised here, so a number from 0 up to but not including 1 is
        // legal for each of them, whatever its real range.
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        const auto i = (size_t) random.nextInt (16);
        p.pattern.cutoff.values[i].store (random.nextFloat());
        p.pattern.resonator.type[i].store (random.nextInt (6));
        // nextInt (49) gives 0 to 48, so the pitch runs from -24 to 24, both included.
        p.pattern.resonator.pitch[i].store (random.nextInt (49) - 24);
        p.pattern.freeze.values[i].store (random.nextFloat());
        p.pattern.envelopes[(size_t) random.nextInt (3)].waveforms[i].store (random.nextInt (6));
        p.freezeGrainLengthMs.store (10.0f + random.nextFloat() * 1990.0f);
        p.triggerSource.store (static_cast<kolvane::TriggerSource> (random.nextInt (kolvane::numTriggerSources)));
        p.triggerThresholdDb.store (3.0f + 21.0f * random.nextFloat());
        p.stepSwing.store (random.nextFloat());
        p.envelopes[(size_t) random.nextInt (3)].ownRate.store (random.nextBool());
        p.stepScopeWanted.store (random.nextBool());
        // Stopped in about one block of ten, so that starting and stopping are covered too.
        playHead.playing = random.nextInt (10) != 0;
        midi.clear();
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, 0, 256);

        // Created anew in each round, after the setters, because changing parameters may allocate
        // and must not count. Its result is added up before it goes out of scope.
        kolvane::test::ScopedAllocationCounter counter;
        p.processBlock (buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0u);
}

TEST (AllocationCounter, seesTheFrameworksOwnBuffersGrowNotOnlyOperatorNew)
{
    // The allocation checks above are only as good as the counter: the framework's containers
    // allocate with malloc and realloc, not with operator new.
    juce::MidiBuffer midi;
    {
        // The MidiBuffer starts without reserved room, so 200 events force it to grow.
        kolvane::test::ScopedAllocationCounter counter;
        for (int n = 0; n < 200; ++n)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, n % 128), n);
        EXPECT_GT (counter.count(), 0u) << "a MidiBuffer that grows";
    }
    {
        kolvane::test::ScopedAllocationCounter counter;
        juce::HeapBlock<float> block (1000, true);
        // Makes the pointer count as used, so that the compiler cannot drop an allocation nobody
        // reads.
        asm volatile ("" : : "g"(block.get()) : "memory");
        EXPECT_GT (counter.count(), 0u) << "calloc behind a cleared HeapBlock";
    }
    {
        kolvane::test::ScopedAllocationCounter counter;
        // A hundred characters do not fit inside the string object, so both the object and its
        // text are allocated.
        auto* owned = new std::string (100, 'x');
        asm volatile ("" : : "g"(owned) : "memory"); // keep the compiler from leaving the allocation out
        delete owned;
        EXPECT_GT (counter.count(), 0u) << "operator new";
    }
    // The counterpart: with room reserved beforehand, the same 200 messages, about 1,800 bytes,
    // must count as zero. This shows that the counter does not report allocations that never
    // happened.
    midi.ensureSize (8192);
    midi.clear();
    {
        kolvane::test::ScopedAllocationCounter counter;
        for (int n = 0; n < 200; ++n)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, n % 128), n);
        EXPECT_EQ (counter.count(), 0u) << "a MidiBuffer with room enough";
    }
}
