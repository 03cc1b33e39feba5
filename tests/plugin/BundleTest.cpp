// The plug-in as a host sees it: loaded from the built VST3 bundle.
#include "PluginHost.h"
#include "plugin/BuiltBundle.h"
#include "support/ExpectedLayout.h"

#include <gtest/gtest.h>

using namespace kolvane;

using test::loadBundle;

namespace
{
// This takes bundleNoise's default seed, so two calls with the same length return the same
// samples.
juce::AudioBuffer<float> noise (int samples) { return test::bundleNoise (samples); }
} // namespace

TEST (Bundle, exposesTheParametersInLayoutOrderWithTheIdsTheWrapperDerivesFromTheStringIds)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);

    const auto own = host::ownParameters (*plugin);
    const auto expected = test::expectedLayout();
    // The loop below indexes own by position, so a wrong count ends the test here instead of
    // letting it read past the end.
    ASSERT_EQ (own.size(), 102u);
    EXPECT_GT (plugin->getParameters().size(), 102 + 2000); // the wrapper's bypass and MIDI controller parameters

    for (const auto& [position, e] : expected)
    {
        SCOPED_TRACE (e.id.toStdString());
        // Positions in the expected layout count from 1: position 1 is own[0] and position 102 is
        // own[101].
        auto* parameter = own[(size_t) position - 1];
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), juce::String (host::vst3ParameterId (e.id)));
        EXPECT_EQ (parameter->getName (1024), e.name);

        switch (e.kind)
        {
            case test::continuous:
                EXPECT_NEAR (parameter->getDefaultValue(), e.defaultValue, 1.0e-6);
                break;
            case test::toggle:
                EXPECT_EQ (parameter->getNumSteps(), 2);
                EXPECT_EQ (parameter->getDefaultValue(), e.defaultValue);
                break;
            case test::choice:
                EXPECT_EQ (parameter->getNumSteps(), (int) e.stepOrLabelCount);
                // The layout gives a choice's default as an index, while the host sees it
                // normalised over the gaps between the labels: index 2 of 5 labels reads 2 / 4 =
                // 0.5.
                EXPECT_NEAR (parameter->getDefaultValue(), e.defaultValue / (e.stepOrLabelCount - 1.0f), 1.0e-6);
                break;
        }
    }
}

TEST (Bundle, acceptsOnlyStereoAndTakesAndSendsMidi)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);

    // Through VST3 the sidechain is a second input bus, off until the host switches it on.
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto off = juce::AudioChannelSet::disabled();
    ASSERT_EQ (plugin->getBusCount (true), 2);
    EXPECT_EQ (plugin->getBusCount (false), 1);
    EXPECT_FALSE (plugin->getBus (true, 1)->isEnabled());
    // The disabled sidechain bus adds no channels, so the total is just the main input's two.
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    // Each row holds main input, sidechain, output and the expected answer. Main input and output
    // must both be stereo, while the sidechain may be off or stereo. The last row shows that a
    // stereo sidechain does not make up for a mono main input.
    for (const auto& [in, sidechain, out, accepted] :
         { std::tuple { mono, off, mono, false }, std::tuple { mono, off, stereo, false }, std::tuple { stereo, off, mono, false },
           std::tuple { stereo, off, stereo, true }, std::tuple { stereo, stereo, stereo, true },
           std::tuple { mono, stereo, stereo, false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.inputBuses.add (sidechain);
        layout.outputBuses.add (out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), accepted)
            << in.getDescription() << " + " << sidechain.getDescription() << " > " << out.getDescription();
    }

    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->producesMidi());
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.name, "Kolvane");
    EXPECT_EQ (description.manufacturerName, "Norrvik");
    EXPECT_EQ (description.version, "1.1.0");
    EXPECT_TRUE (description.category.contains ("Fx"));
}

TEST (Bundle, withTheMixAtZeroTheOutputEqualsTheInputAndMidiPassesThrough)
{
    auto plugin = loadBundle (48000.0, 480);
    ASSERT_NE (plugin, nullptr);
    host::setPlainValue (*host::findParameter (*plugin, "mix"), 0.0f);
    // With the drive at full, wet signal leaking past the zero mix would differ from the input and
    // fail the comparison below.
    host::setPlainValue (*host::findParameter (*plugin, "driveAmount"), 1.0f);
    plugin->prepareToPlay (48000.0, 480);

    const auto input = noise (48000);
    host::FixedPlayHead playHead;
    const auto result = host::render (*plugin, input, playHead, [] (int) { return 480; });

    // ASSERT stops at the first differing sample, where EXPECT could report up to 96000 failures.
    // ASSERT_FLOAT_EQ allows four units in the last place, so the match is very close but need not
    // be bit for bit.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_FLOAT_EQ (result.output.getSample (ch, i), input.getSample (ch, i)) << ch << ":" << i;

    // The MIDI part uses a silent block of 64 samples, shorter than the 480 prepared for. Exactly
    // one event must come back, so the test fails both when the note is dropped and when an extra
    // event is added.
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 90), 17);
    plugin->processBlock (block, midi);
    ASSERT_EQ (midi.getNumEvents(), 1);
    const auto event = *midi.begin();
    EXPECT_EQ (event.samplePosition, 17);
    EXPECT_TRUE (event.getMessage().isNoteOn());
    EXPECT_EQ (event.getMessage().getChannel(), 3);
    EXPECT_EQ (event.getMessage().getNoteNumber(), 64);
}

TEST (Bundle, aParameterSetThroughTheHostReachesThePlugin)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);

    auto* limiterType = host::findParameter (*plugin, "limiterType");
    ASSERT_NE (limiterType, nullptr);
    // Plain value 1 is the second choice. It reads back as 1.0 normalised because it is also the
    // last one.
    host::setPlainValue (*limiterType, 1.0f);
    EXPECT_EQ (limiterType->getValue(), 1.0f);
    EXPECT_EQ (limiterType->getCurrentValueAsText(), "Hard Limit");

    auto* resType = host::findParameter (*plugin, "resType");
    host::setPlainValue (*resType, 2.0f);
    EXPECT_EQ (resType->getCurrentValueAsText(), "Sympathetic");

    EXPECT_EQ (host::findParameter (*plugin, "envSeqSmoothing2"), nullptr);
}

TEST (Bundle, aHostChunkWithTwelveDistinctPatternsRoundTripsByteForByte)
{
    const auto fixture = juce::File (KOLVANE_SOURCE_DIR).getChildFile ("tests/fuzz/corpus/statedocument/twelve-patterns.xml");
    const auto document = juce::parseXML (fixture);
    ASSERT_NE (document, nullptr);
    juce::MemoryBlock given;
    juce::AudioProcessor::copyXmlToBinary (*document, given);

    auto first = test::loadBundle();
    ASSERT_NE (first, nullptr);
    // The plug-in's own chunk, as a VST3 host stores and hands it back.
    host::setPluginChunk (*first, given);
    // The final comparison is against what the first instance saved, not against the fixture.
    // Loading may therefore normalise the given document, but a chunk the plug-in wrote itself
    // must load and save again without a changed byte.
    const auto saved = host::getPluginChunk (*first);
    const auto savedDocument = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (savedDocument, nullptr);
    const auto bank = savedDocument->getChildByName ("PatternBank");
    ASSERT_NE (bank, nullptr);
    EXPECT_EQ (bank->getNumChildElements(), 11) << "patterns 2 to 12, each its own";

    auto second = test::loadBundle();
    ASSERT_NE (second, nullptr);
    host::setPluginChunk (*second, saved);
    EXPECT_EQ (host::getPluginChunk (*second), saved);
}
