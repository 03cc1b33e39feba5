// What a careful host expects of the plug-in, checked through the built bundle.
#include "plugin/BuiltBundle.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kolvane;

namespace
{
/** The bundle, loaded and prepared. */
std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
{
    // A failed load is already recorded by loadBundle. The null pointer is passed on unprepared,
    // so that the caller's ASSERT_NE can end the test instead of a crash here.
    auto plugin = test::loadBundle (rate, block);
    if (plugin != nullptr)
        plugin->prepareToPlay (rate, block);
    return plugin;
}

juce::AudioBuffer<float> noise (int samples, int seed = 3) { return test::bundleNoise (samples, seed); }

/** Edits the plug-in's state document in place. */
void editState (juce::AudioPluginInstance& plugin, const std::function<void (juce::XmlElement&)>& edit)
{
    // The chunk is unpacked to XML, changed and loaded back whole. An ASSERT in a void helper
    // returns from the helper alone: if the document cannot be parsed, the failure is recorded,
    // the plug-in keeps its state and the calling test runs on.
    const auto chunk = host::getPluginChunk (plugin);
    auto document = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (document, nullptr);
    edit (*document);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*document, edited);
    host::setPluginChunk (plugin, edited);
}

/** Random values for every step attribute (numbers stay in their legal ranges) and every length. */
void randomiseSteps (juce::XmlElement& document, juce::Random& random)
{
    // The draws follow the order of elements and attributes in the document, so the same seed on
    // the same document gives the same steps. Elements tagged PARAM or TabOrder are passed over
    // and use up no draws.
    for (auto* sequencer : document.getChildIterator())
    {
        if (sequencer->hasTagName ("PARAM") || sequencer->hasTagName ("TabOrder"))
            continue;
        // nextInt (16) gives 0 to 15, so lengths run from 1 to 16 and a sequencer never gets a
        // length of zero.
        if (sequencer->hasAttribute ("length"))
            sequencer->setAttribute ("length", 1 + random.nextInt (16));
        for (auto* step : sequencer->getChildIterator())
        {
            // Attributes are overwritten in place and none are added, so the count and the order
            // hold while the loop runs. The attributes that number a step stay as they are, which
            // keeps each step's values attached to its place.
            for (int a = 0; a < step->getNumAttributes(); ++a)
            {
                const auto name = step->getAttributeName (a);
                if (name == "index" || name == "i")
                    continue;
                // The upper bound of nextInt is exclusive: waveform and mode get 0 to 5, satType 0
                // to 3, and pitch 0 - 24 = -24 up to 48 - 24 = 24. Flags are written as 0 or 1,
                // and every other attribute gets a fraction from 0 up to but not including 1.
                if (name == "waveform" || name == "mode") step->setAttribute (name, random.nextInt (6));
                else if (name == "satType") step->setAttribute (name, random.nextInt (4));
                else if (name == "pitch") step->setAttribute (name, random.nextInt (49) - 24);
                else if (name == "merge" || name == "reverse" || name == "invert") step->setAttribute (name, random.nextInt (2));
                else step->setAttribute (name, juce::String (random.nextFloat()));
            }
        }
    }
}

/** Processes a whole signal with a chosen block size per block. */
juce::AudioBuffer<float> process (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                  const std::function<int (int)>& blockSizeAt, bool playing = true)
{
    // Each call makes its own play head, so two renders that are to be compared start from the
    // same transport state and not from where an earlier one stopped.
    host::FixedPlayHead playHead;
    playHead.playing = playing;
    return host::render (plugin, input, playHead, blockSizeAt).output;
}

// The finite check has to stand beside the limit check: a NaN compares false with everything, so
// "greater than limit" alone would let it pass. A sample exactly at the limit is accepted.
bool allFinite (const juce::AudioBuffer<float>& buffer, float limit)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)) || std::abs (buffer.getSample (ch, i)) > limit)
                return false;
    return true;
}
} // namespace

// The state passes through three instances. The first is filled with random data and saved, the
// second restores that save, and the third restores what the second saves. Plug-in chunks are
// compared at each stage, then parameter texts or values, and for playable cases the rendered
// sound.
TEST (Conformance, aSavedStateRestoresToExactlyItselfWhateverTheHostLeftInIt)
{
    // What automation or a validator's fuzzing leaves behind: random values on every parameter and
    // random step data, in some cases with the envelope switches set against the page's rule (off
    // with a lit target, on with nothing to drive). "Playable" cases leave out "Random" steps and
    // chances below 100 %, whose draws differ between instances, so their sound can be compared too.
    const struct
    {
        // The seed drives every random draw of its case and, in playable cases, the input noise
        // too, so a failure can be repeated from the seed shown in the trace.
        int seed;
        bool againstTheRule, playable;
    } cases[] = { { 77, false, false }, { 5, true, false }, { 1234, true, true }, { 31, false, true }, { 2026, true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("seed " + std::to_string (c.seed));
        auto first = load();
        ASSERT_NE (first, nullptr);

        juce::Random random (c.seed);
        // The step data goes in before the parameters are set. The document carries parameter
        // values of its own, and loading it later would put those over the random ones.
        editState (*first, [&] (juce::XmlElement& document)
        {
            randomiseSteps (document, random);
            // This second pass overwrites what randomiseSteps has just drawn. Waveforms are drawn
            // again from 0 to 4, which leaves out 5, and a probability of 1 makes every step
            // certain to play.
            if (c.playable)
                for (auto* sequencer : document.getChildIterator())
                    for (auto* step : sequencer->getChildIterator())
                    {
                        if (step->hasAttribute ("waveform"))
                            step->setAttribute ("waveform", random.nextInt (5));
                        if (step->hasAttribute ("probability"))
                            step->setAttribute ("probability", 1);
                    }
        });
        for (auto* parameter : host::ownParameters (*first))
            parameter->setValueNotifyingHost (random.nextFloat());
        // These values are set after the random ones so that they win. Envelopes 1 and 2 are
        // switched off while a target or the external output is lit; envelope 3 is switched on
        // with its external output and all its listed targets off.
        if (c.againstTheRule)
            for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
                     { "envSeqActive", 0 }, { "envTargetSatDrive", 1 }, { "envSeqActive2", 0 }, { "envExternalOut2", 1 },
                     { "envSeqActive3", 1 }, { "envExternalOut3", 0 }, { "envTargetFilterCutoff3", 0 },
                     { "envTargetFilterRes3", 0 }, { "envTargetFilterMix3", 0 }, { "envTargetSatDrive3", 0 },
                     { "envTargetSatMix3", 0 }, { "envTargetFreezeMix3", 0 }, { "envTargetResMix3", 0 },
                     { "envTargetResStructure3", 0 }, { "envTargetResBrightness3", 0 } })
                host::setPlainValue (*host::findParameter (*first, id), value);

        // getStateInformation gives the state as the host saves it, while the comparisons use the
        // plug-in's own chunk taken out by getPluginChunk. This way the restore runs through the
        // host's format but is judged on the plug-in's data.
        juce::MemoryBlock saved;
        first->getStateInformation (saved);
        auto second = load();
        second->setStateInformation (saved.getData(), (int) saved.getSize());
        ASSERT_EQ (host::getPluginChunk (*second), host::getPluginChunk (*first));

        // Every parameter reads as the same text. (The host's own copy of a value it set keeps the
        // digits it sent, where the plug-in keeps the value on its grid, so values are compared
        // between restored instances below.)
        const auto ownFirst = host::ownParameters (*first), ownSecond = host::ownParameters (*second);
        // The loops below index both lists with the same i, so unequal sizes must end the test
        // first.
        ASSERT_EQ (ownFirst.size(), ownSecond.size());
        for (size_t i = 0; i < ownFirst.size(); ++i)
            EXPECT_EQ (ownSecond[i]->getCurrentValueAsText(), ownFirst[i]->getCurrentValueAsText()) << ownFirst[i]->getName (100);

        // A second save of the restored instance is the same again, value for value.
        juce::MemoryBlock again;
        second->getStateInformation (again);
        auto third = load();
        third->setStateInformation (again.getData(), (int) again.getSize());
        EXPECT_EQ (host::getPluginChunk (*third), host::getPluginChunk (*first));
        const auto ownThird = host::ownParameters (*third);
        // Both of these instances got their values from a restore, so exact equality is required
        // here and no tolerance is needed.
        for (size_t i = 0; i < ownSecond.size(); ++i)
            EXPECT_EQ (ownThird[i]->getValue(), ownSecond[i]->getValue()) << ownSecond[i]->getName (100);

        // Neither instance has processed audio yet and both were prepared alike, so they start
        // level. The samples must then match exactly; even a last-digit difference in a restored
        // value that reaches the sound would fail.
        if (c.playable)
        {
            const auto input = noise (48000, c.seed);
            const auto expected = process (*first, input, [] (int) { return 512; });
            const auto restored = process (*second, input, [] (int) { return 512; });
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (restored.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;
        }
    }
}

TEST (Conformance, everyParametersNormalisedValueRoundTripsThroughTheHost)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    juce::Random random (5);
    for (auto* parameter : host::ownParameters (*plugin))
    {
        for (int n = 0; n < 5; ++n)
        {
            // The five rounds try both ends of the range first, 0 and then 1, followed by three
            // random values.
            const float wanted = n == 0 ? 0.0f : n == 1 ? 1.0f : random.nextFloat();
            parameter->setValueNotifyingHost (wanted);
            const float got = parameter->getValue();
            const int steps = parameter->getNumSteps();
            // A stepped parameter may move to its nearest step, at most half a step away: 2 steps
            // allow 0.5 and 15 steps allow 0.5 / 14, about 0.036. JUCE reports 0x7fffffff steps
            // for a continuous parameter, which gets the fixed 0.0011 instead.
            const float tolerance = steps > 1 && steps < 0x7fffffff ? 0.5f / (float) (steps - 1) + 1.0e-6f : 0.0011f;
            EXPECT_NEAR (got, wanted, tolerance) << parameter->getName (100);
            // Sending back the value just read must not move it again. Without this, a host that
            // stores and resends values could make a parameter creep.
            parameter->setValueNotifyingHost (got);
            EXPECT_FLOAT_EQ (parameter->getValue(), got) << parameter->getName (100) << " settles on its own value";
        }
    }
}

TEST (Conformance, aHostThatSendsNaNOrInfiniteParameterValuesChangesNothing)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    // The limiter is switched on here, and the bound of 1.0 on the later output relies on it.
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { "mix", 0.8f }, { "filterCutoff", 0.4f }, { "limiterEnabled", 1 }, { "limiterType", 1 } })
        host::setPlainValue (*host::findParameter (*plugin, id), value);
    process (*plugin, noise (512), [] (int) { return 512; }); // the values reach the plug-in with a block
    // The same release and prepare comes before both measured renders, so they start from the same
    // cleared state and a difference can be put down to the values sent in between.
    plugin->releaseResources();
    plugin->prepareToPlay (48000.0, 512);
    const auto before = process (*plugin, noise (4096), [] (int) { return 512; });
    const auto chunkBefore = host::getPluginChunk (*plugin);

    const auto own = host::ownParameters (*plugin);

    // Through both of the host's ways in: the controller's edit and the audio thread's parameter queue.
    const float garbage[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
    // Every parameter gets NaN and both infinities, each by both calls. Nothing is put back
    // afterwards: the plug-in itself has to hold on to its earlier values.
    for (const float value : garbage)
        for (auto* parameter : own)
        {
            parameter->setValueNotifyingHost (value);
            parameter->setValue (value);
        }

    plugin->releaseResources();
    plugin->prepareToPlay (48000.0, 512);
    const auto after = process (*plugin, noise (4096), [] (int) { return 512; });
    EXPECT_TRUE (allFinite (after, 1.0f));
    // The match is exact because the same noise runs through the same settings twice. The chunk
    // comparison below adds the values that this sound would not reveal.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < after.getNumSamples(); ++i)
            ASSERT_EQ (after.getSample (ch, i), before.getSample (ch, i)) << "channel " << ch << " sample " << i;

    const auto chunkAfter = host::getPluginChunk (*plugin);
    EXPECT_EQ (chunkAfter, chunkBefore);
}

TEST (Conformance, theOutputDoesNotDependOnTheBlockSize)
{
    // Every module busy on per-sample clocks; no "Random" step and no envelope, whose work is per block.
    auto configure = [] (juce::AudioPluginInstance& plugin)
    {
        for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
                 { "mix", 0.9f }, { "seqActive", 1 }, { "timeDivision", 13 }, { "driveSeqActive", 1 }, { "driveAmount", 0.4f },
                 { "resSeqActive", 1 }, { "resGlobalActive", 1 }, { "resMix", 0.4f }, { "freezeSeqActive", 1 },
                 { "limiterEnabled", 1 }, { "limiterDrive", 0.3f }, { "seqSmoothing", 1 } })
            host::setPlainValue (*host::findParameter (plugin, id), value);
        editState (plugin, [] (juce::XmlElement& document)
        {
            // The generator is created inside the edit with a fixed seed, so every instance that
            // configure touches gets the same steps. A generator shared between calls would give
            // each instance a different pattern.
            juce::Random random (11);
            randomiseSteps (document, random);
            for (auto* sequencer : document.getChildIterator())
                for (auto* step : sequencer->getChildIterator())
                    if (step->hasAttribute ("waveform"))
                        step->setAttribute ("waveform", random.nextInt (5)); // no "Random"
        });
    };

    const auto input = noise (48000);
    // The reference is rendered in blocks of 512, and every schedule below is measured against
    // this one result.
    auto reference = load (48000.0, 512);
    ASSERT_NE (reference, nullptr);
    configure (*reference);
    const auto expected = process (*reference, input, [] (int) { return 512; });
    // A NaN in the reference would slip through the std::max below, because comparisons with NaN
    // are false, so it is ruled out before the comparison starts.
    ASSERT_TRUE (allFinite (expected, 16.0f));

    juce::Random sizes (9);
    // The "varying" schedule draws sizes from 1 to 700. It holds the generator by reference, so
    // each block gets the next draw, and sizes must outlive the table.
    const std::pair<const char*, std::function<int (int)>> schedules[] = {
        { "1", [] (int) { return 1; } }, { "17", [] (int) { return 17; } }, { "64", [] (int) { return 64; } },
        { "4096", [] (int) { return 4096; } }, { "varying", [&sizes] (int) { return 1 + sizes.nextInt (700); } },
    };
    for (const auto& [name, blockSizeAt] : schedules)
    {
        // Prepared for 4096, the largest block in the schedules. A host may send fewer samples
        // than it announced but not more.
        auto plugin = load (48000.0, 4096);
        configure (*plugin);
        const auto output = process (*plugin, input, blockSizeAt);
        // Collecting the largest difference over both channels gives one result per schedule
        // instead of one per sample. The allowance of 1.0e-6 is about -120 dB, so small rounding
        // differences pass.
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (output.getSample (ch, i) - expected.getSample (ch, i)));
        EXPECT_LE (worst, 1.0e-6f) << "blocks of " << name;
    }
}

TEST (Conformance, everySampleRateGivesFiniteBoundedOutputWithEveryModuleOn)
{
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto plugin = load (rate, 512);
        ASSERT_NE (plugin, nullptr);
        for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
                 { "mix", 1 }, { "filterCutoff", 1 }, { "filterResonance", 1 }, { "waveform", 0 }, { "driveAmount", 1 },
                 { "satType", 3 }, { "resGlobalActive", 1 }, { "resType", 3 }, { "resMix", 1 }, { "resPitch", 1 },
                 { "resBrightness", 1 }, { "freezeGlobalActive", 1 }, { "freezeGlobalWet", 0.7f }, { "envSeqActive", 1 },
                 { "envTargetFilterCutoff", 1 }, { "envSourceMode2", 1 }, { "envExternalOut2", 1 } })
            host::setPlainValue (*host::findParameter (*plugin, id), value);
        // The cast applies to rate before the doubling, giving two seconds at each rate: 44100
        // samples at 22050 Hz and 384000 at 192000 Hz.
        const auto output = process (*plugin, noise ((int) rate * 2), [] (int) { return 512; });
        EXPECT_TRUE (allFinite (output, 16.0f)) << rate << " Hz"; // below +24 dBFS
        // Silence would pass the finite check, so the left channel must also average above 0.001,
        // about -60 dBFS.
        EXPECT_GT (output.getRMSLevel (0, 0, output.getNumSamples()), 0.001f) << rate << " Hz";
    }
}

TEST (Conformance, repeatedPrepareAndReleaseCyclesGiveTheSameSound)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    host::setPlainValue (*host::findParameter (*plugin, "resGlobalActive"), 1);
    host::setPlainValue (*host::findParameter (*plugin, "resMix"), 0.5f);
    host::setPlainValue (*host::findParameter (*plugin, "mix"), 1);
    const auto input = noise (9600);
    juce::AudioBuffer<float> first;
    for (int cycle = 0; cycle < 30; ++cycle)
    {
        plugin->releaseResources();
        // Even cycles prepare at 48000 Hz and odd ones at 44100 Hz, with a block of 256 on every
        // third cycle. Odd cycles stop there, so each render after the first follows a spell at
        // another rate, and buffers or coefficients left from it would be heard.
        plugin->prepareToPlay (cycle % 2 == 0 ? 48000.0 : 44100.0, cycle % 3 == 0 ? 256 : 512);
        if (cycle % 2 == 1)
            continue;
        // This second prepare has no release in front of it, as some hosts do, and brings every
        // rendered cycle to the same rate and block size.
        plugin->prepareToPlay (48000.0, 512);
        const auto output = process (*plugin, input, [] (int) { return 512; });
        ASSERT_TRUE (allFinite (output, 16.0f));
        if (cycle == 0)
            first = output;
        else
            for (int i = 0; i < output.getNumSamples(); i += 97)
                ASSERT_EQ (output.getSample (0, i), first.getSample (0, i)) << "cycle " << cycle << " sample " << i;
    }
}

TEST (Conformance, bypassPassesTheInputAndMidiPassesThroughUntouched)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    host::setPlainValue (*host::findParameter (*plugin, "driveAmount"), 1);
    host::setPlainValue (*host::findParameter (*plugin, "mix"), 1);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    host::FixedPlayHead playHead;
    // This test calls processBlock itself instead of going through host::render, so it has to
    // attach the play head. The plug-in holds a plain pointer to it, which is why it is declared
    // in the test's own scope.
    plugin->setPlayHead (&playHead);
    const auto input = noise (512);
    juce::AudioBuffer<float> block (input);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 90), 300);

    // Events are copied out as position and hex text, so that a whole buffer can be compared at
    // once and a failure prints readable bytes.
    auto eventsOf = [] (const juce::MidiBuffer& buffer)
    {
        std::vector<std::pair<int, juce::String>> events;
        for (const auto metadata : buffer)
            events.emplace_back (metadata.samplePosition, juce::String::toHexString (metadata.data, metadata.numBytes));
        return events;
    };
    // The status bytes carry the channel counted from 0: a note-on for channel 3 is 92 and a
    // controller for channel 2 is b1. The rest are the data bytes, 60 = 3c, 100 = 64, 7 = 07 and
    // 90 = 5a.
    const std::vector<std::pair<int, juce::String>> sent { { 10, "92 3c 64" }, { 300, "b1 07 5a" } };
    // processBlock works in place and may change the MIDI buffer, so the same two events are put
    // in afresh before each further block.
    auto fillMidi = [&]
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 10);
        midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 90), 300);
    };

    plugin->processBlock (block, midi);
    EXPECT_GT (std::abs (block.getSample (0, 5) - input.getSample (0, 5)), 1.0e-4f) << "the effect works when not bypassed";
    EXPECT_EQ (eventsOf (midi), sent);

    // Bypassed: every block gives back its input on both channels and its MIDI as it came, even
    // with an envelope that would otherwise add its controllers.
    host::setPlainValue (*host::findParameter (*plugin, "envExternalOut"), 1);
    // The very next block must already match from its first sample, so a fade into bypass would
    // fail here. Three blocks show that the bypass also lasts.
    bypass->setValueNotifyingHost (1.0f);
    for (int n = 0; n < 3; ++n)
    {
        block.makeCopyOf (input);
        fillMidi();
        plugin->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (block.getSample (ch, i), input.getSample (ch, i)) << "block " << n << ", channel " << ch << ", sample " << i;
        EXPECT_EQ (eventsOf (midi), sent) << "block " << n;
    }

    // And back on, the envelope speaks again beside what came in.
    bypass->setValueNotifyingHost (0.0f);
    block.makeCopyOf (input);
    fillMidi();
    plugin->processBlock (block, midi);
    EXPECT_GT (eventsOf (midi).size(), sent.size()) << "the envelope's controller joins the incoming MIDI";
}

TEST (Conformance, aMinuteOfEveryParameterAndStepChangingEveryBlockStaysFiniteAndBounded)
{
    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    host::FixedPlayHead playHead;
    plugin->setPlayHead (&playHead);

    const auto parameters = host::ownParameters (*plugin);
    auto* limiterOn = host::findParameter (*plugin, "limiterEnabled");
    juce::Random random (60);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    float loudestWithoutLimiter = 0.0f, loudestWithLimiter = 0.0f;
    bool limiterWasOn = false;

    // 48000 * 60 / 512 is exactly 5625 blocks, one minute of audio.
    for (int n = 0; n < 48000 * 60 / 512; ++n)
    {
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (random.nextFloat());
        // The step data is rewritten on every eighth block, which loads a whole state document
        // between two blocks while the sound is running.
        if (n % 8 == 0)
            editState (*plugin, [&random] (juce::XmlElement& document) { randomiseSteps (document, random); });
        // The transport stands still on about one block in twenty, and the tempo jumps anywhere
        // between 40 and 240 BPM.
        playHead.playing = random.nextInt (20) != 0;
        playHead.bpm = 40.0 + random.nextFloat() * 200.0;

        // Full-scale noise and silence take turns, 25 blocks each, so tails and feedback are also
        // heard without input. The factor is applied after the draw, which keeps the random
        // sequence the same in silent blocks.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                block.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * (n % 50 < 25 ? 1.0f : 0.0f));
        midi.clear();
        plugin->processBlock (block, midi);

        const float peak = std::max (block.getMagnitude (0, 0, 512), block.getMagnitude (1, 0, 512));
        ASSERT_TRUE (std::isfinite (peak)) << "block " << n;
        // The limiter's settings glide, so judge a block by the switch as it stood for the whole block.
        const bool limiterOnNow = limiterOn->getValue() > 0.5f;
        // A block counts towards a peak when the switch read the same after the block before it.
        // Off then on, or on then off, puts the block in neither group.
        if (limiterOnNow && limiterWasOn)
            loudestWithLimiter = std::max (loudestWithLimiter, peak);
        else if (! limiterOnNow && ! limiterWasOn)
            loudestWithoutLimiter = std::max (loudestWithoutLimiter, peak);
        limiterWasOn = limiterOnNow;
    }
    EXPECT_LE (loudestWithLimiter, 1.0f) << "no ceiling is above 0 dBFS";
    // The lower bound shows that the run made sound at all; the upper one is +24 dB, a gain of
    // about 15.85.
    EXPECT_GT (loudestWithoutLimiter, 0.01f);
    EXPECT_LT (loudestWithoutLimiter, juce::Decibels::decibelsToGain (24.0f));
    std::cout << "loudest block without the limiter: " << juce::Decibels::gainToDecibels (loudestWithoutLimiter) << " dBFS\n";
}
