// The pattern as a value: one list of its fields, so that copying and comparing miss none of them.
#include "modulation/Pattern.h"

#include <gtest/gtest.h>

using namespace kolvane;

namespace
{
/** Changes field number `target` (in the pattern's own list) of `pattern`, at its last step. */
void changeField (Pattern& pattern, int target)
{
    int field = 0;
    Pattern::forEachField (pattern, pattern, [&] (auto& mine, auto&)
    {
        if (field++ != target)
            return;
        using Field = std::decay_t<decltype (mine)>;
        if constexpr (std::is_same_v<Field, std::atomic<int>>)
            mine.store (mine.load() == 3 ? 4 : 3);
        else
        {
            auto& last = mine[(size_t) maxSteps - 1];
            using Value = std::decay_t<decltype (last.load())>;
            if constexpr (std::is_same_v<Value, bool>)
                last.store (! last.load());
            else
                last.store ((Value) (last.load() + (Value) 1));
        }
    });
}

int fieldCount()
{
    Pattern pattern;
    int count = 0;
    Pattern::forEachField (pattern, pattern, [&] (auto&, auto&) { ++count; });
    return count;
}
} // namespace

TEST (Pattern, aChangeOfAnyFieldMakesItDifferAndACopyTakesItAlong)
{
    // 4 lengths, 5 rows for each of the 7 lanes, the drive's types, the freeze's directions and the
    // resonator's 7 rows, and the 3 envelopes' lengths.
    ASSERT_EQ (fieldCount(), 4 + 7 * 5 + 2 + 7 + 3);
    for (int field = 0; field < fieldCount(); ++field)
    {
        SCOPED_TRACE ("field " + std::to_string (field));
        Pattern original, changed, copy;
        changeField (changed, field);
        EXPECT_FALSE (changed.sameAs (original));
        copy.copyFrom (changed);
        EXPECT_TRUE (copy.sameAs (changed));
        copy.reset();
        EXPECT_TRUE (copy.sameAs (original)) << "reset gives the new instance's pattern";
    }
}

TEST (Pattern, aNewPatternHasTheDocumentedDefaults)
{
    Pattern pattern;
    EXPECT_EQ (pattern.filterLength.load(), maxSteps);
    EXPECT_EQ (pattern.resonance.values[3].load(), 0.25f);
    EXPECT_EQ (pattern.resonator.structure[9].load(), 0.5f);
    EXPECT_EQ (pattern.envelopes[2].values[15].load(), 0.5f);
    EXPECT_EQ (pattern.envelopes[1].length.load(), maxSteps);
    EXPECT_EQ (pattern.freeze.probability[0].load(), 1.0f);
    EXPECT_EQ (pattern.drive.ratchets[7].load(), 1);
}
