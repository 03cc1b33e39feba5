#include "state/InstanceState.h"

namespace kolvane
{
InstanceState::InstanceState() noexcept
{
    resetSequencerData();
}

void InstanceState::markPresetDirty() noexcept
{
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

void InstanceState::resetSequencerData() noexcept
{
    for (auto& each : patterns)
        each.reset();
    patternTiming.store (static_cast<int> (PatternTiming::atOnce));
    patternNoteBase.store (defaultPatternNoteBase);
    freezeGrainLengthMs.store (defaultGrainLengthMs);
    songPositionLock.store (false);
    noteRetrigger.store (false);

    for (int k = 0; k < numEnvelopes; ++k)
        envelopes[(size_t) k].resetTargets (k);

    for (int slot = 0; slot < numModules; ++slot)
        tabOrder[(size_t) slot].store (slot);
}
} // namespace kolvane
