#pragma once

#include "modulation/ModuleSequencers.h"

namespace kolvane::test
{
/** The four module sequencers over one pattern, with their glides and the chance generator, as the
    processor holds them: for tests of the sequencing rules without a whole pass. */
struct SequencerSet
{
    explicit SequencerSet (juce::int64 chanceSeed) : chance (chanceSeed) { block.chance = &chance; }

    Pattern pattern;
    std::atomic<int> filterStep { 0 }, driveStep { 0 }, freezeStep { 0 }, resonatorStep { 0 };
    FilterSequencer filter { pattern, filterStep };
    DriveSequencer drive { pattern, driveStep };
    FreezeSequencer freeze { pattern, freezeStep };
    ResonatorSequencer resonator { pattern, resonatorStep };
    LinearSmoother cutoffGlide, resonanceGlide, driveGlide, freezeGlide;
    juce::Random chance;
    SequencerBlock block;

    /** The start of a block, as the pass begins one. */
    void start()
    {
        beginSequencerBlock (block, filter, drive, freeze, resonator, cutoffGlide, resonanceGlide, driveGlide, freezeGlide);
    }
};
} // namespace kolvane::test
