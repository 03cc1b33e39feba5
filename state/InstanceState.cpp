/*
 * Sets an instance's sequencing defaults, tracks which preset it plays and whether that was
 * changed, and turns the pattern bank into bytes and back. The settings are atomics read and
 * written one by one, while the preset id, a string, is guarded by `presetLock`. Taking and
 * restoring a snapshot share one walk over the pattern's fields, so the bytes carry no labels and
 * rely on both visiting the values in the same order.
 */
#include "state/InstanceState.h"

#include <cstring>

namespace kolvane
{
InstanceState::InstanceState() noexcept
{
    resetSequencerData();
}

void InstanceState::markPresetDirty() noexcept
{
    // While `suppressPresetDirty` is set, changes leave both the flag and the revision alone.
    if (suppressPresetDirty.load())
        return;

    if (! presetDirty.exchange (true))
        presetRevision.fetch_add (1);
}

void InstanceState::setCurrentPreset (const juce::String& presetId, bool dirty)
{
    {
        const juce::ScopedLock lock (presetLock);
        currentPresetId = presetId;
    }
    presetDirty.store (dirty);
    // Counted last, so whoever sees the new revision finds the new id and flag already in place.
    presetRevision.fetch_add (1);
}

juce::String InstanceState::getCurrentPresetId() const
{
    const juce::ScopedLock lock (presetLock);
    return currentPresetId;
}

bool InstanceState::bankIsSinglePattern() const noexcept
{
    return std::all_of (patterns.begin() + 1, patterns.end(), [this] (const Pattern& each) { return each.sameAs (pattern); });
}

namespace
{
/** Calls `visit (slot)` for every atomic value of a pattern, in the pattern's own order. */
template <typename P, typename Visit>
void forEachValue (P& pattern, Visit&& visit)
{
    // `forEachField` takes two patterns; passing the same one twice makes it a walk over one.
    Pattern::forEachField (pattern, pattern, [&] (auto& field, auto&)
    {
        using Field = std::decay_t<decltype (field)>;
        if constexpr (std::is_same_v<Field, std::atomic<int>>)
            visit (field);
        else
            for (auto& slot : field)
                visit (slot);
    });
}

/** The bytes one pattern takes in a snapshot. */
size_t patternBytes() noexcept
{
    // Counted once, on a throwaway pattern, from the loaded values rather than the atomics, whose
    // size may differ.
    static const size_t size = []
    {
        Pattern pattern;
        size_t total = 0;
        forEachValue (pattern, [&total] (const auto& slot) { total += sizeof (slot.load()); });
        return total;
    }();
    return size;
}
} // namespace

juce::MemoryBlock InstanceState::bankSnapshot() const
{
    // Written in place into a block of the whole size: growing it value by value would copy it over
    // and over.
    juce::MemoryBlock bytes (patternBytes() * patterns.size());
    size_t offset = 0;
    for (const auto& pattern : patterns)
        forEachValue (pattern, [&] (const auto& slot)
        {
            const auto value = slot.load (std::memory_order_relaxed);
            bytes.copyFrom (&value, (int) offset, sizeof (value));
            offset += sizeof (value);
        });
    return bytes;
}

bool InstanceState::restoreBank (const juce::MemoryBlock& snapshot) noexcept
{
    if (snapshot.getSize() != patternBytes() * patterns.size())
        return false;
    size_t offset = 0;
    for (auto& pattern : patterns)
        forEachValue (pattern, [&] (auto& slot)
        {
            // The load only gives `value` its type; the snapshot's bytes then replace it. They are
            // copied with memcpy because the offset need not be aligned for that type.
            auto value = slot.load();
            std::memcpy (&value, static_cast<const char*> (snapshot.getData()) + offset, sizeof (value));
            offset += sizeof (value);
            slot.store (value, std::memory_order_relaxed);
        });
    return true;
}

void InstanceState::resetSequencerData() noexcept
{
    for (auto& each : patterns)
        each.reset();
    patternTiming.store (static_cast<int> (PatternTiming::atOnce));
    patternNoteBase.store (defaultPatternNoteBase);
    freezeGrainLengthMs.store (defaultGrainLengthMs);
    songPositionLock.store (false);
    triggerSource.store (TriggerSource::off);
    triggerThresholdDb.store (OnsetDetector::defaultThresholdDb);
    stepSwing.store (0.0f);

    for (int k = 0; k < numEnvelopes; ++k)
        envelopes[(size_t) k].resetTargets (k);

    // Each kind takes the slot of its own number, so the order starts with none missing or
    // doubled.
    for (int slot = 0; slot < numModules; ++slot)
        tabOrder[(size_t) slot].store (slot);
}
} // namespace kolvane
