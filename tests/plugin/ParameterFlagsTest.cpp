// The framework's cache of changed parameters, which the VST3 host and the wrapper poll on every
// audio call (the host for values to send the plug-in, the wrapper for values to send the host).
// A poll with nothing set is cut short by a summary flag; these check that nothing set is ever
// missed or reported twice because of it.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_processors/utilities/juce_FlagCache.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace
{
// Kolvane's count in the VST3 host: its own parameters, the bypass and the wrapper's MIDI controllers.
constexpr size_t hostParameters = 102 + 1 + 16 * 130;

std::map<size_t, std::pair<float, uint32_t>> poll (juce::FlaggedFloatCache<3>& cache)
{
    std::map<size_t, std::pair<float, uint32_t>> reported;
    cache.ifSet ([&] (size_t index, float value, uint32_t bits)
    {
        EXPECT_EQ (reported.count (index), 0u) << "item " << index << " reported twice in one poll";
        reported[index] = { value, bits };
    });
    return reported;
}
} // namespace

TEST (ParameterFlags, aPollReportsExactlyWhatWasSetSinceTheLastPollOnce)
{
    struct Case
    {
        const char* name;
        std::vector<size_t> items; // set in this order, value = item + 0.5, bit 1
    };
    const Case cases[] = {
        { "nothing", {} },
        { "the first item", { 0 } },
        { "the last item", { hostParameters - 1 } },
        { "both sides of a word's edge", { 7, 8, 9 } }, // eight items to a word: three bits each, padded to four
        { "one item in every word", [] { std::vector<size_t> v; for (size_t i = 5; i < hostParameters; i += 8) v.push_back (i); return v; }() },
        { "every item", [] { std::vector<size_t> v (hostParameters); for (size_t i = 0; i < v.size(); ++i) v[i] = i; return v; }() },
    };

    juce::FlaggedFloatCache<3> cache (hostParameters);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto item : c.items)
            cache.setValueAndBits (item, (float) item + 0.5f, 1);

        const auto reported = poll (cache);
        ASSERT_EQ (reported.size(), c.items.size());
        for (const auto item : c.items)
        {
            ASSERT_EQ (reported.count (item), 1u) << item;
            EXPECT_EQ (reported.at (item).first, (float) item + 0.5f);
            EXPECT_EQ (reported.at (item).second, 1u);
        }
        EXPECT_TRUE (poll (cache).empty()) << "a second poll found something again";
    }
}

TEST (ParameterFlags, bitsSetTwiceBeforeAPollAreJoinedAndAMovedCacheKeepsWhatIsPending)
{
    juce::FlaggedFloatCache<3> cache (hostParameters);
    EXPECT_TRUE (poll (cache).empty());

    cache.setValueAndBits (7, 0.25f, 1);
    cache.setBits (7, 2);
    cache.setValueAndBits (7, 0.75f, 4);
    cache.setBits (1500, 2);

    // The wrapper and host replace their caches by assignment when the parameters become known.
    juce::FlaggedFloatCache<3> moved;
    moved = std::move (cache);
    const auto reported = poll (moved);
    ASSERT_EQ (reported.size(), 2u);
    EXPECT_EQ (reported.at (7), std::make_pair (0.75f, 7u));
    EXPECT_EQ (reported.at (1500).second, 2u);
    EXPECT_TRUE (poll (moved).empty());
}

TEST (ParameterFlags, nothingSetWhileAnotherThreadPollsIsLost)
{
    // A message thread sets values while the audio thread polls as fast as it can; each value set
    // must be reported by some poll, the last one by the poll after the setter has finished.
    constexpr int rounds = 20000;
    juce::FlaggedFloatCache<1> cache (hostParameters);
    std::vector<int> reports (hostParameters, 0);
    std::vector<float> lastSeen (hostParameters, -1.0f);
    std::atomic<bool> done { false };

    std::thread setter ([&]
    {
        for (int n = 0; n < rounds; ++n)
            cache.setValueAndBits ((size_t) (n * 7919) % hostParameters, (float) n, 1);
        done = true;
    });

    auto drain = [&]
    {
        cache.ifSet ([&] (size_t index, float value, uint32_t)
        {
            ++reports[index];
            lastSeen[index] = value;
        });
    };
    while (! done)
        drain();
    setter.join();
    drain();

    std::vector<int> lastSet (hostParameters, -1);
    for (int n = 0; n < rounds; ++n)
        lastSet[(size_t) (n * 7919) % hostParameters] = n;
    for (size_t item = 0; item < hostParameters; ++item)
    {
        ASSERT_GE (lastSet[item], 0); // 7919 is prime to the count: every item is set
        EXPECT_GT (reports[item], 0) << item;
        EXPECT_EQ (lastSeen[item], (float) lastSet[item]) << item;
    }
}
