#include "dsp/Oversampler.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

using namespace kolvane;

namespace
{
/** Runs both oversamplers over the same blocks (sizes and channel counts as given, each raised
    block shaped by the same curve before it comes down) and counts the samples that differ in any
    bit, at the raised rate and back at the host's. */
struct Comparison
{
    int raisedDiffer = 0, outputDiffer = 0, compared = 0;
};

Comparison compare (int stages, bool strongest, const std::vector<std::pair<int, int>>& blocks)
{
    constexpr int maxBlock = 64;
    juce::dsp::Oversampling<float> framework (2, (size_t) stages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                              strongest, true);
    framework.initProcessing (maxBlock);
    PolyphaseOversampler ours (stages, strongest, maxBlock);
    EXPECT_EQ (ours.getLatencyInSamples(), framework.getLatencyInSamples());

    std::mt19937 random (1234u + (unsigned) stages);
    std::uniform_real_distribution<float> sample (-1.5f, 1.5f);
    // The first blocks are nearly silent, so that the filters' memories stay near zero.
    float level = 1.0f;
    auto same = [] (float a, float b) { return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b); };

    Comparison result;
    int index = 0;
    for (const auto& [length, channels] : blocks)
    {
        level = index++ < 3 ? 1.0e-9f : 1.0f;
        std::vector<float> a[2], b[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            a[ch].resize ((size_t) length);
            for (auto& v : a[ch])
                v = level * sample (random);
            b[ch] = a[ch];
        }
        float* pa[2] = { a[0].data(), a[1].data() };
        float* pb[2] = { b[0].data(), b[1].data() };
        juce::dsp::AudioBlock<float> blockA (pa, (size_t) channels, (size_t) length), blockB (pb, (size_t) channels, (size_t) length);

        auto upA = framework.processSamplesUp (blockA);
        auto upB = ours.processSamplesUp (blockB);
        // (The framework's raised block always shows both channels; ours shows the ones that went up.)
        EXPECT_EQ (upA.getNumSamples(), upB.getNumSamples());
        EXPECT_EQ (upB.getNumChannels(), (size_t) channels);
        for (size_t ch = 0; ch < (size_t) channels; ++ch)
            for (size_t i = 0; i < upA.getNumSamples(); ++i)
            {
                result.raisedDiffer += same (upA.getSample ((int) ch, (int) i), upB.getSample ((int) ch, (int) i)) ? 0 : 1;
                // A nonlinear curve, so that what comes down is not what went up.
                upA.setSample ((int) ch, (int) i, std::tanh (2.0f * upA.getSample ((int) ch, (int) i)));
                upB.setSample ((int) ch, (int) i, std::tanh (2.0f * upB.getSample ((int) ch, (int) i)));
            }
        framework.processSamplesDown (blockA);
        ours.processSamplesDown (blockB);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
            {
                result.outputDiffer += same (a[ch][(size_t) i], b[ch][(size_t) i]) ? 0 : 1;
                ++result.compared;
            }
    }
    return result;
}
} // namespace

// The Quality stages rely on this: the resampling is the framework's, sample for sample, whatever the
// block sizes, for a stereo stream and for a mono one. (A stream that changes its number of channels
// differs: the framework runs a mono block's second channel through its later stages from whatever
// that channel's buffer held, ours leaves its memories where they were. The processor's channel count
// only changes with a new layout, and preparing for one resets the stages.)
TEST (Oversampler, givesTheFrameworksSamplesBitForBitAtEveryFactorAndFilterStrength)
{
    const std::vector<int> sizes { 64, 1, 7, 33, 64, 5, 64, 2, 48, 64, 3, 64 };
    for (const int channels : { 2, 1 })
    {
        std::vector<std::pair<int, int>> blocks;
        for (const int size : sizes)
            blocks.emplace_back (size, channels);
        for (int stages = 1; stages <= 3; ++stages)
            for (const bool strongest : { false, true })
            {
                SCOPED_TRACE (testing::Message() << channels << " channel(s), factor " << (1 << stages)
                                                 << (strongest ? ", steepest filters" : ", lighter filters"));
                const auto result = compare (stages, strongest, blocks);
                EXPECT_EQ (result.raisedDiffer, 0);
                EXPECT_EQ (result.outputDiffer, 0);
                EXPECT_EQ (result.compared, 419 * channels);
            }
    }
}
