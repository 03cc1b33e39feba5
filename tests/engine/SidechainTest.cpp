// The sidechain input: the layouts the processor takes, what a follower set to "Sidechain" hears, and
// how the choice is kept in the state document.
#include "AllocationCounter.h"
#include "engine/KolvaneAudioProcessor.h"
#include "engine/SidechainInput.h"
#include "state/StateDocument.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

namespace
{
using kolvane::FollowerInput;
using kolvane::test::setParameter;

const auto mono = juce::AudioChannelSet::mono();
const auto stereo = juce::AudioChannelSet::stereo();
const auto off = juce::AudioChannelSet::disabled();

juce::AudioProcessor::BusesLayout layout (juce::Array<juce::AudioChannelSet> inputs, juce::Array<juce::AudioChannelSet> outputs)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses = inputs;
    l.outputBuses = outputs;
    return l;
}

/** Envelope 1 as a follower at full gain, fastest rise and fall and no delay, on the filter cutoff. */
void makeEnvelopeOneAFollower (KolvaneAudioProcessor& p, FollowerInput input)
{
    setParameter (p, "envSourceMode", 1.0f);
    setParameter (p, "envTargetFilterCutoff", 1.0f);
    setParameter (p, "envSeqActive", 1.0f);
    setParameter (p, "envFollowGain", 0.25f); // 0 dB
    setParameter (p, "envFollowRise", 0.0f);
    setParameter (p, "envFollowFall", 0.0f);
    setParameter (p, "envFollowDelay", 0.0f);
    p.envelopes[0].followerInput.store (input);
}

/** A block of `channels` channels: a main pair at `mainLevel` and, past it, the sidechain at
    `sidechainLevel` (DC, so that the block peak is exactly the level). */
juce::AudioBuffer<float> block (int channels, float mainLevel, float sidechainLevel, int samples = 480)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), ch < 2 ? mainLevel : sidechainLevel, samples);
    return buffer;
}

/** The processor with its sidechain bus set to `sidechain` (off, mono or stereo) and prepared. */
void prepareWithSidechain (KolvaneAudioProcessor& p, const juce::AudioChannelSet& sidechain)
{
    ASSERT_TRUE (p.setBusesLayout (layout ({ stereo, sidechain }, { stereo })));
    p.prepareToPlay (48000.0, 480);
}
} // namespace

TEST (Sidechain, theProcessorOffersAnOptionalSidechainThatStartsOff)
{
    KolvaneAudioProcessor p;
    ASSERT_EQ (p.getBusCount (true), 2);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), stereo);
    EXPECT_FALSE (kolvane::isSidechainRouted (p));

    // The LV2 wrapper would list the sidechain's channels as main inputs, so it gets none.
    EXPECT_FALSE (kolvane::offersSidechain (juce::AudioProcessor::wrapperType_LV2));
    EXPECT_TRUE (kolvane::offersSidechain (juce::AudioProcessor::wrapperType_VST3));
    EXPECT_TRUE (kolvane::offersSidechain (juce::AudioProcessor::wrapperType_Standalone));
}

TEST (Sidechain, acceptsStereoMainWithTheSidechainOffMonoOrStereoAndRefusesEverythingElse)
{
    struct Case
    {
        const char* what;
        juce::Array<juce::AudioChannelSet> inputs, outputs;
        bool accepted;
    };
    const Case cases[] = {
        { "stereo, sidechain off", { stereo, off }, { stereo }, true },
        { "stereo, stereo sidechain", { stereo, stereo }, { stereo }, true },
        { "stereo, mono sidechain", { stereo, mono }, { stereo }, true },
        { "stereo without a sidechain bus", { stereo }, { stereo }, true },
        { "mono main", { mono, off }, { stereo }, false },
        { "mono main, stereo sidechain", { mono, stereo }, { stereo }, false },
        { "mono out", { stereo, off }, { mono }, false },
        { "no main input, mono sidechain only", { off, mono }, { stereo }, false },
        { "no main input, stereo sidechain only", { off, stereo }, { stereo }, false },
        { "no main output", { stereo, off }, { off }, false },
        { "5.1 sidechain", { stereo, juce::AudioChannelSet::create5point1() }, { stereo }, false },
        { "a third input", { stereo, stereo, stereo }, { stereo }, false },
        { "a second output", { stereo, off }, { stereo, stereo }, false },
        { "no buses", {}, {}, false },
    };

    KolvaneAudioProcessor p;
    for (const auto& c : cases)
    {
        const auto l = layout (c.inputs, c.outputs);
        EXPECT_EQ (p.isBusesLayoutSupported (l), c.accepted) << c.what;
        // What a host asks: layouts with the processor's own bus count only.
        if (c.inputs.size() == 2 && c.outputs.size() == 1)
        {
            EXPECT_EQ (p.checkBusesLayoutSupported (l), c.accepted) << c.what;
        }
    }
}

TEST (Sidechain, aFollowerHearsTheInputItIsSetToAndSilenceWhenNoSidechainIsRouted)
{
    struct Case
    {
        const char* what;
        FollowerInput input;
        juce::AudioChannelSet sidechain;
        float mainLevel, sidechainLevel, expected;
    };
    const Case cases[] = {
        { "main input, sidechain routed", FollowerInput::main, stereo, 0.2f, 0.8f, 0.2f },
        { "sidechain, stereo", FollowerInput::sidechain, stereo, 0.2f, 0.8f, 0.8f },
        { "sidechain, mono", FollowerInput::sidechain, mono, 0.2f, 0.6f, 0.6f },
        { "sidechain, silent", FollowerInput::sidechain, stereo, 0.9f, 0.0f, 0.0f },
        { "sidechain, bus off", FollowerInput::sidechain, off, 0.9f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        KolvaneAudioProcessor p;
        prepareWithSidechain (p, c.sidechain);
        makeEnvelopeOneAFollower (p, c.input);
        EXPECT_EQ (kolvane::isSidechainRouted (p), ! c.sidechain.isDisabled()) << c.what;

        const int channels = 2 + c.sidechain.size();
        const auto input = block (channels, c.mainLevel, c.sidechainLevel);
        juce::AudioBuffer<float> buffer (channels, input.getNumSamples());
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        kolvane::test::ScopedAllocationCounter counter;
        for (int n = 0; n < 100; ++n) // one second: the follower settles on the block peak
        {
            buffer.makeCopyOf (input, true);
            midi.clear();
            p.processBlock (buffer, midi);
        }
        EXPECT_EQ (counter.count(), 0u) << c.what << ": the audio thread allocates nothing";
        EXPECT_NEAR (p.envelopes[0].outputValue.load(), c.expected, 1.0e-3f) << c.what;
        // The page's scope shows the level the follower heard.
        const int last = (p.envelopes[0].scopeWriteCounter.load() - 1) % kolvane::EnvelopeSequencer::scopeSize;
        EXPECT_NEAR (p.envelopes[0].scopeInput[(size_t) last].load(), c.expected, 1.0e-3f) << c.what;
    }
}

TEST (Sidechain, aRoutedSidechainLeavesTheMainOutputAsWithoutOneWhileNoFollowerListens)
{
    // The same settings and main input, once without a sidechain and once with a loud one routed:
    // with every follower on "Main", the outputs agree sample for sample.
    auto render = [] (const juce::AudioChannelSet& sidechain)
    {
        KolvaneAudioProcessor p;
        prepareWithSidechain (p, sidechain);
        makeEnvelopeOneAFollower (p, FollowerInput::main);
        setParameter (p, "limiterEnabled", 1.0f);
        setParameter (p, "limiterDrive", 0.6f);
        const auto main = kolvane::test::testSignal (2, 48000);
        juce::AudioBuffer<float> buffer (2 + sidechain.size(), main.getNumSamples());
        buffer.clear();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            if (ch < 2)
                buffer.copyFrom (ch, 0, main, ch, 0, main.getNumSamples());
            else
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, buffer.getNumSamples());
        kolvane::test::processInBlocks (p, buffer, 480);
        buffer.setSize (2, buffer.getNumSamples(), true);
        return buffer;
    };

    const auto without = render (off);
    const auto with = render (stereo);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < without.getNumSamples(); ++i)
            ASSERT_EQ (with.getSample (ch, i), without.getSample (ch, i)) << ch << ":" << i;
}

TEST (Sidechain, theFollowerInputIsKeptInTheDocumentOnlyWhenItIsTheSidechain)
{
    KolvaneAudioProcessor source;
    const auto defaults = kolvane::buildStateDocument (source, false)->toString();
    EXPECT_FALSE (defaults.contains ("followerInput")); // every older document stays as it was

    source.envelopes[1].followerInput.store (FollowerInput::sidechain);
    const auto written = kolvane::buildStateDocument (source, false);
    EXPECT_EQ (written->getChildByName ("EnvelopeSequencer2")->getStringAttribute ("followerInput"), "sidechain");
    EXPECT_FALSE (written->getChildByName ("EnvelopeSequencer")->hasAttribute ("followerInput"));

    KolvaneAudioProcessor restored;
    restored.envelopes[0].followerInput.store (FollowerInput::sidechain); // a document without it means "Main"
    ASSERT_TRUE (kolvane::applyStateDocument (restored, *written, false));
    EXPECT_EQ (restored.envelopes[0].followerInput.load(), FollowerInput::main);
    EXPECT_EQ (restored.envelopes[1].followerInput.load(), FollowerInput::sidechain);
    EXPECT_EQ (restored.envelopes[2].followerInput.load(), FollowerInput::main);
    EXPECT_EQ (kolvane::buildStateDocument (restored, false)->toString(), written->toString());

    for (const auto& [text, expected] : { std::pair { " SideChain ", FollowerInput::sidechain }, std::pair { "main", FollowerInput::main },
                                          std::pair { "1", FollowerInput::main }, std::pair { "", FollowerInput::main },
                                          std::pair { "sidechain2", FollowerInput::main } })
        EXPECT_EQ (kolvane::followerInputFromName (text), expected) << text;
}
