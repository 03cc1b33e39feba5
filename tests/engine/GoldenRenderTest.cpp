// Renders of a few factory presets, compared sample by sample with references recorded earlier:
// work on the processing pass's speed must not change what it sounds like.
// KOLVANE_UPDATE_GOLDEN=1 records the references again (only when a change of sound is intended).
#include "state/PresetLibrary.h"
#include "support/Processing.h"

#include <gtest/gtest.h>

namespace
{
juce::File goldenFolder() { return juce::File (KOLVANE_SOURCE_DIR).getChildFile ("tests/golden"); }

/** Noise bursts with a click at the start of every beat, in a playing host at 120 BPM. */
juce::AudioBuffer<float> render (const juce::String& presetId)
{
    KolvaneAudioProcessor p;
    kolvane::PresetLibrary library (p, {}, kolvane::factoryPresetsJson());
    EXPECT_TRUE (library.loadPreset (presetId).ok) << presetId;
    kolvane::test::FakePlayHead playHead;
    p.setPlayHead (&playHead);
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> signal (2, 24000);
    juce::Random random (2026);
    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        const float burst = (i % 6000) < 1500 ? 0.5f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f;
        const float click = i % 24000 == 0 ? 0.9f : 0.0f;
        signal.setSample (0, i, burst + click);
        signal.setSample (1, i, 0.7f * burst + click);
    }
    kolvane::test::processInBlocks (p, signal, 256);
    return signal;
}
} // namespace

TEST (GoldenRender, presetsSoundAsRecorded)
{
    for (const auto* id : { "glass-plate-bloom", "kolvane-showcase", "triplet-machinery", "modal-steps", "acid-lantern" })
    {
        const auto output = render (juce::String ("factory:") + id);
        const auto file = goldenFolder().getChildFile (juce::String (id) + ".f32");

        if (juce::SystemStats::getEnvironmentVariable ("KOLVANE_UPDATE_GOLDEN", {}).isNotEmpty())
        {
            juce::MemoryOutputStream bytes;
            for (int i = 0; i < output.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    bytes.writeFloat (output.getSample (ch, i));
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));
            continue;
        }

        juce::MemoryBlock reference;
        ASSERT_TRUE (file.loadFileAsData (reference)) << file.getFullPathName();
        ASSERT_EQ (reference.getSize(), (size_t) output.getNumSamples() * 2 * sizeof (float)) << id;
        juce::MemoryInputStream in (reference, false);
        float worst = 0.0f;
        for (int i = 0; i < output.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                worst = std::max (worst, std::abs (in.readFloat() - output.getSample (ch, i)));
        EXPECT_LE (worst, 1.0e-6f) << id;
        EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 0.01f) << id;
    }
}
